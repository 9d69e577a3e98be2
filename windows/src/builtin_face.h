// The face the executable carries: "Zemarot", a bedside LED clock.
#pragma once

#include <string_view>

namespace quorvella {

// The face's name: its registry subkey and the settings dialog's title.
inline constexpr std::string_view BUILTIN_FACE_NAME = "Zemarot";

// The face's SVG document (UTF-8, plain ASCII), with its metadata block.
extern const std::string_view& BUILTIN_FACE_SVG;

}  // namespace quorvella
