/*
 * Tests for the SVG raster module. They cover PNG decoding into premultiplied RGBA pixmaps,
 * drawing one pixmap or tree onto another, and fitting a whole drawing into a box. They also cover
 * loading trees, with their limits and with reading deferred by a known size, and drawing one
 * group cropped, in place, or in place and cropped. Most cases build their text with svg(), load
 * it with tree_of() and read pixels back with pixel(). The shared drawings kGroups, kUnderEffects
 * and kFiltered supply groups in each situation the renderers handle. The font database test runs
 * in a child process through EXPECT_EXIT, so it starts with no fonts loaded.
 */
#include "svg/raster.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/log/log.h"
#include "tests/support/child_verdict.h"
#include "tests/support/entity_bombs.h"

namespace quorvella {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The size argument is spliced raw into the root tag, so it may hold any root attributes, such as
// a viewBox or namespace declarations, or be empty to give a root with no size.
std::string svg(std::string_view size, std::string_view body) {
  return fmt::format("<svg xmlns='http://www.w3.org/2000/svg' {}>{}</svg>", size, body);
}

using Rgba = std::array<int, 4>;

// Pixels are four bytes each, row after row, so (x, y) starts at byte (y * width + x) * 4; in an 8
// x 4 pixmap, (3, 1) starts at byte 44. There is no bounds check: callers keep x and y inside the
// pixmap.
Rgba pixel(const Pixmap& pixmap, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &pixmap.data[(std::size_t(y) * pixmap.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Values are premultiplied RGBA, so fully transparent is all zeros and opaque red keeps red and
// alpha at 255.
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kRed{255, 0, 0, 255};

// A failed load is recorded as a test failure here, but value() is still taken, so each caller
// only uses texts that are expected to load.
SvgTree tree_of(std::string_view text) {
  Result<SvgTree> tree = load_svg_tree(text);
  EXPECT_TRUE(tree.ok()) << tree.error().message;
  return std::move(tree).value();
}

// 2 x 1 RGBA: opaque red, then white at alpha 128.
constexpr char kRedAndHalfWhitePng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\xf4\x22\x7f\x8a\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x08\x1a\x00\x16\x73"
    "\x05\x7c\x26\x97\x01\xd2\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
// 1 x 1 RGB without alpha: blue.
constexpr char kBluePng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00"
    "\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60\x60\xf8\x0f\x00\x01\x03\x01\x00\x08"
    "\x89\xc2\xec\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// Keeping only the first 33 bytes leaves the PNG signature and the header chunk and nothing else.
// The decoder must therefore refuse the picture from the header's size alone, before it looks for
// any pixel data.
TEST(DecodePng, APictureLargerThanAPixmapIsRefusedFromItsHeader) {
  // A header of 9000 x 1 and nothing after it.
  std::string png(kBluePng, 33);
  png[18] = '\x23';
  png[19] = '\x28';
  Result<Pixmap> image = decode_png(png);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().message, "Failed to decode PNG: the picture is 9000 x 1 pixels, more than can be held");
}

TEST(DecodePng, PremultipliedRgbaAndOpaqueRgb) {
  // The arrays are string literals, so sizeof counts the terminating NUL; subtracting 1 passes
  // exactly the PNG bytes.
  Result<Pixmap> image = decode_png({kRedAndHalfWhitePng, sizeof kRedAndHalfWhitePng - 1});
  ASSERT_TRUE(image.ok()) << image.error().message;
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(pixel(*image, 0, 0), kRed);
  // White at alpha 128 is premultiplied: each colour channel becomes 255 * 128 / 255 = 128.
  EXPECT_EQ(pixel(*image, 1, 0), (Rgba{128, 128, 128, 128}));

  Result<Pixmap> blue = decode_png({kBluePng, sizeof kBluePng - 1});
  ASSERT_TRUE(blue.ok()) << blue.error().message;
  EXPECT_EQ(pixel(*blue, 0, 0), (Rgba{0, 0, 255, 255}));

  // Forty bytes end inside the data chunk, so a truncated stream must fail with the decoder's
  // prefixed message rather than give a partial picture.
  Result<Pixmap> cut = decode_png({kBluePng, 40});
  ASSERT_FALSE(cut.ok());
  EXPECT_THAT(cut.error().message, StartsWith("Failed to decode PNG: "));
  EXPECT_FALSE(decode_png("not a picture").ok());
}

// The target is opaque blue everywhere. The expected pixels put red at columns 2 to 5 and rows 0
// to 3, which is the 2 x 2 source doubled and set at column 2, leaving columns 0 and 7 blue.
TEST(DrawPixmap, ScaledSourceOverWhatThePixmapHolds) {
  Pixmap target(8, 4);
  // Chained assignment sets the blue and alpha bytes of each pixel to 255; red and green stay zero
  // from the new pixmap.
  for (std::size_t i = 0; i < target.data.size(); i += 4) target.data[i + 2] = target.data[i + 3] = 255;  // blue
  Pixmap red(2, 2);
  for (std::size_t i = 0; i < red.data.size(); i += 4) red.data[i] = red.data[i + 3] = 255;
  ASSERT_TRUE(draw_pixmap(target, red, 2, 0, 2, 2).ok());
  EXPECT_EQ(pixel(target, 0, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(target, 3, 1), kRed);
  EXPECT_EQ(pixel(target, 5, 3), kRed);
  EXPECT_EQ(pixel(target, 7, 3), (Rgba{0, 0, 255, 255}));
}

TEST(RenderTreeOnto, ScalesAboutAPointOverThePixels) {
  Pixmap target(40, 40);
  for (std::size_t i = 0; i < target.data.size(); i += 4) target.data[i + 2] = target.data[i + 3] = 255;
  // A 20 x 20 square from (10, 10), halved about (10, 10): it covers 10 to 20.
  SvgTree tree = tree_of(svg("width='40' height='40'", "<rect x='10' y='10' width='20' height='20' fill='#f00'/>"));
  // Scaling by 0.5 about (10, 10) keeps that corner fixed, so the square's far corner moves from
  // (30, 30) to (20, 20). Pixel 21 is past it and pixel 5 is before it, and both stay blue.
  ASSERT_TRUE(render_tree_onto(target, tree, 0.5f, {10, 10}).ok());
  EXPECT_EQ(pixel(target, 12, 12), kRed);
  EXPECT_EQ(pixel(target, 19, 19), kRed);
  EXPECT_EQ(pixel(target, 21, 21), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(target, 5, 5), (Rgba{0, 0, 255, 255}));
  // The tree's drawing box stays in drawing coordinates, 10 to 30, whatever scale the last drawing
  // onto a pixmap used.
  ASSERT_TRUE(tree.drawing_box());
  EXPECT_EQ(*tree.drawing_box(), (DrawingBox{10, 10, 30, 30}));
}

// The scale is the smaller of the two box-to-drawing ratios. For 200 x 100 into 50 x 50 it is
// min(0.25, 0.5) = 0.25, giving 50 x 25. For 300 x 100 into 10 x 1 it is min(0.033, 0.01) = 0.01,
// giving 3 x 1. One inch is 96 pixels, so 96 x 48 goes into 960 at scale 10. A percentage size
// falls back to the viewBox's 40 x 20, giving scale 2 and 80 x 40.
TEST(RasterizeToFit, SizeAndScale) {
  struct Case {
    std::string_view size;
    std::uint32_t box_width, box_height;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"width='200' height='100'", 50, 50, 50, 25},
      {"width='200' height='100'", 1000, 1000, 1000, 500},
      {"width='300' height='100'", 10, 1, 3, 1},
      {"width='339' height='100'", 34, 10, 33, 10},  // 33.9 is cut, not rounded
      {"viewBox='0 0 200 100'", 100, 100, 100, 50},  // the size of the viewBox
      {"width='1in' height='0.5in'", 960, 960, 960, 480},  // 96 dpi
      {"width='100%' height='100%' viewBox='5 5 40 20'", 80, 80, 80, 40},
  };
  // Every pixmap must hold exactly width * height * 4 bytes, with no padding between rows.
  for (const Case& c : cases) {
    Result<Pixmap> pixmap = rasterize_to_fit(svg(c.size, ""), c.box_width, c.box_height);
    ASSERT_TRUE(pixmap.ok()) << c.size << ": " << pixmap.error().message;
    EXPECT_EQ(pixmap->width, c.width) << c.size;
    EXPECT_EQ(pixmap->height, c.height) << c.size;
    EXPECT_EQ(pixmap->data.size(), std::size_t(c.width) * c.height * 4);
  }
}

TEST(RasterizeToFit, DrawsFromTheTopLeftCornerWithoutCentring) {
  // The right half is red: at scale 0.25 it covers columns 25 to 49 of 50 x 25.
  const std::string text = svg("width='200' height='100'", "<rect x='100' width='100' height='100' fill='#f00'/>");
  Result<Pixmap> small = rasterize_to_fit(text, 50, 50);
  ASSERT_TRUE(small.ok());
  // The red half starts at drawing x 100, and 100 * 0.25 = 25, so column 24 is the last clear one.
  EXPECT_EQ(pixel(*small, 24, 12), kClear);
  EXPECT_EQ(pixel(*small, 25, 12), kRed);
  EXPECT_EQ(pixel(*small, 49, 24), kRed);

  Result<Pixmap> large = rasterize_to_fit(text, 1000, 1000);
  ASSERT_TRUE(large.ok());
  EXPECT_EQ(large->height, 500u);
  // At scale 5 the pixmap is 1000 x 500, not 1000 x 1000 with the drawing centred. Column 500 is
  // the first red one, and row 0 is already drawn.
  EXPECT_EQ(pixel(*large, 499, 250), kClear);
  EXPECT_EQ(pixel(*large, 500, 0), kRed);
  EXPECT_EQ(pixel(*large, 999, 499), kRed);
}

TEST(RasterizeToFit, PremultipliedRgba) {
  const std::string text =
      svg("width='3' height='1'",
          "<rect width='1' height='1' fill='#0000ff'/><rect x='1' width='1' height='1' fill='#00ff00'/>"
          "<rect x='2' width='1' height='1' fill='#ff0000' fill-opacity='0.5'/>");
  Result<Pixmap> pixmap = rasterize_to_fit(text, 3, 1);
  ASSERT_TRUE(pixmap.ok());
  EXPECT_EQ(pixel(*pixmap, 0, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*pixmap, 1, 0), (Rgba{0, 255, 0, 255}));
  // A fill-opacity of 0.5 gives alpha 127.5, rounded to 128, and red is premultiplied by it to 128
  // as well.
  EXPECT_EQ(pixel(*pixmap, 2, 0), (Rgba{128, 0, 0, 128}));
}

// The first four cases fail at the pixmap. A zero side of the box gives scale 0 and an empty
// pixmap, a root width of 0 gives the same, and a box of four billion pixels makes one far beyond
// the size limits. The others fail while reading, each message starting with the shared prefix.
TEST(RasterizeToFit, Errors) {
  const std::string bomb = quorvella::fixtures::billion_laughs(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><text>", "</text></svg>");

  struct Case {
    std::string text;
    std::uint32_t width, height;
    std::string message;
  };
  const Case cases[] = {
      {svg("width='300' height='100'", ""), 200, 0, "Failed to create pixmap"},
      {svg("width='300' height='100'", ""), 0, 0, "Failed to create pixmap"},
      {svg("width='0' height='100'", ""), 10, 10, "Failed to create pixmap"},
      {svg("width='300' height='100'", ""), 4'000'000'000u, 4'000'000'000u, "Failed to create pixmap"},
      {"<svg", 10, 10, "Failed to parse SVG: "},
      {"<html/>", 10, 10, "Failed to parse SVG: "},
      {bomb, 10, 10, "Failed to parse SVG: limit on input amplification factor"},
      {svg("", "<rect width='1' height='1'/>"), 10, 10, "Failed to parse SVG: the drawing has no size"},
  };
  for (const Case& c : cases) {
    Result<Pixmap> pixmap = rasterize_to_fit(c.text, c.width, c.height);
    ASSERT_FALSE(pixmap.ok()) << c.text.substr(0, 80);
    EXPECT_THAT(pixmap.error().message, StartsWith(c.message));
  }
}

// The same red pixel is offered four ways: as a data URI, a bare path, a file URL and a name
// relative to the working directory. Only the data URI may paint.
TEST(RasterizeToFit, LoadsNothingButDataUris) {
  // One opaque red pixel as a PNG.
  const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
      0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  const char* base64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / fmt::format("quorvella-red-{}.png", ::getpid());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);

  const std::string text = svg(
      "xmlns:xlink='http://www.w3.org/1999/xlink' width='4' height='1'",
      fmt::format("<image width='1' height='1' href='data:image/png;base64,{}'/>"
                  "<image x='1' width='1' height='1' href='{}'/>"
                  "<image x='2' width='1' height='1' xlink:href='file://{}'/>"
                  "<image x='3' width='1' height='1' href='{}'/>",
                  base64, file.string(), file.string(), file.filename().string()));
  // The file is removed before any assertion, so a failing ASSERT cannot leave it in the temporary
  // directory. The process id in its name keeps parallel runs apart.
  Result<Pixmap> pixmap = rasterize_to_fit(text, 4, 1);
  std::filesystem::remove(file);
  ASSERT_TRUE(pixmap.ok()) << pixmap.error().message;
  EXPECT_EQ(pixel(*pixmap, 0, 0), kRed);
  // Columns 1 to 3 are clear, so none of the file references was loaded, and the drawing as a
  // whole still succeeded.
  EXPECT_EQ(pixel(*pixmap, 1, 0), kClear);
  EXPECT_EQ(pixel(*pixmap, 2, 0), kClear);
  EXPECT_EQ(pixel(*pixmap, 3, 0), kClear);
}

// The 100,000 levels inside the metadata and the 100,000 after it must both be walked before the
// reader's depth limit refuses the text. Doing that in one pass keeps the test quick even at this
// depth.
TEST(LoadSvgTree, DeepNestingIsReadInOnePass) {
  // 100,000 nested groups, with the face's metadata among them: the reader
  // refuses the depth, after our own reading of the text, linear in it.
  constexpr int kDepth = 100'000;
  std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><metadata>";
  for (int k = 0; k < kDepth; ++k) text += "<g id='m'>";
  for (int k = 0; k < kDepth; ++k) text += "</g>";
  text += "</metadata>";
  for (int k = 0; k < kDepth; ++k) text += "<g>";
  for (int k = 0; k < kDepth; ++k) text += "</g>";
  text += "</svg>";
  Result<SvgTree> tree = load_svg_tree(text);
  ASSERT_FALSE(tree.ok());
  EXPECT_THAT(tree.error().message, HasSubstr("depth"));
}

// The reader's own message and its position pass through without the prefix that rasterize_to_fit
// adds.
TEST(LoadSvgTree, GivesTheReadersErrorUnchangedAndTheSize) {
  Result<SvgTree> bad = load_svg_tree("<svg><g></svg>");
  ASSERT_FALSE(bad.ok());
  // Column 11 is where the closing </svg> meets the still open <g>.
  EXPECT_EQ(bad.error().message, "mismatched tag at line 1, column 11");

  SvgTree tree = tree_of(svg("width='12.5' height='7' viewBox='0 0 1 1'", ""));
  EXPECT_EQ(tree.width(), 12.5f);
  EXPECT_EQ(tree.height(), 7.0f);
}

// A tree made with the size of an earlier one takes that size without
// reading the text where the size is read from the same parts; it reads the
// text at its first drawing or measurement, and draws as a tree read at once.
TEST(LoadSvgTree, AKnownSizeDefersTheReadingToTheFirstDrawing) {
  // Every face below shares this style sheet unless a case replaces it, because whether the sheet
  // matches decides whether a known size may be taken over.
  const std::string sheet = "<style>.a { fill: #00f }</style>";
  auto face = [&](std::string_view size, std::string_view style, std::string_view fill) {
    return svg(size, fmt::format("{}<g id='d'><rect x='2' y='1' width='4' height='3' fill='{}'/></g>", style, fill));
  };
  const std::string earlier = face("width='10' height='8'", sheet, "#f00");
  // The earlier text's size is measured once here and then handed to later loads, which may skip
  // reading their own text.
  DrawingSize known = tree_of(earlier).drawing_size();
  EXPECT_EQ(known.width, 10.0f);
  EXPECT_EQ(known.height, 8.0f);
  // With 20 instead of the real 10, a tree that took over the known size reports 20, while a tree
  // that read its own text reports 10 or its own value.
  known.width = 20;  // so that a size taken over shows
  struct Case {
    const char* what;
    std::string text;
    float width;
  };
  // Only the first case keeps the earlier root tag and style sheet and changes only a fill, so
  // only it takes over the width of 20. A different root width, a sheet that sets the width, or no
  // sheet at all make the tree read its own size.
  const Case cases[] = {
      {"another colour", face("width='10' height='8'", sheet, "#0f0"), 20},
      {"another root", face("width='12' height='8'", sheet, "#0f0"), 12},
      {"another style sheet", face("width='10' height='8'", "<style>svg { width: 11px }</style>", "#0f0"), 11},
      {"no style sheet", face("width='10' height='8'", "", "#0f0"), 10},
  };
  for (const Case& c : cases) {
    // Loading with a known size must succeed in each case; the difference shows only in the width
    // reported.
    Result<SvgTree> tree = load_svg_tree(c.text, known);
    ASSERT_TRUE(tree.ok()) << c.what << ": " << tree.error().message;
    EXPECT_EQ(tree->width(), c.width) << c.what;
  }

  // Drawn and measured as a tree read at once.
  const std::string text = face("width='10' height='8'", sheet, "#0f0");
  // The deferred tree and the tree read at once must give identical bytes; the green fill proves
  // the deferred one read the new text, not the earlier one.
  SvgTree deferred = load_svg_tree(text, tree_of(earlier).drawing_size()).value();
  SvgTree at_once = tree_of(text);
  Result<CroppedElement> drawn = render_element_cropped(deferred, "d", 2);
  Result<CroppedElement> expected = render_element_cropped(at_once, "d", 2);
  ASSERT_TRUE(drawn.ok()) << drawn.error().message;
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(drawn->pixmap.data, expected->pixmap.data);
  EXPECT_EQ(pixel(drawn->pixmap, 1, 1), (Rgba{0, 255, 0, 255}));
  // The rect at (2, 1), 4 wide and 3 high, spans 2 to 6 and 1 to 4. Measuring a deferred tree
  // reads its text first.
  EXPECT_EQ(load_svg_tree(text, known)->bounding_box("d"), (DrawingBox{2, 1, 6, 4}));

  // What the reader refuses, it refuses at the first drawing; a box is none.
  std::string deep = "<g id='d'>";
  for (int k = 0; k < 1000; ++k) deep += "<g>";
  for (int k = 0; k < 1000; ++k) deep += "</g>";
  deep += "<rect width='1' height='1'/></g>";
  const std::string refused = svg("width='10' height='8'", sheet + deep);
  ASSERT_FALSE(load_svg_tree(refused).ok());
  // With a known size the refused text loads, because nothing is read yet; the depth limit only
  // strikes when the tree is first measured or drawn.
  Result<SvgTree> unread = load_svg_tree(refused, known);
  ASSERT_TRUE(unread.ok()) << unread.error().message;
  // A measurement that hits the reader's refusal gives no box rather than an error.
  EXPECT_EQ(unread->bounding_box("d"), std::nullopt);
  // Drawing hits the same refusal and reports it with the same prefix as a failed load.
  Result<CroppedElement> failed = render_element_cropped(*unread, "d", 1);
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().message, StartsWith("Failed to parse SVG: "));
  EXPECT_THAT(failed.error().message, HasSubstr("depth"));
}

// A drawing of 100 x 50 with groups in every situation the renderers meet.
const std::string kGroups = svg(
    "width='100' height='50' viewBox='0 0 100 50'",
    "<defs><mask id='half'><rect width='100' height='50' fill='#808080'/></mask>"
    "<g id='in_defs'><rect width='10' height='10'/></g></defs>"
    "<metadata><rotate id='nested' value='1'/></metadata>"
    "<g transform='translate(50 20) scale(2)'><g id='nested'><rect x='5' y='5' width='10' height='5' fill='#f00'/>"
    "</g></g>"
    "<g id='outside'><rect x='10' y='400' width='20' height='10' fill='#f00'/></g>"
    "<g id='stroked'><rect x='10' y='10' width='10' height='10' fill='#f00' stroke='#f00' stroke-width='4'/></g>"
    "<g id='faint' opacity='0.05'><rect x='0' y='0' width='10' height='10' fill='#f00'/></g>"
    "<g id='edge'><rect x='0' y='0' width='10' height='10' fill='#f00'/>"
    "<rect x='10' y='0' width='10' height='10' fill='#f00' fill-opacity='0.05'/>"
    "<rect x='0' y='10' width='10' height='10' fill='#f00' fill-opacity='0.07'/></g>"
    "<g mask='url(#half)'><g id='masked'><rect x='30' y='0' width='10' height='10' fill='#f00'/></g>"
    "<g id='9.odd{id}'><rect x='30' y='20' width='10' height='10' fill='#f00'/></g></g>"
    "<g opacity='0.5'><g id='under_opacity'><rect x='40' y='0' width='10' height='10' fill='#f00'/></g></g>"
    "<g id='empty'/>"
    "<rect id='plain_rect' width='1' height='1'/>");

// Origin and visible box are in drawing coordinates, so they stay the same at each scale; only the
// pixmap's size follows the scale. For example, the 20 x 10 nested rect is 50 x 25 pixels at 2.5.
TEST(RenderElementCropped, PlacesTheGroupInDrawingCoordinates) {
  SvgTree tree = tree_of(kGroups);
  struct Case {
    const char* id;
    float scale;
    std::uint32_t width, height;
    DrawingPoint origin;
    DrawingBox visible;
  };
  // The edge group's second rect has alpha 0.05 * 255 = 12.75, stored as 13, and its third has
  // 0.07 * 255 = 17.85, stored as 18. Only the third counts as visible, which puts the visible box
  // at 0 to 10 by 0 to 20.
  const Case cases[] = {
      // The parent's translate and scale apply: the rect is 60..80 x 30..40.
      {"nested", 1, 20, 10, {60, 30}, {60, 30, 80, 40}},
      {"nested", 2.5f, 50, 25, {60, 30}, {60, 30, 80, 40}},
      // Far below the viewBox it is drawn all the same.
      {"outside", 2, 40, 20, {10, 400}, {10, 400, 30, 410}},
      // The layer box holds the stroke.
      {"stroked", 1, 14, 14, {8, 8}, {8, 8, 22, 22}},
      // Alpha 13 does not count, alpha 18 does; the pixmap keeps the whole layer box.
      {"edge", 1, 20, 20, {0, 0}, {0, 0, 10, 20}},
      // A non-whole size rounds up: 10 * 3.39 is 33.9.
      {"nested", 3.39f, 68, 34, {60, 30}, {60, 30, 60 + 68 / 3.39f, 30 + 34 / 3.39f}},
  };
  // The cropped size rounds up, 67.8 to 68 and 33.9 to 34, while rasterize_to_fit cuts 33.9 to 33.
  // The visible box then reaches origin plus pixmap size divided by the scale.
  for (const Case& c : cases) {
    Result<CroppedElement> cropped = render_element_cropped(tree, c.id, c.scale);
    ASSERT_TRUE(cropped.ok()) << c.id << ": " << cropped.error().message;
    EXPECT_EQ(cropped->pixmap.width, c.width) << c.id << " at " << c.scale;
    EXPECT_EQ(cropped->pixmap.height, c.height) << c.id << " at " << c.scale;
    EXPECT_EQ(cropped->origin, c.origin) << c.id;
    EXPECT_FLOAT_EQ(cropped->visible.x0, c.visible.x0) << c.id;
    EXPECT_FLOAT_EQ(cropped->visible.y0, c.visible.y0) << c.id;
    EXPECT_FLOAT_EQ(cropped->visible.x1, c.visible.x1) << c.id;
    EXPECT_FLOAT_EQ(cropped->visible.y1, c.visible.y1) << c.id;
  }

  // At scale 2 the nested rect fills the whole 40 x 20 pixmap, so both corners are red with no
  // margin.
  Result<CroppedElement> nested = render_element_cropped(tree, "nested", 2);
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(pixel(nested->pixmap, 0, 0), kRed);
  EXPECT_EQ(pixel(nested->pixmap, 39, 19), kRed);
}

// Groups under every kind of ancestor effect, in a drawing that itself has
// an opacity and a style sheet.
const std::string kUnderEffects = svg(
    "width='100' height='50' opacity='0.5'",
    "<defs><mask id='half'><rect width='100' height='50' fill='#808080'/></mask>"
    "<clipPath id='none_of_it'><rect width='1' height='1'/></clipPath>"
    "<filter id='blur'><feGaussianBlur stdDeviation='3'/></filter></defs>"
    "<style>.faint { opacity: 0.1 !important }</style>"
    "<g mask='url(#half)'><g id='masked'><rect width='10' height='10' fill='#f00'/></g></g>"
    "<g clip-path='url(#none_of_it)'><g id='clipped'><rect x='10' width='10' height='10' fill='#f00'/></g></g>"
    "<g filter='url(#blur)'><g id='filtered'><rect x='20' width='10' height='10' fill='#f00'/></g></g>"
    "<g style='opacity:0.2 !important'><g id='styled'><rect x='30' width='10' height='10' fill='#f00'/></g></g>"
    "<g class='faint'><g id='classed'><rect x='40' width='10' height='10' fill='#f00'/></g></g>"
    "<g transform='translate(0 20)' opacity='0.3'><g id='moved'><rect x='50' width='10' height='10' fill='#f00'/>"
    "</g></g>"
    "<g opacity='0.5'><g id='own_mask' mask='url(#half)'><rect x='60' width='10' height='10' fill='#f00'/></g></g>");

// The root's opacity of 0.5 and each ancestor's mask, clip, filter, style opacity or class opacity
// are all dropped, so each rect stays fully red. Only the translate of moved's parent shifts its
// origin to y 20.
TEST(RenderElement, AncestorsGiveOnlyTheirTransforms) {
  SvgTree tree = tree_of(kUnderEffects);
  struct Case {
    const char* id;
    DrawingPoint origin;
    Rgba colour;
  };
  constexpr Rgba kHalfRed{128, 0, 0, 128};
  // The mask is grey 128, so own_mask's red comes out at 128 and alpha 128, premultiplied.
  const Case cases[] = {
      {"masked", {0, 0}, kRed},    {"clipped", {10, 0}, kRed}, {"filtered", {20, 0}, kRed},
      {"styled", {30, 0}, kRed},   {"classed", {40, 0}, kRed}, {"moved", {50, 20}, kRed},
      {"own_mask", {60, 0}, kHalfRed},  // its own mask stays
  };
  for (const Case& c : cases) {
    Result<CroppedElement> cropped = render_element_cropped(tree, c.id, 1);
    ASSERT_TRUE(cropped.ok()) << c.id << ": " << cropped.error().message;
    EXPECT_EQ(cropped->origin, c.origin) << c.id;
    EXPECT_EQ(pixel(cropped->pixmap, 5, 5), c.colour) << c.id;

    // The drawing is 100 x 50 and the box is 100 x 50, so the scale is 1 and the origin maps
    // straight to pixels.
    Result<Pixmap> in_place = render_element_in_place(tree, c.id, 100, 50);
    ASSERT_TRUE(in_place.ok()) << c.id << ": " << in_place.error().message;
    auto x = static_cast<std::uint32_t>(c.origin.x) + 5;
    auto y = static_cast<std::uint32_t>(c.origin.y) + 5;
    EXPECT_EQ(pixel(*in_place, x, y), c.colour) << c.id;
    // Ten units to the right lies the next group's rect in the drawing, which must not appear when
    // only this group is drawn.
    EXPECT_EQ(pixel(*in_place, x + 10, y), kClear) << c.id << ": nothing else of the drawing";
  }
}

TEST(RenderElement, AMaskedAncestorFromAnEntityIsDrawnThroughAnIsolatedCopy) {
  // The ancestor's tag is not in the text, so it keeps its mask; the
  // renderer's layer drawing then draws nothing, and the copy that hides
  // everything else does. The id needs escaping as a CSS selector.
  const std::string text =
      "<!DOCTYPE svg [<!ENTITY masked \"<g mask='url(#half)'><g id='9.odd{id}'>"
      "<rect x='30' y='20' width='10' height='10' fill='#f00'/></g></g>\">]>" +
      svg("width='100' height='50'",
          "<defs><mask id='half'><rect width='100' height='50' fill='#808080'/></mask></defs>&masked;"
          "<rect width='100' height='50' fill='#00f'/>");
  // The id holds a dot and braces, characters that must be escaped before it can be used in a CSS
  // selector.
  SvgTree tree = tree_of(text);
  Result<CroppedElement> odd = render_element_cropped(tree, "9.odd{id}", 1);
  ASSERT_TRUE(odd.ok()) << odd.error().message;
  EXPECT_EQ(odd->origin, (DrawingPoint{30, 20}));
  // The group's own red is 255, and the ancestor's grey mask still halves it because the ancestor
  // came from the entity and kept its mask.
  EXPECT_EQ(pixel(odd->pixmap, 5, 5), (Rgba{128, 0, 0, 128}));
}

// The drawing is 100 x 50 and the box 200 x 200, so the scale is 2. The nested rect at 60..80 by
// 30..40 lands on pixels 120..160 by 60..80, and the checks just inside and outside those edges
// pin it.
TEST(RenderElementInPlace, StandsWhereItStandsInTheFittedDrawing) {
  SvgTree tree = tree_of(kGroups);
  // 100 x 50 into 200 x 200: scale 2, a pixmap of 200 x 100 like rasterize_to_fit's.
  Result<Pixmap> nested = render_element_in_place(tree, "nested", 200, 200);
  ASSERT_TRUE(nested.ok()) << nested.error().message;
  EXPECT_EQ(nested->width, 200u);
  EXPECT_EQ(nested->height, 100u);
  EXPECT_EQ(pixel(*nested, 120, 60), kRed);
  EXPECT_EQ(pixel(*nested, 159, 79), kRed);
  EXPECT_EQ(pixel(*nested, 119, 60), kClear);
  EXPECT_EQ(pixel(*nested, 160, 79), kClear);
  EXPECT_EQ(pixel(*nested, 120, 80), kClear);

  // A group off the pixmap leaves it transparent.
  Result<Pixmap> outside = render_element_in_place(tree, "outside", 200, 200);
  ASSERT_TRUE(outside.ok()) << outside.error().message;
  EXPECT_EQ(outside->width, 200u);
  // Every byte is zero, and the width is still 200: a group outside the view is no error in place.
  EXPECT_TRUE(std::all_of(outside->data.begin(), outside->data.end(), [](std::uint8_t b) { return b == 0; }));

  // A faint group is no error here.
  Result<Pixmap> faint = render_element_in_place(tree, "faint", 100, 50);
  ASSERT_TRUE(faint.ok()) << faint.error().message;
  // 255 * 0.05 = 12.75 gives 12 here, premultiplied. The cropped renderer refuses the same group
  // as having no visible area.
  EXPECT_EQ(pixel(*faint, 5, 5), (Rgba{12, 0, 0, 12}));

  // Under a masked ancestor it is drawn all the same, without the mask.
  Result<Pixmap> masked = render_element_in_place(tree, "masked", 100, 50);
  ASSERT_TRUE(masked.ok()) << masked.error().message;
  // The mask would halve the red. Column 25 belongs to no group drawn here, so it stays clear.
  EXPECT_EQ(pixel(*masked, 35, 5), kRed);
  EXPECT_EQ(pixel(*masked, 25, 5), kClear);
}

// Whether every pixel that the group paints in place is in its cropped
// pixmap: the same pixel where the cropped pixmap's origin lies on whole
// pixels, else within its bounds.
void expect_cropped_holds_all_it_paints(const SvgTree& tree, const char* id, float scale) {
  // Both renderings use the same scale. The in-place box is the drawing's size times that scale,
  // truncated, so both use one pixel grid.
  Result<CroppedElement> cropped = render_element_cropped(tree, id, scale);
  ASSERT_TRUE(cropped.ok()) << id << ": " << cropped.error().message;
  auto width = static_cast<std::uint32_t>(tree.width() * scale);
  auto height = static_cast<std::uint32_t>(tree.height() * scale);
  Result<Pixmap> in_place = render_element_in_place(tree, id, width, height);
  ASSERT_TRUE(in_place.ok()) << id << ": " << in_place.error().message;
  // The crop's origin in in-place pixels. An origin of 25 at scale 2 is pixel 50, so in-place
  // column 50 maps to cropped column 0.
  float left = cropped->origin.x * scale;
  float top = cropped->origin.y * scale;
  // Only with a whole-pixel offset do the two pixel grids line up. Otherwise a painted pixel may
  // fall on the crop's border, which is why one pixel of slack is allowed on each side below.
  bool whole_pixels = left == std::round(left) && top == std::round(top);
  std::size_t painted = 0;
  std::size_t lost = 0;
  for (std::uint32_t y = 0; y < in_place->height; ++y) {
    for (std::uint32_t x = 0; x < in_place->width; ++x) {
      Rgba whole = pixel(*in_place, x, y);
      if (whole[3] == 0) continue;
      ++painted;
      // The floor rounds toward negative infinity, so pixels left of or above the crop give
      // negative columns and rows rather than truncating to 0.
      auto cx = static_cast<std::int64_t>(std::floor(static_cast<float>(x) - left));
      auto cy = static_cast<std::int64_t>(std::floor(static_cast<float>(y) - top));
      // The loose test: a column from -1 to the crop's width inclusive counts as inside, allowing
      // for pixels split across the grid.
      bool inside = cx >= -1 && cy >= -1 && cx <= cropped->pixmap.width && cy <= cropped->pixmap.height;
      if (whole_pixels) {
        // The strict test replaces the loose one: the pixel must fall inside the crop, and each of
        // its four channels must be within 2 of the in-place value.
        inside = cx >= 0 && cy >= 0 && cx < cropped->pixmap.width && cy < cropped->pixmap.height;
        Rgba crop = inside ? pixel(cropped->pixmap, static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy))
                           : kClear;
        // Each channel may differ by up to 2, for rounding between the two drawings.
        for (int k = 0; k < 4; ++k) inside = inside && std::abs(crop[k] - whole[k]) <= 2;
      }
      lost += !inside;
    }
  }
  EXPECT_GT(painted, 0u) << id;
  EXPECT_EQ(lost, 0u) << id << " at scale " << scale << ": pixels cut off or different, of " << painted;
}

// The cropped pixels in place are those of the whole picture, and outside
// them the picture is transparent: groups in every situation, under
// ancestor effects, filtered, at scales on and off whole pixels.
TEST(RenderElementInPlaceCropped, TheSamePixelsAsTheWholePicture) {
  // Each id is tried into sides of 100, 173 and 300. For 100 x 50 drawings these give scales 1,
  // 1.73 and 3, and 1.73 puts group edges off whole pixels.
  struct Case {
    const std::string* text;
    std::vector<const char*> ids;
  };
  const Case cases[] = {
      {&kGroups, {"nested", "stroked", "faint", "edge", "masked", "under_opacity"}},
      {&kUnderEffects, {"masked", "clipped", "filtered", "styled", "classed", "moved", "own_mask"}},
  };
  for (const Case& c : cases) {
    SvgTree tree = tree_of(*c.text);
    for (const char* id : c.ids) {
      for (std::uint32_t side : {100u, 173u, 300u}) {
        SCOPED_TRACE(fmt::format("{} into {} x {}", id, side, side));
        Result<Pixmap> whole = render_element_in_place(tree, id, side, side);
        // The cropped result is a pixmap plus its place in the in-place pixmap. Outside that place
        // the whole picture must be fully transparent, and inside it the pixels must match
        // exactly, with no tolerance.
        Result<std::optional<PlacedPixmap>> cut = render_element_in_place_cropped(tree, id, side, side);
        ASSERT_TRUE(whole.ok()) << whole.error().message;
        ASSERT_TRUE(cut.ok()) << cut.error().message;
        ASSERT_TRUE(cut->has_value());
        const PlacedPixmap& placed = **cut;
        // The placed rectangle must lie within the in-place pixmap, so the subtraction in the loop
        // below never underflows.
        ASSERT_LE(placed.x + placed.pixmap.width, whole->width);
        ASSERT_LE(placed.y + placed.pixmap.height, whole->height);
        std::size_t differ = 0;
        for (std::uint32_t y = 0; y < whole->height; ++y)
          for (std::uint32_t x = 0; x < whole->width; ++x) {
            const bool inside = x >= placed.x && y >= placed.y && x < placed.x + placed.pixmap.width &&
                                y < placed.y + placed.pixmap.height;
            const Rgba want = pixel(*whole, x, y);
            // The comparisons give a bool, which adds 0 or 1 to the count of differing pixels.
            differ += inside ? pixel(placed.pixmap, x - placed.x, y - placed.y) != want : want != kClear;
          }
        EXPECT_EQ(differ, 0u);
      }
    }
  }
  // A group off the picture has no pixels; errors are those in place.
  SvgTree tree = tree_of(kGroups);
  // The group lies off the picture, and the result is success with no pixmap. Plain in-place
  // rendering gives a transparent pixmap for the same group.
  Result<std::optional<PlacedPixmap>> outside = render_element_in_place_cropped(tree, "outside", 200, 200);
  ASSERT_TRUE(outside.ok()) << outside.error().message;
  EXPECT_FALSE(outside->has_value());
  // The errors are not separate checks: whatever message render_element_in_place gives, the
  // cropped form must give the same one.
  for (const char* id : {"plain_rect", "empty", "missing"}) {
    Result<std::optional<PlacedPixmap>> cut = render_element_in_place_cropped(tree, id, 200, 200);
    Result<Pixmap> whole = render_element_in_place(tree, id, 200, 200);
    ASSERT_FALSE(cut.ok());
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(cut.error().message, whole.error().message);
  }
}

// What a list of groups is drawn from: unchanged by changes elsewhere,
// changed by a change of the group, its ancestors' start tags, what it
// refers to (and that refers to), the style sheets and the entities.
TEST(SvgTree, DrawingSourceFollowsWhatTheGroupsAreDrawnFrom) {
  // The map is taken by value, so the lambda may use operator[] on its own copy. Each part not
  // overridden takes its standard text.
  auto text = [](std::map<std::string, std::string> parts) {
    auto part = [&](const char* name, const char* standard) {
      return parts.contains(name) ? parts[name] : std::string(standard);
    };
    return fmt::format(
        "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY dot '{}'>]>"
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100' height='50'>"
        "<style>{}</style>"
        "<defs><linearGradient id='base'>{}</linearGradient>"
        "<linearGradient id='shade' xlink:href='#base'/><rect id='shape' width='5' height='5'/></defs>"
        "<rect id='other' fill='{}' width='1' height='1'/>"
        "<g id='frames' {}><g id='f_0'><rect fill='url(#shade)' width='10' height='10'/></g>"
        "<g id='f_1'><use xlink:href='#shape' style='fill: {}'/>&dot;</g></g>"
        "<metadata><quorvella {}/></metadata></svg>",
        part("entity", "<circle r=\"1\"/>"), part("sheet", "rect { stroke: none }"),
        part("stop", "<stop offset='0' stop-color='#f00'/>"), part("other", "#00f"), part("ancestor", "fill='#0f0'"),
        part("own", "#ff0"), part("metadata", "size='90'"));
  };
  const std::vector<std::string> ids{"f_0", "f_1"};
  // The limit of 1 << 20 bytes (1,048,576) is far above this source's length, so only the content
  // decides the result here.
  const std::string standard = *tree_of(text({})).drawing_source(ids, 1 << 20);
  struct Case {
    const char* part;
    const char* value;
    bool alike;
  };
  const Case cases[] = {
      {"other", "#0ff", true},
      {"metadata", "size='80'", true},
      {"own", "#f0f", false},
      {"ancestor", "fill='#0f1'", false},
      {"stop", "<stop offset='0' stop-color='#f01'/>", false},  // through a gradient that refers to it
      {"sheet", "rect { stroke: red }", false},
      {"entity", "<circle r=\"2\"/>", false},
  };
  for (const Case& c : cases) {
    // A part that neither group draws from, such as the unrelated rect or the metadata, must leave
    // the source alike. The group's fill, its ancestor's start tag, a stop reached through the
    // shade gradient's link, the style sheet and the entity must each change it.
    const std::optional<std::string> source = tree_of(text({{c.part, c.value}})).drawing_source(ids, 1 << 20);
    ASSERT_TRUE(source.has_value()) << c.part;
    EXPECT_EQ(*source == standard, c.alike) << c.part;
  }
  SvgTree tree = tree_of(text({}));
  // An id missing from the tree gives no source at all, not a source for the ids that exist.
  EXPECT_EQ(tree.drawing_source(std::vector<std::string>{"f_0", "f_2"}, 1 << 20), std::nullopt);
  // A limit one byte below the source's real length gives nothing, so the limit caps the returned
  // length rather than truncating the source.
  EXPECT_EQ(tree.drawing_source(ids, standard.size() - 1), std::nullopt);
}

// Filtered groups of every kind: the filter paints beyond the shapes.
const std::string kFiltered = svg(
    "xmlns:xlink='http://www.w3.org/1999/xlink' width='400' height='200'",
    "<defs><filter id='blur'><feGaussianBlur stdDeviation='4'/></filter>"
    "<filter id='wide' x='-50%' y='0' width='200%' height='100%'><feGaussianBlur stdDeviation='6'/></filter>"
    "<filter id='flood' filterUnits='userSpaceOnUse' x='0' y='0' width='60' height='50'>"
    "<feFlood flood-color='#f00'/></filter>"
    "<rect id='shape' width='20' height='20' fill='#f00' filter='url(#blur)'/></defs>"
    "<g id='blurred'><rect x='30' y='30' width='40' height='40' fill='#f00' filter='url(#blur)'/></g>"
    "<g id='wide_region'><rect x='130' y='30' width='40' height='40' fill='#f00' filter='url(#wide)'/></g>"
    "<g transform='translate(200 0)'><g id='user_space'>"
    "<rect x='10' y='10' width='20' height='20' fill='#00f' filter='url(#flood)'/></g></g>"
    "<g id='styled' transform='translate(280 20) scale(2)'>"
    "<rect width='20' height='20' fill='#f00' style='fill:#0f0; filter: url(#blur)'/></g>"
    "<g id='own' filter='url(#blur)'><rect x='30' y='130' width='40' height='40' fill='#f00'/></g>"
    "<g id='shadow'><rect x='130' y='120' width='30' height='30' fill='#f00'"
    " style='filter: drop-shadow(12px 8px 3px #00f)'/></g>"
    "<g id='used'><use xlink:href='#shape' x='250' y='140'/></g>");

// The blur's region reaches 10 % of the box beyond each side (26 to 74), and is rounded out by one
// pixel to 25 to 75. That gives an origin of 25 and a 50-pixel pixmap.
TEST(RenderElementCropped, FilterRegionsWidenTheLayerBox) {
  SvgTree tree = tree_of(kFiltered);
  // The default region reaches 10 % of the box beyond each side (26 to 74),
  // and one pixel more, as the renderer rounds the region out.
  Result<CroppedElement> blurred = render_element_cropped(tree, "blurred", 1);
  ASSERT_TRUE(blurred.ok()) << blurred.error().message;
  EXPECT_EQ(blurred->origin, (DrawingPoint{25, 25}));
  EXPECT_EQ(blurred->pixmap.width, 50u);
  EXPECT_EQ(blurred->pixmap.height, 50u);
  // Cropped column 1 is drawing x 26, the region's own edge, where the blur must already be faint.
  EXPECT_LT(pixel(blurred->pixmap, 1, 25)[3], 64) << "the blur fades out toward the region's edge";

  // Each kind of filter is checked at scale 1, where the grids line up and pixels are compared
  // exactly, and at scale 2.
  for (const char* id : {"blurred", "wide_region", "user_space", "styled", "own", "shadow", "used"}) {
    expect_cropped_holds_all_it_paints(tree, id, 1);
    expect_cropped_holds_all_it_paints(tree, id, 2);
  }
}

// Levels of ten <use> each of the level below, down to one filtered rect.
std::string nested_uses(int levels) {
  // A filter on the bottom rect makes every instance widen the layer box, so the box depends on
  // counting every instance.
  std::string defs = "<filter id='blur'><feGaussianBlur stdDeviation='1'/></filter>"
                     "<rect id='l0' width='1' height='1' fill='#f00' filter='url(#blur)'/>";
  for (int level = 1; level <= levels; ++level) {
    defs += fmt::format("<g id='l{}'>", level);
    // Each use is shifted by k, so the ten copies on a level sit side by side and the count
    // multiplies by 10 per level: 6 levels give 10^6 instances.
    for (int k = 0; k < 10; ++k) defs += fmt::format("<use xlink:href='#l{}' x='{}'/>", level - 1, k);
    defs += "</g>";
  }
  return svg("xmlns:xlink='http://www.w3.org/1999/xlink' width='100' height='100'",
             fmt::format("<defs>{}</defs><g id='uses'><use xlink:href='#l{}' y='10'/></g>", defs, levels));
}

// Six levels give a million instances, ten times the 100,000 limit, so loading refuses them.
// rasterize_to_fit passes on the same refusal with its parse-error prefix.
TEST(LoadSvgTree, RefusesToDrawMillionsThroughReferences) {
  // Six levels: a million instances of the rect from 1.5 KB of text.
  Result<SvgTree> bomb = load_svg_tree(nested_uses(6));
  ASSERT_FALSE(bomb.ok());
  EXPECT_EQ(bomb.error().message, "the drawing draws more than 100000 elements through <use> references");
  Result<Pixmap> whole = rasterize_to_fit(nested_uses(6), 10, 10);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().message,
            "Failed to parse SVG: the drawing draws more than 100000 elements through <use> references");
  // A reference into itself counts nothing; the renderer refuses it when it draws.
  EXPECT_TRUE(load_svg_tree(svg("xmlns:xlink='http://www.w3.org/1999/xlink' width='9' height='9'",
                                "<g id='a'><use xlink:href='#a'/></g>")).ok());

