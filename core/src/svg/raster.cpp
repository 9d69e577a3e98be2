#include "svg/raster.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "platform/log/log.h"
#include "svg/extent.h"
#include "svg/properties.h"

namespace quorvella {

namespace {

const log::Target kLog{"quorvella_core::svg::raster"};

static_assert(kMaxPixmapSide <= svg::Surface::kMaxSide, "every allowed pixmap fits a cairo surface");

// Pixels that count as visible in a cropped group.
constexpr std::uint8_t kVisibleAlpha = 16;

// The renderer's user stylesheet for trees without fonts: text draws nothing.
constexpr std::string_view kWithoutText = "text { display: none !important; }\n";

// Coordinates below this size are what the SVG renderer computes exactly:
// its fixed-point numbers wrap around at 2^23, this leaves half of it.
constexpr double kSurelyExact = 1 << 22;

// The second scale of bounding_box_is_exact: no ratio of small whole
// numbers, so that a box that wraps around at one scale cannot read the
// same at the other.
constexpr double kCheckScale = 0.70710678118654752;

// What the group's ancestors get in a copy of the text, so that only their
// transforms reach the group.
constexpr std::string_view kNoEffects =
    "opacity:1!important;clip-path:none!important;mask:none!important;filter:none!important";

bool is_metadata(xml::Node node) {
  return node.local_name() == "metadata" || node.local_name() == "quorvella";
}

// Whether the element may give what lies below it an opacity, a clip path,
// a mask or a filter.
bool may_have_effects(xml::Node node) {
  for (std::string_view name : {"opacity", "clip-path", "mask", "filter", "style"}) {
    if (node.find_attribute(name)) return true;
  }
  return false;
}

// The edit that takes the element's opacity, clip path, mask and filter
// away, whatever style sheet or attribute gives them: the last !important
// declarations of its style attribute win. None for an element that an
// entity reference brought in (its tag is not in the text).
std::optional<TextEdit> no_effects_edit(std::string_view text, xml::Node node) {
  xml::Span tag = node.start_tag();
  std::string open = fmt::format("<{}", node.name());
  if (!tag.of(text).starts_with(open)) return std::nullopt;
  if (const xml::Attribute* style = node.find_attribute("style")) {
    std::size_t end = style->value_span.end;
    if (!tag.contains(style->span) || end >= text.size() || (text[end] != '"' && text[end] != '\'')) {
      return std::nullopt;
    }
    return TextEdit{{end, end}, fmt::format(";{}", kNoEffects)};
  }
  std::size_t at = tag.start + open.size();
  return TextEdit{{at, at}, fmt::format(" style=\"{}\"", kNoEffects)};
}

// The elements that the drawing draws through <use> references beyond its
// own, each reference counting its target with all below it (a reference
// back into itself counts nothing). Saturates above `limit`.
std::uint64_t elements_drawn_through_use(const xml::Document& document,
                                         const std::unordered_map<std::string_view, xml::Node>& ids,
                                         std::uint64_t limit) {
  // Each element's count of itself and what it draws, found once.
  enum State : std::uint8_t { kNew, kOpen, kDone };
  std::vector<State> state(document.node_count(), kNew);
  std::vector<std::uint64_t> drawn(document.node_count(), 0);
  auto target = [&](xml::Node node) -> std::optional<xml::Node> {
    std::optional<std::string_view> id = node.local_name() == "use" ? href_reference(node) : std::nullopt;
    auto found = id ? ids.find(*id) : ids.end();
    if (found == ids.end()) return std::nullopt;
    return found->second;
  };
  std::uint64_t elements = 0;
  for (xml::Node node : document.nodes()) elements += node.is_element();
  std::vector<xml::Node> stack;
  for (xml::Node start : document.nodes()) {
    if (!start.is_element() || state[start.index()] != kNew) continue;
    stack.push_back(start);
    while (!stack.empty()) {
      xml::Node node = stack.back();
      if (state[node.index()] == kNew) {
        state[node.index()] = kOpen;
        for (xml::Node child : node.element_children()) {
          if (state[child.index()] == kNew) stack.push_back(child);
        }
        if (std::optional<xml::Node> t = target(node); t && state[t->index()] == kNew) stack.push_back(*t);
        continue;
      }
      stack.pop_back();
      if (state[node.index()] == kDone) continue;
      std::uint64_t sum = 1;
      for (xml::Node child : node.element_children()) sum += drawn[child.index()];
      if (std::optional<xml::Node> t = target(node); t && state[t->index()] == kDone) sum += drawn[t->index()];
      drawn[node.index()] = std::min(sum, limit + elements + 1);
      state[node.index()] = kDone;
    }
  }
  std::uint64_t total = drawn[document.root().index()];
  return total > elements ? std::min(total - elements, limit + 1) : 0;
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
  std::optional<Pixmap> pixmap = make_pixmap(width, height);
  if (!pixmap) return std::nullopt;
  Result<svg::Surface> surface = svg::Surface::create(pixmap->data, width, height);
  if (!surface.ok()) return std::nullopt;
  return Canvas{std::move(*pixmap), std::move(surface).value()};
}

geometry::Box to_box(const svg::Rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

DrawingBox drawing_box_of(const svg::Rect& r) {
  return DrawingBox{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.width),
                    static_cast<float>(r.y + r.height)};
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

float fit_scale(float w, float h, std::uint32_t width, std::uint32_t height) {
  return std::fmin(static_cast<float>(width) / w, static_cast<float>(height) / h);
}

bool pixmap_size_allowed(std::uint32_t width, std::uint32_t height) {
  return width > 0 && height > 0 && width <= kMaxPixmapSide && height <= kMaxPixmapSide &&
         std::uint64_t(width) * height <= kMaxPixmapPixels;
}

std::optional<Pixmap> make_pixmap(std::uint32_t width, std::uint32_t height) {
  if (!pixmap_size_allowed(width, height)) return std::nullopt;
  try {
    return Pixmap(width, height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// What the rasterisers draw from.
struct SvgTreeAccess {
  // The renderer's reading, once read() succeeded.
  static const svg::Handle& handle(const SvgTree& tree) {
    QV_ASSERT(tree.handle_.has_value(), "the tree is read before it is drawn or measured");
    return *tree.handle_;
  }
  static Status read(const SvgTree& tree) { return tree.read(); }

  // The text the renderer reads, with more edits made.
  static std::string rendered_text(const SvgTree& tree, std::vector<TextEdit> edits = {}) {
    for (const xml::Span& cut : tree.cuts_) edits.push_back({cut, {}});
    return apply_edits(tree.text_, std::move(edits));
  }

  static Result<svg::Handle> load(const SvgTree& tree, std::string_view text) {
    return svg::Handle::load(text, tree.stylesheet_);
  }

  // Whether some ancestor of the node may give it an effect of its own.
  static bool ancestors_have_effects(const SvgTree& tree, xml::Node node) {
    if (tree.has_style_sheet_) return true;
    for (std::optional<xml::Node> up = node.parent(); up; up = up->parent()) {
      if (may_have_effects(*up)) return true;
    }
    return false;
  }

  // The copy of the text in which the node's ancestors keep only their
  // transforms, read; null when it cannot be read (it always can). The tree
  // keeps the latest, so siblings drawn one after another share one.
  using GroupCopy = SvgTree::GroupCopy;
  static const GroupCopy* group_copy(const SvgTree& tree, xml::Node node) {
    const std::optional<xml::Node> parent = node.parent();
    if (tree.group_copy_ && tree.group_copy_->parent == parent) return &*tree.group_copy_;
    std::vector<TextEdit> edits;
    for (std::optional<xml::Node> up = parent; up; up = up->parent()) {
      if (std::optional<TextEdit> edit = no_effects_edit(tree.text_, *up)) edits.push_back(std::move(*edit));
    }
    std::string text = rendered_text(tree, std::move(edits));
    Result<svg::Handle> handle = load(tree, text);
    if (!handle.ok()) return nullptr;
    tree.group_copy_ = GroupCopy{parent, std::move(text), std::move(handle).value()};
    return &*tree.group_copy_;
  }

  static DrawingScope scope(const SvgTree& tree, const svg::Handle& handle) {
    return DrawingScope{
        .text = tree.text_,
        .find = [&tree](std::string_view id) { return tree.find_node(id); },
        .bounding_box = [&tree, &handle](xml::Node node) -> std::optional<geometry::Box> {
          std::optional<std::string_view> id = node.attribute("id");
          if (!id || tree.find_node(*id) != node) return std::nullopt;
          Result<svg::Geometry> geometry = handle.geometry(*id);
          if (!geometry.ok() || !geometry->logical) return std::nullopt;
          return to_box(*geometry->logical);
        },
        .width = handle.size().width,
        .height = handle.size().height,
    };
  }
};

namespace {

// What draws one group alone: the tree's own drawing, or, when an ancestor
// may have an opacity, clip path, mask or filter, a copy of the text in which
// the ancestors keep only their transforms (a copy that cannot be read leaves
// the tree's own drawing).
class GroupDrawing {
 public:
  GroupDrawing(const SvgTree& tree, xml::Node node) : tree_(tree) {
    if (SvgTreeAccess::ancestors_have_effects(tree, node)) copy_ = SvgTreeAccess::group_copy(tree, node);
  }

  const svg::Handle& handle() const { return copy_ ? copy_->handle : SvgTreeAccess::handle(tree_); }
  std::string text() const { return copy_ ? copy_->text : SvgTreeAccess::rendered_text(tree_); }

  // The group's layer box: the renderer's box of all it paints, strokes
  // included, and the filter regions, each widened by `margin` (the renderer
  // rounds a region out to whole pixels). None when it paints nothing.
  std::optional<geometry::Box> layer_box(xml::Node node, std::string_view id, double margin) const {
    Result<svg::Geometry> geometry = handle().geometry(id);
    if (!geometry.ok() || !geometry->ink) return std::nullopt;
    geometry::Box box = to_box(*geometry->ink);
    geometry::Box shapes = geometry->logical ? to_box(*geometry->logical) : box;
    for (const geometry::Box& r : filter_regions(SvgTreeAccess::scope(tree_, handle()), node, shapes)) {
      box = box.united({r.x0 - margin, r.y0 - margin, r.x1 + margin, r.y1 + margin});
    }
    return box;
  }

  // Draws the group alone onto the surface. The renderer's own layer
  // drawing draws nothing under an ancestor with a mask (one that the copy
  // could not take away); then the group is drawn from a copy where
  // everything else is hidden. False when nothing could be drawn.
  bool draw(std::string_view id, svg::Surface& surface, const svg::Placement& placement, bool expect_pixels) const {
    if (!handle().render_layer(surface, id, placement).ok()) return false;
    if (!expect_pixels || !surface.is_blank()) return true;
    Result<svg::Handle> isolated = svg::Handle::load_isolated(text(), id);
    return isolated.ok() && isolated->render(surface, placement).ok();
  }

 private:
  const SvgTree& tree_;
  const SvgTreeAccess::GroupCopy* copy_ = nullptr;  // the tree's, unchanged while this draws
};

}  // namespace

std::shared_ptr<const svg::FontDatabase> init_font_database() {
  static const std::shared_ptr<const svg::FontDatabase> database = init_font_database_shim();
  return database;
}

std::optional<xml::Node> SvgTree::find_node(std::string_view id) const {
  auto found = ids_.find(id);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> SvgTree::drawing_source(std::span<const std::string> ids, std::size_t limit) const {
  std::string source;
  // Each part as a kind, its length and its text; a part met again as the
  // number it was given the first time.
  std::unordered_map<std::size_t, std::size_t> numbers;
  std::vector<xml::Node> referring;  // parts whose references are still to be followed
  auto put = [&](char kind, std::string_view text) {
    source += kind;
    source += std::to_string(text.size());
    source += ':';
    source.append(text);
    return source.size() <= limit;
  };
  auto part = [&](char kind, xml::Node node, xml::Span span) {
    const auto [found, added] = numbers.try_emplace(node.index(), numbers.size());
    if (!added) return put('@', std::to_string(found->second));
    referring.push_back(node);
    return put(kind, span.of(text_));
  };
  // The ids that the values of the element (all of it, or its start tag alone) refer to.
  auto follow = [&](xml::Node node, bool whole) {
    std::vector<std::string_view> refs;
    auto scan = [&](xml::Node element) {
      for (const xml::Attribute& attribute : element.attributes()) {
        std::string_view value = attribute.value;
        if (attribute.local_name == "href" && value.starts_with('#')) refs.push_back(value.substr(1));
        for (std::size_t at = value.find("url("); at != std::string_view::npos; at = value.find("url(", at + 4)) {
          std::string_view rest = value.substr(at + 4);
          rest = rest.substr(0, rest.find(')'));
          while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\'' || rest.front() == '"')) rest.remove_prefix(1);
          while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\'' || rest.back() == '"')) rest.remove_suffix(1);
          if (rest.starts_with('#')) refs.push_back(rest.substr(1));
        }
      }
    };
    if (whole) {
      for (xml::Node below : node.descendants())
        if (below.is_element()) scan(below);
    } else {
      scan(node);
    }
    for (std::string_view id : refs) {
      if (std::optional<xml::Node> target = find_node(id); target && !part('r', *target, target->span())) return false;
    }
    return true;
  };

  const xml::Node root = document_.root();
  if (!put('p', xml::Span{0, root.start_tag().start}.of(text_))) return std::nullopt;
  for (xml::Node sheet : style_sheets_) {
    if (!part('s', sheet, sheet.span())) return std::nullopt;
  }
  for (const std::string& id : ids) {
    std::optional<xml::Node> node = find_node(id);
    if (!node) return std::nullopt;
    std::vector<xml::Node> ancestors;
    for (std::optional<xml::Node> up = node->parent(); up; up = up->parent()) ancestors.push_back(*up);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
      if (!part('a', *it, it->start_tag())) return std::nullopt;
    }
    if (!part('g', *node, node->span())) return std::nullopt;
    // Ancestors give only their start tags; everything else all of itself.
    while (!referring.empty()) {
      const xml::Node next = referring.back();
      referring.pop_back();
      const bool whole = next == *node || !node->is_descendant_of(next);
      if (!follow(next, whole)) return std::nullopt;
    }
  }
  return source;
}

std::optional<DrawingBox> SvgTree::bounding_box(std::string_view id) const {
  if (!find_node(id) || !read().ok()) return std::nullopt;
  Result<svg::Geometry> geometry = handle_->geometry(id);
  if (!geometry.ok() || !geometry->logical) return std::nullopt;
  return drawing_box_of(*geometry->logical);
}

std::optional<DrawingBox> SvgTree::drawing_box() const {
  if (!read().ok()) return std::nullopt;
  Result<svg::Geometry> geometry = handle_->document_geometry();
  if (!geometry.ok() || !geometry->logical) return std::nullopt;
  return drawing_box_of(*geometry->logical);
}

std::optional<MeasuredBox> SvgTree::measured_box(std::string_view id) const {
  std::optional<xml::Node> node = find_node(id);
  if (!node || !read().ok()) return std::nullopt;
  // Shapes whose numbers cannot come near the range need no second look (a
  // style sheet may move them by rules that are not read here).
  std::optional<double> bound =
      has_style_sheet_ ? std::nullopt : coordinate_bound(SvgTreeAccess::scope(*this, *handle_), *node);
  Result<svg::Geometry> first = handle_->geometry(id);
  if (!first.ok() || !first->logical) {
    // Where librsvg 2.54 wraps such numbers around, 2.60 gives no box at all.
    if (bound && *bound >= kSurelyExact) return MeasuredBox{};
    return std::nullopt;
  }
  MeasuredBox measured{drawing_box_of(*first->logical), false};
  measured.exact = bound && *bound < kSurelyExact;
  if (measured.exact) return measured;
  svg::Size size = handle_->size();
  if (!scaled_) {
    // The whole drawing inside an outer one that scales it: every point of
    // it lands at kCheckScale times its place.
    xml::Node root = document_.root();
    std::vector<TextEdit> edits = {
        {{root.start_tag().start, root.start_tag().start},
         fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" viewBox=\"0 0 {} {}\">",
                     size.width * kCheckScale, size.height * kCheckScale, size.width, size.height)},
        {{root.span().end, root.span().end}, "</svg>"},
    };
    Result<svg::Handle> scaled =
        SvgTreeAccess::load(*this, SvgTreeAccess::rendered_text(*this, std::move(edits)));
    if (!scaled.ok()) return measured;
    scaled_ = std::move(scaled).value();
  }
  Result<svg::Geometry> second = scaled_->geometry(id);
  if (!second.ok() || !second->logical) return measured;
  const geometry::Box a = to_box(*first->logical);
  const geometry::Box b = to_box(*second->logical);
  // Both measurements are rounded to 1/256 of a pixel.
  auto same = [](double at_one, double scaled) {
    return std::fabs(at_one * kCheckScale - scaled) <= 1.0 / 16 + std::fabs(at_one) * 1e-9;
  };
  measured.exact = same(a.x0, b.x0) && same(a.y0, b.y0) && same(a.x1, b.x1) && same(a.y1, b.y1);
  return measured;
}

DrawingSize SvgTree::drawing_size() const { return {size_source(), width_, height_}; }

std::string SvgTree::size_source() const {
  std::string source(std::string_view(text_).substr(0, document_.root().start_tag().end));
  for (const xml::Node& sheet : style_sheets_) {
    source += '\0';
    source += sheet.span().of(text_);
  }
  source += '\0';
  source += stylesheet_;
  return source;
}

Status SvgTree::read() const {
  if (handle_) return {};
  if (!read_error_) {
    Result<svg::Handle> handle = SvgTreeAccess::load(*this, SvgTreeAccess::rendered_text(*this));
    if (handle.ok()) {
      handle_ = std::move(handle).value();
      return {};
    }
    read_error_ = Error{fmt::format("Failed to parse SVG: {}", handle.error().message)};
  }
  return fail_with(*read_error_);
}

Result<SvgTree> SvgTree::load(std::string_view text, bool fonts, const DrawingSize* known) {
  std::shared_ptr<const svg::FontDatabase> database;
  bool has_text = text.find("<text") != std::string_view::npos || text.find("<tspan") != std::string_view::npos;
  if (fonts && has_text) database = init_font_database();
  TRY_ASSIGN(xml::Document document, xml::Document::parse(text));
  SvgTree tree(std::string(text), std::move(document));
  // One walk in document order: a metadata element's subtree is all inside it.
  std::optional<xml::Node> metadata;
  for (xml::Node node : tree.document_.nodes()) {
    if (!node.is_element()) continue;
    if (!(metadata && node.is_descendant_of(*metadata)) && is_metadata(node)) metadata = node;
    const xml::Attribute* id = node.find_attribute("id");
    if (metadata && (node == *metadata || node.is_descendant_of(*metadata))) {
      // The renderer takes the first element with an id, and a metadata
      // child that names its group (placed before the drawing) would
      // otherwise stand for that group. An element from an entity carries
      // the reference's span: it stays.
      if (id && id->span.of(tree.text_).starts_with("id")) tree.cuts_.push_back(id->span);
      continue;
    }
    if (id) tree.ids_.try_emplace(id->value, node);
    if (node.local_name() == "style") {
      tree.has_style_sheet_ = true;
      tree.style_sheets_.push_back(node);
    }
  }
  // The renderer draws each instance anew, at about the cost of an element
  // of the text: a few references must not make a small text draw millions.
  if (elements_drawn_through_use(tree.document_, tree.ids_, kMaxUseInstances) > kMaxUseInstances) {
    return fail("the drawing draws more than {} elements through <use> references", kMaxUseInstances);
  }
  tree.stylesheet_ = fonts || !has_text ? std::string_view() : kWithoutText;
  tree.fonts_ = std::move(database);
  if (known && known->source == tree.size_source()) {
    tree.width_ = known->width;
    tree.height_ = known->height;
    return tree;
  }
  TRY_ASSIGN(svg::Handle handle, SvgTreeAccess::load(tree, SvgTreeAccess::rendered_text(tree)));
  tree.width_ = static_cast<float>(handle.size().width);
  tree.height_ = static_cast<float>(handle.size().height);
  tree.handle_ = std::move(handle);
  return tree;
}

Result<SvgTree> load_svg_tree(std::string_view text) { return SvgTree::load(text, true, nullptr); }

Result<SvgTree> load_svg_tree(std::string_view text, const DrawingSize& known) {
  return SvgTree::load(text, true, &known);
}

Result<SvgTree> load_svg_tree_without_fonts(std::string_view text) { return SvgTree::load(text, false, nullptr); }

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
  TRY_ASSIGN(xml::Node node, find_group(tree, id));
  TRY(SvgTreeAccess::read(tree));
  GroupDrawing drawing(tree, node);
  std::optional<geometry::Box> box = drawing.layer_box(node, id, scale > 0 ? 1.0 / scale : 0.0);
  if (!box) return fail("Element '{}' has no visible area", id);
  auto left = static_cast<float>(box->x0);
  auto top = static_cast<float>(box->y0);
  std::optional<Canvas> canvas = make_canvas(pixel_count(std::ceil((static_cast<float>(box->x1) - left) * scale)),
                                            pixel_count(std::ceil((static_cast<float>(box->y1) - top) * scale)));
  if (!canvas) return fail("Element '{}' has no visible area", id);
  if (!drawing.draw(id, canvas->surface, {scale, left, top}, true)) {
    return fail("Element '{}' has no visible area", id);
  }
  std::optional<svg::Surface::Bounds> pixels = canvas->surface.alpha_bounds(kVisibleAlpha);
  if (!pixels) return fail("Element '{}' has no visible area", id);
  return CroppedElement{
      std::move(*canvas).finish(),
      {left, top},
      {left + static_cast<float>(pixels->c0) / scale, top + static_cast<float>(pixels->r0) / scale,
       left + static_cast<float>(pixels->c1) / scale, top + static_cast<float>(pixels->r1) / scale},
  };
}

