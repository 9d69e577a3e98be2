#include "svg/raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/log/log.h"

namespace quorvella {

namespace {

const log::Target kLog{"quorvella_core::svg::raster"};

// Pixels that count as visible in a cropped group.
constexpr std::uint32_t kVisibleAlpha = 16;

// The scale that fits a drawing of w x h into the box; a NaN quotient gives way to the other.
float fit_scale(float w, float h, std::uint32_t width, std::uint32_t height) {
  return std::fmin(static_cast<float>(width) / w, static_cast<float>(height) / h);
}

bool is_metadata(xml::Node node) {
  return node.local_name() == "metadata" || node.local_name() == "quorvella";
}

bool in_metadata(xml::Node node) {
  for (std::optional<xml::Node> n = node; n; n = n->parent()) {
    if (is_metadata(*n)) return true;
  }
  return false;
}

// The text without the ids of the face's metadata elements: the SVG renderer
// takes the first element with an id, and a metadata child that names its
// group (placed before the drawing) would otherwise stand for that group.
std::string without_metadata_ids(std::string_view text, const xml::Document& document) {
  std::vector<xml::Span> cuts;
  for (xml::Node node : document.nodes()) {
    if (!node.is_element() || !in_metadata(node)) continue;
    const xml::Attribute* id = node.find_attribute("id");
    // An element from an entity carries the reference's span: leave it.
    if (id && id->span.of(text).starts_with("id")) cuts.push_back(id->span);
  }
  if (cuts.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const xml::Span& cut : cuts) {
    out.append(text.substr(at, cut.start - at));
    at = cut.end;
  }
  out.append(text.substr(at));
  return out;
}

// A transparent pixmap and the surface that draws into its memory.
struct Canvas {
  Pixmap pixmap;
  svg::Surface surface;

  Pixmap finish() && {
    std::move(surface).finish_as_rgba();
    return std::move(pixmap);
  }
};

std::optional<Canvas> make_canvas(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > svg::Surface::kMaxSide || height > svg::Surface::kMaxSide) {
    return std::nullopt;
  }
  Pixmap pixmap(width, height);
  Result<svg::Surface> surface = svg::Surface::create(pixmap.data, width, height);
  if (!surface.ok()) return std::nullopt;
  return Canvas{std::move(pixmap), std::move(surface).value()};
}

// The columns c0..c1 and rows r0..r1 (ends exclusive) of the pixels with at
// least this alpha; none when there is none.
struct PixelBox {
  std::uint32_t c0, r0, c1, r1;
};
std::optional<PixelBox> alpha_box(const svg::Surface& surface, std::uint32_t alpha) {
  PixelBox box{surface.width(), surface.height(), 0, 0};
  surface.for_each_pixel([&](std::uint32_t x, std::uint32_t y, std::uint32_t pixel) {
    if ((pixel >> 24) < alpha) return;
    box.c0 = std::min(box.c0, x);
    box.c1 = std::max(box.c1, x + 1);
    box.r0 = std::min(box.r0, y);
    box.r1 = std::max(box.r1, y + 1);
  });
  if (box.c1 == 0) return std::nullopt;
  return box;
}

struct LayerBox {
  float left, top, right, bottom;
};

std::optional<LayerBox> layer_box(const svg::Handle& handle, std::string_view id) {
  Result<svg::Geometry> geometry = handle.geometry(id);
  if (!geometry.ok() || !geometry->ink) return std::nullopt;
  const svg::Rect& ink = *geometry->ink;
  return LayerBox{static_cast<float>(ink.x), static_cast<float>(ink.y), static_cast<float>(ink.x + ink.width),
                  static_cast<float>(ink.y + ink.height)};
}

// The group with the id alone on the surface. The renderer's own layer
// drawing draws nothing under an ancestor with a mask; then the group is
// drawn from a copy of the drawing where everything else is hidden. Gives
// false when nothing could be drawn.
bool draw_group(std::string_view text, const svg::Handle& handle, std::string_view id, svg::Surface& surface,
                const svg::Placement& placement, bool expect_pixels) {
  if (!handle.render_layer(surface, id, placement).ok()) return false;
  if (!expect_pixels || !surface.is_blank()) return true;
  Result<svg::Handle> isolated = svg::Handle::load_isolated(text, id);
  return isolated.ok() && isolated->render(surface, placement).ok();
}

Result<xml::Node> find_group(const SvgTree& tree, std::string_view id) {
  std::optional<xml::Node> node = tree.find_node(id);
  if (!node) return fail("Element '{}' not found in SVG", id);
  if (node->local_name() != "g") return fail("Element '{}' must be a group <g>", id);
  return *node;
}

const svg::GenericFamilies kGenericFamilies{"Times New Roman", "Arial", "Comic Sans MS", "Impact", "Courier New"};

std::shared_ptr<const svg::FontDatabase> init_font_database_shim() {
  std::shared_ptr<const svg::FontDatabase> database = svg::FontDatabase::install(kGenericFamilies);
  LOG_DEBUG(kLog, "Loaded system fonts: {} faces", database->face_count());
  return database;
}

}  // namespace

