#include "renderer/svg/damage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvella {
namespace {

using Rect = gpu::ScissorRect;

// An element whose revision and footprint the test sets.
class Element final : public ElementRenderer {
 public:
  Status prepare(const PrepareContext&) override { return {}; }
  void update(const gpu::Queue&, const TimeOfDay&) override {}
  void draw(gpu::RenderPass&, const TimeOfDay&) const override {}
  bool is_animating() const override { return false; }
  bool uses_dynamic_pipeline() const override { return false; }
  std::optional<WindowRect> footprint() const override { return rect; }
  std::uint64_t revision() const override { return number; }

  std::optional<WindowRect> rect;
  std::uint64_t number = 0;
};

TEST(FrameDamage, ChangedElementsTheirOldAndNewPixels) {
  ElementRenderers elements;
  std::vector<Element*> e;
  for (int i = 0; i < 3; ++i) {
    auto element = std::make_unique<Element>();
    e.push_back(element.get());
    elements.push_back(std::move(element));
  }
  e[0]->rect = WindowRect{10, 10, 20, 30};
  e[1]->rect = WindowRect{100, 10, 20, 30};
  e[2]->rect = WindowRect{0, 0, 200, 100};  // the badge's place, say
  const PixelSize frame{200, 100};
  FrameDamage damage;

  struct Step {
    const char* name;
    std::function<void()> change;
    float brightness;
    bool everything;
    std::vector<Rect> rects;
  };
  const Step steps[] = {
      {"the first frame", [] {}, 1, true, {}},
      {"nothing changed", [] {}, 1, false, {}},
      {"a new digit in place", [&] { ++e[0]->number; }, 1, false, {{9, 9, 22, 32}}},
      {"moved far", [&] { e[1]->rect = WindowRect{150, 60, 10, 10}, ++e[1]->number; }, 1, false,
       {{99, 9, 22, 32}, {149, 59, 12, 12}}},
      {"moved into its neighbour's reach", [&] { e[0]->rect = WindowRect{32, 10, 5, 5}, ++e[0]->number; }, 1, false,
       {{9, 9, 29, 32}}},
      {"over the frame's edges", [&] { e[1]->rect = WindowRect{-5, 95, 10, 10}; }, 1, false,
       {{149, 59, 12, 12}, {0, 94, 6, 6}}},
      {"drawing nothing now", [&] { e[1]->rect.reset(), ++e[1]->number; }, 1, false, {{0, 94, 6, 6}}},
      {"another brightness", [] {}, 0.5f, true, {}},
      {"asked for", [&] { damage.damage_everything(); }, 0.5f, true, {}},
      {"an element less", [&] { elements.pop_back(); }, 0.5f, true, {}},
      {"at rest", [] {}, 0.5f, false, {}},
      // Another list over the same layers: what the old one showed and what the new one shows.
      {"replaced by others",
       [&] {
         damage.elements_replaced({*e[0]->rect});
         auto other = std::make_unique<Element>();
         other->rect = WindowRect{50, 50, 10, 10};
         elements.clear();
         elements.push_back(std::move(other));
       },
       0.5f, false, {{31, 9, 7, 7}, {49, 49, 12, 12}}},
      {"at rest again", [] {}, 0.5f, false, {}},
  };
  for (const Step& step : steps) {
    step.change();
    const Damage got = damage.take(elements, frame, step.brightness);
    EXPECT_EQ(got.everything, step.everything) << step.name;
    EXPECT_EQ(got.rects, step.rects) << step.name;
  }
}

TEST(JoinTouching, JoinsUntilNoneOverlapOrTouch) {
  struct Case {
    std::vector<Rect> rects;
    std::vector<Rect> joined;
  };
  const Case cases[] = {
      {{}, {}},
      {{{0, 0, 10, 10}, {20, 0, 10, 10}}, {{0, 0, 10, 10}, {20, 0, 10, 10}}},
      {{{0, 0, 10, 10}, {10, 0, 10, 10}}, {{0, 0, 20, 10}}},  // side by side
      {{{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 15, 15}}},
      // The cover of two reaches a third.
      {{{0, 0, 10, 10}, {8, 30, 10, 10}, {9, 9, 1, 22}}, {{0, 0, 18, 40}}},
  };
  for (const Case& c : cases) EXPECT_EQ(join_touching(c.rects), c.joined) << testing::PrintToString(c.rects);
}

// The pixels outside the rectangles, as disjoint rectangles: every pixel of
// the frame lies in exactly one of them or of the given ones.
TEST(RectsOutside, CoverTheRestOnce) {
  const PixelSize frame{20, 10};
  const std::vector<Rect> cases[] = {
      {},
      {{0, 0, 20, 10}},
      {{5, 2, 4, 3}},
      {{0, 0, 3, 10}, {17, 0, 3, 10}},
      {{2, 2, 6, 6}, {10, 0, 10, 1}, {12, 5, 3, 5}},
  };
  auto in = [](const Rect& r, std::uint32_t x, std::uint32_t y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  };
  for (const std::vector<Rect>& given : cases) {
    SCOPED_TRACE(testing::PrintToString(given));
    const std::vector<Rect> outside = rects_outside(given, frame);
    for (const Rect& r : outside) EXPECT_TRUE(r.width > 0 && r.height > 0 && r.x + r.width <= 20 && r.y + r.height <= 10);
    for (std::uint32_t y = 0; y < frame.height; ++y)
      for (std::uint32_t x = 0; x < frame.width; ++x) {
        const auto count = [&](const std::vector<Rect>& rects) {
          return std::count_if(rects.begin(), rects.end(), [&](const Rect& r) { return in(r, x, y); });
        };
        ASSERT_EQ(count(given) + count(outside), 1) << x << ", " << y;
      }
  }
  EXPECT_TRUE(rects_outside(std::vector<Rect>{{0, 0, 20, 10}}, frame).empty());
}

}  // namespace
}  // namespace quorvella
