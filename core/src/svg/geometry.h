// Affine transforms and the SVG forms that make them: transform lists (the
// attribute and the CSS property), lengths, viewBox and preserveAspectRatio.
// These follow how the SVG renderer reads them, to work out where parts of a
// drawing land without drawing them.
//
// Plain values and functions: any thread may use them.
#pragma once

#include <optional>
#include <string_view>

namespace quorvella::geometry {

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Affine scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
  static Affine rotate(double degrees);
  static Affine skew(double x_degrees, double y_degrees);

  // The product: `right` applies first, then this.
  Affine operator*(const Affine& right) const;
  // None when the transform squashes the plane (determinant 0 or not finite).
  std::optional<Affine> inverse() const;

  friend bool operator==(const Affine&, const Affine&) = default;
};

struct Point {
  double x = 0;
  double y = 0;
};

Point apply(const Affine& transform, Point p);

// An axis-aligned box: left, top, right, bottom.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  // The smallest box that holds both.
  Box united(const Box& other) const;

  friend bool operator==(const Box&, const Box&) = default;
};

// The box around the four corners of `box` after the transform.
Box transform_box(const Affine& transform, const Box& box);

// A transform list: the attribute's functions (matrix, translate, scale,
// rotate with an optional centre, skewX, skewY) and the CSS property's
// (translateX, translateY, scaleX, scaleY, skew, lengths with px and the
// absolute units, angles with deg, rad, grad or turn), separated by white
// space or commas; "none" and an empty list are the identity. None when the
// text does not read, which the renderer treats as no transform.
std::optional<Affine> parse_transform(std::string_view text);

// A length as an SVG attribute writes it: a number with an optional unit
// (px, in, cm, mm, pt, pc, em, ex, %).
struct Length {
  double value = 0;
  enum class Unit { Px, Percent, Em, Ex, In, Cm, Mm, Pt, Pc } unit = Unit::Px;

  // In user units at 96 dpi; a percentage of `reference`; em and ex in the
  // renderer's default font size of 12pt.
  double resolve(double reference) const;
};
std::optional<Length> parse_length(std::string_view text);

// A number as SVG writes it, the whole text (white space around allowed).
std::optional<double> parse_number(std::string_view text);

// The sum of the sizes of all numbers in a text, read as SVG lists write
// them (packed, as in "1.5.5" or "1-2"); whatever is no number is passed over.
double sum_of_number_sizes(std::string_view text);

// preserveAspectRatio: where the viewBox goes in the viewport. The x and y
// alignments are 0 (min), 0.5 (mid) or 1 (max).
struct AspectRatio {
  bool none = false;  // stretched to the viewport
  double align_x = 0.5;
  double align_y = 0.5;
  bool slice = false;  // cover the viewport rather than fit into it
};
// The default xMidYMid meet for a text that does not read.
AspectRatio parse_aspect_ratio(std::string_view text);

// A viewBox: four numbers; none unless the width and height are above 0 (also
// once added to the corner).
std::optional<Box> parse_view_box(std::string_view text);

// The transform that maps `view_box` into `viewport` as `aspect` says.
Affine view_box_transform(const Box& view_box, const AspectRatio& aspect, const Box& viewport);

}  // namespace quorvella::geometry