std::uint32_t pixel_count(float value) {
  if (!(value > 0)) return 0;
  if (value > 4294967040.0f) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

// What the rasterisers draw from.
struct SvgTreeAccess {
  static const svg::Handle& handle(const SvgTree& tree) { return tree.handle_; }
  static std::string_view text(const SvgTree& tree) { return tree.text_; }
};

std::shared_ptr<const svg::FontDatabase> init_font_database() {
  static const std::shared_ptr<const svg::FontDatabase> database = init_font_database_shim();
  return database;
}

SvgTree::SvgTree(std::string text, xml::Document document, svg::Handle handle,
                 std::shared_ptr<const svg::FontDatabase> fonts)
    : text_(std::move(text)),
      document_(std::move(document)),
      handle_(std::move(handle)),
      fonts_(std::move(fonts)),
      width_(static_cast<float>(handle_.size().width)),
      height_(static_cast<float>(handle_.size().height)) {}

std::optional<xml::Node> SvgTree::find_node(std::string_view id) const {
  for (xml::Node node : document_.nodes()) {
    if (node.is_element() && node.attribute("id") == id && !in_metadata(node)) return node;
  }
  return std::nullopt;
}

std::optional<DrawingBox> SvgTree::bounding_box(std::string_view id) const {
  if (!find_node(id)) return std::nullopt;
  Result<svg::Geometry> geometry = handle_.geometry(id);
  if (!geometry.ok() || !geometry->logical) return std::nullopt;
  const svg::Rect& r = *geometry->logical;
  return DrawingBox{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.width),
                    static_cast<float>(r.y + r.height)};
}

std::optional<DrawingBox> SvgTree::drawing_box() const {
  Result<svg::Geometry> geometry = handle_.document_geometry();
  if (!geometry.ok() || !geometry->logical) return std::nullopt;
  const svg::Rect& r = *geometry->logical;
  return DrawingBox{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.width),
                    static_cast<float>(r.y + r.height)};
}

Result<SvgTree> load_svg_tree(std::string_view text) {
  std::shared_ptr<const svg::FontDatabase> fonts;
  if (text.find("<text") != std::string_view::npos || text.find("<tspan") != std::string_view::npos) {
    fonts = init_font_database();
  }
  TRY_ASSIGN(xml::Document document, xml::Document::parse(text));
  std::string rendered = without_metadata_ids(text, document);
  TRY_ASSIGN(svg::Handle handle, svg::Handle::load(rendered));
  return SvgTree(std::move(rendered), std::move(document), std::move(handle), std::move(fonts));
}

Result<Pixmap> rasterize_to_fit(std::string_view text, std::uint32_t width, std::uint32_t height) {
  Result<SvgTree> tree = load_svg_tree(text);
  if (!tree.ok()) return fail("Failed to parse SVG: {}", tree.error().message);
  float scale = fit_scale(tree->width(), tree->height(), width, height);
  std::optional<Canvas> canvas = make_canvas(pixel_count(tree->width() * scale), pixel_count(tree->height() * scale));
  if (!canvas) return fail("Failed to create pixmap");
  Status drawn = SvgTreeAccess::handle(*tree).render(canvas->surface, {scale, 0, 0});
  if (!drawn.ok()) return fail("Failed to render SVG: {}", drawn.error().message);
  return std::move(*canvas).finish();
}

