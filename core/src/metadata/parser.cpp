/*
 * Reads the `quorvella` metadata of a face's SVG text into a FaceMetadata. parse_metadata parses
 * the XML and reads every <option> first; if any option fails, it returns their errors alone. It
 * then lays the settings over the declared options and reads the root's size and bounds and every
 * metadata child into a shared Contents. Each formula is compiled against those options, and most
 * are also tried once to check the kind of value they give. When nothing failed, it places markers
 * against the text with any bounds applied, then sorts the elements by where their anchors sit in
 * the document.
 */
#include "metadata/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "format.h"
#include "unicode.h"
#include "platform/log/log.h"
#include "svg/processor.h"
#include "svg/raster.h"

namespace quorvella {
namespace {

// Only warnings go here: size out of range, and settings that are ignored.
const log::Target kLog{"quorvella_core::metadata::parser"};

// A default-constructed TimeOfDay, the one time at which compile_and_try evaluates a formula to
// check its kind.
constexpr TimeOfDay kMidnight{};
// Starts both the option error text and the metadata error text; it ends in a newline, so the
// first error line follows it directly.
constexpr std::string_view kHeading = "Errors in the clock metadata:\n";
// Added to the messages of the retired <text> and <element> tags.
constexpr std::string_view kGuide = ", see docs/faces.md";

// The next piece of `rest` between white space (and commas, when asked).
std::optional<std::string_view> next_piece(std::string_view& rest, bool commas) {
  // Gives the length of the separator starting at `at`: 1 for a comma when commas are asked for,
  // otherwise whatever leading_white_space measures there, and 0 where a piece begins. With commas
  // on, " ,a b" skips two bytes, yields "a" and leaves " b".
  auto separator = [&](std::size_t at) -> std::size_t {
    if (commas && rest[at] == ',') return 1;
    return leading_white_space(rest.substr(at));
  };
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t size = separator(start);
    if (size == 0) break;
    start += size;
  }
  // When only separators remain, `rest` is emptied, so a later call also returns none.
  if (start == rest.size()) {
    rest = {};
    return std::nullopt;
  }
  std::size_t end = start;
  while (end < rest.size() && separator(end) == 0) ++end;
  std::string_view piece = rest.substr(start, end - start);
  // The separator after the piece stays in `rest`; the next call skips it.
  rest.remove_prefix(end);
  return piece;
}

// Field texts of the debug forms.
std::string field_text(const std::string& text) { return quorvella::quoted(text); }
std::string field_text(const DrawingPoint& position) {
  return fmt::format("({}, {})", format_float(position.x), format_float(position.y));
}
// 250ms, 1.5s.
std::string field_text(FadeTime fade) {
  // The count is split into whole seconds and leftover nanoseconds: 1500 ms gives
  // format_duration(1, 500 * 1'000'000).
  std::uint64_t ms = fade.count();
  return format_duration(ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000);
}
std::string field_text(const GlyphPlacement& placement) { return placement.debug_text(); }
template <typename T>
std::string field_text(const std::optional<T>& value) {
  return value ? fmt::format("Some({})", field_text(*value)) : "None";
}

// "Name { a: x, b: y }".
std::string debug_struct(std::string_view name,
                         std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  // The fields are joined by ", " between the braces: ("P", {{"a", "1"}, {"b", "2"}}) gives "P {
  // a: 1, b: 2 }", and no fields gives "P { }".
  std::string out = fmt::format("{} {{", name);
  const char* separator = " ";
  for (const auto& [field, text] : fields) {
    out += fmt::format("{}{}: {}", separator, field, text);
    separator = ", ";
  }
  return out + " }";
}

// ---------------------------------------------------------------------------
// Options.

std::optional<OptionValue> read_declared_value(std::string_view text) {
  // Tried in this order: the two booleans, then a colour (only for text starting with '#'), then a
  // whole number, then a word. So "true" never becomes a word, and "12" becomes a number.
  std::string_view trimmed = trim_white_space(text);
  if (trimmed == "false" || trimmed == "true") return OptionValue(trimmed == "true");
  if (trimmed.starts_with('#')) {
    if (auto color = parse_color(trimmed)) return OptionValue(*color);
  }
  if (auto number = parse_int(trimmed)) return OptionValue(*number);
  if (auto word = parse_identifier(trimmed)) return OptionValue(std::move(*word));
  return std::nullopt;
}

std::string join(std::span<const std::string> lines, std::string_view separator) {
  return fmt::format("{}", fmt::join(lines, separator));
}

// ---------------------------------------------------------------------------
// Metadata children.

struct Contents {
  // Collects across all children. It is used only when no child failed, so anything a child pushed
  // before a later error is thrown away with the rest.
  std::vector<ElementSpec> elements;
  std::vector<StyleRule> rules;
};

// "<tag id=\"...\">: " before a child's message.
std::string line_prefix(xml::Node node) {
  // Example: <rotate id="hand"> gives "<rotate id=\"hand\">: ", and a node without an id gives
  // "<rotate>: ".
  std::optional<std::string_view> id = node.attribute("id");
  return id ? fmt::format("<{} id=\"{}\">: ", node.local_name(), *id) : fmt::format("<{}>: ", node.local_name());
}

struct Trial {
  // The expression is what gets stored; the value is only used to check the kind the formula
  // gives.
  ValueExpression expression;
  FormulaValue value;
};

// Compiles the formula and evaluates it at midnight.
Result<Trial> compile_and_try(std::string_view text, const OptionMap& options) {
  // A compile error or an evaluation error passes out unchanged as the child's message.
  TRY_ASSIGN(ValueExpression expression, ValueExpression::compile(text, options));
  TRY_ASSIGN(FormulaValue value, expression.evaluate(kMidnight));
  return Trial{std::move(expression), std::move(value)};
}

Result<std::string_view> required_value(xml::Node node) {
  std::optional<std::string_view> value = node.attribute("value");
  if (!value) return fail("it needs value");
  return *value;
}

// Reads a <show>, <fill> or <tint>; any tag other than tint or fill keeps the Show kind. The
// checks run in the order id, from, value, kind of value, fade, so only the first failing one is
// reported. The rule is pushed only after every check passes.
Status parse_rule(xml::Node node, const OptionMap& options, Contents& out) {
  std::string_view tag = node.local_name();
  TRY_ASSIGN(std::vector<std::string> ids, parser::parse_id_list(node));
  RuleKind kind = rule::Show{};
  if (tag == "tint") {
    std::optional<std::string_view> from = node.attribute("from");
    std::optional<Rgb> color = from ? parse_color(*from) : std::nullopt;
    if (!color) return fail("tint needs from, the color the parts are drawn in, as #rrggbb");
    kind = rule::Tint{*color};
  } else if (tag == "fill") {
    kind = rule::Fill{};
  }
  TRY_ASSIGN(std::string_view text, required_value(node));
  TRY_ASSIGN(Trial trial, compile_and_try(text, options));
  // A show formula must give a boolean at midnight, and fill and tint formulas a colour.
  if (tag == "show" ? !trial.value.as_bool() : !trial.value.as_color()) {
    return fail("value must be {}, it is {}", tag == "show" ? "true or false" : "a color", trial.value.kind_word());
  }
  TRY_ASSIGN(std::optional<FadeTime> fade, parser::parse_fade(node));
  out.rules.push_back(StyleRule{std::move(ids), std::move(trial.expression), fade, kind});
  return {};
}

// Reads a <rotate> or a <sprite> into one ElementSpec for the first and only id. Both need a
// formula that gives a number or a boolean at midnight. A rotate may carry a centre or a pivot but
// no fade. A sprite always needs glyphs, and takes a glyph placement only when `at` is given.
Status parse_moving_element(xml::Node node, const OptionMap& options, Contents& out) {
  std::string_view tag = node.local_name();
  TRY_ASSIGN(std::vector<std::string> ids, parser::parse_id_list(node));
  if (ids.size() > 1) return fail("it moves one group, id names several");
  if (tag == "rotate" && node.attribute("fade")) return fail("<{}> has no fade", tag);
  TRY_ASSIGN(std::string_view text, required_value(node));
  TRY_ASSIGN(Trial trial, compile_and_try(text, options));
  if (!trial.value.as_number() && !trial.value.as_bool()) {
    return fail("formula '{}' gives {}, not a number", text, trial.value.kind_word());
  }
  if (tag == "rotate") {
    TRY_ASSIGN(std::optional<DrawingPoint> center, parser::parse_center(node));
    std::optional<std::string> pivot;
    // The pivot is kept as a marker id; resolve_markers later turns it into the centre.
    if (auto written = node.attribute("pivot")) pivot.emplace(*written);
    out.elements.push_back({std::move(ids[0]), {Rotate{std::move(trial.expression), center, std::move(pivot)}}});
    return {};
  }
  TRY_ASSIGN(std::string frames, parser::parse_glyphs(node));
  std::optional<std::string_view> at = node.attribute("at");
  if (node.attribute("fade") && !at) return fail("fade needs at");
  TRY_ASSIGN(std::optional<FadeTime> fade, parser::parse_fade(node));
  std::optional<GlyphPlacement> glyphs;
  // The position stays none until resolve_markers measures the marker.
  if (at) glyphs = GlyphPlacement{frames, std::string(*at), std::nullopt, fade};
  out.elements.push_back(
      {std::move(ids[0]), {Sprite{std::move(trial.expression), std::move(frames), std::move(glyphs)}}});
  return {};
}

// The settings of one <digital-clock>, shared by all of its parts.
struct ClockFormat {
  std::string_view text;     // F: the format formula as written
  // Formula text, not a result: "(F) == 12", put into each part's formula.
  std::string twelve_hours;  // T: whether the clock shows 12 hours
  std::optional<FadeTime> fade;
};

// The value formula of a part, none for an unknown part.
std::optional<std::string> part_formula(std::string_view part, const ClockFormat& clock) {
  // With format "12", hour is "if((12) == 12, $hour12, $hour)", and hour1 becomes that text
  // followed by " / 10".
  std::string hour = fmt::format("if({}, $hour12, $hour)", clock.twelve_hours);
  if (part == "hour1") return fmt::format("{} / 10", hour);
  if (part == "hour2") return fmt::format("{} % 10", hour);
  if (part == "minute1") return "$minute / 10";
  if (part == "minute2") return "$minute % 10";
  if (part == "second1") return "$second / 10";
  if (part == "second2") return "$second % 10";
  if (part == "ampm") return "$hour / 12";
  return std::nullopt;
}

// One part of a digital clock, named by its tag. Its fade falls back to the clock's fade. The
// formula comes from part_formula and is compiled but not tried. An ampm part also adds a Show
// rule over the same ids that uses twelve_hours, with the same fade.
Status parse_clock_part(xml::Node node, const ClockFormat& clock, const OptionMap& options, Contents& out) {
  std::string_view part = node.local_name();
  std::optional<std::string> formula = part_formula(part, clock);
  if (!formula) return fail("unknown part");
  TRY_ASSIGN(std::vector<std::string> ids, parser::parse_id_list(node));
  if (ids.size() > 1) return fail("it is one group, id names several");
  std::optional<std::string_view> at = node.attribute("at");
  if (node.attribute("fade") && !at) return fail("fade needs at");
  TRY_ASSIGN(std::string frames, parser::parse_glyphs(node));
  TRY_ASSIGN(std::optional<FadeTime> fade, parser::parse_fade(node));
  if (!fade) fade = clock.fade;
  // No check of the result kind here, unlike the formulas a face author writes.
  TRY_ASSIGN(ValueExpression value, ValueExpression::compile(*formula, options));
  std::optional<GlyphPlacement> glyphs;
  if (at) glyphs = GlyphPlacement{frames, std::string(*at), std::nullopt, fade};
  // ids[0] is copied, not moved, because the ampm rule below still needs the ids.
  out.elements.push_back({ids[0], {Sprite{std::move(value), std::move(frames), std::move(glyphs)}}});
  if (part == "ampm") {
    TRY_ASSIGN(ValueExpression shown, ValueExpression::compile(clock.twelve_hours, options));
    out.rules.push_back(StyleRule{std::move(ids), std::move(shown), fade, rule::Show{}});
  }
  return {};
}

Status parse_digital_clock(xml::Node node, const OptionMap& options, Contents& out) {
  ClockFormat clock;
  // Without a format attribute the clock is a 24-hour clock.
  clock.text = node.attribute("format").value_or("24");
  TRY_ASSIGN(Trial trial, compile_and_try(clock.text, options));
  std::optional<double> hours = trial.value.as_number();
  // A non-number gives nullopt, which differs from both 12.0 and 24.0, so it fails here too.
  if (hours != 12.0 && hours != 24.0) return fail("format '{}' must give 12 or 24", clock.text);
  // The parentheses keep the operators of F from binding into "== 12".
  clock.twelve_hours = fmt::format("({}) == 12", clock.text);
  TRY_ASSIGN(clock.fade, parser::parse_fade(node));

  // Every failing part is reported on the clock's own line, joined by ", ", each with its own
  // prefix. Example: "<digital-clock>: <hour9>: unknown part".
  std::vector<std::string> part_errors;
  for (xml::Node part : node.element_children()) {
    Status status = parse_clock_part(part, clock, options, out);
    if (!status.ok()) part_errors.push_back(line_prefix(part) + status.error().message);
  }
  if (!part_errors.empty()) return fail(join(part_errors, ", "));
  return {};
}

Status parse_child(xml::Node node, const OptionMap& options, Contents& out) {
  std::string_view tag = node.local_name();
  // Options were already read by parse_options before any child is parsed.
  if (tag == "option") return {};
  if (tag == "show" || tag == "fill" || tag == "tint") return parse_rule(node, options, out);
  if (tag == "rotate" || tag == "sprite") return parse_moving_element(node, options, out);
  if (tag == "digital-clock") return parse_digital_clock(node, options, out);
  if (tag == "text") {
    return fail("<text> is no longer supported: show a number with <sprite> and a set of frames{}", kGuide);
  }
  if (tag == "element") {
    return fail("the old format: the action is now the tag, such as <rotate id=\"...\" value=\"...\"/>{}", kGuide);
  }
  return fail("unknown tag");
}

// ---------------------------------------------------------------------------
// Root attributes.

Result<ValueExpression> parse_size(std::string_view written, const OptionMap& options) {
  // Trims the text and drops one trailing '%', so "50%" and "50" compile alike. The formula must
  // give a number at midnight. A value out of range only warns, and the expression is kept as
  // written.
  std::string_view text = trim_white_space(written);
  if (text.ends_with('%')) text.remove_suffix(1);
  TRY_ASSIGN(Trial trial, compile_and_try(text, options));
  std::optional<double> percent = trial.value.as_number();
  if (!percent) return fail("size '{}' must give a number of percent, it gives {}", written, trial.value.kind_word());
  // Written as a negated range test so that NaN warns too.
  if (!(*percent >= 10 && *percent <= 100)) {
    LOG_WARN(kLog, "Size {}% at midnight is taken as the nearest of {}% and {}%",
             format_float(static_cast<float>(*percent)), 10, 100);
  }
  return std::move(trial.expression);
}

Result<BoundsRect> parse_bounds(std::string_view face, std::string_view text, const OptionMap& options) {
  TRY_ASSIGN(ValueExpression expression, ValueExpression::compile(text, options));
  // Evaluated with no time. Any evaluation error, including one from reading the time, gives the
  // same message. The resulting text is the id that read_bounds_rect looks up in the face text.
  Result<FormulaValue> value = expression.evaluate(std::nullopt);
  if (!value.ok()) return fail("'{}' must not follow the time", text);
  if (value->kind() != FormulaValue::Kind::Text) {
    return fail("'{}' must give the id of a <rect>, it gives {}", text, value->kind_word());
  }
  return bounds::read_bounds_rect(face, value->text_value());
}

// An element needs the SVG measured when it has a glyph placement, a pivot, or an explicit centre
// (a centre still has to be mapped out of viewBox units).
bool needs_markers(const ElementSpec& element) {
  if (const Rotate* rotate = element.action.rotate()) return rotate->pivot || rotate->center;
  return element.action.sprite()->glyphs.has_value();
}

// A rotate anchors at its group id, a glyph sprite at its marker, and a plain sprite at its frames
// prefix; the first member is true only in the last case.
LayerAnchor anchor_of(const ElementSpec& element) {
  if (element.action.rotate()) return {false, element.id};
  const Sprite& sprite = *element.action.sprite();
  if (sprite.glyphs) return {false, sprite.glyphs->marker};
  return {true, sprite.frames};
}

}  // namespace

