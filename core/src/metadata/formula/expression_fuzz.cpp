// Compiles arbitrary text as a formula and evaluates it at a few times of day
// and with no time: every input must give a value or an error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "metadata/formula/expression.h"

namespace {

const quorvella::OptionMap& options() {
  static const quorvella::OptionMap kOptions = [] {
    quorvella::OptionMap map;
    map["backgroundcolor"] = quorvella::Rgb{0, 0, 0};
    map["color"] = quorvella::Rgb{230, 244, 255};
    map["seconds"] = true;
    map["size"] = std::int32_t{90};
    map["style"] = std::string("bold");
    map["timeformat"] = quorvella::TimeFormat::Hours12;
    return map;
  }();
  return kOptions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto compiled = quorvella::compile_formula(text, options());
  if (!compiled) return 0;
  quorvella::ValueExpression expression(std::string(text), *compiled);
  static constexpr std::optional<quorvella::TimeOfDay> kTimes[] = {
      quorvella::TimeOfDay{0, 0, 0, 0}, quorvella::TimeOfDay{12, 37, 5, 250}, quorvella::TimeOfDay{23, 59, 59, 999},
      std::nullopt};
  for (const auto& time : kTimes) {
    auto value = expression.evaluate(time);
    if (value) {
      (void)value->as_bool();
      (void)value->as_color();
      (void)value->as_number();
    }
    (void)expression.evaluate_float(time);
  }
  (void)(*compiled)->uses("millisecond");
  (void)quorvella::ValueExpression::compile(text, options());
  return 0;
}
