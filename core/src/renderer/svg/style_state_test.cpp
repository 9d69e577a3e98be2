/*
 * Checks StyleState::restyle against small faces. state_of parses a face's metadata and builds a
 * state from the text and that metadata, and each test drives one state through a run of times.
 * The tests check that a drawing appears only when a rule value or the size changes, that it
 * carries the longest fade of the changed rules, and that a face with no time formulas is drawn
 * once.
 */
#include "renderer/svg/style_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvella {
namespace {

using testing::HasSubstr;
using testing::Not;

// Size is 90 before minute 30, else 50, giving fractions 0.9 and 0.5; the day group shows before
// noon with fade 300, the dot is red in the first half-minute with fade 500, and the digit shows
// before 20:00 with no fade.
constexpr std::string_view kFace = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
  <g id="day"><rect width="10" height="10" fill="#0000ff"/></g>
  <g id="dot"><circle cx="50" cy="50" r="5" fill="#ffffff"/></g>
  <circle id="at" cx="20" cy="80" r="1"/>
  <g id="d_0"><rect width="4" height="4" fill="#ffffff"/></g>
  <g id="d_1"><rect width="4" height="4" fill="#ffffff"/></g>
  <metadata><quorvella size="if($minute &lt; 30, 90, 50)">
    <show id="day" value="$hour &lt; 12" fade="300"/>
    <fill id="dot" value="if($second &lt; 30, #ff0000, #00ff00)" fade="500"/>
    <show id="digit" value="$hour &lt; 20"/>
    <sprite id="digit" value="$second % 2" glyphs="d" at="at"/>
  </quorvella></metadata>
</svg>)svg";

StyleState state_of(std::string_view face) {
  Result<FaceMetadata> metadata = parse_metadata(face, {});
  QV_ASSERT(metadata.ok(), "the test face parses");
  return StyleState(std::string(face), std::move(metadata).value());
}

// A drawing when a rule's value or the size changes, with the longest fade
// of the rules that changed; nothing while they stay.
TEST(StyleState, DrawsWhenTheStyleChanges) {
  StyleState state = state_of(kFace);
  struct Step {
    TimeOfDay time;
    bool drawn;
    std::optional<FadeTime> crossfade;
    float size;
    const char* dot;  // the dot's colour in the drawing
    bool day;         // the day group in the layers
    std::size_t elements;
  };
  // Traced: 10:00:20 keeps every value of 10:00:10, so nothing is drawn; at 10:00:40 only the dot
  // turns green (fade 500); at 13:00:40 the day group hides (fade 300); 13:40:40 changes only the
  // size, so no fade; at 21:40:41 the digit hides, and with no fade on that rule there is no
  // crossfade.
  const Step steps[] = {
      {{10, 0, 10, 0}, true, std::nullopt, 0.9f, "#ff0000", true, 1},
      {{10, 0, 20, 0}, false, std::nullopt, 0, "", false, 0},
      {{10, 0, 40, 0}, true, FadeTime(500), 0.9f, "#00ff00", true, 1},
      {{13, 0, 40, 0}, true, FadeTime(300), 0.9f, "#00ff00", false, 1},
      {{13, 40, 40, 0}, true, std::nullopt, 0.5f, "#00ff00", false, 1},  // only the size
      {{13, 40, 41, 0}, false, std::nullopt, 0, "", false, 0},
      {{21, 40, 41, 0}, true, std::nullopt, 0.5f, "#00ff00", false, 0},  // the digit hidden
  };
  for (const Step& step : steps) {
    const std::string at = fmt::format("{:02}:{:02}:{:02}", step.time.hour, step.time.minute, step.time.second);
    Result<StyleState::Restyle> restyled = state.restyle(step.time);
    ASSERT_TRUE(restyled.ok()) << restyled.error().message;
    const auto* drawing = std::get_if<StyledDrawing>(&restyled.value());
    ASSERT_EQ(drawing != nullptr, step.drawn) << at;
    if (!drawing) continue;
    EXPECT_EQ(drawing->crossfade, step.crossfade) << at;
    EXPECT_EQ(drawing->size_fraction, step.size) << at;
    EXPECT_THAT(drawing->svg, HasSubstr(std::string("fill=\"") + step.dot + "\"")) << at;
    ASSERT_FALSE(drawing->layers.empty());
    EXPECT_EQ(drawing->layers[0]->find("id=\"day\"") != std::string::npos, step.day) << at;
    // The layers are one more than the remaining elements, so hiding the digit leaves a single
    // layer and no elements.
    EXPECT_EQ(drawing->layers.size(), step.elements + 1) << at;
    EXPECT_EQ(drawing->elements.size(), step.elements) << at;
  }
  // Forgotten values: the same style is drawn again, without a crossfade.
  state.forget();
  // The same style as the last step, drawn only because the values were forgotten.
  Result<StyleState::Restyle> again = state.restyle({21, 40, 42, 0});
  ASSERT_TRUE(again.ok());
  const auto* drawing = std::get_if<StyledDrawing>(&again.value());
  ASSERT_NE(drawing, nullptr);
  EXPECT_EQ(drawing->crossfade, std::nullopt);
}

// A face whose formulas do not read the time is drawn once.
TEST(StyleState, TimelessFaceIsDrawnOnce) {
  // The only rule is a constant fill, so no formula reads the time.
  StyleState state = state_of(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
    <g id="g"><rect width="10" height="10" fill="#000000"/></g>
    <metadata><quorvella><fill id="g" value="#123456"/></quorvella></metadata></svg>)");
  Result<StyleState::Restyle> first = state.restyle({1, 2, 3, 4});
  ASSERT_TRUE(first.ok());
  const auto* drawing = std::get_if<StyledDrawing>(&first.value());
  ASSERT_NE(drawing, nullptr);
  EXPECT_THAT(drawing->svg, HasSubstr("#123456"));
  EXPECT_THAT(drawing->svg, Not(HasSubstr("#000000")));
  // Both the same time and one at the end of the day give Unchanged.
  for (TimeOfDay time : {TimeOfDay{1, 2, 3, 4}, TimeOfDay{23, 59, 59, 999}}) {
    Result<StyleState::Restyle> later = state.restyle(time);
    ASSERT_TRUE(later.ok());
    EXPECT_TRUE(std::holds_alternative<StyleState::Unchanged>(later.value()));
  }
}

}  // namespace
}  // namespace quorvella