std::string GlyphPlacement::debug_text() const {
  return debug_struct("GlyphPlacement", {{"prefix", quorvella::quoted(prefix)},
                                         {"marker", quorvella::quoted(marker)},
                                         {"position", field_text(position)},
                                         {"fade", field_text(fade)}});
}

std::string ElementAction::debug_text() const {
  if (const Rotate* r = rotate()) {
    return debug_struct("Rotate", {{"angle_expr", r->angle_expr.debug_text()},
                                   {"center", field_text(r->center)},
                                   {"pivot", field_text(r->pivot)}});
  }
  // The variant holds either a Rotate or a Sprite, so this branch always has a sprite.
  const Sprite& s = *sprite();
  return debug_struct(
      "Sprite",
      {{"value_expr", s.value_expr.debug_text()}, {"frames", quorvella::quoted(s.frames)}, {"glyphs", field_text(s.glyphs)}});
}

std::string element_action_debug_text(const ElementAction& action) { return action.debug_text(); }

// Option errors end the parse before anything else is read. After that, every error of size,
// bounds and the children is collected with its own prefix, so the author sees them all at once.
// Size and bounds come from the first `quorvella` element, while the children come from every one
// of them.
Result<FaceMetadata> parse_metadata(std::string_view text, const OptionMap& settings) {
  TRY_ASSIGN(xml::Document doc, parser::parse_xml(text));
  TRY_ASSIGN(std::vector<parser::DeclaredOption> declared, parser::parse_options(doc));
  // The settings are laid over the declarations before any formula is compiled, so formulas see
  // the values the user chose.
  OptionMap options = parser::build_face_options(declared, settings);

  FaceMetadata face;
  std::vector<std::string> errors;
  std::optional<xml::Node> root = parser::find_metadata_root(doc);
  if (auto size = root ? root->attribute("size") : std::nullopt) {
    Result<ValueExpression> expression = parse_size(*size, options);
    if (expression.ok()) {
      face.size = std::move(expression).value();
    } else {
      errors.push_back(fmt::format("size: {}", expression.error().message));
    }
  }
  // Chosen whatever else fails; an error still discards the whole face.
  face.background = parser::choose_background(options, settings);
  if (auto bounds = root ? root->attribute("bounds") : std::nullopt) {
    Result<BoundsRect> rect = parse_bounds(text, *bounds, options);
    if (rect.ok()) {
      face.bounds = *rect;
    } else {
      errors.push_back(fmt::format("bounds: {}", rect.error().message));
    }
  }
  Contents contents;
  parser::MetadataChildren children(doc);
  while (std::optional<xml::Node> child = children.next_metadata_child()) {
    Status status = parse_child(*child, options, contents);
    if (!status.ok()) errors.push_back(line_prefix(*child) + status.error().message);
  }
  if (!errors.empty()) return fail("{}{}", kHeading, join(errors, "\n"));

  face.elements = std::move(contents.elements);
  face.rules = std::move(contents.rules);
  // Holds the rewritten text; it must outlive the view passed to resolve_markers.
  std::string bounded;
  if (face.bounds) {
    TRY_ASSIGN(bounded, bounds::apply_view_box(text, *face.bounds));
  }
  // With bounds, marker boxes and the viewBox mapping come from the rewritten text. Sorting below
  // still uses the offsets of the original document.
  TRY(parser::resolve_markers(face.bounds ? std::string_view(bounded) : text, face.elements));
  parser::sort_elements(face.elements, doc);
  return face;
}

