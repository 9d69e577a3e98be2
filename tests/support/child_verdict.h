// Death tests whose child process says how it went on its error stream,
// so that a sanitizer that puts its own exit code on the child (for reports
// in system libraries at exit) does not decide the test. A race or error the
// sanitizer stops at (halt_on_error) ends the child before its verdict.
//
//     EXPECT_EXIT(check_in_a_fresh_process(), quorvella::ExitedNormally, "child passed");
//     ... in the child: quorvella::end_child(failure);  // empty: passed
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvella {

// Whether the child ended by exiting, with any exit code, from the status
// the death test gives (child_verdict_linux.cpp, child_verdict_windows.cpp).
bool ExitedNormally(int status);

// Ends the child: "child passed" when `failure` is empty, else the failure.
[[noreturn]] inline void end_child(const std::string& failure) {
  std::fprintf(stderr, "%s\n", failure.empty() ? "child passed" : ("child failed: " + failure).c_str());
  std::fflush(stderr);
  std::exit(failure.empty() ? 0 : 1);
}

}  // namespace quorvella
