// The face's look at a time of day: the style state of one renderer, which
// notices when the face's rules or size give other values and then draws the
// face text anew for them (recoloured, cut into layers).
//
// One thread at a time (the event-loop thread of its renderer).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "metadata/parser.h"
#include "metadata/style.h"
#include "svg/processor.h"

namespace quorvella {

// The face drawn for one set of style values.
struct StyledDrawing {
  std::string svg;                     // recoloured
  LayerTexts layers;                   // cut around the shown elements
  std::vector<ElementSpec> elements;   // the face's elements without the hidden ones, in drawing order
  std::optional<FadeTime> crossfade;   // how long the old look fades out; none: replaced at once
  float size_fraction = 0.9f;
};

class StyleState {
 public:
  // The face text with its bounds applied (not recoloured) and its
  // metadata; nothing remembered yet.
  StyleState(std::string svg, FaceMetadata metadata);

  struct Unchanged {};
  using Restyle = std::variant<Unchanged, StyledDrawing>;

  // The drawing for the time when the rule values or the size differ from
  // those remembered (always the first time; never again when no formula
  // reads the time), else Unchanged. The values are remembered before the
  // drawing is made, so a drawing that fails is not tried again for them.
  // Error: the recolouring's ("Failed to parse SVG: {}").
  [[nodiscard]] Result<Restyle> restyle(const TimeOfDay& time);

  // Forgets the remembered values: the next restyle draws again.
  void forget() { values_.reset(); }

 private:
  std::string svg_;
  FaceMetadata metadata_;
  bool follows_time_ = false;
  std::optional<RuleValues> values_;
  float size_fraction_ = 0.9f;
};

}  // namespace quorvella