namespace parser {

Result<xml::Document> parse_xml(std::string_view text) {
  Result<xml::Document> doc = xml::Document::parse(text);
  if (!doc.ok()) return fail("Failed to parse SVG: {}", doc.error().message);
  return doc;
}

std::optional<xml::Node> find_metadata_root(const xml::Document& doc) {
  for (xml::Node node : doc.nodes()) {
    // Searches in the order of doc.nodes(); nested matches are not preferred.
    if (node.is_element() && node.local_name() == "quorvella") return node;
  }
  return std::nullopt;
}

// child_ and children_end_ start default-constructed; the first call goes looking for a metadata
// element only if they compare equal.
MetadataChildren::MetadataChildren(const xml::Document& doc)
    : node_(doc.nodes().begin()), nodes_end_(doc.nodes().end()) {}

std::optional<xml::Node> MetadataChildren::next_metadata_child() {
  // When the current children run out, the scan moves on to the next `quorvella` node. One without
  // element children leaves the pair equal, so the loop keeps scanning. A nested `quorvella` is
  // returned once as a child and later has its own children walked.
  while (child_ == children_end_) {
    if (node_ == nodes_end_) return std::nullopt;
    xml::Node node = *node_++;
    if (node.is_element() && node.local_name() == "quorvella") {
      xml::Node::Range children = node.element_children();
      child_ = children.begin();
      children_end_ = children.end();
    }
  }
  return *child_++;
}

Result<std::vector<std::string>> parse_id_list(xml::Node element) {
  std::vector<std::string> ids;
  if (std::optional<std::string_view> text = element.attribute("id")) {
    while (std::optional<std::string_view> id = next_piece(*text, false)) ids.emplace_back(*id);
  }
  if (ids.empty()) return fail("it needs id");
  return ids;
}

Result<std::optional<FadeTime>> parse_fade(xml::Node element) {
  std::optional<std::string_view> written = element.attribute("fade");
  if (!written) return std::optional<FadeTime>();
  std::string_view text = trim_white_space(*written);
  // from_chars on an unsigned type takes no '+', so it is removed first. The digit check rejects
  // an empty text, '-' and inner spaces. from_chars catches values beyond uint64, and the end
  // check catches text left after the number.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t ms = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || error != std::errc() || end != text.data() + text.size()) {
    return fail("fade must be a whole number of milliseconds, got '{}'", *written);
  }
  return std::optional<FadeTime>(FadeTime(ms));
}

