// The face the executable carries: "Zemarot", a bedside LED clock.
#pragma once

#include <string_view>

#include "settings.h"

namespace quorvella {

// The face's name: its registry subkey and the settings dialog's title.
inline constexpr std::string_view BUILTIN_FACE_NAME = "Zemarot";

// The face's SVG document (UTF-8, plain ASCII), with its metadata block.
extern const std::string_view& BUILTIN_FACE_SVG;

// The face's option table, in the order of the dialog's rows and of registry
// reads and writes.
inline constexpr OptionDef BUILTIN_OPTIONS[] = {
    {ColorKind{{0, 0, 0}}, "backgroundcolor", "Background color"},
    {BooleanKind{true}, "seconds", "Seconds"},
    {TimeFormatKind{TimeFormat::Auto}, "timeformat", "Time format"},
    {ColorKind{{230, 244, 255}}, "color", "Digit color"},
    {NumberKind{90, 50, 100}, "size", "Size, %"},
};

}  // namespace quorvella
