/*
 * Points the built-in face's SVG at the executable's embedded resource text.
 */
#include "builtin_face.h"

#include "resources/embedded.h"

namespace quorvella {

const std::string_view& BUILTIN_FACE_SVG = resources::faces_zemarot_svg;

}  // namespace quorvella
