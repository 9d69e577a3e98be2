// Test entry point of the Windows cross build: logging as in test_main.cpp
// (whose other steps are for Linux runs), and a crashing test ends its
// process at once instead of waiting on the system's error dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/log/log.h"

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  testing::InitGoogleTest(&argc, argv);
  quorvella::log::Settings settings = quorvella::log::Settings::from_environment();
  settings.file.reset();
  quorvella::log::configure(settings);
  return RUN_ALL_TESTS();
}
