/*
 * Draws SVG documents with librsvg onto cairo image surfaces that live in caller-owned memory, and
 * decodes PNG pictures into caller-allocated RGBA pixels. Surface wraps an ARGB32 surface over a
 * pixel span: create_over_rgba reorders RGBA bytes in place so cairo can draw into them, and
 * finish_as_rgba finishes the surface and reorders them back. Handle loads a drawing, optionally
 * under a stylesheet, and fixes its size at 96 dpi. Its geometry queries and its drawing both use
 * a viewport of that size, so measured boxes and drawn pixels agree. decode_png reads the
 * picture's size from the header before asking for memory.
 */
#include "platform/svg/svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/assert.h"

namespace quorvella::svg {

namespace {

// The dpi given to librsvg and the base for unit conversion: an inch is 96 px and a point 96/72 =
// 4/3 px.
constexpr double kDpi = 96;

// Takes the message out of a GError and frees it.
std::string take_message(GError* error, std::string_view fallback) {
  // With no error, or an error without a message, the fallback is returned; an error that is
  // present is freed here, so the caller must not touch it afterwards.
  if (!error) return std::string(fallback);
  std::string message = error->message ? error->message : std::string(fallback);
  g_error_free(error);
  return message;
}

// A drawing context on a surface for a single operation, destroyed when it leaves scope; it cannot
// be copied, so it is destroyed exactly once.
class Context {
 public:
  explicit Context(cairo_surface_t* surface) : cairo_(cairo_create(surface)) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { cairo_destroy(cairo_); }

  cairo_t* get() const { return cairo_; }
  // cairo records failures in the context instead of returning them from drawing calls, so this is
  // read after drawing.
  Status status() const {
    cairo_status_t status = cairo_status(cairo_);
    if (status != CAIRO_STATUS_SUCCESS) return fail("cairo: {}", cairo_status_to_string(status));
    return {};
  }

 private:
  cairo_t* cairo_;
};

// "#" and the id as librsvg looks it up; none for ids that cannot name an element.
std::optional<std::string> element_reference(std::string_view id) {
  // An embedded NUL would cut the C string short and name a different element, and text that is
  // not UTF-8 cannot be an id, so neither forms a reference.
  if (id.find('\0') != std::string_view::npos || !g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr)) {
    return std::nullopt;
  }
  std::string reference = "#";
  reference += id;
  return reference;
}

// The id as a CSS identifier: characters that could end it escaped.
std::string css_identifier(std::string_view id) {
  std::string out;
  for (std::size_t i = 0; i < id.size(); ++i) {
    auto c = static_cast<unsigned char>(id[i]);
    // Letters, underscores and bytes from 0x80 up pass as they are; digits and hyphens pass only
    // after the first character, so a leading one is escaped.
    bool plain = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
                 (i > 0 && ((c >= '0' && c <= '9') || c == '-'));
    if (plain) {
      out += static_cast<char>(c);
    } else {
      // A CSS hex escape ended by a space: "#" becomes "\23 " and a leading "1" becomes "\31 ".
      out += fmt::format("\\{:x} ", c);
    }
  }
  return out;
}

// The pixel code reads and writes whole pixels as 32-bit words, which matches cairo's byte order
// only on little-endian machines.
static_assert(std::endian::native == std::endian::little, "cairo's ARGB32 words are B, G, R, A in memory");

// Premultiplied RGBA bytes to cairo's native-endian ARGB32 words and back:
// either way red and blue change places.
void swap_red_and_blue(std::span<std::uint8_t> pixels) {
  std::uint8_t* at = pixels.data();
  // Only whole four-byte pixels are visited; one to three trailing bytes are left as they are.
  for (std::uint8_t* end = at + pixels.size() / 4 * 4; at != end; at += 4) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    // Keeps bytes 1 and 3 and exchanges bytes 0 and 2: the bytes 11 22 33 44, read as 0x44332211,
    // become 0x44112233, which is 33 22 11 44 in memory.
    word = (word & 0xff00ff00u) | ((word >> 16) & 0xffu) | ((word & 0xffu) << 16);
    std::memcpy(at, &word, 4);
  }
}
// The swap undoes itself, so both directions are the same call; the two names only show the
// direction where they are used.
void rgba_to_argb(std::span<std::uint8_t> pixels) { swap_red_and_blue(pixels); }
void argb_to_rgba(std::span<std::uint8_t> pixels) { swap_red_and_blue(pixels); }

