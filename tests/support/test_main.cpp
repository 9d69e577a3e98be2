// Test entry point: logging goes to the standard error stream, errors only,
// unless QUORVELLA_LOG asks for more.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/log/log.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Mesa unloads its software driver when the last X display that used it
// closes. What the driver keeps for the process is then reported as leaked by
// the leak checker with addresses in an unloaded module, which no suppression
// can name; opened here once and never unloaded, its frames keep their names.
void keep_gl_driver_loaded() {
  const char* dirs = std::getenv("LIBGL_DRIVERS_PATH");
  std::string path = std::string(dirs ? dirs : "/usr/lib/x86_64-linux-gnu/dri") + "/swrast_dri.so";
  if (std::string_view(path).find(':') == std::string_view::npos) dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE);
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
  keep_gl_driver_loaded();
#endif
  testing::InitGoogleTest(&argc, argv);
  quorvella::log::Settings settings = quorvella::log::Settings::from_environment();
  settings.file.reset();
  quorvella::log::configure(settings);
  return RUN_ALL_TESTS();
}
