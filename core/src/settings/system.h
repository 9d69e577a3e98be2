// The system's hour format.
#pragma once

#include "platform/locale/locale.h"
#include "settings.h"

namespace quorvella {

// Hours12 when the locale's time pattern holds a "t" (the AM/PM marker, as in
// h:mm:ss tt), otherwise Hours24, also when there is no pattern. Logs
// "System time format: {} hours" at info. Any thread.
TimeFormat system_time_format(const locale::Locale& locale = locale::user_locale());

}  // namespace quorvella