  // Two levels draw: the filter regions of all the instances widen the box.
  SvgTree tree = tree_of(nested_uses(2));
  // Two levels give 100 instances, within the limit. The blur's region reaches past the instance
  // at x 0 and above y 10, so the origin lies left of 0 and above 10.
  Result<CroppedElement> cropped = render_element_cropped(tree, "uses", 1);
  ASSERT_TRUE(cropped.ok()) << cropped.error().message;
  EXPECT_LT(cropped->origin.x, 0);
  EXPECT_LT(cropped->origin.y, 10);
  expect_cropped_holds_all_it_paints(tree, "uses", 2);
}

// Only one side is given, and the other follows from the viewBox's aspect. 250pt is 250 * 96 / 72
// = 333.33 pixels, and the height is 333.33 * 575 / 767.
TEST(RenderElementCropped, ARootWithOneSideIsMeasuredWhereItIsDrawn) {
  // Graphviz writes the width (or the height) and a viewBox only.
  const std::string node = "<g id='node'><ellipse cx='383' cy='287' rx='100' ry='50' fill='#f00'/></g>";
  struct Case {
    std::string size;
    float width, height;
  };
  // With a percentage width the size falls back to the viewBox, 767 x 575, as in
  // rasterize_to_fit's viewBox case.
  const Case cases[] = {
      {"width='250pt' viewBox='0 0 767 575'", 1000 / 3.0f, 1000 / 3.0f * 575 / 767},
      {"height='250pt' viewBox='0 0 767 575'", 1000 / 3.0f * 767 / 575, 1000 / 3.0f},
      {"width='100%' viewBox='0 0 767 575'", 767, 575},
  };
  for (const Case& c : cases) {
    const std::string text = svg(c.size, node);
    SvgTree tree = tree_of(text);
    EXPECT_NEAR(tree.width(), c.width, 0.01) << c.size;
    EXPECT_NEAR(tree.height(), c.height, 0.01) << c.size;

    // The ellipse as the whole drawing shows it, and as the cropped group does.
    constexpr float kScale = 2;
    // The whole drawing at scale 2, its box truncated to whole pixels as the in-place helper above
    // does.
    Result<Pixmap> whole = rasterize_to_fit(text, static_cast<std::uint32_t>(tree.width() * kScale),
                                            static_cast<std::uint32_t>(tree.height() * kScale));
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    std::uint32_t c0 = whole->width;
    std::uint32_t r0 = whole->height;
    std::uint32_t c1 = 0;
    std::uint32_t r1 = 0;
    for (std::uint32_t y = 0; y < whole->height; ++y) {
      for (std::uint32_t x = 0; x < whole->width; ++x) {
        // A threshold of alpha 16 keeps the ellipse's anti-aliased fringe out of the measured
        // pixel box.
        if (pixel(*whole, x, y)[3] < 16) continue;
        c0 = std::min(c0, x);
        r0 = std::min(r0, y);
        c1 = std::max(c1, x + 1);
        r1 = std::max(r1, y + 1);
      }
    }
    Result<CroppedElement> cropped = render_element_cropped(tree, "node", kScale);
    ASSERT_TRUE(cropped.ok()) << cropped.error().message;
    // Pixel columns and rows divided by the scale give drawing units, and each edge may differ by
    // one unit.
    EXPECT_NEAR(cropped->visible.x0, c0 / kScale, 1) << c.size;
    EXPECT_NEAR(cropped->visible.y0, r0 / kScale, 1) << c.size;
    EXPECT_NEAR(cropped->visible.x1, c1 / kScale, 1) << c.size;
    EXPECT_NEAR(cropped->visible.y1, r1 / kScale, 1) << c.size;
    // Nothing of it is cut off.
    auto visible = [](const Pixmap& p) {
      std::size_t n = 0;
      for (std::size_t i = 3; i < p.data.size(); i += 4) n += p.data[i] >= 16;
      return static_cast<double>(n);
    };
    // The crop must hold about as many visible pixels as the whole drawing, within 2 %, so nothing
    // of the ellipse is cut off.
    EXPECT_NEAR(visible(cropped->pixmap), visible(*whole), visible(*whole) * 0.02) << c.size;
  }
}

