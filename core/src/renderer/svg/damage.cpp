/*
 * Works out which pixels of the kept clock frame must be drawn again, and supplies the rectangle
 * arithmetic for it. Across calls to take, FrameDamage keeps each element's last revision and
 * footprint, the last brightness, a pending everything flag and any looks recorded by
 * elements_replaced. take compares the current elements with that state and turns changed
 * footprints into padded rectangles cut to the frame by rect_within. It merges them with
 * join_touching and then stores the new state. rects_outside gives the complement, used to find
 * pixels a crossfade can fill without blending.
 */
#include "renderer/svg/damage.h"

#include <algorithm>
#include <utility>

namespace quorvella {
namespace {

constexpr std::uint32_t kPadding = 1;

bool touch(const gpu::ScissorRect& a, const gpu::ScissorRect& b) {
  // The sums are taken in 64 bits so that x + width cannot wrap. The comparisons are inclusive, so
  // {0,0,10,10} and {10,0,10,10}, which share an edge, count as touching.
  return std::uint64_t(a.x) <= std::uint64_t(b.x) + b.width && std::uint64_t(b.x) <= std::uint64_t(a.x) + a.width &&
         std::uint64_t(a.y) <= std::uint64_t(b.y) + b.height && std::uint64_t(b.y) <= std::uint64_t(a.y) + a.height;
}

// This is the smallest rectangle holding both, and it may cover pixels in neither. That is why
// join_touching scans again after each join.
gpu::ScissorRect cover(const gpu::ScissorRect& a, const gpu::ScissorRect& b) {
  const std::uint32_t x = std::min(a.x, b.x);
  const std::uint32_t y = std::min(a.y, b.y);
  const std::uint32_t right = std::max(a.x + a.width, b.x + b.width);
  const std::uint32_t bottom = std::max(a.y + a.height, b.y + b.height);
  return {x, y, right - x, bottom - y};
}

// With no brightness stored yet, as before the first frame, this is false, so the first take draws
// everything.
bool same_brightness(std::optional<float> last, float now) { return last && *last == now; }

}  // namespace

std::optional<gpu::ScissorRect> rect_within(const WindowRect& rect, PixelSize frame, std::uint32_t padding) {
  // The work is done in signed 64 bits because a WindowRect may start left of or above the frame.
  // Example: {-5,95,10,10} in a 200x100 frame with padding 1 gives left 0, top 94, right 6 and
  // bottom 100, so {0,94,6,6}.
  const std::int64_t left = std::max<std::int64_t>(std::int64_t(rect.x) - padding, 0);
  const std::int64_t top = std::max<std::int64_t>(std::int64_t(rect.y) - padding, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t(rect.x) + rect.width + padding, frame.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(rect.y) + rect.height + padding, frame.height);
  // An empty rectangle gives none, even though padding would have given it area.
  if (rect.width == 0 || rect.height == 0 || right <= left || bottom <= top) return std::nullopt;
  return gpu::ScissorRect{std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left),
                          std::uint32_t(bottom - top)};
}

std::vector<gpu::ScissorRect> rects_outside(std::span<const gpu::ScissorRect> rects, PixelSize frame) {
  std::vector<gpu::ScissorRect> outside;
  // An empty frame starts with no pieces, so the result is empty.
  if (frame.width > 0 && frame.height > 0) outside.push_back({0, 0, frame.width, frame.height});
  for (const gpu::ScissorRect& cut : rects) {
    std::vector<gpu::ScissorRect> left;
    for (const gpu::ScissorRect& r : outside) {
      const std::uint64_t x0 = std::max(r.x, cut.x), y0 = std::max(r.y, cut.y);
      const std::uint64_t x1 = std::min(std::uint64_t(r.x) + r.width, std::uint64_t(cut.x) + cut.width);
      const std::uint64_t y1 = std::min(std::uint64_t(r.y) + r.height, std::uint64_t(cut.y) + cut.height);
      // A piece the cut misses is kept whole.
      if (x1 <= x0 || y1 <= y0) {
        left.push_back(r);
        continue;
      }
      // The bands above and below the cut, then the pieces beside it.
      const std::uint32_t r_right = r.x + r.width, r_bottom = r.y + r.height;
      // Example: a 20x10 frame cut by {5,2,4,3} leaves {0,0,20,2}, {0,5,20,5}, {0,2,5,3} and
      // {9,2,11,3}. These are disjoint and exclude the cut.
      if (y0 > r.y) left.push_back({r.x, r.y, r.width, std::uint32_t(y0 - r.y)});
      if (y1 < r_bottom) left.push_back({r.x, std::uint32_t(y1), r.width, std::uint32_t(r_bottom - y1)});
      if (x0 > r.x) left.push_back({r.x, std::uint32_t(y0), std::uint32_t(x0 - r.x), std::uint32_t(y1 - y0)});
      if (x1 < r_right) {
        left.push_back({std::uint32_t(x1), std::uint32_t(y0), std::uint32_t(r_right - x1), std::uint32_t(y1 - y0)});
      }
    }
    outside = std::move(left);
  }
  return outside;
}

