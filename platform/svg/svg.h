// SVG drawings over librsvg and cairo: load SVG text, measure its elements
// and draw it, whole or one element, into ARGB32 image surfaces.
//
// Drawing coordinates are those of the whole drawing at its size (W, H) in
// pixels at 96 dpi; every drawing is laid out in the viewport {0, 0, W, H},
// and scale and offset are applied on the cairo context, so that a drawing
// point p lands at scale * (p - origin) of the surface.
//
// Nothing external is ever loaded: a drawing has no base file, so only data:
// URIs resolve. A Handle and a Surface belong to one thread at a time;
// separate handles draw on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"

typedef struct _RsvgHandle RsvgHandle;
typedef struct _cairo_surface cairo_surface_t;

namespace quorvella::svg {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

// Where a drawing goes on a surface: a drawing point p lands at scale * (p -
// origin) - shift. A shift of whole pixels moves the pixels without changing
// them.
struct Placement {
  double scale = 1;
  double origin_x = 0;
  double origin_y = 0;
  double shift_x = 0;
  double shift_y = 0;
};

// An element's boxes in drawing coordinates, each absent when the element
// paints nothing.
struct Geometry {
  std::optional<Rect> ink;      // strokes included, filter regions not; loose under rotate and skew
  std::optional<Rect> logical;  // the shapes' geometry without strokes
};

// A cairo ARGB32 image surface over memory that the caller owns:
// premultiplied, native-endian 32-bit pixels, rows of width * 4 bytes.
class Surface {
 public:
  // cairo's largest side.
  static constexpr std::uint32_t kMaxSide = 32767;

  // Draws into `pixels`, width * height * 4 bytes that outlive the surface
  // (zeros are fully transparent). Fails for a side of 0 or above kMaxSide.
  static Result<Surface> create(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);
  // The same over premultiplied RGBA bytes (what finish_as_rgba gives),
  // turned into the surface's own format in place, so that drawing goes on
  // over what they show.
  static Result<Surface> create_over_rgba(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // The columns c0..c1 and rows r0..r1 (ends exclusive) of the pixels whose
  // alpha is at least `alpha`; none when there is none.
  struct Bounds {
    std::uint32_t c0, r0, c1, r1;
  };
  std::optional<Bounds> alpha_bounds(std::uint8_t alpha) const;

  // Whether no pixel has any alpha.
  bool is_blank() const;

  // Draws an image of premultiplied RGBA bytes (width * height * 4) with its
  // top-left corner at (x, y), scaled by (scale_x, scale_y): full opacity,
  // source over, cubic filtering. Errors: cairo's text.
  Status draw_rgba(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height, double x, double y,
                   double scale_x, double scale_y);

  // Ends the surface and turns its memory into premultiplied RGBA bytes
  // (red, green, blue, alpha) in place.
  void finish_as_rgba() &&;

 private:
  friend class Handle;
  struct Deleter {
    void operator()(cairo_surface_t* surface) const;
  };
  Surface(cairo_surface_t* surface, std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height)
      : surface_(surface), pixels_(pixels), width_(width), height_(height) {}
  void flush() const;

  std::unique_ptr<cairo_surface_t, Deleter> surface_;
  std::span<std::uint8_t> pixels_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// A loaded SVG drawing (RsvgHandle at 96 dpi).
class Handle {
 public:
  // The error is librsvg's message, or "the drawing has no size: it needs a
  // width and a height or a viewBox".
  static Result<Handle> load(std::string_view data);
  // The same with a user stylesheet. Its !important rules win over
  // presentation attributes and over the drawing's rules without
  // !important, not over !important declarations in its style attributes.
  static Result<Handle> load(std::string_view data, std::string_view stylesheet);
  // The same drawing with everything hidden (by a user stylesheet) but the
  // element with this id, what lies below it, and the masks, clip paths,
  // patterns and markers that it may use; the element's ancestors still
  // apply their transforms, opacity, masks and filters. This draws an
  // element under an ancestor with a mask, where render_layer draws nothing.
  static Result<Handle> load_isolated(std::string_view data, std::string_view id);

  // (W, H): the intrinsic size in pixels; for a root with one side in
  // absolute units, that side and the other from the viewBox's aspect (as
  // librsvg measures such a root); else the viewBox's width and height.
  Size size() const { return size_; }

  // Whether librsvg knows an element with this id.
  bool has_element(std::string_view id) const;
  // The element's boxes; fails when there is no element with the id.
  Result<Geometry> geometry(std::string_view id) const;
  // The boxes of the whole drawing.
  Result<Geometry> document_geometry() const;

  // Draws the whole drawing.
  Status render(Surface& surface, const Placement& placement) const;
  // Draws one element as it stands in the whole drawing: its ancestors'
  // transforms, opacity, clip paths and filters applied, nothing else drawn.
  Status render_layer(Surface& surface, std::string_view id, const Placement& placement) const;

 private:
  struct Deleter {
    void operator()(RsvgHandle* handle) const;
  };
  Handle(RsvgHandle* handle, Size size) : handle_(handle), size_(size) {}
  // librsvg ends the process (a failed assertion in its filter code) when it
  // measures or draws filters in a viewport without area: such a drawing
  // paints nothing.
  bool has_area() const { return size_.width > 0 && size_.height > 0; }
  Status draw(Surface& surface, const char* id, const Placement& placement) const;

  std::unique_ptr<RsvgHandle, Deleter> handle_;
  Size size_;
};

// Memory for a picture of width x height: width * height * 4 bytes, or an
// empty span when it cannot be had.
using PixelAllocator = std::function<std::span<std::uint8_t>(std::uint32_t width, std::uint32_t height)>;

// Decodes PNG bytes into premultiplied RGBA bytes, rows top to bottom, in
// the memory that `allocate` gives for the size the PNG header declares
// (asked for before anything is decoded). Errors: the decoder's text; "the
// picture is {} x {} pixels, more than can be held" when `allocate` gives
// nothing.
Status decode_png(std::span<const std::uint8_t> png, const PixelAllocator& allocate);

}  // namespace quorvella::svg
