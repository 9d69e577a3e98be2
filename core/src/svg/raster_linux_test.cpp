// The rasterisers under a memory limit (setrlimit).
#include "svg/raster.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/child_verdict.h"

namespace quorvella {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// Under a memory limit a pixmap that cannot be had is the operation's error.
void rasterize_under_a_memory_limit_and_exit() {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  // What the process has now, and far less than the 256 MiB of the pixmap.
  std::ifstream status("/proc/self/status");
  std::string line;
  std::uint64_t kib = 0;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) kib = std::stoull(line.substr(7));
  }
  limit.rlim_cur = (kib + 64 * 1024) * 1024;
  if (setrlimit(RLIMIT_AS, &limit) != 0) end_child("no memory limit");
  const std::string empty = "<svg xmlns='http://www.w3.org/2000/svg' width='8192' height='8192'></svg>";
  Result<Pixmap> pixmap = rasterize_to_fit(empty, 8192, 8192);
  end_child(pixmap.ok() ? "made under the limit" : pixmap.error().message == "Failed to create pixmap" ? "" : pixmap.error().message);
}

TEST(Pixmaps, AllocationFailureIsAnError) {
  if (kUnderSanitizer) GTEST_SKIP() << "the sanitizers' allocators end the process when memory runs out";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(rasterize_under_a_memory_limit_and_exit(), ExitedNormally, "child passed");
}

}  // namespace
}  // namespace quorvella
