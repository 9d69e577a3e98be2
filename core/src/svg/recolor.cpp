/*
 * Rewrites the hex colours found in the fill and stroke values under chosen SVG elements, and in
 * the stop colours of gradients those values reference. recolor_svg turns paints into ops with
 * build_recolor_ops, parses the text and feeds each op, in order, to one Pass. The Pass indexes
 * ids and metadata membership once, gathers colour spans for each op and queues text edits, which
 * result applies to the original text in one go. A fill op writes a fixed colour. A tint op moves
 * each colour in OKLCH by the shift between two reference colours, lowering chroma where needed to
 * stay inside sRGB.
 */
#include "svg/recolor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "platform/log/log.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::svg::recolor"};

constexpr std::string_view kPaintProperties[] = {"fill", "stroke"};
constexpr std::string_view kStopProperties[] = {"stop-color"};

// Returns -1 for any character that is not a hex digit; is_hex_color relies on this to reject a
// token.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The colour of a token that is_hex_color accepted.
Rgb read_token(std::string_view token) {
  // The short form repeats each digit, so 'a' gives 10 * 17 = 170 (0xaa). The long form reads two
  // digits at 1+2i and 2+2i, so "#1f…" gives a first channel of 1 * 16 + 15 = 31.
  auto channel = [&](std::size_t i) {
    if (token.size() == 4) return static_cast<std::uint8_t>(hex_value(token[1 + i]) * 17);
    return static_cast<std::uint8_t>(hex_value(token[1 + 2 * i]) * 16 + hex_value(token[2 + 2 * i]));
  };
  return {channel(0), channel(1), channel(2)};
}

// --- OKLab, with the matrices as published by its author.

using Vec3 = std::array<double, 3>;

// The sRGB transfer curve and its inverse, both working on channel values from 0 to 1.
double decode_srgb(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }
double encode_srgb(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }

// Linear sRGB of an OKLab colour.
Vec3 oklab_to_linear(double lightness, double a, double b) {
  const double l_ = lightness + 0.3963377774 * a + 0.2158037573 * b;
  const double m_ = lightness - 0.1055613458 * a - 0.0638541728 * b;
  const double s_ = lightness - 0.0894841775 * a - 1.2914855480 * b;
  const double l = l_ * l_ * l_;
  const double m = m_ * m_ * m_;
  const double s = s_ * s_ * s_;
  return {
      +4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
      -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
      -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s,
  };
}

Vec3 oklch_to_linear(double lightness, double chroma, double hue) {
  return oklab_to_linear(lightness, chroma * std::cos(hue), chroma * std::sin(hue));
}

// The 1e-6 slack stops rounding error at a gamut edge from counting as out of gamut.
bool in_gamut(const Vec3& linear) {
  return std::all_of(linear.begin(), linear.end(), [](double x) { return x >= -0.000001 && x <= 1.000001; });
}