Result<std::string> parse_glyphs(xml::Node element) {
  std::optional<std::string_view> glyphs = element.attribute("glyphs");
  if (!glyphs) return fail("glyphs, the prefix of the frames, is missing");
  return std::string(*glyphs);
}

Result<std::optional<DrawingPoint>> parse_center(xml::Node element) {
  // Each coordinate is parsed on its own; the first one that is not a number fails.
  std::optional<float> coordinates[2];
  const std::string_view names[2] = {"center-x", "center-y"};
  for (int i = 0; i < 2; ++i) {
    std::optional<std::string_view> text = element.attribute(names[i]);
    if (!text) continue;
    coordinates[i] = parse_plain_float(trim_white_space(*text));
    if (!coordinates[i]) return fail("{} must be a number, got '{}'", names[i], *text);
  }
  // Giving exactly one of the two is an error; giving neither gives none.
  if (coordinates[0].has_value() != coordinates[1].has_value()) {
    return fail("center-x and center-y must be given together");
  }
  if (!coordinates[0]) return std::optional<DrawingPoint>();
  return std::optional<DrawingPoint>(DrawingPoint{*coordinates[0], *coordinates[1]});
}

Result<DeclaredOption> parse_option(xml::Node element) {
  std::optional<std::string_view> name = element.attribute("name");
  if (!name) return fail("<option> has no name");
  std::optional<std::string_view> text = element.attribute("value");
  if (!text) return fail("<option name=\"{}\"> has no value", *name);
  std::optional<OptionValue> value = read_declared_value(*text);
  if (!value) {
    return fail("<option name=\"{}\">: value {} must be true, false, #rrggbb, a whole number or a word", *name,
                quorvella::quoted(*text));
  }
  return DeclaredOption{std::string(*name), std::move(*value)};
}

