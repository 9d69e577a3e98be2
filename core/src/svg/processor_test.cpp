/*
 * Tests how split_layers cuts small SVG texts into layers, and the helpers it relies on: which
 * elements count as drawing elements, how nested spans are removed, and how spans are sorted
 * against a range. Most cases compare either the whole expected layer texts or, through layer_ids,
 * the ids of each layer's drawing elements. A change to what counts as a drawing element or an
 * anchor therefore shows up in many cases at once. split_ok reports a failed split's message and
 * returns an empty list, so the comparison after it fails as well.
 */
#include "svg/processor.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvella::processor {
namespace {

using testing::ElementsAre;
using testing::Eq;
using testing::Optional;
using Strings = std::vector<std::string>;

LayerTexts split_ok(std::string_view text, const Strings& ids, const Strings& prefixes,
                    const std::vector<LayerAnchor>& anchors) {
  Result<LayerTexts> layers = split_layers(text, ids, prefixes, anchors);
  EXPECT_TRUE(layers.ok()) << layers.error().message;
  return layers.ok() ? *layers : LayerTexts{};
}

// The flag of LayerAnchor chooses matching by prefix (true) over matching the whole id (false).
LayerAnchor by_id(std::string name) { return {false, std::move(name)}; }
LayerAnchor by_prefix(std::string name) { return {true, std::move(name)}; }

// Background, clock element A, a path, the marker of clock element B, a frame.
constexpr std::string_view kFace =
    "<?xml version=\"1.0\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
    "<defs><rect id=\"clip\" width=\"1\" height=\"1\"/></defs>\n"
    "<rect id=\"bg\"/>\n"
    "<g id=\"A\"><path d=\"M0 0\"/></g>\n"
    "<path id=\"p\"/>\n"
    "<circle id=\"B\"/>\n"
    "<rect id=\"frame\"/>\n"
    "</svg>\n";

TEST(SplitLayers, LayersBetweenTheAnchors) {
  // A and B are both excluded and both anchors, and every layer keeps the head with defs. Each
  // removed element leaves its newline behind, so layer 0 ends with five: its own after bg, then
  // one each for A, p, B and frame.
  LayerTexts layers = split_ok(kFace, {"A", "B"}, {}, {by_id("A"), by_id("B")});
  const std::string head =
      "<?xml version=\"1.0\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
      "<defs><rect id=\"clip\" width=\"1\" height=\"1\"/></defs>\n";
  EXPECT_THAT(layers, ElementsAre(Optional(head + "<rect id=\"bg\"/>\n\n\n\n\n</svg>\n"),
                                  Optional(head + "\n\n<path id=\"p\"/>\n\n\n</svg>\n"),
                                  Optional(head + "\n\n\n\n<rect id=\"frame\"/>\n</svg>\n")));
}

TEST(SplitLayers, NoAnchorsGiveOneLayerWithoutTheExcluded) {
  // Excluding clip empties defs but keeps it, since defs itself is no drawing element; A and B go,
  // but their newlines stay.
  EXPECT_THAT(split_ok(kFace, {"A", "B", "clip"}, {}, {}),
              ElementsAre(Optional(std::string(
                  "<?xml version=\"1.0\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
                  "<defs></defs>\n<rect id=\"bg\"/>\n\n<path id=\"p\"/>\n\n<rect id=\"frame\"/>\n</svg>\n"))));
  // With nothing excluded and no anchor, the single layer is the text byte for byte.
  EXPECT_THAT(split_ok(kFace, {}, {}, {}), ElementsAre(Optional(std::string(kFace))));
}

// The drawing elements of each layer, by id, in order.
std::vector<Strings> layer_ids(const LayerTexts& layers) {
  std::vector<Strings> out;
  for (const auto& layer : layers) {
    Strings ids;
    // An absent layer is recorded as the marker "(absent)", which tells it apart from a present
    // layer with no drawing element ({}).
    if (!layer) {
      ids.push_back("(absent)");
    } else {
      // Each present layer must parse on its own; one that does not records a failure and adds an
      // empty list.
      Result<xml::Document> doc = parse_xml(*layer);
      EXPECT_TRUE(doc.ok()) << *layer;
      if (doc.ok()) {
        for (xml::Node node : doc->nodes()) {
          // A drawing element without an id is listed as "?".
          if (is_drawing_element(node)) ids.emplace_back(node.attribute("id").value_or("?"));
        }
      }
    }
    out.push_back(ids);
  }
  return out;
}

TEST(SplitLayers, Gaps) {
  constexpr std::string_view kRow =
      "<svg><rect id='r0'/><g id='a'/><rect id='r1'/><g id='b'/><rect id='r2'/><g id='c'/><rect id='r3'/></svg>";
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<LayerAnchor> anchors;
    std::vector<Strings> layers;
  };
  // Layer 0 holds what comes before the first anchor, and layer i+1 what lies between anchors i
  // and i+1. A layer other than 0 that holds no drawing element is absent, as between a and b in
  // "gap without drawing". In "out of order", a lies before b, so the gap from b to a is absent
  // and r2 and r3 fall in the last layer. In "prefix needs digits" no id matches d, so layer 0 is
  // empty and both rects land in the last layer.
  const Case cases[] = {
      {"in order", kRow, {by_id("a"), by_id("b"), by_id("c")}, {{"r0"}, {"r1"}, {"r2"}, {"r3"}}},
      // A missing anchor gets an empty gap; what lay around it goes to the next layer.
      {"missing anchor", kRow, {by_id("a"), by_id("x"), by_id("c")}, {{"r0"}, {"(absent)"}, {"r1", "r2"}, {"r3"}}},
      // Layer 0 is present even without a drawing element.
      {"missing first", kRow, {by_id("x"), by_id("c")}, {{}, {"r0", "r1", "r2"}, {"r3"}}},
      {"out of order", kRow, {by_id("b"), by_id("a")}, {{"r0", "r1"}, {"(absent)"}, {"r2", "r3"}}},
      {"gap without drawing", "<svg><g id='a'/><g id='b'/><rect id='r'/></svg>", {by_id("a"), by_id("b")},
       {{}, {"(absent)"}, {"r"}}},
      // An anchor inside another: the later gap is empty.
      {"nested anchor", "<svg><rect id='r0'/><g id='a'><g id='b'/><rect id='in'/></g><rect id='r1'/></svg>",
       {by_id("a"), by_id("b")}, {{"r0"}, {"(absent)"}, {"r1"}}},
      // A drawing element that encloses an anchor lies in no gap, nor does an anchor that is drawn itself.
      {"enclosing drawing", "<svg><rect id='r0'/><text id='t'><tspan id='a'/></text><rect id='r1'/></svg>",
       {by_id("a")}, {{"r0"}, {"r1"}}},
      {"drawing anchor", "<svg><rect id='r0'/><rect id='a'/><rect id='r1'/></svg>", {by_id("a")},
       {{"r0"}, {"r1"}}},
      // Only the first element with the id is the anchor.
      {"first with id", "<svg><rect id='r0'/><g id='a'/><rect id='r1'/><g id='a'/><rect id='r2'/></svg>",
       {by_id("a")}, {{"r0"}, {"r1", "r2"}}},
      // A rect in a group between two anchors is in that layer only.
      {"inside group", "<svg><g id='a'/><g><rect id='r'/></g><g id='b'/></svg>", {by_id("a"), by_id("b")},
       {{}, {"r"}, {"(absent)"}}},
      // By prefix: the first id of the prefix, "_" and digits.
      {"prefix", "<svg><rect id='r0'/><g id='d_x'/><g id='d_'/><g id='d_12'/><rect id='r1'/><g id='d_0'/></svg>",
       {by_prefix("d")}, {{"r0"}, {"r1"}}},
      {"prefix needs digits", "<svg><rect id='r0'/><g id='d'/><rect id='r1'/><g id='d_1a'/></svg>",
       {by_prefix("d")}, {{}, {"r0", "r1"}}},
      // Metadata is never an anchor, not even what lies inside it.
      {"metadata", "<svg><metadata id='a'><g id='b'/></metadata><rect id='r0'/><g id='b'/><rect id='r1'/></svg>",
       {by_id("a"), by_id("b")}, {{}, {"r0"}, {"r1"}}},
      {"prefixed metadata", "<svg><q:metadata xmlns:q='urn:q'><g id='a_1'/></q:metadata><rect id='r0'/></svg>",
       {by_prefix("a")}, {{}, {"r0"}}},
  };
  // Nothing is excluded here, so only the anchors decide where each drawing element goes.
  for (const Case& c : cases) {
    EXPECT_EQ(layer_ids(split_ok(c.text, {}, {}, c.anchors)), c.layers) << c.name;
  }
}

