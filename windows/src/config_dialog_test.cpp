/*
 * Tests the settings dialog against a fake toolkit. Each test gives the fake a script of steps
 * that it runs once the dialog is up, calls show_settings_dialog through the helper below, then
 * reads back what the fake recorded: each widget's kind, text, rectangle, selection and check
 * state, plus the focus, the message boxes and the colour chooser's openings. Layout tests compare
 * every control, in the order it was made, with exact 96-dpi coordinates. Behaviour tests type,
 * click and press keys, then compare the option map returned. Controls finds the built-in table's
 * controls by kind and position, so it depends on that creation order.
 */
#include "config_dialog.h"

#include <gtest/gtest.h>

#include "builtin_face.h"
#include "platform/dialog/fake_toolkit.h"
#include "version.h"

namespace quorvella {
namespace {

using dialog::FakeToolkit;
using dialog::Rect;
using Kind = FakeToolkit::Kind;

Result<std::optional<OptionMap>> show(FakeToolkit& toolkit, std::span<const OptionDef> table = BUILTIN_OPTIONS,
                                      const OptionMap& current = {}) {
  return show_settings_dialog(toolkit, BUILTIN_FACE_NAME, VERSION_TEXT, "(c) Us & Co", table, current);
}

struct Made {
  Kind kind;
  std::string text;
  Rect rect;
};

// Flattens each control into kind, text and rectangle. A drop-down list is reduced to its item
// count, so layouts compare how many items it has and leave the item texts to separate checks.
std::vector<Made> made(const FakeToolkit& toolkit) {
  std::vector<Made> out;
  for (dialog::Control c : toolkit.controls()) {
    const auto& w = toolkit.widget(c);
    out.push_back({w.kind, w.kind == Kind::DropDown ? fmt::format("{} items", w.items.size()) : w.text, w.rect});
  }
  return out;
}

// The size assertion stops the test before indexing past the shorter list. The streamed index, and
// the text on a rectangle mismatch, say which control differs.
void expect_made(const std::vector<Made>& got, const std::vector<Made>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << i;
    EXPECT_EQ(got[i].text, want[i].text) << i;
    EXPECT_EQ(got[i].rect, want[i].rect) << i << " " << got[i].text;
  }
}

TEST(SettingsDialogLayout, TheBuiltInTableAt96Dpi) {
  FakeToolkit toolkit;
  toolkit.script = {[](FakeToolkit& t) { t.press_escape(); }};
  ASSERT_TRUE(show(toolkit).ok());
  EXPECT_EQ(toolkit.widget(1).text, "Zemarot Settings");
  EXPECT_EQ(toolkit.client, (dialog::Size{380, 322}));
  EXPECT_EQ(toolkit.font_family, "Segoe UI");
  EXPECT_EQ(toolkit.font_height, 12);
  expect_made(made(toolkit), {
                                 {Kind::Label, "Background color:", {24, 24, 332, 15}},
                                 {Kind::TextBox, "#000000", {24, 43, 100, 23}},
                                 {Kind::Button, "Choose...", {131, 43, 75, 23}},
                                 {Kind::Button, "Default", {213, 43, 75, 23}},
                                 {Kind::CheckBox, "Seconds", {24, 73, 332, 17}},
                                 {Kind::Label, "Time format:", {24, 97, 332, 15}},
                                 {Kind::DropDown, "3 items", {24, 116, 160, 23}},
                                 {Kind::Label, "Digit color:", {24, 146, 332, 15}},
                                 {Kind::TextBox, "#e6f4ff", {24, 165, 100, 23}},
                                 {Kind::Button, "Choose...", {131, 165, 75, 23}},
                                 {Kind::Button, "Default", {213, 165, 75, 23}},
                                 {Kind::Label, "Size, % (50 to 100):", {24, 195, 332, 15}},
                                 {Kind::TextBox, "90", {24, 214, 100, 23}},
                                 {Kind::Label, "Version 2.9.0-2", {24, 268, 168, 15}},
                                 {Kind::Label, "(c) Us & Co", {24, 283, 168, 15}},
                                 {Kind::Button, "OK", {199, 268, 75, 23}},
                                 {Kind::Button, "Cancel", {281, 268, 75, 23}},
                             });
  const auto& list = toolkit.widget(toolkit.nth(Kind::DropDown, 0));
  EXPECT_EQ(list.items, (std::vector<std::string>{"As in the system", "12-hour", "24-hour"}));
  EXPECT_EQ(list.selection, 0);
  EXPECT_TRUE(toolkit.widget(toolkit.find(Kind::CheckBox, "Seconds")).checked);
  EXPECT_EQ(toolkit.focus, toolkit.find(Kind::CheckBox, "Seconds"));
  EXPECT_TRUE(toolkit.widget(1).destroyed);
}

// Each expected value is the 96-dpi one times dpi / 96, with halves rounded away from zero. For
// example, 322 at 120 dpi gives 402.5, shown as 403. The font height scales the same way: 12
// becomes 15, 18 and 9. nth(TextBox, 2) is the size box.
TEST(SettingsDialogLayout, ScalesWithTheScreensResolutionRoundingHalvesAway) {
  struct Case {
    int dpi;
    dialog::Size client;
    Rect size_box;
    int font;
  };
  const Case cases[] = {
      {120, {475, 403}, {30, 268, 125, 29}, 15},  // 322 × 1.25 = 402.5; 23 × 1.25 = 28.75
      {144, {570, 483}, {36, 321, 150, 35}, 18},  // 23 × 1.5 = 34.5
      {72, {285, 242}, {18, 161, 75, 17}, 9},     // 322 × 0.75 = 241.5; 214 × 0.75 = 160.5
  };
  for (const Case& c : cases) {
    FakeToolkit toolkit;
    toolkit.dpi = c.dpi;
    toolkit.script = {[](FakeToolkit& t) { t.press_escape(); }};
    ASSERT_TRUE(show(toolkit).ok());
    EXPECT_EQ(toolkit.client, c.client) << c.dpi;
    EXPECT_EQ(toolkit.widget(toolkit.nth(Kind::TextBox, 2)).rect, c.size_box) << c.dpi;
    EXPECT_EQ(toolkit.font_height, c.font) << c.dpi;
  }
}

TEST(SettingsDialogLayout, AnEmptyTable) {
  FakeToolkit toolkit;
  toolkit.script = {[](FakeToolkit& t) { t.press_enter(); }};
  auto result = show(toolkit, {});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), OptionMap{});
  EXPECT_EQ(toolkit.client, (dialog::Size{380, 124}));
  expect_made(made(toolkit), {
                                 {Kind::Label, "This clock has no settings.", {24, 24, 332, 15}},
                                 {Kind::Label, "Version 2.9.0-2", {24, 70, 168, 15}},
                                 {Kind::Label, "(c) Us & Co", {24, 85, 168, 15}},
                                 {Kind::Button, "OK", {199, 70, 75, 23}},
                                 {Kind::Button, "Cancel", {281, 70, 75, 23}},
                             });
  EXPECT_EQ(toolkit.focus, toolkit.find(Kind::Button, "OK"));
}