// The alpha of pixel x of a row of ARGB32 words.
std::uint8_t alpha_at(const std::uint8_t* row, std::uint32_t x) { return row[std::size_t(x) * 4 + 3]; }

// A length in pixels at 96 dpi; none for a percentage. The font-relative
// units use librsvg's default font size of 12pt.
std::optional<double> length_in_pixels(const RsvgLength& length) {
  // 12pt at 96 dpi is 16 px, so an em is 16 px and an ex is taken as half an em, 8 px.
  constexpr double kFontSize = kDpi * 12 / 72;
  switch (length.unit) {
    case RSVG_UNIT_PX: return length.length;
    case RSVG_UNIT_EM: return length.length * kFontSize;
    case RSVG_UNIT_EX: return length.length * kFontSize / 2;
    case RSVG_UNIT_IN: return length.length * kDpi;
    case RSVG_UNIT_CM: return length.length * kDpi / 2.54;
    case RSVG_UNIT_MM: return length.length * kDpi / 25.4;
    case RSVG_UNIT_PT: return length.length * kDpi / 72;
    case RSVG_UNIT_PC: return length.length * kDpi / 6;
    // Percentages and any other unit give none, and the caller then falls back on the viewBox.
    default: return std::nullopt;
  }
}

std::optional<Rect> non_empty(const RsvgRectangle& r) {
  // An all-zero rectangle stands for no box; a zero-size box away from the origin is kept.
  if (r.width == 0 && r.height == 0 && r.x == 0 && r.y == 0) return std::nullopt;
  return Rect{r.x, r.y, r.width, r.height};
}

}  // namespace

// Surface

void Surface::Deleter::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

Result<Surface> Surface::create(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  // A zero side, or a side over kMaxSide, is refused with cairo's invalid-size text before any
  // surface is made.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return fail("cairo: {}", cairo_status_to_string(CAIRO_STATUS_INVALID_SIZE));
  }
  // Rows are packed with no padding: the span holds exactly width × height × 4 bytes, and cairo's
  // ARGB32 stride must equal width × 4 for that layout.
  QV_ASSERT(pixels.size() == std::size_t(width) * height * 4, "a surface's memory holds its pixels");
  int stride = static_cast<int>(width) * 4;
  QV_ASSERT(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width)) == stride,
            "ARGB32 rows are four bytes a pixel");
  // cairo draws straight into the caller's memory, which has to outlive the Surface.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 static_cast<int>(width), static_cast<int>(height),
                                                                 stride);
  // Wrapped before the status check so that a failed surface is also destroyed through the
  // Deleter.
  Surface result(surface, pixels, width, height);
  cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) return fail("cairo: {}", cairo_status_to_string(status));
  return result;
}

Result<Surface> Surface::create_over_rgba(std::span<std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height) {
  QV_ASSERT(pixels.size() == std::size_t(width) * height * 4, "a surface's memory holds its pixels");
  // On success the memory stays in ARGB order until finish_as_rgba; on failure it is turned back,
  // so the caller's bytes are left as given.
  rgba_to_argb(pixels);
  Result<Surface> surface = create(pixels, width, height);
  if (!surface.ok()) argb_to_rgba(pixels);
  return surface;
}

// Pending drawing reaches the memory only after a flush, so this comes before any direct read of
// the pixels.
void Surface::flush() const { cairo_surface_flush(surface_.get()); }

Status Surface::draw_rgba(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height, double x,
                          double y, double scale_x, double scale_y) {
  QV_ASSERT(image.size() == std::size_t(width) * height * 4, "an image holds its pixels");
  // A copy, since create_over_rgba reorders its memory in place and the image is const.
  std::vector<std::uint8_t> words(image.begin(), image.end());
  TRY_ASSIGN(Surface source, create_over_rgba(words, width, height));
  Context context(surface_.get());
  // Translating and then scaling puts the picture's pixel (i, j) at (x + i × scale_x, y + j ×
  // scale_y) on this surface.
  cairo_translate(context.get(), x, y);
  cairo_scale(context.get(), scale_x, scale_y);
  cairo_set_source_surface(context.get(), source.surface_.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(context.get()), CAIRO_FILTER_BEST);
  // Edge pixels are repeated for the filter and the picture is cut at its own edges, so they stay sharp.
  cairo_pattern_set_extend(cairo_get_source(context.get()), CAIRO_EXTEND_PAD);
  cairo_set_operator(context.get(), CAIRO_OPERATOR_OVER);
  // In the source's own pixel units after the transform, so the fill covers the picture exactly
  // and clips what PAD extends.
  cairo_rectangle(context.get(), 0, 0, width, height);
  cairo_fill(context.get());
  // The status is read before the context is destroyed at the end of the scope.
  return context.status();
}

