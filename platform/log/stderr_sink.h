// The log's sink for the standard error stream, one form per system
// (stderr_sink_linux.cpp, stderr_sink_windows.cpp). Used by log.cpp alone.
#pragma once

#include <memory>

#include <spdlog/sinks/sink.h>

#include "platform/log/log.h"

namespace quorvella::log::detail {

// Writes whole lines to the standard error stream; colours the level name
// (the formatter's colour range) as the mode says. The caller sets the formatter.
std::shared_ptr<spdlog::sinks::sink> stderr_sink(ColorMode mode);

}  // namespace quorvella::log::detail
