// The user's locale settings that the clock reads.
#pragma once

#include <optional>
#include <string>

namespace quorvella::locale {

class Locale {
 public:
  virtual ~Locale() = default;

  // The time-of-day pattern in the letters h (hours 1-12), H (0-23), mm, ss
  // and tt (the AM/PM marker), other text as it stands: "h:mm:ss tt",
  // "HH:mm:ss". None when the system cannot give it.
  virtual std::optional<std::string> time_pattern() const = 0;
};

// The current user's locale, read afresh on each call. Any thread.
const Locale& user_locale();

}  // namespace quorvella::locale