Result<Pixmap> render_element_in_place(const SvgTree& tree, std::string_view id, std::uint32_t width,
                                       std::uint32_t height) {
  TRY_ASSIGN(xml::Node node, find_group(tree, id));
  TRY(SvgTreeAccess::read(tree));
  float scale = fit_scale(tree.width(), tree.height(), width, height);
  std::optional<Canvas> canvas = make_canvas(pixel_count(tree.width() * scale), pixel_count(tree.height() * scale));
  if (!canvas) return fail("Failed to create pixmap");
  GroupDrawing drawing(tree, node);
  std::optional<geometry::Box> box = drawing.layer_box(node, id, 1.0 / static_cast<double>(scale));
  if (!box) return fail("Element '{}' has no visible area", id);
  // A group that lies off the pixmap leaves it transparent, which is no error.
  auto w = static_cast<double>(canvas->pixmap.width);
  auto h = static_cast<double>(canvas->pixmap.height);
  bool on_pixmap = box->x1 * scale > 0 && box->x0 * scale < w && box->y1 * scale > 0 && box->y0 * scale < h;
  if (!drawing.draw(id, canvas->surface, {scale, 0, 0}, on_pixmap)) {
    return fail("Element '{}' has no visible area", id);
  }
  return std::move(*canvas).finish();
}

