// Run by ctest once under each locale of the table (LC_ALL, from which Wine
// takes the user's locale), each run alone: Wine keeps the user's locale
// settings in the registry, rewritten by every Wine process that starts in
// another locale, which Windows, with one locale per user, never does.
#include <gtest/gtest.h>

#include "platform/env/env.h"
#include "platform/locale/locale.h"
#include "settings/system.h"

namespace quorvella {
namespace {

TEST(SystemHourFormat, OfTheUsersLocale) {
  struct Case {
    const char* locale;
    const char* pattern;
    TimeFormat format;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "h:mm:ss tt", TimeFormat::Hours12},
      {"de_DE.UTF-8", "HH:mm:ss", TimeFormat::Hours24},
  };
  std::optional<std::string> locale = env::get("LC_ALL");
  ASSERT_TRUE(locale) << "LC_ALL names the locale to run in";
  const Case* c = nullptr;
  for (const Case& each : cases)
    if (*locale == each.locale) c = &each;
  ASSERT_NE(c, nullptr) << "no case for " << *locale;
  EXPECT_EQ(locale::user_locale().time_pattern(), c->pattern);
  EXPECT_EQ(system_time_format(), c->format);
}

}  // namespace
}  // namespace quorvella
