// One batch of element renderers: every shown clock element of a face made
// and prepared for one style and one window size, the badge last.
//
// Runs on one thread from start to end (a worker for a preparation or a new
// style, the drawing thread for a resize); the renderers it gives are then
// moved to the drawing thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "renderer/svg/element/mod.h"

namespace quorvella {

// What a batch is made for.
struct ElementBatch {
  gpu::Device device{};
  gpu::Queue queue{};
  std::shared_ptr<const ClockPipelines> pipelines{};
  std::string_view svg_text{};  // the face text of the batch's style
  PixelSize window{};
  PixelSize target{};
  PixelSize layer{};
  MonotonicClock clock = real_clock();  // what the glyph fades are timed by
  std::vector<std::shared_ptr<const GlyphSet>> earlier_glyph_sets{};  // to take over where alike
};

// The batch's face text read into the render tree that its renderers are
// drawn from; with the size of an earlier look's drawing, the SVG renderer
// reads it only once something is drawn from it (load_svg_tree). Error:
// "Failed to parse SVG: {}".
[[nodiscard]] Result<SvgTree> load_batch_tree(const ElementBatch& batch,
                                              const std::optional<DrawingSize>& known = std::nullopt);

// The prepared renderers of the specs, in their order, and a BadgeRenderer
// last; or the first error ("Failed to parse SVG: {}", a renderer's), and
// then no renderer at all. The face text is read into one render tree, and
// glyph renderers of one prefix share one glyph set (an earlier one where
// its frames are drawn alike). Logs its progress at debug level.
[[nodiscard]] Result<ElementRenderers> create_element_renderers(const ElementBatch& batch,
                                                                std::vector<ElementSpec> specs);
// The same from the tree that load_batch_tree read, which the caller keeps
// (to drop it when the renderers are handed on).
[[nodiscard]] Result<ElementRenderers> create_element_renderers(const ElementBatch& batch, const SvgTree& tree,
                                                                std::vector<ElementSpec> specs);

// The renderers prepared again for the batch's sizes, in list order, from
// the batch's text read as `tree` (after a resize); glyph renderers of one
// prefix share one new glyph set. A renderer that fails stays in the list,
// its error handed to `failed`; the others are prepared.
void prepare_element_renderers(const ElementBatch& batch, const SvgTree& tree, const ElementRenderers& renderers,
                               const std::function<void(const std::string&)>& failed);

}  // namespace quorvella
