/*
 * Logs the phases of a named step: each phase() logs the time since the previous phase, or since
 * construction for the first, then moves the mark to now. total() logs the time since construction
 * and moves nothing.
 */
#include "timing.h"

#include "format.h"
#include "platform/log/log.h"

namespace quorvella {
namespace {
const log::Target kLog{"quorvella_core::timing"};
}

PhaseTimer::PhaseTimer(std::string name) : name_(std::move(name)), start_(Clock::now()), last_(start_) {}

void PhaseTimer::phase(std::string_view label) {
  Clock::time_point now = Clock::now();
  LOG_INFO(kLog, "{}: {} took {}", name_, label, format_duration(now - last_));
  last_ = now;
}

void PhaseTimer::phase(std::string_view label, Clock::duration took) {
  LOG_INFO(kLog, "{}: {} took {}", name_, label, format_duration(took));
  // The given length is logged, but the next phase is still timed from now.
  last_ = Clock::now();
}

void PhaseTimer::total() const {
  LOG_INFO(kLog, "{}: total {}", name_, format_duration(Clock::now() - start_));
}

}  // namespace quorvella
