// SVG parsing and rasterising into pixmaps, and the process's font database
// for text in SVG.
//
// Drawing coordinates are those of the whole drawing at its size (W, H): the
// root viewBox mapped into its width and height. Pixel sizes come from 32-bit
// float products: the fitted operations cut them toward zero, the cropped
// one rounds up; a negative value gives 0 and one above 4294967040 gives
// 4294967295.
//
// Every function here may be called on any thread, on several at once; a
// tree and a pixmap belong to one thread at a time. No function logs its
// error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "platform/memory/memory.h"
#include "platform/svg/font_database.h"
#include "platform/svg/svg.h"
#include "platform/xml/xml.h"

namespace quorvella {

// The bytes of a picture; one of the screen's size is a large block.
using PixelBytes = std::vector<std::uint8_t, memory::PixelAllocator<std::uint8_t>>;

// An RGBA image of 8-bit channels with premultiplied alpha, rows top to
// bottom, four bytes per pixel (red, green, blue, alpha). Width and height are
// at least 1; a new pixmap is fully transparent.
struct Pixmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBytes data;  // width * height * 4 bytes

  Pixmap() = default;
  Pixmap(std::uint32_t w, std::uint32_t h) : width(w), height(h), data(std::size_t(w) * h * 4, 0) {}
};

// The largest pixmaps that are made: every pixmap becomes a GPU texture, and
// the device's limit is 8192 pixels a side (WebGPU's default); and no more
// than 64 Mi pixels (256 MiB) in one pixmap, or in the pixmaps that are made
// together before any is released (the frames of one glyph set).
inline constexpr std::uint32_t kMaxPixmapSide = 8192;
inline constexpr std::uint64_t kMaxPixmapPixels = std::uint64_t(1) << 26;

// Whether a pixmap of width x height may be made: both sides from 1 to
// kMaxPixmapSide and no more than kMaxPixmapPixels pixels.
bool pixmap_size_allowed(std::uint32_t width, std::uint32_t height);

// A transparent pixmap, where every pixmap of this module is allocated; none
// when the size is not allowed or the memory cannot be had.
std::optional<Pixmap> make_pixmap(std::uint32_t width, std::uint32_t height);

// A point in drawing coordinates.
struct DrawingPoint {
  float x = 0;
  float y = 0;

  friend bool operator==(const DrawingPoint&, const DrawingPoint&) = default;
};

// A box in drawing coordinates: left, top, right, bottom.
struct DrawingBox {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;

  friend bool operator==(const DrawingBox&, const DrawingBox&) = default;
};

// A bounding box and whether it is what the drawing says.
struct MeasuredBox {
  DrawingBox box;
  bool exact = false;
};

// A drawing's size (W, H) and what the SVG renderer reads it from: the text
// up to the end of the root's start tag, the style sheets and the
// renderer's own stylesheet. Texts whose sources are equal have equal sizes.
struct DrawingSize {
  std::string source;
  float width = 0;
  float height = 0;
};

// One SVG text read into a render tree.
class SvgTree {
 public:
  // The drawing's size (W, H).
  float width() const { return width_; }
  float height() const { return height_; }

  // That size and what it is read from.
  DrawingSize drawing_size() const;

  // The text as read, metadata included.
  const xml::Document& document() const { return document_; }

  // The parts of the text that the groups with the ids are drawn from, one
  // after another: what precedes the root element (entity declarations),
  // the style sheets, each group's ancestors' start tags and its own text,
  // and what these refer to by url(#...) or href="#..." (and so on), each
  // part once. Trees whose sources for a list of ids are equal draw those
  // groups alike. None when an id names no element or the source would be
  // longer than `limit` bytes.
  std::optional<std::string> drawing_source(std::span<const std::string> ids, std::size_t limit) const;

  // The node with this plain id: the first element in document order that
  // is not the face's metadata or inside it (`metadata` and `quorvella`
  // elements, which are never drawn).
  std::optional<xml::Node> find_node(std::string_view id) const;

