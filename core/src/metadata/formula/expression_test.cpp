/*
 * Pins down formula behaviour end to end. The run helper compiles a text with a fixed set of face
 * options, evaluates it at 12:37:05.250 unless told otherwise, and renders either the value or the
 * bare error as a string, so each case is just a formula and its expected text. The suites go from
 * syntax, literals, rewriting and depth limits through operator and function semantics, colours,
 * variables and conversions to ValueExpression's trial compile, float evaluation, sharing and use
 * from several threads.
 */
#include "metadata/formula/expression.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "format.h"

namespace quorvella {
namespace {

// These are the options every case sees. $timeformat reads 24 from Hours24, $x is 0 for the
// guarded-division case, and $color is the #e6f4ff that the colour tests mix.
OptionMap face_options() {
  OptionMap options;
  options["backgroundcolor"] = Rgb{0, 0, 0};
  options["color"] = Rgb{230, 244, 255};
  options["seconds"] = true;
  options["size"] = std::int32_t{90};
  options["style"] = std::string("bold");
  options["timeformat"] = TimeFormat::Hours24;
  options["x"] = std::int32_t{0};
  return options;
}

// The default evaluation time for run. At this time $hour is 12, $minute 37, $second 5 and
// $millisecond 250, which many expected values below rely on.
constexpr TimeOfDay kNoon{12, 37, 5, 250};

// Renders a result as comparable text. Numbers go through fmt's shortest form (hence 1e+20, inf
// and nan), colours get a "color" prefix, texts are quoted with escapes, and errors get an "error:
// " prefix.
std::string show(const Result<FormulaValue>& result) {
  if (!result) return "error: " + result.error().message;
  const FormulaValue& v = *result;
  switch (v.kind()) {
    case FormulaValue::Kind::Number: return fmt::format("{}", v.number_value());
    case FormulaValue::Kind::Boolean: return v.boolean_value() ? "true" : "false";
    case FormulaValue::Kind::Color: return "color " + format_color(v.color_value());
    case FormulaValue::Kind::Text: return "text " + quorvella::quoted(v.text_value());
  }
  return "";
}

// The bare result of a formula (compile or evaluation error text included).
std::string run(std::string_view formula, std::optional<TimeOfDay> time = kNoon,
                const OptionMap& options = face_options()) {
  // Uses compile_formula rather than ValueExpression::compile, so no midnight trial runs and
  // errors arrive without the "formula '...'" wrapper.
  auto compiled = compile_formula(formula, options);
  if (!compiled) return "error: " + compiled.error().message;
  return show((*compiled)->evaluate(time));
}

struct Case {
  std::string formula;
  std::string expected;
};

void expect_cases(const std::vector<Case>& cases) {
  // Every case runs at kNoon with face_options. The formula is streamed on failure so that a
  // broken case names itself.
  for (const Case& c : cases) EXPECT_EQ(run(c.formula), c.expected) << "formula: " << c.formula;
}

TEST(FormulaSyntax, PrecedenceAndGrouping) {
  // ^ groups to the left (2^3^2 is 8^2 = 64) yet binds tighter than unary minus (-2^2 is -4). A
  // function written without parentheses takes only the next operand, so "round 2.4 + 0.4" is 2 +
  // 0.4. ';' keeps the last value, and a trailing ';' leaves none. A tuple is no result. A
  // trailing comma adds an empty element, so (1, 2, 3,) has length 4. ';' binds looser than ','
  // inside parentheses, so (1; 2, 3) is the tuple (2, 3).
  expect_cases({
      {"2^3^2", "64"},
      {"-2^2", "-4"},
      {"2 - 3 - 4", "-5"},
      {"100 / 10 / 5", "2"},
      {"2 * 3 + 4", "10"},
      {"2 + 3 * 4", "14"},
      {"2 * -3", "-6"},
      {"2 ^ -1", "0.5"},
      {"7 % 3 * 2", "2"},
      {"!true == 1", "false"},
      {"1 + 2 == 3", "true"},
      {"1 < 2 == true", "true"},
      {"true || false && false", "true"},
      {"round 2.4 + 0.4", "2.4"},
      {"math::abs(-2)^2", "4"},
      {"-math::abs(-2)", "-2"},
      {"math::abs math::abs 3", "3"},
      {"((1 + 2)) * 3", "9"},
      {"1; 2", "2"},
      {"1;", "error: gives no value"},
      {"", "error: gives no value"},
      {" /* nothing */ ", "error: gives no value"},
      {"1, 2", "error: gives no value"},
      {"len((1, 2, 3))", "3"},
      {"len((1, 2, 3,))", "4"},
      {"str::from((1, 2,))", "text \"(1, 2, ())\""},
      {"str::from(((1, 2), 3))", "text \"((1, 2), 3)\""},
      {"len((1; 2, 3))", "2"},
      {"len((1, 2; 3))", "error: Expected one of [String, Tuple], but got Int(3)."},
      {"if(true, 1, 2) + 1", "2"},
  });
}

TEST(FormulaSyntax, Literals) {
  expect_cases({
      {"0x1F", "31"},
      {"0b101", "5"},
      {"0o17", "15"},
      {"typeof(0x1F)", "text \"int\""},
      {"0X1F", "error: unknown name 0X1F: variables are written with $, such as $hour"},
      {"1_000", "error: unknown name 1_000: variables are written with $, such as $hour"},
      {"1e-3", "0.001"},
      {"typeof(1e-3)", "text \"float\""},
      {"1e - 3", "error: unknown name 1e: variables are written with $, such as $hour"},
      {"2e+3", "2000"},
      {"2E3", "2000"},
      {".5", "0.5"},
      {"5.", "5"},
      {"inf", "inf"},
      {"Infinity", "inf"},
      {"NaN", "nan"},
      {"true", "true"},
      {"99999999999999999999", "1e+20"},
      {"typeof(9223372036854775807)", "text \"int\""},
      {"1.5.2", "error: unknown name 1.5.2: variables are written with $, such as $hour"},
      {"hour", "error: unknown name hour: variables are written with $, such as $hour"},
      {"\"a\\\"b\"", "text \"a\\\"b\""},
      {"\"a\\\\b\"", "text \"a\\\\b\""},
      {"\"\"", "text \"\""},
      {"1 /* a */ + 2", "3"},
      {"1 // comment\n+ 2", "3"},
      {"1\n+\t2", "3"},
  });
}

TEST(FormulaSyntax, Rewriting) {
  struct Rewrite {
    std::string text;
    std::string rewritten;
  };
  // Each word operator gets one space on each side on top of the spaces already there, hence the
  // double spaces. For example, "$hour and not $seconds" gives "__hour", space, " && ", space, " !
  // ", space, "__seconds". Matching is exact and case-sensitive, and only six-digit colours are
  // quoted. A quote inside a comment starts string mode, so the $minute after it is left as
  // written.
  std::vector<Rewrite> cases = {
      {"$hour and not $seconds", "__hour  &&   !  __seconds"},
      {"1and 2", "1 &&  2"},
      {"x1and", "x1and"},
      {"AND Not and_x lt2", "AND Not and_x lt2"},
      {"a lt b le c gt d ge e or f", "a  <  b  <=  c  >  d  >=  e  ||  f"},
      {"_and", "_ && "},
      {"#E6F4FF", "\"#e6f4ff\""},
      {"#fff", "#fff"},
      {"#e6f4ff0", "#e6f4ff0"},
      {"\"#E6F4FF and\"", "\"#E6F4FF and\""},
      {"\"a \\\" or\" or b", "\"a \\\" or\"  ||  b"},
      {"$", "__"},
      {"$a::b_1+1", "__a::b_1+1"},
      {"/* \" */ $minute", "/* \" */ $minute"},
      {"__hour", "__hour"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const Rewrite& c : cases) EXPECT_EQ(rewrite_formula(c.text), c.rewritten) << c.text;

  // These evaluate the rewritten forms. "__hour" is the same variable as $hour and gives 12, and a
  // quoted colour text comes back as a colour. The unrewritten "#fff" and "$minute" reach the
  // language as plain identifiers and are reported with the $ hint.
  expect_cases({
      {"$seconds and not $seconds", "false"},
      {"1 lt 2 and 2 ge 2", "true"},
      {"#E6F4FF", "color #e6f4ff"},
      {"\"#E6F4FF\"", "color #e6f4ff"},
      {"#fff", "error: unknown name #fff: variables are written with $, such as $hour"},
      {"#e6f4ff0", "error: unknown name #e6f4ff0: variables are written with $, such as $hour"},
      {"__hour", "12"},
      {"/* \" */ $minute", "error: unknown name $minute: variables are written with $, such as $hour"},
  });
}

TEST(FormulaSyntax, CompileErrors) {
  const std::string brace =
      "error: Found an opening parenthesis that is preceded by something that does not take any arguments on the "
      "right, or found a closing parenthesis that is succeeded by something that does not take any arguments on the "
      "left.";
  // The language's parse messages pass through word for word, including the doubled "Error:
  // Error:" for an unclosed comment. Two operands side by side fail as appending to a leaf node.
  // Any assignment, plain or compound, compiles but is refused with "Cannot manipulate context"
  // when evaluated.
  expect_cases({
      {"\"abc", "error: Found an unmatched double quote '\"'"},
      {"\"a\\nb\"", "error: Illegal escape sequence: \\n"},
      {"\"a\\", "error: Illegal escape sequence: \\"},
      {"1 /* x", "error: Error: unmatched inline comment"},
      {"1 /*/ 2", "error: Error: unmatched inline comment"},
      {"true & false", "error: Found a partial token '&' that should not be followed by ' '."},
      {"true &false", "error: Found a partial token '&' that should not be followed by 'false'."},
      {"true |", "error: Found a partial token '|' that should be followed by another partial token."},
      {"(1", "error: Found an unmatched opening parenthesis '('."},
      {"1)", "error: Found an unmatched closing parenthesis ')'."},
      {"1 2", "error: Tried to append a node to a leaf node."},
      {"(1) 2", "error: Tried to append a node to a leaf node."},
      {"1 $x", "error: Tried to append a node to a leaf node."},
      {"2 (3)", brace},
      {"(1)(2)", brace},
      {"$x = 1", "error: Cannot manipulate context"},
      {"$x &&= true", "error: Cannot manipulate context"},
      {"$x ||= true", "error: Cannot manipulate context"},
      {"1 +", "error: An operator expected 2 arguments, but got 1."},
      {"-", "error: An operator expected 1 arguments, but got 0."},
      {"1 + // nothing", "error: An operator expected 2 arguments, but got 1."},
  });
}

TEST(FormulaSyntax, DeepAndLargeFormulasFailCleanly) {
  const std::string depth = "error: The formula is nested deeper than 200 levels.";
  auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += piece;
    return out;
  };
  // The limit is 200 levels however they arise. Parentheses, unary '-' and '!', functions called
  // without parentheses and chained assignments all count. Even 100000 unclosed '(' give the depth
  // error rather than the unmatched-parenthesis one.
  EXPECT_EQ(run(repeat("(", 1000) + "1" + repeat(")", 1000)), depth);
  EXPECT_EQ(run(repeat("(", 100000)), depth);
  EXPECT_EQ(run(repeat("-", 100000) + "1"), depth);
  EXPECT_EQ(run(repeat("!", 100000) + "true"), depth);
  EXPECT_EQ(run(repeat("math::abs ", 100000) + "1"), depth);
  EXPECT_EQ(run(repeat("$x = ", 100000) + "1"), depth);
  // Deep inside a long flat formula: refused at the deep part, however long the rest.
  EXPECT_EQ(run(repeat("1+", 100000) + repeat("(", 300) + "1" + repeat(")", 300) + repeat("+1", 100000)), depth);
  // A 1000-element tuple followed by 199 negations is too deep, because the tuple and the formula
  // add levels above the negations. Fifty levels of parentheses pass.
  EXPECT_EQ(run(repeat("1,", 1000) + repeat("-", 199) + "1"), depth);
  EXPECT_EQ(run(repeat("(", 50) + "1" + repeat(")", 50)), "1");
  // A megabyte of text: a long string, a long tuple, a long comment.
  EXPECT_EQ(run("len(\"" + repeat("a", 1 << 20) + "\")"), "1048576");
  // Length alone is no limit. A 1 MiB string, a tuple of 2^19 + 1 = 524289 elements and a 1 MiB
  // comment all work, while the same comment left open still fails as unmatched.
  EXPECT_EQ(run("len((" + repeat("1,", 1 << 19) + "1))"), "524289");
  EXPECT_EQ(run("1 /*" + repeat("x", 1 << 20) + "*/"), "1");
  EXPECT_EQ(run("1 /*" + repeat("x", 1 << 20)), "error: Error: unmatched inline comment");
}

TEST(FormulaSyntax, ChainsOfOnePrecedenceAreNoNesting) {
  auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += piece;
    return out;
  };
  // Operators of one precedence run as a flat chain, so 500001 ones add without any nesting. For
  // example, 100 minus 250 ones is -150, and 300 copies of "(1 + 2) * 2 + " give 300 × 6 = 1800.
  // Errors still surface at the failing step: 1 < 2 < 3 compares true with 3, and max - 1 + 1 + 1
  // fails only at the last addition, reported as 9223372036854775807 + 1.
  expect_cases({
      {repeat("1 + ", 999) + "1", "1000"},
      {repeat("1+", 500000) + "1", "500001"},
      {fmt::format("100{}", repeat(" - 1", 250)), "-150"},
      {fmt::format("1{} % 7", repeat(" * 2 / 2", 300)), "1"},
      {fmt::format("2{}", repeat(" ^ 1", 300)), "2"},
      {repeat("true && ", 300) + "false", "false"},
      {repeat("false || ", 300) + "true", "true"},
      {repeat("(1 + 2) * 2 + ", 300) + "0", "1800"},
      {fmt::format("$hour{}", repeat(" + $minute - $minute", 150)), "12"},
      {repeat("\"a\" + ", 300) + "\"b\"", fmt::format("text \"{}b\"", repeat("a", 300))},
      // Each step fails as the nested operators would, at its place.
      {"1 + 2 - \"a\" + 3", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
      {"1 + 2 + 3 +", "error: An operator expected 2 arguments, but got 1."},
      {"1 + + 2 + 3", "error: An operator expected 2 arguments, but got 1."},
      {"1 < 2 < 3", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      {"9223372036854775807 - 1 + 1 + 1", "error: Error adding 9223372036854775807 + 1"},
  });
  // Real nesting inside a long chain counts: the formula, the chain, 197
  // negations and the number are 200 levels, one more is too deep.
  EXPECT_EQ(run(repeat("1+", 1000) + repeat("-", 197) + "1"), "999");
  // One negation more than the 197 above makes 201 levels, one past the limit.
  EXPECT_EQ(run(repeat("1+", 1000) + repeat("-", 198) + "1"), "error: The formula is nested deeper than 200 levels.");
}

TEST(FormulaValues, Operators) {
  // Ints and floats order together but never compare equal: 2 == 2.0 is false, also inside tuples.
  // Integer / and % truncate toward zero (-7 / 2 is -3, -7 % 2 is -1). A float divided by zero
  // gives inf, while an integer one fails. 64-bit overflow in +, -, *, negation, / and % fails.
  // NaN compares false to everything. && and || evaluate both sides, as does if, so guarding 10 /
  // $x with $x != 0 still fails.
  expect_cases({
      {"2 == 2.0", "false"},
      {"2 < 2.5", "true"},
      {"1 <= 1.0", "true"},
      {"\"a\" < 1", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
      {"1 < \"a\"", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
      {"true < 1", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      {"\"a\" < \"b\"", "true"},
      {"\"ab\" > \"a\"", "true"},
      {"\"b\" >= \"ab\"", "true"},
      {"NaN < 1 || NaN >= NaN", "false"},
      {"$minute / 10", "3"},
      {"typeof($minute / 10)", "text \"int\""},
      {"7 / 2.0", "3.5"},
      {"typeof(2^2)", "text \"float\""},
      {"-7 / 2", "-3"},
      {"-7 % 2", "-1"},
      {"-7.5 % 2", "-1.5"},
      {"1.0 / 0", "inf"},
      {"math::is_nan(0.0 / 0)", "true"},
      {"1 / 0", "error: Error dividing 1 / 0"},
      {"1 % 0", "error: Error modulating 1 % 0"},
      {"9223372036854775807 + 1", "error: Error adding 9223372036854775807 + 1"},
      {"-9223372036854775807 - 2", "error: Error subtracting -9223372036854775807 - 2"},
      {"4611686018427387904 * 2", "error: Error multiplying 4611686018427387904 * 2"},
      {"-(-9223372036854775807 - 1)", "error: Error negating --9223372036854775808"},
      {"(-9223372036854775807 - 1) / -1", "error: Error dividing -9223372036854775808 / -1"},
      {"(-9223372036854775807 - 1) % -1", "error: Error modulating -9223372036854775808 % -1"},
      {"\"a\" + \"b\"", "text \"ab\""},
      {"\"a\" + 1", "error: The operator Add was called with a wrong combination of types: [String, Int]"},
      {"1.5 + \"a\"", "error: The operator Add was called with a wrong combination of types: [Float, String]"},
      {"true + 1", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      {"true - 1", "error: Expected a Value::Float or Value::Int, but got Boolean(true)."},
      {"(1, 2) * 2", "error: Expected a Value::Float or Value::Int, but got Tuple([Int(1), Int(2)])."},
      {"-\"a\"", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
      {"-2.5", "-2.5"},
      {"1 && true", "error: Expected a Value::Boolean, but got Int(1)."},
      {"true || 1", "error: Expected a Value::Boolean, but got Int(1)."},
      {"!1", "error: Expected a Value::Boolean, but got Int(1)."},
      {"(1, 2) == (1, 2)", "true"},
      {"(1, 2) == (1, 2.0)", "false"},
      {"(1, 2) != (1, 2, 3)", "true"},
      {"0.0 / 0 == 0.0 / 0", "false"},
      {"0.0 == -0.0", "true"},
      {"() == ()", "true"},
      {"\"1\" == 1", "false"},
      // Every operand is evaluated: no short-circuit.
      {"if($x != 0, 10 / $x, 0)", "error: Error dividing 10 / 0"},
      {"true || 1 / 0 == 1", "error: Error dividing 1 / 0"},
      {"1 / 0; 2", "error: Error dividing 1 / 0"},
      {"(1 / 0) +", "error: Error dividing 1 / 0"},
      {"-1.5 / 0", "-inf"},
  });
}

TEST(FormulaValues, BuiltInFunctions) {
  // Functions take one argument, and a parenthesised list is that argument tuple itself, so
  // contains((1, 2)) receives 1 as its tuple. min and max stay integer only when every operand is,
  // and they skip NaN. round goes half away from zero, and floor, round and ceil give floats.
  // math::abs of the smallest int is itself. len and str::substring count bytes, so "é" has length
  // 2 and an index inside it fails. shl(1, 65) shifts by 1.
  expect_cases({
      {"if(true, 1, 2)", "1"},
      {"if(false, 1, \"b\")", "text \"b\""},
      {"if(1, 2, 3)", "error: Expected a Value::Boolean, but got Int(1)."},
      {"if(true, 1)", "error: Expected a Value::Tuple of length 3, but got Tuple([Boolean(true), Int(1)])."},
      {"if true", "error: Expected a Value::Tuple, but got Boolean(true)."},
      {"min(1, 2)", "1"},
      {"typeof(min(1, 2))", "text \"int\""},
      {"typeof(min(2, 2.0))", "text \"float\""},
      {"min(1.5, 2)", "1.5"},
      {"max(1, 2.5, 3)", "3"},
      {"max(3.5, 2, 1)", "3.5"},
      {"min(NaN, 1)", "1"},
      {"max(NaN, 1.5)", "1.5"},
      {"min(1e19, 2e19)", "1e+19"},
      {"min(1, \"a\")", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
      {"min(5)", "error: Expected a Value::Tuple, but got Int(5)."},
      {"floor(2.7)", "2"},
      {"round(2.5)", "3"},
      {"round(-2.5)", "-3"},
      {"ceil(2.1)", "3"},
      {"typeof(floor(2))", "text \"float\""},
      {"floor(\"a\")", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
      {"floor()", "error: Expected a Value::Float or Value::Int, but got Empty."},
      {"math::abs(-3)", "3"},
      {"typeof(math::abs(-3))", "text \"int\""},
      {"math::abs(-2.5)", "2.5"},
      {"math::abs(-9223372036854775807 - 1) == -9223372036854775807 - 1", "true"},
      {"math::sqrt(16)", "4"},
      {"math::cbrt(-8) + 2 < 1e-12", "true"},
      {"math::ln(1)", "0"},
      {"math::exp2(3)", "8"},
      {"math::log10(1000)", "3"},
      {"math::cos(0)", "1"},
      {"math::log(8, 2)", "3"},
      {"math::pow(2, 10)", "1024"},
      {"math::atan2(1, 0)", "1.5707963267948966"},
      {"math::hypot(3, 4)", "5"},
      {"math::is_nan(0.0 / 0)", "true"},
      {"math::is_finite(1)", "true"},
      {"math::is_infinite(1.0 / 0)", "true"},
      {"math::is_normal(0)", "false"},
      {"math::log(8)", "error: Expected a Value::Tuple, but got Int(8)."},
      {"math::pow(2, \"a\")", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
      {"math::sqrt(1, 2)", "error: Expected a Value::Float or Value::Int, but got Tuple([Int(1), Int(2)])."},
      {"len(\"\xc3\xa9\")", "2"},
      {"len((1, 2))", "2"},
      {"len(1)", "error: Expected one of [String, Tuple], but got Int(1)."},
      {"typeof(2)", "text \"int\""},
      {"typeof(2.0)", "text \"float\""},
      {"typeof(\"a\")", "text \"string\""},
      {"typeof(true)", "text \"boolean\""},
      {"typeof((1, 2))", "text \"tuple\""},
      {"typeof()", "text \"empty\""},
      {"contains((1, 2, 3), 2)", "true"},
      {"contains((1, 2.0), 2)", "false"},
      {"contains((\"a\", \"b\"), \"b\")", "true"},
      {"contains(1, 2)", "error: Expected a Value::Tuple, but got Int(1)."},
      {"contains((1, 2), (1, 2))",
       "error: Expected one of [String, Int, Float, Boolean], but got Tuple([Int(1), Int(2)])."},
      {"contains((1, 2), 1, 2)",
       "error: Expected a Value::Tuple of length 2, but got Tuple([Tuple([Int(1), Int(2)]), Int(1), Int(2)])."},
      // A parenthesized tuple is the argument tuple itself.
      {"contains((1, 2))", "error: Expected a Value::Tuple, but got Int(1)."},
      {"contains_any((1, 2), (3, 2))", "true"},
      {"contains_any((1, 2), (3, 4))", "false"},
      {"contains_any((1, 2), 3)", "error: Expected a Value::Tuple, but got Int(3)."},
      {"contains_any((1, 2), (3, ()))", "error: Expected one of [String, Int, Float, Boolean], but got Empty."},
      {"str::to_lowercase(\"\xc3\x80" "B\")", "text \"\xc3\xa0" "b\""},
      {"str::to_uppercase(\"stra\xc3\x9f" "e\")", "text \"STRASSE\""},
      {"str::to_lowercase(\"\xce\x9f\xce\x94\xce\x9f\xce\xa3 \xce\xa3\")", "text \"\xce\xbf\xce\xb4\xce\xbf\xcf\x82 \xcf\x83\""},
      {"str::trim(\" \xc2\xa0 a b \n\")", "text \"a b\""},
      {"str::to_lowercase(1)", "error: Expected a Value::String, but got Int(1)."},
      {"str::from(2.0)", "text \"2\""},
      {"str::from(0.1)", "text \"0.1\""},
      {"str::from(1e21)", "text \"1000000000000000000000\""},
      {"str::from(-1)", "text \"-1\""},
      {"str::from(\"a\")", "text \"a\""},
      {"str::from(1.0 / 0)", "text \"inf\""},
      {"str::from((1, \"a\", (), true))", "text \"(1, \\\"a\\\", (), true)\""},
      {"str::substring(\"a\xc3\xa9" "b\", 2)", "error: Tried to access a tuple or string at an invalid index"},
      {"str::substring(\"a\xc3\xa9" "b\", 1, 3)", "text \"\xc3\xa9\""},
      {"str::substring(\"abc\", 1)", "text \"bc\""},
      {"str::substring(\"abc\", 3)", "text \"\""},
      {"str::substring(\"abc\", 2, 1)", "error: Tried to access a tuple or string at an invalid index"},
      {"str::substring(\"abc\", 0, 4)", "error: Tried to access a tuple or string at an invalid index"},
      {"str::substring(\"abc\", -1)", "error: Tried to access a tuple or string at an invalid index"},
      {"str::substring(\"abc\")", "error: Expected a Value::Tuple, but got String(\"abc\")."},
      {"str::substring(\"abc\", 1, 2, 3)",
       "error: Expected a Value::Tuple of length 2 to 3, but got Tuple([String(\"abc\"), Int(1), Int(2), Int(3)])."},
      {"str::substring(\"abc\", 1.0)", "error: Expected a Value::Int, but got Float(1.0)."},
      {"str::substring(1, 1)", "error: Expected a Value::String, but got Int(1)."},
      {"bitand(12, 10)", "8"},
      {"bitor(12, 10)", "14"},
      {"bitxor(12, 10)", "6"},
      {"bitnot(0)", "-1"},
      {"shl(1, 65)", "2"},
      {"shr(-8, 1)", "-4"},
      {"shl(1, 63) == -9223372036854775807 - 1", "true"},
      {"bitand(1, 1.0)", "error: Expected a Value::Int, but got Float(1.0)."},
      {"bitnot(1.5)", "error: Expected a Value::Int, but got Float(1.5)."},
      {"foo(1)", "error: Function identifier is not bound to anything by context: \"foo\"."},
      {"Floor(1)", "error: Function identifier is not bound to anything by context: \"Floor\"."},
      {"$f(1)", "error: Function identifier is not bound to anything by context: \"$f\"."},
      {"foo(1 / 0)", "error: Error dividing 1 / 0"},
      // Each pair of underscores reads "$", in quoted values too.
      {"str::substring(\"__a\")", "error: Expected a Value::Tuple, but got String(\"$a\")."},
  });
}

TEST(FormulaValues, FloatForms) {
  // str::from writes floats in plain decimal without an exponent, keeps the sign of -0, and spells
  // NaN as "NaN" where show prints "nan". Error messages print floats in a short form that does
  // use exponents, such as Float(1e20) and Float(2.0).
  expect_cases({
      {"str::from(1e-7)", "text \"0.0000001\""},
      {"str::from(-0.0)", "text \"-0\""},
      {"str::from(0.0 / 0)", "text \"NaN\""},
      {"2.0 - \"a\"", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
      {"\"a\" - 2.0", "error: Expected a Value::Float or Value::Int, but got String(\"a\")."},
      {"!2.0", "error: Expected a Value::Boolean, but got Float(2.0)."},
      {"!1e20", "error: Expected a Value::Boolean, but got Float(1e20)."},
      {"!1e-7", "error: Expected a Value::Boolean, but got Float(1e-7)."},
      {"!0.5", "error: Expected a Value::Boolean, but got Float(0.5)."},
      {"!(1.0 / 0)", "error: Expected a Value::Boolean, but got Float(inf)."},
      {"!\"a\\\"\"", "error: Expected a Value::Boolean, but got String(\"a\\\"\")."},
      {"!()", "error: Expected a Value::Boolean, but got Empty."},
  });
}

TEST(FormulaContext, ColorFunctions) {
  // mix clamps its share to 0..1 and rounds each channel half up. Mixing #e6f4ff with black at 0.5
  // gives 230/2 = 115 = 0x73, 244/2 = 122 = 0x7a and 255/2 = 127.5 → 128 = 0x80, so #737a80, the
  // same as darken($color, 0.5). A NaN share gives black. Colour texts work with or without '#',
  // and any other argument yields the usage message.
  expect_cases({
      {"mix(#e6f4ff, #000000, 0.5)", "color #737a80"},
      {"darken($color, 0.5)", "color #737a80"},
      {"mix(\"e6f4ff\", \"#000000\", 0.5)", "color #737a80"},
      {"darken(#ffffff, 0.5)", "color #808080"},
      {"darken(#e6f4ff, 1)", "color #000000"},
      {"lighten(#000000, 0.5)", "color #808080"},
      {"mix(#000000, #ffffff, 2)", "color #ffffff"},
      {"mix(#000000, #ffffff, -1)", "color #000000"},
      {"mix(#ffffff, #ffffff, 0.0 / 0)", "color #000000"},
      {"mix($color, 0.5)", "error: Error: write mix(color, color, share)"},
      {"darken($color)", "error: Error: write darken(color, share)"},
      {"lighten(\"red\", 0.5)", "error: Error: write lighten(color, share)"},
      {"darken(#ffffff, true)", "error: Error: write darken(color, share)"},
      {"darken(1, 0.5)", "error: Error: write darken(color, share)"},
      {"$color == \"#e6f4ff\"", "true"},
  });
}

TEST(FormulaContext, TimeAndOptionVariables) {
  // $hour12 maps 0 and 12 to 12, and 13 to 1. The time 23:59:58.500 packs into 235958.5. Without a
  // time the time variables are unknown and a bare $ reports as "$", while option variables such
  // as $size need no time.
  EXPECT_EQ(run("$hour12", TimeOfDay{0, 30}), "12");
  EXPECT_EQ(run("$hour12", TimeOfDay{12, 30}), "12");
  EXPECT_EQ(run("$hour12", TimeOfDay{13, 0}), "1");
  EXPECT_EQ(run("$hour * 10000 + $minute * 100 + $second + $millisecond / 1000.0", TimeOfDay{23, 59, 58, 500}),
            "235958.5");
  EXPECT_EQ(run("$hour", std::nullopt), "error: unknown variable $hour");
  EXPECT_EQ(run("$", std::nullopt), "error: unknown variable $");
  EXPECT_EQ(run("$nosuch"), "error: unknown variable $nosuch");
  EXPECT_EQ(run("$size + 1", std::nullopt), "91");

  expect_cases({
      {"$color", "color #e6f4ff"},
      {"$backgroundcolor", "color #000000"},
      {"$seconds", "true"},
      {"$timeformat", "24"},
      {"typeof($size)", "text \"int\""},
      {"$style", "text \"bold\""},
  });

  // An option named hour is hidden by the time's $hour and is used only when no time is given.
  // TimeFormat values read as numbers, Hours12 as 12 and Auto as 24, so $a * 100 + $b is 1224.
  OptionMap options;
  options["hour"] = std::int32_t{7};
  options["a"] = TimeFormat::Hours12;
  options["b"] = TimeFormat::Auto;
  EXPECT_EQ(run("$hour", kNoon, options), "12");
  EXPECT_EQ(run("$hour", std::nullopt, options), "7");
  EXPECT_EQ(run("$a * 100 + $b", kNoon, options), "1224");
}

TEST(FormulaContext, OptionsAreASnapshot) {
  OptionMap options = face_options();
  auto compiled = compile_formula("$size", options);
  ASSERT_TRUE(compiled);
  options["size"] = std::int32_t{50};
  EXPECT_EQ(show((*compiled)->evaluate(kNoon)), "90");
}

TEST(FormulaContext, Uses) {
  struct UseCase {
    std::string formula;
    std::string variable;
    bool uses;
  };
  // uses() counts reads and assignments alike, and "$x = 1" compiles even though evaluating it
  // fails. A name followed by parentheses is a function call, not the variable. An
  // already-rewritten __millisecond counts, and text inside quotes never does.
  std::vector<UseCase> cases = {
      {"$millisecond / 1000", "millisecond", true},
      {"$second", "millisecond", false},
      {"$second", "second", true},
      {"if($seconds, 1, 2)", "seconds", true},
      {"$x = 1", "x", true},
      {"$millisecond(1)", "millisecond", false},
      {"__millisecond", "millisecond", true},
      {"\"$millisecond\"", "millisecond", false},
  };
  for (const UseCase& c : cases) {
    auto compiled = compile_formula(c.formula, face_options());
    ASSERT_TRUE(compiled) << c.formula;
    EXPECT_EQ((*compiled)->uses(c.variable), c.uses) << c.formula << " uses " << c.variable;
  }
}

TEST(FormulaResult, Conversions) {
  // The text "#12" fails as no colour, while " 42 " stays a text. Tuples and the empty value are
  // no result. An integer above 2^53 loses precision once returned as a double: 9007199254740993
  // reads back as 9007199254740992.
  expect_cases({
      {"\"#12\"", "error: gives the text \"#12\", not a color"},
      {"\"#E6F4FF\"", "color #e6f4ff"},
      {"\" 42 \"", "text \" 42 \""},
      {"(1, 2)", "error: gives no value"},
      {"()", "error: gives no value"},
      {"9007199254740993", "9007199254740992"},
  });

  // The direct conversions trim white space but match words case-sensitively. A number never
  // becomes a colour, and a boolean never becomes a number.
  auto text = FormulaValue::text(" 42 ");
  EXPECT_EQ(text.as_number(), 42.0);
  EXPECT_EQ(text.as_bool(), std::nullopt);
  EXPECT_EQ(FormulaValue::text("ff0000").as_color(), (Rgb{255, 0, 0}));
  EXPECT_EQ(FormulaValue::text(" true\n").as_bool(), true);
  EXPECT_EQ(FormulaValue::text("True").as_bool(), std::nullopt);
  EXPECT_EQ(FormulaValue::text("-1e3").as_number(), -1000.0);
  EXPECT_EQ(FormulaValue::text("1e3x").as_number(), std::nullopt);
  EXPECT_EQ(FormulaValue::number(2).as_color(), std::nullopt);
  EXPECT_EQ(FormulaValue::boolean(true).as_number(), std::nullopt);
  EXPECT_EQ(FormulaValue::color(Rgb{1, 2, 3}).as_color(), (Rgb{1, 2, 3}));
  EXPECT_EQ(FormulaValue::number(1).kind_word(), "a number");
  EXPECT_EQ(FormulaValue::boolean(true).kind_word(), "true or false");
  EXPECT_EQ(FormulaValue::color(Rgb{}).kind_word(), "a color");
  EXPECT_EQ(FormulaValue::text("").kind_word(), "a text");
}

TEST(ValueExpression, CompileTriesTheFormulaAtMidnight) {
  struct CompileCase {
    std::string formula;
    std::string error;  // empty: compiles
  };
  // An empty message means the compile must succeed. "10 / $hour" parses but fails in the midnight
  // trial because $hour is 0 there, and "$x = 1" and the short mix call also fail only there. "(1"
  // fails earlier with the "does not parse" wording.
  std::vector<CompileCase> cases = {
      {"", "formula '' fails: gives no value"},
      {"10 / $hour", "formula '10 / $hour' fails: Error dividing 10 / 0"},
      {"(1", "formula '(1' does not parse: Found an unmatched opening parenthesis '('."},
      {"$x = 1", "formula '$x = 1' fails: Cannot manipulate context"},
      {"mix($color, 0.5)", "formula 'mix($color, 0.5)' fails: Error: write mix(color, color, share)"},
      {"$hour", ""},
      {"if($seconds, \"bounds\", \"bounds_compact\")", ""},
  };
  for (const CompileCase& c : cases) {
    auto expression = ValueExpression::compile(c.formula, face_options());
    EXPECT_EQ(expression ? std::string() : expression.error().message, c.error) << c.formula;
  }

  auto hour = ValueExpression::compile("$hour", face_options());
  ASSERT_TRUE(hour);
  EXPECT_EQ(hour->text(), "$hour");
  // Even after a successful compile, evaluating without a time fails, now with the formula text
  // prefixed.
  EXPECT_EQ(show(hour->evaluate(std::nullopt)), "error: formula '$hour' fails: unknown variable $hour");
  EXPECT_EQ(show(hour->evaluate(kNoon)), "12");
}

TEST(ValueExpression, EvaluateFloat) {
  struct FloatCase {
    std::string formula;
    std::optional<TimeOfDay> time;
    float expected;
  };
  // At 12:37, "$minute % 10" is 7, and booleans give 1 and 0. Texts are trimmed and parsed ("
  // -2.5e1" is -25) or give 0. A colour, an undefined $hour and the division by zero in 1 / ($hour
  // - 12) all give 0.
  std::vector<FloatCase> cases = {
      {"$minute % 10", kNoon, 7.0f},
      {"0.1", kNoon, 0.1f},
      {"true", kNoon, 1.0f},
      {"false", kNoon, 0.0f},
      {"\" 42 \"", kNoon, 42.0f},
      {"\" -2.5e1\"", kNoon, -25.0f},
      {"\"abc\"", kNoon, 0.0f},
      {"$color", kNoon, 0.0f},
      {"$hour", std::nullopt, 0.0f},
      {"1 / ($hour - 12)", kNoon, 0.0f},
  };
  for (const FloatCase& c : cases) {
    auto compiled = compile_formula(c.formula, face_options());
    ASSERT_TRUE(compiled) << c.formula;
    ValueExpression expression(c.formula, *compiled);
    EXPECT_EQ(expression.evaluate_float(c.time), c.expected) << c.formula;
  }
}

TEST(ValueExpression, CopiesShareOneCompiledFormula) {
  // Copies share one CompiledExpression, so one copy makes the count 2. kept still evaluates after
  // the original Result is overwritten and the other copy destroyed, giving 5 for second 5.
  // debug_text escapes the quotes and backslashes of the text.
  auto expression = ValueExpression::compile("$second % 10", face_options());
  ASSERT_TRUE(expression);
  auto copy = std::make_unique<ValueExpression>(*expression);
  EXPECT_EQ(copy->compiled().get(), expression->compiled().get());
  EXPECT_EQ(expression->compiled().use_count(), 2);
  ValueExpression kept = *copy;
  copy.reset();
  expression = fail("dropped");
  EXPECT_EQ(kept.evaluate_float(kNoon), 5.0f);
  EXPECT_EQ(kept.debug_text(), "ValueExpression(\"$second % 10\")");
  EXPECT_EQ(value_expression_debug_text(ValueExpression("a \"b\"\\", kept.compiled())),
            "ValueExpression(\"a \\\"b\\\"\\\\\")");
}

TEST(ValueExpression, EvaluatesFromSeveralThreadsAtOnce) {
  // Four threads each copy the expression and evaluate it 2000 times concurrently. With Hours24
  // the if picks $hour, the second is fixed at 7, and the millisecond stays between 100 and 999,
  // so len(str::from($millisecond)) is always 3. Each expected value is therefore hour × 10000 +
  // minute × 100 + 10, at most 235910, which a float holds exactly.
  auto expression = ValueExpression::compile(
      "if($timeformat == 12, $hour12, $hour) * 10000 + $minute * 100 + $second + len(str::from($millisecond))",
      face_options());
  ASSERT_TRUE(expression);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ValueExpression mine = *expression;
      for (std::uint32_t k = 0; k < 2000; ++k) {
        TimeOfDay time{(k + static_cast<std::uint32_t>(t)) % 24, k % 60, 7, 100 + k % 900};
        float expected = static_cast<float>(time.hour * 10000 + time.minute * 100 + 7 + 3);
        if (mine.evaluate_float(time) != expected) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(TranslateFormulaError, WordsUnknownVariablesAndDollarNames) {
  using K = FormulaError::Kind;
  // Only an identifier starting with "__" counts as a rewritten variable, so "_" and "a__b" get
  // the hint. In other messages each pair of underscores becomes one $, so "___" gives "$_".
  EXPECT_EQ(translate_formula_error({K::UnknownVariable, "__hour"}), "unknown variable $hour");
  EXPECT_EQ(translate_formula_error({K::UnknownVariable, "__"}), "unknown variable $");
  EXPECT_EQ(translate_formula_error({K::UnknownVariable, "_"}),
            "unknown name _: variables are written with $, such as $hour");
  EXPECT_EQ(translate_formula_error({K::UnknownVariable, "a__b"}),
            "unknown name a__b: variables are written with $, such as $hour");
  EXPECT_EQ(translate_formula_error({K::Other, "x ___ y____"}), "x $_ y$$");
}

}  // namespace
}  // namespace quorvella