// The smallest box of pixels whose alpha reaches the threshold, with c0 and r0 inclusive and c1
// and r1 exclusive. The box starts inverted (c0 = width, c1 = 0); in a four-pixel row where only x
// = 1 and x = 2 qualify, it becomes c0 = 1, c1 = 3.
std::optional<Surface::Bounds> Surface::alpha_bounds(std::uint8_t alpha) const {
  flush();
  Bounds box{width_, height_, 0, 0};
  for (std::uint32_t y = 0; y < height_; ++y) {
    const std::uint8_t* row = pixels_.data() + std::size_t(y) * width_ * 4;
    std::uint32_t first = 0;
    while (first < width_ && alpha_at(row, first) < alpha) ++first;
    // A row with no qualifying pixel changes nothing.
    if (first == width_) continue;
    // The scan back from the right stops no lower than first + 1, since the pixel at first
    // qualifies.
    std::uint32_t last = width_;
    while (alpha_at(row, last - 1) < alpha) --last;
    box.c0 = std::min(box.c0, first);
    box.c1 = std::max(box.c1, last);
    box.r0 = std::min(box.r0, y);
    // Rows are visited top to bottom, so the last qualifying row sets r1.
    box.r1 = y + 1;
  }
  // c1 stays 0 only when no row qualified, since any qualifying row sets it to at least 1.
  if (box.c1 == 0) return std::nullopt;
  return box;
}

bool Surface::is_blank() const {
  flush();
  // Alpha is the high byte of each native-endian pixel.
  for (std::size_t i = 0; i < pixels_.size(); i += 4) {
    std::uint32_t pixel;
    std::memcpy(&pixel, pixels_.data() + i, 4);
    // Any nonzero alpha counts as not blank.
    if (pixel >> 24) return false;
  }
  return true;
}

// Callable only on an rvalue. Finishing completes cairo's work on the memory before the bytes go
// back to RGBA order, and afterwards the Surface holds no cairo surface to draw with.
void Surface::finish_as_rgba() && {
  cairo_surface_finish(surface_.get());
  surface_.reset();
  argb_to_rgba(pixels_);
}

// Handle

void Handle::Deleter::operator()(RsvgHandle* handle) const { g_object_unref(handle); }

Result<Handle> Handle::load(std::string_view data) { return load(data, {}); }

// The id passes through css_identifier so it cannot break out of its selector: "a b" becomes
// "#a\20 b".
Result<Handle> Handle::load_isolated(std::string_view data, std::string_view id) {
  // Hidden is inherited: the root hides everything, the element and the
  // resources that others draw through show again, with what lies below
  // them unless it hides itself.
  std::string css = fmt::format(
      ":root {{ visibility: hidden !important; }}\n"
      "#{}, mask, clipPath, pattern, marker {{ visibility: visible !important; }}\n",
      css_identifier(id));
  return load(data, css);
}

