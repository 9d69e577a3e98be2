/*
 * Bridges an author's formula text and the formula language. rewrite_formula turns $-variables,
 * word operators and #rrggbb colours into the language's own syntax, and translate_formula_error
 * turns the language's errors back into $-notation. compile_formula hands the text and options to
 * formula::Program::compile and returns the program through its CompiledExpression interface.
 * FormulaValue holds one of four result kinds in a variant whose index doubles as its Kind, with
 * conversions from text. ValueExpression pairs the author's text with a shared compiled formula,
 * tries the formula once when compiling, and prefixes later evaluation errors with that text.
 */
#include "metadata/formula/expression.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "format.h"
#include "metadata/formula/lexical.h"
#include "metadata/formula/program.h"
#include "unicode.h"

namespace quorvella {
namespace {

using formula::is_ascii_digit;
using formula::is_ascii_letter;
using formula::is_name_char;

// Surrounding white space is trimmed before parsing, so " 42 " reads as 42 while "1e3x" reads as
// none.
std::optional<double> read_number_text(std::string_view text) {
  return formula::parse_float(trim_white_space(text), true);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string rewrite_formula(std::string_view text) {
  // Each entry maps a word operator to its symbol. A word is replaced only when its whole run of
  // name characters matches, case-sensitively, so "and_x", "lt2" and "AND" stay as written.
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"and", "&&"}, {"or", "||"}, {"not", "!"}, {"lt", "<"}, {"le", "<="}, {"gt", ">"}, {"ge", ">="},
  };
  std::string out;
  out.reserve(text.size() + 8);
  bool in_string = false;
  std::size_t i = 0;
  // Returns the first index at or after from whose character accept refuses, or text.size(). The
  // variable, word and colour branches all measure their runs with it.
  auto run_end = [&](std::size_t from, auto accept) {
    while (from < text.size() && accept(text[from])) ++from;
    return from;
  };
  while (i < text.size()) {
    char c = text[i];
    if (in_string) {
      out.push_back(c);
      ++i;
      if (c == '"') {
        in_string = false;
      } else if (c == '\\' && i < text.size()) {
        out.push_back(text[i]);
        ++i;
      }
      continue;
    }
    if (c == '"') {
      out.push_back(c);
      in_string = true;
      ++i;
    } else if (c == '$') {
      std::size_t end = run_end(i + 1, is_name_char);
      out += "__";
      out.append(text.substr(i + 1, end - i - 1));
      i = end;
    } else if (is_ascii_letter(c)) {
      std::size_t end = run_end(i, is_name_char);
      std::string_view word = text.substr(i, end - i);
      auto it = std::find_if(std::begin(kWords), std::end(kWords), [&](const auto& w) { return w.first == word; });
      if (it != std::end(kWords)) {
        out.push_back(' ');
        out += it->second;
        out.push_back(' ');
      } else {
        out += word;
      }
      i = end;
    } else if (c == '#') {
      std::size_t end = run_end(i + 1, [](char d) { return is_ascii_letter(d) || is_ascii_digit(d); });
      std::string_view run = text.substr(i + 1, end - i - 1);
      std::optional<Rgb> color = run.size() == 6 ? parse_color(run) : std::nullopt;
      if (color) {
        out.push_back('"');
        out += format_color(*color);
        out.push_back('"');
      } else {
        out.append(text.substr(i, end - i));
      }
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::string translate_formula_error(const FormulaError& error) {
  // An unknown identifier that starts with "__" came from a $-variable, so the prefix is written
  // back as "$". Any other identifier, such as "hour" or "a__b", gets the hint to use $.
  if (error.kind == FormulaError::Kind::UnknownVariable) {
    if (error.text.size() >= 2 && error.text.starts_with("__")) return "unknown variable $" + error.text.substr(2);
    return fmt::format("unknown name {}: variables are written with $, such as $hour", error.text);
  }
  std::string out;
  out.reserve(error.text.size());
  // Every non-overlapping "__", scanned left to right, becomes one "$", and i skips the second
  // underscore. For example, "x ___ y____" gives "x $_ y$$". Quoted values inside the message are
  // changed as well.
  for (std::size_t i = 0; i < error.text.size(); ++i) {
    if (error.text.compare(i, 2, "__") == 0) {
      out.push_back('$');
      ++i;
    } else {
      out.push_back(error.text[i]);
    }
  }
  return out;
}

Result<std::shared_ptr<const CompiledExpression>> compile_formula(std::string_view text, const OptionMap& options) {
  // TRY_ASSIGN returns a compile failure as this function's result. On success the Program pointer
  // converts to its CompiledExpression base and keeps the same reference count.
  TRY_ASSIGN(std::shared_ptr<const formula::Program> program, formula::Program::compile(text, options));
  return std::shared_ptr<const CompiledExpression>(std::move(program));
}

// ---------------------------------------------------------------------------

std::string_view FormulaValue::kind_word() const {
  // Ordered like the variant's alternatives (double, bool, Rgb, std::string), because the variant
  // index selects the word.
  static constexpr std::string_view kWords[] = {"a number", "true or false", "a color", "a text"};
  return kWords[value_.index()];
}

// Each accessor below asserts the kind first, then reads the alternative at the index that matches
// its Kind.
double FormulaValue::number_value() const {
  QV_ASSERT(kind() == Kind::Number, "number_value() of a formula value that is no number");
  return std::get<0>(value_);
}

bool FormulaValue::boolean_value() const {
  QV_ASSERT(kind() == Kind::Boolean, "boolean_value() of a formula value that is no boolean");
  return std::get<1>(value_);
}

Rgb FormulaValue::color_value() const {
  QV_ASSERT(kind() == Kind::Color, "color_value() of a formula value that is no colour");
  return std::get<2>(value_);
}

const std::string& FormulaValue::text_value() const {
  QV_ASSERT(kind() == Kind::Text, "text_value() of a formula value that is no text");
  return std::get<3>(value_);
}

// Only the exact lower-case words count, after trimming: " true\n" is true, while "True" is none.
std::optional<bool> FormulaValue::as_bool() const {
  if (kind() == Kind::Boolean) return boolean_value();
  if (kind() == Kind::Text) {
    std::string_view text = trim_white_space(text_value());
    if (text == "true") return true;
    if (text == "false") return false;
  }
  return std::nullopt;
}

std::optional<Rgb> FormulaValue::as_color() const {
  if (kind() == Kind::Color) return color_value();
  // A text converts as parse_color reads it, so "ff0000" gives {255, 0, 0). Numbers and booleans
  // never convert.
  if (kind() == Kind::Text) return parse_color(text_value());
  return std::nullopt;
}

std::optional<double> FormulaValue::as_number() const {
  if (kind() == Kind::Number) return number_value();
  if (kind() == Kind::Text) return read_number_text(text_value());
  return std::nullopt;
}

// ---------------------------------------------------------------------------

ValueExpression::ValueExpression(std::string text, std::shared_ptr<const CompiledExpression> compiled)
    : text_(std::move(text)), compiled_(std::move(compiled)) {
  // Every method dereferences compiled_ without a check, so a null pointer is refused here.
  QV_ASSERT(compiled_ != nullptr, "a ValueExpression needs a compiled formula");
}

Result<ValueExpression> ValueExpression::compile(std::string_view text, const OptionMap& options) {
  auto compiled = compile_formula(text, options);
  if (!compiled) return fail("formula '{}' does not parse: {}", text, compiled.error().message);
  ValueExpression expression(std::string(text), std::move(compiled).value());
  // The trial run at 00:00:00.000 catches formulas that parse but cannot evaluate, such as "10 /
  // $hour" dividing by zero at hour 0, or "$x = 1". The trial's value is discarded and only its
  // error is kept.
  auto trial = expression.compiled_->evaluate(TimeOfDay{});
  if (!trial) return fail("formula '{}' fails: {}", text, trial.error().message);
  return expression;
}

Result<FormulaValue> ValueExpression::evaluate(const std::optional<TimeOfDay>& time) const {
  auto value = compiled_->evaluate(time);
  if (!value) return fail("formula '{}' fails: {}", text_, value.error().message);
  return value;
}

float ValueExpression::evaluate_float(const std::optional<TimeOfDay>& time) const {
  auto value = compiled_->evaluate(time);
  // A failure, a colour and a text that does not read as a number all give 0, and no error text is
  // built. A caller therefore cannot tell these cases from a real 0.
  if (!value) return 0;
  switch (value->kind()) {
    case FormulaValue::Kind::Number: return static_cast<float>(value->number_value());
    case FormulaValue::Kind::Boolean: return value->boolean_value() ? 1.0f : 0.0f;
    case FormulaValue::Kind::Text: return static_cast<float>(read_number_text(value->text_value()).value_or(0));
    case FormulaValue::Kind::Color: return 0;
  }
  // Reached only if kind() yields a value outside the four enumerators.
  return 0;
}

std::string ValueExpression::debug_text() const { return "ValueExpression(" + quorvella::quoted(text_) + ")"; }

std::string value_expression_debug_text(const ValueExpression& expression) { return expression.debug_text(); }

}  // namespace quorvella