void collect_option_element(xml::Node element, OptionResults& results) {
  Result<DeclaredOption> option = parse_option(element);
  if (option.ok()) {
    results.options.push_back(std::move(option).value());
  } else {
    results.errors.push_back(std::move(option).error().message);
  }
}

OptionResults collect_option_results(const xml::Document& doc) {
  OptionResults results;
  MetadataChildren children(doc);
  while (std::optional<xml::Node> child = children.next_metadata_child()) {
    // Every other child is skipped here and read later by parse_child.
    if (child->local_name() == "option") collect_option_element(*child, results);
  }
  return results;
}

Result<std::vector<DeclaredOption>> parse_options(const xml::Document& doc) {
  OptionResults results = collect_option_results(doc);
  // All option errors are reported together, one per line.
  if (!results.errors.empty()) return fail("{}{}", kHeading, join(results.errors, "\n"));
  return std::move(results.options);
}

OptionValue apply_settings_to_options(const DeclaredOption& option, const OptionMap& settings) {
  std::optional<OptionValue> setting = get_option(settings, option.name);
  if (!setting) return option.value;
  const auto* format = std::get_if<TimeFormat>(&*setting);
  // A setting of TimeFormat::Auto never replaces a declaration.
  if (format && *format == TimeFormat::Auto) {
    LOG_WARN(kLog, "Setting {} = auto ignored: the settings give the time format of the system in its place",
             option.name);
    return option.value;
  }
  // A setting fits when it is the same alternative as the declared value. A string setting also
  // fits any declaration, and a time format fits a declared int32.
  bool fits = setting->index() == option.value.index() || std::holds_alternative<std::string>(*setting) ||
              (format && std::holds_alternative<std::int32_t>(option.value));
  if (fits) return std::move(*setting);
  LOG_WARN(kLog, "Setting {} = {} ignored: the clock declares it as {}", option.name, quorvella::debug_text(*setting),
           quorvella::debug_text(option.value));
  return option.value;
}

