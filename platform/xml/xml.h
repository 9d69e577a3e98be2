// A read-only XML tree over expat, for editing XML as text: element and text
// nodes in document order, and the byte spans of elements, start tags and
// attributes in the source text.
//
//     TRY_ASSIGN(xml::Document doc, xml::Document::parse(text));
//     for (xml::Node node : doc.nodes()) {
//       if (node.is_element() && node.local_name() == "rect") use(node.attribute("id"));
//     }
//
// Document type declarations are allowed and the number of nodes is not
// limited; entity expansion is bounded by expat's amplification protection,
// so an entity bomb fails fast. Nothing external is ever loaded: external
// entities and the external DTD subset are not read.
//
// Names are split at their first colon into prefix and local name. Namespace
// prefixes are resolved through the xmlns declarations in scope; a prefix that
// no declaration binds is no error, its namespace is empty. Namespace
// declarations are not attributes. Comments and processing instructions are
// not nodes.
//
// A parsed Document is immutable; any thread may read it, several at once.
// Nodes and the views they hand out stay valid as long as the Document lives
// (also when it is moved).
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"

namespace quorvella::xml {

inline constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

// Byte offsets into the source text, end exclusive.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - start; }
  // Whether `other` lies inside this span (equal bounds count as inside).
  bool contains(const Span& other) const { return other.start >= start && other.end <= end; }
  std::string_view of(std::string_view text) const { return text.substr(start, end - start); }

  friend bool operator==(const Span&, const Span&) = default;
};

struct Attribute {
  std::string_view name;           // as written: "xlink:href"
  std::string_view prefix;         // "xlink"; empty without a colon
  std::string_view local_name;     // "href"
  std::string_view namespace_uri;  // the prefix's binding; empty without a prefix
  std::string_view value;          // references expanded, white space normalised
  Span span;                       // from the first character of the name to the closing quote
  Span value_span;                 // between the quotes
};

class Document;
struct DocumentData;

// One node of a Document: a cheap handle, compared by identity.
class Node {
 public:
  bool is_element() const;
  bool is_text() const;

  // The name as written ("svg:g"), its prefix ("svg") and local name ("g");
  // empty for text nodes.
  std::string_view name() const;
  std::string_view prefix() const;
  std::string_view local_name() const;
  // The namespace of an element: its prefix's binding, or the default
  // namespace in scope for an unprefixed name; empty for text nodes.
  std::string_view namespace_uri() const;

  // The attributes written on an element, in source order; none for text.
  std::span<const Attribute> attributes() const;
  // The attribute written exactly `name` without a prefix (so "href" never
  // finds "xlink:href"), or null.
  const Attribute* find_attribute(std::string_view name) const;
  // The attribute with this local name in this namespace, or null.
  const Attribute* find_attribute(std::string_view namespace_uri, std::string_view local_name) const;
  // The value of find_attribute(name), or none.
  std::optional<std::string_view> attribute(std::string_view name) const;

  // A text node's characters: references expanded, CDATA sections included.
  // Empty for elements.
  std::string_view text() const;

  // Element: from its "<" to the end of its end tag or "/>". Text: from its
  // first to its last character in the source (CDATA markers included).
  // Nodes that an entity reference brings in carry the reference's span, as
  // do their start tags and attributes.
  Span span() const;
  // Element: from "<" to the ">" of the start tag. Text: its span.
  Span start_tag() const;

  // Position in document order, 0 for the root element.
  std::size_t index() const { return index_; }
  std::optional<Node> parent() const;
  // Whether this node lies below `ancestor` (a node does not lie below itself).
  bool is_descendant_of(Node ancestor) const;

  class Iterator;
  class Range;
  // The child nodes in document order.
  Range children() const;
  // The element children in document order.
  Range element_children() const;
  // This node and every node below it, in document order.
  Range descendants() const;

  friend bool operator==(const Node& a, const Node& b) { return a.data_ == b.data_ && a.index_ == b.index_; }

 private:
  friend class Document;
  Node(const DocumentData* data, std::size_t index) : data_(data), index_(index) {}

  const DocumentData* data_ = nullptr;
  std::size_t index_ = 0;
};

// Walks nodes either in document order over an index range, or from sibling
// to sibling.
class Node::Iterator {
 public:
  using value_type = Node;
  using difference_type = std::ptrdiff_t;
  using iterator_category = std::forward_iterator_tag;

  Iterator() = default;
  Node operator*() const { return Node(data_, index_); }
  Iterator& operator++();
  Iterator operator++(int) {
    Iterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

 private:
  friend class Node;
  friend class Document;
  enum class Step : unsigned char { Order, Sibling, ElementSibling };
  Iterator(const DocumentData* data, std::size_t index, Step step) : data_(data), index_(index), step_(step) {}

  const DocumentData* data_ = nullptr;
  std::size_t index_ = 0;
  Step step_ = Step::Order;
};

class Node::Range {
 public:
  Iterator begin() const { return begin_; }
  Iterator end() const { return end_; }
  bool empty() const { return begin_ == end_; }

 private:
  friend class Node;
  friend class Document;
  Range(Iterator begin, Iterator end) : begin_(begin), end_(end) {}

  Iterator begin_;
  Iterator end_;
};

class Document {
 public:
  // Parses UTF-8 (or another encoding that expat reads byte for byte, such
  // as ISO-8859-1) text. The error is the parser's message with its place:
  // "not well-formed (invalid token) at line 1, column 5".
  static Result<Document> parse(std::string_view text);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The document's one top-level element.
  Node root() const;
  // Every node in document order.
  Node::Range nodes() const;
  std::size_t node_count() const;
  // The first element in document order whose plain `id` attribute equals
  // `id` byte for byte, or none.
  std::optional<Node> find_by_id(std::string_view id) const;

 private:
  explicit Document(std::unique_ptr<DocumentData> data);

  std::unique_ptr<DocumentData> data_;
};

}  // namespace quorvella::xml