  // The bounding box of that node's shapes (strokes not included), all
  // transforms applied; none when there is no such node or it paints nothing
  // (as anything only inside <defs>).
  std::optional<DrawingBox> bounding_box(std::string_view id) const;
  // The same for the whole drawing.
  std::optional<DrawingBox> drawing_box() const;
  // That bounding box, and whether it is what the drawing says: not for a
  // box that the SVG renderer cannot compute exactly (its numbers wrap around
  // about 8.4 million drawing units from the origin) or cannot measure a
  // second time. Shapes whose numbers keep them well inside are measured once;
  // others again, at another scale (the text read a second time, once per
  // tree). None where bounding_box gives none, but for shapes whose numbers
  // reach that far (a box that is not exact: the renderer may measure none).
  std::optional<MeasuredBox> measured_box(std::string_view id) const;

 private:
  friend Result<SvgTree> load_svg_tree(std::string_view text);
  friend Result<SvgTree> load_svg_tree(std::string_view text, const DrawingSize& known);
  friend Result<SvgTree> load_svg_tree_without_fonts(std::string_view text);
  friend struct SvgTreeAccess;
  SvgTree(std::string text, xml::Document document) : text_(std::move(text)), document_(std::move(document)) {}
  static Result<SvgTree> load(std::string_view text, bool fonts, const DrawingSize* known);
  std::string size_source() const;
  // The renderer's reading of the text, made at the first need when the
  // size was known; its error stays.
  Status read() const;

  // A copy of the text in which `parent` and its ancestors keep only their
  // transforms, read: what the parent's children are drawn alone from.
  struct GroupCopy {
    std::optional<xml::Node> parent;
    std::string text;
    svg::Handle handle;
  };

  std::string text_;              // the text as given
  std::vector<xml::Span> cuts_;   // the ids of metadata elements, which the renderer does not see
  xml::Document document_;
  std::unordered_map<std::string_view, xml::Node> ids_;  // find_node's answers
  bool has_style_sheet_ = false;  // a <style> element may style anything
  std::vector<xml::Node> style_sheets_;
  std::string_view stylesheet_;   // the renderer's user stylesheet
  mutable std::optional<svg::Handle> handle_;
  mutable std::optional<Error> read_error_;
  mutable std::optional<svg::Handle> scaled_;  // measured_box's second drawing, made at its first need
  mutable std::optional<GroupCopy> group_copy_;  // the latest parent's, kept for its other children
  std::shared_ptr<const svg::FontDatabase> fonts_;  // held by trees of texts with text elements
  float width_ = 0;
  float height_ = 0;
};

// The result of render_element_cropped.
struct CroppedElement {
  Pixmap pixmap;         // the group alone, scaled
  DrawingPoint origin;   // the pixmap's top-left corner: the top-left corner of the group's layer box
  DrawingBox visible;    // the box of the pixels whose alpha is 16 or more
};

// A float pixel count as a whole number, cut toward zero: NaN and negatives
// give 0, values above the largest float below 2^32 give 4294967295.
std::uint32_t pixel_count(float value);

// The scale that fits a drawing of w x h into the box, min(width / w,
// height / h); a NaN quotient gives way to the other.
float fit_scale(float w, float h, std::uint32_t width, std::uint32_t height);

// How many elements a drawing may draw through <use> references beyond
// those of its text.
inline constexpr std::uint64_t kMaxUseInstances = 100'000;

// Reads SVG text (document type declarations allowed) into a render tree.
// A text that contains "<text" or "<tspan" uses the font database, making it
// first if it does not exist yet. The error is the SVG reader's own message,
// or "the drawing draws more than 100000 elements through <use> references";
// callers put their own text around it.
Result<SvgTree> load_svg_tree(std::string_view text);

// The same for a text whose size may be known from an earlier tree's: when
// its size is read from the same source, the SVG renderer reads the text
// only at the tree's first drawing or measurement, and a reader's error
// is then that call's ("Failed to parse SVG: {}"; a box is none).
Result<SvgTree> load_svg_tree(std::string_view text, const DrawingSize& known);

