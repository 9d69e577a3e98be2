/*
 * Evaluates a face's style rules and size formula at a time of day, then turns the per-rule values
 * into the groups to hide and the paints to apply. A formula that fails becomes no value. Show
 * rules convert their value to a Boolean, and every other rule kind converts it to a colour. A
 * caller keeps one value per rule, compares old and new lists with values_equal, and takes the
 * fade from longest_changed_fade. It then builds the style with build_style and can drop hidden
 * elements through remove_elements_by_id.
 */
#include "metadata/style.h"

#include <algorithm>

namespace quorvella {
namespace {

// Drops the failure's detail, so every caller sees a failed formula only as no value.
std::optional<FormulaValue> evaluate(const ValueExpression& formula, const std::optional<TimeOfDay>& time) {
  Result<FormulaValue> value = formula.evaluate(time);
  if (!value.ok()) return std::nullopt;
  return std::move(value).value();
}

}  // namespace

std::optional<FormulaValue> rule_value_at(const StyleRule& rule, const std::optional<TimeOfDay>& time) {
  const std::optional<FormulaValue> value = evaluate(rule.formula, time);
  if (!value) return std::nullopt;
  // Show rules need a value that as_bool accepts (per the tests, a Boolean or the exact texts true
  // and false with surrounding spaces). Any other kind is handled as a colour rule through
  // as_color.
  if (std::holds_alternative<rule::Show>(rule.kind)) {
    const std::optional<bool> shown = value->as_bool();
    if (!shown) return std::nullopt;
    return FormulaValue::boolean(*shown);
  }
  const std::optional<Rgb> color = value->as_color();
  if (!color) return std::nullopt;
  return FormulaValue::color(*color);
}

std::optional<float> size_at(const FaceMetadata& metadata, const std::optional<TimeOfDay>& time) {
  if (!metadata.size) return std::nullopt;
  const std::optional<FormulaValue> value = evaluate(*metadata.size, time);
  if (!value) return std::nullopt;
  std::optional<double> percent = value->as_number();
  if (!percent) return std::nullopt;
  // NaN stays NaN.
  double x = *percent;
  // Limits the per cent to 10 .. 100 before dividing. For example, 150 gives 1.0, -7 gives 0.1 and
  // 33.3 gives 0.333.
  if (x < 10) x = 10;
  if (x > 100) x = 100;
  return static_cast<float>(x) / 100.0f;
}

bool style_follows_time(const FaceMetadata& metadata) {
  for (const StyleRule& rule : metadata.rules) {
    // A formula that fails with no time is taken to read a time variable. The first such rule ends
    // the scan.
    if (!rule.formula.evaluate(std::nullopt).ok()) return true;
  }
  return metadata.size && !metadata.size->evaluate(std::nullopt).ok();
}

bool values_equal(std::span<const std::optional<FormulaValue>> a, std::span<const std::optional<FormulaValue>> b) {
  // The four-iterator std::equal gives false for different lengths, and comparing optionals makes
  // none equal only none.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::optional<FadeTime> longest_changed_fade(const FaceMetadata& metadata,
                                             std::span<const std::optional<FormulaValue>> old_values,
                                             std::span<const std::optional<FormulaValue>> new_values) {
  // Positions past the shortest of the three lists are ignored, so extra values or extra rules
  // never count as changes.
  const std::size_t n = std::min({old_values.size(), new_values.size(), metadata.rules.size()});
  std::optional<FadeTime> longest;
  for (std::size_t k = 0; k < n; ++k) {
    const std::optional<FadeTime>& fade = metadata.rules[k].fade;
    // A value appearing or disappearing counts as a change, and a zero fade still counts as a
    // fade. The strict comparison below keeps the earlier rule when fades tie.
    if (old_values[k] == new_values[k] || !fade) continue;
    if (!longest || *fade > *longest) longest = fade;
  }
  return longest;
}

FaceStyle build_style(const FaceMetadata& metadata, std::span<const std::optional<FormulaValue>> values) {
  FaceStyle style;
  const std::size_t n = std::min(values.size(), metadata.rules.size());
  for (std::size_t i = 0; i < n; ++i) {
    const StyleRule& rule = metadata.rules[i];
    const std::optional<FormulaValue>& value = values[i];
    if (!value) continue;
    if (std::holds_alternative<rule::Show>(rule.kind)) {
      // A show rule hides its ids only on a Boolean false. True, or any other kind, leaves them
      // shown.
      if (value->kind() == FormulaValue::Kind::Boolean && !value->boolean_value()) {
        style.hidden.insert(style.hidden.end(), rule.ids.begin(), rule.ids.end());
      }
      continue;
    }
    if (value->kind() != FormulaValue::Kind::Color) continue;
    // A tint keeps the rule's from colour and moves it towards the value. Every other colour rule
    // is a plain fill.
    if (const auto* tint = std::get_if<rule::Tint>(&rule.kind)) {
      style.paints.push_back({rule.ids, Paint::Tint{tint->from, value->color_value()}});
    } else {
      style.paints.push_back({rule.ids, Paint::Fill{value->color_value()}});
    }
  }
  return style;
}

std::vector<ElementSpec> remove_elements_by_id(std::span<const ElementSpec> elements,
                                               std::span<const std::string> ids) {
  std::vector<ElementSpec> kept;
  for (const ElementSpec& element : elements) {
    // Ids match only as whole strings, so an element with id ab survives removing a and b.
    if (std::find(ids.begin(), ids.end(), element.id) == ids.end()) kept.push_back(element);
  }
  return kept;
}

}  // namespace quorvella
