// The face's style at a time of day: the groups to hide and the paints.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "settings.h"

namespace quorvella {

// One recolouring of the groups named by `ids`.
struct Paint {
  // The parts drawn in `from` move towards `to`.
  struct Tint {
    Rgb from;
    Rgb to;

    friend bool operator==(const Tint&, const Tint&) = default;
  };
  // The parts are painted in the colour.
  struct Fill {
    Rgb color;

    friend bool operator==(const Fill&, const Fill&) = default;
  };

  std::vector<std::string> ids;
  std::variant<Tint, Fill> recolor;

  friend bool operator==(const Paint&, const Paint&) = default;
};

struct FaceStyle {
  // Group ids of the show rules that gave false, in rule order; may repeat.
  std::vector<std::string> hidden;
  // One per fill or tint rule that gave a colour, in rule order.
  std::vector<Paint> paints;

  friend bool operator==(const FaceStyle&, const FaceStyle&) = default;
};

}  // namespace quorvella