Result<CroppedElement> render_element_cropped(const SvgTree& tree, std::string_view id, float scale) {
  TRY(find_group(tree, id));
  std::optional<LayerBox> box = layer_box(SvgTreeAccess::handle(tree), id);
  if (!box) return fail("Element '{}' has no visible area", id);
  std::optional<Canvas> canvas = make_canvas(pixel_count(std::ceil((box->right - box->left) * scale)),
                                            pixel_count(std::ceil((box->bottom - box->top) * scale)));
  if (!canvas) return fail("Element '{}' has no visible area", id);
  if (!draw_group(SvgTreeAccess::text(tree), SvgTreeAccess::handle(tree), id, canvas->surface,
                  {scale, box->left, box->top}, true)) {
    return fail("Element '{}' has no visible area", id);
  }
  std::optional<PixelBox> pixels = alpha_box(canvas->surface, kVisibleAlpha);
  if (!pixels) return fail("Element '{}' has no visible area", id);
  return CroppedElement{
      std::move(*canvas).finish(),
      {box->left, box->top},
      {box->left + static_cast<float>(pixels->c0) / scale, box->top + static_cast<float>(pixels->r0) / scale,
       box->left + static_cast<float>(pixels->c1) / scale, box->top + static_cast<float>(pixels->r1) / scale},
  };
}

Result<Pixmap> render_element_in_place(const SvgTree& tree, std::string_view id, std::uint32_t width,
                                       std::uint32_t height) {
  TRY(find_group(tree, id));
  float scale = fit_scale(tree.width(), tree.height(), width, height);
  std::optional<Canvas> canvas = make_canvas(pixel_count(tree.width() * scale), pixel_count(tree.height() * scale));
  if (!canvas) return fail("Failed to create pixmap");
  std::optional<LayerBox> box = layer_box(SvgTreeAccess::handle(tree), id);
  if (!box) return fail("Element '{}' has no visible area", id);
  // A group that lies off the pixmap leaves it transparent, which is no error.
  auto w = static_cast<float>(canvas->pixmap.width);
  auto h = static_cast<float>(canvas->pixmap.height);
  bool on_pixmap = box->right * scale > 0 && box->left * scale < w && box->bottom * scale > 0 && box->top * scale < h;
  if (!draw_group(SvgTreeAccess::text(tree), SvgTreeAccess::handle(tree), id, canvas->surface, {scale, 0, 0},
                  on_pixmap)) {
    return fail("Element '{}' has no visible area", id);
  }
  return std::move(*canvas).finish();
}

Status render_tree_onto(Pixmap& target, const SvgTree& tree, float scale, DrawingPoint about) {
  Result<svg::Surface> surface = svg::Surface::create_over_rgba(target.data, target.width, target.height);
  if (!surface.ok()) return fail("Failed to render SVG: {}", surface.error().message);
  // scale * (p - origin) = about + scale * (p - about)
  svg::Placement placement{scale, about.x - about.x / scale, about.y - about.y / scale};
  Status drawn = SvgTreeAccess::handle(tree).render(*surface, placement);
  std::move(*surface).finish_as_rgba();
  if (!drawn.ok()) return fail("Failed to render SVG: {}", drawn.error().message);
  return {};
}

Result<Pixmap> decode_png(std::string_view png) {
  Result<svg::Image> image =
      svg::decode_png({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
  if (!image.ok()) return fail("Failed to decode PNG: {}", image.error().message);
  if (image->width == 0 || image->height == 0) return fail("Failed to decode PNG: the picture has no pixels");
  Pixmap pixmap;
  pixmap.width = image->width;
  pixmap.height = image->height;
  pixmap.data = std::move(image->rgba);
  return pixmap;
}

Status draw_pixmap(Pixmap& target, const Pixmap& image, float x, float y, float scale_x, float scale_y) {
  Result<svg::Surface> surface = svg::Surface::create_over_rgba(target.data, target.width, target.height);
  if (!surface.ok()) return fail("Failed to draw picture: {}", surface.error().message);
  Status drawn = surface->draw_rgba(image.data, image.width, image.height, x, y, scale_x, scale_y);
  std::move(*surface).finish_as_rgba();
  if (!drawn.ok()) return fail("Failed to draw picture: {}", drawn.error().message);
  return {};
}

}  // namespace quorvella
