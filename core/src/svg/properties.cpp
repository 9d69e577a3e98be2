/*
 * Reads presentation properties from an element as byte spans into its source text, so that a
 * caller can read a value and also replace it in place. find_property_values walks the attributes
 * in order, taking plain attributes of the wanted names and matching declarations inside style
 * attributes. property_value picks the one that counts from those spans. trim_span narrows a span
 * to its non-white content, and apply_edits rebuilds the text from a list of span edits taken in
 * span order.
 */
#include "svg/properties.h"

#include <algorithm>

#include "unicode.h"

namespace quorvella {

namespace {

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<xml::Span> find_property_values(std::string_view text, xml::Node element,
                                            std::span<const std::string_view> names) {
  std::vector<xml::Span> values;
  for (const xml::Attribute& attribute : element.attributes()) {
    // Only unprefixed attributes match by name; any other attribute is looked at only when its
    // local name is style.
    if (attribute.prefix.empty() && contains(names, attribute.name)) {
      values.push_back(trim_span(text, attribute.value_span));
    } else if (attribute.local_name == "style") {
      std::size_t start = attribute.value_span.start;
      // The loop runs while start <= end, so a value that ends in ';' (or an empty value) still
      // yields a last empty declaration. That declaration has no colon and is skipped, and start =
      // end + 1 then stops the loop.
      while (start <= attribute.value_span.end) {
        const std::string_view rest = xml::Span{start, attribute.value_span.end}.of(text);
        // A declaration ends at the next ';' or at the end of the value; min turns a not-found
        // npos into the rest's size.
        const std::size_t end = start + std::min(rest.find(';'), rest.size());
        const std::string_view declaration = xml::Span{start, end}.of(text);
        const std::size_t colon = declaration.find(':');
        // A declaration without a colon, like " x ", is skipped. The name is compared after
        // trimming. The value runs from just after the colon to the declaration's end and is
        // trimmed, so "fill:" gives an empty span.
        if (colon != std::string_view::npos && contains(names, trim_white_space(declaration.substr(0, colon)))) {
          values.push_back(trim_span(text, {start + colon + 1, end}));
        }
        start = end + 1;
      }
    }
  }
  return values;
}

std::optional<std::string_view> property_value(std::string_view text, xml::Node element, std::string_view name) {
  const std::string_view names[] = {name};
  // A found span lying inside a style attribute's value marks a declaration rather than a plain
  // attribute.
  auto in_style = [&](xml::Span span) {
    return std::any_of(element.attributes().begin(), element.attributes().end(),
                       [&](const xml::Attribute& a) { return a.local_name == "style" && a.value_span.contains(span); });
  };
  std::optional<std::string_view> plain;
  std::optional<std::string_view> declared;
  // Later spans overwrite earlier ones of the same kind, so the last declaration and the last
  // plain attribute are the ones kept.
  for (xml::Span span : find_property_values(text, element, names)) (in_style(span) ? declared : plain) = span.of(text);
  return declared ? declared : plain;
}

xml::Span trim_span(std::string_view text, xml::Span span) {
  const std::string_view whole = span.of(text);
  const std::string_view trimmed = trim_white_space(whole);
  // The trimmed view lies inside the untrimmed one, so the two data pointers differ by the bytes
  // cut at the front. For example, " #abc " at 10..16 becomes 11..15.
  const std::size_t start = span.start + static_cast<std::size_t>(trimmed.data() - whole.data());
  return {start, start + trimmed.size()};
}

std::optional<std::string_view> url_reference(std::string_view value) {
  // No white space is allowed before "url(", the first ')' ends the reference, and whatever
  // follows it is ignored.
  if (!value.starts_with("url(")) return std::nullopt;
  std::string_view rest = value.substr(4);
  const std::size_t close = rest.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = trim_white_space(rest.substr(0, close));
  auto is_quote = [](char c) { return c == '\'' || c == '"'; };
  while (!inner.empty() && is_quote(inner.front())) inner.remove_prefix(1);
  while (!inner.empty() && is_quote(inner.back())) inner.remove_suffix(1);
  // Quotes are stripped in any number and need not match. Only a reference of the form "#id" is
  // kept, so "url(other.svg#glow)" gives none.
  if (!inner.starts_with('#')) return std::nullopt;
  return inner.substr(1);
}

std::optional<std::string_view> href_reference(xml::Node element) {
  const xml::Attribute* href = element.find_attribute("href");
  // The plain href is tried before the XLink one, so when both are present the plain one counts.
  if (!href) href = element.find_attribute(xml::kXlinkNamespace, "href");
  if (!href || !href->value.starts_with('#')) return std::nullopt;
  return href->value.substr(1);
}

std::string apply_edits(std::string_view text, std::vector<TextEdit> edits) {
  // The sort is by start, then end, and is stable. So an insertion at a point comes before a
  // replacement that starts there, and edits of one span keep their given order.
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
    return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
  });
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const TextEdit& edit : edits) {
    // An edit starting before the end of the last applied edit overlaps it and is dropped. For
    // example, with {1,4}, {3,5}, {5,6} on "abcdef", {3,5} is dropped and the result is "aXeZ".
    // Two insertions at one point both apply, since the second one's start equals at.
    if (edit.span.start < at) continue;
    out.append(text.substr(at, edit.span.start - at));
    out.append(edit.replacement);
    at = edit.span.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace quorvella