// Stored values are shown as they are, even a size of -7 outside 50 to 100, because checking
// happens only on OK. Closing the window still ends the dialog with none.
TEST(SettingsDialog, StartsFromTheStoredValues) {
  FakeToolkit toolkit;
  toolkit.script = {[](FakeToolkit& t) { t.close_window(); }};
  const OptionMap stored{{"seconds", false},
                         {"timeformat", TimeFormat::Hours12},
                         {"color", Rgb{1, 2, 3}},
                         {"size", std::int32_t{-7}},
                         {"backgroundcolor", std::int32_t{5}}};  // of another variant: the default shows
  ASSERT_TRUE(show(toolkit, BUILTIN_OPTIONS, stored).ok());
  EXPECT_FALSE(toolkit.widget(toolkit.find(Kind::CheckBox, "Seconds")).checked);
  EXPECT_EQ(toolkit.widget(toolkit.nth(Kind::DropDown, 0)).selection, 1);
  EXPECT_EQ(toolkit.widget(toolkit.nth(Kind::TextBox, 0)).text, "#000000");
  EXPECT_EQ(toolkit.widget(toolkit.nth(Kind::TextBox, 1)).text, "#010203");
  EXPECT_EQ(toolkit.widget(toolkit.nth(Kind::TextBox, 2)).text, "-7");
}

