#include "svg/extent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "svg/properties.h"
#include "unicode.h"

namespace quorvella {

namespace {

using geometry::Affine;
using geometry::Box;
using geometry::Length;

// What lies inside these is not drawn where it stands.
constexpr std::array<std::string_view, 15> kNotDrawn = {
    "defs",           "clipPath", "mask",   "marker", "pattern", "symbol",   "filter",   "linearGradient",
    "radialGradient", "style",    "script", "title",  "desc",    "metadata", "quorvella"};

bool is_not_drawn(xml::Node node) {
  return std::find(kNotDrawn.begin(), kNotDrawn.end(), node.local_name()) != kNotDrawn.end();
}

// The size that percentages of the current viewport refer to.
struct Viewport {
  double width = 0;
  double height = 0;
};

// Where an element's children land: the transform from their user space
// into drawing coordinates, and their viewport.
struct Place {
  Affine transform;
  Viewport viewport;
};

double length_attribute(xml::Node node, std::string_view name, double reference, double fallback) {
  std::optional<std::string_view> value = node.attribute(name);
  std::optional<Length> length = value ? geometry::parse_length(*value) : std::nullopt;
  return length ? length->resolve(reference) : fallback;
}

// The element's transform property (the style declaration over the attribute).
Affine own_transform(const DrawingScope& scope, xml::Node node) {
  std::optional<std::string_view> value = property_value(scope.text, node, "transform");
  if (!value) return {};
  return geometry::parse_transform(*value).value_or(Affine{});
}

// A viewBox with its preserveAspectRatio mapped into (x, y, width, height);
// without a viewBox only the shift to (x, y).
Place viewport_place(xml::Node node, double x, double y, double width, double height) {
  std::optional<geometry::Box> view_box =
      node.attribute("viewBox") ? geometry::parse_view_box(*node.attribute("viewBox")) : std::nullopt;
  if (!view_box) return {Affine::translate(x, y), {width, height}};
  geometry::AspectRatio aspect = geometry::parse_aspect_ratio(node.attribute("preserveAspectRatio").value_or(""));
  return {geometry::view_box_transform(*view_box, aspect, {x, y, x + width, y + height}),
          {view_box->width(), view_box->height()}};
}

// The children's place inside `node`, an element drawn where it stands, in
// a parent at `parent`. `use_size` is the width and height that a <use>
// gives the <svg> or <symbol> it draws.
Place enter(const DrawingScope& scope, xml::Node node, const Place& parent,
            std::optional<std::pair<std::optional<double>, std::optional<double>>> use_size = std::nullopt) {
  Affine transform = parent.transform * own_transform(scope, node);
  const Viewport& vp = parent.viewport;
  std::string_view name = node.local_name();
  if (!node.parent()) {
    // The root: its viewBox into the drawing's size.
    Place inner = viewport_place(node, 0, 0, scope.width, scope.height);
    return {transform * inner.transform, inner.viewport};
  }
  if (name == "svg" || (name == "symbol" && use_size)) {
    double x = name == "svg" ? length_attribute(node, "x", vp.width, 0) : 0;
    double y = name == "svg" ? length_attribute(node, "y", vp.height, 0) : 0;
    double width = length_attribute(node, "width", vp.width, vp.width);
    double height = length_attribute(node, "height", vp.height, vp.height);
    if (use_size && use_size->first) width = *use_size->first;
    if (use_size && use_size->second) height = *use_size->second;
    Place inner = viewport_place(node, x, y, width, height);
    return {transform * inner.transform, inner.viewport};
  }
  if (name == "use") {
    double x = length_attribute(node, "x", vp.width, 0);
    double y = length_attribute(node, "y", vp.height, 0);
    return {transform * Affine::translate(x, y), vp};
  }
  return {transform, vp};
}

// The referenced element of a <use>.
std::optional<xml::Node> use_target(const DrawingScope& scope, xml::Node use) {
  std::optional<std::string_view> id = href_reference(use);
  return id ? scope.find(*id) : std::nullopt;
}

// A fraction of the bounding box: a plain number or a percentage.
double fraction_attribute(xml::Node node, std::string_view name, double fallback) {
  std::optional<std::string_view> value = node.attribute(name);
  std::optional<Length> length = value ? geometry::parse_length(*value) : std::nullopt;
  if (!length) return fallback;
  if (length->unit == Length::Unit::Percent) return length->value / 100;
  return length->unit == Length::Unit::Px ? length->value : fallback;
}

// One filter of a `filter` value: a <filter> element, or a filter function
// with how far it spreads the element's pixels (blur and drop-shadow).
struct FilterItem {
  std::optional<xml::Node> element;
  double blur = 0;  // standard deviation
  double dx = 0;    // a drop shadow's offset
  double dy = 0;
};

// The region of a filter element for an element whose user space maps to
// drawing coordinates by `place`, with the element's bounding box in that
// space. None when it paints nothing.
std::optional<Box> element_region(xml::Node filter, const Place& place, const Box& bounding_box) {
  Box user;
  if (filter.attribute("filterUnits") == "userSpaceOnUse") {
    const Viewport& vp = place.viewport;
    double x = length_attribute(filter, "x", vp.width, -0.1 * vp.width);
    double y = length_attribute(filter, "y", vp.height, -0.1 * vp.height);
    double w = length_attribute(filter, "width", vp.width, 1.2 * vp.width);
    double h = length_attribute(filter, "height", vp.height, 1.2 * vp.height);
    user = {x, y, x + w, y + h};
  } else {
    double fx = fraction_attribute(filter, "x", -0.1);
    double fy = fraction_attribute(filter, "y", -0.1);
    double fw = fraction_attribute(filter, "width", 1.2);
    double fh = fraction_attribute(filter, "height", 1.2);
    double bw = bounding_box.width();
    double bh = bounding_box.height();
    user = {bounding_box.x0 + fx * bw, bounding_box.y0 + fy * bh, bounding_box.x0 + (fx + fw) * bw,
            bounding_box.y0 + (fy + fh) * bh};
  }
  if (!(user.width() > 0) || !(user.height() > 0)) return std::nullopt;
  return geometry::transform_box(place.transform, user);
}

// Where a filter function paints: the default region, and as far as its
// blur (three standard deviations) and shadow offset reach.
Box function_region(const FilterItem& item, const Place& place, const Box& b) {
  double bw = b.width();
  double bh = b.height();
  Box user{b.x0 - 0.1 * bw, b.y0 - 0.1 * bh, b.x1 + 0.1 * bw, b.y1 + 0.1 * bh};
  double spread = 3 * std::fabs(item.blur);
  user =
      user.united({b.x0 + item.dx - spread, b.y0 + item.dy - spread, b.x1 + item.dx + spread, b.y1 + item.dy + spread});
  return geometry::transform_box(place.transform, user);
}

// The lengths among the white-space separated arguments of a function
// (colours and other words passed over).
std::vector<double> length_arguments(std::string_view arguments) {
  std::vector<double> lengths;
  std::size_t at = 0;
  while (at < arguments.size()) {
    std::size_t end = at;
    for (int depth = 0; end < arguments.size() && (depth > 0 || arguments[end] != ' '); ++end) {
      if (arguments[end] == '(') ++depth;
      if (arguments[end] == ')') --depth;
    }
    std::optional<Length> length = geometry::parse_length(arguments.substr(at, end - at));
    if (length && length->unit != Length::Unit::Percent) lengths.push_back(length->resolve(0));
    at = end + 1;
  }
  return lengths;
}

// The filters of a `filter` value; an empty list for "none" and for a value
// that does not read (the renderer then draws no filter).
std::vector<FilterItem> filter_list(const DrawingScope& scope, std::string_view value) {
  std::string_view rest = trim_white_space(value);
  if (std::size_t bang = rest.rfind('!'); bang != std::string_view::npos) {
    rest = trim_white_space(rest.substr(0, bang));
  }
  std::vector<FilterItem> filters;
  if (rest == "none") return filters;
  while (!(rest = trim_white_space(rest)).empty()) {
    std::size_t open = rest.find('(');
    if (open == std::string_view::npos || open == 0) return {};
    std::size_t close = open;
    for (int depth = 0; close < rest.size(); ++close) {
      if (rest[close] == '(') ++depth;
      if (rest[close] == ')' && --depth == 0) break;
    }
    if (close == rest.size()) return {};
    std::string_view name = trim_white_space(rest.substr(0, open));
    std::string_view item = rest.substr(0, close + 1);
    std::string arguments(rest.substr(open + 1, close - open - 1));
    std::replace_if(
        arguments.begin(), arguments.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    rest.remove_prefix(close + 1);
    if (name == "url") {
      std::optional<std::string_view> id = url_reference(item);
      std::optional<xml::Node> filter = id ? scope.find(*id) : std::nullopt;
      // A reference to no filter draws nothing.
      if (filter && filter->local_name() == "filter") filters.push_back({.element = filter});
      continue;
    }
    std::vector<double> lengths = length_arguments(arguments);
    FilterItem function;
    if (name == "blur" && !lengths.empty()) function.blur = lengths[0];
    if (name == "drop-shadow" && lengths.size() >= 2) {
      function.dx = lengths[0];
      function.dy = lengths[1];
      if (lengths.size() >= 3) function.blur = lengths[2];
    }
    filters.push_back(function);
  }
  return filters;
}

// Where the children of `node`'s parent land.
Place parent_place(const DrawingScope& scope, xml::Node node) {
  std::vector<xml::Node> chain;
  for (std::optional<xml::Node> up = node.parent(); up; up = up->parent()) chain.push_back(*up);
  Place place{{}, {scope.width, scope.height}};
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) place = enter(scope, *it, place);
  return place;
}

}  // namespace

std::vector<geometry::Box> filter_regions(const DrawingScope& scope, xml::Node group, const geometry::Box& group_box) {
  struct Visit {
    xml::Node node;
    Place parent;
    bool instance;  // drawn through a <use>: the renderer measures only the original
    std::optional<std::pair<std::optional<double>, std::optional<double>>> use_size;
  };
  std::vector<Visit> stack{{group, parent_place(scope, group), false, std::nullopt}};
  std::vector<geometry::Box> regions;
  std::size_t visited = 0;
  while (!stack.empty() && visited++ < kMaxFilterWalk) {
    Visit visit = std::move(stack.back());
    stack.pop_back();
    const xml::Node node = visit.node;
    if (is_not_drawn(node) && !(node.local_name() == "symbol" && visit.use_size)) continue;
    Place place = enter(scope, node, visit.parent, visit.use_size);

    if (std::optional<std::string_view> value = property_value(scope.text, node, "filter")) {
      std::vector<FilterItem> filters = filter_list(scope, *value);
      std::optional<Affine> inverse = place.transform.inverse();
      if (!filters.empty() && inverse) {
        std::optional<geometry::Box> measured = visit.instance ? std::nullopt : scope.bounding_box(node);
        Box bounding_box = geometry::transform_box(*inverse, measured.value_or(group_box));
        for (const FilterItem& filter : filters) {
          if (!filter.element) {
            regions.push_back(function_region(filter, place, bounding_box));
          } else if (std::optional<Box> r = element_region(*filter.element, place, bounding_box)) {
            regions.push_back(*r);
          }
        }
      }
    }

    if (node.local_name() == "use") {
      std::optional<xml::Node> target = use_target(scope, node);
      if (!target) continue;
      auto size = [&](std::string_view name, double reference) -> std::optional<double> {
        std::optional<std::string_view> v = node.attribute(name);
        std::optional<Length> length = v ? geometry::parse_length(*v) : std::nullopt;
        if (!length) return std::nullopt;
        return length->resolve(reference);
      };
      std::pair use_size{size("width", place.viewport.width), size("height", place.viewport.height)};
      stack.push_back({*target, place, true, use_size});
      continue;
    }
    // Children in reverse, so that they are visited in document order.
    std::vector<xml::Node> children;
    for (xml::Node child : node.element_children()) children.push_back(child);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back({*it, place, visit.instance, std::nullopt});
    }
  }
  return regions;
}

