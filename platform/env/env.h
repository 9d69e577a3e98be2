// The process environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvella::env {

// The variable's value as UTF-8 text; none when it is unset or not valid Unicode.
// Any thread.
std::optional<std::string> get(const char* name);

// Where the user's programs keep their settings: $XDG_CONFIG_HOME when it is
// an absolute path, else ~/.config on Linux (the home from $HOME, else the
// password database); %APPDATA% on Windows. None when there is none. Any thread.
std::optional<std::filesystem::path> config_folder();

// Where they keep what they can make again: $XDG_CACHE_HOME, else ~/.cache,
// as above; %LOCALAPPDATA% on Windows.
std::optional<std::filesystem::path> cache_folder();

}  // namespace quorvella::env
