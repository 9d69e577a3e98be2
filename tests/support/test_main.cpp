// Test entry point: logging goes to the standard error stream, errors only,
// unless QUORVELLA_LOG asks for more.
#include <gtest/gtest.h>

#include "platform/log/log.h"
#include "tests/support/system_libraries.h"

int main(int argc, char** argv) {
  quorvella::testing_support::hold_system_libraries();
  testing::InitGoogleTest(&argc, argv);
  quorvella::log::Settings settings = quorvella::log::Settings::from_environment();
  settings.file.reset();
  quorvella::log::configure(settings);
  return RUN_ALL_TESTS();
}