TEST(SplitLayers, ExcludedElements) {
  struct Case {
    const char* name;
    std::string_view text;
    Strings ids;
    Strings prefixes;
    std::string_view layer;  // the only layer
  };
  // Every element with an excluded id goes, including duplicates and elements inside metadata,
  // whereas only the first element counts as an anchor. Excluding x takes its metadata away whole.
  // By prefix, only ids made of d, "_" and one or more digits go; d_, d_1a, a bare d and e_1 stay.
  // A bare d goes only when it is in ids, and dd_3 stays because the part before "_" must equal d.
  const Case cases[] = {
      {"by id, anywhere", "<svg><defs><rect id='m'/></defs><metadata id='x'><g id='m'/></metadata><rect id='m'/></svg>",
       {"m", "x"}, {}, "<svg><defs></defs></svg>"},
      // Nested excluded spans: the outer one goes whole.
      {"nested", "<svg><g id='a'><circle id='b'/><g id='c'/></g> <rect/></svg>", {"b", "a", "c"}, {},
       "<svg> <rect/></svg>"},
      {"by prefix", "<svg><g id='d_0'/><g id='d_12'/><g id='d_'/><g id='d_1a'/><g id='d'/><g id='e_1'/></svg>",
       {}, {"d"}, "<svg><g id='d_'/><g id='d_1a'/><g id='d'/><g id='e_1'/></svg>"},
      {"digit alone only by id", "<svg><g id='d'/><g id='d_3'/><g id='dd_3'/></svg>", {"d"}, {"d"},
       "<svg><g id='dd_3'/></svg>"},
      // Ids are compared byte for byte; a prefixed id does not count.
      {"plain ids only", "<svg><g x:id='a'/><g id='A'/><g id='a '/></svg>", {"a"}, {},
       "<svg><g x:id='a'/><g id='A'/><g id='a '/></svg>"},
  };
  // No anchors are given, so each case has exactly one layer.
  for (const Case& c : cases) {
    EXPECT_THAT(split_ok(c.text, c.ids, c.prefixes, {}), ElementsAre(Optional(std::string(c.layer)))) << c.name;
  }
}

