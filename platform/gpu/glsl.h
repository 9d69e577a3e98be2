// The GLSL side of shader modules: the binding lines of a text and the
// source of one stage (see ShaderModuleDescriptor in gpu.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvella::gpu::detail {

struct BindingSlot {
  std::uint32_t group = 0;
  std::uint32_t binding = 0;
  friend bool operator==(const BindingSlot&, const BindingSlot&) = default;
};

struct BindingDirective {
  enum class Kind { Texture, Uniform };
  Kind kind = Kind::Texture;
  BindingSlot slot{};
  std::string name{};                    // the sampler2D uniform or the uniform block
  std::optional<BindingSlot> sampler{};  // textures sampled with a sampler
  friend bool operator==(const BindingDirective&, const BindingDirective&) = default;
};

// The "#pragma texture(...)" and "#pragma uniform(...)" lines, in text
// order; other pragmas are GL's. Fails on a malformed line of ours, or on a
// name or a slot given twice.
[[nodiscard]] Result<std::vector<BindingDirective>> parse_binding_directives(std::string_view source);

enum class Stage { Vertex, Fragment };

// The text compiled for one stage: its "#version 330 core" line, the stage's
// define and the layer's uniform, the rest of the text (line numbers kept),
// and a main() that calls the entry point and maps the coordinates. Fails
// when the text does not start with that version line or the entry point is
// not a name.
[[nodiscard]] Result<std::string> stage_source(std::string_view source, Stage stage, std::string_view entry_point);

}  // namespace quorvella::gpu::detail
