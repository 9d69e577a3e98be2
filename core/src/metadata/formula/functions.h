// The built-in functions of the formula language: the colour functions of
// the face (mix, darken, lighten) and the language's own (if, min, max, the
// math::, str:: and bit functions, len, typeof, contains).
//
// Internal to the formula modules. Pure functions, for any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "metadata/formula/expression.h"
#include "metadata/formula/value.h"

namespace quorvella::formula {

enum class Function : std::uint8_t {
  Unknown, Mix, Darken, Lighten,
  If, Min, Max, Floor, Round, Ceil, Abs,
  Ln, Log2, Log10, Exp, Exp2, Sqrt, Cbrt, Sin, Cos, Tan, Asin, Acos, Atan, Sinh, Cosh, Tanh, Asinh, Acosh, Atanh,
  Log, Pow, Atan2, Hypot, IsNan, IsFinite, IsInfinite, IsNormal,
  Len, Typeof, Contains, ContainsAny, Lowercase, Uppercase, Trim, StrFrom, Substring,
  BitAnd, BitOr, BitXor, BitNot, Shl, Shr,
};

// The function of the name (as written, with its math:: or str:: part), or
// Unknown.
Function find_function(std::string_view name);

// The argument of a call: one value, or the elements of a tuple.
struct Arguments {
  Value* single = nullptr;
  std::span<Value> items;

  bool is_tuple() const { return single == nullptr; }
  std::string debug() const {
    if (single) return debug_of(*single);
    std::string out;
    append_tuple_debug(out, items);
    return out;
  }
};

// Calls the function with the arguments into `out`; `name` is the name as
// written, for the error of an unknown function. The arguments may be moved
// from. Fails, with the error, when the arguments do not fit the function.
bool call_function(Function function, std::string_view name, const Arguments& args, Value& out, FormulaError& error);

}  // namespace quorvella::formula