OptionMap build_face_options(std::span<const DeclaredOption> options, const OptionMap& settings) {
  OptionMap map;
  for (const DeclaredOption& option : options)
    map.insert_or_assign(option.name, apply_settings_to_options(option, settings));
  return map;
}

std::optional<Rgb> choose_background(const OptionMap& face_options, const OptionMap& settings) {
  // The face's own option wins over the setting of the same name.
  if (std::optional<Rgb> color = get_color(face_options, "backgroundcolor")) return color;
  return get_color(settings, "backgroundcolor");
}

std::optional<std::string_view> next_list_item(std::string_view& rest) { return next_piece(rest, true); }

// Parses the viewBox into four numbers; a fifth item or fewer than four fails. The scale fits the
// box into the drawing without distortion, and the leftover space is split evenly. Example: "0 0
// 100 50" in 200 x 200 gives scale min(2, 4) = 2, tx = 0, ty = (200 - 100) / 2 = 50.
Result<ViewBoxMapping> view_box_mapping(std::optional<std::string_view> view_box, float width, float height) {
  if (!view_box) return ViewBoxMapping{};
  float numbers[4];
  std::size_t count = 0;
  std::string_view rest = *view_box;
  while (std::optional<std::string_view> item = next_list_item(rest)) {
    std::optional<float> number = parse_plain_float(*item);
    if (!number || count == 4) return fail("viewBox must be four numbers, got '{}'", *view_box);
    numbers[count++] = *number;
  }
  if (count != 4) return fail("viewBox must be four numbers, got '{}'", *view_box);
  auto [vx, vy, vw, vh] = numbers;
  float scale = std::fmin(width / vw, height / vh);
  return ViewBoxMapping{scale, (width - vw * scale) / 2 - vx * scale, (height - vh * scale) / 2 - vy * scale};
}

