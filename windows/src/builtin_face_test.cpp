/*
 * Checks the built-in face's SVG against the glyph layout the tests describe. Each glyph is an
 * element with the id "prefix_n" and is rendered on its own by render_element_cropped. The first
 * test checks that all glyphs of a set share one box, moved right by the set's step per glyph. The
 * second checks that each of the seven bars is lit or faint as the character needs. The third
 * renders the whole drawing and checks that only the colon and the small markers are visible.
 */
#include "builtin_face.h"

#include <string>

#include <gtest/gtest.h>

#include "svg/raster.h"

namespace quorvella {
namespace {

// One family of glyph elements: element n is moved right by step * n, sits at `top` and is drawn
// at `scale` times the full digit's size.
struct GlyphSet {
  const char* prefix;
  int count;
  float step;  // translate(step * n, top) scale(scale)
  float top;
  float scale;
  const char* glyphs;  // the characters, in frame order
};

// For example, "digit_3" is moved right by 170 * 3 = 510, and "small_3" by 80 * 3 = 240 at 0.45 of
// the size.
constexpr GlyphSet kSets[] = {
    {"digit", 10, 170, 400, 1, "0123456789"},
    {"small", 10, 80, 700, 0.45f, "0123456789"},
    {"ampm", 2, 40, 850, 0.22f, "AP"},
};

// The bars that are on (top, upper right, lower right, bottom, lower left, upper left, middle).
std::string lit_bars(char glyph) {
  // Every character in kSets' glyph strings has a case here. Each string is read by bar index 0 to
  // 6 in the order of kBarCentres.
  switch (glyph) {
    case '0': return "1111110";
    case '1': return "0110000";
    case '2': return "1101101";
    case '3': return "1111001";
    case '4': return "0110011";
    case '5': return "1011011";
    case '6': return "1011111";
    case '7': return "1110000";
    case '8': return "1111111";
    case '9': return "1111011";
    case 'A': return "1110111";
    case 'P': return "1100111";
  }
  return "";
}

// The middle of each bar in the glyph's own units, before the slant.
constexpr DrawingPoint kBarCentres[] = {{60, 17}, {103, 70}, {103, 150}, {60, 203}, {17, 150}, {17, 70}, {60, 110}};

// EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
// void.
SvgTree face_tree() {
  Result<SvgTree> tree = load_svg_tree(BUILTIN_FACE_SVG);
  EXPECT_TRUE(tree.ok()) << tree.error().message;
  return std::move(tree).value();
}

// Besides comparing boxes, this pins the drawing size and the first glyph's visible box, so the
// glyphs of a set match each other and also stand where the face places them.
TEST(BuiltinFace, EveryGlyphOfASetHasTheSameBox) {
  SvgTree tree = face_tree();
  EXPECT_EQ(tree.width(), 842.0f);
  EXPECT_EQ(tree.height(), 280.0f);
  // At scale 1 the boxes are the same to the pixel. At the scale of a
  // 1920 x 1080 window at 90 % the anti-aliased edge of a faint bar can fall
  // below the visible alpha where a lit bar's does not: one pixel at most.
  for (float scale : {1.0f, 1728.0f / 842.0f}) {
    // At scale 1728 / 842 (about 2.05) the tolerance is about 0.49 drawing units, one pixel. At
    // scale 1 it stays at 0.001.
    const float tolerance = scale == 1 ? 1e-3f : 1 / scale + 1e-3f;
    for (const GlyphSet& set : kSets) {
      std::optional<CroppedElement> first;
      for (int n = 0; n < set.count; ++n) {
        std::string id = fmt::format("{}_{}", set.prefix, n);
        Result<CroppedElement> glyph = render_element_cropped(tree, id, scale);
        ASSERT_TRUE(glyph.ok()) << glyph.error().message;
        // For example, digit_3 has shift 510, so its box less 510 must match digit_0's box.
        float shift = set.step * static_cast<float>(n);
        if (!first) {
          first = std::move(glyph).value();
          // Slanted forward: the cell's margin of 2.5 less the lean of 7.5
          // at the bottom. Drawing coordinates are the viewBox's plus 30.
          const DrawingBox& v = first->visible;
          float s = set.scale;
          // For the full digit (s = 1) this expects x0 near 27, a width of 126, y0 near 30 + 400 +
          // 2.5 = 432.5 and a height of 215. The small digits expect 0.45 of each size.
          EXPECT_NEAR(v.x0, 30 - 3 * s, 1.5f / scale) << id;
          EXPECT_NEAR(v.x1 - v.x0, 126 * s, 2.0f / scale) << id;
          EXPECT_NEAR(v.y0, 30 + set.top + 2.5f * s, 1.0f / scale) << id;
          EXPECT_NEAR(v.y1 - v.y0, 215 * s, 2.0f / scale) << id;
          continue;
        }
        EXPECT_EQ(glyph->pixmap.width, first->pixmap.width) << id;
        EXPECT_EQ(glyph->pixmap.height, first->pixmap.height) << id;
        // The render origin must follow the shift exactly, not only within the one-pixel tolerance
        // used for the anti-aliased visible box.
        EXPECT_NEAR(glyph->origin.x - shift, first->origin.x, 1e-3) << id;
        EXPECT_NEAR(glyph->origin.y, first->origin.y, 1e-3) << id;
        EXPECT_NEAR(glyph->visible.x0 - shift, first->visible.x0, tolerance) << id;
        EXPECT_NEAR(glyph->visible.x1 - shift, first->visible.x1, tolerance) << id;
        EXPECT_NEAR(glyph->visible.y0, first->visible.y0, tolerance) << id;
        EXPECT_NEAR(glyph->visible.y1, first->visible.y1, tolerance) << id;
      }
    }
  }
}

// Samples one pixel at the centre of each bar in every glyph at scale 2, and compares its colour
// with what lit_bars says.
TEST(BuiltinFace, LitAndFaintBars) {
  SvgTree tree = face_tree();
  const float scale = 2;
  for (const GlyphSet& set : kSets) {
    for (int n = 0; n < set.count; ++n) {
      std::string id = fmt::format("{}_{}", set.prefix, n);
      Result<CroppedElement> glyph = render_element_cropped(tree, id, scale);
      ASSERT_TRUE(glyph.ok()) << glyph.error().message;
      std::string lit = lit_bars(set.glyphs[n]);
      for (int bar = 0; bar < 7; ++bar) {
        DrawingPoint p = kBarCentres[bar];
        // The slant moves a point right by 0.07 per unit above the glyph's middle (y 110). For
        // digit_0's top bar (60, 17): x = 30 + 60 + 0.07 * 93 = 96.51 and y = 30 + 400 + 17 = 447.
        float x = 30 + set.step * static_cast<float>(n) + (p.x + 0.07f * (110 - p.y)) * set.scale;
        float y = 30 + set.top + p.y * set.scale;
        // Drawing units to pixels of the cropped pixmap: subtract the crop's origin, multiply by
        // the scale, then truncate to an index.
        auto px = static_cast<std::uint32_t>((x - glyph->origin.x) * scale);
        auto py = static_cast<std::uint32_t>((y - glyph->origin.y) * scale);
        ASSERT_LT(px, glyph->pixmap.width);
        ASSERT_LT(py, glyph->pixmap.height);
        const std::uint8_t* rgba = &glyph->pixmap.data[(std::size_t(py) * glyph->pixmap.width + px) * 4];
        if (lit[bar] == '1') {
          // A lit bar is fully opaque with red 230 and green 244. Blue is not checked.
          EXPECT_EQ(rgba[0], 230) << id << " bar " << bar;
          EXPECT_EQ(rgba[1], 244) << id << " bar " << bar;
          EXPECT_EQ(rgba[3], 255) << id << " bar " << bar;
        } else {
          // A faint bar has alpha 26 (within 1), about a tenth of full opacity.
          EXPECT_NEAR(rgba[3], 26, 1) << id << " bar " << bar;
        }
      }
    }
  }
}

// At 842 x 280 pixels the viewBox maps one unit to one pixel, so every non-transparent pixel can
// be placed in drawing units and checked.
TEST(BuiltinFace, TheDrawingShowsOnlyTheColonAndTheMarkers) {
  Result<Pixmap> pixmap = rasterize_to_fit(BUILTIN_FACE_SVG, 842, 280);
  ASSERT_TRUE(pixmap.ok()) << pixmap.error().message;
  ASSERT_EQ(pixmap->width, 842u);
  ASSERT_EQ(pixmap->height, 280u);
  // The viewBox starts at (-30, -30).
  auto alpha_at = [&](float x, float y) {
    // The drawing coordinate plus 30 gives the pixel index, because the viewBox starts 30 units up
    // and to the left.
    auto px = static_cast<std::size_t>(x + 30);
    auto py = static_cast<std::size_t>(y + 30);
    return pixmap->data[(py * pixmap->width + px) * 4 + 3];
  };
  // The upper and lower colon dots are opaque, and the point between them at y 110 is transparent.
  EXPECT_EQ(alpha_at(308.5f, 60), 255);
  EXPECT_EQ(alpha_at(301.5f, 160), 255);
  EXPECT_EQ(alpha_at(305, 110), 0);
  const DrawingPoint markers[] = {{60, 110}, {210, 110}, {400, 110}, {550, 110},
                                  {687, 49.5f}, {755, 49.5f}, {673.2f, 195.8f}};
  std::size_t shown = 0;
  for (std::uint32_t y = 0; y < pixmap->height; ++y) {
    for (std::uint32_t x = 0; x < pixmap->width; ++x) {
      if (pixmap->data[(std::size_t(y) * pixmap->width + x) * 4 + 3] == 0) continue;
      float dx = static_cast<float>(x) - 30;
      float dy = static_cast<float>(y) - 30;
      // The box around both colon dots, in drawing units.
      bool colon = dx >= 286 && dx <= 324 && dy >= 45 && dy <= 175;
      bool marker = false;
      // Each marker is allowed a square of 2 units on each side of its point.
      for (DrawingPoint m : markers) marker = marker || (std::abs(dx - m.x) <= 2 && std::abs(dy - m.y) <= 2);
      if (!colon && !marker) ++shown;
    }
  }
  EXPECT_EQ(shown, 0u) << "pixels outside the colon and the markers";
}

}  // namespace
}  // namespace quorvella
