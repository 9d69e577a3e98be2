/*
 * Tests the XML tree against literal texts: document order, parents and children, prefix, local
 * name and namespace, attribute lookup by plain name and by namespace, byte spans, entities, parse
 * errors with their places, entity bombs, large documents, and nodes kept across a move. Most
 * tests parse through parse_ok and compare what nodes report with slices of the same text.
 */
#include "platform/xml/xml.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/entity_bombs.h"

namespace quorvella::xml {
namespace {

using testing::HasSubstr;
using quorvella::fixtures::billion_laughs;
using quorvella::fixtures::quadratic_blowup;

// A failed parse is recorded with the parser's message, and the test goes on.
Document parse_ok(std::string_view text) {
  Result<Document> doc = Document::parse(text);
  EXPECT_TRUE(doc.ok()) << doc.error().message;
  return std::move(doc).value();
}

// Element names as written and "#text" for text nodes, so one vector shows both order and kind.
std::vector<std::string> element_names(Node::Range range) {
  std::vector<std::string> names;
  for (Node n : range) names.emplace_back(n.is_element() ? n.name() : "#text");
  return names;
}

TEST(XmlTree, ElementsInDocumentOrderWithParentsAndChildren) {
  const std::string_view text =
      "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg'>"
      "<g id='a'><rect/>x<circle/></g><metadata><q:quorvella xmlns:q='urn:q'/></metadata></svg>";
  Document doc = parse_ok(text);
  Node root = doc.root();
  EXPECT_EQ(root.name(), "svg");
  EXPECT_FALSE(root.parent());
  // The newline after the XML declaration lies outside the root, so it is no node; only the "x"
  // inside g is text.
  EXPECT_EQ(element_names(doc.nodes()),
            (std::vector<std::string>{"svg", "g", "rect", "#text", "circle", "metadata", "q:quorvella"}));
  EXPECT_EQ(element_names(root.children()), (std::vector<std::string>{"g", "metadata"}));

  Node g = *doc.find_by_id("a");
  EXPECT_EQ(element_names(g.children()), (std::vector<std::string>{"rect", "#text", "circle"}));
  EXPECT_EQ(element_names(g.element_children()), (std::vector<std::string>{"rect", "circle"}));
  EXPECT_EQ(element_names(g.descendants()), (std::vector<std::string>{"g", "rect", "#text", "circle"}));
  EXPECT_TRUE(root.element_children().begin() != root.element_children().end());
  EXPECT_TRUE((*g.element_children().begin()).element_children().empty());

  Node text_node = *std::next(g.children().begin());
  EXPECT_TRUE(text_node.is_text());
  EXPECT_EQ(text_node.text(), "x");
  EXPECT_EQ(*text_node.parent(), g);
  EXPECT_TRUE(text_node.is_descendant_of(root));
  EXPECT_FALSE(g.is_descendant_of(g));
  EXPECT_FALSE(root.is_descendant_of(g));

  // Index 6 in document order is q:quorvella, the seventh node listed above.
  Node q = *std::next(doc.nodes().begin(), 6);
  EXPECT_EQ(q.prefix(), "q");
  EXPECT_EQ(q.local_name(), "quorvella");
  EXPECT_EQ(q.namespace_uri(), "urn:q");
  // The unprefixed parent takes the default namespace that svg declares.
  EXPECT_EQ((*q.parent()).namespace_uri(), kSvgNamespace);
  EXPECT_EQ(q.index(), 6u);
  // Six elements and one text node.
  EXPECT_EQ(doc.node_count(), 7u);
}

TEST(XmlTree, AttributesByPlainNameAndByNamespace) {
  Document doc = parse_ok(
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' xmlns:a='urn:a'>"
      "<use a:id='p' xlink:href='#x' id='u' data='&quot;a&amp;b&quot; &#65;'/>"
      "<use href='#plain' undeclared:href='#n'/></svg>");
  Node root = doc.root();
  EXPECT_TRUE(root.attributes().empty()) << "namespace declarations are not attributes";

  Node use = *doc.find_by_id("u");
  // Four written attributes: a:id, xlink:href, id and data; the three xmlns declarations on the
  // root are not counted.
  ASSERT_EQ(use.attributes().size(), 4u);
  EXPECT_EQ(use.attributes()[0].name, "a:id");
  EXPECT_EQ(use.attributes()[0].local_name, "id");
  // a:id comes first, yet only the unprefixed id matches.
  EXPECT_EQ(use.attribute("id"), "u") << "a prefixed id never matches";
  EXPECT_FALSE(use.attribute("href"));
  EXPECT_FALSE(use.attribute("xlink:href"));
  ASSERT_NE(use.find_attribute(kXlinkNamespace, "href"), nullptr);
  EXPECT_EQ(use.find_attribute(kXlinkNamespace, "href")->value, "#x");
  // &quot; becomes a quote, &amp; an ampersand and &#65; the letter A.
  EXPECT_EQ(use.attribute("data"), "\"a&b\" A");
  EXPECT_FALSE(use.attribute("missing"));

  Node plain = *std::next(root.element_children().begin());
  EXPECT_EQ(plain.attribute("href"), "#plain");
  EXPECT_EQ(plain.find_attribute(kXlinkNamespace, "href"), nullptr);
  EXPECT_EQ(plain.attributes()[1].prefix, "undeclared");
  // The undeclared prefix still splits the name but binds no namespace.
  EXPECT_EQ(plain.attributes()[1].namespace_uri, "") << "an unbound prefix is no error";
}

TEST(XmlTree, ByteSpans) {
  // Element spans run from "<" to the end of the end tag or "/>"; attribute
  // spans from the name to the closing quote.
  const std::string_view text =
      "<?xml version=\"1.0\"?>\n"
      "<svg\n  width = \"10\"\theight='2&amp;0' >\n"
      "  <g id=\"a\" ><rect x='1'/></g >\n"
      "  <style><![CDATA[ a < b ]]></style>\n"
      "</svg>";
  Document doc = parse_ok(text);
  auto of = [&](Span s) { return std::string(s.of(text)); };

  Node svg = doc.root();
  EXPECT_EQ(of(svg.span()), text.substr(text.find("<svg")));
  EXPECT_EQ(of(svg.start_tag()), "<svg\n  width = \"10\"\theight='2&amp;0' >");
  ASSERT_EQ(svg.attributes().size(), 2u);
  // The span keeps the white space around "=" as written.
  EXPECT_EQ(of(svg.attributes()[0].span), "width = \"10\"");
  EXPECT_EQ(of(svg.attributes()[0].value_span), "10");
  EXPECT_EQ(of(svg.attributes()[1].span), "height='2&amp;0'");
  EXPECT_EQ(of(svg.attributes()[1].value_span), "2&amp;0");
  // value_span stays raw source ("2&amp;0") while value is expanded ("2&0").
  EXPECT_EQ(svg.attributes()[1].value, "2&0");

  Node g = *doc.find_by_id("a");
  // White space inside the end tag "</g >" belongs to the element.
  EXPECT_EQ(of(g.span()), "<g id=\"a\" ><rect x='1'/></g >");
  EXPECT_EQ(of(g.start_tag()), "<g id=\"a\" >");
  Node rect = *g.children().begin();
  EXPECT_EQ(of(rect.span()), "<rect x='1'/>");
  // For an empty-element tag the start tag and the element are the same bytes.
  EXPECT_EQ(of(rect.start_tag()), "<rect x='1'/>");
  EXPECT_TRUE(svg.span().contains(g.span()));
  EXPECT_FALSE(rect.span().contains(g.span()));

  Node style = *std::next(svg.element_children().begin());
  Node css = *style.children().begin();
  EXPECT_EQ(css.text(), " a < b ");
  // The span includes the CDATA markers, which text() leaves out.
  EXPECT_EQ(of(css.span()), "<![CDATA[ a < b ]]>");
  EXPECT_EQ(of(style.span()), "<style><![CDATA[ a < b ]]></style>");
}

TEST(XmlTree, DocumentTypeDeclarationsAndEntities) {
  const std::string_view text =
      "<!DOCTYPE svg [\n"
      "  <!ENTITY ns \"http://www.w3.org/2000/svg\">\n"
      "  <!ENTITY dot \"<circle id='d' r='1'/><circle r='2'/>\">\n"
      "  <!ENTITY secret SYSTEM \"file:///etc/passwd\">\n"
      "]>\n"
      "<svg xmlns=\"&ns;\"><g id='g'>&dot;</g><text>&secret;</text></svg>";
  Document doc = parse_ok(text);
  // The &ns; reference expands inside the xmlns value, giving the SVG namespace.
  EXPECT_EQ(doc.root().namespace_uri(), kSvgNamespace);

  // Elements that an entity brings in carry the reference's span.
  Node g = *doc.find_by_id("g");
  std::vector<Node> circles(g.children().begin(), g.children().end());
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_EQ(circles[0].attribute("r"), "1");
  EXPECT_EQ(circles[1].attribute("r"), "2");
  // Both circles come from one reference, so both carry the span "&dot;", and so does the first
  // circle's attribute.
  for (Node c : circles) EXPECT_EQ(c.span().of(text), "&dot;");
  EXPECT_EQ(circles[0].attributes()[0].span.of(text), "&dot;");

  // External entities are never read.
  Node text_element = *std::next(doc.root().element_children().begin());
  // The parse succeeds, yet the SYSTEM entity is not read, so text has no children.
  EXPECT_TRUE(text_element.children().empty());
}

TEST(XmlTree, Errors) {
  struct Case {
    std::string_view text;
    const char* message;
  };
  // Messages are compared whole, place included. The UTF-16 case gives its length, 10, because the
  // embedded NUL bytes would end the literal early.
  const Case cases[] = {
      {"", "no element found at line 1, column 1"},
      {"<svg><g></svg>", "mismatched tag at line 1, column 11"},
      {"<svg>\n  <rect x=1/></svg>", "not well-formed (invalid token) at line 2, column 11"},
      {"<svg/><svg/>", "junk after document element at line 1, column 7"},
      {"<svg>&nope;</svg>", "undefined entity at line 1, column 6"},
      {std::string_view("\xff\xfe<\0s\0/\0>\0", 10), "UTF-16 text is not supported"},
  };
  for (const Case& c : cases) {
    Result<Document> doc = Document::parse(c.text);
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_EQ(doc.error().message, c.message);
  }
}

TEST(XmlTree, EntityBombsFailFast) {
  // Each fixture gets an svg start and end tag; both must fail, not merely run slowly.
  for (const std::string& bomb : {billion_laughs("<svg>", "</svg>"), quadratic_blowup("<svg>", "</svg>")}) {
    Result<Document> doc = Document::parse(bomb);
    ASSERT_FALSE(doc.ok());
    EXPECT_THAT(doc.error().message, HasSubstr("amplification"));
  }
}

TEST(XmlTree, NoLimitOnNodes) {
  std::string text = "<svg>";
  // 100,000 empty g children plus the root make 100,001 nodes.
  for (int i = 0; i < 100'000; ++i) text += "<g/>";
  text += "</svg>";
  Document doc = parse_ok(text);
  EXPECT_EQ(doc.node_count(), 100'001u);
  // The last g starts ten bytes from the end: "<g/>" is 4 bytes and "</svg>" is 6.
  EXPECT_EQ((*std::next(doc.nodes().begin(), 100'000)).span().start, text.size() - 10);
}

TEST(XmlTree, NodesOutliveTheMove) {
  Result<Document> parsed = Document::parse("<svg><g id='x'/></svg>");
  ASSERT_TRUE(parsed.ok());
  // g is taken before the move and still reads its attribute afterwards.
  Node g = *parsed->find_by_id("x");
  Document moved = std::move(parsed).value();
  EXPECT_EQ(g.attribute("id"), "x");
  // Nodes compare by document data and index, so the node found after the move equals the one
  // taken before it.
  EXPECT_EQ(*moved.find_by_id("x"), g);
  EXPECT_FALSE(moved.find_by_id("y"));
}

}  // namespace
}  // namespace quorvella::xml
