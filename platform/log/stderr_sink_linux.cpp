/*
 * Maps ColorMode onto spdlog's colour modes (Auto becomes automatic) and returns spdlog's
 * thread-safe colour sink for the standard error stream.
 */
#include <spdlog/sinks/stdout_color_sinks.h>

#include "platform/log/stderr_sink.h"

namespace quorvella::log::detail {

std::shared_ptr<spdlog::sinks::sink> stderr_sink(ColorMode mode) {
  auto color = mode == ColorMode::Always  ? spdlog::color_mode::always
               : mode == ColorMode::Never ? spdlog::color_mode::never
                                          : spdlog::color_mode::automatic;
  return std::make_shared<spdlog::sinks::stderr_color_sink_mt>(color);
}

}  // namespace quorvella::log::detail
