#include "metadata/formula/expression.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "format.h"
#include "metadata/formula/color.h"
#include "platform/text/utf.h"
#include "unicode.h"

namespace quorvella {
namespace {

// Deeper formulas are refused at compile time, so that folding and
// evaluating (which recurse along the tree) stay within any thread's stack.
// A chain of one precedence (1 + 2 - 3 + ...) is one level, however long.
constexpr std::size_t kMaxDepth = 200;

// ---------------------------------------------------------------------------
// Unicode scalar values in UTF-8 text. Bytes that do not start a valid
// sequence are taken one at a time as U+FFFD.

struct Scalar {
  char32_t value;
  std::size_t size;
};

Scalar decode(std::string_view text, std::size_t i) {
  std::size_t end = i;
  std::optional<char32_t> value = text::next_utf8(text, end);
  if (!value) return {0xfffd, 1};
  return {*value, end - i};
}

// The White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == ':'; }

// ---------------------------------------------------------------------------
// Number syntax.

// Digits with an optional fraction and exponent (1.5, .5, 5., 1e5, 1e-3), or
// inf, infinity, nan in any letter case; with an optional sign when allowed.
std::optional<double> parse_float(std::string_view text, bool allow_sign) {
  bool negative = false;
  std::string_view body = text;
  if (allow_sign && !body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double value = 0;
  auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero: the decimal exponent of the
    // first significant digit tells which.
    std::size_t e = body.find_first_of("eE");
    std::string_view mantissa = body.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = body.substr(e + 1);
      bool minus = digits.front() == '-';
      if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
      for (char d : digits) exponent = std::min(exponent * 10 + (d - '0'), 100000LL);
      if (minus) exponent = -exponent;
    }
    std::size_t point = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, point);
    std::size_t first = whole.find_first_not_of('0');
    if (first != std::string_view::npos) {
      exponent += static_cast<long long>(whole.size() - first);
    } else if (point != std::string_view::npos) {
      std::string_view fraction = mantissa.substr(point + 1);
      exponent -= static_cast<long long>(std::min(fraction.find_first_not_of('0'), fraction.size()));
    }
    value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// A signed 64-bit literal: 0x hexadecimal, 0b binary, 0o octal, else decimal.
std::optional<std::int64_t> parse_int_literal(std::string_view text) {
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'b' || text[1] == 'o')) {
    base = text[1] == 'x' ? 16 : text[1] == 'b' ? 2 : 8;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------
// Values of the language.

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

std::string_view kind_name(Kind kind) {
  static constexpr std::string_view kNames[] = {"String", "Float", "Int", "Boolean", "Tuple", "Empty"};
  return kNames[static_cast<int>(kind)];
}

bool is_number(const Value& v) { return v.kind == Kind::Int || v.kind == Kind::Float; }
double as_float(const Value& v) { return v.kind == Kind::Int ? static_cast<double>(v.i) : v.f; }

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
  if (exponent.front() == '-') out.push_back('-');
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

void append_text(std::string& out, const Value& v);

void append_tuple_text(std::string& out, std::span<const Value> items) {
  out.push_back('(');
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out += ", ";
    append_text(out, items[k]);
  }
  out.push_back(')');
}

// The text form, used by str::from and the arithmetic errors.
void append_text(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::String:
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

void append_debug(std::string& out, const Value& v);

void append_tuple_debug(std::string& out, std::span<const Value> items) {
  out += "Tuple([";
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out += ", ";
    append_debug(out, items[k]);
  }
  out += "])";
}

// The debug form, used by the other errors.
void append_debug(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::String: out += "String(" + quoted(v.s) + ")"; break;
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
    case Kind::Float: return a.f == b.f;
    case Kind::Int: return a.i == b.i;
    case Kind::Boolean: return a.b == b.b;
    case Kind::Tuple:
      return a.t.size() == b.t.size() && std::equal(a.t.begin(), a.t.end(), b.t.begin(), values_equal);
    case Kind::Empty: return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Unicode case mapping (full mappings; Σ becomes ς at the end of a word).

struct CaseRun {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};

struct CaseSpecial {
  char32_t value;
  const char* utf8;
};

#include "metadata/formula/case_tables.inc"

template <std::size_t N>
std::optional<char32_t> map_by_runs(const CaseRun (&runs)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(runs), std::end(runs), c,
                             [](char32_t value, const CaseRun& run) { return value < run.first; });
  if (it == std::begin(runs)) return std::nullopt;
  const CaseRun& run = *(it - 1);
  if (c > run.last || (c - run.first) % run.stride != 0) return std::nullopt;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

template <std::size_t N>
const char* map_special(const CaseSpecial (&specials)[N], char32_t c) {
  auto it = std::lower_bound(std::begin(specials), std::end(specials), c,
                             [](const CaseSpecial& special, char32_t value) { return special.value < value; });
  return it != std::end(specials) && it->value == c ? it->utf8 : nullptr;
}

bool is_cased(char32_t c) { return map_by_runs(kLowerRuns, c) || map_by_runs(kUpperRuns, c); }

std::string change_case(std::string_view text, bool upper) {
  std::string out;
  out.reserve(text.size());
  char32_t previous = 0;
  for (std::size_t i = 0; i < text.size();) {
    Scalar s = decode(text, i);
    if (s.value == 0xfffd && s.size == 1) {
      out.push_back(text[i]);  // a stray byte stays as it is
    } else if (!upper && s.value == 0x3a3) {
      bool next_cased = i + s.size < text.size() && is_cased(decode(text, i + s.size).value);
      text::append_utf8(out, previous != 0 && is_cased(previous) && !next_cased ? 0x3c2 : 0x3c3);
    } else if (const char* special = upper ? map_special(kUpperSpecial, s.value) : map_special(kLowerSpecial, s.value)) {
      out += special;
    } else {
      auto mapped = upper ? map_by_runs(kUpperRuns, s.value) : map_by_runs(kLowerRuns, s.value);
      text::append_utf8(out, mapped.value_or(s.value));
    }
    previous = s.value;
    i += s.size;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Tokens.

enum class Partial : std::uint8_t { Operator, LParen, RParen, Comma, Semicolon, Space, String, Literal };

struct PartialToken {
  Partial kind;
  char op = 0;                 // Operator
  std::string string = {};     // String: its unescaped text
  std::string_view text = {};  // Literal
};

bool fail_with(FormulaError& error, std::string text) {
  error.kind = FormulaError::Kind::Other;
  error.text = std::move(text);
  return false;
}

bool is_operator_char(char c) {
  switch (c) {
    case '+': case '-': case '*': case '/': case '%': case '^':
    case '=': case '!': case '>': case '<': case '&': case '|':
      return true;
    default:
      return false;
  }
}

// What a reader of the token phases gives next.
enum class Read : std::uint8_t { Token, End, Error };

// Phase 1: characters into partial tokens, one at a time.
class PartialReader {
 public:
  explicit PartialReader(std::string_view text) : text_(text) {}

  Read next(PartialToken& out, FormulaError& error) {
    while (i_ < text_.size()) {
      char c = text_[i_];
      bool comment = c == '/' && i_ + 1 < text_.size() && (text_[i_ + 1] == '*' || text_[i_ + 1] == '/');
      bool literal = !comment && !is_operator_char(c) && c != '(' && c != ')' && c != ',' && c != ';' && c != '"';
      Scalar s = static_cast<unsigned char>(c) < 0x80 ? Scalar{static_cast<char32_t>(c), 1} : decode(text_, i_);
      if (literal && !is_white_space(s.value)) {
        if (literal_start_ == std::string_view::npos) literal_start_ = i_;
        i_ += s.size;
        continue;
      }
      // Whatever ends a literal comes after it.
      if (take_literal(i_, out)) return Read::Token;
      if (comment && text_[i_ + 1] == '*') {
        std::size_t close = text_.find("*/", i_ + 2);
        if (close == std::string_view::npos) return fail(error, "Error: unmatched inline comment");
        i_ = close + 2;
        continue;
      }
      if (comment) {
        std::size_t line_end = text_.find('\n', i_ + 2);
        i_ = line_end == std::string_view::npos ? text_.size() : line_end + 1;
        continue;
      }
      if (literal) {  // white space, one partial token for a run of it
        i_ += s.size;
        if (last_ == Partial::Space) continue;
        return emit(out, Partial::Space);
      }
      ++i_;
      if (is_operator_char(c)) return emit(out, Partial::Operator, c);
      if (c == '(') return emit(out, Partial::LParen);
      if (c == ')') return emit(out, Partial::RParen);
      if (c == ',') return emit(out, Partial::Comma);
      if (c == ';') return emit(out, Partial::Semicolon);
      return read_string(out, error);
    }
    if (take_literal(text_.size(), out)) return Read::Token;
    return Read::End;
  }

 private:
  Read emit(PartialToken& out, Partial kind, char op = 0, std::string_view text = {}) {
    last_ = kind;
    out.kind = kind;
    out.op = op;
    out.text = text;
    return Read::Token;
  }

  Read fail(FormulaError& error, std::string text) {
    fail_with(error, std::move(text));
    return Read::Error;
  }

  bool take_literal(std::size_t end, PartialToken& out) {
    if (literal_start_ == std::string_view::npos) return false;
    emit(out, Partial::Literal, 0, text_.substr(literal_start_, end - literal_start_));
    literal_start_ = std::string_view::npos;
    return true;
  }

  // After the opening quote.
  Read read_string(PartialToken& out, FormulaError& error) {
    std::string& value = out.string;
    value.clear();
    std::size_t j = i_;
    while (true) {
      if (j >= text_.size()) return fail(error, "Found an unmatched double quote '\"'");
      char d = text_[j];
      if (d == '"') break;
      if (d == '\\') {
        if (j + 1 >= text_.size()) return fail(error, "Illegal escape sequence: \\");
        Scalar next = decode(text_, j + 1);
        if (text_[j + 1] != '"' && text_[j + 1] != '\\') {
          return fail(error, fmt::format("Illegal escape sequence: \\{}", text_.substr(j + 1, next.size)));
        }
        value.push_back(text_[j + 1]);
        j += 2;
        continue;
      }
      value.push_back(d);
      ++j;
    }
    i_ = j + 1;
    return emit(out, Partial::String);
  }

  std::string_view text_;
  std::size_t i_ = 0;
  std::size_t literal_start_ = std::string_view::npos;
  std::optional<Partial> last_;
};

std::string partial_text(const PartialToken& p) {
  switch (p.kind) {
    case Partial::Operator: return std::string(1, p.op);
    case Partial::LParen: return "(";
    case Partial::RParen: return ")";
    case Partial::Comma: return ",";
    case Partial::Semicolon: return ";";
    case Partial::Space: return " ";
    case Partial::String: return "\"" + p.string + "\"";
    case Partial::Literal: return std::string(p.text);
  }
  return {};
}

// Node kinds of the operator tree; tokens that become nodes carry theirs.
enum class Op : std::uint8_t {
  Root, Constant, VariableRead, VariableWrite, FunctionCall,
  Exp, Neg, Not, Mul, Div, Mod, Add, Sub,
  Eq, Neq, Gt, Lt, Geq, Leq, And, Or,
  Assign, AddAssign, SubAssign, MulAssign, DivAssign, ModAssign, ExpAssign, AndAssign, OrAssign,
  Tuple, Chain,
};

enum class TokenKind : std::uint8_t { Operator, LParen, RParen, Comma, Semicolon, Literal, Identifier };

struct Token {
  TokenKind kind;
  Op op = Op::Root;        // Operator: the node it makes (Sub for '-', Neg when prefix)
  std::uint32_t data = 0;  // Literal: constant index; Identifier: name index
};

bool is_assignment(Op op) { return op >= Op::Assign && op <= Op::OrAssign; }

Op with_assign(char c) {
  switch (c) {
    case '+': return Op::AddAssign;
    case '-': return Op::SubAssign;
    case '*': return Op::MulAssign;
    case '/': return Op::DivAssign;
    case '%': return Op::ModAssign;
    default: return Op::ExpAssign;
  }
}

Op single_operator(char c) {
  switch (c) {
    case '+': return Op::Add;
    case '-': return Op::Sub;
    case '*': return Op::Mul;
    case '/': return Op::Div;
    case '%': return Op::Mod;
    case '^': return Op::Exp;
    case '=': return Op::Assign;
    case '!': return Op::Not;
    case '>': return Op::Gt;
    default: return Op::Lt;
  }
}

// The constants and names that tokens refer to. Beyond the first few, equal
// numbers and booleans share one constant, so that a long formula of few
// values stays small.
struct Literals {
  std::vector<Value> constants;
  std::vector<std::string> names;

  std::uint32_t add(Value v) {
    constexpr std::size_t kUnshared = 16;
    bool shareable = v.kind == Kind::Float || v.kind == Kind::Int || v.kind == Kind::Boolean;
    if (shareable && constants.size() >= kUnshared) {
      std::uint64_t bits = 0;
      if (v.kind == Kind::Float) std::memcpy(&bits, &v.f, sizeof bits);
      if (v.kind == Kind::Int) bits = static_cast<std::uint64_t>(v.i);
      if (v.kind == Kind::Boolean) bits = v.b;
      auto [at, fresh] = shared_.try_emplace({v.kind, bits}, static_cast<std::uint32_t>(constants.size()));
      if (!fresh) return at->second;
    }
    constants.push_back(std::move(v));
    return static_cast<std::uint32_t>(constants.size() - 1);
  }
  std::uint32_t name(std::string_view text) {
    names.emplace_back(text);
    return static_cast<std::uint32_t>(names.size() - 1);
  }

 private:
  struct KeyHash {
    std::size_t operator()(const std::pair<Kind, std::uint64_t>& key) const {
      return std::hash<std::uint64_t>()(key.second) ^ static_cast<std::size_t>(key.first);
    }
  };
  std::unordered_map<std::pair<Kind, std::uint64_t>, std::uint32_t, KeyHash> shared_;
};

// Phase 2: partial tokens into tokens, one at a time. Without `literals`
// it only reads (and checks) the text.
class TokenReader {
 public:
  TokenReader(std::string_view text, Literals* literals) : partials_(text), literals_(literals) {}

  Read next(Token& out, FormulaError& error) {
    while (true) {
      if (Read r = fill(1, error); r != Read::Token) return r;
      PartialToken& p = at(0);
      switch (p.kind) {
        case Partial::Space: drop(1); continue;
        case Partial::LParen: return give({TokenKind::LParen}, 1, out);
        case Partial::RParen: return give({TokenKind::RParen}, 1, out);
        case Partial::Comma: return give({TokenKind::Comma}, 1, out);
        case Partial::Semicolon: return give({TokenKind::Semicolon}, 1, out);
        case Partial::String: return give({TokenKind::Literal, Op::Constant, constant(Value::string(std::move(p.string)))}, 1, out);
        case Partial::Operator: return read_operator(out, error);
        case Partial::Literal: return read_literal(out, error);
      }
    }
  }

 private:
  // At least `count` partial tokens ahead, unless the text ends first.
  Read fill(std::size_t count, FormulaError& error) {
    while (size_ < count) {
      Read r = partials_.next(ahead_[(head_ + size_) % kAhead], error);
      if (r == Read::Error) return r;
      if (r == Read::End) return size_ == 0 ? Read::End : Read::Token;
      ++size_;
    }
    return Read::Token;
  }
  PartialToken& at(std::size_t k) { return ahead_[(head_ + k) % kAhead]; }
  const PartialToken& at(std::size_t k) const { return ahead_[(head_ + k) % kAhead]; }
  void drop(std::size_t count) {
    head_ = (head_ + count) % kAhead;
    size_ -= count;
  }
  Read give(Token token, std::size_t used, Token& out) {
    drop(used);
    out = token;
    return Read::Token;
  }
  bool is_op(std::size_t k, char c) const { return k < size_ && at(k).kind == Partial::Operator && at(k).op == c; }
  std::uint32_t constant(Value v) { return literals_ ? literals_->add(std::move(v)) : 0; }
  std::uint32_t name(std::string_view text) { return literals_ ? literals_->name(text) : 0; }

  Read read_operator(Token& out, FormulaError& error) {
    if (Read r = fill(3, error); r == Read::Error) return r;
    char c = at(0).op;
    Op op;
    std::size_t used = 1;
    if (c == '&' || c == '|') {
      if (!is_op(1, c)) {
        if (size_ > 1) {
          fail_with(error, fmt::format("Found a partial token '{}' that should not be followed by '{}'.", c,
                                       partial_text(at(1))));
        } else {
          fail_with(error, fmt::format("Found a partial token '{}' that should be followed by another partial token.", c));
        }
        return Read::Error;
      }
      bool assign = is_op(2, '=');
      op = c == '&' ? (assign ? Op::AndAssign : Op::And) : (assign ? Op::OrAssign : Op::Or);
      used = assign ? 3 : 2;
    } else if (is_op(1, '=')) {
      used = 2;
      switch (c) {
        case '=': op = Op::Eq; break;
        case '!': op = Op::Neq; break;
        case '>': op = Op::Geq; break;
        case '<': op = Op::Leq; break;
        default: op = with_assign(c); break;
      }
    } else {
      op = single_operator(c);
    }
    return give({TokenKind::Operator, op}, used, out);
  }

  Read read_literal(Token& out, FormulaError& error) {
    if (Read r = fill(3, error); r == Read::Error) return r;
    std::string_view text = at(0).text;
    if (auto i = parse_int_literal(text)) return give({TokenKind::Literal, Op::Constant, constant(Value::int_(*i))}, 1, out);
    if (auto f = parse_float(text, false)) {
      return give({TokenKind::Literal, Op::Constant, constant(Value::float_(*f))}, 1, out);
    }
    if (text == "true" || text == "false") {
      return give({TokenKind::Literal, Op::Constant, constant(Value::boolean(text == "true"))}, 1, out);
    }
    if (size_ >= 3 && (is_op(1, '+') || is_op(1, '-'))) {
      std::string joined = std::string(text) + at(1).op + partial_text(at(2));
      if (auto g = parse_float(joined, false)) return give({TokenKind::Literal, Op::Constant, constant(Value::float_(*g))}, 3, out);
    }
    return give({TokenKind::Identifier, Op::Root, name(text)}, 1, out);
  }

  static constexpr std::size_t kAhead = 3;

  PartialReader partials_;
  Literals* literals_;
  std::array<PartialToken, kAhead> ahead_{};  // a ring of what was read ahead
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// Reads the text through the token phases in their order, for their first
// error: one of phase 1 anywhere in the text comes before any of phase 2,
// and those before any of tree building. False, with the error, when there
// is one.
bool check_token_phases(std::string_view text, FormulaError& error) {
  PartialReader partials(text);
  PartialToken p{Partial::Space};
  Read r;
  while ((r = partials.next(p, error)) == Read::Token) {
  }
  if (r == Read::Error) return false;
  TokenReader tokens(text, nullptr);
  Token t{TokenKind::Comma};
  while ((r = tokens.next(t, error)) == Read::Token) {
  }
  return r != Read::Error;
}

// ---------------------------------------------------------------------------
// Tree building.

int precedence(Op op) {
  switch (op) {
    case Op::Root: case Op::Constant: case Op::VariableRead: case Op::VariableWrite: return 200;
    case Op::FunctionCall: return 190;
    case Op::Exp: return 120;
    case Op::Neg: case Op::Not: return 110;
    case Op::Mul: case Op::Div: case Op::Mod: return 100;
    case Op::Add: case Op::Sub: return 95;
    case Op::Eq: case Op::Neq: case Op::Gt: case Op::Lt: case Op::Geq: case Op::Leq: return 80;
    case Op::And: return 75;
    case Op::Or: return 70;
    case Op::Tuple: return 40;
    case Op::Chain: return 0;
    default: return 50;  // the assignments
  }
}

bool is_leaf(Op op) { return op == Op::Constant || op == Op::VariableRead || op == Op::VariableWrite; }
bool is_prefix(Op op) { return op == Op::Neg || op == Op::Not || op == Op::FunctionCall; }
bool is_sequence(Op op) { return op == Op::Tuple || op == Op::Chain; }
bool groups_right_to_left(Op op) { return op == Op::FunctionCall || op == Op::Assign; }

std::size_t operand_count(Op op) {
  if (is_leaf(op)) return 0;
  if (op == Op::Root || is_prefix(op)) return 1;
  if (is_sequence(op)) return std::numeric_limits<std::size_t>::max();
  return 2;
}

// Children of a tree node: two inline, more (sequences, chains of one
// precedence) in a vector of their own.
class ChildList {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint32_t* begin() const { return size_ <= kInline ? inline_.data() : more_->data(); }
  const std::uint32_t* end() const { return begin() + size_; }
  std::uint32_t operator[](std::size_t k) const { return begin()[k]; }
  std::uint32_t back() const { return begin()[size_ - 1]; }
  void set_back(std::uint32_t value) { (size_ <= kInline ? inline_.data() : more_->data())[size_ - 1] = value; }
  void push_back(std::uint32_t value) {
    if (size_ < kInline) {
      inline_[size_] = value;
    } else {
      if (size_ == kInline) more_ = std::make_unique<std::vector<std::uint32_t>>(inline_.begin(), inline_.end());
      more_->push_back(value);
    }
    ++size_;
  }

 private:
  static constexpr std::size_t kInline = 2;
  std::array<std::uint32_t, kInline> inline_{};
  std::uint32_t size_ = 0;
  std::unique_ptr<std::vector<std::uint32_t>> more_;
};

// A binary operator that groups from left to right. A chain of them at one
// precedence (1 + 2 - 3 + 4) is one node with an operand per step, not a
// tree as deep as the chain is long: only real nesting counts as depth, and
// building, folding and evaluating stay without recursion along the chain.
bool chains(Op op) { return operand_count(op) == 2 && !groups_right_to_left(op); }

struct TreeNode {
  Op op;
  // The nodes on the longest way down from here, this one counted.
  std::uint16_t height = 1;
  // Constant: constant index; identifier nodes: name index; a chain of
  // binary operators: 1 + the index of its further steps' operators, or 0
  // for a single step.
  std::uint32_t data = 0;
  ChildList children;
};

// The formula's tree: its nodes and the operators of the chains' further steps.
struct Tree {
  std::vector<TreeNode> nodes;
  std::vector<std::vector<Op>> steps;

  // The operands a node takes (a chain: one more than its steps).
  std::size_t operands(const TreeNode& node) const {
    if (!chains(node.op) || node.data == 0) return operand_count(node.op);
    return 2 + steps[node.data - 1].size();
  }
};

constexpr std::string_view kDepthError = "The formula is nested deeper than 200 levels.";
constexpr std::string_view kBraceError =
    "Found an opening parenthesis that is preceded by something that does not take any arguments on the right, or "
    "found a closing parenthesis that is succeeded by something that does not take any arguments on the left.";

// Builds the tree token by token. Depth is checked as the tree grows: a
// formula fails as soon as some part of it is surely nested too deep, so
// that memory stays proportional to what was read.
class TreeBuilder {
 public:
  explicit TreeBuilder(Tree& tree) : tree_(tree), nodes_(tree.nodes) {}

  // `expected`: about how many nodes the formula makes.
  bool build(TokenReader& reader, std::size_t expected, std::uint32_t& root, FormulaError& error) {
    nodes_.reserve(expected);
    groups_.push_back({make(Op::Root), {}});
    Token token{TokenKind::Comma};
    Token next{TokenKind::Comma};
    Read have = reader.next(token, error);
    Read have_next = have == Read::Token ? reader.next(next, error) : have;
    bool first = true;
    Token previous{TokenKind::Comma};
    while (have == Read::Token && have_next != Read::Error) {
      if (!step(token, have_next == Read::Token ? &next : nullptr, first ? nullptr : &previous, error)) return false;
      first = false;
      previous = token;
      token = next;
      have = have_next;
      if (have == Read::Token) have_next = reader.next(next, error);
    }
    if (have == Read::Error || have_next == Read::Error) return false;
    if (groups_.size() > 1) return fail_with(error, "Found an unmatched opening parenthesis '('.");
    root = close(groups_.back());
    if (nodes_[root].height > kMaxDepth) return fail_with(error, std::string(kDepthError));
    return true;
  }

  bool step(const Token& token, const Token* next, const Token* previous, FormulaError& error) {
    std::uint32_t node = 0;
    switch (token.kind) {
      case TokenKind::LParen:
        if (groups_.size() >= kMaxDepth) return fail_with(error, std::string(kDepthError));
        groups_.push_back({make(Op::Root), {}});
        return true;
      case TokenKind::RParen: {
        if (groups_.size() <= 1) return fail_with(error, "Found an unmatched closing parenthesis ')'.");
        Group group = std::move(groups_.back());
        groups_.pop_back();
        node = close(group);
        break;
      }
      case TokenKind::Comma:
        sequence(Op::Tuple);
        return depth_fits(error);
      case TokenKind::Semicolon:
        sequence(Op::Chain);
        return depth_fits(error);
      case TokenKind::Literal:
        node = constant(token.data);
        break;
      case TokenKind::Identifier: {
        Op op = Op::VariableRead;
        if (next && next->kind == TokenKind::Operator && is_assignment(next->op)) {
          op = Op::VariableWrite;
        } else if (next && (next->kind == TokenKind::LParen || next->kind == TokenKind::Identifier ||
                            next->kind == TokenKind::Literal)) {
          op = Op::FunctionCall;
        }
        node = make(op, token.data);
        break;
      }
      case TokenKind::Operator: {
        Op op = token.op;
        if (op == Op::Sub && !(previous && (previous->kind == TokenKind::RParen || previous->kind == TokenKind::Identifier ||
                                            previous->kind == TokenKind::Literal))) {
          op = Op::Neg;
        }
        node = make(op);
        break;
      }
    }
    return insert(groups_.back().element, node, error) && depth_fits(error);
  }

 private:
  struct Group {
    std::uint32_t element;               // the Root of the expression being read
    std::vector<std::uint32_t> sequences;  // open Tuple or Chain nodes, lowest precedence first
  };

  std::uint32_t make(Op op, std::uint32_t data = 0) {
    nodes_.push_back({op, 1, data, {}});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  // The one node of a constant: a leaf never changes, so all its places share it.
  std::uint32_t constant(std::uint32_t index) {
    if (index >= constants_.size()) constants_.resize(index + 1, kNoNode);
    if (constants_[index] == kNoNode) constants_[index] = make(Op::Constant, index);
    return constants_[index];
  }

  // Makes `child` a child of `parent`'s height.
  void raise(std::uint32_t parent, std::uint32_t child) {
    auto below = static_cast<std::uint16_t>(std::min<std::size_t>(nodes_[child].height + 1u, 0xffff));
    nodes_[parent].height = std::max(nodes_[parent].height, below);
  }

  // Whether the expression being read can still be within the depth: its
  // height, and a level for each group around it.
  bool depth_fits(FormulaError& error) const {
    if (nodes_[groups_.back().element].height + groups_.size() - 1 > kMaxDepth) {
      return fail_with(error, std::string(kDepthError));
    }
    return true;
  }

  static bool descends(Op into, Op node) {
    return precedence(into) < precedence(node) || is_prefix(node) ||
           (precedence(into) == precedence(node) && groups_right_to_left(into) && groups_right_to_left(node));
  }

  // Whether the operator continues the chain at `node` (of the same
  // precedence, all its operands read) rather than taking it as its first
  // operand.
  bool continues(std::uint32_t node, Op op) const {
    const TreeNode& chain = nodes_[node];
    return chains(op) && chains(chain.op) && precedence(chain.op) == precedence(op) &&
           chain.children.size() == tree_.operands(chain);
  }

  // Inserts the node into the group's expression by precedence, walking down
  // the right edge of the tree.
  bool insert(std::uint32_t target, std::uint32_t node, FormulaError& error) {
    Op op = nodes_[node].op;
    bool is_root = true;
    path_.clear();
    for (std::size_t depth = 0;; ++depth) {
      if (depth > kMaxDepth) return fail_with(error, std::string(kDepthError));
      TreeNode& into = nodes_[target];
      if (!is_root && !descends(into.op, op)) {
        return fail_with(error, "Tried to append a node to another node with higher precedence.");
      }
      is_root = false;
      if (is_leaf(into.op)) return fail_with(error, "Tried to append a node to a leaf node.");
      path_.push_back(target);
      if (into.children.size() < tree_.operands(into)) {
        into.children.push_back(node);
        grown(node);
        return true;
      }
      std::uint32_t last = into.children.back();
      if (descends(nodes_[last].op, op)) {
        target = last;
        continue;
      }
      // The node takes the last child as its first operand.
      if (is_leaf(op)) return fail_with(error, "Tried to append a node to a leaf node.");
      if (into.op == Op::Root && op == Op::Root) return fail_with(error, std::string(kBraceError));
      if (op == Op::Root && !nodes_[node].children.empty()) return fail_with(error, std::string(kBraceError));
      if (continues(last, op)) {
        // One more step of the chain; the node made for the operator goes again.
        TreeNode& chain = nodes_[last];
        if (chain.data == 0) {
          tree_.steps.emplace_back();
          chain.data = static_cast<std::uint32_t>(tree_.steps.size());
        }
        tree_.steps[chain.data - 1].push_back(op);
        if (node + 1 == nodes_.size()) nodes_.pop_back();
        return true;
      }
      into.children.set_back(node);
      nodes_[node].children.push_back(last);
      raise(node, last);
      grown(node);
      return true;
    }
  }

  // After `child`, the last child of path_.back(), grew: the heights up the path.
  void grown(std::uint32_t child) {
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      raise(*it, child);
      child = *it;
    }
  }

  void sequence(Op op) {
    Group& group = groups_.back();
    std::uint32_t current = group.element;
    while (!group.sequences.empty() && precedence(nodes_[group.sequences.back()].op) > precedence(op)) {
      nodes_[group.sequences.back()].children.push_back(current);
      raise(group.sequences.back(), current);
      current = group.sequences.back();
      group.sequences.pop_back();
    }
    if (!group.sequences.empty() && nodes_[group.sequences.back()].op == op) {
      nodes_[group.sequences.back()].children.push_back(current);
      raise(group.sequences.back(), current);
    } else {
      std::uint32_t node = make(op);
      nodes_[node].children.push_back(current);
      raise(node, current);
      group.sequences.push_back(node);
    }
    group.element = make(Op::Root);
  }

  // The group as one Root node.
  std::uint32_t close(Group& group) {
    std::uint32_t current = group.element;
    if (group.sequences.empty()) return current;
    while (!group.sequences.empty()) {
      nodes_[group.sequences.back()].children.push_back(current);
      raise(group.sequences.back(), current);
      current = group.sequences.back();
      group.sequences.pop_back();
    }
    std::uint32_t root = make(Op::Root);
    nodes_[root].children.push_back(current);
    raise(root, current);
    return root;
  }

  static constexpr std::uint32_t kNoNode = 0xffffffff;

  Tree& tree_;
  std::vector<TreeNode>& nodes_;
  std::vector<Group> groups_;
  std::vector<std::uint32_t> path_;       // the nodes that insert walked through
  std::vector<std::uint32_t> constants_;  // the node of each constant, or kNoNode
};

// ---------------------------------------------------------------------------
// Functions.

enum class Function : std::uint8_t {
  Unknown, Mix, Darken, Lighten,
  If, Min, Max, Floor, Round, Ceil, Abs,
  Ln, Log2, Log10, Exp, Exp2, Sqrt, Cbrt, Sin, Cos, Tan, Asin, Acos, Atan, Sinh, Cosh, Tanh, Asinh, Acosh, Atanh,
  Log, Pow, Atan2, Hypot, IsNan, IsFinite, IsInfinite, IsNormal,
  Len, Typeof, Contains, ContainsAny, Lowercase, Uppercase, Trim, StrFrom, Substring,
  BitAnd, BitOr, BitXor, BitNot, Shl, Shr,
};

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

Function find_function(std::string_view name) {
  for (const FunctionName& f : kFunctions) {
    if (f.name == name) return f.function;
  }
  return Function::Unknown;
}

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

bool expected(FormulaError& error, std::string_view what, const std::string& got) {
  return fail_with(error, fmt::format("Expected a Value::{}, but got {}.", what, got));
}

bool expect_tuple(const Arguments& args, std::size_t count, FormulaError& error) {
  if (!args.is_tuple()) return expected(error, "Tuple", args.debug());
  if (args.items.size() != count) {
    return fail_with(error, fmt::format("Expected a Value::Tuple of length {}, but got {}.", count, args.debug()));
  }
  return true;
}

bool expect_number(const Value& v, FormulaError& error) {
  return is_number(v) || expected(error, "Float or Value::Int", debug_of(v));
}
bool expect_int(const Value& v, FormulaError& error) {
  return v.kind == Kind::Int || expected(error, "Int", debug_of(v));
}
bool expect_string(const Value& v, FormulaError& error) {
  return v.kind == Kind::String || expected(error, "String", debug_of(v));
}
bool expect_boolean(const Value& v, FormulaError& error) {
  return v.kind == Kind::Boolean || expected(error, "Boolean", debug_of(v));
}

// The one argument of a function of one value of a kind.
Value* single_of(const Arguments& args, Kind kind, std::string_view what, FormulaError& error) {
  bool fits = args.single && (args.single->kind == kind || (kind == Kind::Float && args.single->kind == Kind::Int));
  if (!fits) {
    expected(error, what, args.debug());
    return nullptr;
  }
  return args.single;
}

Value* number_of(const Arguments& args, FormulaError& error) {
  return single_of(args, Kind::Float, "Float or Value::Int", error);
}

bool is_plain_value(const Value& v) {
  return v.kind == Kind::String || v.kind == Kind::Int || v.kind == Kind::Float || v.kind == Kind::Boolean;
}

constexpr std::string_view kPlainKinds = "[String, Int, Float, Boolean]";

bool call_color_function(ColorFunction function, const Arguments& args, Value& out, FormulaError& error) {
  std::size_t colors = function == ColorFunction::Mix ? 2 : 1;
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
    rgb[k] = *color;
  }
  const Value& share = args.items[colors];
  if (!is_number(share)) return wrong();
  out.set_string(format_color(mix_colors(function, std::span<const Rgb>(rgb.data(), colors), as_float(share))));
  return true;
}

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

bool two_numbers(const Arguments& args, double& a, double& b, FormulaError& error) {
  if (!expect_tuple(args, 2, error) || !expect_number(args.items[0], error) || !expect_number(args.items[1], error)) {
    return false;
  }
  a = as_float(args.items[0]);
  b = as_float(args.items[1]);
  return true;
}

bool two_ints(const Arguments& args, std::int64_t& a, std::int64_t& b, FormulaError& error) {
  if (!expect_tuple(args, 2, error) || !expect_int(args.items[0], error) || !expect_int(args.items[1], error)) {
    return false;
  }
  a = args.items[0].i;
  b = args.items[1].i;
  return true;
}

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

bool is_char_boundary(std::string_view text, std::int64_t index) {
  return index == static_cast<std::int64_t>(text.size()) ||
         (static_cast<unsigned char>(text[static_cast<std::size_t>(index)]) & 0xc0) != 0x80;
}

bool substring(const Arguments& args, Value& out, FormulaError& error) {
  if (!args.is_tuple()) return expected(error, "Tuple", args.debug());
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
  if (start < 0 || end < 0 || start > end || end > static_cast<std::int64_t>(text.size()) ||
      !is_char_boundary(text, start) || !is_char_boundary(text, end)) {
    return fail_with(error, "Tried to access a tuple or string at an invalid index");
  }
  out.set_string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  return true;
}

bool call_function(Function function, std::string_view name, const Arguments& args, Value& out, FormulaError& error) {
  switch (function) {
    case Function::Unknown:
      return fail_with(error, fmt::format("Function identifier is not bound to anything by context: {}.", quoted(name)));
    case Function::Mix: return call_color_function(ColorFunction::Mix, args, out, error);
    case Function::Darken: return call_color_function(ColorFunction::Darken, args, out, error);
    case Function::Lighten: return call_color_function(ColorFunction::Lighten, args, out, error);
    case Function::If:
      if (!expect_tuple(args, 3, error) || !expect_boolean(args.items[0], error)) return false;
      out = std::move(args.items[0].b ? args.items[1] : args.items[2]);
      return true;
    case Function::Min: return min_max(true, args, out, error);
    case Function::Max: return min_max(false, args, out, error);
    case Function::Abs: {
      Value* v = number_of(args, error);
      if (!v) return false;
      if (v->kind == Kind::Int) {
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
      out.set_string(std::string(kTypes[static_cast<int>(args.is_tuple() ? Kind::Tuple : args.single->kind)]));
      return true;
    }
    case Function::Contains:
    case Function::ContainsAny: {
      if (!expect_tuple(args, 2, error)) return false;
      const Value& haystack = args.items[0];
      const Value& needle = args.items[1];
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
    default: return float_function(function, args, out, error);
  }
}

// ---------------------------------------------------------------------------
// Operators.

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
  if (op == Op::Exp) {
    out.set_float(std::pow(as_float(a), as_float(b)));
    return true;
  }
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
  int order;  // -1, 0, 1; 2 for unordered
  if (a.kind == Kind::String && b.kind == Kind::String) {
    int c = a.s.compare(b.s);
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
  } else if (a.kind == Kind::Int && b.kind == Kind::Int) {
    order = a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
  } else {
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
    default: r = order == -1 || order == 0; break;
  }
  out.set_boolean(r);
  return true;
}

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
      return fail_with(error, "Cannot manipulate context");
  }
}

// ---------------------------------------------------------------------------
// The compiled formula: the tree without its Root nodes, in one array.

enum TimeSlot : std::int8_t { kNoTime = -1, kHour, kMinute, kSecond, kMillisecond, kHour12 };

struct Node {
  Op op;
  // FunctionCall: the operand was a tuple whose elements are the children.
  bool spread = false;
  Function function = Function::Unknown;
  std::int8_t time = kNoTime;  // VariableRead: the time variable it names
  std::int32_t option = -1;    // VariableRead: the option it reads when no time variable does
  std::uint32_t data = 0;      // Constant: constant index; identifier nodes: name index;
                               // a chain: its further steps' operators, chain_ops_[data ..]
  std::uint32_t first = 0;     // children: children_[first .. first + count)
  std::uint32_t count = 0;
  std::uint32_t steps = 0;     // a chain of binary operators: its steps, 2 or more
};

class Program final : public CompiledExpression {
 public:
  static Result<std::shared_ptr<const Program>> compile(std::string_view text, const OptionMap& options);

  Result<FormulaValue> evaluate(const std::optional<TimeOfDay>& time) const override;
  bool uses(std::string_view variable) const override;

  // Evaluates the tree (time variables: hour, minute, second, millisecond,
  // hour12; null when no time is given).
  bool run(const std::int64_t* time, Value& out, FormulaError& error) const {
    return eval(root_, time, out, error);
  }

 private:
  bool eval(std::uint32_t index, const std::int64_t* time, Value& out, FormulaError& error) const;
  bool eval_call(const Node& node, const std::int64_t* time, Value& out, FormulaError& error) const;
  bool eval_chain(const Node& node, const std::int64_t* time, Value& out, FormulaError& error) const;
  std::uint32_t emit(const Tree& tree, std::uint32_t index) { return fold(emit_unfolded(tree, index)); }
  std::uint32_t emit_unfolded(const Tree& tree, std::uint32_t index);
  std::uint32_t fold(std::uint32_t index);
  std::uint32_t emit_node(Node node, std::span<const std::uint32_t> children);

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> children_;
  std::vector<Op> chain_ops_;
  static constexpr std::uint32_t kNoConstantNode = 0xffffffff;
  std::vector<std::uint32_t> constant_nodes_;  // while emitting: the node of each constant
  std::vector<Value> constants_;
  std::vector<std::string> names_;
  std::vector<std::string> variables_;  // identifiers of the variable nodes, for uses()
  std::vector<std::pair<std::string, Value>> options_;
  std::uint32_t root_ = 0;
};

// options_to_variables
std::vector<std::pair<std::string, Value>> options_to_variables(const OptionMap& options) {
  std::vector<std::pair<std::string, Value>> out;
  out.reserve(options.size());
  for (const auto& [name, option] : options) {
    Value v = std::visit(
        [](const auto& payload) {
          using T = std::decay_t<decltype(payload)>;
          if constexpr (std::is_same_v<T, bool>) {
            return Value::boolean(payload);
          } else if constexpr (std::is_same_v<T, Rgb>) {
            return Value::string(format_color(payload));
          } else if constexpr (std::is_same_v<T, TimeFormat>) {
            return Value::int_(payload == TimeFormat::Hours12 ? 12 : 24);
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            return Value::int_(payload);
          } else {
            return Value::string(payload);
          }
        },
        option);
    out.emplace_back(name, std::move(v));
  }
  return out;
}

std::uint32_t Program::emit_node(Node node, std::span<const std::uint32_t> children) {
  node.first = static_cast<std::uint32_t>(children_.size());
  node.count = static_cast<std::uint32_t>(children.size());
  children_.insert(children_.end(), children.begin(), children.end());
  nodes_.push_back(node);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

// A node whose operands are all constants (and that reads no time) gives the
// same value at every evaluation: it becomes that constant. One that fails
// stays, to fail the same way when evaluated. Tuples stay, so that nested
// constants are not copied level by level.
std::uint32_t Program::fold(std::uint32_t index) {
  const Node& node = nodes_[index];
  if (node.op == Op::Constant || node.op == Op::Tuple) return index;
  if (node.op == Op::VariableRead && (node.time != kNoTime || node.option < 0)) return index;
  for (std::uint32_t k = 0; k < node.count; ++k) {
    if (nodes_[children_[node.first + k]].op != Op::Constant) return index;
  }
  Value value;
  FormulaError error;
  if (!eval(index, nullptr, value, error) || value.kind == Kind::Tuple) return index;
  Node& folded = nodes_[index];
  folded.op = Op::Constant;
  folded.count = 0;
  folded.data = static_cast<std::uint32_t>(constants_.size());
  constants_.push_back(std::move(value));
  return index;
}

// Copies the subtree (depth already bounded) and resolves names.
std::uint32_t Program::emit_unfolded(const Tree& whole, std::uint32_t index) {
  const std::vector<TreeNode>& tree = whole.nodes;
  while (tree[index].op == Op::Root && tree[index].children.size() == 1) index = tree[index].children[0];
  const TreeNode& t = tree[index];
  Node node{t.op};
  node.data = t.data;
  switch (t.op) {
    case Op::Root: {
      node.op = Op::Constant;
      node.data = static_cast<std::uint32_t>(constants_.size());
      constants_.emplace_back();
      return emit_node(node, {});
    }
    case Op::Constant: {
      // One node for each constant, wherever it stands.
      if (t.data >= constant_nodes_.size()) constant_nodes_.resize(t.data + 1, kNoConstantNode);
      if (constant_nodes_[t.data] == kNoConstantNode) constant_nodes_[t.data] = emit_node(node, {});
      return constant_nodes_[t.data];
    }
    case Op::VariableRead: {
      const std::string& name = names_[t.data];
      variables_.push_back(name);
      if (name.size() >= 2 && name.starts_with("__")) {
        std::string_view rest = std::string_view(name).substr(2);
        static constexpr std::string_view kTimeNames[] = {"hour", "minute", "second", "millisecond", "hour12"};
        for (std::size_t k = 0; k < std::size(kTimeNames); ++k) {
          if (rest == kTimeNames[k]) node.time = static_cast<std::int8_t>(k);
        }
        for (std::size_t k = 0; k < options_.size(); ++k) {
          if (options_[k].first == rest) {
            node.option = static_cast<std::int32_t>(k);
            break;
          }
        }
      }
      return emit_node(node, {});
    }
    case Op::VariableWrite:
      variables_.push_back(names_[t.data]);
      node.op = Op::Constant;
      node.data = static_cast<std::uint32_t>(constants_.size());
      constants_.push_back(Value::string(names_[t.data]));
      return emit_node(node, {});
    case Op::FunctionCall: {
      node.function = find_function(names_[t.data]);
      std::vector<std::uint32_t> children;
      if (!t.children.empty()) {
        std::uint32_t operand = t.children[0];
        while (tree[operand].op == Op::Root && tree[operand].children.size() == 1) operand = tree[operand].children[0];
        if (tree[operand].op == Op::Tuple) {
          node.spread = true;
          for (std::uint32_t child : tree[operand].children) children.push_back(emit(whole, child));
        } else {
          children.push_back(emit(whole, operand));
        }
      }
      return emit_node(node, children);
    }
    default: {
      if (chains(t.op) && t.data != 0) {
        const std::vector<Op>& further = whole.steps[t.data - 1];
        node.data = static_cast<std::uint32_t>(chain_ops_.size());
        node.steps = static_cast<std::uint32_t>(further.size() + 1);
        chain_ops_.insert(chain_ops_.end(), further.begin(), further.end());
      }
      std::vector<std::uint32_t> children;
      children.reserve(t.children.size());
      for (std::uint32_t child : t.children) children.push_back(emit(whole, child));
      return emit_node(node, children);
    }
  }
}

Result<std::shared_ptr<const Program>> Program::compile(std::string_view text, const OptionMap& options) {
  std::string rewritten = rewrite_formula(text);
  FormulaError error;
  Literals literals;
  Tree tree;
  std::uint32_t root = 0;
  TokenReader tokens(rewritten, &literals);
  if (!TreeBuilder(tree).build(tokens, rewritten.size() / 2 + 1, root, error)) {
    // The tree failed before the text was read to its end: an error of the
    // token phases further on comes first.
    check_token_phases(rewritten, error);
    return fail(translate_formula_error(error));
  }
  auto program = std::make_shared<Program>();
  program->constants_ = std::move(literals.constants);
  program->names_ = std::move(literals.names);
  program->options_ = options_to_variables(options);
  program->nodes_.reserve(tree.nodes.size());
  program->root_ = program->emit(tree, root);
  std::sort(program->variables_.begin(), program->variables_.end());
  program->variables_.erase(std::unique(program->variables_.begin(), program->variables_.end()),
                            program->variables_.end());
  return std::shared_ptr<const Program>(std::move(program));
}

bool Program::eval(std::uint32_t index, const std::int64_t* time, Value& out, FormulaError& error) const {
  const Node& node = nodes_[index];
  switch (node.op) {
    case Op::Constant:
      out.assign(constants_[node.data]);
      return true;
    case Op::VariableRead:
      if (time && node.time != kNoTime) {
        out.set_int(time[node.time]);
      } else if (node.option >= 0) {
        out.assign(options_[static_cast<std::size_t>(node.option)].second);
      } else {
        error.kind = FormulaError::Kind::UnknownVariable;
        error.text = names_[node.data];
        return false;
      }
      return true;
    case Op::FunctionCall: return eval_call(node, time, out, error);
    case Op::Tuple: {
      std::vector<Value> items(node.count);
      for (std::uint32_t k = 0; k < node.count; ++k) {
        if (!eval(children_[node.first + k], time, items[k], error)) return false;
      }
      out.set_tuple(std::move(items));
      return true;
    }
    case Op::Chain:
      for (std::uint32_t k = 0; k < node.count; ++k) {
        if (!eval(children_[node.first + k], time, out, error)) return false;
      }
      return true;
    default: {
      if (node.steps > 1) return eval_chain(node, time, out, error);
      std::array<Value, 2> operands;
      std::uint32_t count = std::min<std::uint32_t>(node.count, 2);
      for (std::uint32_t k = 0; k < count; ++k) {
        if (!eval(children_[node.first + k], time, operands[k], error)) return false;
      }
      return apply_operator(node.op, operands.data(), node.count, out, error);
    }
  }
}

// Step by step from the left, as the nested binary operators would: each
// step evaluates its right operand and applies its operator to the value so
// far; a last step without an operand fails with the operator's error.
bool Program::eval_chain(const Node& node, const std::int64_t* time, Value& out, FormulaError& error) const {
  std::array<Value, 2> operands;
  if (!eval(children_[node.first], time, operands[0], error)) return false;
  for (std::uint32_t k = 1; k <= node.steps; ++k) {
    Op op = k == 1 ? node.op : chain_ops_[node.data + k - 2];
    std::uint32_t count = k < node.count ? 2 : 1;
    if (count == 2 && !eval(children_[node.first + k], time, operands[1], error)) return false;
    if (!apply_operator(op, operands.data(), count, out, error)) return false;
    std::swap(operands[0], out);
  }
  std::swap(operands[0], out);
  return true;
}

bool Program::eval_call(const Node& node, const std::int64_t* time, Value& out, FormulaError& error) const {
  std::string_view name = names_[node.data];
  if (node.spread) {
    constexpr std::size_t kInline = 4;
    std::array<Value, kInline> inline_items;
    std::vector<Value> many;
    std::span<Value> items(inline_items.data(), node.count);
    if (node.count > kInline) {
      many.resize(node.count);
      items = many;
    }
    for (std::uint32_t k = 0; k < node.count; ++k) {
      if (!eval(children_[node.first + k], time, items[k], error)) return false;
    }
    return call_function(node.function, name, Arguments{nullptr, items}, out, error);
  }
  if (node.count != 1) {
    return fail_with(error, fmt::format("An operator expected 1 arguments, but got {}.", node.count));
  }
  Value argument;
  if (!eval(children_[node.first], time, argument, error)) return false;
  Arguments args = argument.kind == Kind::Tuple ? Arguments{nullptr, argument.t} : Arguments{&argument, {}};
  return call_function(node.function, name, args, out, error);
}

Result<FormulaValue> Program::evaluate(const std::optional<TimeOfDay>& time) const {
  std::array<std::int64_t, 5> variables{};
  if (time) {
    variables = {time->hour, time->minute, time->second, time->millisecond, (time->hour + 11) % 12 + 1};
  }
  Value value;
  FormulaError error;
  if (!run(time ? variables.data() : nullptr, value, error)) return fail(translate_formula_error(error));
  switch (value.kind) {
    case Kind::String:
      if (value.s.starts_with('#')) {
        if (auto color = parse_color(value.s)) return FormulaValue::color(*color);
        return fail("gives the text {}, not a color", quoted(value.s));
      }
      return FormulaValue::text(std::move(value.s));
    case Kind::Float: return FormulaValue::number(value.f);
    case Kind::Int: return FormulaValue::number(static_cast<double>(value.i));
    case Kind::Boolean: return FormulaValue::boolean(value.b);
    default: return fail("gives no value");
  }
}

bool Program::uses(std::string_view variable) const {
  return std::any_of(variables_.begin(), variables_.end(), [&](const std::string& name) {
    return name.size() == variable.size() + 2 && name.starts_with("__") && std::string_view(name).substr(2) == variable;
  });
}

std::optional<double> read_number_text(std::string_view text) { return parse_float(trim_white_space(text), true); }

}  // namespace

// ---------------------------------------------------------------------------

std::string rewrite_formula(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"and", "&&"}, {"or", "||"}, {"not", "!"}, {"lt", "<"}, {"le", "<="}, {"gt", ">"}, {"ge", ">="},
  };
  std::string out;
  out.reserve(text.size() + 8);
  bool in_string = false;
  std::size_t i = 0;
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
  if (error.kind == FormulaError::Kind::UnknownVariable) {
    if (error.text.size() >= 2 && error.text.starts_with("__")) return "unknown variable $" + error.text.substr(2);
    return fmt::format("unknown name {}: variables are written with $, such as $hour", error.text);
  }
  std::string out;
  out.reserve(error.text.size());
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
  TRY_ASSIGN(std::shared_ptr<const Program> program, Program::compile(text, options));
  return std::shared_ptr<const CompiledExpression>(std::move(program));
}

// ---------------------------------------------------------------------------

std::string_view FormulaValue::kind_word() const {
  static constexpr std::string_view kWords[] = {"a number", "true or false", "a color", "a text"};
  return kWords[value_.index()];
}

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
  QV_ASSERT(compiled_ != nullptr, "a ValueExpression needs a compiled formula");
}

Result<ValueExpression> ValueExpression::compile(std::string_view text, const OptionMap& options) {
  auto compiled = compile_formula(text, options);
  if (!compiled) return fail("formula '{}' does not parse: {}", text, compiled.error().message);
  ValueExpression expression(std::string(text), std::move(compiled).value());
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
  if (!value) return 0;
  switch (value->kind()) {
    case FormulaValue::Kind::Number: return static_cast<float>(value->number_value());
    case FormulaValue::Kind::Boolean: return value->boolean_value() ? 1.0f : 0.0f;
    case FormulaValue::Kind::Text: return static_cast<float>(read_number_text(value->text_value()).value_or(0));
    case FormulaValue::Kind::Color: return 0;
  }
  return 0;
}

std::string ValueExpression::debug_text() const { return "ValueExpression(" + quoted(text_) + ")"; }

std::string value_expression_debug_text(const ValueExpression& expression) { return expression.debug_text(); }

}  // namespace quorvella
