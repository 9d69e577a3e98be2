/*
 * Looks up a formula function by its written name and runs it on its evaluated arguments. The name
 * is matched against kFunctions to give a Function, and call_function then dispatches on that
 * Function. Helpers check the argument shape: a single value, or a tuple of a given length and
 * element kinds. On a mismatch a helper fills `error` and returns false, and `out` is written only
 * on success. Colour calls are handed to call_color_function. Functions of one number that are not
 * handled by name fall through to float_function.
 */
#include "metadata/formula/functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "format.h"
#include "metadata/formula/color.h"
#include "metadata/formula/text_case.h"
#include "unicode.h"

namespace quorvella::formula {
namespace {

// One entry of the name table. The name is kept in full, with any math:: or str:: prefix, so "abs"
// alone does not match "math::abs".
struct FunctionName {
  std::string_view name;
  Function function;
};

// The context's colour functions come first, then the built-ins.
constexpr FunctionName kFunctions[] = {
    {"mix", Function::Mix}, {"darken", Function::Darken}, {"lighten", Function::Lighten},
    {"if", Function::If}, {"min", Function::Min}, {"max", Function::Max},
    {"floor", Function::Floor}, {"round", Function::Round}, {"ceil", Function::Ceil},
    {"math::abs", Function::Abs}, {"math::ln", Function::Ln}, {"math::log2", Function::Log2},
    {"math::log10", Function::Log10}, {"math::exp", Function::Exp}, {"math::exp2", Function::Exp2},
    {"math::sqrt", Function::Sqrt}, {"math::cbrt", Function::Cbrt}, {"math::sin", Function::Sin},
    {"math::cos", Function::Cos}, {"math::tan", Function::Tan}, {"math::asin", Function::Asin},
    {"math::acos", Function::Acos}, {"math::atan", Function::Atan}, {"math::sinh", Function::Sinh},
    {"math::cosh", Function::Cosh}, {"math::tanh", Function::Tanh}, {"math::asinh", Function::Asinh},
    {"math::acosh", Function::Acosh}, {"math::atanh", Function::Atanh}, {"math::log", Function::Log},
    {"math::pow", Function::Pow}, {"math::atan2", Function::Atan2}, {"math::hypot", Function::Hypot},
    {"math::is_nan", Function::IsNan}, {"math::is_finite", Function::IsFinite},
    {"math::is_infinite", Function::IsInfinite}, {"math::is_normal", Function::IsNormal},
    {"len", Function::Len}, {"typeof", Function::Typeof}, {"contains", Function::Contains},
    {"contains_any", Function::ContainsAny}, {"str::to_lowercase", Function::Lowercase},
    {"str::to_uppercase", Function::Uppercase}, {"str::trim", Function::Trim}, {"str::from", Function::StrFrom},
    {"str::substring", Function::Substring}, {"bitand", Function::BitAnd}, {"bitor", Function::BitOr},
    {"bitxor", Function::BitXor}, {"bitnot", Function::BitNot}, {"shl", Function::Shl}, {"shr", Function::Shr},
};

// Gives a different error for a value that is not a tuple than for a tuple of the wrong length.
// This lets callers index items[0..count-1] after it succeeds.
bool expect_tuple(const Arguments& args, std::size_t count, FormulaError& error) {
  if (!args.is_tuple()) return expected(error, "Tuple", args.debug());
  if (args.items.size() != count) {
    return fail_with(error, fmt::format("Expected a Value::Tuple of length {}, but got {}.", count, args.debug()));
  }
  return true;
}

// The one argument of a function of one value of a kind.
Value* single_of(const Arguments& args, Kind kind, std::string_view what, FormulaError& error) {
  // An Int is accepted where a Float is asked for, so math::sqrt(4) works as math::sqrt(4.0)
  // would. A tuple never fits, because `single` is null for one.
  bool fits = args.single && (args.single->kind == kind || (kind == Kind::Float && args.single->kind == Kind::Int));
  if (!fits) {
    expected(error, what, args.debug());
    return nullptr;
  }
  // The pointer is non-const and points into the caller's argument, so a caller may move from it.
  return args.single;
}

Value* number_of(const Arguments& args, FormulaError& error) {
  return single_of(args, Kind::Float, "Float or Value::Int", error);
}

// The kinds that may be searched for by contains and contains_any; tuples and any other kind are
// rejected.
bool is_plain_value(const Value& v) {
  return v.kind == Kind::String || v.kind == Kind::Int || v.kind == Kind::Float || v.kind == Kind::Boolean;
}

constexpr std::string_view kPlainKinds = "[String, Int, Float, Boolean]";

// mix takes two colours and darken and lighten take one, so the tuple must have colors + 1 items,
// with the share last. For example, mix("#fff", "#000", 0.5) has three items.
bool call_color_function(ColorFunction function, const Arguments& args, Value& out, FormulaError& error) {
  std::size_t colors = function == ColorFunction::Mix ? 2 : 1;
  // Each way the call can be malformed gives this one message showing the expected form, so the
  // user is never told which element was wrong.
  auto wrong = [&] {
    std::string_view form = function == ColorFunction::Mix      ? "mix(color, color, share)"
                            : function == ColorFunction::Darken ? "darken(color, share)"
                                                                : "lighten(color, share)";
    return fail_with(error, fmt::format("Error: write {}", form));
  };
  if (!args.is_tuple() || args.items.size() != colors + 1) return wrong();
  // collect_colors
  std::array<Rgb, 2> rgb;
  for (std::size_t k = 0; k < colors; ++k) {
    if (args.items[k].kind != Kind::String) return wrong();
    auto color = parse_color(args.items[k].s);
    if (!color) return wrong();
    // rgb has room for two colours, but only the first `colors` are filled. Only that many are
    // passed on through the span below.
    rgb[k] = *color;
  }
  const Value& share = args.items[colors];
  if (!is_number(share)) return wrong();
  out.set_string(format_color(mix_colors(function, std::span<const Rgb>(rgb.data(), colors), as_float(share))));
  return true;
}

// Handles the functions of one number. The argument goes through as_float, so an Int input gives a
// Float result, for example floor(3) gives 3.0. The four is_ tests return a Boolean instead of a
// Float.
bool float_function(Function function, const Arguments& args, Value& out, FormulaError& error) {
  Value* v = number_of(args, error);
  if (!v) return false;
  double x = as_float(*v);
  double r = 0;
  switch (function) {
    case Function::Floor: r = std::floor(x); break;
    case Function::Round: r = std::round(x); break;
    case Function::Ceil: r = std::ceil(x); break;
    case Function::Ln: r = std::log(x); break;
    case Function::Log2: r = std::log2(x); break;
    case Function::Log10: r = std::log10(x); break;
    case Function::Exp: r = std::exp(x); break;
    case Function::Exp2: r = std::exp2(x); break;
    case Function::Sqrt: r = std::sqrt(x); break;
    case Function::Cbrt: r = std::cbrt(x); break;
    case Function::Sin: r = std::sin(x); break;
    case Function::Cos: r = std::cos(x); break;
    case Function::Tan: r = std::tan(x); break;
    case Function::Asin: r = std::asin(x); break;
    case Function::Acos: r = std::acos(x); break;
    case Function::Atan: r = std::atan(x); break;
    case Function::Sinh: r = std::sinh(x); break;
    case Function::Cosh: r = std::cosh(x); break;
    case Function::Tanh: r = std::tanh(x); break;
    case Function::Asinh: r = std::asinh(x); break;
    case Function::Acosh: r = std::acosh(x); break;
    case Function::Atanh: r = std::atanh(x); break;
    case Function::IsNan: out.set_boolean(std::isnan(x)); return true;
    case Function::IsFinite: out.set_boolean(std::isfinite(x)); return true;
    case Function::IsInfinite: out.set_boolean(std::isinf(x)); return true;
    case Function::IsNormal: out.set_boolean(std::isnormal(x)); return true;
    default: break;
  }
  out.set_float(r);
  return true;
}

// Reads both items as doubles only after both have passed the number check, so a failure leaves a
// and b unset.
bool two_numbers(const Arguments& args, double& a, double& b, FormulaError& error) {
  if (!expect_tuple(args, 2, error) || !expect_number(args.items[0], error) || !expect_number(args.items[1], error)) {
    return false;
  }
  a = as_float(args.items[0]);
  b = as_float(args.items[1]);
  return true;
}

// Unlike two_numbers, a Float is refused here: the bit and shift functions take only Int operands.
bool two_ints(const Arguments& args, std::int64_t& a, std::int64_t& b, FormulaError& error) {
  if (!expect_tuple(args, 2, error) || !expect_int(args.items[0], error) || !expect_int(args.items[1], error)) {
    return false;
  }
  a = args.items[0].i;
  b = args.items[1].i;
  return true;
}

// Ints and Floats are tracked apart so that an Int extreme stays an Int. NaN elements are skipped,
// and a non-number element fails the whole call.
bool min_max(bool is_min, const Arguments& args, Value& out, FormulaError& error) {
  if (!args.is_tuple()) return expected(error, "Tuple", args.debug());
  bool have_int = false;
  bool have_float = false;
  std::int64_t int_extreme = 0;
  double float_extreme = 0;
  for (const Value& v : args.items) {
    if (!expect_number(v, error)) return false;
    if (v.kind == Kind::Int) {
      if (!have_int || (is_min ? v.i < int_extreme : v.i > int_extreme)) int_extreme = v.i;
      have_int = true;
    } else if (!std::isnan(v.f)) {
      if (!have_float || (is_min ? v.f < float_extreme : v.f > float_extreme)) float_extreme = v.f;
      have_float = true;
    }
  }
  // An empty tuple also lands here, so min() and max() give NaN rather than an error.
  if (!have_int && !have_float) {
    // Only NaN elements.
    out.set_float(std::numeric_limits<double>::quiet_NaN());
  } else if (have_int && (!have_float || (is_min ? static_cast<double>(int_extreme) < float_extreme
                                                 : static_cast<double>(int_extreme) > float_extreme))) {
    out.set_int(int_extreme);
  } else {
    out.set_float(float_extreme);
  }
  return true;
}

// Any byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character, and the end of the
// text is also a boundary. The index must lie in [0, size].
bool is_char_boundary(std::string_view text, std::int64_t index) {
  return index == static_cast<std::int64_t>(text.size()) ||
         (static_cast<unsigned char>(text[static_cast<std::size_t>(index)]) & 0xc0) != 0x80;
}

bool substring(const Arguments& args, Value& out, FormulaError& error) {
  if (!args.is_tuple()) return expected(error, "Tuple", args.debug());
  // The end bound is optional and defaults to the text's byte length.
  if (args.items.size() < 2 || args.items.size() > 3) {
    return fail_with(error, fmt::format("Expected a Value::Tuple of length 2 to 3, but got {}.", args.debug()));
  }
  if (!expect_string(args.items[0], error) || !expect_int(args.items[1], error)) return false;
  const std::string& text = args.items[0].s;
  std::int64_t start = args.items[1].i;
  std::int64_t end = static_cast<std::int64_t>(text.size());
  if (args.items.size() == 3) {
    if (!expect_int(args.items[2], error)) return false;
    end = args.items[2].i;
  }
  // The range tests come first, and || stops at the first failure, so is_char_boundary never sees
  // an index outside the text. The bounds are in bytes. In "é", which is two bytes, substring("é",
  // 1) fails because index 1 falls inside the character.
  if (start < 0 || end < 0 || start > end || end > static_cast<std::int64_t>(text.size()) ||
      !is_char_boundary(text, start) || !is_char_boundary(text, end)) {
    return fail_with(error, "Tried to access a tuple or string at an invalid index");
  }
  out.set_string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  return true;
}

}  // namespace

// A linear scan over the table. The first exact, case-sensitive match wins.
Function find_function(std::string_view name) {
  for (const FunctionName& f : kFunctions) {
    if (f.name == name) return f.function;
  }
  return Function::Unknown;
}

bool call_function(Function function, std::string_view name, const Arguments& args, Value& out, FormulaError& error) {
  switch (function) {
    case Function::Unknown:
      return fail_with(error, fmt::format("Function identifier is not bound to anything by context: {}.", quorvella::quoted(name)));
    case Function::Mix: return call_color_function(ColorFunction::Mix, args, out, error);
    case Function::Darken: return call_color_function(ColorFunction::Darken, args, out, error);
    case Function::Lighten: return call_color_function(ColorFunction::Lighten, args, out, error);
    case Function::If:
      if (!expect_tuple(args, 3, error) || !expect_boolean(args.items[0], error)) return false;
      // Both branches arrive already evaluated. Only the chosen one is moved out of the arguments
      // into `out`.
      out = std::move(args.items[0].b ? args.items[1] : args.items[2]);
      return true;
    case Function::Min: return min_max(true, args, out, error);
    case Function::Max: return min_max(false, args, out, error);
    case Function::Abs: {
      Value* v = number_of(args, error);
      if (!v) return false;
      if (v->kind == Kind::Int) {
        // The negation is done in unsigned arithmetic, so that no signed negation is performed.
        // For example, -5 becomes 5.
        out.set_int(v->i < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v->i)) : v->i);
      } else {
        out.set_float(std::fabs(v->f));
      }
      return true;
    }
    case Function::Log:
    case Function::Pow:
    case Function::Atan2:
    case Function::Hypot: {
      double a, b;
      if (!two_numbers(args, a, b, error)) return false;
      // log(a, b) is the logarithm of a in base b, worked as ln a / ln b. For example, log(8, 2)
      // gives 3.0.
      double r = function == Function::Log     ? std::log(a) / std::log(b)
                 : function == Function::Pow   ? std::pow(a, b)
                 : function == Function::Atan2 ? std::atan2(a, b)
                                               : std::hypot(a, b);
      out.set_float(r);
      return true;
    }
    case Function::Len:
      if (args.is_tuple()) {
        out.set_int(static_cast<std::int64_t>(args.items.size()));
      } else if (args.single->kind == Kind::String) {
        out.set_int(static_cast<std::int64_t>(args.single->s.size()));
      } else {
        return fail_with(error, fmt::format("Expected one of [String, Tuple], but got {}.", args.debug()));
      }
      return true;
    case Function::Typeof: {
      static constexpr std::string_view kTypes[] = {"string", "float", "int", "boolean", "tuple", "empty"};
      // The name is read from kTypes by the Kind's numeric value, so the table's order must follow
      // the Kind enumerators.
      out.set_string(std::string(kTypes[static_cast<int>(args.is_tuple() ? Kind::Tuple : args.single->kind)]));
      return true;
    }
    case Function::Contains:
    case Function::ContainsAny: {
      if (!expect_tuple(args, 2, error)) return false;
      const Value& haystack = args.items[0];
      const Value& needle = args.items[1];
      // The first item is the tuple that is searched, and values_equal compares each of its
      // elements with the needle.
      if (haystack.kind != Kind::Tuple) return expected(error, "Tuple", debug_of(haystack));
      auto contained = [&](const Value& v) {
        return std::any_of(haystack.t.begin(), haystack.t.end(), [&](const Value& e) { return values_equal(e, v); });
      };
      if (function == Function::Contains) {
        if (!is_plain_value(needle)) {
          return fail_with(error, fmt::format("Expected one of {}, but got {}.", kPlainKinds, debug_of(needle)));
        }
        out.set_boolean(contained(needle));
        return true;
      }
      if (needle.kind != Kind::Tuple) return expected(error, "Tuple", debug_of(needle));
      bool found = false;
      // Every needle element is checked for kind, even after a match is found. The || only skips
      // further searching. An empty needle tuple gives false.
      for (const Value& v : needle.t) {
        if (!is_plain_value(v)) {
          return fail_with(error, fmt::format("Expected one of {}, but got {}.", kPlainKinds, debug_of(v)));
        }
        found = found || contained(v);
      }
      out.set_boolean(found);
      return true;
    }
    case Function::Lowercase:
    case Function::Uppercase:
    case Function::Trim: {
      Value* v = single_of(args, Kind::String, "String", error);
      if (!v) return false;
      // change_case's flag selects uppercase when true and lowercase otherwise.
      out.set_string(function == Function::Trim ? std::string(trim_white_space(v->s))
                                                     : change_case(v->s, function == Function::Uppercase));
      return true;
    }
    case Function::StrFrom:
      if (args.is_tuple()) {
        std::string text;
        append_tuple_text(text, args.items);
        out.set_string(std::move(text));
      } else if (args.single->kind == Kind::String) {
        // A String passes through unchanged and is moved rather than copied. Other single values
        // are converted by text_of.
        out = std::move(*args.single);
      } else {
        out.set_string(text_of(*args.single));
      }
      return true;
    case Function::Substring: return substring(args, out, error);
    case Function::BitAnd:
    case Function::BitOr:
    case Function::BitXor:
    case Function::Shl:
    case Function::Shr: {
      std::int64_t a, b;
      if (!two_ints(args, a, b, error)) return false;
      // Only the low six bits of b count as the shift, so a shift of 65 acts as 1. The and, or and
      // xor results use b in full.
      unsigned count = static_cast<unsigned>(b & 63);
      std::int64_t r = function == Function::BitAnd   ? (a & b)
                       : function == Function::BitOr  ? (a | b)
                       : function == Function::BitXor ? (a ^ b)
                       : function == Function::Shl    ? static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << count)
                                                      : (a >> count);
      out.set_int(r);
      return true;
    }
    case Function::BitNot: {
      Value* v = single_of(args, Kind::Int, "Int", error);
      if (!v) return false;
      out.set_int(~v->i);
      return true;
    }
    // Any Function not named above is one of float_function's one-number functions.
    default: return float_function(function, args, out, error);
  }
}

}  // namespace quorvella::formula
