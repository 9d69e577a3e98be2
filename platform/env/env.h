// The process environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvella::env {

// The variable's value as UTF-8 text; none when it is unset or not valid Unicode.
// Any thread.
std::optional<std::string> get(const char* name);

// The user's home folder: $HOME, else the password database's entry on
// Linux; %USERPROFILE% on Windows. None when there is none. Any thread.
std::optional<std::filesystem::path> home_folder();

// Where the user's programs keep what they can make again: $XDG_CACHE_HOME
// when it is an absolute path, else ~/.cache on Linux; %LOCALAPPDATA% on
// Windows. None when there is none. Any thread.
std::optional<std::filesystem::path> cache_folder();

}  // namespace quorvella::env