Result<Handle> Handle::load(std::string_view data, std::string_view stylesheet) {
  // Gives librsvg a non-null pointer for empty input, whose data() may be null.
  static const char kEmpty[] = "";
  GError* error = nullptr;
  RsvgHandle* raw = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data.empty() ? kEmpty : data.data()),
                                              data.size(), &error);
  if (!raw) return fail(take_message(error, "librsvg cannot read the drawing"));
  // Owned from here, so every later failure return releases the handle.
  std::unique_ptr<RsvgHandle, Deleter> handle(raw);
  // Fixes the dpi so that physical units resolve as length_in_pixels converts them.
  rsvg_handle_set_dpi(raw, kDpi);
  if (!stylesheet.empty() &&
      !rsvg_handle_set_stylesheet(raw, reinterpret_cast<const guint8*>(stylesheet.data()), stylesheet.size(),
                                  &error)) {
    return fail(take_message(error, "librsvg refuses the stylesheet"));
  }

  Size size;
  // When librsvg cannot give the size in pixels, it is worked out here from the declared width,
  // height and viewBox.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(raw, &size.width, &size.height)) {
    gboolean has_width = FALSE;
    gboolean has_height = FALSE;
    gboolean has_view_box = FALSE;
    RsvgLength width;
    RsvgLength height;
    RsvgRectangle view_box;
    rsvg_handle_get_intrinsic_dimensions(raw, &has_width, &width, &has_height, &height, &has_view_box, &view_box);
    if (!has_view_box) return fail("the drawing has no size: it needs a width and a height or a viewBox");
    // librsvg measures such a root from the side it has and the viewBox's
    // aspect; drawing in the same viewport keeps boxes and pixels together.
    std::optional<double> given_width = has_width ? length_in_pixels(width) : std::nullopt;
    std::optional<double> given_height = has_height ? length_in_pixels(height) : std::nullopt;
    // A width of 200px with a viewBox of 100 × 50 gives 200 × 100; a height alone scales the width
    // the same way.
    if (given_width && view_box.width > 0) {
      size = {*given_width, *given_width * view_box.height / view_box.width};
    } else if (given_height && view_box.height > 0) {
      size = {*given_height * view_box.width / view_box.height, *given_height};
    } else {
      // With no usable side, the viewBox's own dimensions are taken as pixels.
      size = {view_box.width, view_box.height};
    }
  }
  return Handle(handle.release(), size);
}

bool Handle::has_element(std::string_view id) const {
  std::optional<std::string> reference = element_reference(id);
  // False as well for ids that cannot form a reference.
  return reference && rsvg_handle_has_sub(handle_.get(), reference->c_str());
}

Result<Geometry> Handle::geometry(std::string_view id) const {
  std::optional<std::string> reference = element_reference(id);
  if (!reference || !rsvg_handle_has_sub(handle_.get(), reference->c_str())) return fail("element id not found");
  // A drawing without area gives an empty Geometry without asking librsvg.
  if (!has_area()) return Geometry{};
  // The same viewport that draw uses, so the boxes are in the coordinates of a render with no
  // shift, scale 1 and origin 0.
  RsvgRectangle viewport{0, 0, size_.width, size_.height};
  RsvgRectangle ink{};
  RsvgRectangle logical{};
  GError* error = nullptr;
  if (!rsvg_handle_get_geometry_for_layer(handle_.get(), reference->c_str(), &viewport, &ink, &logical, &error)) {
    return fail(take_message(error, "librsvg cannot measure the element"));
  }
  // All-zero boxes become none.
  return Geometry{non_empty(ink), non_empty(logical)};
}

Result<Geometry> Handle::document_geometry() const {
  if (!has_area()) return Geometry{};
  RsvgRectangle viewport{0, 0, size_.width, size_.height};
  RsvgRectangle ink{};
  RsvgRectangle logical{};
  GError* error = nullptr;
  // A null id measures the whole document.
  if (!rsvg_handle_get_geometry_for_layer(handle_.get(), nullptr, &viewport, &ink, &logical, &error)) {
    return fail(take_message(error, "librsvg cannot measure the drawing"));
  }
  return Geometry{non_empty(ink), non_empty(logical)};
}

Status Handle::render(Surface& surface, const Placement& placement) const {
  return draw(surface, nullptr, placement);
}

Status Handle::render_layer(Surface& surface, std::string_view id, const Placement& placement) const {
  std::optional<std::string> reference = element_reference(id);
  // An id that cannot form a reference answers with the same message as a missing element in
  // geometry.
  if (!reference) return fail("element id not found");
  return draw(surface, reference->c_str(), placement);
}

Status Handle::draw(Surface& surface, const char* id, const Placement& placement) const {
  // A drawing without area draws nothing and succeeds.
  if (!has_area()) return {};
  Context context(surface.surface_.get());
  // The three steps place drawing point p at (p − origin) × scale − shift: with origin 10, scale 2
  // and shift 5, x = 15 lands at 5.
  cairo_translate(context.get(), -placement.shift_x, -placement.shift_y);
  cairo_scale(context.get(), placement.scale, placement.scale);
  cairo_translate(context.get(), -placement.origin_x, -placement.origin_y);
  RsvgRectangle viewport{0, 0, size_.width, size_.height};
  GError* error = nullptr;
  // A null id draws the whole document.
  gboolean drawn = id ? rsvg_handle_render_layer(handle_.get(), context.get(), id, &viewport, &error)
                      : rsvg_handle_render_document(handle_.get(), context.get(), &viewport, &error);
  if (!drawn) return fail(take_message(error, "librsvg cannot draw the drawing"));
  // librsvg can report success while cairo has failed, so the context's status decides.
  return context.status();
}

