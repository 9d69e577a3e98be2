/* The product's version and copyright line: shown by the settings dialog and
   written into the executable's version block. Plain macros, so the resource
   compiler reads this file too (with #pragma code_page(65001) for the "©"). */
#ifndef QUORVELLA_VERSION_H
#define QUORVELLA_VERSION_H

#define QUORVELLA_VERSION_TEXT "2.9.0-2"
/* The same version as the four numbers of FILEVERSION and PRODUCTVERSION. */
#define QUORVELLA_VERSION_NUMBERS 2, 9, 0, 2
#define QUORVELLA_COPYRIGHT_TEXT "© 2026 Quorvella"
#define QUORVELLA_PRODUCT_NAME "Quorvella - Zemarot"

#ifndef RC_INVOKED
#include <string_view>

namespace quorvella {

inline constexpr std::string_view VERSION_TEXT = QUORVELLA_VERSION_TEXT;
inline constexpr std::string_view COPYRIGHT_TEXT = QUORVELLA_COPYRIGHT_TEXT;

}  // namespace quorvella
#endif

#endif
