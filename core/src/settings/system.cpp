/*
 * Picks 12 or 24 hours from the locale's time pattern and logs the choice at info.
 */
#include "settings/system.h"

#include "platform/log/log.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::settings::system"};

}  // namespace

TimeFormat system_time_format(const locale::Locale& locale) {
  std::optional<std::string> pattern = locale.time_pattern();
  // The check is case-sensitive, so "h:mm:ss TT" gives 24 hours, and so does a missing pattern.
  bool twelve = pattern && pattern->find('t') != std::string::npos;
  LOG_INFO(kLog, "System time format: {} hours", twelve ? "12" : "24");
  return twelve ? TimeFormat::Hours12 : TimeFormat::Hours24;
}

}  // namespace quorvella
