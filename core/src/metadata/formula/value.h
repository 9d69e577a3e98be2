// The values of the formula language (strings, floats, 64-bit integers,
// booleans, tuples and the empty value), their text and debug forms, and the
// errors that name them.
//
// Internal to the formula modules. Pure functions, for any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/formula/expression.h"

namespace quorvella::formula {

enum class Kind : std::uint8_t { String, Float, Int, Boolean, Tuple, Empty };

struct Value {
  Kind kind = Kind::Empty;
  union {
    double f;
    std::int64_t i;
    bool b;
  };
  std::string s;
  std::vector<Value> t;

  Value() : i(0) {}
  static Value string(std::string text) {
    Value v;
    v.set_string(std::move(text));
    return v;
  }
  static Value float_(double x) {
    Value v;
    v.set_float(x);
    return v;
  }
  static Value int_(std::int64_t x) {
    Value v;
    v.set_int(x);
    return v;
  }
  static Value boolean(bool x) {
    Value v;
    v.set_boolean(x);
    return v;
  }

  // A copy of the other value that copies only its own kind's payload.
  void assign(const Value& other) {
    kind = other.kind;
    switch (kind) {
      case Kind::String: s = other.s; break;
      case Kind::Float: f = other.f; break;
      case Kind::Int: i = other.i; break;
      case Kind::Boolean: b = other.b; break;
      case Kind::Tuple: t = other.t; break;
      case Kind::Empty: break;
    }
  }

  // In place, keeping the buffers of an earlier string or tuple.
  void set_float(double x) {
    kind = Kind::Float;
    f = x;
  }
  void set_int(std::int64_t x) {
    kind = Kind::Int;
    i = x;
  }
  void set_boolean(bool x) {
    kind = Kind::Boolean;
    b = x;
  }
  void set_string(std::string text) {
    kind = Kind::String;
    s = std::move(text);
  }
  void set_tuple(std::vector<Value> items) {
    kind = Kind::Tuple;
    t = std::move(items);
  }
};

std::string_view kind_name(Kind kind);

inline bool is_number(const Value& v) { return v.kind == Kind::Int || v.kind == Kind::Float; }
inline double as_float(const Value& v) { return v.kind == Kind::Int ? static_cast<double>(v.i) : v.f; }

// The text form, used by str::from and the arithmetic errors: "text", 1.5,
// 2, true, (1, "a").
void append_text(std::string& out, const Value& v);
void append_tuple_text(std::string& out, std::span<const Value> items);
std::string text_of(const Value& v);

// The debug form, used by the other errors: String("text"), Float(1.5),
// Int(2), Boolean(true), Tuple([Int(1), String("a")]), Empty.
void append_debug(std::string& out, const Value& v);
void append_tuple_debug(std::string& out, std::span<const Value> items);
std::string debug_of(const Value& v);

// Equal kinds with equal payloads (2 and 2.0 differ; NaN differs from itself).
bool values_equal(const Value& a, const Value& b);

// Sets the error to the text (of the kind Other); false, for returning.
bool fail_with(FormulaError& error, std::string text);

// Fails with "Expected a Value::{what}, but got {got}.".
bool expected(FormulaError& error, std::string_view what, const std::string& got);

// True when the value is of the kind; otherwise fails with expected().
inline bool expect_number(const Value& v, FormulaError& error) {
  return is_number(v) || expected(error, "Float or Value::Int", debug_of(v));
}
inline bool expect_int(const Value& v, FormulaError& error) {
  return v.kind == Kind::Int || expected(error, "Int", debug_of(v));
}
inline bool expect_string(const Value& v, FormulaError& error) {
  return v.kind == Kind::String || expected(error, "String", debug_of(v));
}
inline bool expect_boolean(const Value& v, FormulaError& error) {
  return v.kind == Kind::Boolean || expected(error, "Boolean", debug_of(v));
}

}  // namespace quorvella::formula
