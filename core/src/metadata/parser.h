// The face metadata: the `quorvella` element of a face's SVG text, read into
// its clock elements, style rules, size, bounds and background colour.
//
//     TRY_ASSIGN(FaceMetadata face, parse_metadata(svg_text, settings));
//
// The parser reports a face author's mistakes together in one error text:
// - an XML error, a marker error or an error of the bounds rewrite alone;
// - the errors of the <option> elements under "Errors in the clock metadata:",
//   one per line (nothing else of the metadata is read then);
// - otherwise every error of the root attributes and of the metadata children
//   under that heading, one line per child: "<tag id=\"...\">: message".
// It logs only warnings: settings that do not fit a declared option, and a
// size outside 10 to 100 at midnight (target quorvella_core::metadata::parser).
//
// Plain functions of their arguments: any thread may call them. The result is
// a plain value; its compiled formulas are immutable and shared, so copies may
// go to other threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "metadata/formula/expression.h"
#include "platform/xml/xml.h"
#include "settings.h"
#include "svg/bounds.h"
#include "svg/raster.h"

namespace quorvella {

// A fade time in whole milliseconds.
using FadeTime = std::chrono::duration<std::uint64_t, std::milli>;

// How a sprite's frames are drawn as glyphs centred on a marker.
struct GlyphPlacement {
  std::string prefix;                    // the glyph prefix (the sprite's frames)
  std::string marker;                    // the marker's id
  std::optional<DrawingPoint> position;  // the marker's box centre, once resolved
  std::optional<FadeTime> fade;          // how long one glyph fades into the next

  // GlyphPlacement { prefix: "digit", marker: "at", position: Some((90, 140)), fade: None }
  std::string debug_text() const;
};

// A group that turns by a formula's angle in degrees.
struct Rotate {
  ValueExpression angle_expr;
  std::optional<DrawingPoint> center;  // viewBox units until the markers are resolved
  std::optional<std::string> pivot;    // a marker whose box centre is the turning centre
};

// A numbered set of frames (the groups prefix_0, prefix_1, ...), one shown at
// a time by a formula's frame number.
struct Sprite {
  ValueExpression value_expr;
  std::string frames;
  std::optional<GlyphPlacement> glyphs;  // drawn as glyphs at a marker
};

struct ElementAction {
  std::variant<Rotate, Sprite> value;

  const Rotate* rotate() const { return std::get_if<Rotate>(&value); }
  const Sprite* sprite() const { return std::get_if<Sprite>(&value); }
  Rotate* rotate() { return std::get_if<Rotate>(&value); }
  Sprite* sprite() { return std::get_if<Sprite>(&value); }

  // Rotate { angle_expr: ValueExpression("$second * 6"), center: None, pivot: Some("p") }
  std::string debug_text() const;
};

std::string element_action_debug_text(const ElementAction& action);

// One moving clock element: the id of its group and what it does.
struct ElementSpec {
  std::string id;
  ElementAction action;
};

namespace rule {
struct Show {};  // the groups are drawn while the formula gives true
struct Tint {    // the groups, drawn in `from`, are recoloured to the formula's colour
  Rgb from;
};
struct Fill {};  // the groups are painted in the formula's colour
}  // namespace rule

using RuleKind = std::variant<rule::Show, rule::Tint, rule::Fill>;

// One show, fill or tint rule, or the AM/PM rule of a digital clock.
struct StyleRule {
  std::vector<std::string> ids;  // at least one
  ValueExpression formula;
  std::optional<FadeTime> fade;
  RuleKind kind;
};

struct FaceMetadata {
  std::vector<ElementSpec> elements;    // in drawing order
  std::vector<StyleRule> rules;         // in metadata order
  std::optional<ValueExpression> size;  // per cent
  std::optional<BoundsRect> bounds;
  std::optional<Rgb> background;
};

// Reads the metadata of the face text (as loaded, before any rewrite) with the
// settings put over the face's declared options. Fails with the one error text
// a face author reads (see above). Neither argument is changed.
[[nodiscard]] Result<FaceMetadata> parse_metadata(std::string_view text, const OptionMap& settings);

namespace parser {

// Document type declarations allowed, no limit on nodes. The error is
// "Failed to parse SVG: {the XML reader's message}".
[[nodiscard]] Result<xml::Document> parse_xml(std::string_view text);

// The first element whose local name is `quorvella`, or none.
std::optional<xml::Node> find_metadata_root(const xml::Document& doc);

// The element children of every `quorvella` element: metadata elements in
// document order (nested ones too), each one's children in document order.
class MetadataChildren {
 public:
  explicit MetadataChildren(const xml::Document& doc);

