// Linked programs kept in files of one folder, one file a key.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/gpu/gpu.h"

namespace quorvella::gpu {

// A cache whose key's file in `folder` (made when first stored into) holds
// the key itself, so that keys of the same file name never mix. Files that
// cannot be read, that are not of this cache, or that hold more than 64 MiB
// load as nothing; a store writes a file of its own and renames it, so a
// reader in another process sees the old file or the new one. Any thread.
std::shared_ptr<ProgramCache> open_program_cache(std::filesystem::path folder);

}  // namespace quorvella::gpu
