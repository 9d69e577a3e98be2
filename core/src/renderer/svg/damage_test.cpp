/*
 * Tests the damage tracking and the rectangle helpers. A frame-by-frame script run on one
 * FrameDamage checks the rectangles each change yields, and a table checks replacement by looks.
 * Pixel counts check rects_outside. The Element stub reports whatever revision, footprint and look
 * the test stores in its public fields. Each step therefore only changes those fields and calls
 * take. The order of steps matters, because each take stores the state the next one compares with.
 */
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
  std::optional<DrawnLook> drawn_look() const override { return look; }

  std::optional<WindowRect> rect;
  std::uint64_t number = 0;
  std::optional<DrawnLook> look;
};

TEST(FrameDamage, ChangedElementsTheirOldAndNewPixels) {
  ElementRenderers elements;
  // Raw pointers keep access to the stubs after ownership moves into elements.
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

  // A step's change runs before take, its brightness is passed to take, and everything and rects
  // are the result expected from take.
  struct Step {
    const char* name;
    std::function<void()> change;
    float brightness;
    bool everything;
    std::vector<Rect> rects;
  };
  // Traced: a new revision for e[0] in place gives {9,9,22,32} twice, joined into one. Moving e[0]
  // to {32,10,5,5} gives {31,9,7,7}, which touches the old {9,9,22,32} at x 31, and the two join
  // into {9,9,29,32}. A footprint change without a new revision still counts. A new brightness, a
  // request and a shorter list each give everything, and a step with no change then gives nothing.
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
         // Recorded before the list changes, so the gone looks are those the last frame drew:
         // {32,10,5,5} and no footprint. The new element has no look, so it is not alike, and both
         // {31,9,7,7} and {49,49,12,12} are drawn. The second gone element adds nothing. The list
         // shrinking does not give everything here.
         damage.elements_replaced(elements);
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

// After a replacement, an element that draws its predecessor's look (the
// same pictures, the same one of them, in the same place) is not drawn
// again; any other difference, or a look that cannot be told, is.
TEST(FrameDamage, AReplacementDrawsWhereTheLooksDiffer) {
  // The two sets are separately allocated objects with equal contents. The "another set" case
  // expects them to be told apart.
  const auto set = std::make_shared<const int>(0);
  const auto other_set = std::make_shared<const int>(0);
  const WindowRect here{10, 10, 20, 30};
  const WindowRect there{100, 10, 20, 30};
  const DrawnLook look{set, 3, here};
  const DrawnLook steady{set, 0, {60, 60, 10, 10}};  // the second element's, alike in every case
  struct Case {
    const char* name;
    std::optional<DrawnLook> before;
    std::optional<DrawnLook> after;
    WindowRect rect;
    std::vector<Rect> rects;
  };
  // Expected rectangles come from the first element alone: its old place and its new place, each
  // padded by a pixel. The same look yields nothing, and a look missing on either side is drawn
  // again.
  const Case cases[] = {
      {"the same look", look, look, here, {}},
      {"another picture of the set", look, DrawnLook{set, 4, here}, here, {{9, 9, 22, 32}}},
      {"another set", look, DrawnLook{other_set, 3, here}, here, {{9, 9, 22, 32}}},
      {"another place", look, DrawnLook{set, 3, there}, there, {{9, 9, 22, 32}, {99, 9, 22, 32}}},
      {"no look before (a fade)", std::nullopt, look, here, {{9, 9, 22, 32}}},
      {"no look after", look, std::nullopt, here, {{9, 9, 22, 32}}},
  };
  const PixelSize frame{200, 100};
  for (const Case& c : cases) {
    auto element = [](std::optional<DrawnLook> look, WindowRect rect) {
      auto made = std::make_unique<Element>();
      made->look = std::move(look);
      made->rect = rect;
      return made;
    };
    ElementRenderers elements;
    elements.push_back(element(c.before, here));
    elements.push_back(element(steady, steady.rect));
    FrameDamage damage;
    // The first take on a new FrameDamage gives everything and stores both elements' state. The
    // replacement then compares against that state.
    EXPECT_TRUE(damage.take(elements, frame, 1).everything) << c.name;
    damage.elements_replaced(elements);
    elements.clear();
    elements.push_back(element(c.after, c.rect));
    elements.push_back(element(steady, steady.rect));
    const Damage got = damage.take(elements, frame, 1);
    EXPECT_FALSE(got.everything) << c.name;
    EXPECT_EQ(got.rects, c.rects) << c.name;
  }

  // Replaced twice before a frame: the frame shows the first list's looks.
  ElementRenderers elements;
  // One stub stands for every list here; only its look changes between the replacements.
  elements.push_back(std::make_unique<Element>());
  auto shows = [&](std::optional<DrawnLook> shown) {
    static_cast<Element&>(*elements[0]).look = shown;
    static_cast<Element&>(*elements[0]).rect = here;
  };
  shows(look);
  FrameDamage damage;
  damage.take(elements, frame, 1);
  // Only this first replacement is recorded. The look set next is never drawn and is never
  // compared.
  damage.elements_replaced(elements);
  shows(DrawnLook{other_set, 3, here});  // never drawn
  damage.elements_replaced(elements);
  shows(look);
  // Back at the first look in the same place, the element draws alike, so nothing needs drawing.
  EXPECT_TRUE(damage.take(elements, frame, 1).none());
}

// Rectangles that are apart stay apart, rectangles side by side share an edge and join, and the
// last case needs two joins.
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
  // A pixel counts as inside when it lies from r.x up to, but not including, r.x + width, and
  // likewise for y.
  auto in = [](const Rect& r, std::uint32_t x, std::uint32_t y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  };
  // Each case checks that every piece is non-empty and inside the 20x10 frame. It also checks that
  // each pixel lies in exactly one rectangle among the given ones and the result, which shows both
  // disjointness and full cover.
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
  // A cut covering the whole frame leaves nothing.
  EXPECT_TRUE(rects_outside(std::vector<Rect>{{0, 0, 20, 10}}, frame).empty());
}

}  // namespace
}  // namespace quorvella