// A side of kMaxPixmapSide is allowed and one more is not, and either side being zero is refused.
// The case above the surface's own maximum side shows that limit is covered as well.
TEST(Pixmaps, SizeLimits) {
  struct Case {
    std::uint32_t width, height;
    bool allowed;
  };
  const Case cases[] = {
      {1, 1, true},   {kMaxPixmapSide, 1, true}, {kMaxPixmapSide + 1, 1, false}, {1, kMaxPixmapSide + 1, false},
      {0, 10, false}, {10, 0, false},            {kMaxPixmapSide, kMaxPixmapSide, true},
      {svg::Surface::kMaxSide + 1, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixmap_size_allowed(c.width, c.height), c.allowed) << c.width << " x " << c.height;
    // make_pixmap is asked for a single row, so it must agree with pixmap_size_allowed for the
    // width alone.
    EXPECT_EQ(make_pixmap(c.width, 1 + 0 * c.height).has_value(), pixmap_size_allowed(c.width, 1));
  }
  // Even the largest square allowed by the side limit stays within the pixel cap, so the side
  // limit alone decides each case with height 1.
  static_assert(std::uint64_t(kMaxPixmapSide) * kMaxPixmapSide <= kMaxPixmapPixels);

  // Every operation gives its own error for a pixmap beyond the limits.
  Result<Pixmap> wide = rasterize_to_fit(svg("width='8193' height='1'", ""), 8193, 1);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().message, "Failed to create pixmap");
  // A width of 8192 is the largest accepted, so the error for 8193 comes from the size limit and
  // not from the content.
  EXPECT_TRUE(rasterize_to_fit(svg("width='8192' height='1'", ""), 8192, 1).ok());

  // A 3000 x 3000 group in a 100 x 100 face, cropped for a 1080-pixel screen,
  // would be 32400 pixels a side.
  SvgTree tree = tree_of(svg("width='100' height='100'",
                             "<g id='g'><rect width='3000' height='3000' fill='#f00'/></g>"));
  // 3000 * 10.8 = 32,400 pixels a side, over the limit. The cropped renderer reports this as no
  // visible area, and at 0.5 the same group, 1500 pixels, is drawn.
  Result<CroppedElement> cropped = render_element_cropped(tree, "g", 10.8f);
  ASSERT_FALSE(cropped.ok());
  EXPECT_EQ(cropped.error().message, "Element 'g' has no visible area");
  EXPECT_TRUE(render_element_cropped(tree, "g", 0.5f).ok());
  // The 100 x 100 face fitted into 10,000 x 10,000 gives scale 100 and a 10,000-pixel pixmap,
  // which fails at pixmap creation.
  Result<Pixmap> in_place = render_element_in_place(tree, "g", 10'000, 10'000);
  ASSERT_FALSE(in_place.ok());
  EXPECT_EQ(in_place.error().message, "Failed to create pixmap");
}

