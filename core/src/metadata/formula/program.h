// The compiled formula: the operator tree without its Root nodes, names
// resolved (time variables, options, functions) and constant parts folded,
// in one array; evaluated by walking it.
//
// Internal to the formula modules; callers use compile_formula. A Program
// is immutable once compiled: any thread may evaluate it, several at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "metadata/formula/expression.h"
#include "metadata/formula/functions.h"
#include "metadata/formula/tree.h"
#include "metadata/formula/value.h"
#include "settings.h"

namespace quorvella::formula {

// The time variable that a read names: its index among the times of an
// evaluation.
enum TimeSlot : std::int8_t { kNoTime = -1, kHour, kMinute, kSecond, kMillisecond, kHour12 };

// One node of the compiled formula.
struct Node {
  Op op;
  // FunctionCall: the operand was a tuple whose elements are the children.
  bool spread = false;
  Function function = Function::Unknown;
  std::int8_t time = kNoTime;  // VariableRead: the time variable it names
  std::int32_t option = -1;    // VariableRead: the option it reads when no time variable does
  std::uint32_t data = 0;      // Constant: constant index; identifier nodes: name index;
                               // a chain: its further steps' operators, chain_ops_[data ..]
  std::uint32_t first = 0;     // children: children_[first .. first + count)
  std::uint32_t count = 0;
  std::uint32_t steps = 0;     // a chain of binary operators: its steps, 2 or more
};

// The one implementation of CompiledExpression.
class Program final : public CompiledExpression {
 public:
  // Rewrites the author's text (rewrite_formula) and compiles it with a
  // snapshot of the options. Fails with the translated error.
  static Result<std::shared_ptr<const Program>> compile(std::string_view text, const OptionMap& options);

  Result<FormulaValue> evaluate(const std::optional<TimeOfDay>& time) const override;
  bool uses(std::string_view variable) const override;

  // Evaluates the tree (time variables: hour, minute, second, millisecond,
  // hour12; null when no time is given).
  bool run(const std::int64_t* time, Value& out, FormulaError& error) const {
    return eval(root_, time, out, error);
  }

 private:
  bool eval(std::uint32_t index, const std::int64_t* time, Value& out, FormulaError& error) const;
  bool eval_call(const Node& node, const std::int64_t* time, Value& out, FormulaError& error) const;
  bool eval_chain(const Node& node, const std::int64_t* time, Value& out, FormulaError& error) const;
  std::uint32_t emit(const Tree& tree, std::uint32_t index) { return fold(emit_unfolded(tree, index)); }
  std::uint32_t emit_unfolded(const Tree& tree, std::uint32_t index);
  std::uint32_t fold(std::uint32_t index);
  std::uint32_t emit_node(Node node, std::span<const std::uint32_t> children);

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> children_;
  std::vector<Op> chain_ops_;
  static constexpr std::uint32_t kNoConstantNode = 0xffffffff;
  std::vector<std::uint32_t> constant_nodes_;  // while emitting: the node of each constant
  std::vector<Value> constants_;
  std::vector<std::string> names_;
  std::vector<std::string> variables_;  // identifiers of the variable nodes, for uses()
  std::vector<std::pair<std::string, Value>> options_;
  std::uint32_t root_ = 0;
};

}  // namespace quorvella::formula