TEST(SplitLayers, ContainersStayInEveryLayer) {
  constexpr std::string_view kText =
      "<svg><defs><rect id='d'/></defs><symbol><path/></symbol><clipPath><circle/></clipPath>"
      "<mask><use/></mask><linearGradient><rect/></linearGradient><rect id='r0'/><g id='a'/><rect id='r1'/></svg>";
  // a is excluded and is the only anchor. defs, symbol, clipPath, mask and linearGradient, with
  // all they hold, stay in both layers, while r0 and r1 each stay only in the layer on their side
  // of a.
  LayerTexts layers = split_ok(kText, {"a"}, {}, {by_id("a")});
  const std::string containers =
      "<svg><defs><rect id='d'/></defs><symbol><path/></symbol><clipPath><circle/></clipPath>"
      "<mask><use/></mask><linearGradient><rect/></linearGradient>";
  EXPECT_THAT(layers, ElementsAre(Optional(containers + "<rect id='r0'/></svg>"),
                                  Optional(containers + "<rect id='r1'/></svg>")));
}

TEST(SplitLayers, FailsOnlyOnTextThatDoesNotParse) {
  // An unclosed root does not parse; the message is "Failed to parse SVG: " followed by the
  // parser's own text with its position.
  Result<LayerTexts> layers = split_layers("<svg>", {}, {}, {});
  ASSERT_FALSE(layers.ok());
  EXPECT_EQ(layers.error().message, "Failed to parse SVG: no element found at line 1, column 6");
}