// The controls of the built-in table by role.
struct Controls {
  dialog::Control background, seconds, format, color, size, ok, cancel;
  dialog::Control choose_background, default_background, choose_color;
  explicit Controls(const FakeToolkit& t)
      : background(t.nth(Kind::TextBox, 0)),
        seconds(t.find(Kind::CheckBox, "Seconds")),
        format(t.nth(Kind::DropDown, 0)),
        color(t.nth(Kind::TextBox, 1)),
        size(t.nth(Kind::TextBox, 2)),
        ok(t.find(Kind::Button, "OK")),
        cancel(t.find(Kind::Button, "Cancel")),
        choose_background(t.nth(Kind::Button, 0)),
        default_background(t.nth(Kind::Button, 1)),
        choose_color(t.nth(Kind::Button, 2)) {}
};

using Step = std::function<void(FakeToolkit&, const Controls&)>;

// The default map has no colour entries: a colour equal to its default (in any letter case) or
// left blank is omitted, while seconds, timeformat and size are always present. A rejected entry
// shows one message box, moves the focus to the entry's box and leaves the dialog open, so the
// later steps can mend the entry and end the dialog. "#FFF" is rejected because it does not have
// six hex digits.
TEST(SettingsDialog, OkCollectsAndChecksTheRows) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::optional<OptionMap> result;
    std::vector<std::string> messages;  // "caption|text"
  };
  const OptionMap defaults{{"seconds", true}, {"timeformat", TimeFormat::Auto}, {"size", std::int32_t{90}}};
  // insert_or_assign lets a change replace a default rather than be ignored the way insert would.
  auto with = [&](std::initializer_list<std::pair<const std::string, OptionValue>> changes) {
    OptionMap map = defaults;
    for (const auto& [name, value] : changes) map.insert_or_assign(name, value);
    return map;
  };
  // Takes a pointer to a member because the controls are only known once the dialog has made them.
  // The step reads c.*box when it runs.
  auto type = [](dialog::Control Controls::*box, std::string text) {
    return Step([box, text](FakeToolkit& t, const Controls& c) { t.type(c.*box, text); });
  };
  const Step enter = [](FakeToolkit& t, const Controls&) { t.press_enter(); };
  const Step click_ok = [](FakeToolkit& t, const Controls& c) { t.click(c.ok); };
  const std::string size_caption = "Size, % (50 to 100):";
  const std::string size_message = "Enter a whole number from 50 to 100.";
  const Case cases[] = {
      {"nothing changed", {click_ok}, defaults, {}},
      {"a colour like its default is left out", {type(&Controls::color, "#E6F4FF"), enter}, defaults, {}},
      {"an emptied colour is left out", {type(&Controls::color, " \t"), enter}, defaults, {}},
      {"another colour", {type(&Controls::background, "202020"), enter}, with({{"backgroundcolor", Rgb{32, 32, 32}}}), {}},
      {"a number between blanks", {type(&Controls::size, " 75 "), enter}, with({{"size", std::int32_t{75}}}), {}},
      {"both ends of the range", {type(&Controls::size, "50"), enter}, with({{"size", std::int32_t{50}}}), {}},
      {"the check box and the list",
       {[](FakeToolkit& t, const Controls& c) {
          t.set_checked(c.seconds, false);
          t.select(c.format, 2);
        },
        enter},
       with({{"seconds", false}, {"timeformat", TimeFormat::Hours24}}),
       {}},
      {"no item selected", {[](FakeToolkit& t, const Controls& c) { t.select(c.format, -1); }, enter},
       OptionMap{{"seconds", true}, {"size", std::int32_t{90}}}, {}},
      {"not a number, then mended",
       {type(&Controls::size, "abc"), enter,
        [](FakeToolkit& t, const Controls& c) { EXPECT_EQ(t.focus, c.size); }, type(&Controls::size, "60"), enter},
       with({{"size", std::int32_t{60}}}),
       {size_caption + "|" + size_message}},
      {"above the range", {type(&Controls::size, "101"), enter, type(&Controls::size, "100"), click_ok},
       with({{"size", std::int32_t{100}}}), {size_caption + "|" + size_message}},
      {"below the range", {type(&Controls::size, "49"), click_ok, type(&Controls::size, "99"), click_ok},
       with({{"size", std::int32_t{99}}}), {size_caption + "|" + size_message}},
      {"colours are checked before numbers",
       {type(&Controls::background, "#FFF"), type(&Controls::size, "abc"), enter,
        [](FakeToolkit& t, const Controls& c) { EXPECT_EQ(t.focus, c.background); },
        [](FakeToolkit& t, const Controls&) { t.press_escape(); }},
       std::nullopt,
       {"Background color:|Enter the color as #rrggbb, for example #202020."}},
  };
  // The first script step builds Controls from the live fake, and each later step uses it through
  // the optional. The steps capture step by reference, which holds because cases outlives show.
  // Each message box must be owned by control 1, the dialog window.
  for (const Case& c : cases) {
    FakeToolkit toolkit;
    std::optional<Controls> controls;
    toolkit.script.push_back([&](FakeToolkit& t) { controls.emplace(t); });
    for (const Step& step : c.steps) toolkit.script.push_back([&](FakeToolkit& t) { step(t, *controls); });
    auto result = show(toolkit);
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().message;
    EXPECT_EQ(result.value(), c.result) << c.what;
    std::vector<std::string> messages;
    for (const auto& box : toolkit.message_boxes) {
      messages.push_back(box.caption + "|" + box.text);
      EXPECT_EQ(box.owner, 1u) << c.what;
    }
    EXPECT_EQ(messages, c.messages) << c.what;
  }
}