std::uint8_t encode_channel(double linear) {
  // NaN counts as below 0.
  const double x = linear > 0 ? std::min(linear, 1.0) : 0.0;
  const double value = std::round(encode_srgb(x) * 255.0);
  // Clamping after rounding keeps the cast to a byte within 0..255.
  return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

Rgb apply_tint(Rgb color, const RecolorOp& op) {
  const Oklch c = srgb_to_oklch(color);
  // Lightness scales by to.l / from.l, capped at 1, so a tint can darken but never lighten. With
  // from.l 0.8 and to.l 0.4, k is 0.5 and a colour at l 0.6 becomes 0.3. A zero or NaN from.l
  // leaves lightness as it is.
  const double k = op.from.l > 0 ? std::min(op.to.l / op.from.l, 1.0) : 1.0;
  Oklch result{.l = c.l * k};
  // A near-grey reference has no usable hue, and dividing by its chroma would blow up, so every
  // colour takes the target chroma and hue outright.
  if (op.from.c < 0.0001) {
    result.c = op.to.c;
    result.h = op.to.h;
  } else {
    constexpr double kTurn = 2 * std::numbers::pi;
    result.c = c.c * op.to.c / op.from.c;
    // Chroma scales in proportion and hue rotates by the reference difference. fmod can return a
    // negative value, which is wrapped into [0, 2π).
    result.h = std::fmod(c.h + op.to.h - op.from.h, kTurn);
    if (result.h < 0) result.h += kTurn;
  }
  return oklch_to_srgb(result);
}

// The SVG's own metadata element, or the clock's: never drawn.
bool is_metadata(xml::Node node) {
  return node.is_element() && (node.local_name() == "metadata" || node.local_name() == "quorvella");
}

// --- Paint references: url(#id) leading to gradient stops.

class Pass {
 public:
  // Walks every node once, in document order, before any op runs.
  Pass(std::string_view text, const xml::Document& document)
      : text_(text), document_(document), in_metadata_(document.node_count(), false) {
    for (xml::Node node : document.nodes()) {
      // Parents come before their children.
      const std::optional<xml::Node> parent = node.parent();
      // Reads the parent's flag, which is already set because parents come first.
      in_metadata_[node.index()] = (parent && in_metadata_[parent->index()]) || is_metadata(node);
      if (!node.is_element()) continue;
      // The first element with each id, as find_by_id gives it.
      if (std::optional<std::string_view> id = node.attribute("id")) by_id_.try_emplace(*id, node);
    }
  }

  void apply(const RecolorOp& op) {
    std::vector<xml::Span> spans;
    // An element that this op reached before gives the same edits again.
    walked_.assign(document_.node_count(), false);
    for (const std::string& id : op.ids) collect_target(id, spans);
    for (xml::Span span : spans) {
      const Rgb old_color = read_token(span.of(text_));
      // Every edit writes lowercase #rrggbb, whether the source token was the short or the long
      // form.
      const Rgb new_color = op.is_fill ? op.fill : apply_tint(old_color, op);
      // The first edit of a span stays: apply_edits passes over the later ones.
      edits_.push_back({span, fmt::format("#{:02x}{:02x}{:02x}", new_color.r, new_color.g, new_color.b)});
    }
  }

  std::string result() const { return apply_edits(text_, edits_); }

 private:
  std::optional<xml::Node> find(std::string_view id) const {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) return std::nullopt;
    return found->second;
  }

  void collect_target(const std::string& id, std::vector<xml::Span>& spans) {
    const std::optional<xml::Node> target = find(id);
    if (!target) {
      LOG_WARN(kLog, "Recolor target {} not found in the drawing", id);
      return;
    }
    // Only a warning: the target is still walked and recoloured.
    if (in_metadata_[target->index()]) {
      LOG_WARN(kLog, "Recolor target {} lies inside the face's metadata, not in the drawing: put the metadata after "
               "the drawing", id);
    }
    // Walked before: so was everything below it.
    if (walked_[target->index()]) return;
    for (xml::Node node : target->descendants()) {
      if (!node.is_element() || walked_[node.index()]) continue;
      walked_[node.index()] = true;
      // A url( value is followed to its gradient stops, and a hex value is kept. Any other value,
      // such as a colour name or none, is left untouched.
      for (xml::Span value : find_property_values(text_, node, kPaintProperties)) {
        if (value.of(text_).starts_with("url(")) {
          collect_reference(value.of(text_), spans);
        } else if (is_hex_color(text_, value)) {
          spans.push_back(value);
        }
      }
    }
  }

  // Follows href links from the referenced element until one has stop children. The visited list
  // ends a cycle and returns without a warning, while a missing id or a missing href falls through
  // to the warning.
  void collect_reference(std::string_view value, std::vector<xml::Span>& spans) const {
    const std::optional<std::string_view> id = url_reference(value);
    if (!id) return;
    std::optional<xml::Node> element = find(*id);
    std::vector<xml::Node> visited;
    while (element) {
      const std::vector<xml::Node> stops = collect_gradient_stops(*element);
      if (!stops.empty()) {
        StopColorCursor cursor{.text = text_, .stops = stops, .next_stop = 0, .values = {}, .next_value = 0};
        while (std::optional<xml::Span> span = next_color_span(cursor)) spans.push_back(*span);
        return;
      }
      if (std::find(visited.begin(), visited.end(), *element) != visited.end()) return;
      visited.push_back(*element);
      const std::optional<std::string_view> next = href_reference(*element);
      if (!next) break;
      element = find(*next);
    }
    LOG_WARN(kLog, "Gradient {} not found or has no stops", *id);
  }

  std::string_view text_;
  const xml::Document& document_;
  std::unordered_map<std::string_view, xml::Node> by_id_;
  std::vector<bool> in_metadata_;  // by node index: inside <metadata> or a quorvella element, or one itself
  std::vector<bool> walked_;  // by node index, for the current op
  std::vector<TextEdit> edits_;
};

}  // namespace