TEST(IsDrawingElement, OutermostDrawingElementsOutsideContainers) {
  // Nested svg, g and a do not hide the drawing elements inside them. text counts, but its tspan,
  // textPath and use do not. A prefixed ellipse counts by its local name. pattern, marker, filter,
  // style, radialGradient and metadata hide what they hold, and foreignObject does not count.
  // Names are matched by case, so the rect inside lowercase clippath counts.
  constexpr std::string_view kText =
      "<svg><g><svg><line id='yes1'/></svg><a><image id='yes2'/></a></g>"
      "<text id='yes3'><tspan id='no1'/><textPath><use id='no2'/></textPath></text>"
      "<s:ellipse xmlns:s='urn:s' id='yes4'/><pattern><g><rect id='no3'/></g></pattern>"
      "<marker><polygon id='no4'/></marker><filter><polyline id='no5'/></filter><style><path id='no6'/></style>"
      "<radialGradient><circle id='no7'/></radialGradient><metadata><rect id='no8'/></metadata>"
      "<clippath><rect id='yes5'/></clippath><foreignObject id='no9'/></svg>";
  Result<xml::Document> doc = parse_xml(kText);
  ASSERT_TRUE(doc.ok());
  Strings drawing;
  for (xml::Node node : doc->nodes()) {
    if (is_drawing_element(node)) drawing.emplace_back(*node.attribute("id"));
  }
  EXPECT_THAT(drawing, ElementsAre("yes1", "yes2", "yes3", "yes4", "yes5"));
  // collect_drawing_spans finds the same five elements, and each span covers the whole element, as
  // the third one, which begins at the text start tag, shows.
  std::vector<xml::Span> spans = collect_drawing_spans(*doc, {});
  ASSERT_EQ(spans.size(), 5u);
  EXPECT_EQ(spans[2].of(kText).substr(0, 16), "<text id='yes3'>");
}

TEST(RemoveSpans, PassesOverNestedSpansAndKeepsTheSpaceAround) {
  const std::string_view text = "0123456789";
  const std::vector<xml::Span> spans = {{1, 5}, {2, 3}, {5, 5}, {5, 6}, {8, 10}};
  // {2,3} lies inside {1,5} and is passed over, and {5,5} removes nothing. So "1234", "5" and "89"
  // go, and 0, 6 and 7 remain.
  EXPECT_EQ(remove_spans(text, spans), "067");
  EXPECT_EQ(remove_spans(text, {}), text);
  // Only the element's bytes 4..8 go; the indent before it and the newline after it stay.
  EXPECT_EQ(remove_spans("a\n  <b/>\n", std::vector<xml::Span>{{4, 8}}), "a\n  \n");
}

TEST(PartitionRanges, EqualBoundsCountAsInside) {
  const std::vector<xml::Span> spans = {{0, 2}, {2, 4}, {3, 6}, {6, 6}};
  // A span is inside when it lies within {2,6}, ends included: {2,4} and {3,6} touch the bounds,
  // and the empty {6,6} sits on the end. {0,2} begins before the range, so it is outside.
  Partition parts = partition_ranges(spans, {2, 6});
  EXPECT_THAT(parts.inside, ElementsAre(Eq(xml::Span{2, 4}), Eq(xml::Span{3, 6}), Eq(xml::Span{6, 6})));
  EXPECT_THAT(parts.outside, ElementsAre(Eq(xml::Span{0, 2})));
}

}  // namespace
}  // namespace quorvella::processor
