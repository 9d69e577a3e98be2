/*
 * Sets the test variable through the wide Windows call and checks that get returns it as UTF-8.
 * The cases cover characters outside any code page, an empty value, a value of 1001 characters,
 * and a lone high surrogate that must yield nothing. The test then removes the variable, and a
 * name holding '=' must find nothing.
 */
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/env/env.h"

namespace quorvella::env {
namespace {

TEST(Environment, ReadsTheWideForm) {
  const wchar_t* kName = L"QUORVELLA_ENV_TEST";
  struct Case {
    std::wstring value;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {L"C:\\Logs\\clock.log", "C:\\Logs\\clock.log"},
      // Outside every code page: only the wide form keeps it.
      {L"Gr\u00fc\u00dfe \u20ac \U0001f600", "Gr\u00fc\u00dfe \u20ac \U0001f600"},
      {L"", ""},
      {std::wstring(1000, L'x') + L"\u00e9", std::string(1000, 'x') + "\u00e9"},
      {std::wstring{L'a', wchar_t(0xd800), L'b'}, std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetEnvironmentVariableW(kName, c.value.c_str()));
    EXPECT_EQ(get("QUORVELLA_ENV_TEST"), c.read) << c.read.value_or("(none)").substr(0, 20);
  }
  ASSERT_TRUE(SetEnvironmentVariableW(kName, nullptr));
  EXPECT_EQ(get("QUORVELLA_ENV_TEST"), std::nullopt);
  EXPECT_EQ(get("QUORVELLA_ENV_TEST=x"), std::nullopt);
}

}  // namespace
}  // namespace quorvella::env
