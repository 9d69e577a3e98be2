// The product's badge, drawn on every face centred in the band below the
// clock, from a picture carried in the executable.
//
// Threads: as ElementRenderer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "renderer/gpu.h"
#include "renderer/svg/element/mod.h"

namespace quorvella {

// Where the badge of a pw x ph picture stands in a window of window size
// with a target box of target height: 1.9 % of the window's smaller side
// high, the picture's aspect kept, centred horizontally, its centre a
// quarter of the margin below the target box above the window's bottom.
WindowRect badge_rect(std::uint32_t picture_width, std::uint32_t picture_height, PixelSize window,
                      std::uint32_t target_height);

class BadgeRenderer final : public ElementRenderer {
 public:
  // The built-in picture, or another PNG (for tests).
  explicit BadgeRenderer(std::string_view png = {});

  // Errors: "Badge does not load: {}", "Badge has no size". A failure keeps
  // the GPU objects of the last preparation.
  Status prepare(const PrepareContext& context) override;
  void update(const gpu::Queue&, const TimeOfDay&) override {}
  void draw(gpu::RenderPass& pass, const TimeOfDay& time) const override;
  bool is_animating() const override { return false; }
  bool uses_dynamic_pipeline() const override { return false; }
  std::optional<WindowRect> footprint() const override;
  std::uint64_t revision() const override { return revision_; }
  // The picture drawn at its rectangle's size: one for every batch of a
  // window with the built-in picture.
  std::optional<DrawnLook> drawn_look() const override;

 private:
  std::string_view png_;
  gpu::Buffer vertices_;
  std::optional<GpuTexture> texture_;
  std::shared_ptr<const Pixmap> image_;  // what the texture holds
  WindowRect rect_;
  std::uint64_t revision_ = 0;
};

}  // namespace quorvella
