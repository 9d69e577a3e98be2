/*
 * Checks the reported count, whether the user chose it, and what the environment holds afterward,
 * for an unset, a numbered and an empty LP_NUM_THREADS; ScopedVariable puts the variable back.
 */
#include "platform/gpu/software_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/environment_linux.h"

namespace quorvella::gpu {
namespace {

TEST(SoftwareDriverThreads, TwoUnlessTheUserChoseTheirNumber) {
  const ScopedVariable threads_variable("LP_NUM_THREADS");
  struct Case {
    const char* set;  // LP_NUM_THREADS before, or unset
    const char* count;
    bool chosen_by_user;
  };
  // An empty value is kept as the user's choice and is not replaced by the default.
  const Case cases[] = {{nullptr, "2", false}, {"5", "5", true}, {"", "", true}};
  for (const Case& c : cases) {
    threads_variable.set(c.set);
    const std::optional<SoftwareDriverThreads> threads = choose_software_driver_threads();
    ASSERT_TRUE(threads) << (c.set ? c.set : "unset");
    EXPECT_EQ(threads->count, c.count);
    EXPECT_EQ(threads->chosen_by_user, c.chosen_by_user);
    EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), c.count) << "what the driver reads";
  }
}

}  // namespace
}  // namespace quorvella::gpu