  std::optional<xml::Node> next_metadata_child();

 private:
  xml::Node::Iterator node_;
  xml::Node::Iterator nodes_end_;
  xml::Node::Iterator child_;
  xml::Node::Iterator children_end_;
};

// Attribute readers; the errors are the bare messages of a child's line.
// `id` split at white space: "it needs id" when absent or without a piece.
[[nodiscard]] Result<std::vector<std::string>> parse_id_list(xml::Node element);
// `fade`, trimmed, an optional "+" and decimal digits; absent gives none.
// "fade must be a whole number of milliseconds, got '{}'".
[[nodiscard]] Result<std::optional<FadeTime>> parse_fade(xml::Node element);
// `glyphs` as written: "glyphs, the prefix of the frames, is missing".
[[nodiscard]] Result<std::string> parse_glyphs(xml::Node element);
// `center-x` and `center-y`, both or neither: "{} must be a number, got '{}'",
// "center-x and center-y must be given together".
[[nodiscard]] Result<std::optional<DrawingPoint>> parse_center(xml::Node element);

// A declared face option: its name as written and its default value.
struct DeclaredOption {
  std::string name;
  OptionValue value;

  friend bool operator==(const DeclaredOption&, const DeclaredOption&) = default;
};

// One <option>: "<option> has no name", "<option name=\"{}\"> has no value",
// "<option name=\"{}\">: value {} must be true, false, #rrggbb, a whole number
// or a word".
[[nodiscard]] Result<DeclaredOption> parse_option(xml::Node element);

// The successes and the error texts of the <option> children, each in
// document order.
struct OptionResults {
  std::vector<DeclaredOption> options;
  std::vector<std::string> errors;
};
void collect_option_element(xml::Node element, OptionResults& results);
OptionResults collect_option_results(const xml::Document& doc);

// The declared options in document order, or every option error under
// "Errors in the clock metadata:".
[[nodiscard]] Result<std::vector<DeclaredOption>> parse_options(const xml::Document& doc);

// The value the face sees: the setting of that name when its kind fits the
// declaration, else the declared value, with a warning for a setting that
// does not fit.
OptionValue apply_settings_to_options(const DeclaredOption& option, const OptionMap& settings);

// Every declaration with the settings put over it; the last declaration of a
// name counts.
OptionMap build_face_options(std::span<const DeclaredOption> options, const OptionMap& settings);

// The face option `backgroundcolor` when it is a colour, else the setting
// when it is a colour, else none.
std::optional<Rgb> choose_background(const OptionMap& face_options, const OptionMap& settings);

// How viewBox units map into drawing coordinates: (x * scale + tx, y * scale + ty).
struct ViewBoxMapping {
  float scale = 1;
  float tx = 0;
  float ty = 0;

  friend bool operator==(const ViewBoxMapping&, const ViewBoxMapping&) = default;
};

// The next piece of a list separated by white space and commas, taken off the
// front of `rest`; none at its end.
std::optional<std::string_view> next_list_item(std::string_view& rest);

// The mapping of the root's viewBox (none: the identity) into a drawing of
// width x height: "viewBox must be four numbers, got '{}'".
[[nodiscard]] Result<ViewBoxMapping> view_box_mapping(std::optional<std::string_view> view_box, float width,
                                                      float height);

// Fills in every glyph placement's position and every turning centre, from
// the face text with the bounds applied, read without fonts (a text marker
// has no box). The first error, alone: "Failed to parse SVG for markers: {}",
// "Failed to parse SVG: {}", the viewBox error, "Marker '{}' of element '{}'
// not found", "Element '{}' has both pivot and center-x/center-y, use one of
// them", "Pivot marker '{}' of element '{}' not found", and for a marker
// beyond what the SVG reader places exactly "Marker '{}' of element '{}'
// lies too far out to be placed exactly" or "Pivot marker '{}' of element
// '{}' lies too far out to be placed exactly". Does nothing (and reads
// nothing) when no element needs a point.
[[nodiscard]] Status resolve_markers(std::string_view text, std::vector<ElementSpec>& elements);

// Each element's sort key: the byte offset of its anchor node in the text,
// the largest size_t when there is none.
std::vector<std::size_t> locate_element_nodes(std::span<const ElementSpec> elements, const xml::Document& doc);

// Puts the elements in the document order of their anchors; elements without
// one last, equal keys in metadata order.
void sort_elements(std::vector<ElementSpec>& elements, const xml::Document& doc);

}  // namespace parser
}  // namespace quorvella
