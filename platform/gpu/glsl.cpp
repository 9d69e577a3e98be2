#include "platform/gpu/glsl.h"

#include <cctype>
#include <charconv>

namespace quorvella::gpu::detail {
namespace {

constexpr std::string_view kVersionLine = "#version 330 core";

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// True only for a non-empty run of letters, digits and underscores that does not start with a
// digit; "fs main" fails at the space.
bool is_name(std::string_view text) {
  if (text.empty() || !is_name_start(text.front())) return false;
  for (char c : text)
    if (!is_name_char(c)) return false;
  return true;
}

// Reads the words and punctuation of one binding line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // A '//' comment counts as the end, so a binding line may carry a trailing comment.
  bool at_end() {
    skip_blanks();
    return pos_ == text_.size() || text_.substr(pos_).starts_with("//");
  }
  bool punct(char c) {
    skip_blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Empty when the next character cannot start a name; the position then stays where it was.
  std::string_view name() {
    skip_blanks();
    std::size_t start = pos_;
    if (pos_ < text_.size() && is_name_start(text_[pos_]))
      while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // from_chars takes plain decimal digits only. A sign, a missing number or one beyond uint32
  // gives none and leaves the position unmoved.
  std::optional<std::uint32_t> number() {
    skip_blanks();
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), value);
    if (error != std::errc()) return std::nullopt;
    pos_ = static_cast<std::size_t>(end - text_.data());
    return value;
  }
  // "(group, binding)"
  std::optional<BindingSlot> slot() {
    if (!punct('(')) return std::nullopt;
    auto group = number();
    if (!group || !punct(',')) return std::nullopt;
    auto binding = number();
    if (!binding || !punct(')')) return std::nullopt;
    return BindingSlot{*group, *binding};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<BindingDirective> parse_line(LineReader& reader, BindingDirective::Kind kind) {
  BindingDirective directive;
  directive.kind = kind;
  auto slot = reader.slot();
  if (!slot) return std::nullopt;
  directive.slot = *slot;
  directive.name = std::string(reader.name());
  if (directive.name.empty()) return std::nullopt;
  // Only textures may carry anything after the name, and then only "sampler" and a slot; leftovers
  // on a uniform fail the end check below. "texture(0, 0) t sampler(0, 1)" gives slot (0, 0), name
  // t and sampler (0, 1).
  if (kind == BindingDirective::Kind::Texture && !reader.at_end()) {
    if (reader.name() != "sampler") return std::nullopt;
    directive.sampler = reader.slot();
    if (!directive.sampler) return std::nullopt;
  }
  if (!reader.at_end()) return std::nullopt;
  return directive;
}

}  // namespace

Result<std::vector<BindingDirective>> parse_binding_directives(std::string_view source) {
  std::vector<BindingDirective> directives;
  std::size_t line_number = 0;
  // line_number counts from 1 for the messages; the last line needs no trailing newline.
  while (!source.empty()) {
    ++line_number;
    std::size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);

    LineReader reader(line);
    if (!reader.punct('#') || reader.name() != "pragma") continue;
    std::string_view word = reader.name();
    BindingDirective::Kind kind;
    if (word == "texture") {
      kind = BindingDirective::Kind::Texture;
    } else if (word == "uniform") {
      kind = BindingDirective::Kind::Uniform;
    } else {
      continue;
    }
    auto directive = parse_line(reader, kind);
    if (!directive)
      return fail("line {}: a binding reads \"#pragma {}(group, binding) name{}\"", line_number, word,
                  kind == BindingDirective::Kind::Texture ? " [sampler(group, binding)]" : "");
    // Each new directive is checked against every earlier one, so the second line with a repeated
    // name or slot fails, even when the two are of different kinds.
    for (const BindingDirective& other : directives) {
      if (other.name == directive->name) return fail("line {}: {} is bound twice", line_number, directive->name);
      if (other.slot == directive->slot)
        return fail("line {}: ({}, {}) is bound twice", line_number, directive->slot.group, directive->slot.binding);
    }
    directives.push_back(std::move(*directive));
  }
  return directives;
}

Result<std::string> stage_source(std::string_view source, Stage stage, std::string_view entry_point) {
  std::size_t end = source.find('\n');
  std::string_view first = source.substr(0, end);
  while (!first.empty() && (first.back() == '\r' || first.back() == ' ')) first.remove_suffix(1);
  if (first != kVersionLine) return fail("the text must start with \"{}\"", kVersionLine);
  if (!is_name(entry_point)) return fail("the entry point \"{}\" is not a name", entry_point);
  std::string_view rest = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);

  std::string text(kVersionLine);
  // qv_target: x scales clip-space y, y and z map gl_FragCoord.y to WebGPU's y.
  if (stage == Stage::Vertex) {
    text += "\n#define QV_VERTEX_STAGE 1\nuniform vec3 qv_target;\n";
  } else {
    text += "\n#define QV_FRAGMENT_STAGE 1\nuniform vec3 qv_target;\nvec4 qv_frag_coord;\n";
  }
  text += "#line 2\n";
  text += rest;
  // The generated main() must start on a line of its own, even when the text ends without a
  // newline.
  if (!text.ends_with('\n')) text += '\n';
  if (stage == Stage::Vertex) {
    // '{{' and '}}' are fmt escapes for literal braces. The entry point runs first, and then its
    // clip-space y is scaled.
    text += fmt::format("void main() {{\n  {}();\n  gl_Position.y *= qv_target.x;\n}}\n", entry_point);
  } else {
    // qv_frag_coord is set before the entry point runs, so the entry point can read it. For
    // example, a y of -1 and a z of 600 turn a gl_FragCoord.y of 0.5 into 599.5.
    text += fmt::format(
        "void main() {{\n"
        "  qv_frag_coord = vec4(gl_FragCoord.x, gl_FragCoord.y * qv_target.y + qv_target.z, gl_FragCoord.zw);\n"
        "  {}();\n}}\n",
        entry_point);
  }
  return text;
}

}  // namespace quorvella::gpu::detail