// The same with the SVG reader's default settings and no fonts: text is not
// laid out and has no box, and the font database is never made or used.
Result<SvgTree> load_svg_tree_without_fonts(std::string_view text);

// The whole drawing scaled by s = min(width / W, height / H) about its
// top-left corner, in a pixmap of W * s by H * s (cut toward zero): the
// drawing's aspect ratio, not necessarily the box's. Errors: "Failed to parse
// SVG: {}", "Failed to create pixmap" (a side of 0, a pixmap larger than
// allowed or that cannot be had), "Failed to render SVG: {}".
Result<Pixmap> rasterize_to_fit(std::string_view text, std::uint32_t width, std::uint32_t height);

// The group with the id alone, scaled, in a pixmap the size of its layer box
// (the box of everything it paints: strokes, and the filter regions of its
// own filters and of those below it) times the scale, rounded up: a drawing
// point p of the group lands at scale * (p - origin). Alone means with its
// own opacity, clip path, mask and filters and its ancestors' transforms, but
// not their opacity, clip paths, masks and filters. Errors: "Element '{}' not
// found in SVG", "Element '{}' must be a group <g>", "Element '{}' has no
// visible area" (no layer box, a pixmap larger than allowed or that cannot be
// had, nothing drawn, or no pixel with an alpha of 16 or more).
Result<CroppedElement> render_element_cropped(const SvgTree& tree, std::string_view id, float scale);

// The group with the id alone (as above) where it stands in the whole
// drawing fitted into width x height as by rasterize_to_fit (same scale,
// same pixmap size); the rest of the pixmap stays transparent. Errors: those
// of render_element_cropped (a faint group is no error here) and "Failed to
// create pixmap".
Result<Pixmap> render_element_in_place(const SvgTree& tree, std::string_view id, std::uint32_t width,
                                       std::uint32_t height);

// Pixels cut from a larger picture, and where they lie in it.
struct PlacedPixmap {
  Pixmap pixmap;
  std::uint32_t x = 0;  // the top-left pixel in the picture
  std::uint32_t y = 0;
};

// What render_element_in_place gives, but only the rectangle of its pixels
// that the group's layer box covers, a pixel more on each side, within the
// pixmap: the same pixels there (the rest is transparent). None when the box
// lies off the pixmap. `before_drawing`, when given, is called with the
// rectangle's width and height before anything is drawn; its error is the
// result. Errors: those of render_element_in_place.
Result<std::optional<PlacedPixmap>> render_element_in_place_cropped(
    const SvgTree& tree, std::string_view id, std::uint32_t width, std::uint32_t height,
    const std::function<Status(std::uint32_t, std::uint32_t)>& before_drawing = {});

// The tree drawn over what the pixmap holds, scaled by `scale` about the
// pixmap point `about` (a drawing point p lands at about + scale * (p - about)).
// Errors: "Failed to render SVG: {}".
Status render_tree_onto(Pixmap& target, const SvgTree& tree, float scale, DrawingPoint about);

// PNG bytes as a pixmap. Errors: "Failed to decode PNG: {}" with the
// decoder's text, or with "the picture is {} x {} pixels, more than can be
// held" for a picture larger than a pixmap may be (known from its header,
// before anything is decoded).
Result<Pixmap> decode_png(std::string_view png);

// The image drawn over the pixmap with its top-left corner at (x, y), scaled
// by (scale_x, scale_y): full opacity, source over, bicubic filtering.
// Errors: "Failed to draw picture: {}".
Status draw_pixmap(Pixmap& target, const Pixmap& image, float x, float y, float scale_x, float scale_y);

// Makes the process's font database at the first call (generic families:
// serif "Times New Roman", sans-serif "Arial", cursive "Comic Sans MS",
// fantasy "Impact", monospace "Courier New"; logs "Loaded system fonts: {}
// faces" at debug level); later calls take a new reference to it. Threads
// that come while the first makes it wait for it.
std::shared_ptr<const svg::FontDatabase> init_font_database();

}  // namespace quorvella