Status resolve_markers(std::string_view text, std::vector<ElementSpec>& elements) {
  // Without such elements the SVG is not parsed at all.
  if (std::none_of(elements.begin(), elements.end(), needs_markers)) return {};
  // The tree supplies measured boxes and the drawing size; the XML is parsed again only for the
  // root's viewBox attribute.
  Result<SvgTree> tree = load_svg_tree_without_fonts(text);
  if (!tree.ok()) return fail("Failed to parse SVG for markers: {}", tree.error().message);
  TRY_ASSIGN(xml::Document doc, parse_xml(text));
  TRY_ASSIGN(ViewBoxMapping mapping, view_box_mapping(doc.root().attribute("viewBox"), tree->width(), tree->height()));

  // The centre of a marker's box; an error (the kind of marker and its
  // element named) for a marker that is missing or that the SVG reader
  // cannot place exactly.
  auto box_centre = [&](std::string_view id, std::string_view kind,
                        const ElementSpec& element) -> Result<DrawingPoint> {
    std::optional<MeasuredBox> measured = tree->measured_box(id);
    if (!measured) return fail("{} '{}' of element '{}' not found", kind, id, element.id);
    if (!measured->exact) {
      return fail("{} '{}' of element '{}' lies too far out to be placed exactly", kind, id, element.id);
    }
    const DrawingBox& box = measured->box;
    // The midpoint of the box; a box from (80, 130) to (100, 150) gives (90, 140).
    return DrawingPoint{box.x0 + (box.x1 - box.x0) * 0.5f, box.y0 + (box.y1 - box.y0) * 0.5f};
  };
  for (ElementSpec& element : elements) {
    if (Sprite* sprite = element.action.sprite()) {
      // A sprite without glyphs has no position to fill in.
      if (!sprite->glyphs) continue;
      TRY_ASSIGN(sprite->glyphs->position, box_centre(sprite->glyphs->marker, "Marker", element));
      continue;
    }
    Rotate& rotate = *element.action.rotate();
    if (rotate.center) {
      DrawingPoint point = *rotate.center;
      // With the mapping above, a centre of (50, 25) becomes (100, 100).
      rotate.center = DrawingPoint{point.x * mapping.scale + mapping.tx, point.y * mapping.scale + mapping.ty};
      if (rotate.pivot) {
        // Checked after the mapping, but the first error stops the whole loop, so the change is
        // discarded with the result.
        return fail("Element '{}' has both pivot and center-x/center-y, use one of them", element.id);
      }
    } else if (rotate.pivot) {
      TRY_ASSIGN(rotate.center, box_centre(*rotate.pivot, "Pivot marker", element));
    }
  }
  return {};
}

std::vector<std::size_t> locate_element_nodes(std::span<const ElementSpec> elements, const xml::Document& doc) {
  std::vector<std::size_t> keys;
  keys.reserve(elements.size());
  for (const ElementSpec& element : elements) {
    std::optional<xml::Node> node = processor::find_element_span(anchor_of(element), doc);
    // Anchors that are not found get the largest key, so they sort last.
    keys.push_back(node ? node->span().start : std::numeric_limits<std::size_t>::max());
  }
  return keys;
}

void sort_elements(std::vector<ElementSpec>& elements, const xml::Document& doc) {
  if (elements.size() < 2) return;
  std::vector<std::size_t> keys = locate_element_nodes(elements, doc);
  std::vector<std::size_t> order(elements.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The indices are sorted, not the elements, so each key stays with its element. The stable sort
  // keeps metadata order for equal keys: keys [30, max, 10] give the order [2, 0, 1].
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<ElementSpec> sorted;
  sorted.reserve(elements.size());
  // Each element is moved out once; the moved-from vector is then replaced as a whole.
  for (std::size_t i : order) sorted.push_back(std::move(elements[i]));
  elements = std::move(sorted);
}

}  // namespace parser
}  // namespace quorvella
