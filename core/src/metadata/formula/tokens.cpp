/*
 * Splits formula text in two phases. PartialReader scans bytes into partial tokens: literal runs,
 * single operator characters, punctuation, quoted strings, and one space for each run of white
 * space; comments are skipped. TokenReader keeps a small ring of upcoming partials and drops the
 * spaces. It joins neighbours into two-character operators such as "==" and "&&", and into floats
 * whose exponent sign was split off. check_token_phases runs both phases over a whole text only to
 * find the first error.
 */
#include "metadata/formula/tokens.h"

#include <fmt/format.h>

#include "metadata/formula/lexical.h"

namespace quorvella::formula {
namespace {

bool is_operator_char(char c) {
  switch (c) {
    case '+': case '-': case '*': case '/': case '%': case '^':
    case '=': case '!': case '>': case '<': case '&': case '|':
      return true;
    default:
      return false;
  }
}

// This is only called for characters that can come before '=' in a compound assignment; the
// default serves '^'.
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
    // The default serves '<', the last operator character left once '&' and '|' are handled
    // elsewhere.
    default: return Op::Lt;
  }
}

}  // namespace

Read PartialReader::next(PartialToken& out, FormulaError& error) {
  while (i_ < text_.size()) {
    char c = text_[i_];
    bool comment = c == '/' && i_ + 1 < text_.size() && (text_[i_ + 1] == '*' || text_[i_ + 1] == '/');
    // A literal run takes any byte that is not an operator, bracket, comma, semicolon or quote. A
    // non-ASCII byte is decoded, so a multi-byte space ends the run and a multi-byte letter is
    // kept whole.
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
      // A line comment ends after its newline, or at the end of the text.
      i_ = line_end == std::string_view::npos ? text_.size() : line_end + 1;
      continue;
    }
    if (literal) {  // white space, one partial token for a run of it
      i_ += s.size;
      // last_ changes only on emit, so white space broken only by comments still gives one Space.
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
  // A literal that runs to the end of the text is emitted before End.
  if (take_literal(text_.size(), out)) return Read::Token;
  return Read::End;
}

Read PartialReader::emit(PartialToken& out, Partial kind, char op, std::string_view text) {
  last_ = kind;
  out.kind = kind;
  out.op = op;
  out.text = text;
  return Read::Token;
}

Read PartialReader::fail(FormulaError& error, std::string text) {
  fail_with(error, std::move(text));
  return Read::Error;
}

bool PartialReader::take_literal(std::size_t end, PartialToken& out) {
  if (literal_start_ == std::string_view::npos) return false;
  emit(out, Partial::Literal, 0, text_.substr(literal_start_, end - literal_start_));
  literal_start_ = std::string_view::npos;
  return true;
}

// After the opening quote.
Read PartialReader::read_string(PartialToken& out, FormulaError& error) {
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

std::string partial_text(const PartialToken& p) {
  switch (p.kind) {
    case Partial::Operator: return std::string(1, p.op);
    case Partial::LParen: return "(";
    case Partial::RParen: return ")";
    case Partial::Comma: return ",";
    case Partial::Semicolon: return ";";
    case Partial::Space: return " ";
    // Quotes and backslashes inside the string are not escaped again.
    case Partial::String: return "\"" + p.string + "\"";
    case Partial::Literal: return std::string(p.text);
  }
  return {};
}

Read TokenReader::next(Token& out, FormulaError& error) {
  while (true) {
    // ahead_ is a ring of kAhead partials that begins at head_ and holds size_ of them. Space
    // partials are dropped before the kind is looked at.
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

// At least `count` partial tokens ahead, unless the text ends first.
Read TokenReader::fill(std::size_t count, FormulaError& error) {
  while (size_ < count) {
    Read r = partials_.next(ahead_[(head_ + size_) % kAhead], error);
    if (r == Read::Error) return r;
    // At the end, a shorter look-ahead still counts as success while one partial remains, so
    // callers check size_ before they look further.
    if (r == Read::End) return size_ == 0 ? Read::End : Read::Token;
    ++size_;
  }
  return Read::Token;
}

Read TokenReader::read_operator(Token& out, FormulaError& error) {
  // Up to three partials are looked at: the operator, the one after it, and a possible '=' after
  // "&&" or "||".
  if (Read r = fill(3, error); r == Read::Error) return r;
  char c = at(0).op;
  Op op;
  std::size_t used = 1;
  if (c == '&' || c == '|') {
    // '&' and '|' exist only doubled. A single one fails, and the message names what follows it,
    // if anything does.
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

Read TokenReader::read_literal(Token& out, FormulaError& error) {
  if (Read r = fill(3, error); r == Read::Error) return r;
  std::string_view text = at(0).text;
  // An integer form is tried before a float, so "12" is an Int and "1.5" a Float. The booleans
  // come next, then the split exponent, and an identifier last.
  if (auto i = parse_int_literal(text)) return give({TokenKind::Literal, Op::Constant, constant(Value::int_(*i))}, 1, out);
  if (auto f = parse_float(text, false)) {
    return give({TokenKind::Literal, Op::Constant, constant(Value::float_(*f))}, 1, out);
  }
  if (text == "true" || text == "false") {
    return give({TokenKind::Literal, Op::Constant, constant(Value::boolean(text == "true"))}, 1, out);
  }
  // The partial reader splits "1e-5" at the '-' into "1e", '-' and "5". "1e" alone is no number,
  // so the three are joined and parsed, and they are used only if they make a float.
  if (size_ >= 3 && (is_op(1, '+') || is_op(1, '-'))) {
    std::string joined = std::string(text) + at(1).op + partial_text(at(2));
    if (auto g = parse_float(joined, false)) return give({TokenKind::Literal, Op::Constant, constant(Value::float_(*g))}, 3, out);
  }
  return give({TokenKind::Identifier, Op::Root, name(text)}, 1, out);
}

// Each phase runs to its end or its first error. The partial phase runs alone first, so that an
// error it reports is the one kept.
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

}  // namespace quorvella::formula
