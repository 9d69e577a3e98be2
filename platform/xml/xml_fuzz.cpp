// Parses any bytes and checks the tree's promises on what parses: spans lie
// in the text and nest, attributes lie in their start tags, children follow
// their parents in document order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/assert.h"
#include "platform/xml/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = quorvella::xml::Document::parse(text);
  if (!doc.ok()) return 0;
  for (quorvella::xml::Node node : doc->nodes()) {
    quorvella::xml::Span span = node.span();
    QV_ASSERT(span.start <= span.end && span.end <= text.size(), "a node's span lies in the text");
    QV_ASSERT(span.contains(node.start_tag()), "the start tag lies in the element");
    if (auto parent = node.parent()) {
      QV_ASSERT(parent->index() < node.index(), "a parent comes before its children");
      QV_ASSERT(parent->span().contains(span), "a child's span lies in its parent's");
      QV_ASSERT(node.is_descendant_of(*parent), "a child lies below its parent");
    }
    for (const quorvella::xml::Attribute& a : node.attributes()) {
      QV_ASSERT(node.start_tag().contains(a.span), "an attribute lies in its start tag");
      QV_ASSERT(a.span.contains(a.value_span), "a value lies in its attribute");
      QV_ASSERT(node.find_attribute(a.name) == &a || !a.prefix.empty() ||
                    node.find_attribute(a.name)->span.start < a.span.start,
                "a plain name finds its first attribute");
    }
    std::size_t children = 0;
    for (quorvella::xml::Node child : node.children()) {
      QV_ASSERT(child.parent() && *child.parent() == node, "children name their parent");
      ++children;
    }
    QV_ASSERT(node.is_element() || children == 0, "text has no children");
  }
  return 0;
}
