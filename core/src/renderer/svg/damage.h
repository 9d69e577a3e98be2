// What a clock frame must draw again in the frame the renderer keeps: the
// pixels of the elements that changed since the last frame, or everything.
//
// Drawing thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/gpu/gpu.h"
#include "renderer/svg/element/mod.h"

namespace quorvella {

// The rectangles of a frame to draw again.
struct Damage {
  bool everything = false;
  std::vector<gpu::ScissorRect> rects;  // when not everything: disjoint, within the frame

  bool none() const { return !everything && rects.empty(); }
  // The draw rectangles of a pass that draws it: none for everything.
  std::span<const gpu::ScissorRect> draw_rects() const {
    return everything ? std::span<const gpu::ScissorRect>() : std::span(rects);
  }
};

class FrameDamage {
 public:
  // The next frame draws everything again (a new kept frame, new layers or
  // element renderers, a crossfade).
  void damage_everything() { everything_ = true; }
  // The element renderers (`gone`, as the last frame drew them) are being
  // replaced by others over the same layers: the next frame draws what the
  // old ones showed and what the new ones show, but not where a new one
  // draws the look of the old one at its place. Another replacement before
  // that frame keeps what the first one said the frame shows.
  void elements_replaced(const ElementRenderers& gone);

  // What the frame of `frame` size must draw, from the elements as updated
  // for it: everything when asked for, when the element list (unless it was
  // replaced) or the brightness is not that of the last frame; else, for
  // each element whose revision or footprint changed, its old and its new
  // footprint (after a replacement: the old and new footprints at each
  // index unless the new element draws the old one's look there, and the
  // old footprints past the new list's end), a pixel wider on every side
  // (linear sampling reaches that far), within the frame, rectangles that
  // overlap or touch joined. Remembers the elements' revisions and
  // footprints and the brightness for the next frame.
  Damage take(const ElementRenderers& elements, PixelSize frame, float brightness);

 private:
  struct Seen {
    std::uint64_t revision = 0;
    std::optional<WindowRect> footprint;
  };
  // What a replaced element showed.
  struct Gone {
    std::optional<WindowRect> footprint;
    std::optional<DrawnLook> look;
  };
  bool everything_ = true;
  std::optional<std::vector<Gone>> replaced_;
  std::vector<Seen> seen_;
  std::optional<float> brightness_;
};

// The rectangle widened by `padding` on every side and cut to the frame;
// none when nothing is left.
std::optional<gpu::ScissorRect> rect_within(const WindowRect& rect, PixelSize frame, std::uint32_t padding = 0);

// The pixels of the frame outside the disjoint rectangles, as disjoint
// rectangles.
std::vector<gpu::ScissorRect> rects_outside(std::span<const gpu::ScissorRect> rects, PixelSize frame);

// The rectangles joined where they overlap or touch, until none do.
std::vector<gpu::ScissorRect> join_touching(std::vector<gpu::ScissorRect> rects);

}  // namespace quorvella
