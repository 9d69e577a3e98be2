#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "metadata/formula/expression.h"

namespace quorvella {
namespace {

OptionMap builtin_options() {
  OptionMap options;
  options["backgroundcolor"] = Rgb{0, 0, 0};
  options["seconds"] = true;
  options["timeformat"] = TimeFormat::Hours24;
  options["color"] = Rgb{230, 244, 255};
  options["size"] = std::int32_t{90};
  return options;
}

// The digital clock's parts with the format "$timeformat".
const std::vector<std::string> kClockParts = {
    "if(($timeformat) == 12, $hour12, $hour) / 10",
    "if(($timeformat) == 12, $hour12, $hour) % 10",
    "$minute / 10",
    "$minute % 10",
    "$second / 10",
    "$second % 10",
    "$hour / 12",
};

// Every formula of the built-in face: root size and bounds, the show and fill
// rules, the clock's format, its parts and the AM/PM rule.
std::vector<std::string> builtin_face_formulas() {
  std::vector<std::string> formulas = {"$size", "if($seconds, \"bounds\", \"bounds_compact\")", "$seconds", "$color",
                                       "$timeformat", "($timeformat) == 12"};
  formulas.insert(formulas.end(), kClockParts.begin(), kClockParts.end());
  return formulas;
}

void BM_CompileBuiltInFace(benchmark::State& state) {
  OptionMap options = builtin_options();
  std::vector<std::string> formulas = builtin_face_formulas();
  for (auto _ : state) {
    for (const std::string& formula : formulas) {
      auto expression = ValueExpression::compile(formula, options);
      benchmark::DoNotOptimize(expression);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(formulas.size()));
}
BENCHMARK(BM_CompileBuiltInFace);

// One frame's update of the digital clock: every part as a float.
void BM_EvaluateDigitalClock(benchmark::State& state) {
  OptionMap options = builtin_options();
  std::vector<ValueExpression> parts;
  for (const std::string& formula : kClockParts) parts.push_back(ValueExpression::compile(formula, options).value());
  std::uint32_t tick = 0;
  for (auto _ : state) {
    TimeOfDay time{tick % 24, tick % 60, tick % 60, tick % 1000};
    for (const ValueExpression& part : parts) benchmark::DoNotOptimize(part.evaluate_float(time));
    ++tick;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(parts.size()));
}
BENCHMARK(BM_EvaluateDigitalClock);

// Each formula of the face on its own, evaluated to a FormulaValue.
void BM_EvaluateFormula(benchmark::State& state) {
  std::vector<std::string> formulas = builtin_face_formulas();
  const std::string& formula = formulas[static_cast<std::size_t>(state.range(0))];
  auto expression = ValueExpression::compile(formula, builtin_options()).value();
  state.SetLabel(formula);
  TimeOfDay time{13, 37, 5, 250};
  for (auto _ : state) benchmark::DoNotOptimize(expression.evaluate(time));
}
BENCHMARK(BM_EvaluateFormula)->DenseRange(0, 12);

}  // namespace
}  // namespace quorvella
