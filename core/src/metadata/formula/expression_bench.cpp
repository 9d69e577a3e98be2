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

std::string repeated(std::string_view piece, std::size_t n, std::string_view end) {
  std::string out;
  out.reserve(piece.size() * n + end.size());
  for (std::size_t k = 0; k < n; ++k) out += piece;
  return out += end;
}

// Hostile input: a flat sum of `terms` ones ("1+1+...+1", 5 million terms are
// 10 MB), compiled and tried once.
void BM_CompileLongSum(benchmark::State& state) {
  const std::string formula = repeated("1+", static_cast<std::size_t>(state.range(0)) - 1, "1");
  for (auto _ : state) benchmark::DoNotOptimize(ValueExpression::compile(formula, {}).ok());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(formula.size()));
}
BENCHMARK(BM_CompileLongSum)->Arg(1000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

// A sum of 1000 terms that reads the time, evaluated as every frame would.
void BM_EvaluateLongSum(benchmark::State& state) {
  auto expression = ValueExpression::compile(repeated("$second+", 999, "1"), {}).value();
  TimeOfDay time{13, 37, 5, 250};
  for (auto _ : state) benchmark::DoNotOptimize(expression.evaluate_float(time));
}
BENCHMARK(BM_EvaluateLongSum);

// Hostile input: 10 MB of nesting ("-" ten million times), refused for its depth.
void BM_CompileTooDeep(benchmark::State& state) {
  const std::string formula = repeated("-", 10'000'000, "1");
  for (auto _ : state) benchmark::DoNotOptimize(ValueExpression::compile(formula, {}).ok());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(formula.size()));
}
BENCHMARK(BM_CompileTooDeep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvella
