/*
 * Parses XML text with expat into a flat pre-order array of nodes, one array of attributes and one
 * string store, and gives read-only Node views over them. Builder receives expat's start, end,
 * text and CDATA callbacks, appends nodes and attributes as they arrive, links each node to its
 * parent and previous sibling, and resolves prefixes against a stack of namespace declarations in
 * scope. It also records byte spans into the source for nodes, start tags, attributes and
 * attribute values, scanning each start tag to check it against what expat reports. Strings are
 * held as offsets while the store grows and become string_views in finish(). Document owns the
 * data; Node and its iterators hold a raw pointer and an index into it.
 */
#include "platform/xml/xml.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// The library is built with DTD support; this shows its amplification limits.
#define XML_DTD 1
#include <expat.h>

namespace quorvella::xml {

namespace {

// Marks no parent, child, sibling, open text node or CDATA start.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// expat's own defaults, set here so that they hold whatever the build of the library says.
constexpr float kMaximumAmplification = 100.0f;
// 8 MiB.
constexpr unsigned long long kAmplificationThreshold = 8 * 1024 * 1024;

// A piece of the string store, by offset while the store still grows.
struct Ref {
  // Offsets, not views, because appending to the store may move its characters.
  std::size_t offset = 0;
  std::size_t size = 0;
};

// The four whitespace characters of XML.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits at the first colon: "svg:rect" gives ("svg", "rect"), "a:b:c" gives ("a", "b:c"), and a
// name without a colon has an empty prefix.
std::pair<std::string_view, std::string_view> split_name(std::string_view name) {
  std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return {{}, name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

}  // namespace

struct DocumentData {
  struct NodeData {
    bool element = true;
    std::size_t parent = kNone;
    std::size_t first_child = kNone;
    std::size_t next_sibling = kNone;
    // One past the last descendant: nodes are in pre-order, so the descendants of node i are
    // exactly the indices between i and subtree_end; a root 0 with two leaf children 1 and 2 has
    // subtree_end 3.
    std::size_t subtree_end = 0;
    std::string_view name;
    std::string_view prefix;
    std::string_view local_name;
    std::string_view namespace_uri;
    std::string_view text;
    // A half-open range into `attributes`.
    std::size_t attribute_begin = 0;
    std::size_t attribute_end = 0;
    // `span` covers the whole node in the source; `start_tag` covers just the start tag of an
    // element and equals `span` for a text node.
    Span span;
    Span start_tag;
  };

  std::string strings;
  std::vector<NodeData> nodes;
  std::vector<Attribute> attributes;
};

namespace {

// Builds a DocumentData from expat's callbacks. Strings are stored by offset
// until the parse is over and the store no longer moves.
class Builder {
 public:
  explicit Builder(std::string_view source) : source_(source), data_(std::make_unique<DocumentData>()) {}

  Status parse() {
    // A UTF-16 byte-order mark, or a zero byte in either of the first two bytes, rejects the text
    // before expat sees it.
    if (source_.size() >= 2 && ((source_[0] == '\xfe' && source_[1] == '\xff') ||
                                (source_[0] == '\xff' && source_[1] == '\xfe') || source_[0] == '\0' ||
                                source_[1] == '\0')) {
      return fail("UTF-16 text is not supported");
    }
    // Freed by XML_ParserFree on every return from this function.
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), XML_ParserFree);
    if (!parser) return fail("out of memory");
    parser_ = parser.get();
    // Every element starts with a "<" (entities aside): one allocation for most documents.
    std::size_t tags = static_cast<std::size_t>(std::count(source_.begin(), source_.end(), '<'));
    data_->nodes.reserve(tags);
    pending_.reserve(tags);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Builder::on_start, &Builder::on_end);
    XML_SetCharacterDataHandler(parser_, &Builder::on_text);
    XML_SetCdataSectionHandler(parser_, &Builder::on_cdata_start, &Builder::on_cdata_end);
    // External DTD subsets and parameter entities are not read.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaximumAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kAmplificationThreshold);

    std::string_view rest = source_;
    do {
      // XML_Parse takes an int length, so the text goes in chunks of at most INT_MAX / 2 bytes,
      // with the final flag only on the last; 3000000000 bytes take three chunks. The do-while
      // hands even an empty text to expat once, as final, so that expat reports its error.
      std::size_t size = std::min<std::size_t>(rest.size(), INT_MAX / 2);
      bool last = size == rest.size();
      if (XML_Parse(parser_, rest.data(), static_cast<int>(size), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
        // A message from stop() wins over expat's own error for the aborted parse.
        if (!own_error_.empty()) return fail(std::move(own_error_));
        // expat's columns start at 0; the message counts from 1.
        return fail("{} at line {}, column {}", XML_ErrorString(XML_GetErrorCode(parser_)),
                    XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_) + 1);
      }
      rest.remove_prefix(size);
    } while (!rest.empty());
    return {};
  }

  std::unique_ptr<DocumentData> finish() {
    DocumentData& d = *data_;
    // pending_ runs parallel to nodes, and pending_attributes_ to attributes, index for index.
    auto view = [&](Ref r) { return std::string_view(d.strings).substr(r.offset, r.size); };
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
      const Pending& p = pending_[i];
      DocumentData::NodeData& n = d.nodes[i];
      if (n.element) {
        n.name = view(p.name);
        std::tie(n.prefix, n.local_name) = split_name(n.name);
        // A built-in namespace, which resolve() gives just for the "xml" prefix, wins over a
        // stored one.
        n.namespace_uri = p.builtin_namespace.empty() ? view(p.namespace_uri) : p.builtin_namespace;
      } else {
        n.text = view(p.name);
      }
    }
    for (std::size_t i = 0; i < d.attributes.size(); ++i) {
      const PendingAttribute& p = pending_attributes_[i];
      Attribute& a = d.attributes[i];
      a.name = view(p.name);
      std::tie(a.prefix, a.local_name) = split_name(a.name);
      a.value = view(p.value);
      a.namespace_uri = p.builtin_namespace.empty() ? view(p.namespace_uri) : p.builtin_namespace;
    }
    // Leaves data_ null, so finish() is meant to run once, after a successful parse().
    return std::move(data_);
  }

 private:
  // The strings of a node (name, or text for a text node) until finish().
  struct Pending {
    Ref name;
    Ref namespace_uri;
    std::string_view builtin_namespace;
  };
  struct PendingAttribute {
    Ref name;
    Ref value;
    Ref namespace_uri;
    std::string_view builtin_namespace;
  };
  struct Binding {
    std::string prefix;
    Ref uri;
  };
  struct Open {
    std::size_t node;
    std::size_t last_child;
    std::size_t bindings;  // size of bindings_ before this element's declarations
  };
  struct RawAttribute {
    std::string_view name;
    Span span;
    Span value_span;
  };

  // expat's user data is this Builder, set in parse().
  static Builder& self(void* user) { return *static_cast<Builder*>(user); }

  Ref store(std::string_view s) {
    Ref r{data_->strings.size(), s.size()};
    data_->strings.append(s);
    return r;
  }

  // The bytes of the event being handled, as a half-open range into the source.
  Span current_event() const {
    auto start = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
    auto size = static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
    return {start, start + size};
  }

  // Keeps the first message only; a non-resumable stop makes the running XML_Parse return an
  // error.
  void stop(std::string message) {
    if (own_error_.empty()) own_error_ = std::move(message);
    XML_StopParser(parser_, XML_FALSE);
  }

  // Appends in pre-order and links the node as its parent's last child. subtree_end starts at
  // index + 1 so a text node, which end() never sees, covers just itself; end() widens it for an
  // element.
  std::size_t add_node(bool element, Span span) {
    std::size_t index = data_->nodes.size();
    DocumentData::NodeData node;
    node.element = element;
    node.span = span;
    node.start_tag = span;
    node.subtree_end = index + 1;
    if (!open_.empty()) {
      Open& parent = open_.back();
      node.parent = parent.node;
      if (parent.last_child == kNone) {
        data_->nodes[parent.node].first_child = index;
      } else {
        data_->nodes[parent.last_child].next_sibling = index;
      }
      parent.last_child = index;
    }
    data_->nodes.push_back(node);
    pending_.push_back({});
    return index;
  }

  // The text's characters run from its offset to the end of the store, since nothing else is
  // stored while a text node is open: start() and end() close it before storing.
  void close_text() {
    if (text_ == kNone) return;
    pending_[text_].name.size = data_->strings.size() - pending_[text_].name.offset;
    text_ = kNone;
  }

  // The attributes as written in a start tag, or none when the tag does not read as expected.
  std::optional<std::vector<RawAttribute>> scan_start_tag(Span tag) const {
    std::string_view raw = tag.of(source_);
    std::vector<RawAttribute> found;
    std::size_t pos = 1;
    auto at_end = [&] { return pos >= raw.size(); };
    while (!at_end() && !is_space(raw[pos]) && raw[pos] != '/' && raw[pos] != '>') ++pos;
    while (true) {
      while (!at_end() && is_space(raw[pos])) ++pos;
      if (at_end()) return std::nullopt;
      if (raw[pos] == '/' || raw[pos] == '>') return found;
      std::size_t name_start = pos;
      while (!at_end() && !is_space(raw[pos]) && raw[pos] != '=') ++pos;
      std::size_t name_end = pos;
      while (!at_end() && is_space(raw[pos])) ++pos;
      if (at_end() || raw[pos] != '=') return std::nullopt;
      ++pos;
      while (!at_end() && is_space(raw[pos])) ++pos;
      if (at_end() || (raw[pos] != '"' && raw[pos] != '\'')) return std::nullopt;
      std::size_t close = raw.find(raw[pos], pos + 1);
      if (close == std::string_view::npos) return std::nullopt;
      found.push_back({raw.substr(name_start, name_end - name_start),
                       {tag.start + name_start, tag.start + close + 1},
                       {tag.start + pos + 1, tag.start + close}});
      pos = close + 1;
    }
  }

