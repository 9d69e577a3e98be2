// The face's style at a time of day: the values of its rules, its size, the
// groups to hide and the paints.
//
// Plain functions over the metadata: they keep no state, never fail and log
// nothing (a formula that fails gives no value). Any thread may call them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "metadata/formula/expression.h"
#include "metadata/parser.h"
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

// One value per style rule, in rule order: a Boolean for a show rule, a
// Color for a fill or tint rule, or none.
using RuleValues = std::vector<std::optional<FormulaValue>>;

// The rule's value at the time (no time: the time variables are undefined).
std::optional<FormulaValue> rule_value_at(const StyleRule& rule, const std::optional<TimeOfDay>& time);

// The size fraction: the size formula's per cent limited to 10 .. 100, over
// 100. None without a formula or when it fails or gives no number; callers
// then use 0.9.
std::optional<float> size_at(const FaceMetadata& metadata, const std::optional<TimeOfDay>& time);

// Whether a rule or the size formula fails without a time, so the style may
// change with the time of day.
bool style_follows_time(const FaceMetadata& metadata);

// Whether the lists hold equal values position by position (numbers by IEEE
// comparison, texts by bytes; none equals only none). Lists of different
// lengths are not equal.
bool values_equal(std::span<const std::optional<FormulaValue>> a, std::span<const std::optional<FormulaValue>> b);

// The longest fade among the rules whose value changed from `old_values` to
// `new_values`; none when no changed rule has a fade.
std::optional<FadeTime> longest_changed_fade(const FaceMetadata& metadata,
                                             std::span<const std::optional<FormulaValue>> old_values,
                                             std::span<const std::optional<FormulaValue>> new_values);

// The hidden ids and paints of the rule values.
FaceStyle build_style(const FaceMetadata& metadata, std::span<const std::optional<FormulaValue>> values);

// The elements, in order, without those whose id is one of `ids`.
std::vector<ElementSpec> remove_elements_by_id(std::span<const ElementSpec> elements, std::span<const std::string> ids);

}  // namespace quorvella