// The size is typed and the check box unchecked before each ending, so a none result shows the
// changes were dropped rather than never made.
TEST(SettingsDialog, CancelEscAndCloseGiveNothing) {
  const std::vector<std::function<void(FakeToolkit&, const Controls&)>> endings = {
      [](FakeToolkit& t, const Controls& c) { t.click(c.cancel); },
      [](FakeToolkit& t, const Controls&) { t.press_escape(); },
      [](FakeToolkit& t, const Controls&) { t.close_window(); },
  };
  for (const auto& ending : endings) {
    FakeToolkit toolkit;
    toolkit.script = {[&](FakeToolkit& t) {
      Controls c(t);
      t.type(c.size, "55");
      t.set_checked(c.seconds, false);
      ending(t, c);
    }};
    auto result = show(toolkit);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), std::nullopt);
  }
}

// The fake's chooser answers are COLORREF-style values with red in the low byte, so 0x302010 reads
// back as #102030 and 0x0000ff as red. The openings are 0, then #102030 twice. After one
// acceptance, the chooser opens at the last accepted colour even after a cancel, and not at the
// row's own text (#445566). Resetting the background to its default leaves backgroundcolor out of
// the result.
TEST(SettingsDialog, TheColourChooserRemembersTheLastColourAccepted) {
  FakeToolkit toolkit;
  toolkit.chooser_answers = {0x302010, std::nullopt, 0x0000ff};
  toolkit.script = {[](FakeToolkit& t) {
    Controls c(t);
    t.click(c.choose_background);  // accepts #102030
    EXPECT_EQ(t.text(c.background), "#102030");
    t.type(c.color, "#445566");
    t.click(c.choose_color);  // cancelled: opens at #102030, changes nothing
    EXPECT_EQ(t.text(c.color), "#445566");
    t.click(c.choose_color);  // accepts red
    EXPECT_EQ(t.text(c.color), "#ff0000");
    t.click(c.default_background);
    EXPECT_EQ(t.text(c.background), "#000000");
    t.click(c.ok);
  }};
  auto result = show(toolkit);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(toolkit.chooser_opened_at, (std::vector<dialog::ColorRef>{0, 0x302010, 0x302010}));
  ASSERT_TRUE(result.value().has_value());
  EXPECT_EQ(get_color(*result.value(), "color"), (Rgb{255, 0, 0}));
  EXPECT_FALSE(get_color(*result.value(), "backgroundcolor"));
}

