/*
 * Tests the style functions through tables of cases, mostly with formulas whose results are
 * scripted, plus a few compiled formulas that read time variables or options. ScriptedFormula
 * wraps a function so a test can make a formula give any value at a given time, or fail. constant
 * fixes that value, and rule builds a show, fill or tint rule with the default group g and no
 * fade. Each table loop prints the case name or value kind when an expectation fails.
 */
#include "metadata/style.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvella {
namespace {

// A formula whose value is a function of the time; no value is a failure.
class ScriptedFormula : public CompiledExpression {
 public:
  using Script = std::function<std::optional<FormulaValue>(const std::optional<TimeOfDay>&)>;
  explicit ScriptedFormula(Script script) : script_(std::move(script)) {}

  Result<FormulaValue> evaluate(const std::optional<TimeOfDay>& time) const override {
    std::optional<FormulaValue> value = script_(time);
    // A script that gives no value becomes a failed Result, which the style code reads as no
    // value.
    if (!value) return fail("scripted failure");
    return *value;
  }
  // Reports no variable use; the style code under test judges time dependence by evaluating, not
  // through uses.
  bool uses(std::string_view) const override { return false; }

 private:
  Script script_;
};

ValueExpression scripted(ScriptedFormula::Script script) {
  return ValueExpression("scripted", std::make_shared<ScriptedFormula>(std::move(script)));
}
ValueExpression constant(std::optional<FormulaValue> value) {
  // The value is captured by copy, so every evaluation returns it whatever the time.
  return scripted([value](const std::optional<TimeOfDay>&) { return value; });
}
ValueExpression compiled(std::string_view text, const OptionMap& options = {}) {
  Result<ValueExpression> formula = ValueExpression::compile(text, options);
  QV_ASSERT(formula.ok(), "the test formula compiles");
  return std::move(formula).value();
}

StyleRule rule(RuleKind kind, ValueExpression formula, std::optional<FadeTime> fade = std::nullopt,
               std::vector<std::string> ids = {"g"}) {
  return StyleRule{std::move(ids), std::move(formula), fade, kind};
}

const Rgb kRed{255, 0, 0};
const Rgb kSky{230, 244, 255};
const auto kNumber = FormulaValue::number(1);
const auto kTrue = FormulaValue::boolean(true);
const auto kFalse = FormulaValue::boolean(false);
const auto kRedValue = FormulaValue::color(kRed);

TEST(RuleValue, KindsAndTexts) {
  struct Case {
    RuleKind kind;
    std::optional<FormulaValue> formula_gives;  // none: the formula fails
    std::optional<FormulaValue> value;
  };
  const RuleKind show = rule::Show{};
  const RuleKind fill = rule::Fill{};
  const RuleKind tint = rule::Tint{kSky};
  // Show accepts Booleans and the texts true and false, trimmed; case matters, since True fails.
  // Fill and tint accept a colour or six hex digits, with or without leading hashes and with
  // spaces around them. Three-digit hex, colour names, numbers and Booleans give none.
  const Case cases[] = {
      {show, kTrue, kTrue},
      {show, kFalse, kFalse},
      {show, FormulaValue::text(" true\t"), kTrue},
      {show, FormulaValue::text("false"), kFalse},
      {show, FormulaValue::text("yes"), std::nullopt},
      {show, FormulaValue::text("True"), std::nullopt},
      {show, kNumber, std::nullopt},
      {show, kRedValue, std::nullopt},
      {show, std::nullopt, std::nullopt},
      {fill, kRedValue, kRedValue},
      {fill, FormulaValue::text("ff0000"), kRedValue},
      {fill, FormulaValue::text(" ##FF0000 "), kRedValue},
      {fill, FormulaValue::text("red"), std::nullopt},
      {fill, FormulaValue::text("#f00"), std::nullopt},
      {fill, kNumber, std::nullopt},
      {fill, kTrue, std::nullopt},
      {fill, std::nullopt, std::nullopt},
      {tint, FormulaValue::text("#ff0000"), kRedValue},
      {tint, kFalse, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule_value_at(rule(c.kind, constant(c.formula_gives)), TimeOfDay{}), c.value)
        << c.kind.index() << " " << (c.formula_gives ? c.formula_gives->kind_word() : "failure");
  }
}

TEST(RuleValue, FollowsTheTime) {
  // The two times differ only in the second, 4 against 5, so the blink gives true then false. With
  // no time the second is undefined, the formula fails, and the value is none.
  const StyleRule blink = rule(rule::Show{}, compiled("$second % 2 == 0"));
  EXPECT_EQ(rule_value_at(blink, TimeOfDay{10, 0, 4, 0}), kTrue);
  EXPECT_EQ(rule_value_at(blink, TimeOfDay{10, 0, 5, 0}), kFalse);
  EXPECT_EQ(rule_value_at(blink, std::nullopt), std::nullopt);
}

TEST(Size, FractionOfTheFormula) {
  struct Case {
    std::optional<FormulaValue> formula_gives;
    std::optional<float> fraction;
  };
  // For example, 90 gives 0.9, and 150 and 100 both give 1.0. 5 and -7 are raised to 10 per cent,
  // giving 0.1. Texts parse as numbers when they are plain: " 80 " gives 0.8 and 1e2 gives 1.0,
  // while 80% gives none.
  const Case cases[] = {
      {FormulaValue::number(90), 0.9f},
      {FormulaValue::number(150), 1.0f},
      {FormulaValue::number(100), 1.0f},
      {FormulaValue::number(5), 0.1f},
      {FormulaValue::number(-7), 0.1f},
      {FormulaValue::number(33.3), 33.3f / 100.0f},
      {FormulaValue::text(" 80 "), 0.8f},
      {FormulaValue::text("1e2"), 1.0f},
      {FormulaValue::text("80%"), std::nullopt},
      {kTrue, std::nullopt},
      {kRedValue, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    FaceMetadata face;
    face.size = constant(c.formula_gives);
    EXPECT_EQ(size_at(face, TimeOfDay{}), c.fraction) << (c.formula_gives ? c.formula_gives->kind_word() : "failure");
  }
  FaceMetadata face;
  // A face without a size formula gives no fraction.
  EXPECT_EQ(size_at(face, TimeOfDay{}), std::nullopt);
  // A NaN per cent passes both limit comparisons untouched and comes out as NaN.
  face.size = constant(FormulaValue::number(NAN));
  const std::optional<float> not_a_number = size_at(face, TimeOfDay{});
  ASSERT_TRUE(not_a_number.has_value());
  EXPECT_TRUE(std::isnan(*not_a_number));
}

TEST(Style, FollowsTime) {
  // hour is defined as an option here, so $hour evaluates without a time and does not make the
  // style follow the time.
  const OptionMap options{{"seconds", true}, {"size", std::int32_t{90}}, {"hour", std::int32_t{7}}};
  struct Case {
    std::string_view name;
    std::vector<std::string_view> rules;
    std::optional<std::string_view> size;
    bool follows;
  };
  // The every-operand case expects true even though $seconds is true. The undefined $millisecond
  // therefore fails the whole formula despite the or.
  const Case cases[] = {
      {"nothing", {}, std::nullopt, false},
      {"options and constants", {"$seconds", "#ff0000", "not $seconds"}, "$size", false},
      {"a rule reads the second", {"$seconds", "$second % 2 == 0"}, std::nullopt, true},
      {"the size reads the minute", {"$seconds"}, "50 + $minute", true},
      {"every operand counts", {"$seconds or $millisecond > 5"}, std::nullopt, true},
      {"an option of a time variable's name stands in", {"$hour > 6"}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    FaceMetadata face;
    for (std::string_view text : c.rules) face.rules.push_back(rule(rule::Show{}, compiled(text, options)));
    if (c.size) face.size = compiled(*c.size, options);
    EXPECT_EQ(style_follows_time(face), c.follows) << c.name;
  }
}

TEST(Style, ValuesEqual) {
  using Values = RuleValues;
  struct Case {
    Values a, b;
    bool equal;
  };
  // Numbers compare as IEEE values, so 0.0 equals -0.0 but NaN differs from NaN. A colour differs
  // from the same colour as text, 1 differs from true, a trailing space makes texts differ, and
  // lists of different lengths are unequal.
  const Case cases[] = {
      {{}, {}, true},
      {{std::nullopt, kTrue, kRedValue, FormulaValue::text("x"), FormulaValue::number(0.5)},
       {std::nullopt, kTrue, kRedValue, FormulaValue::text("x"), FormulaValue::number(0.5)},
       true},
      {{std::nullopt}, {kFalse}, false},
      {{kTrue}, {kFalse}, false},
      {{kRedValue}, {FormulaValue::color({255, 0, 1})}, false},
      {{FormulaValue::text("#ff0000")}, {kRedValue}, false},
      {{FormulaValue::number(1)}, {kTrue}, false},
      {{FormulaValue::number(0.0)}, {FormulaValue::number(-0.0)}, true},
      {{FormulaValue::number(NAN)}, {FormulaValue::number(NAN)}, false},
      {{FormulaValue::text("a")}, {FormulaValue::text("a ")}, false},
      {{kTrue}, {kTrue, kTrue}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(values_equal(c.a, c.b), c.equal) << testing::PrintToString(c.a.size());
  }
}

TEST(Style, LongestChangedFade) {
  using Values = RuleValues;
  const std::optional<FadeTime> none;
  struct Case {
    std::string_view name;
    std::vector<std::optional<FadeTime>> fades;  // one rule per entry
    Values old_values, new_values;
    std::optional<FadeTime> fade;
  };
  // The last two cases show the position limit. When new_values has one entry, the second rule's
  // 900 is never looked at, giving 100. With a single rule, a change at the second value position
  // is ignored, giving none.
  const Case cases[] = {
      {"two changed rules: the longest",
       {FadeTime{300}, FadeTime{500}},
       {kTrue, kTrue},
       {kFalse, kFalse},
       FadeTime{500}},
      {"the longest comes first", {FadeTime{1500}, FadeTime{500}}, {kTrue, kTrue}, {kFalse, kFalse}, FadeTime{1500}},
      {"only an unchanged rule has a fade", {none, FadeTime{1000}}, {kTrue, kTrue}, {kFalse, kTrue}, none},
      {"a changed rule without fade beside a faded one",
       {none, FadeTime{200}},
       {kTrue, kTrue},
       {kFalse, kFalse},
       FadeTime{200}},
      {"a formula starts to fail", {FadeTime{250}}, {kRedValue}, {std::nullopt}, FadeTime{250}},
      {"a formula gives a value again", {FadeTime{250}}, {std::nullopt}, {kRedValue}, FadeTime{250}},
      {"nothing changed", {FadeTime{250}}, {kTrue}, {kTrue}, none},
      {"a zero fade is a fade", {FadeTime{0}}, {kTrue}, {kFalse}, FadeTime{0}},
      {"only positions in all three lists", {FadeTime{100}, FadeTime{900}}, {kTrue, kTrue}, {kFalse}, FadeTime{100}},
      {"more values than rules", {FadeTime{100}}, {kTrue, kTrue}, {kTrue, kFalse}, none},
  };
  for (const Case& c : cases) {
    FaceMetadata face;
    for (const std::optional<FadeTime>& fade : c.fades) face.rules.push_back(rule(rule::Show{}, constant(kTrue), fade));
    EXPECT_EQ(longest_changed_fade(face, c.old_values, c.new_values), c.fade) << c.name;
  }
}

TEST(Style, Build) {
  FaceMetadata face;
  // Five rules: show a and b; fill c and d; tint from sky on e; show f and a; tint from sky on h.
  face.rules.push_back(rule(rule::Show{}, constant(kTrue), std::nullopt, {"a", "b"}));
  face.rules.push_back(rule(rule::Fill{}, constant(kTrue), std::nullopt, {"c", "d"}));
  face.rules.push_back(rule(rule::Tint{kSky}, constant(kTrue), std::nullopt, {"e"}));
  face.rules.push_back(rule(rule::Show{}, constant(kTrue), std::nullopt, {"f", "a"}));
  face.rules.push_back(rule(rule::Tint{kSky}, constant(kTrue), std::nullopt, {"h"}));

  struct Case {
    std::string_view name;
    RuleValues values;
    FaceStyle style;
  };
  // With false, red, {1,2,3}, false and sky, the hidden ids are a, b, f, a with the repeat kept.
  // The paints are a red fill on c and d, a tint from sky to {1,2,3} on e, and a tint from sky to
  // sky on h.
  const Case cases[] = {
      {"no values", {}, {}},
      {"shown and failing rules do nothing", {kTrue, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {}},
      {"hidden ids in rule order, repeats kept; paints in rule order",
       {kFalse, kRedValue, FormulaValue::color({1, 2, 3}), kFalse, FormulaValue::color(kSky)},
       {{"a", "b", "f", "a"},
        {{{"c", "d"}, Paint::Fill{kRed}}, {{"e"}, Paint::Tint{kSky, {1, 2, 3}}}, {{"h"}, Paint::Tint{kSky, kSky}}}}},
      {"values of the wrong kind do nothing", {kRedValue, kFalse, FormulaValue::text("#ff0000")}, {}},
      {"fewer values than rules", {kFalse, kRedValue}, {{"a", "b"}, {{{"c", "d"}, Paint::Fill{kRed}}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(build_style(face, c.values), c.style) << c.name;

  // Values beyond the rules are ignored, so a face without rules gives an empty style.
  EXPECT_EQ(build_style(FaceMetadata{}, RuleValues{kFalse}), FaceStyle{});
}

TEST(Style, RemoveElementsById) {
  auto element = [](std::string id) {
    return ElementSpec{std::move(id), ElementAction{Sprite{compiled("0"), "digit", std::nullopt}}};
  };
  // Both b elements go, ab stays because matching is by whole id, and zz matches nothing.
  const std::vector<ElementSpec> elements{element("b"), element("ab"), element("a"), element("c"), element("b")};
  const std::vector<std::string> hidden{"a", "b", "zz"};
  std::vector<std::string> kept;
  for (const ElementSpec& spec : remove_elements_by_id(elements, hidden)) kept.push_back(spec.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"ab", "c"}));
  // An empty id list keeps every element.
  EXPECT_EQ(remove_elements_by_id(elements, {}).size(), elements.size());
}

}  // namespace
}  // namespace quorvella