Result<std::optional<PlacedPixmap>> render_element_in_place_cropped(
    const SvgTree& tree, std::string_view id, std::uint32_t width, std::uint32_t height,
    const std::function<Status(std::uint32_t, std::uint32_t)>& before_drawing) {
  TRY_ASSIGN(xml::Node node, find_group(tree, id));
  TRY(SvgTreeAccess::read(tree));
  float scale = fit_scale(tree.width(), tree.height(), width, height);
  const std::uint32_t picture_width = pixel_count(tree.width() * scale);
  const std::uint32_t picture_height = pixel_count(tree.height() * scale);
  if (!pixmap_size_allowed(picture_width, picture_height)) return fail("Failed to create pixmap");
  GroupDrawing drawing(tree, node);
  std::optional<geometry::Box> box = drawing.layer_box(node, id, 1.0 / static_cast<double>(scale));
  if (!box) return fail("Element '{}' has no visible area", id);
  // The box's pixels and one more on each side, within the picture.
  auto cut = [scale](double from, double to, std::uint32_t side) {
    const double low = std::clamp(std::floor(from * scale) - 1, 0.0, double(side));
    const double high = std::clamp(std::ceil(to * scale) + 1, 0.0, double(side));
    return std::pair{static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(std::max(low, high))};
  };
  const auto [x0, x1] = cut(box->x0, box->x1, picture_width);
  const auto [y0, y1] = cut(box->y0, box->y1, picture_height);
  if (x0 == x1 || y0 == y1) return std::optional<PlacedPixmap>();
  if (before_drawing) TRY(before_drawing(x1 - x0, y1 - y0));
  std::optional<Canvas> canvas = make_canvas(x1 - x0, y1 - y0);
  if (!canvas) return fail("Failed to create pixmap");
  if (!drawing.draw(id, canvas->surface, {.scale = scale, .shift_x = double(x0), .shift_y = double(y0)}, true)) {
    return fail("Element '{}' has no visible area", id);
  }
  return std::optional<PlacedPixmap>(PlacedPixmap{std::move(*canvas).finish(), x0, y0});
}

Status render_tree_onto(Pixmap& target, const SvgTree& tree, float scale, DrawingPoint about) {
  TRY(SvgTreeAccess::read(tree));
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
  std::optional<Pixmap> pixmap;
  Status decoded = svg::decode_png({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()},
                                   [&](std::uint32_t width, std::uint32_t height) -> std::span<std::uint8_t> {
                                     pixmap = make_pixmap(width, height);
                                     if (!pixmap) return {};
                                     return pixmap->data;
                                   });
  if (!decoded.ok()) return fail("Failed to decode PNG: {}", decoded.error().message);
  return std::move(*pixmap);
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
