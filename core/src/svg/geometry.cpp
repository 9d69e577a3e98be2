/*
 * Reads the SVG text forms of transform lists, lengths, numbers, viewBox and preserveAspectRatio,
 * and does the affine arithmetic they feed. One Scanner consumes its view from the front, so each
 * parser takes a number, then a unit word, then separators, and refuses the text when anything is
 * left over. A transform list is read one function at a time into an argument vector, checked by
 * transform_function and multiplied onto the running product. Lengths resolve at 96 dpi with a 16
 * px font, and viewBox and preserveAspectRatio results meet in view_box_transform.
 */
#include "svg/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "format.h"

namespace quorvella::geometry {

namespace {

// Pixels per inch: every absolute unit in Length::resolve is scaled from this, so 1in is 96 and
// 1pt is 96 / 72.
constexpr double kDpi = 96;
// The renderer's default font size, 12pt.
constexpr double kFontSize = kDpi * 12 / 72;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads SVG numbers, words and punctuation off the front of a text.
class Scanner {
 public:
  // Holds only a view into the caller's text, which must outlive the scanner; copying a Scanner
  // gives an independent read position, which parse_transform uses to look ahead.
  explicit Scanner(std::string_view text) : rest_(text) {}

  bool at_end() const { return rest_.empty(); }
  void skip_space() {
    while (!rest_.empty() && is_space(rest_.front())) rest_.remove_prefix(1);
  }
  // White space with at most one comma in it.
  void skip_separator() {
    skip_space();
    if (take(',')) skip_space();
  }
  // Callers call this only when at_end is false, since it needs a character to drop.
  void skip_one() { rest_.remove_prefix(1); }
  bool take(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }
  // Takes the longest run of ASCII letters and '%', possibly empty, which callers read as no unit
  // or no name; after number() on "12.5px)" it returns "px" and leaves ")".
  std::string_view word() {
    std::size_t n = 0;
    while (n < rest_.size() && (is_letter(rest_[n]) || rest_[n] == '%')) ++n;
    std::string_view w = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return w;
  }
  // [+-] (digits [. digits] | . digits) [(e|E) [+-] digits]
  std::optional<double> number() {
    // n measures the candidate; rest_ is not touched until the candidate has converted, so a
    // refused number leaves the scanner where it was.
    std::size_t n = 0;
    auto digits = [&] {
      std::size_t start = n;
      while (n < rest_.size() && is_digit(rest_[n])) ++n;
      return n > start;
    };
    if (n < rest_.size() && (rest_[n] == '+' || rest_[n] == '-')) ++n;
    bool whole = digits();
    bool fraction = false;
    if (n < rest_.size() && rest_[n] == '.') {
      ++n;
      fraction = digits();
    }
    // A lone sign or dot has no digits on either side, so "-" and "." are refused while "5." and
    // ".5" both read.
    if (!whole && !fraction) return std::nullopt;
    if (n < rest_.size() && (rest_[n] == 'e' || rest_[n] == 'E')) {
      // mark lets an exponent with no digits be given back, so "2ex" reads 2 and leaves "ex" as
      // the unit.
      std::size_t mark = n++;
      if (n < rest_.size() && (rest_[n] == '+' || rest_[n] == '-')) ++n;
      if (!digits()) n = mark;  // "1em": the e begins a unit
    }
    // from_chars takes no "+"; a number too large for a double is infinite.
    std::string_view text = rest_.substr(0, n);
    // The sign is noted before any '+' is stripped so the overflow branch knows which infinity to
    // return.
    bool negative = text.starts_with('-');
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range with a negative exponent is an underflow, so 1e-400 gives 0; 1e400 gives
    // +infinity and -1e400 gives -infinity.
    if (error == std::errc::result_out_of_range) {
      std::size_t e = text.find_first_of("eE");
      bool tiny = e != std::string_view::npos && text.substr(e + 1).starts_with('-');
      value = tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (error != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
    rest_.remove_prefix(n);
    return value;
  }

 private:
  std::string_view rest_;
};

// The unit of a length; the empty one is px.
std::optional<Length::Unit> unit_of(std::string_view unit) {
  using U = Length::Unit;
  // Matched case-insensitively, so "PX" reads; the empty entry makes a bare number a px length.
  static constexpr std::pair<std::string_view, U> kUnits[] = {
      {"", U::Px},   {"px", U::Px}, {"%", U::Percent}, {"em", U::Em}, {"ex", U::Ex},
      {"in", U::In}, {"cm", U::Cm}, {"mm", U::Mm},     {"pt", U::Pt}, {"pc", U::Pc},
  };
  for (auto [name, u] : kUnits) {
    if (equals_ignoring_ascii_case(unit, name)) return u;
  }
  return std::nullopt;
}

// A number with a length or angle unit in a transform, as degrees for
// angles and user units for lengths. None for another unit.
std::optional<double> transform_argument(Scanner& scanner, bool angle) {
  std::optional<double> value = scanner.number();
  if (!value) return std::nullopt;
  std::string_view unit = scanner.word();
  if (unit.empty()) return value;
  if (angle) {
    if (equals_ignoring_ascii_case(unit, "deg")) return value;
    // Converted to degrees: pi rad is 180, 1 grad is 0.9 and 1 turn is 360, so 0.25turn gives 90.
    if (equals_ignoring_ascii_case(unit, "rad")) return *value * 180 / std::numbers::pi;
    if (equals_ignoring_ascii_case(unit, "grad")) return *value * 0.9;
    if (equals_ignoring_ascii_case(unit, "turn")) return *value * 360;
    return std::nullopt;
  }
  std::optional<Length::Unit> length_unit = unit_of(unit);
  // Percent, em and ex are refused; absolute units resolve with reference 0, so 1in gives 96.
  if (!length_unit || *length_unit == Length::Unit::Percent || *length_unit == Length::Unit::Em ||
      *length_unit == Length::Unit::Ex) {
    return std::nullopt;
  }
  return Length{*value, *length_unit}.resolve(0);
}

std::optional<Affine> transform_function(std::string_view name, const std::vector<double>& args) {
  // count accepts an argument count in the closed range [lo, hi]; a count no case accepts falls
  // through to none, as "scale()" and "rotate(1 2)" do.
  auto count = [&](std::size_t lo, std::size_t hi) { return args.size() >= lo && args.size() <= hi; };
  if (name == "matrix" && count(6, 6)) return Affine{args[0], args[1], args[2], args[3], args[4], args[5]};
  if (name == "translate" && count(1, 2)) return Affine::translate(args[0], args.size() == 2 ? args[1] : 0);
  if (name == "translateX" && count(1, 1)) return Affine::translate(args[0], 0);
  if (name == "translateY" && count(1, 1)) return Affine::translate(0, args[0]);
  if (name == "scale" && count(1, 2)) return Affine::scale(args[0], args.size() == 2 ? args[1] : args[0]);
  if (name == "scaleX" && count(1, 1)) return Affine::scale(args[0], 1);
  if (name == "scaleY" && count(1, 1)) return Affine::scale(1, args[0]);
  if (name == "rotate" && (args.size() == 1 || args.size() == 3)) {
    if (args.size() == 1) return Affine::rotate(args[0]);
    // Moves the centre to the origin, rotates, moves it back: for rotate(90 10 0) the point (10,
    // 0) maps to itself, giving e = 10 and f = -10.
    return Affine::translate(args[1], args[2]) * Affine::rotate(args[0]) * Affine::translate(-args[1], -args[2]);
  }
  if (name == "skew" && count(1, 2)) return Affine::skew(args[0], args.size() == 2 ? args[1] : 0);
  if (name == "skewX" && count(1, 1)) return Affine::skew(args[0], 0);
  if (name == "skewY" && count(1, 1)) return Affine::skew(0, args[0]);
  return std::nullopt;
}

}  // namespace

// x' = cos x - sin y, y' = sin x + cos y in the a..f layout; rotate(90) sends (1, 0) to (0, 1).
Affine Affine::rotate(double degrees) {
  double c = std::cos(radians(degrees));
  double s = std::sin(radians(degrees));
  return {c, s, -s, c, 0, 0};
}

// The x angle sets c = tan x and the y angle sets b = tan y; skewX(45) gives c = 1, so (0, 1) goes
// to (1, 1).
Affine Affine::skew(double x_degrees, double y_degrees) {
  return {1, std::tan(radians(y_degrees)), std::tan(radians(x_degrees)), 1, 0, 0};
}

// This is on the left, so the result applies r first: translate(10, 20) * scale(2, 4) sends (1, 1)
// to (2, 4), then to (12, 24).
Affine Affine::operator*(const Affine& r) const {
  return {a * r.a + c * r.b, b * r.a + d * r.b,     a * r.c + c * r.d,
          b * r.c + d * r.d, a * r.e + c * r.f + e, b * r.e + d * r.f + f};
}

std::optional<Affine> Affine::inverse() const {
  double det = a * d - b * c;
  // A zero determinant, as for scale(0, 1), or a non-finite one gives none, so the divisions below
  // never use it.
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  return Affine{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

Point apply(const Affine& t, Point p) { return {t.a * p.x + t.c * p.y + t.e, t.b * p.x + t.d * p.y + t.f}; }

Box Box::united(const Box& o) const {
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

// All four corners are mapped because a rotation or skew can put any of them at an extreme.
Box transform_box(const Affine& transform, const Box& box) {
  Point corners[] = {apply(transform, {box.x0, box.y0}), apply(transform, {box.x1, box.y0}),
                     apply(transform, {box.x0, box.y1}), apply(transform, {box.x1, box.y1})};
  // Starting from corner 0 as a zero-size box, not a default Box, keeps (0, 0) out of the union.
  Box out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Point& p : corners) out = out.united({p.x, p.y, p.x, p.y});
  return out;
}

std::optional<Affine> parse_transform(std::string_view text) {
  Scanner scanner(text);
  {
    // Looks ahead on a copy so the main scanner is untouched; "none" followed by more text then
    // fails below, because "none" is not followed by '('.
    Scanner none = scanner;
    none.skip_space();
    bool is_none = equals_ignoring_ascii_case(none.word(), "none");
    none.skip_space();
    if (is_none && none.at_end()) return Affine{};
  }
  Affine result;
  std::vector<double> args;
  while (true) {
    scanner.skip_separator();
    // An empty or separator-only remainder ends the list, so "" gives the identity.
    if (scanner.at_end()) return result;
    std::string_view name = scanner.word();
    // No name where a function should start, as in "1 2", refuses the whole list.
    if (name.empty()) return std::nullopt;
    scanner.skip_space();
    if (!scanner.take('(')) return std::nullopt;
    args.clear();
    scanner.skip_space();
    while (!scanner.take(')')) {
      // rotate's centre is a pair of lengths after the angle.
      bool angle = (name == "rotate" && args.empty()) || name.starts_with("skew");
      // For skew, skewX and skewY every argument is an angle; for rotate only the first, so
      // rotate(1px) fails while rotate(90 1in 0) reads its centre in user units.
      std::optional<double> arg = transform_argument(scanner, angle);
      if (!arg) return std::nullopt;
      args.push_back(*arg);
      scanner.skip_separator();
      // No function takes more than six arguments, so reading stops at the seventh.
      if (args.size() > 6) return std::nullopt;
    }
    std::optional<Affine> step = transform_function(name, args);
    if (!step) return std::nullopt;
    // Multiplying on the right makes a later function act first on a point, so "translate(10, 20)
    // scale(2)" scales, then translates.
    result = result * *step;
  }
}

// 2.54cm, 25.4mm, 72pt and 6pc all give 96; 1em is 16 and 2ex is 2 * 8 = 16.
double Length::resolve(double reference) const {
  switch (unit) {
    case Unit::Px:
      return value;
    case Unit::Percent:
      return value / 100 * reference;
    case Unit::Em:
      return value * kFontSize;
    case Unit::Ex:
      return value * kFontSize / 2;
    case Unit::In:
      return value * kDpi;
    case Unit::Cm:
      return value * kDpi / 2.54;
    case Unit::Mm:
      return value * kDpi / 25.4;
    case Unit::Pt:
      return value * kDpi / 72;
    case Unit::Pc:
      return value * kDpi / 6;
  }
  // Reached only for a value outside the enumerators, which then acts as px.
  return value;
}

std::optional<Length> parse_length(std::string_view text) {
  Scanner scanner(text);
  scanner.skip_space();
  std::optional<double> value = scanner.number();
  if (!value) return std::nullopt;
  std::optional<Length::Unit> unit = unit_of(scanner.word());
  scanner.skip_space();
  // The unit must follow the number directly: in "1 px" the empty word reads as px and " px" is
  // left over.
  if (!unit || !scanner.at_end()) return std::nullopt;
  return Length{*value, *unit};
}

std::optional<double> parse_number(std::string_view text) {
  Scanner scanner(text);
  scanner.skip_space();
  std::optional<double> value = scanner.number();
  scanner.skip_space();
  if (!value || !scanner.at_end()) return std::nullopt;
  return value;
}

// Where no number starts, one character is dropped and the scan retries, so "M1,2" sums 3 and an
// overflowing number adds infinity.
double sum_of_number_sizes(std::string_view text) {
  double sum = 0;
  Scanner scanner(text);
  while (!scanner.at_end()) {
    if (std::optional<double> number = scanner.number()) {
      sum += std::fabs(*number);
    } else {
      scanner.skip_one();
    }
  }
  return sum;
}

AspectRatio parse_aspect_ratio(std::string_view text) {
  Scanner scanner(text);
  scanner.skip_space();
  std::string_view align = scanner.word();
  // A leading "defer" is dropped and the next word is taken as the alignment.
  if (align == "defer") {
    scanner.skip_space();
    align = scanner.word();
  }
  scanner.skip_space();
  std::string_view mode = scanner.word();
  scanner.skip_space();
  AspectRatio ratio;
  // Leftover text or a mode other than meet or slice gives the default; an absent mode means meet.
  if (!scanner.at_end() || (mode != "" && mode != "meet" && mode != "slice")) return ratio;
  auto position = [](std::string_view part) -> std::optional<double> {
    if (part == "Min") return 0.0;
    if (part == "Mid") return 0.5;
    if (part == "Max") return 1.0;
    return std::nullopt;
  };
  if (align == "none") {
    ratio.none = true;
  } else if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
    std::optional<double> x = position(align.substr(1, 3));
    std::optional<double> y = position(align.substr(5, 3));
    if (!x || !y) return AspectRatio{};
    ratio.align_x = *x;
    ratio.align_y = *y;
  } else {
    return AspectRatio{};
  }
  ratio.slice = mode == "slice";
  return ratio;
}

std::optional<Box> parse_view_box(std::string_view text) {
  Scanner scanner(text);
  double numbers[4];
  for (double& n : numbers) {
    scanner.skip_separator();
    std::optional<double> value = scanner.number();
    if (!value) return std::nullopt;
    n = *value;
  }
  scanner.skip_space();
  if (!scanner.at_end()) return std::nullopt;
  // Stored as corners: the origin plus the width and height gives x1 and y1.
  Box box{numbers[0], numbers[1], numbers[0] + numbers[2], numbers[1] + numbers[3]};
  // A size lost beside a far corner counts as none.
  if (!(box.width() > 0) || !(box.height() > 0)) return std::nullopt;
  return box;
}

// For a 200 x 100 viewBox in a 400 x 400 viewport, sx is 2 and sy is 4; meet takes 2 and leaves
// 200 spare in y, which Mid halves to ty 100; slice takes 4 and gives tx -200.
Affine view_box_transform(const Box& view_box, const AspectRatio& aspect, const Box& viewport) {
  double sx = viewport.width() / view_box.width();
  double sy = viewport.height() / view_box.height();
  if (!aspect.none) {
    sx = sy = aspect.slice ? std::max(sx, sy) : std::min(sx, sy);
  }
  double tx = viewport.x0 - view_box.x0 * sx;
  double ty = viewport.y0 - view_box.y0 * sy;
  if (!aspect.none) {
    tx += (viewport.width() - view_box.width() * sx) * aspect.align_x;
    ty += (viewport.height() - view_box.height() * sy) * aspect.align_y;
  }
  return Affine{sx, 0, 0, sy, tx, ty};
}

}  // namespace quorvella::geometry
