// Where a group's filters paint: the filter regions of the group and of
// everything drawn below it, in drawing coordinates, worked out from the SVG
// text the way the renderer lays them out. The renderer's own boxes leave
// filter regions out; a glow or a shadow paints up to its region's edge.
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

// How many elements filter_regions looks at, at most.
inline constexpr std::size_t kMaxFilterWalk = 100'000;

}  // namespace quorvella
