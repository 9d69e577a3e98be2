// Formulas of the face metadata: compiling a formula text together with the
// face's options, and evaluating it at a time of day.
//
// A compiled formula is immutable and shared by reference count; any thread
// may evaluate it, several at once. Evaluation takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "settings.h"

namespace quorvella {

// A time of day: hour 0 to 23, minute and second 0 to 59, millisecond 0 to 999.
struct TimeOfDay {
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::uint32_t second = 0;
  std::uint32_t millisecond = 0;

  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// The result of a formula: a number, a boolean, a colour or a text.
class FormulaValue {
 public:
  enum class Kind { Number, Boolean, Color, Text };

  static FormulaValue number(double value) { return FormulaValue(value); }
  static FormulaValue boolean(bool value) { return FormulaValue(value); }
  static FormulaValue color(Rgb value) { return FormulaValue(value); }
  static FormulaValue text(std::string value) { return FormulaValue(std::move(value)); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  // "a number", "true or false", "a color" or "a text".
  std::string_view kind_word() const;

  // The payload of that variant; misuse asserts.
  double number_value() const;
  bool boolean_value() const;
  Rgb color_value() const;
  const std::string& text_value() const;

  // Kind tests: the value, or a text that reads as one (trimmed; a colour
  // text as parse_color reads it). None otherwise.
  std::optional<bool> as_bool() const;
  std::optional<Rgb> as_color() const;
  std::optional<double> as_number() const;

  friend bool operator==(const FormulaValue&, const FormulaValue&) = default;

 private:
  template <typename T>
  explicit FormulaValue(T value) : value_(std::in_place_type<T>, std::move(value)) {}

  std::variant<double, bool, Rgb, std::string> value_;
};

// A compiled formula. The one implementation comes from compile_formula;
// tests may provide their own.
class CompiledExpression {
 public:
  virtual ~CompiledExpression() = default;

  // Evaluates at the time, or with no time (then $hour and its siblings are
  // not defined). Fails with the bare, translated error text.
  [[nodiscard]] virtual Result<FormulaValue> evaluate(const std::optional<TimeOfDay>& time) const = 0;

  // Whether the formula reads or writes the variable (name without "$").
  virtual bool uses(std::string_view variable) const = 0;
};

// Compiles a formula text with a snapshot of the face's options (later
// changes of the map are not seen). Fails with the translated compile error.
[[nodiscard]] Result<std::shared_ptr<const CompiledExpression>> compile_formula(std::string_view text,
                                                                               const OptionMap& options);

// A compiled formula with its text as the face author wrote it. Copies share
// one compiled formula.
class ValueExpression {
 public:
  ValueExpression(std::string text, std::shared_ptr<const CompiledExpression> compiled);

  // Compiles the text and tries it once at 00:00:00.000. Fails with
  // "formula '{}' does not parse: {}" or "formula '{}' fails: {}".
  [[nodiscard]] static Result<ValueExpression> compile(std::string_view text, const OptionMap& options);

  const std::string& text() const { return text_; }
  const std::shared_ptr<const CompiledExpression>& compiled() const { return compiled_; }

  // Fails with "formula '{}' fails: {}".
  [[nodiscard]] Result<FormulaValue> evaluate(const std::optional<TimeOfDay>& time) const;

  // The value as a 32-bit float: a number, 1 or 0 for a boolean, a text that
  // reads as a number; 0 for a colour, another text and any failure. Logs
  // nothing. Meant for every frame.
  float evaluate_float(const std::optional<TimeOfDay>& time) const;

  // ValueExpression("the text") with the text's usual escapes.
  std::string debug_text() const;

 private:
  std::string text_;
  std::shared_ptr<const CompiledExpression> compiled_;
};

std::string value_expression_debug_text(const ValueExpression& expression);

// An error of the formula language before the program words it.
struct FormulaError {
  enum class Kind {
    // A variable the context does not define; `text` is its identifier as
    // rewritten ("__hour" for $hour).
    UnknownVariable,
    // Any other error; `text` is the language's message.
    Other,
  };
  Kind kind = Kind::Other;
  std::string text;
};

// The program's wording of a language error: "unknown variable ${}" or
// "unknown name {}: variables are written with $, such as $hour" for unknown
// variables; otherwise the text with every "__" written as "$".
std::string translate_formula_error(const FormulaError& error);

// The author's text in the language proper: $name becomes __name, the word
// operators (and, or, not, lt, le, gt, ge) their symbols, a six-digit colour
// after "#" a string of its lower-case form.
std::string rewrite_formula(std::string_view text);

}  // namespace quorvella
