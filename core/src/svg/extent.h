// How far parts of a drawing reach, worked out from the SVG text the way the
// renderer lays it out: the filter regions of a group (the renderer's own
// boxes leave them out, while a glow or a shadow paints up to its region's
// edge), and a bound on the coordinates of an element's shapes.
//
// Plain functions of their arguments: any thread may call them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/xml/xml.h"
#include "svg/geometry.h"

namespace quorvella {

// What the walk reads of one drawing.
struct DrawingScope {
  std::string_view text;  // the text the document was read from
  // The element that `url(#id)` and `href="#id"` name, as the renderer
  // resolves them; none when there is none.
  std::function<std::optional<xml::Node>(std::string_view id)> find;
  // The renderer's bounding box (shapes, no strokes) of an element in
  // drawing coordinates, when it can measure that very element; none else.
  std::function<std::optional<geometry::Box>(xml::Node)> bounding_box;
  // The drawing's size (W, H): the root's viewBox is mapped into it.
  double width = 0;
  double height = 0;
};

// The filter regions, in drawing coordinates, of `group` and of everything
// drawn below it (<use> references followed; definitions, masks, clip paths
// and patterns passed over). A region in bounding-box units is taken from the
// element's own box where the renderer can measure it, else from
// `group_box`, the box of the whole group, which holds it. Filters written
// as functions have the default region, widened as far as blur() and
// drop-shadow() reach. The walk stops after a fixed number of elements, so
// that nested references cannot make it explode.
std::vector<geometry::Box> filter_regions(const DrawingScope& scope, xml::Node group, const geometry::Box& group_box);

// How many elements filter_regions and coordinate_bound look at, at most.
inline constexpr std::size_t kMaxFilterWalk = 100'000;

// A number that no drawing coordinate of the element's shapes (and of all
// below it) exceeds in size: from the numbers of their geometry and their
// transforms, with room for curves and relative steps. None when the text
// does not tell (a <use>, an element of an unknown kind, more than
// kMaxFilterWalk elements). Text is left out: it is measured from its font.
std::optional<double> coordinate_bound(const DrawingScope& scope, xml::Node element);

}  // namespace quorvella