// A null in_place marks the one id where the two renderers disagree: in place, a faint group is
// drawn rather than refused.
TEST(RenderElement, Errors) {
  SvgTree tree = tree_of(kGroups);
  struct Case {
    const char* id;
    const char* cropped;
    const char* in_place;
  };
  // Groups inside defs have no visible area, the same as an empty group. An id must name a <g>; a
  // rect with that id is refused even though it exists.
  const Case cases[] = {
      {"missing", "Element 'missing' not found in SVG", "Element 'missing' not found in SVG"},
      {"plain_rect", "Element 'plain_rect' must be a group <g>", "Element 'plain_rect' must be a group <g>"},
      {"empty", "Element 'empty' has no visible area", "Element 'empty' has no visible area"},
      {"in_defs", "Element 'in_defs' has no visible area", "Element 'in_defs' has no visible area"},
      {"faint", "Element 'faint' has no visible area", nullptr},
      {"", "Element '' not found in SVG", "Element '' not found in SVG"},
  };
  for (const Case& c : cases) {
    Result<CroppedElement> cropped = render_element_cropped(tree, c.id, 1);
    ASSERT_FALSE(cropped.ok()) << c.id;
    EXPECT_EQ(cropped.error().message, c.cropped);
    Result<Pixmap> in_place = render_element_in_place(tree, c.id, 100, 50);
    if (c.in_place) {
      ASSERT_FALSE(in_place.ok()) << c.id;
      EXPECT_EQ(in_place.error().message, c.in_place);
    } else {
      EXPECT_TRUE(in_place.ok()) << c.id;
    }
  }
  // A scale of 0 gives the cropped renderer no area, while a zero width fails at the in-place
  // pixmap.
  EXPECT_EQ(render_element_cropped(tree, "nested", 0).error().message, "Element 'nested' has no visible area");
  EXPECT_EQ(render_element_in_place(tree, "nested", 0, 50).error().message, "Failed to create pixmap");
  // With a zero width and a missing id, the missing element is reported, so the lookup happens
  // before the pixmap is made.
  EXPECT_EQ(render_element_in_place(tree, "missing", 0, 50).error().message, "Element 'missing' not found in SVG");
}

