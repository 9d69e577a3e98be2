/*
 * Cuts a face's SVG text into stacked static layers around its moving clock elements, then sizes
 * and rasterises them. build_layers turns each element into excluded names, frame prefixes and,
 * when shown, an anchor, and passes them to the layer splitter. It returns one more layer than
 * there are anchors whether the cut works or it falls back to the whole text as layer 0.
 * fit_layer_size and rasterize_layers then work on that list and keep layer indexes aligned.
 */
#include "renderer/svg/layers.h"

#include <algorithm>
#include <cmath>

#include "platform/log/log.h"
#include "renderer/svg/element/mod.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::renderer::svg::layers"};

}  // namespace

// 2.5 rounds to 3, and 0.1 rounds to 0, which the floor then raises to 1.
std::uint32_t rounded_side(float value) { return std::max(pixel_count(std::round(value)), 1u); }

LayerTexts build_layers(std::string_view text, std::span<const ElementSpec> elements,
                        std::span<const std::string> hidden) {
  std::vector<std::string> excluded;
  std::vector<std::string> prefixes;
  std::vector<LayerAnchor> anchors;
  for (const ElementSpec& element : elements) {
    // Every element's names are cut out, hidden or not, so a hidden element's group and marker
    // never reach any layer.
    for (std::string& name : element_spec_names(element)) excluded.push_back(std::move(name));
    const bool shown = std::find(hidden.begin(), hidden.end(), element.id) == hidden.end();
    // Only shown elements get an anchor, so a hidden one leaves no gap of its own and the gaps on
    // either side merge.
    if (element.action.rotate()) {
      if (shown) anchors.push_back({false, element.id});
    } else if (const Sprite* sprite = element.action.sprite()) {
      // The frames prefix is excluded even for a hidden sprite.
      prefixes.push_back(sprite->frames);
      // With glyphs, the marker id is the anchor. Without glyphs, the frames string itself is the
      // anchor, flagged true.
      if (shown)
        anchors.push_back(sprite->glyphs ? LayerAnchor{false, sprite->glyphs->marker}
                                         : LayerAnchor{true, sprite->frames});
    }
  }
  // Hidden ids join the exclusions after every element's names.
  excluded.insert(excluded.end(), hidden.begin(), hidden.end());
  Result<LayerTexts> layers = processor::split_layers(text, excluded, prefixes, anchors);
  if (layers.ok()) return std::move(layers).value();
  LOG_WARN(kLog, "Clock elements stay in the background: {}", layers.error().message);
  // The same anchors are passed, so the fallback has as many entries as a successful cut would.
  return background_only_layers(std::string(text), anchors);
}

PixelSize target_box(std::uint32_t window_width, std::uint32_t window_height, float size_fraction) {
  return {rounded_side(static_cast<float>(window_width) * size_fraction),
          rounded_side(static_cast<float>(window_height) * size_fraction)};
}

PixelSize preview_box(PixelSize target) { return {std::max(target.width / 3, 1u), std::max(target.height / 3, 1u)}; }

LayerTexts background_only_layers(std::string text, std::span<const LayerAnchor> anchors) {
  // Every entry starts absent, and only layer 0 is filled.
  LayerTexts layers(anchors.size() + 1);
  layers[0] = std::move(text);
  return layers;
}

Result<PixelSize> fit_layer_size(const LayerTexts& layers, std::uint32_t box_width, std::uint32_t box_height) {
  QV_ASSERT(!layers.empty() && layers[0].has_value(), "layer 0 is always present");
  Result<SvgTree> tree = load_svg_tree(*layers[0]);
  if (!tree.ok()) return fail("Failed to parse SVG: {}", tree.error().message);
  const float w = tree->width();
  const float h = tree->height();
  const float scale = fit_scale(w, h, box_width, box_height);  // as rasterize_to_fit does
  // Unlike the boxes, no side is raised to 1: 300 x 100 into a 2 x 100 box gives 2 x 0.
  return PixelSize{pixel_count(w * scale), pixel_count(scale * h)};
}

Result<LayerPixmaps> rasterize_layers(const LayerTexts& layers, std::uint32_t width, std::uint32_t height) {
  return rasterize_layers(layers, width, height, {});
}

Result<LayerPixmaps> rasterize_layers(const LayerTexts& layers, std::uint32_t width, std::uint32_t height,
                                      const std::vector<bool>& skip) {
  LayerPixmaps pixmaps;
  pixmaps.reserve(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const std::optional<std::string>& layer = layers[i];
    // An absent or skipped layer still gets an empty slot, so pixmap i always belongs to layer i.
    // A skip vector shorter than the layers leaves the remaining layers unskipped.
    if (!layer || (i < skip.size() && skip[i])) {
      pixmaps.emplace_back();
      continue;
    }
    // TRY_ASSIGN returns the first error at once, and the pixmaps already made are dropped.
    TRY_ASSIGN(Pixmap pixmap, rasterize_to_fit(*layer, width, height));
    pixmaps.emplace_back(std::move(pixmap));
  }
  return pixmaps;
}

}  // namespace quorvella
