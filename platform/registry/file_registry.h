// The registry as a per-user file (the Linux form of registry.h): one file
// in the registry editor's export format holding the keys below
// HKEY_CURRENT_USER, so that it imports on Windows unchanged.
//
// Every change rereads the file and writes it anew under an exclusive lock
// (a lock file beside it), into a temporary file in the same folder that is
// synced and renamed over the old one, mode 0600; so two processes that save
// at once lose nothing, and a crash leaves the old file or the new one. A
// damaged file is read as far as it goes and never overwritten: the first
// change keeps it under a name that says so and logs where.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/registry/registry.h"

namespace quorvella::registry {

inline constexpr const char* kSettingsFileName = "settings.reg";
// Files above this size are taken as damaged and not read.
inline constexpr std::size_t kMaxSettingsFileSize = 16 << 20;

// The registry in `folder`/settings.reg; the folder is made (0700) when a
// change needs it.
std::unique_ptr<Registry> open_file_registry(std::filesystem::path folder);

// $XDG_CONFIG_HOME/quorvella when that is an absolute path, otherwise
// ~/.config/quorvella; none without a home folder.
std::optional<std::filesystem::path> settings_folder();

}  // namespace quorvella::registry
