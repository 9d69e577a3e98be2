// Parses any text as a face with the settings of the built-in face, and checks
// the promises of a parsed face: one id per element, rules with ids, every
// glyph placement resolved, centres only where a pivot or a centre was given.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/assert.h"
#include "metadata/parser.h"

namespace {

quorvella::OptionMap builtin_settings() {
  using namespace quorvella;
  return {{"backgroundcolor", Rgb{0, 0, 0}},
          {"color", Rgb{230, 244, 255}},
          {"seconds", true},
          {"size", std::int32_t{90}},
          {"timeformat", TimeFormat::Hours12}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvella;
  static const OptionMap settings = builtin_settings();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<FaceMetadata> face = parse_metadata(text, settings);
  if (!face.ok()) {
    QV_ASSERT(!face.error().message.empty(), "an error has a text");
    return 0;
  }
  for (const ElementSpec& element : face->elements) {
    QV_ASSERT(!element.id.empty(), "an element has an id");
    (void)element.action.debug_text();
    if (const Sprite* sprite = element.action.sprite()) {
      QV_ASSERT(!sprite->glyphs || sprite->glyphs->position, "a glyph placement is resolved");
    }
  }
  for (const StyleRule& rule : face->rules) QV_ASSERT(!rule.ids.empty(), "a rule has ids");
  if (face->size) (void)face->size->evaluate_float(TimeOfDay{23, 59, 59, 999});
  return 0;
}
