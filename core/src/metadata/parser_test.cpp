/*
 * Tests parse_metadata and its parser:: helpers. Each test builds SVG text with face() and
 * quorvella(), then compares either the single error message or a flattened text form of the
 * parsed elements and rules. Errors in the metadata are gathered under one heading in document
 * order. Option errors hide all other errors, and SVG syntax, marker and viewBox errors come alone
 * without the heading. Other tests cover how settings meet declared options, the background
 * choice, viewBox mapping, marker points in drawing coordinates, element order by drawing anchors,
 * and the built-in face.
 */
#include "metadata/parser.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_face.h"
#include "platform/log/log.h"
#include "tests/support/captured_log.h"
#include "tests/support/child_verdict.h"

namespace quorvella {
namespace {

using testing::ElementsAre;
using testing::StartsWith;
using Strings = std::vector<std::string>;

// The settings map of the built-in face with its defaults.
OptionMap default_settings() {
  // Tests copy this map and overwrite single keys, such as timeformat or backgroundcolor.
  return {{"backgroundcolor", Rgb{0, 0, 0}},
          {"color", Rgb{230, 244, 255}},
          {"seconds", true},
          {"size", std::int32_t{90}},
          {"timeformat", TimeFormat::Hours24}};
}

// A face of 400 x 400 with the metadata inside <metadata> after the drawing.
std::string face(std::string_view metadata, std::string_view drawing = "",
                 std::string_view root = "width='400' height='400'") {
  // Without a viewBox the 400 x 400 root maps at scale 1 with no offset, so marker coordinates
  // come out as written.
  return fmt::format("<svg xmlns='http://www.w3.org/2000/svg' {}>{}<metadata>{}</metadata></svg>", root, drawing,
                     metadata);
}

// Attributes are pasted directly after the tag name, so each must begin with its own space, as in
// " size='true'".
std::string quorvella(std::string_view children, std::string_view attributes = "") {
  return fmt::format("<quorvella{}>{}</quorvella>", attributes, children);
}

// Returns "parsed" on success, so one string comparison covers both outcomes, as in the viewBox
// case near the end of the marker tests.
std::string error_of(std::string_view text, const OptionMap& settings = default_settings()) {
  Result<FaceMetadata> face = parse_metadata(text, settings);
  return face.ok() ? "parsed" : face.error().message;
}

// A failed parse records a test failure with the parser's message but still returns an empty
// FaceMetadata. Callers that index elements therefore guard with ASSERT on the size.
FaceMetadata parse_ok(std::string_view text, const OptionMap& settings = default_settings()) {
  Result<FaceMetadata> face = parse_metadata(text, settings);
  EXPECT_TRUE(face.ok()) << face.error().message;
  return face.ok() ? std::move(face).value() : FaceMetadata{};
}

// "id: <action debug text>" for each element.
Strings elements_of(const FaceMetadata& face) {
  Strings lines;
  // The debug text lets one equality check the action kind, its formulas, frames and resolved
  // marker positions at once.
  for (const ElementSpec& e : face.elements) lines.push_back(e.id + ": " + e.action.debug_text());
  return lines;
}

// "show a b: <formula> fade 200ms" for each rule.
Strings rules_of(const FaceMetadata& face) {
  Strings lines;
  for (const StyleRule& rule : face.rules) {
    // Every rule kind returns a word. A tint adds its source colour through format_color, which
    // lowercases it: from=' ##00FF00 ' prints as "#00ff00".
    std::string kind = std::visit(
        [](const auto& k) -> std::string {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, rule::Show>) return "show";
          if constexpr (std::is_same_v<K, rule::Fill>) return "fill";
          if constexpr (std::is_same_v<K, rule::Tint>) return "tint from " + format_color(k.from);
        },
        rule.kind);
    // Without a fade no suffix is printed, so the fill rule below reads just "fill f: \"ff0000\"".
    std::string fade = rule.fade ? fmt::format(" fade {}ms", rule.fade->count()) : "";
    lines.push_back(fmt::format("{} {}: {}{}", kind, fmt::join(rule.ids, " "), rule.formula.text(), fade));
  }
  return lines;
}

// Only gathered metadata errors carry this heading. SVG syntax, marker and viewBox errors come
// without it.
const std::string kHeading = "Errors in the clock metadata:\n";

struct ErrorCase {
  std::string metadata;  // the quorvella element
  std::string error;     // after the heading
};

// Each case is parsed on its own and must yield the heading plus exactly its one error line. The
// metadata is printed on failure so the case can be found.
void expect_collected(const std::vector<ErrorCase>& cases, std::string_view drawing = "") {
  for (const ErrorCase& c : cases) EXPECT_EQ(error_of(face(c.metadata, drawing)), kHeading + c.error) << c.metadata;
}

// Show needs a true/false formula, while fill and tint need a colour. A tint also needs from as
// six hex digits, since '#fff' is refused. Formulas are checked by evaluating them, so '10 /
// $hour' fails with $hour at 0. A fade must be a non-negative whole number of milliseconds;
// 18446744073709551616 is 2^64, one past the largest 64-bit unsigned value, and is refused.
TEST(MetadataErrors, RuleChildren) {
  expect_collected({
      {quorvella("<show value='true'/>"), "<show>: it needs id"},
      {quorvella("<show id='' value='true'/>"), "<show id=\"\">: it needs id"},
      {quorvella("<show id='  ' value='true'/>"), "<show id=\"  \">: it needs id"},
      {quorvella("<show id='a'/>"), "<show id=\"a\">: it needs value"},
      {quorvella("<show id='a' value='1'/>"), "<show id=\"a\">: value must be true or false, it is a number"},
      {quorvella("<show id='a' value='#ff0000'/>"), "<show id=\"a\">: value must be true or false, it is a color"},
      {quorvella("<fill id='a b' value='true'/>"), "<fill id=\"a b\">: value must be a color, it is true or false"},
      {quorvella("<fill id='a' value='\"red\"'/>"), "<fill id=\"a\">: value must be a color, it is a text"},
      {quorvella("<tint id='a' value='#ffffff'/>"),
       "<tint id=\"a\">: tint needs from, the color the parts are drawn in, as #rrggbb"},
      {quorvella("<tint id='a' from='#fff' value='#ffffff'/>"),
       "<tint id=\"a\">: tint needs from, the color the parts are drawn in, as #rrggbb"},
      // from is read before value.
      {quorvella("<tint id='a'/>"), "<tint id=\"a\">: tint needs from, the color the parts are drawn in, as #rrggbb"},
      {quorvella("<show id='a' value='$nosuch'/>"),
       "<show id=\"a\">: formula '$nosuch' fails: unknown variable $nosuch"},
      {quorvella("<show id='a' value='10 / $hour > 1'/>"),
       "<show id=\"a\">: formula '10 / $hour > 1' fails: Error dividing 10 / 0"},
      {quorvella("<show id='a' value='true' fade='250ms'/>"),
       "<show id=\"a\">: fade must be a whole number of milliseconds, got '250ms'"},
      {quorvella("<fill id='a' value='#ff0000' fade='-5'/>"),
       "<fill id=\"a\">: fade must be a whole number of milliseconds, got '-5'"},
      {quorvella("<show id='a' value='true' fade='2.5'/>"),
       "<show id=\"a\">: fade must be a whole number of milliseconds, got '2.5'"},
      {quorvella("<show id='a' value='true' fade=''/>"),
       "<show id=\"a\">: fade must be a whole number of milliseconds, got ''"},
      {quorvella("<show id='a' value='true' fade=' + '/>"),
       "<show id=\"a\">: fade must be a whole number of milliseconds, got ' + '"},
      {quorvella("<show id='a' value='true' fade='18446744073709551616'/>"),
       "<show id=\"a\">: fade must be a whole number of milliseconds, got '18446744073709551616'"},
  });
}

// Rotate and sprite move a single group, so an id holding a space or a tab (&#x9;) is refused.
// Their value must give a number: a colour or a text such as "abc" is refused. A centre needs both
// coordinates as plain numbers.
TEST(MetadataErrors, RotateAndSprite) {
  expect_collected({
      {quorvella("<rotate value='1'/>"), "<rotate>: it needs id"},
      {quorvella("<rotate id='a b' value='1'/>"), "<rotate id=\"a b\">: it moves one group, id names several"},
      {quorvella("<sprite id='a&#x9;b' value='1' glyphs='g'/>"),
       "<sprite id=\"a\tb\">: it moves one group, id names several"},
      // A fade on a rotate is refused before a missing value is noticed.
      {quorvella("<rotate id='r' fade='200'/>"), "<rotate id=\"r\">: <rotate> has no fade"},
      {quorvella("<rotate id='r'/>"), "<rotate id=\"r\">: it needs value"},
      {quorvella("<rotate id='r' value='#ff0000'/>"),
       "<rotate id=\"r\">: formula '#ff0000' gives a color, not a number"},
      {quorvella("<sprite id='s' value='\"abc\"' glyphs='g'/>"),
       "<sprite id=\"s\">: formula '\"abc\"' gives a text, not a number"},
      {quorvella("<rotate id='r' value='1' center-x='1px' center-y='2'/>"),
       "<rotate id=\"r\">: center-x must be a number, got '1px'"},
      {quorvella("<rotate id='r' value='1' center-x='1' center-y=''/>"),
       "<rotate id=\"r\">: center-y must be a number, got ''"},
      {quorvella("<rotate id='r' value='1' center-x='1'/>"),
       "<rotate id=\"r\">: center-x and center-y must be given together"},
      // A bad number comes before the missing partner.
      {quorvella("<rotate id='r' value='1' center-y='.'/>"), "<rotate id=\"r\">: center-y must be a number, got '.'"},
      {quorvella("<sprite id='s' value='1'/>"), "<sprite id=\"s\">: glyphs, the prefix of the frames, is missing"},
      // A sprite reports the missing glyphs before a fade without at.
      {quorvella("<sprite id='s' value='1' fade='100'/>"),
       "<sprite id=\"s\">: glyphs, the prefix of the frames, is missing"},
      {quorvella("<sprite id='s' value='1' glyphs='g' fade='100'/>"), "<sprite id=\"s\">: fade needs at"},
      {quorvella("<sprite id='s' value='1' glyphs='g' at='m' fade='1s'/>"),
       "<sprite id=\"s\">: fade must be a whole number of milliseconds, got '1s'"},
  });
}

// A valid part is reused, so that in the first case only the format is at fault. For a part, a
// fade without at is reported before missing glyphs, the reverse of a standalone sprite.
TEST(MetadataErrors, DigitalClock) {
  const std::string good = "<minute2 id='m' glyphs='d' at='m_at'/>";
  expect_collected({
      {quorvella("<digital-clock format='13'>" + good + "</digital-clock>"),
       "<digital-clock>: format '13' must give 12 or 24"},
      {quorvella("<digital-clock format='12.5'/>"), "<digital-clock>: format '12.5' must give 12 or 24"},
      {quorvella("<digital-clock format='true'/>"), "<digital-clock>: format 'true' must give 12 or 24"},
      {quorvella("<digital-clock format='#ff0000'/>"), "<digital-clock>: format '#ff0000' must give 12 or 24"},
      {quorvella("<digital-clock id='c' format='$nosuch'/>"),
       "<digital-clock id=\"c\">: formula '$nosuch' fails: unknown variable $nosuch"},
      {quorvella("<digital-clock fade='soon'/>"),
       "<digital-clock>: fade must be a whole number of milliseconds, got 'soon'"},
      // The errors of its parts make the clock's one line; good parts are not named.
      {quorvella("<digital-clock id='clock'><hour1 id='h1 h2' glyphs='d'/>" + good + "<ampm id='ap'/></digital-clock>"),
       "<digital-clock id=\"clock\">: <hour1 id=\"h1 h2\">: it is one group, id names several, "
       "<ampm id=\"ap\">: glyphs, the prefix of the frames, is missing"},
      {quorvella("<digital-clock><hour3 id='x'/><second1 glyphs='s'/></digital-clock>"),
       "<digital-clock>: <hour3 id=\"x\">: unknown part, <second1>: it needs id"},
      // A part reports a fade without at before the missing glyphs.
      {quorvella("<digital-clock><minute1 id='m' fade='5'/></digital-clock>"),
       "<digital-clock>: <minute1 id=\"m\">: fade needs at"},
      {quorvella("<digital-clock><second2 id='s' glyphs='d' at='a' fade='x'/></digital-clock>"),
       "<digital-clock>: <second2 id=\"s\">: fade must be a whole number of milliseconds, got 'x'"},
  });
}

// Tag names are case-sensitive, so <Show> is unknown. <text> and <element> get their own guidance
// messages instead of "unknown tag". In the last case q:show matches by its local name but q:id
// does not count as id, so the id is reported missing.
TEST(MetadataErrors, TagsAndNesting) {
  expect_collected({
      {quorvella("<circle r='1'/>"), "<circle>: unknown tag"},
      {quorvella("<Show id='a' value='true'/>"), "<Show id=\"a\">: unknown tag"},
      {quorvella("<text id='t'/>"),
       "<text id=\"t\">: <text> is no longer supported: show a number with <sprite> and a set of frames, "
       "see docs/faces.md"},
      {quorvella("<element id='e'/>"),
       "<element id=\"e\">: the old format: the action is now the tag, such as <rotate id=\"...\" value=\"...\"/>, "
       "see docs/faces.md"},
      // A nested metadata element is an unknown tag, and its children are read after its parent's.
      {quorvella("<show id='a'/><quorvella id='q'><sprite id='inner'/></quorvella><rotate id='r'/>"),
       "<show id=\"a\">: it needs value\n<quorvella id=\"q\">: unknown tag\n<rotate id=\"r\">: it needs value\n"
       "<sprite id=\"inner\">: it needs value"},
      // Prefixed names count by their local name; prefixed attributes never match.
      {"<q:quorvella xmlns:q='urn:q'><q:show q:id='a' value='true'/></q:quorvella>", "<show>: it needs id"},
  });
}

// A trailing % is removed before the size formula is compiled, which is why '$nosuch%' reports the
// formula '$nosuch'. Bounds must be constant and must name a <rect> of the drawing, and the shared
// drawing offers only the group g.
TEST(MetadataErrors, RootAttributes) {
  expect_collected(
      {
          {quorvella("", " size='true'"), "size: size 'true' must give a number of percent, it gives true or false"},
          {quorvella("", " size=' #ff0000 %'"),
           "size: size ' #ff0000 %' must give a number of percent, it gives a color"},
          {quorvella("", " size='$nosuch%'"), "size: formula '$nosuch' fails: unknown variable $nosuch"},
          {quorvella("", " bounds='$hour'"), "bounds: '$hour' must not follow the time"},
          {quorvella("", " bounds='5'"), "bounds: '5' must give the id of a <rect>, it gives a number"},
          {quorvella("", " bounds='\"nope\"'"), "bounds: bounds \"nope\": there is no element with this id"},
          {quorvella("", " bounds='\"g\"'"), "bounds: bounds \"g\" must be a <rect>"},
      },
      "<g id='g'/>");
}

// The second metadata element's size='true' adds no line: only the first element's size and bounds
// are read, while the children of both are read.
TEST(MetadataErrors, LinesInOrderUnderOneHeading) {
  // Size, bounds, then the children in document order, also over two metadata elements.
  std::string text =
      face(quorvella("<rotate id='r'/><digital-clock><ampm id='a' glyphs='g' fade='100'/></digital-clock>",
                     " size='(' bounds='5'") +
           quorvella("<circle/>", " size='true'"));
  std::string error = error_of(text);
  // Only the start is pinned, because the text after "does not parse: " is the formula parser's
  // own.
  ASSERT_THAT(error, StartsWith(kHeading + "size: formula '(' does not parse: "));
  // Everything from the bounds line on must match exactly, which fixes the order of the remaining
  // lines.
  EXPECT_EQ(error.substr(error.find("\nbounds")),
            "\nbounds: '5' must give the id of a <rect>, it gives a number\n<rotate id=\"r\">: it needs value\n"
            "<digital-clock>: <ampm id=\"a\">: fade needs at\n<circle>: unknown tag");
}

TEST(MetadataErrors, OptionErrorsAloneUnderTheHeading) {
  struct Case {
    std::string children;
    std::string error;
  };
  // Values are trimmed before checking, so ' 1.5 ' fails for not being whole, yet the message
  // quotes the raw value with quotes and backslashes escaped. In the last case 'True' fails
  // because the match is case-sensitive, '#fff' fails because it is short, and '1' is valid.
  const Case cases[] = {
      {"<option value='1'/>", "<option> has no name"},
      {"<option name='x'/>", "<option name=\"x\"> has no value"},
      {"<option name='x' value=' 1.5 '/>",
       "<option name=\"x\">: value \" 1.5 \" must be true, false, #rrggbb, a whole number or a word"},
      {"<option name='x' value='a\"b\\'/>",
       "<option name=\"x\">: value \"a\\\"b\\\\\" must be true, false, #rrggbb, a whole number or a word"},
      // Two wrong options hide the errors of everything else.
      {"<rotate id='r'/><option name='a' value='True'/><option name='b' value='1'/><option name='c' value='#fff'/>",
       "<option name=\"a\">: value \"True\" must be true, false, #rrggbb, a whole number or a word\n"
       "<option name=\"c\">: value \"#fff\" must be true, false, #rrggbb, a whole number or a word"},
  };
  for (const Case& c : cases) {
    // size='true' is added to every case to show that its root error is hidden whenever an option
    // is wrong.
    EXPECT_EQ(error_of(face(quorvella(c.children, " size='true'"))), kHeading + c.error) << c.children;
  }
}

TEST(MetadataErrors, AloneWithoutTheHeading) {
  // An SVG syntax error stops parsing before any metadata is read.
  EXPECT_THAT(error_of("<svg><g></svg>"), StartsWith("Failed to parse SVG: mismatched tag"));
  EXPECT_EQ(error_of(face(quorvella("<sprite id='s' value='1' glyphs='g' at='m'/>"))),
            "Marker 'm' of element 's' not found");
  // The marker step runs only on a face without other errors.
  EXPECT_EQ(error_of(face(quorvella("<sprite id='s' value='1' glyphs='g' at='m'/><show id='x'/>"))),
            kHeading + "<show id=\"x\">: it needs value");
}

// Trimming also removes Unicode spaces such as no-break and ideographic space. A doubled '#' and
// upper-case hex still read as a colour, and a leading '+' is allowed on numbers. Hex digits
// without '#' fall back to a word.
TEST(FaceOptions, DeclaredValueKinds) {
  struct Case {
    std::string value;
    OptionValue declared;
  };
  const Case cases[] = {
      {"true", true},
      {" false ", false},
      {"#e6f4ff", Rgb{230, 244, 255}},
      {"##E6F4FF", Rgb{230, 244, 255}},
      {"90", std::int32_t{90}},
      {"+7", std::int32_t{7}},
      {"-3", std::int32_t{-3}},
      {"auto", std::string("auto")},
      {"\u00a0dark_blue\u3000", std::string("dark_blue")},
      {"e6f4ff", std::string("e6f4ff")},
  };
  for (const Case& c : cases) {
    Result<xml::Document> doc = xml::Document::parse(face(quorvella("<option name='x' value='" + c.value + "'/>")));
    ASSERT_TRUE(doc.ok());
    // parse_options reads a parsed document directly, so option reading is tested apart from the
    // rest of the metadata.
    Result<std::vector<parser::DeclaredOption>> options = parser::parse_options(*doc);
    ASSERT_TRUE(options.ok()) << c.value << ": " << options.error().message;
    EXPECT_THAT(*options, ElementsAre(parser::DeclaredOption{"x", c.declared})) << c.value;
  }
}

TEST(FaceOptions, OnlyOptionChildrenOfMetadataElements) {
  Result<xml::Document> doc = xml::Document::parse(
      "<svg><option name='outside' value='1'/><quorvella><option name='b' value='1'/><g><option name='deep' "
      "value='1'/></g></quorvella><metadata><quorvella><option name='a' value='2'/></quorvella></metadata></svg>");
  ASSERT_TRUE(doc.ok());
  Result<std::vector<parser::DeclaredOption>> options = parser::parse_options(*doc);
  ASSERT_TRUE(options.ok());
  // Only direct children of a quorvella element count, whether or not it sits in <metadata>.
  // 'outside' and 'deep' are skipped, and b comes before a in document order.
  EXPECT_THAT(*options,
              ElementsAre(parser::DeclaredOption{"b", std::int32_t{1}}, parser::DeclaredOption{"a", std::int32_t{2}}));
}

// A setting replaces the declaration when their kinds match. An hour format may replace a declared
// number, and a word setting replaces any kind. TimeFormat::Auto keeps the declared number with
// its own warning. Every other mismatch keeps the declaration and logs the "ignored" line.
TEST(FaceOptions, SettingsOverDeclarations) {
  struct Case {
    OptionValue declared;
    std::optional<OptionValue> setting;
    OptionValue seen;
    std::string warning;
  };
  const Rgb sky{230, 244, 255};
  // fmt::runtime is needed because this format string is a runtime std::string, not a compile-time
  // literal.
  const std::string ignored = "Setting x = {} ignored: the clock declares it as {}";
  const Case cases[] = {
      {true, std::nullopt, true, ""},
      {true, false, false, ""},
      {sky, Rgb{1, 2, 3}, Rgb{1, 2, 3}, ""},
      {std::int32_t{90}, std::int32_t{80}, std::int32_t{80}, ""},
      // An hour format over a declared number stays an hour format.
      {std::int32_t{24}, TimeFormat::Hours12, TimeFormat::Hours12, ""},
      {std::int32_t{24}, TimeFormat::Hours24, TimeFormat::Hours24, ""},
      // A Choice setting replaces a declaration of any kind.
      {true, std::string("no"), std::string("no"), ""},
      {std::int32_t{3}, std::string("dark"), std::string("dark"), ""},
      {std::int32_t{24}, TimeFormat::Auto, std::int32_t{24},
       "Setting x = auto ignored: the settings give the time format of the system in its place"},
      {std::string("white"), sky, std::string("white"),
       fmt::format(fmt::runtime(ignored), "Color((230, 244, 255))", "Choice(\"white\")")},
      {true, std::int32_t{80}, true, fmt::format(fmt::runtime(ignored), "Number(80)", "Boolean(true)")},
      {sky, true, sky, fmt::format(fmt::runtime(ignored), "Boolean(true)", "Color((230, 244, 255))")},
      {true, TimeFormat::Hours12, true, fmt::format(fmt::runtime(ignored), "TimeFormat(Hours12)", "Boolean(true)")},
      {std::int32_t{5}, sky, std::int32_t{5},
       fmt::format(fmt::runtime(ignored), "Color((230, 244, 255))", "Number(5)")},
  };
  for (const Case& c : cases) {
    OptionMap settings;
    // Without a setting the map stays empty, and the declared value passes through without a
    // warning.
    if (c.setting) settings["x"] = *c.setting;
    // Captures parser warnings for this pass only, so each case sees just its own warning.
    CapturedLog log("quorvella_core::metadata::parser=warn");
    // Returns the value formulas will see for one declaration, given the whole settings map.
    OptionValue seen = parser::apply_settings_to_options({"x", c.declared}, settings);
    Strings warnings = log.messages();
    EXPECT_EQ(seen, c.seen) << debug_text(c.declared);
    EXPECT_EQ(warnings, c.warning.empty() ? Strings{} : Strings{c.warning}) << debug_text(c.declared);
  }
}

TEST(FaceOptions, FaceMapAndBackground) {
  // The last declaration of a name counts; each logs its own warning.
  std::vector<parser::DeclaredOption> declared = {
      {"size", true}, {"backgroundcolor", std::string("black")}, {"size", std::string("big")}, {"own", true}};
  OptionMap settings = default_settings();
  settings["size"] = std::int32_t{80};
  OptionMap options;
  {
    CapturedLog log("quorvella_core::metadata::parser=warn");
    // Each of the three conflicting declarations logs in declaration order, including both
    // declarations of size.
    options = parser::build_face_options(declared, settings);
    EXPECT_EQ(log.messages(), (Strings{"Setting size = Number(80) ignored: the clock declares it as Boolean(true)",
                                       "Setting backgroundcolor = Color((0, 0, 0)) ignored: the clock declares it "
                                       "as Choice(\"black\")",
                                       "Setting size = Number(80) ignored: the clock declares it as Choice(\"big\")"}));
  }
  // Only declared names appear: color, seconds and timeformat from the settings are absent. The
  // later size "big" replaces the earlier true.
  EXPECT_EQ(options,
            (OptionMap{{"backgroundcolor", std::string("black")}, {"own", true}, {"size", std::string("big")}}));

  struct Case {
    std::optional<OptionValue> declared;
    std::optional<OptionValue> setting;
    std::optional<Rgb> background;
  };
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  // A colour setting wins over any declaration, even the word "black". Without a colour setting a
  // declared colour is used, and the non-colour setting true falls back to it. A word on either
  // side alone gives no background.
  const Case cases[] = {
      {std::nullopt, red, red},
      {blue, red, red},
      {blue, std::nullopt, blue},
      {blue, true, blue},
      {std::string("black"), red, red},
      {std::string("black"), std::nullopt, std::nullopt},
      {std::nullopt, std::string("red"), std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<parser::DeclaredOption> declarations;
    if (c.declared) declarations.push_back({"backgroundcolor", *c.declared});
    OptionMap settings;
    if (c.setting) settings["backgroundcolor"] = *c.setting;
    OptionMap face_options = parser::build_face_options(declarations, settings);
    EXPECT_EQ(parser::choose_background(face_options, settings), c.background);
  }
}

TEST(FaceOptions, FormulasSeeOnlyDeclaredOptions) {
  OptionMap settings = default_settings();
  settings["timeformat"] = TimeFormat::Hours12;
  // The declared timeformat 24 yields to the Hours12 setting. The declared word black is refused
  // against the colour setting, so formulas see the word.
  FaceMetadata parsed =
      parse_ok(face(quorvella("<option name='timeformat' value='24'/><option name='backgroundcolor' value='black'/>"
                              "<sprite id='s' glyphs='g' value='$timeformat'/>")),
               settings);
  ASSERT_EQ(parsed.elements.size(), 1u);
  // nullopt evaluates without a time of day, which works because the formula reads only an option;
  // Hours12 reads as 12.
  EXPECT_EQ(parsed.elements[0].action.sprite()->value_expr.evaluate_float(std::nullopt), 12.0f);
  // The word black is what formulas see; the background is the setting's colour.
  EXPECT_EQ(parsed.background, (Rgb{0, 0, 0}));
  // size is in the settings but not declared by this face, so formulas cannot see it.
  EXPECT_EQ(error_of(face(quorvella("<sprite id='s' glyphs='g' value='$size'/>")), settings),
            kHeading + "<sprite id=\"s\">: formula '$size' fails: unknown variable $size");
}

TEST(MetadataResult, RulesAndElementsInMetadataOrder) {
  FaceMetadata parsed = parse_ok(face(quorvella("text between <!-- and comments -->"
                                                "<show id=' a\u3000b ' value='\"true\"' fade='+250'/>"
                                                "<tint id='t' from=' ##00FF00 ' value='#0000ff' fade=' 7 '/>"
                                                "<fill id='f' value='\"ff0000\"' extra='ignored'/>"
                                                "<rotate id='hand' value='$second * 6'/>"
                                                "<rotate id='pivoted' value='true' pivot='p'/>"
                                                "<sprite id='frames' value='\" 3 \"' glyphs=''/>"
                                                "<sprite id='glyph' value='$minute' glyphs=' g ' at='m' fade='1500'/>"
                                                "<option name='unused' value='1'/>"),
                                      "<circle id='p' r='1'/><circle id='m' cx='3' cy='4' r='1'/>"));
  // Text and comments among the children are skipped, and so are unknown attributes such as extra.
  // Fades '+250' and ' 7 ' are accepted. Rules keep metadata order, while elements are reordered
  // below. A quoted " 3 " passes as a sprite value, whereas "abc" was refused. glyphs='' leaves no
  // placement, and ' g ' is kept untrimmed as the prefix. The pivot circle p has no cx or cy, so
  // its centre is (0, 0).
  EXPECT_EQ(rules_of(parsed),
            (Strings{"show a b: \"true\" fade 250ms", "tint from #00ff00 t: #0000ff fade 7ms", "fill f: \"ff0000\""}));
  // Only the glyph's marker is in the drawing: the others follow it in metadata order.
  EXPECT_EQ(elements_of(parsed),
            (Strings{"glyph: Sprite { value_expr: ValueExpression(\"$minute\"), frames: \" g \", glyphs: "
                     "Some(GlyphPlacement { prefix: \" g \", marker: \"m\", position: Some((3, 4)), "
                     "fade: Some(1.5s) }) }",
                     "hand: Rotate { angle_expr: ValueExpression(\"$second * 6\"), center: None, pivot: None }",
                     "pivoted: Rotate { angle_expr: ValueExpression(\"true\"), center: Some((0, 0)), "
                     "pivot: Some(\"p\") }",
                     "frames: Sprite { value_expr: ValueExpression(\"\\\" 3 \\\"\"), frames: \"\", glyphs: None }"}));
}

TEST(MetadataResult, DigitalClockParts) {
  FaceMetadata parsed = parse_ok(
      face(quorvella("<digital-clock fade='200'><hour1 id='h1' glyphs='d' at='h1_at'/><hour2 id='h2' glyphs='d'/>"
                     "<minute1 id='m1' glyphs='d' at='m1_at' fade='50'/><minute2 id='m2' glyphs='d'/>"
                     "<second1 id='s1' glyphs='s'/><second2 id='s2' glyphs='s'/><ampm id='ap' glyphs='ap'/>"
                     "</digital-clock><option name='timeformat' value='24'/><digital-clock format=' $timeformat "
                     "'><ampm id='ap2' glyphs='ap' at='x' "
                     "fade='9'/></digital-clock><show id='last' value='true'/>"),
           "<circle id='h1_at' cx='10' cy='20' r='2'/><circle id='m1_at' cx='30' cy='40' r='2'/>"
           "<circle id='x' cx='5' cy='5' r='1'/><rect id='d_0'/><rect id='s_0'/><rect id='ap_0'/>"));
  // Each part becomes a sprite with a generated formula, with the clock's format pasted in
  // parentheses. h1 takes the clock's fade of 200 ms, while m1 keeps its own 50 ms. Parts without
  // at get no placement, though their frames stay set. Sprites with markers come first, in drawing
  // order h1_at, m1_at, x. The rest follow their first frame rects d_0, s_0 and ap_0.
  EXPECT_EQ(
      elements_of(parsed),
      (Strings{
          "h1: Sprite { value_expr: ValueExpression(\"if((24) == 12, $hour12, $hour) / 10\"), frames: \"d\", "
          "glyphs: Some(GlyphPlacement { prefix: \"d\", marker: \"h1_at\", position: Some((10, 20)), "
          "fade: Some(200ms) }) }",
          "m1: Sprite { value_expr: ValueExpression(\"$minute / 10\"), frames: \"d\", glyphs: Some(GlyphPlacement "
          "{ prefix: \"d\", marker: \"m1_at\", position: Some((30, 40)), fade: Some(50ms) }) }",
          "ap2: Sprite { value_expr: ValueExpression(\"$hour / 12\"), frames: \"ap\", glyphs: Some(GlyphPlacement "
          "{ prefix: \"ap\", marker: \"x\", position: Some((5, 5)), fade: Some(9ms) }) }",
          "h2: Sprite { value_expr: ValueExpression(\"if((24) == 12, $hour12, $hour) % 10\"), frames: \"d\", "
          "glyphs: None }",
          "m2: Sprite { value_expr: ValueExpression(\"$minute % 10\"), frames: \"d\", glyphs: None }",
          "s1: Sprite { value_expr: ValueExpression(\"$second / 10\"), frames: \"s\", glyphs: None }",
          "s2: Sprite { value_expr: ValueExpression(\"$second % 10\"), frames: \"s\", glyphs: None }",
          "ap: Sprite { value_expr: ValueExpression(\"$hour / 12\"), frames: \"ap\", glyphs: None }",
      }));
  // The AM/PM rules stand where their parts stand; the format is taken as written.
  EXPECT_EQ(rules_of(parsed),
            (Strings{"show ap: (24) == 12 fade 200ms", "show ap2: ( $timeformat ) == 12 fade 9ms", "show last: true"}));
}

TEST(MetadataResult, SizeBoundsAndTwoMetadataElements) {
  struct Case {
    std::string size;
    std::string formula;
    Strings warnings;
  };
  // Surrounding spaces are trimmed and then one trailing % is removed, so " 45 + 45 % " keeps the
  // space before the %. A quoted "42" is taken as written. At midnight a size outside 10 to 100,
  // or NaN, is warned about and taken as the nearer limit.
  const Case cases[] = {
      {"90%", "90", {}},
      {" 90 ", "90", {}},
      {"90", "90", {}},
      {" 45 + 45 % ", "45 + 45 ", {}},
      {"\"42\"", "\"42\"", {}},
      {"5", "5", {"Size 5% at midnight is taken as the nearest of 10% and 100%"}},
      {"150.5%", "150.5", {"Size 150.5% at midnight is taken as the nearest of 10% and 100%"}},
      {"\"nan\"", "\"nan\"", {"Size NaN% at midnight is taken as the nearest of 10% and 100%"}},
  };
  const std::string drawing = "<rect id='b' x='10' y='20' width='50' height='40'/>";
  for (const Case& c : cases) {
    CapturedLog log("quorvella_core::metadata::parser=warn");
    FaceMetadata parsed =
        parse_ok(face(quorvella("", " size='" + c.size + "' bounds='\"b\"'") + quorvella("", " size='x'"), drawing));
    EXPECT_EQ(log.messages(), c.warnings) << c.size;
    ASSERT_TRUE(parsed.size) << c.size;
    EXPECT_EQ(parsed.size->text(), c.formula);
    // The bounds are the rect's x, y, width and height as written.
    EXPECT_EQ(parsed.bounds, (BoundsRect{10, 20, 50, 40}));
  }
}

TEST(MetadataResult, FaceWithoutMetadata) {
  OptionMap settings = default_settings();
  settings["backgroundcolor"] = Rgb{1, 2, 3};
  FaceMetadata parsed = parse_ok("<svg width='10' height='10'><circle r='1'/></svg>", settings);
  EXPECT_TRUE(parsed.elements.empty());
  EXPECT_TRUE(parsed.rules.empty());
  EXPECT_FALSE(parsed.size);
  EXPECT_FALSE(parsed.bounds);
  // Without metadata the background still comes from a colour setting.
  EXPECT_EQ(parsed.background, (Rgb{1, 2, 3}));
  // With empty settings there is no background at all.
  EXPECT_FALSE(parse_ok("<svg/>", {}).background);
}

TEST(DebugText, ElementActionAndGlyphPlacement) {
  ValueExpression angle = ValueExpression::compile("$second * 6", {}).value();
  // In the expected text, the quote in the pivot's name is escaped and 200.5 keeps its fraction.
  ElementAction rotate{Rotate{angle, DrawingPoint{100, 200.5f}, "p\"q"}};
  EXPECT_EQ(
      rotate.debug_text(),
      "Rotate { angle_expr: ValueExpression(\"$second * 6\"), center: Some((100, 200.5)), pivot: Some(\"p\\\"q\") }");
  EXPECT_EQ(element_action_debug_text(ElementAction{Rotate{angle, std::nullopt, std::nullopt}}),
            "Rotate { angle_expr: ValueExpression(\"$second * 6\"), center: None, pivot: None }");
  GlyphPlacement placement{"digit", "at", std::nullopt, FadeTime(1500)};
  // Fades print as milliseconds below one second and as seconds from there up: 1500 prints as
  // 1.5s, 60000 as 60s, 200 as 200ms.
  EXPECT_EQ(placement.debug_text(),
            "GlyphPlacement { prefix: \"digit\", marker: \"at\", position: None, fade: Some(1.5s) }");
  placement.fade = FadeTime(60000);
  placement.position = DrawingPoint{-0.5f, 0};
  EXPECT_EQ((ElementAction{Sprite{angle, "digit", placement}}.debug_text()),
            "Sprite { value_expr: ValueExpression(\"$second * 6\"), frames: \"digit\", glyphs: Some(GlyphPlacement "
            "{ prefix: \"digit\", marker: \"at\", position: Some((-0.5, 0)), fade: Some(60s) }) }");
}

TEST(ViewBoxMapping, ScaleAndOffset) {
  struct Case {
    std::optional<std::string_view> view_box;
    float width, height;
    parser::ViewBoxMapping mapping;
  };
  // The scale is the smaller of width / view width and height / view height, and the view is
  // centred. For "0 0 200 100" in 400 x 400 the scale is min(2, 4) = 2, the content is 400 x 200,
  // and the y offset is (400 - 200) / 2 = 100. The origin is subtracted times the scale: "10 20 50
  // 40" gives (-10, -20). Commas, tabs and no-break spaces all separate, and "0 0 0 100" with
  // width 0 gives 0/0 = NaN, so 400/100 = 4 counts.
  const Case cases[] = {
      {std::nullopt, 400, 400, {1, 0, 0}},
      {"0 0 200 100", 400, 400, {2, 0, 100}},
      {"0,0,200,100", 400, 400, {2, 0, 100}},
      {" 0 ,\u00a00\t200,,100 ", 400, 400, {2, 0, 100}},
      {"10 20 50 40", 50, 40, {1, -10, -20}},
      {"-30 -30 842 280", 842, 280, {1, 30, 30}},
      {"+0 0e0 2E2 1.e2", 400, 400, {2, 0, 100}},
      {"5e-50 -.0 200. 100", 400, 400, {2, 0, 100}},
      // One NaN quotient: the other one counts.
      {"0 0 0 100", 0, 400, {4, 0, 0}},
  };
  for (const Case& c : cases) {
    Result<parser::ViewBoxMapping> mapping = parser::view_box_mapping(c.view_box, c.width, c.height);
    ASSERT_TRUE(mapping.ok()) << c.view_box.value_or("none");
    EXPECT_EQ(*mapping, c.mapping) << c.view_box.value_or("none");
  }
  // A wrong count, a unit, an empty text, a lone dot and letters all give the same message, which
  // quotes the raw text.
  for (std::string_view bad : {"0 0 200", "0 0 200 100 5", "0 0 200 100px", "", "0 0 2 . 1", "a b c d"}) {
    Result<parser::ViewBoxMapping> mapping = parser::view_box_mapping(bad, 400, 400);
    ASSERT_FALSE(mapping.ok()) << bad;
    EXPECT_EQ(mapping.error().message, fmt::format("viewBox must be four numbers, got '{}'", bad));
  }
  // 1e39 is beyond float range, so both quotients of 1 by the huge or infinite sizes are zero, and
  // the result is a scale of 0, not an error.
  Result<parser::ViewBoxMapping> infinite = parser::view_box_mapping("0 0 1e39 -INFINITY", 1, 1);
  ASSERT_TRUE(infinite.ok());
  EXPECT_EQ(infinite->scale, 0.0f);
}

std::string repeat_text(std::string_view piece, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += piece;
  return out;
}

TEST(Markers, PositionsAndCentresInDrawingCoordinates) {
  const std::string markers =
      "<rect id='plain' x='90' y='40' width='20' height='20'/>"
      "<g transform='translate(10, 0)'><rect id='moved' x='90' y='40' width='20' height='20'/></g>";
  const std::string metadata = quorvella(
      "<sprite id='a' value='1' glyphs='g' at='plain'/><sprite id='b' value='1' glyphs='g' at='moved'/>"
      "<rotate id='c' value='1' center-x='50' center-y=' 50 '/><rotate id='d' value='1' pivot='plain'/>"
      "<rotate id='e' value='1'/>");
  struct Case {
    std::string root;
    // e has neither pivot nor centre, so it adds no point, and four points are expected.
    Strings points;  // a, b, c, d
  };
  // A marker's point is the centre of its box. Rect plain spans 90..110 and 40..60, giving (100,
  // 50), and the translate moves moved to (110, 50). Centres given as center-x/center-y are read
  // in viewBox units. Under "0 0 200 100" the scale is 2 and the y offset 100, so (100, 50) maps
  // to (200, 200) and (50, 50) to (100, 200).
  const Case cases[] = {
      {"width='400' height='400'", {"(100, 50)", "(110, 50)", "(50, 50)", "(100, 50)"}},
      // The viewBox maps into the drawing under one scale, centred.
      {"width='400' height='400' viewBox='0 0 200 100'", {"(200, 200)", "(220, 200)", "(100, 200)", "(200, 200)"}},
  };
  for (const Case& c : cases) {
    FaceMetadata parsed = parse_ok(face(metadata, markers, c.root));
    Strings points;
    for (const ElementSpec& e : parsed.elements) {
      std::optional<DrawingPoint> point;
      if (const Sprite* s = e.action.sprite()) point = s->glyphs->position;
      if (const Rotate* r = e.action.rotate()) point = r->center;
      if (point) points.push_back(fmt::format("({}, {})", point->x, point->y));
    }
    EXPECT_EQ(points, c.points) << c.root;
    // The count is checked after the point comparison so that a wrong set of points is still
    // reported in full.
    ASSERT_EQ(parsed.elements.size(), 5u);
    EXPECT_EQ(parsed.elements[4].id, "e");
    EXPECT_FALSE(parsed.elements[4].action.rotate()->center) << "a rotate with neither keeps no centre";
  }

  // After the bounds rectangle (10, 20, 50, 40) its corner is (0, 0).
  FaceMetadata bounded =
      parse_ok(face(quorvella("<rotate id='r' value='1' center-x='10' center-y='20'/>", " bounds='\"b\"'"),
                    "<rect id='b' x='10' y='20' width='50' height='40'/>"));
  EXPECT_EQ(bounded.elements[0].action.rotate()->center, (DrawingPoint{0, 0}));
}

TEST(Markers, ErrorsComeAloneAndInMetadataOrder) {
  const std::string drawing =
      "<defs><circle id='in_defs' r='5'/></defs><circle id='m' cx='5' cy='5' r='5'/><g id='empty'/>";
  struct Case {
    std::string children;
    std::string root;
    std::string error;
  };
  // A marker inside <defs> and an empty group both count as not found. Pivot and centre together
  // are refused. With several faults, the first in metadata order is reported, and a bad viewBox
  // surfaces only when a point must be mapped.
  const Case cases[] = {
      {"<sprite id='s' value='1' glyphs='g' at='in_defs'/>", "", "Marker 'in_defs' of element 's' not found"},
      {"<sprite id='s' value='1' glyphs='g' at='empty'/>", "", "Marker 'empty' of element 's' not found"},
      {"<rotate id='r' value='1' pivot='nope'/>", "", "Pivot marker 'nope' of element 'r' not found"},
      {"<rotate id='r' value='1' pivot='m' center-x='1' center-y='1'/>", "",
       "Element 'r' has both pivot and center-x/center-y, use one of them"},
      // The earlier in the metadata is reported, whatever the drawing order.
      {"<rotate id='late' value='1' pivot='x'/><sprite id='m_0' value='1' glyphs='g' at='y'/>", "",
       "Pivot marker 'x' of element 'late' not found"},
      {"<rotate id='r' value='1' center-x='1' center-y='1'/>", " viewBox='0 0 200'",
       "viewBox must be four numbers, got '0 0 200'"},
  };
  for (const Case& c : cases) {
    // Each case's root text begins with a space, so it can be appended to the width and height.
    EXPECT_EQ(error_of(face(quorvella(c.children), drawing, "width='40' height='40'" + c.root)), c.error) << c.children;
  }
  // A marker beyond what the SVG reader computes exactly (its numbers wrap
  // around about 8.4 million units out) is named, never put in a wrong place.
  const Case far[] = {
      {"<sprite id='s' value='1' glyphs='g' at='far'/>", "",
       "Marker 'far' of element 's' lies too far out to be placed exactly"},
      {"<rotate id='r' value='1' pivot='far'/>", "",
       "Pivot marker 'far' of element 'r' lies too far out to be placed exactly"},
      {"<sprite id='s' value='1' glyphs='g' at='far_left'/>", "",
       "Marker 'far_left' of element 's' lies too far out to be placed exactly"},
      {"<sprite id='s' value='1' glyphs='g' at='far_by_scale'/>", "",
       "Marker 'far_by_scale' of element 's' lies too far out to be placed exactly"},
      {"<sprite id='s' value='1' glyphs='g' at='far_by_steps'/>", "",
       "Marker 'far_by_steps' of element 's' lies too far out to be placed exactly"},
      {"<sprite id='s' value='1' glyphs='g' at='far_inside'/>", "",
       "Marker 'far_inside' of element 's' lies too far out to be placed exactly"},
  };
  // Each far marker lands near 16 or 9 million units out: 16000000 directly, 9000 under
  // scale(1000), sixteen steps of h1000000, or 16000 under a CSS scale(1000) in style.
  const std::string far_drawing =
      "<rect id='far' x='16000000' y='10' width='10' height='10'/>"
      "<rect id='far_left' x='-16000000' y='10' width='10' height='10'/>"
      "<g transform='scale(1000)'><rect id='far_by_scale' x='9000' width='1' height='1'/></g>"
      "<path id='far_by_steps' d='m0 0" + repeat_text(" h1000000", 16) + " v1 z'/>"
      "<g style='transform: scale(1000)'><rect id='far_inside' x='16000' width='1' height='1'/></g>";
  for (const Case& c : far) {
    EXPECT_EQ(error_of(face(quorvella(c.children), far_drawing, "width='40' height='40'")), c.error) << c.children;
  }
  FaceMetadata near_limit = parse_ok(face(quorvella("<sprite id='s' value='1' glyphs='g' at='near'/>"),
                                          "<rect id='near' x='7999990' y='-8000000' width='10' height='10'/>",
                                          "width='40' height='40'"));
  // The rect 7999990..8000000 centres at 7999995, and -8000000 plus half its height 10 gives
  // -7999995. Both lie inside the range and are placed exactly.
  EXPECT_EQ(near_limit.elements[0].action.sprite()->glyphs->position, (DrawingPoint{7999995, -7999995}));

  // Without anything that needs a point the text is not read again.
  EXPECT_EQ(error_of(face(quorvella("<rotate id='r' value='1'/>"), "", "viewBox='0 0 200'")), "parsed");
}

// The marker step reads the face without fonts: a text marker has no box,
// and the font database is not made for it.
void resolve_text_markers_and_exit() {
  // The pid in the file name keeps concurrent test processes from sharing a log file.
  std::filesystem::path log_path =
      std::filesystem::temp_directory_path() / fmt::format("quorvella-markers-{}.log", ::getpid());
  // Debug logging of svg::raster goes to this file, so the font database's "Loaded system fonts"
  // line would show up there if it were built.
  log::configure({.filter = "quorvella_core::svg::raster=debug", .style = "never", .file = log_path.string()});
  const std::string drawing =
      "<text id='label' x='5' y='20' font-size='20'>12</text>"
      "<g id='mixed'><circle cx='30' cy='30' r='2'/><text x='0' y='0' font-size='50'>IIII</text></g>";
  // In the mixed group only the circle has a box, centred at (30, 30). The text-only label has no
  // box at all.
  std::string placed = error_of(face(quorvella("<sprite id='s' value='1' glyphs='g' at='mixed'/>"), drawing));
  std::string missing = error_of(face(quorvella("<sprite id='s' value='1' glyphs='g' at='label'/>"), drawing));
  FaceMetadata mixed = parse_ok(face(quorvella("<sprite id='s' value='1' glyphs='g' at='mixed'/>"), drawing));
  log::configure({});
  std::string log;
  {
    // Closed before the file goes: Windows removes no file that a stream holds.
    std::ifstream in(log_path);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(log_path);
  // Each failed check passes its own text to end_child, and the last call with an empty text comes
  // only after all of them hold.
  if (placed != "parsed") end_child(placed);
  if (missing != "Marker 'label' of element 's' not found") end_child(missing);
  if (mixed.elements[0].action.sprite()->glyphs->position != DrawingPoint{30, 30}) end_child("text gave the box");
  if (log.find("Loaded system fonts") != std::string::npos) end_child("the font database was made");
  end_child("");
}

TEST(Markers, AreReadWithoutFonts) {
  // The threadsafe style runs the child in a fresh run of the test binary. log::configure
  // therefore changes logging only inside that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(resolve_text_markers_and_exit(), ExitedNormally, "child passed");
}

TEST(ElementOrder, DocumentOrderOfTheAnchors) {
  // Groups c, a, b in the drawing; the metadata declares a, b, c, then a sprite without frames, then two
  // elements on one marker.
  const std::string drawing =
      "<g id='c'/><circle id='m' r='1'/><rect id='b_10'/><g id='a'/><rect id='bx_1'/><rect id='b_1'/>";
  // A rotate sorts at the drawing node with its id, so c comes first. A sprite without a marker
  // sorts at its first frame: b_10 places b before a, while bx_1 is not one of its frames. m1 and
  // m2 share the marker m and keep metadata order. lost has no z_ frames and goes last.
  FaceMetadata parsed = parse_ok(face(quorvella("<rotate id='a' value='1'/><sprite id='b' value='1' glyphs='b'/>"
                                                "<rotate id='c' value='1'/><sprite id='lost' value='1' glyphs='z'/>"
                                                "<sprite id='m1' value='1' glyphs='z' at='m'/>"
                                                "<sprite id='m2' value='1' glyphs='z' at='m'/>"),
                                      drawing));
  Strings ids;
  for (const ElementSpec& e : parsed.elements) ids.push_back(e.id);
  EXPECT_EQ(ids, (Strings{"c", "m1", "m2", "b", "a", "lost"}));

  // A metadata element outside <metadata> is a node of the drawing: a rotate whose id is its group's
  // comes first.
  FaceMetadata outside = parse_ok(
      "<svg><quorvella><sprite id='s' value='1' glyphs='f'/><rotate id='g' value='1'/></quorvella>"
      "<rect id='f_0'/><g id='g'/></svg>");
  ASSERT_EQ(outside.elements.size(), 2u);
  EXPECT_EQ(outside.elements[0].id, "g");
}

TEST(BuiltinFace, SevenDigitsAtTheirMarkers) {
  struct Case {
    bool seconds;
    TimeFormat format;
    BoundsRect bounds;
  };
  const Case cases[] = {
      {true, TimeFormat::Hours24, {-30, -30, 842, 280}},
      {false, TimeFormat::Hours12, {-30, -30, 670, 280}},
  };
  for (const Case& c : cases) {
    OptionMap settings = default_settings();
    settings["seconds"] = c.seconds;
    settings["timeformat"] = c.format;
    // A colour setting, so the face's background can be checked against it.
    settings["backgroundcolor"] = Rgb{0, 0, 51};
    FaceMetadata parsed = parse_ok(BUILTIN_FACE_SVG, settings);
    // The reader's boxes of the round markers are close to their centres, not exact.
    for (ElementSpec& e : parsed.elements) {
      std::optional<DrawingPoint>& p = e.action.sprite()->glyphs->position;
      // Rounding to two decimals absorbs the small error in the round markers' centres.
      if (p) p = DrawingPoint{std::round(p->x * 100) / 100, std::round(p->y * 100) / 100};
    }
    const std::string hours = "if(($timeformat) == 12, $hour12, $hour)";
    // The viewBox starts at -30: every marker lies 30 to the right and 30 down in drawing coordinates.
    auto digit = [](std::string_view id, std::string_view formula, std::string_view glyphs, std::string_view at,
                    std::string_view x, std::string_view y) {
      return fmt::format(
          "{}: Sprite {{ value_expr: ValueExpression(\"{}\"), frames: \"{}\", glyphs: Some(GlyphPlacement {{ "
          "prefix: \"{}\", marker: \"{}\", position: Some(({}, {})), fade: Some(200ms) }}) }}",
          id, formula, glyphs, glyphs, at, x, y);
    };
    EXPECT_EQ(elements_of(parsed),
              (Strings{digit("hour_tens", hours + " / 10", "digit", "hour_tens_at", "90", "140"),
                       digit("hour_ones", hours + " % 10", "digit", "hour_ones_at", "240", "140"),
                       digit("minute_tens", "$minute / 10", "digit", "minute_tens_at", "430", "140"),
                       digit("minute_ones", "$minute % 10", "digit", "minute_ones_at", "580", "140"),
                       digit("second_tens", "$second / 10", "small", "second_tens_at", "717", "79.5"),
                       digit("second_ones", "$second % 10", "small", "second_ones_at", "785", "79.5"),
                       digit("ampm", "$hour / 12", "ampm", "ampm_at", "703.2", "225.8")}));
    // The fill rule recolours the colon and every frame from $color, and seconds and AM/PM follow
    // the seconds option.
    EXPECT_EQ(rules_of(parsed),
              (Strings{"show second_tens second_ones ampm: $seconds",
                       "fill colon digit_0 small_0 digit_1 small_1 digit_2 small_2 digit_3 small_3 digit_4 small_4 "
                       "digit_5 small_5 digit_6 small_6 digit_7 small_7 digit_8 small_8 digit_9 small_9 ampm_0 "
                       "ampm_1: $color",
                       "show ampm: ($timeformat) == 12 fade 200ms"}));
    ASSERT_TRUE(parsed.size);
    EXPECT_EQ(parsed.size->text(), "$size");
    // The bounds width follows the seconds option: 842 with seconds, 670 without.
    EXPECT_EQ(parsed.bounds, c.bounds);
    EXPECT_EQ(parsed.background, (Rgb{0, 0, 51}));
    // The AM/PM letter shows in 12-hour mode only.
    Result<FormulaValue> ampm_shown = parsed.rules[2].formula.evaluate(TimeOfDay{});
    ASSERT_TRUE(ampm_shown.ok());
    EXPECT_EQ(ampm_shown->as_bool(), c.format == TimeFormat::Hours12);
    // At 13:00 the hour tens give 13 / 10 = 1 in 24-hour mode and 1 / 10 = 0 from $hour12 in
    // 12-hour mode, so the division is whole-number.
    EXPECT_EQ(parsed.elements[0].action.sprite()->value_expr.evaluate_float(TimeOfDay{13, 0, 0, 0}),
              c.format == TimeFormat::Hours12 ? 0.0f : 1.0f);
  }
}

}  // namespace
}  // namespace quorvella
