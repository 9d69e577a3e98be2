/*
 * Creates and prepares the element renderers of one SVG batch. load_batch_tree parses the batch's
 * SVG text, using the known drawing size when one is given. create_element_renderers turns each
 * spec into a renderer, prepares it against a PrepareContext built by context_of, and appends a
 * BadgeRenderer last. prepare_element_renderers prepares an existing list again against another
 * tree, reporting each failure instead of stopping.
 */
#include "renderer/svg/batch.h"

#include <chrono>

#include "format.h"
#include "platform/log/log.h"
#include "renderer/svg/element/badge.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::renderer::svg::renderer"};

PrepareContext context_of(const ElementBatch& batch, const SvgTree& tree, GlyphSetCache& glyph_sets) {
  return PrepareContext{
      .device = batch.device,
      .queue = batch.queue,
      .pipelines = batch.pipelines,
      .svg_text = batch.svg_text,
      .tree = tree,
      .glyph_sets = glyph_sets,
      .window = batch.window,
      .target = batch.target,
      .layer = batch.layer,
  };
}

}  // namespace

Result<SvgTree> load_batch_tree(const ElementBatch& batch, const std::optional<DrawingSize>& known) {
  Result<SvgTree> tree = known ? load_svg_tree(batch.svg_text, *known) : load_svg_tree(batch.svg_text);
  if (!tree.ok()) return fail("Failed to parse SVG: {}", tree.error().message);
  return tree;
}

Result<ElementRenderers> create_element_renderers(const ElementBatch& batch, std::vector<ElementSpec> specs) {
  TRY_ASSIGN(const SvgTree tree, load_batch_tree(batch));
  return create_element_renderers(batch, tree, std::move(specs));
}

Result<ElementRenderers> create_element_renderers(const ElementBatch& batch, const SvgTree& tree,
                                                  std::vector<ElementSpec> specs) {
  // Seeded from earlier_glyph_sets and shared, through the context, by every renderer made in this
  // call.
  GlyphSetCache glyph_sets(batch.earlier_glyph_sets);
  const PrepareContext context = context_of(batch, tree, glyph_sets);
  ElementRenderers renderers;
  // One extra slot for the badge appended after the specs.
  renderers.reserve(specs.size() + 1);
  for (ElementSpec& spec : specs) {
    LOG_DEBUG(kLog, "  Creating renderer for element '{}'", spec.id);
    const auto start = std::chrono::steady_clock::now();
    // The id is copied because spec is moved into the renderer on the next line.
    std::string id = spec.id;
    // Any failure to create or prepare returns at once, dropping the renderers made so far.
    TRY_ASSIGN(std::unique_ptr<ElementRenderer> renderer, create_element_renderer(std::move(spec), batch.clock));
    TRY(renderer->prepare(context));
    renderers.push_back(std::move(renderer));
    LOG_DEBUG(kLog, "  Element '{}' prepared in {}", id, format_duration(std::chrono::steady_clock::now() - start));
  }
  auto badge = std::make_unique<BadgeRenderer>();
  TRY(badge->prepare(context));
  renderers.push_back(std::move(badge));
  return renderers;
}

void prepare_element_renderers(const ElementBatch& batch, const SvgTree& tree, const ElementRenderers& renderers,
                               const std::function<void(const std::string&)>& failed) {
  // A fresh, empty cache, not seeded from earlier_glyph_sets.
  GlyphSetCache glyph_sets;
  const PrepareContext context = context_of(batch, tree, glyph_sets);
  for (const std::unique_ptr<ElementRenderer>& renderer : renderers) {
    // A failure goes to failed and the loop goes on, so later renderers, the badge included, are
    // still prepared.
    if (Status prepared = renderer->prepare(context); !prepared.ok()) failed(prepared.error().message);
  }
}

}  // namespace quorvella
