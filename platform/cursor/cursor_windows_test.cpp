#include "platform/cursor/cursor.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace quorvella::cursor {
namespace {

// ShowCursor answers the display count after its change; below 0 hides.
TEST(Cursor, HidingTakesTheDisplayCountBelowZero) {
  const int before = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  ASSERT_GE(before, 0);
  hide();
  EXPECT_EQ(ShowCursor(TRUE), before);
  EXPECT_EQ(ShowCursor(FALSE), before - 1);
}

}  // namespace
}  // namespace quorvella::cursor