std::vector<gpu::ScissorRect> join_touching(std::vector<gpu::ScissorRect> rects) {
  // Each join restarts the scan, since the grown cover may now reach rectangles already passed.
  // Every join removes one rectangle, so the loop ends. Example: {0,0,10,10}, {8,30,10,10} and
  // {9,9,1,22}. The first and third join into {0,0,10,31}, which then touches the second, giving
  // {0,0,18,40}.
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < rects.size() && !joined; ++i)
      for (std::size_t j = i + 1; j < rects.size() && !joined; ++j) {
        if (!touch(rects[i], rects[j])) continue;
        rects[i] = cover(rects[i], rects[j]);
        rects.erase(rects.begin() + std::ptrdiff_t(j));
        joined = true;
      }
  }
  return rects;
}

void FrameDamage::elements_replaced(const ElementRenderers& gone) {
  if (replaced_) return;  // the frame still shows the first ones
  replaced_.emplace();
  replaced_->reserve(gone.size());
  // Each gone element's footprint and look are stored by index, to be compared with the new
  // element at the same index.
  for (const auto& element : gone) replaced_->push_back({element->footprint(), element->drawn_look()});
}

Damage FrameDamage::take(const ElementRenderers& elements, PixelSize frame, float brightness) {
  Damage damage;
  // The record is taken and cleared here, so a replacement shapes only this one frame.
  const std::optional<std::vector<Gone>> replaced = std::exchange(replaced_, std::nullopt);
  // A change in list size counts only when there was no replacement, because a replacement is
  // compared index by index with the gone list instead.
  damage.everything = everything_ || (!replaced && seen_.size() != elements.size()) ||
                      !same_brightness(brightness_, brightness);
  everything_ = false;
  brightness_ = brightness;
  auto draws_alike = [](const Gone& gone, const ElementRenderer& element) {
    const std::optional<DrawnLook> look = element.drawn_look();
    return look && gone.look == look;
  };
  auto add = [&](const std::optional<WindowRect>& rect) {
    // Once everything is to be drawn, no rectangles are collected. The loop below still runs so
    // that the elements' state is stored for the next frame.
    if (!rect || damage.everything) return;
    if (std::optional<gpu::ScissorRect> within = rect_within(*rect, frame, kPadding)) damage.rects.push_back(*within);
  };
  if (replaced) {
    // Gone elements past the end of the new list add their old footprints, so what they showed is
    // cleared.
    for (std::size_t i = elements.size(); i < replaced->size(); ++i) add((*replaced)[i].footprint);
    // The previous entries belonged to the old elements, so they are reset. Each is overwritten
    // below before it is ever compared.
    seen_.assign(elements.size(), Seen{});
  } else {
    seen_.resize(elements.size());
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Seen now{elements[i]->revision(), elements[i]->footprint()};
    Seen& last = seen_[i];
    if (replaced) {
      const Gone* gone = i < replaced->size() ? &(*replaced)[i] : nullptr;
      // A look missing on either side never counts as alike, so such an element is drawn at its
      // old and its new place.
      if (!gone || !draws_alike(*gone, *elements[i])) {
        if (gone) add(gone->footprint);
        add(now.footprint);
      }
    } else if (now.revision != last.revision || now.footprint != last.footprint) {
      add(last.footprint);
      add(now.footprint);
    }
    last = now;
  }
  if (!damage.everything) damage.rects = join_touching(std::move(damage.rects));
  return damage;
}

}  // namespace quorvella
