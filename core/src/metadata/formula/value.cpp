/*
 * Turns formula values into text and compares them. The plain form shows strings in quotes, floats
 * in fixed notation and tuples in parentheses; the debug form wraps each value in its kind's name.
 * Both recurse through tuples by calling each other's append functions, so a nested tuple is
 * written into one buffer, and text_of and debug_of only wrap them in a fresh string. fail_with
 * and expected fill a FormulaError and return false, so callers can return their result directly.
 */
#include "metadata/formula/value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "format.h"

namespace quorvella::formula {
namespace {

// Fixed notation, never an exponent: 1e20 becomes 100000000000000000000. NaN and the infinities
// are written as words before to_chars is reached.
void append_float_text(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
  } else if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
  } else {
    // Fixed notation of a double takes at most 17 significant digits plus up
    // to 324 leading zeros.
    std::array<char, 400> buffer;
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed);
    out.append(buffer.data(), result.ptr);
  }
}

void append_float_debug(std::string& out, double x) {
  if (std::isnan(x) || std::isinf(x)) return append_float_text(out, x);
  std::array<char, 64> buffer;
  // The shortest form that reads back to the same double, in fixed or scientific notation,
  // whichever is shorter. 3.0 comes out as "3", and the step below makes it "3.0".
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
  std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  std::size_t e = text.find('e');
  if (e == std::string_view::npos) {
    out += text;
    if (text.find('.') == std::string_view::npos) out += ".0";
    return;
  }
  // 1e+20 is written 1e20, 1e-07 as 1e-7.
  out += text.substr(0, e + 1);
  std::string_view exponent = text.substr(e + 1);
  // A minus sign is kept and a plus is dropped. Leading zeros go, but one digit always stays, so
  // e+00 becomes e0.
  if (exponent.front() == '-') out.push_back('-');
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

}  // namespace

std::string_view kind_name(Kind kind) {
  static constexpr std::string_view kNames[] = {"String", "Float", "Int", "Boolean", "Tuple", "Empty"};
  // Indexed by the enum's value, so this array must list the kinds in Kind's order.
  return kNames[static_cast<int>(kind)];
}

void append_tuple_text(std::string& out, std::span<const Value> items) {
  out.push_back('(');
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out += ", ";
    append_text(out, items[k]);
  }
  out.push_back(')');
}

void append_text(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::String:
      // The plain form writes the raw contents, so quotes inside the string are not escaped. The
      // debug form quotes with escaping.
      out.push_back('"');
      out += v.s;
      out.push_back('"');
      break;
    case Kind::Float: append_float_text(out, v.f); break;
    case Kind::Int: fmt::format_to(std::back_inserter(out), "{}", v.i); break;
    case Kind::Boolean: out += v.b ? "true" : "false"; break;
    case Kind::Tuple: append_tuple_text(out, v.t); break;
    case Kind::Empty: out += "()"; break;
  }
}

std::string text_of(const Value& v) {
  std::string out;
  append_text(out, v);
  return out;
}

void append_tuple_debug(std::string& out, std::span<const Value> items) {
  out += "Tuple([";
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out += ", ";
    append_debug(out, items[k]);
  }
  out += "])";
}

void append_debug(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::String: out += "String(" + quorvella::quoted(v.s) + ")"; break;
    case Kind::Float:
      out += "Float(";
      append_float_debug(out, v.f);
      out.push_back(')');
      break;
    case Kind::Int: fmt::format_to(std::back_inserter(out), "Int({})", v.i); break;
    case Kind::Boolean: out += v.b ? "Boolean(true)" : "Boolean(false)"; break;
    case Kind::Tuple: append_tuple_debug(out, v.t); break;
    case Kind::Empty: out += "Empty"; break;
  }
}

std::string debug_of(const Value& v) {
  std::string out;
  append_debug(out, v);
  return out;
}

bool values_equal(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::String: return a.s == b.s;
    // Compared with ==, so a NaN never equals itself and 0.0 equals -0.0.
    case Kind::Float: return a.f == b.f;
    case Kind::Int: return a.i == b.i;
    case Kind::Boolean: return a.b == b.b;
    case Kind::Tuple:
      // The sizes are checked first because this std::equal reads as many items of b as a has.
      // Items are compared recursively, so nested tuples work too.
      return a.t.size() == b.t.size() && std::equal(a.t.begin(), a.t.end(), b.t.begin(), values_equal);
    case Kind::Empty: return true;
  }
  // Reached only for a kind outside the listed enumerators.
  return false;
}

bool fail_with(FormulaError& error, std::string text) {
  error.kind = FormulaError::Kind::Other;
  error.text = std::move(text);
  return false;
}

// For example, "Int" and "Float(2.5)" give "Expected a Value::Int, but got Float(2.5).".
bool expected(FormulaError& error, std::string_view what, const std::string& got) {
  return fail_with(error, fmt::format("Expected a Value::{}, but got {}.", what, got));
}

}  // namespace quorvella::formula