// librsvg ends the process when it measures a filter in a drawing without
// area; such a drawing paints nothing.
TEST(RenderElement, AFilteredGroupInADrawingWithoutAreaPaintsNothing) {
  for (std::string_view size : {"width='100' height='0'", "width='0' height='100'"}) {
    const std::string text = svg(size,
                                 "<defs><filter id='blur'><feGaussianBlur stdDeviation='3'/></filter></defs>"
                                 "<g id='glow'><rect x='10' y='10' width='20' height='20' filter='url(#blur)'/></g>");
    SvgTree tree = tree_of(text);
    EXPECT_EQ(render_element_cropped(tree, "glow", 1).error().message, "Element 'glow' has no visible area") << size;
    EXPECT_FALSE(render_element_in_place(tree, "glow", 40, 40).ok()) << size;
    // A drawing without area has no drawing box at all, rather than an empty one.
    EXPECT_EQ(tree.drawing_box(), std::nullopt) << size;
    // The fit scale of a zero side is 0, so the whole drawing fails at the pixmap before any
    // filter is measured.
    EXPECT_EQ(rasterize_to_fit(text, 48, 48).error().message, "Failed to create pixmap") << size;
  }
}

TEST(SvgTree, NodesAndBoxes) {
  SvgTree tree = tree_of(kGroups);
  // The metadata's <rotate id="nested"> comes first in the text, but is no node of the drawing.
  ASSERT_TRUE(tree.find_node("nested"));
  EXPECT_EQ(tree.find_node("nested")->local_name(), "g");
  EXPECT_FALSE(tree.find_node("missing"));

  EXPECT_EQ(tree.bounding_box("nested"), (DrawingBox{60, 30, 80, 40}));
  // The box covers the fill only, 10 to 20. The cropped layer box for the same group is 8 to 22,
  // because it includes the stroke.
  EXPECT_EQ(tree.bounding_box("stroked"), (DrawingBox{10, 10, 20, 20})) << "strokes are not part of it";
  EXPECT_FALSE(tree.bounding_box("in_defs"));
  EXPECT_FALSE(tree.bounding_box("empty"));
  EXPECT_FALSE(tree.bounding_box("missing"));
}

