#include "svg/extent.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvella {
namespace {

using geometry::Box;

// A drawing of 200 x 100 with the filters under test, and a scope whose
// boxes are what the renderer would measure: every element with an id has
// the box its test gives.
struct Drawing {
  std::string text;
  xml::Document document;
  Box measured;

  explicit Drawing(std::string body, Box box = {10, 10, 30, 20})
      : text(fmt::format("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                         "width='200' height='100'><defs>"
                         "<filter id='plain'/>"
                         "<filter id='wide' x='-50%' y='0' width='2' height='100%'/>"
                         "<filter id='user' filterUnits='userSpaceOnUse' x='5' y='5' width='50' height='20'/>"
                         "<filter id='empty' width='0'/>"
                         "<rect id='used' width='10' height='10' filter='url(#plain)'/>"
                         "</defs>{}</svg>",
                         body)),
        document(xml::Document::parse(text).value()),
        measured(box) {}

  DrawingScope scope() const {
    return {.text = text,
            .find = [this](std::string_view id) { return document.find_by_id(id); },
            .bounding_box = [this](xml::Node node) -> std::optional<Box> {
              if (!node.attribute("id")) return std::nullopt;
              return measured;
            },
            .width = 200,
            .height = 100};
  }

  std::vector<Box> regions() const { return filter_regions(scope(), *document.find_by_id("g"), {0, 0, 100, 50}); }
};

TEST(FilterRegions, UnitsDefaultsTransformsAndReferences) {
  struct Case {
    std::string body;
    std::vector<Box> regions;
  };
  const Case cases[] = {
      // 10 % of the measured box (10, 10, 30, 20) beyond each side.
      {"<g id='g'><rect id='r' filter='url(#plain)'/></g>", {{8, 9, 32, 21}}},
      {"<g id='g' filter='url(#wide)'/>", {{0, 10, 40, 20}}},
      {"<g id='g'><rect id='r' style='filter: url(#user)'/></g>", {{5, 5, 55, 25}}},
      // In the element's own user space: the transform maps the region.
      {"<g id='g' transform='translate(100 0) scale(2)'><rect filter='url(#user)'/></g>", {{110, 10, 210, 50}}},
      // Without an id of its own the group's box (0, 0, 100, 50) stands in.
      {"<g id='g'><rect filter='url(#plain)'/></g>", {{-10, -5, 110, 55}}},
      // A blur reaches three standard deviations; a shadow goes with its offset.
      {"<g id='g'><rect id='r' style='filter: blur(4px)'/></g>", {{-2, -2, 42, 32}}},
      {"<g id='g'><rect id='r' style='filter: drop-shadow(#000 10px 5px)'/></g>", {{8, 9, 40, 25}}},
      // An instance of a <use> has the group's box.
      {"<g id='g'><use xlink:href='#used' x='5'/></g>", {{-10, -5, 110, 55}}},
      // Nothing: no filter, none, a reference to nothing, an empty region, a
      // value that does not read, a filter inside definitions of the group.
      {"<g id='g'><rect id='r'/></g>", {}},
      {"<g id='g' filter='none'/>", {}},
      {"<g id='g' filter='url(#missing)'/>", {}},
      {"<g id='g' filter='url(#empty)'/>", {}},
      {"<g id='g' filter='url(#plain'/>", {}},
      {"<g id='g'><defs><rect filter='url(#plain)'/></defs></g>", {}},
  };
  for (const Case& c : cases) {
    Drawing drawing(c.body);
    std::vector<Box> regions = drawing.regions();
    ASSERT_EQ(regions.size(), c.regions.size()) << c.body;
    for (std::size_t k = 0; k < regions.size(); ++k) {
      EXPECT_NEAR(regions[k].x0, c.regions[k].x0, 1e-9) << c.body;
      EXPECT_NEAR(regions[k].y0, c.regions[k].y0, 1e-9) << c.body;
      EXPECT_NEAR(regions[k].x1, c.regions[k].x1, 1e-9) << c.body;
      EXPECT_NEAR(regions[k].y1, c.regions[k].y1, 1e-9) << c.body;
    }
  }
}

TEST(CoordinateBound, HoldsTheShapesNumbersUnderTheirTransforms) {
  struct Case {
    std::string body;
    std::optional<double> at_least;  // none: the text does not tell
    double at_most;
  };
  const Case cases[] = {
      {"<g id='g'><rect x='10' y='20' width='5' height='5'/></g>", 40, 1e3},
      {"<g id='g' transform='translate(1000 0) scale(3)'><circle cx='10' cy='10' r='2'/></g>", 1066, 2e3},
      {"<g id='g'><path d='m0 0 h1000000 h1000000 h1000000'/></g>", 3e6, 2e7},
      {"<g id='g' style='transform: scale(1000)'><rect x='16000' width='1' height='1'/></g>", 1.6e7, 1e8},
      {"<g id='g'><rect x='1in' width='1' height='1'/></g>", 96, 1e3},
      {"<g id='g'><text x='99999999'>far</text></g>", 0, 1},
      {"<g id='g'><use xlink:href='#used'/></g>", std::nullopt, 0},
      {"<g id='g'><foreignObject/></g>", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    Drawing drawing(c.body);
    std::optional<double> bound = coordinate_bound(drawing.scope(), *drawing.document.find_by_id("g"));
    if (!c.at_least) {
      EXPECT_FALSE(bound) << c.body;
      continue;
    }
    ASSERT_TRUE(bound) << c.body;
    EXPECT_GE(*bound, *c.at_least) << c.body;
    EXPECT_LE(*bound, c.at_most) << c.body;
  }
}

}  // namespace
}  // namespace quorvella