  // The binding of a prefix in scope; the empty prefix is the default namespace.
  std::pair<Ref, std::string_view> resolve(std::string_view prefix) const {
    // The "xml" prefix is bound without a declaration. Otherwise the innermost binding wins, by
    // searching from the back; an unbound prefix, or no default namespace, gives an empty
    // namespace URI.
    if (prefix == "xml") return {{}, kXmlNamespace};
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->prefix == prefix) return {it->uri, {}};
    }
    return {};
  }

  void start(const XML_Char* name, const XML_Char** atts) {
    close_text();
    Span tag = current_event();
    // A start tag not beginning with "<" in the source came from an entity's replacement text; its
    // attributes cannot be scanned, so their spans fall back to the whole tag.
    bool from_entity = tag.size() == 0 || source_[tag.start] != '<';
    // The count includes names and values, hence the halving; attributes defaulted by a DTD come
    // after these and are left out.
    int specified = XML_GetSpecifiedAttributeCount(parser_) / 2;

    std::vector<RawAttribute> raw;
    if (!from_entity) {
      auto scanned = scan_start_tag(tag);
      if (!scanned || scanned->size() != static_cast<std::size_t>(specified)) {
        return stop(fmt::format("the start tag at byte {} does not read byte for byte", tag.start));
      }
      raw = std::move(*scanned);
    }

    std::size_t index = add_node(true, tag);
    pending_[index].name = store(name);
    // Records the size of bindings_ before this element's declarations, so end() can drop exactly
    // those.
    open_.push_back({index, kNone, bindings_.size()});

    // Namespace declarations first: they apply to the element's own names.
    for (int i = 0; i < specified; ++i) {
      std::string_view att = atts[2 * i];
      if (att == "xmlns") {
        bindings_.push_back({"", store(atts[2 * i + 1])});
      } else if (att.starts_with("xmlns:")) {
        bindings_.push_back({std::string(att.substr(6)), store(atts[2 * i + 1])});
      }
    }
    // Resolved after the element's own declarations, so `<p:a xmlns:p="u">` is in namespace "u".
    std::tie(pending_[index].namespace_uri, pending_[index].builtin_namespace) =
        resolve(split_name(name).first);

    data_->nodes[index].attribute_begin = data_->attributes.size();
    for (int i = 0; i < specified; ++i) {
      std::string_view att = atts[2 * i];
      // Each attribute from expat must match the scanned one at the same position, or parsing
      // stops.
      if (!raw.empty() && raw[i].name != att) {
        return stop(fmt::format("the start tag at byte {} does not read byte for byte", tag.start));
      }
      // Namespace declarations become bindings, not attributes.
      if (att == "xmlns" || att.starts_with("xmlns:")) continue;
      Attribute attribute;
      attribute.span = raw.empty() ? tag : raw[i].span;
      attribute.value_span = raw.empty() ? tag : raw[i].value_span;
      PendingAttribute pending{store(att), store(atts[2 * i + 1]), {}, {}};
      std::string_view prefix = split_name(att).first;
      // An unprefixed attribute gets no namespace, not the default one.
      if (!prefix.empty()) std::tie(pending.namespace_uri, pending.builtin_namespace) = resolve(prefix);
      data_->attributes.push_back(attribute);
      pending_attributes_.push_back(pending);
    }
    data_->nodes[index].attribute_end = data_->attributes.size();
  }

  void end() {
    close_text();
    Open open = open_.back();
    open_.pop_back();
    // Drops the bindings this element declared.
    bindings_.resize(open.bindings);
    DocumentData::NodeData& node = data_->nodes[open.node];
    Span tag = current_event();
    // The max keeps the span from ending before the start tag's end.
    node.span.end = std::max(tag.end, node.start_tag.end);
    // Every node added since this element opened is its descendant.
    node.subtree_end = data_->nodes.size();
  }

  // Consecutive character callbacks add to one text node until the next start or end closes it. A
  // CDATA section opened before the first chunk moves the node's start back to the section's
  // start.
  void text(std::string_view chars) {
    Span chunk = current_event();
    if (text_ == kNone) {
      text_ = add_node(false, {std::min(chunk.start, cdata_start_), chunk.end});
      pending_[text_].name.offset = data_->strings.size();
    }
    cdata_start_ = kNone;
    DocumentData::NodeData& node = data_->nodes[text_];
    node.span.end = std::max(node.span.end, chunk.end);
    node.start_tag = node.span;
    data_->strings.append(chars);
  }

  static void on_start(void* user, const XML_Char* name, const XML_Char** atts) { self(user).start(name, atts); }
  static void on_end(void* user, const XML_Char*) { self(user).end(); }
  static void on_text(void* user, const XML_Char* chars, int size) {
    self(user).text(std::string_view(chars, static_cast<std::size_t>(size)));
  }
  static void on_cdata_start(void* user) {
    Builder& b = self(user);
    // Only when no text node is open; an open one already starts earlier.
    if (b.text_ == kNone) b.cdata_start_ = b.current_event().start;
  }
  static void on_cdata_end(void* user) {
    Builder& b = self(user);
    // Extends the open text node over the end of the CDATA section.
    if (b.text_ == kNone) return;
    DocumentData::NodeData& node = b.data_->nodes[b.text_];
    node.span.end = std::max(node.span.end, b.current_event().end);
    node.start_tag = node.span;
  }

  std::string_view source_;
  std::unique_ptr<DocumentData> data_;
  XML_Parser parser_ = nullptr;
  std::vector<Pending> pending_;
  std::vector<PendingAttribute> pending_attributes_;
  std::vector<Binding> bindings_;
  std::vector<Open> open_;
  std::size_t text_ = kNone;
  std::size_t cdata_start_ = kNone;
  std::string own_error_;
};

}  // namespace

// Node

bool Node::is_element() const { return data_->nodes[index_].element; }
bool Node::is_text() const { return !data_->nodes[index_].element; }
std::string_view Node::name() const { return data_->nodes[index_].name; }
std::string_view Node::prefix() const { return data_->nodes[index_].prefix; }
std::string_view Node::local_name() const { return data_->nodes[index_].local_name; }
std::string_view Node::namespace_uri() const { return data_->nodes[index_].namespace_uri; }
std::string_view Node::text() const { return data_->nodes[index_].text; }
Span Node::span() const { return data_->nodes[index_].span; }
Span Node::start_tag() const { return data_->nodes[index_].start_tag; }

