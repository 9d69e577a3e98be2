/*
 * Reports a worker thread that could not be started to the log and to standard error, then aborts
 * the process.
 */
#include "channel.h"

#include <cstdio>
#include <cstdlib>

#include "platform/log/log.h"

namespace quorvella::oneshot::detail {
namespace {
const log::Target kLog{"quorvella_core::channel"};
}

void thread_not_started(const std::system_error& error) {
  LOG_ERROR(kLog, "Cannot start a worker thread: {}", error.what());
  std::fprintf(stderr, "fatal: cannot start a worker thread: %s\n", error.what());
  std::abort();
}

}  // namespace quorvella::oneshot::detail
