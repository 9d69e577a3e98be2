// The product's version and copyright line that the settings dialog shows; the
// texts are defined once, beside the version block's, in resources.h.
#pragma once

#include <string_view>

#include "windows/resources/resources.h"

namespace quorvella {

inline constexpr std::string_view VERSION_TEXT = QUORVELLA_VERSION_TEXT;
inline constexpr std::string_view COPYRIGHT_TEXT = QUORVELLA_DIALOG_COPYRIGHT_TEXT;

}  // namespace quorvella