// This node's half-open range in the document's attribute array.
std::span<const Attribute> Node::attributes() const {
  const auto& node = data_->nodes[index_];
  return std::span<const Attribute>(data_->attributes).subspan(node.attribute_begin,
                                                               node.attribute_end - node.attribute_begin);
}

// Matches only unprefixed attributes by their full name.
const Attribute* Node::find_attribute(std::string_view name) const {
  for (const Attribute& a : attributes()) {
    if (a.prefix.empty() && a.name == name) return &a;
  }
  return nullptr;
}

// An unprefixed attribute has an empty namespace, so an empty namespace_uri finds just those.
const Attribute* Node::find_attribute(std::string_view namespace_uri, std::string_view local_name) const {
  for (const Attribute& a : attributes()) {
    if (a.namespace_uri == namespace_uri && a.local_name == local_name) return &a;
  }
  return nullptr;
}

std::optional<std::string_view> Node::attribute(std::string_view name) const {
  const Attribute* a = find_attribute(name);
  if (!a) return std::nullopt;
  return a->value;
}

std::optional<Node> Node::parent() const {
  std::size_t parent = data_->nodes[index_].parent;
  if (parent == kNone) return std::nullopt;
  return Node(data_, parent);
}

// By pre-order indices: false for the node itself, for a node of another document, and for nodes
// past the ancestor's subtree_end.
bool Node::is_descendant_of(Node ancestor) const {
  return ancestor.data_ == data_ && ancestor.index_ < index_ && index_ < data_->nodes[ancestor.index_].subtree_end;
}

// A sibling walk that ends at kNone.
Node::Range Node::children() const {
  return Range(Iterator(data_, data_->nodes[index_].first_child, Iterator::Step::Sibling),
               Iterator(data_, kNone, Iterator::Step::Sibling));
}

// Skips leading text nodes so the range starts at the first element child.
Node::Range Node::element_children() const {
  std::size_t first = data_->nodes[index_].first_child;
  while (first != kNone && !data_->nodes[first].element) first = data_->nodes[first].next_sibling;
  return Range(Iterator(data_, first, Iterator::Step::ElementSibling),
               Iterator(data_, kNone, Iterator::Step::ElementSibling));
}

// Starts at the node itself, so the range includes it, and ends at subtree_end.
Node::Range Node::descendants() const {
  return Range(Iterator(data_, index_, Iterator::Step::Order),
               Iterator(data_, data_->nodes[index_].subtree_end, Iterator::Step::Order));
}

Node::Iterator& Node::Iterator::operator++() {
  switch (step_) {
    // Pre-order is index order, so the next node is the next index.
    case Step::Order: ++index_; break;
    case Step::Sibling: index_ = data_->nodes[index_].next_sibling; break;
    case Step::ElementSibling:
      do {
        index_ = data_->nodes[index_].next_sibling;
      } while (index_ != kNone && !data_->nodes[index_].element);
      break;
  }
  return *this;
}

// Document

Document::Document(std::unique_ptr<DocumentData> data) : data_(std::move(data)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::parse(std::string_view text) {
  Builder builder(text);
  TRY(builder.parse());
  return Document(builder.finish());
}

// Node 0, the first node the builder added.
Node Document::root() const { return Node(data_.get(), 0); }

Node::Range Document::nodes() const {
  return Node::Range(Node::Iterator(data_.get(), 0, Node::Iterator::Step::Order),
                     Node::Iterator(data_.get(), data_->nodes.size(), Node::Iterator::Step::Order));
}

std::size_t Document::node_count() const { return data_->nodes.size(); }

// A linear scan in document order; the first element with an unprefixed "id" attribute equal to
// `id` wins, and an element without one never matches.
std::optional<Node> Document::find_by_id(std::string_view id) const {
  for (Node node : nodes()) {
    if (node.is_element() && node.attribute("id") == id) return node;
  }
  return std::nullopt;
}

}  // namespace quorvella::xml
