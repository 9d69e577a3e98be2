/*
 * Table test of mix_colors covering the three functions, shares outside 0 .. 1, half-way rounding
 * and a NaN share.
 */
#include "metadata/formula/color.h"

#include <vector>

#include <gtest/gtest.h>

namespace quorvella {
namespace {

TEST(MixColors, MovesTowardTheTargetByTheLimitedShare) {
  struct Case {
    ColorFunction function;
    std::vector<Rgb> colors;
    double share;
    Rgb expected;
  };
  const Rgb digit{230, 244, 255};
  const Rgb black{0, 0, 0};
  const Rgb white{255, 255, 255};
  // Mixing 230 toward 0 by 0.5 gives 115, and 255 gives 127.5, which rounds to 128; a NaN share
  // turns every channel to 0.
  std::vector<Case> cases = {
      {ColorFunction::Mix, {digit, black}, 0.5, {115, 122, 128}},  // 127.5 rounds away from zero
      {ColorFunction::Mix, {black, white}, 2, white},
      {ColorFunction::Mix, {black, white}, -1, black},
      {ColorFunction::Mix, {Rgb{10, 20, 30}, Rgb{30, 20, 10}}, 0.25, {15, 20, 25}},
      {ColorFunction::Darken, {white}, 0.5, {128, 128, 128}},
      {ColorFunction::Darken, {digit}, 1, black},
      {ColorFunction::Darken, {digit}, 0, digit},
      {ColorFunction::Lighten, {black}, 0.5, {128, 128, 128}},
      {ColorFunction::Lighten, {digit}, 1, white},
      {ColorFunction::Lighten, {white}, std::numeric_limits<double>::quiet_NaN(), black},
  };
  for (const Case& c : cases) {
    Rgb got = mix_colors(c.function, c.colors, c.share);
    // Channels are cast to int so that they print as numbers.
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.function) << " share " << c.share << " gave (" << int(got.r) << ", "
                               << int(got.g) << ", " << int(got.b) << ")";
  }
}

}  // namespace
}  // namespace quorvella