// PNG

namespace {

// The size that a PNG's header gives, or none when the bytes begin otherwise.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(std::span<const std::uint8_t> png) {
  // The fixed start every PNG shares, up to the name of the header chunk; the width and height are
  // the two big-endian words after it.
  static constexpr std::uint8_t kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Needs the 16 fixed bytes plus 8 for the two sizes.
  if (png.size() < sizeof kStart + 8 || !std::equal(std::begin(kStart), std::end(kStart), png.begin())) {
    return std::nullopt;
  }
  // Big-endian: the bytes 00 00 01 00 give 256.
  auto word = [&](std::size_t at) {
    return (std::uint32_t(png[at]) << 24) | (std::uint32_t(png[at + 1]) << 16) | (std::uint32_t(png[at + 2]) << 8) |
           png[at + 3];
  };
  return std::pair{word(sizeof kStart), word(sizeof kStart + 4)};
}

}  // namespace

Status decode_png(std::span<const std::uint8_t> png, const PixelAllocator& allocate) {
  // The header's size is asked for before anything is decoded, so that a
  // small file cannot make a huge picture.
  auto size = png_header_size(png);
  if (!size) return fail("cairo: {}", cairo_status_to_string(CAIRO_STATUS_PNG_ERROR));
  auto [width, height] = *size;
  // A zero side gives an empty span without calling the allocator, and an allocator that refuses
  // also returns empty; both end in the same failure.
  std::span<std::uint8_t> pixels = width > 0 && height > 0 ? allocate(width, height) : std::span<std::uint8_t>();
  if (pixels.empty()) return fail("the picture is {} x {} pixels, more than can be held", width, height);
  QV_ASSERT(pixels.size() == std::size_t(width) * height * 4, "a picture's memory holds its pixels");

  // A cursor over the unread bytes: a request for more than remains fails with a read error
  // instead of reading past the end.
  struct Reader {
    std::span<const std::uint8_t> rest;
  } reader{png};
  auto read = [](void* closure, unsigned char* data, unsigned int length) -> cairo_status_t {
    auto* r = static_cast<Reader*>(closure);
    if (r->rest.size() < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->rest.data(), length);
    r->rest = r->rest.subspan(length);
    return CAIRO_STATUS_SUCCESS;
  };
  // Destroyed on every return; cairo reports failure through the surface's status.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> decoded(
      cairo_image_surface_create_from_png_stream(read, &reader), cairo_surface_destroy);
  cairo_surface_t* surface = decoded.get();
  cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) return fail("cairo: {}", cairo_status_to_string(status));
  // PNG pictures without alpha come as RGB24: the unused byte is made opaque.
  bool opaque = cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32;
  if (opaque && cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24) {
    return fail("cairo: the picture has an unsupported pixel format");
  }
  // The decoded size must match the header so that the picture fits the allocated span exactly.
  if (static_cast<std::uint32_t>(cairo_image_surface_get_width(surface)) != width ||
      static_cast<std::uint32_t>(cairo_image_surface_get_height(surface)) != height) {
    return fail("cairo: {}", cairo_status_to_string(CAIRO_STATUS_PNG_ERROR));
  }
  // Flushed before its memory is read directly.
  cairo_surface_flush(surface);
  auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (std::uint32_t row = 0; row < height; ++row) {
    // Copied row by row because cairo's stride may be wider than width × 4, while the destination
    // rows are packed.
    std::memcpy(pixels.data() + std::size_t(row) * width * 4, data + row * stride, std::size_t(width) * 4);
  }
  if (opaque) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      std::uint32_t word;
      std::memcpy(&word, pixels.data() + i, 4);
      // RGB24 leaves the top byte unused, and setting it to 0xff makes each pixel opaque.
      word |= 0xff000000u;
      std::memcpy(pixels.data() + i, &word, 4);
    }
  }
  // The caller receives RGBA bytes.
  argb_to_rgba(pixels);
  return {};
}

}  // namespace quorvella::svg
