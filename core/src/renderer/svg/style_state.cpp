/*
 * Builds the face's drawing for a time of day and skips the work when nothing would change.
 * restyle evaluates every rule and the size formula, compares them with the remembered values,
 * remembers the new ones, then recolours the face text, cuts it into layers and drops the hidden
 * elements; the crossfade comes from the rules whose values changed.
 */
#include "renderer/svg/style_state.h"

#include "renderer/svg/layers.h"
#include "svg/recolor.h"

namespace quorvella {

namespace {
// Size used whenever size_at gives no value for the time.
constexpr float kDefaultSizeFraction = 0.9f;
}

StyleState::StyleState(std::string svg, FaceMetadata metadata)
    : svg_(std::move(svg)), metadata_(std::move(metadata)), follows_time_(style_follows_time(metadata_)) {}

Result<StyleState::Restyle> StyleState::restyle(const TimeOfDay& time) {
  // Once values exist and no formula reads the time, every later call would give the same values,
  // so evaluation is skipped.
  if (values_ && !follows_time_) return Restyle{Unchanged{}};
  RuleValues values;
  values.reserve(metadata_.rules.size());
  for (const StyleRule& rule : metadata_.rules) values.push_back(rule_value_at(rule, time));
  const float size = size_at(metadata_, time).value_or(kDefaultSizeFraction);

  std::optional<FadeTime> crossfade;
  if (values_) {
    // On the first call, or after forget, there are no old values, so a drawing is always made and
    // its crossfade stays empty.
    if (size == size_fraction_ && values_equal(*values_, values)) return Restyle{Unchanged{}};
    crossfade = longest_changed_fade(metadata_, *values_, values);
  }
  values_ = std::move(values);
  size_fraction_ = size;

  const FaceStyle style = build_style(metadata_, *values_);
  TRY_ASSIGN(std::string recoloured, recolor_svg(svg_, style.paints));
  LayerTexts layers = build_layers(recoloured, metadata_.elements, style.hidden);
  return Restyle{StyledDrawing{
      .svg = std::move(recoloured),
      .layers = std::move(layers),
      .elements = remove_elements_by_id(metadata_.elements, style.hidden),
      .crossfade = crossfade,
      .size_fraction = size,
  }};
}

}  // namespace quorvella
