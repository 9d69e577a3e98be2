/*
 * Reads environment variables on Linux, keeping only values that are UTF-8. It derives the config
 * and cache folders from an XDG variable that holds an absolute path. Failing that, it uses a
 * fixed folder under the home, taken from $HOME or from the password database entry of the real
 * user id.
 */
#include "platform/env/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/text/utf.h"

namespace quorvella::env {

std::optional<std::string> get(const char* name) {
  const char* value = std::getenv(name);
  // A value that is not UTF-8 is treated like an unset variable.
  if (value == nullptr || !text::is_utf8(value)) return std::nullopt;
  return std::string(value);
}

namespace {

std::optional<std::filesystem::path> home_folder() {
  std::optional<std::string> home = get("HOME");
  if (!home || home->empty()) {
    passwd entry{};
    passwd* found = nullptr;
    // An entry too large for this buffer makes getpwuid_r fail, and the home then stays unknown.
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home);
}

// The XDG base folder the variable names when it is an absolute path, else
// the home's folder of that name.
std::optional<std::filesystem::path> base_folder(const char* variable, const char* in_home) {
  // A relative or empty value is ignored. For example, XDG_CACHE_HOME=cache gives the home's
  // .cache instead.
  if (auto folder = get(variable); folder && !folder->empty() && folder->front() == '/') return *folder;
  std::optional<std::filesystem::path> home = home_folder();
  if (!home) return std::nullopt;
  return *home / in_home;
}

}  // namespace

std::optional<std::filesystem::path> config_folder() { return base_folder("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> cache_folder() { return base_folder("XDG_CACHE_HOME", ".cache"); }

}  // namespace quorvella::env