namespace {

// What the shapes' coordinates are written with, attribute or style declaration.
constexpr std::array<std::string_view, 13> kLengths = {"x",  "y",  "width", "height", "cx", "cy", "r",
                                                       "rx", "ry", "x1",    "y1",     "x2", "y2"};
constexpr std::array<std::string_view, 2> kLists = {"d", "points"};
// The containers, then the shapes.
constexpr std::array<std::string_view, 12> kShapes = {"g",       "a",    "switch", "svg",      "rect",    "circle",
                                                      "ellipse", "line", "path",   "polyline", "polygon", "image"};

}  // namespace

std::optional<double> coordinate_bound(const DrawingScope& scope, xml::Node element) {
  struct Visit {
    xml::Node node;
    Place parent;
  };
  std::vector<Visit> stack{{element, parent_place(scope, element)}};
  double bound = 0;
  std::size_t visited = 0;
  while (!stack.empty()) {
    if (visited++ >= kMaxFilterWalk) return std::nullopt;
    Visit visit = std::move(stack.back());
    stack.pop_back();
    const xml::Node node = visit.node;
    std::string_view kind = node.local_name();
    if (kind == "text" || (is_not_drawn(node) && node != element)) continue;
    if (std::find(kShapes.begin(), kShapes.end(), kind) == kShapes.end()) return std::nullopt;
    Place place = enter(scope, node, visit.parent);
    for (xml::Node child : node.element_children()) stack.push_back({child, place});
    if (kind == "g" || kind == "a" || kind == "switch" || kind == "svg") continue;
    // The largest size of a coordinate in the element's user space: every
    // length at its largest unit, and four times the numbers of a list (a
    // curve's control points and relative steps stay within that).
    double reach = 0;
    for (std::string_view name : kLengths) {
      std::optional<std::string_view> value = property_value(scope.text, node, name);
      if (!value) continue;
      std::optional<Length> length = geometry::parse_length(*value);
      double largest = std::max(place.viewport.width, place.viewport.height);
      reach += length ? std::fabs(length->resolve(largest)) : 96 * geometry::sum_of_number_sizes(*value);
    }
    for (std::string_view name : kLists) {
      if (std::optional<std::string_view> value = property_value(scope.text, node, name)) {
        reach += 4 * geometry::sum_of_number_sizes(*value);
      }
    }
    const Affine& t = place.transform;
    double x = (std::fabs(t.a) + std::fabs(t.c)) * reach + std::fabs(t.e);
    double y = (std::fabs(t.b) + std::fabs(t.d)) * reach + std::fabs(t.f);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    bound = std::max({bound, x, y});
  }
  return bound;
}

}  // namespace quorvella
