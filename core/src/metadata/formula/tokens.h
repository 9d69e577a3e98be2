// The tokens of a formula, read in two phases: characters into partial
// tokens (operator characters, brackets, separators, white space, strings,
// literal words), then partial tokens into tokens (operators of one to three
// characters, constants, identifiers). Each reader gives one token at a time,
// so that memory stays proportional to what was read.
//
// Internal to the formula modules. A reader belongs to one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "metadata/formula/expression.h"
#include "metadata/formula/value.h"

namespace quorvella::formula {

enum class Partial : std::uint8_t { Operator, LParen, RParen, Comma, Semicolon, Space, String, Literal };

struct PartialToken {
  Partial kind;
  char op = 0;                 // Operator
  std::string string = {};     // String: its unescaped text
  std::string_view text = {};  // Literal
};

// What a reader of the token phases gives next.
enum class Read : std::uint8_t { Token, End, Error };

// Phase 1: characters into partial tokens, one at a time. Errors: "Error:
// unmatched inline comment", "Found an unmatched double quote '\"'",
// "Illegal escape sequence: \{}".
class PartialReader {
 public:
  explicit PartialReader(std::string_view text) : text_(text) {}

  // The next partial token into `out` (a Literal's text is a view of the
  // reader's text), the end, or an error into `error`.
  Read next(PartialToken& out, FormulaError& error);

 private:
  Read emit(PartialToken& out, Partial kind, char op = 0, std::string_view text = {});
  Read fail(FormulaError& error, std::string text);
  bool take_literal(std::size_t end, PartialToken& out);
  Read read_string(PartialToken& out, FormulaError& error);

  std::string_view text_;
  std::size_t i_ = 0;
  std::size_t literal_start_ = std::string_view::npos;
  std::optional<Partial> last_;
};

// The partial token as written (a string in its quotes, unescaped).
std::string partial_text(const PartialToken& p);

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

inline bool is_assignment(Op op) { return op >= Op::Assign && op <= Op::OrAssign; }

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
// it only reads (and checks) the text. Errors: those of phase 1, and "Found a
// partial token '{}' that should not be followed by '{}'." or "... that
// should be followed by another partial token." for a lone & or |.
class TokenReader {
 public:
  TokenReader(std::string_view text, Literals* literals) : partials_(text), literals_(literals) {}

  Read next(Token& out, FormulaError& error);

 private:
  Read fill(std::size_t count, FormulaError& error);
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
  Read read_operator(Token& out, FormulaError& error);
  Read read_literal(Token& out, FormulaError& error);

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
bool check_token_phases(std::string_view text, FormulaError& error);

}  // namespace quorvella::formula
