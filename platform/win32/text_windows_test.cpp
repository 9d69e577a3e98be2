/*
 * Tests the Win32 text bridge: a round trip through wide strings, strict and lenient handling of a
 * stray low surrogate, and error messages that come without a line break.
 */
#include <windows.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/win32/text.h"

namespace quorvella::win32 {
namespace {

TEST(Win32Text, WideStrings) {
  EXPECT_EQ(wide_from_utf8("Gr\u00fc\u00dfe \U0001f600"), std::wstring(L"Gr\u00fc\u00dfe \U0001f600"));
  EXPECT_EQ(wide_from_utf8("\xc3"), std::nullopt);
  const std::wstring stray{L'x', wchar_t(0xdc00)};
  EXPECT_EQ(utf8_from_wide(stray), "x\ufffd");
  EXPECT_EQ(utf8_from_wide_strict(stray), std::nullopt);
}

TEST(Win32Text, ErrorTexts) {
  for (DWORD code : {DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_INVALID_WINDOW_HANDLE)}) {
    std::string text = error_text(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_NE(text.back(), '\n') << code;
    EXPECT_NE(text.back(), '\r') << code;
    EXPECT_NE(text, fmt::format("error {}", code));
  }
  // 0x2fffffff is 805306367 in decimal; with no system message for it, the numeric fallback shows.
  EXPECT_EQ(error_text(0x2fffffff), "error 805306367");
}

}  // namespace
}  // namespace quorvella::win32
