/*
 * Evaluates the formula operators on Values. apply_operator checks the operand count, handles
 * negation, not, equality, and and or itself, and passes arithmetic and ordering to the two
 * helpers. Each path either writes the result into out and returns true, or records a message in
 * the error and returns false. Two integers stay an integer where the result fits; a float
 * operand, and every power, gives a float.
 */
#include "metadata/formula/operators.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "metadata/formula/tree.h"

namespace quorvella::formula {
namespace {

// Add also concatenates two strings; a string mixed with a number fails, and the message names
// both kinds.
bool arithmetic(Op op, const Value& a, const Value& b, Value& out, FormulaError& error) {
  if (op == Op::Add) {
    auto number_or_string = [&](const Value& v) {
      return is_number(v) || v.kind == Kind::String || expected(error, "Number or a Value::String", debug_of(v));
    };
    if (!number_or_string(a) || !number_or_string(b)) return false;
    if (a.kind == Kind::String && b.kind == Kind::String) {
      out.set_string(a.s + b.s);
      return true;
    }
    if (a.kind == Kind::String || b.kind == Kind::String) {
      return fail_with(error, fmt::format("The operator Add was called with a wrong combination of types: [{}, {}]",
                                          kind_name(a.kind), kind_name(b.kind)));
    }
  } else if (!expect_number(a, error) || !expect_number(b, error)) {
    return false;
  }
  // Power always goes through std::pow on doubles, so 2 ^ 3 gives the float 8.0, not the integer
  // 8.
  if (op == Op::Exp) {
    out.set_float(std::pow(as_float(a), as_float(b)));
    return true;
  }
  // Two integers are computed with overflow checks, so a result outside the 64-bit range fails
  // with the matching message.
  if (a.kind == Kind::Int && b.kind == Kind::Int) {
    std::int64_t r = 0;
    bool failed = false;
    const char* form = "";
    switch (op) {
      case Op::Add: failed = __builtin_add_overflow(a.i, b.i, &r); form = "Error adding {} + {}"; break;
      case Op::Sub: failed = __builtin_sub_overflow(a.i, b.i, &r); form = "Error subtracting {} - {}"; break;
      case Op::Mul: failed = __builtin_mul_overflow(a.i, b.i, &r); form = "Error multiplying {} * {}"; break;
      case Op::Div:
      case Op::Mod:
        // Dividing the lowest 64-bit value by -1 has no 64-bit result, so it fails like a zero
        // divisor. Both checks come before the division is done.
        failed = b.i == 0 || (a.i == std::numeric_limits<std::int64_t>::min() && b.i == -1);
        form = op == Op::Div ? "Error dividing {} / {}" : "Error modulating {} % {}";
        if (!failed) r = op == Op::Div ? a.i / b.i : a.i % b.i;
        break;
      default: break;
    }
    if (failed) return fail_with(error, fmt::format(fmt::runtime(form), text_of(a), text_of(b)));
    out.set_int(r);
    return true;
  }
  // Mixed or float operands follow IEEE rules with no error: x / 0.0 gives an infinity or NaN, and
  // fmod by zero gives NaN.
  double x = as_float(a);
  double y = as_float(b);
  double r = op == Op::Add ? x + y : op == Op::Sub ? x - y : op == Op::Mul ? x * y : op == Op::Div ? x / y : std::fmod(x, y);
  out.set_float(r);
  return true;
}

bool compare(Op op, const Value& a, const Value& b, Value& out, FormulaError& error) {
  auto number_or_string = [&](const Value& v) {
    return is_number(v) || v.kind == Kind::String || expected(error, "Number or a Value::String", debug_of(v));
  };
  if (!number_or_string(a) || !number_or_string(b)) return false;
  // The value 2 marks a NaN on either side, and every ordering operator is then false.
  int order;  // -1, 0, 1; 2 for unordered
  if (a.kind == Kind::String && b.kind == Kind::String) {
    int c = a.s.compare(b.s);
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
  } else if (a.kind == Kind::Int && b.kind == Kind::Int) {
    order = a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
  } else {
    // This is reached with a float, or with one string and one number; in the second case
    // expect_number fails the string.
    if (!expect_number(a, error) || !expect_number(b, error)) return false;
    double x = as_float(a);
    double y = as_float(b);
    order = x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;
  }
  bool r = false;
  switch (op) {
    case Op::Gt: r = order == 1; break;
    case Op::Lt: r = order == -1; break;
    case Op::Geq: r = order == 1 || order == 0; break;
    // The default branch serves Leq.
    default: r = order == -1 || order == 0; break;
  }
  out.set_boolean(r);
  return true;
}

}  // namespace

bool apply_operator(Op op, Value* operands, std::size_t count, Value& out, FormulaError& error) {
  std::size_t wanted = operand_count(op);
  if (count != wanted) {
    return fail_with(error, fmt::format("An operator expected {} arguments, but got {}.", wanted, count));
  }
  Value& a = operands[0];
  switch (op) {
    case Op::Neg:
      if (!expect_number(a, error)) return false;
      if (a.kind == Kind::Float) {
        out.set_float(-a.f);
      } else if (a.i == std::numeric_limits<std::int64_t>::min()) {
        return fail_with(error, fmt::format("Error negating -{}", a.i));
      } else {
        out.set_int(-a.i);
      }
      return true;
    case Op::Not:
      if (!expect_boolean(a, error)) return false;
      out.set_boolean(!a.b);
      return true;
    case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::Mod: case Op::Exp:
      return arithmetic(op, a, operands[1], out, error);
    // Equality goes through values_equal for any kinds, and it always succeeds.
    case Op::Eq: out.set_boolean(values_equal(a, operands[1])); return true;
    case Op::Neq: out.set_boolean(!values_equal(a, operands[1])); return true;
    case Op::Gt: case Op::Lt: case Op::Geq: case Op::Leq:
      return compare(op, a, operands[1], out, error);
    case Op::And:
    case Op::Or:
      if (!expect_boolean(a, error) || !expect_boolean(operands[1], error)) return false;
      out.set_boolean(op == Op::And ? (a.b && operands[1].b) : (a.b || operands[1].b));
      return true;
    default:
      // Every other operator, the assignment forms among them, fails here.
      return fail_with(error, "Cannot manipulate context");
  }
}

}  // namespace quorvella::formula