// The font database is made in a fresh process: a text without text
// elements never makes it, the first with one makes it once however many
// threads ask at the same moment.
void make_fonts_once_and_exit() {
  // Logging goes to a file named with the process id, so the log line can be counted afterwards.
  std::filesystem::path log_path =
      std::filesystem::temp_directory_path() / fmt::format("quorvella-fonts-{}.log", ::getpid());
  // The debug level for the raster module is what writes the line counted below.
  log::configure({.filter = "quorvella_core::svg::raster=debug", .style = "never", .file = log_path.string()});
  auto lines = [&] {
    std::ifstream in(log_path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t count = 0;
    // Each occurrence of the line counts as one font database made, and the search resumes one
    // character on, so no occurrence is counted twice.
    for (std::size_t at = all.find("Loaded system fonts: "); at != std::string::npos;
         at = all.find("Loaded system fonts: ", at + 1)) {
      ++count;
    }
    return count;
  };

  if (!load_svg_tree(svg("width='10' height='10'", "<rect width='5' height='5'/>")).ok()) end_child("no tree");
  // A drawing with no text must have left no line, so the database is made only by a drawing that
  // needs it.
  if (lines() != 0) end_child("fonts made for a text without text");

  const std::string text = svg("width='200' height='40'",
                               "<text x='5' y='30' font-family='sans-serif' font-size='24'>"
                               "<tspan fill='#f00'>12:34</tspan></text>");
  // Eight threads increment this counter, so it is atomic. A thread counts only when its pixmap
  // has a nonzero byte, so the text was drawn with some font.
  std::atomic<int> drawn{0};
  std::vector<std::thread> threads;
  // All eight threads draw the first text at about the same time, so they race for the first use
  // of the database.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      Result<Pixmap> pixmap = rasterize_to_fit(text, 200, 40);
      if (pixmap.ok() && std::any_of(pixmap->data.begin(), pixmap->data.end(), [](std::uint8_t b) { return b; })) {
        ++drawn;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Two calls after the threads have finished must return the same shared database as the drawings
  // used.
  std::shared_ptr<const svg::FontDatabase> a = init_font_database();
  std::shared_ptr<const svg::FontDatabase> b = init_font_database();
  // Logging is set back to defaults before the file is counted and removed.
  log::configure({});
  std::size_t count = lines();
  std::filesystem::remove(log_path);
  if (drawn != 8) end_child(fmt::format("{} of 8 texts drawn", drawn.load()));
  if (count != 1) end_child(fmt::format("{} font databases made", count));
  // The two pointers must be equal and the database must hold at least one face.
  if (a != b || a->face_count() == 0) end_child("not one database with fonts");
  end_child("");
}

TEST(FontDatabase, MadeOnceAtTheFirstTextEvenUnderConcurrentFirstUse) {
  // The threadsafe style runs the child as a fresh run of the test binary, so no earlier test in
  // this process can have made the database first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(make_fonts_once_and_exit(), ExitedNormally, "child passed");
}

}  // namespace
}  // namespace quorvella