Result<std::string> recolor_svg(std::string_view text, std::span<const Paint> paints) {
  const std::vector<RecolorOp> ops = build_recolor_ops(paints);
  // With no ops the text comes back unchanged and is never parsed. A parse failure comes back as
  // an error instead.
  if (ops.empty()) return std::string(text);
  Result<xml::Document> document = xml::Document::parse(text);
  if (!document) return fail("Failed to parse SVG: {}", document.error().message);
  Pass pass(text, *document);
  // Ops run in paint order; since the first edit of a span stays, the earlier paint wins where two
  // reach the same colour.
  for (const RecolorOp& op : ops) pass.apply(op);
  return pass.result();
}

// Fill paints always become ops. A tint whose two colours are equal is dropped.
std::vector<RecolorOp> build_recolor_ops(std::span<const Paint> paints) {
  std::vector<RecolorOp> ops;
  for (const Paint& paint : paints) {
    if (const auto* fill = std::get_if<Paint::Fill>(&paint.recolor)) {
      ops.push_back({.ids = paint.ids, .is_fill = true, .fill = fill->color, .from = {}, .to = {}});
      continue;
    }
    const auto& tint = std::get<Paint::Tint>(paint.recolor);
    if (tint.from == tint.to) continue;
    ops.push_back({.ids = paint.ids,
                   .is_fill = false,
                   .fill = {},
                   .from = srgb_to_oklch(tint.from),
                   .to = srgb_to_oklch(tint.to)});
  }
  return ops;
}

bool is_hex_color(std::string_view text, xml::Span span) {
  const std::string_view token = trim_span(text, span).of(text);
  // The trimmed token must be #rgb or #rrggbb. Four or eight digits, or a missing #, are rejected.
  if ((token.size() != 4 && token.size() != 7) || token.front() != '#') return false;
  return std::all_of(token.begin() + 1, token.end(), [](char c) { return hex_value(c) >= 0; });
}

// Only direct element children whose local name is stop count, so a namespace prefix makes no
// difference.
std::vector<xml::Node> collect_gradient_stops(xml::Node element) {
  std::vector<xml::Node> stops;
  for (xml::Node child : element.element_children()) {
    if (child.local_name() == "stop") stops.push_back(child);
  }
  return stops;
}

// The cursor advances past non-hex values and keeps its position, so the next call resumes after
// the colour it returned.
std::optional<xml::Span> next_value_color(StopColorCursor& cursor) {
  while (cursor.next_value < cursor.values.size()) {
    const xml::Span value = cursor.values[cursor.next_value++];
    if (is_hex_color(cursor.text, value)) return value;
  }
  return std::nullopt;
}

// Loads the stop-color values of the next stop only once the current list is used up. Returns
// nullopt after the last stop.
std::optional<xml::Span> next_color_span(StopColorCursor& cursor) {
  while (true) {
    if (std::optional<xml::Span> span = next_value_color(cursor)) return span;
    if (cursor.next_stop >= cursor.stops.size()) return std::nullopt;
    cursor.values = find_property_values(cursor.text, cursor.stops[cursor.next_stop++], kStopProperties);
    cursor.next_value = 0;
  }
}

// Hue comes from atan2, in radians within [-π, π]; a grey input gives chroma near 0.
Oklch srgb_to_oklch(Rgb color) {
  const double r = decode_srgb(color.r / 255.0);
  const double g = decode_srgb(color.g / 255.0);
  const double b = decode_srgb(color.b / 255.0);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  const double lightness = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  const double bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  return {.l = lightness, .c = std::sqrt(a * a + bb * bb), .h = std::atan2(bb, a)};
}

Rgb oklch_to_srgb(Oklch color) {
  // NaN lightness counts as 0, NaN or negative chroma as 0.
  const double lightness = color.l > 0 ? std::min(color.l, 1.0) : 0.0;
  const double chroma = color.c > 0 ? color.c : 0.0;
  Vec3 linear = oklch_to_linear(lightness, chroma, color.h);
  // Bisects chroma over 24 halvings, keeping lightness and hue fixed. lo stays in gamut, since
  // zero chroma at lightness 0..1 is a grey, and it ends within chroma / 2^24 of the gamut edge.
  if (!in_gamut(linear)) {
    double lo = 0;
    double hi = chroma;
    for (int i = 0; i < 24; ++i) {
      const double mid = (lo + hi) / 2;
      if (in_gamut(oklch_to_linear(lightness, mid, color.h))) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    linear = oklch_to_linear(lightness, lo, color.h);
  }
  return {encode_channel(linear[0]), encode_channel(linear[1]), encode_channel(linear[2])};
}

}  // namespace quorvella