// Checks that a number row follows a choice row and that the number row's label includes its
// range.
constexpr OptionChoice kShapes[] = {{"round", "Round"}, {"square", "Square corners"}};
constexpr OptionDef kChoiceTable[] = {{ChoiceKind{"round", kShapes}, "shape", "Shape"},
                                      {NumberKind{0, -5, 5}, "tilt", "Tilt"}};

// A stored value matching no choice ("oval") leaves the list without a selection, so shape is
// omitted from the result. With nothing stored, the first item is selected. The Tilt label at y 73
// follows the list, which ends at 43 + 23 = 66, after a gap of 7.
TEST(SettingsDialog, ChoiceRowsShowLabelsAndGiveValues) {
  struct Case {
    OptionMap stored;
    int selection;
    std::optional<OptionValue> result;
  };
  const Case cases[] = {
      {{{"shape", std::string("square")}}, 1, std::string("square")},
      {{}, 0, std::string("round")},
      {{{"shape", std::string("oval")}}, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeToolkit toolkit;
    toolkit.script = {[](FakeToolkit& t) { t.press_enter(); }};
    auto result = show(toolkit, kChoiceTable, c.stored);
    ASSERT_TRUE(result.ok());
    const auto& list = toolkit.widget(toolkit.nth(Kind::DropDown, 0));
    EXPECT_EQ(list.items, (std::vector<std::string>{"Round", "Square corners"}));
    EXPECT_EQ(list.selection, c.selection);
    EXPECT_EQ(get_option(*result.value(), "shape"), c.result);
    EXPECT_EQ(get_int(*result.value(), "tilt"), 0);
    EXPECT_EQ(toolkit.focus, toolkit.nth(Kind::DropDown, 0));
    EXPECT_EQ(toolkit.widget(toolkit.find(Kind::Label, "Tilt (-5 to 5):")).rect, (Rect{24, 73, 332, 15}));
  }
  const auto items = collect_choice_items(kShapes);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].text, "Square corners");
  EXPECT_EQ(items[1].value, OptionValue(std::string("square")));
}

// The toolkit's error message is passed through unchanged. Making the drop-down fail comes after
// earlier controls have been made, so the loop also checks that every control made before a
// failure is destroyed.
TEST(SettingsDialog, ToolkitFailuresEndIt) {
  struct Case {
    std::function<void(FakeToolkit&)> plant;
    std::string error;
  };
  const Case cases[] = {
      {[](FakeToolkit& t) { t.initialize_error = "no display"; }, "no display"},
      {[](FakeToolkit& t) { t.font_fails = true; }, "Failed to create font"},
      {[](FakeToolkit& t) { t.creation_fails = Kind::DropDown; }, "The control cannot be made"},
  };
  for (const Case& c : cases) {
    FakeToolkit toolkit;
    c.plant(toolkit);
    auto result = show(toolkit);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.error);
    for (dialog::Control control : toolkit.controls()) EXPECT_TRUE(toolkit.widget(control).destroyed);
  }
}

}  // namespace
}  // namespace quorvella
