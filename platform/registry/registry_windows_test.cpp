#include <memory>

#include "platform/registry/registry.h"
#include "tests/support/scratch_registry_windows.h"

namespace quorvella::registry {

extern const char* const kSystemFormName;
const char* const kSystemFormName = "win32";

// The system's registry with HKEY_CURRENT_USER an empty scratch key, for as
// long as the registry is held.
std::shared_ptr<Registry> fresh_system_registry(const std::filesystem::path&) {
  return std::shared_ptr<Registry>(&current_user(), [scratch = std::make_shared<ScratchUserKey>()](Registry*) {});
}

}  // namespace quorvella::registry
