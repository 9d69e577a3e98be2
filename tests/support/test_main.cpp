// Test entry point: logging goes to the standard error stream, errors only,
// unless QUORVELLA_LOG asks for more.
#include <gtest/gtest.h>

#include "platform/log/log.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  quorvella::log::Settings settings = quorvella::log::Settings::from_environment();
  settings.file.reset();
  quorvella::log::configure(settings);
  return RUN_ALL_TESTS();
}
