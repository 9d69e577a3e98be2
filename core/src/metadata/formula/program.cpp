/*
 * Compiles formula text into a flat node array and evaluates it. compile runs the tokenizer and
 * tree builder, takes over their constants and names, and snapshots the options as variables. emit
 * then walks the tree: emit_unfolded copies each node into nodes_ with its children in one range
 * of children_, and fold turns a node whose children are all constants into a constant. evaluate
 * walks the array from root_ through run and eval, with the time variables filled from the given
 * time of day, and turns the result into a FormulaValue.
 */
#include "metadata/formula/program.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "format.h"
#include "metadata/formula/operators.h"

namespace quorvella::formula {
namespace {

// The options as the variables that formulas read: a colour as its text,
// an hour format as 12 or 24.
std::vector<std::pair<std::string, Value>> options_to_variables(const OptionMap& options) {
  std::vector<std::pair<std::string, Value>> out;
  out.reserve(options.size());
  for (const auto& [name, option] : options) {
    Value v = std::visit(
        [](const auto& payload) {
          using T = std::decay_t<decltype(payload)>;
          if constexpr (std::is_same_v<T, bool>) {
            return Value::boolean(payload);
          } else if constexpr (std::is_same_v<T, Rgb>) {
            return Value::string(format_color(payload));
          } else if constexpr (std::is_same_v<T, TimeFormat>) {
            // Any hour format other than Hours12, Auto included, reads as 24.
            return Value::int_(payload == TimeFormat::Hours12 ? 12 : 24);
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            return Value::int_(payload);
          } else {
            return Value::string(payload);
          }
        },
        option);
    out.emplace_back(name, std::move(v));
  }
  return out;
}

}  // namespace

std::uint32_t Program::emit_node(Node node, std::span<const std::uint32_t> children) {
  // A node's children take one contiguous range of children_. The children must therefore be
  // emitted before the node, and emit does so. The return value is the node's index in nodes_.
  node.first = static_cast<std::uint32_t>(children_.size());
  node.count = static_cast<std::uint32_t>(children.size());
  children_.insert(children_.end(), children.begin(), children.end());
  nodes_.push_back(node);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

// A node whose operands are all constants (and that reads no time) gives the
// same value at every evaluation: it becomes that constant. One that fails
// stays, to fail the same way when evaluated. Tuples stay, so that nested
// constants are not copied level by level.
std::uint32_t Program::fold(std::uint32_t index) {
  const Node& node = nodes_[index];
  if (node.op == Op::Constant || node.op == Op::Tuple) return index;
  // A time read must stay a read so that it takes each evaluation's time, and a name with no
  // option would fail. An option read, fixed by the snapshot taken at compile, does fold.
  if (node.op == Op::VariableRead && (node.time != kNoTime || node.option < 0)) return index;
  for (std::uint32_t k = 0; k < node.count; ++k) {
    if (nodes_[children_[node.first + k]].op != Op::Constant) return index;
  }
  Value value;
  FormulaError error;
  if (!eval(index, nullptr, value, error) || value.kind == Kind::Tuple) return index;
  Node& folded = nodes_[index];
  // The node keeps its old range in children_, but a count of 0 hides it. The folded value is
  // appended to constants_.
  folded.op = Op::Constant;
  folded.count = 0;
  folded.data = static_cast<std::uint32_t>(constants_.size());
  constants_.push_back(std::move(value));
  return index;
}

// Copies the subtree (depth already bounded) and resolves names.
std::uint32_t Program::emit_unfolded(const Tree& whole, std::uint32_t index) {
  const std::vector<TreeNode>& tree = whole.nodes;
  while (tree[index].op == Op::Root && tree[index].children.size() == 1) index = tree[index].children[0];
  const TreeNode& t = tree[index];
  Node node{t.op};
  node.data = t.data;
  switch (t.op) {
    case Op::Root: {
      // A Root that is not a single-child wrapper becomes a constant holding a default Value.
      node.op = Op::Constant;
      node.data = static_cast<std::uint32_t>(constants_.size());
      constants_.emplace_back();
      return emit_node(node, {});
    }
    case Op::Constant: {
      // One node for each constant, wherever it stands.
      if (t.data >= constant_nodes_.size()) constant_nodes_.resize(t.data + 1, kNoConstantNode);
      // The first use of constant k records its node in constant_nodes_[k], and every later use
      // points to that same node.
      if (constant_nodes_[t.data] == kNoConstantNode) constant_nodes_[t.data] = emit_node(node, {});
      return constant_nodes_[t.data];
    }
    case Op::VariableRead: {
      const std::string& name = names_[t.data];
      variables_.push_back(name);
      // After the two underscores, a time name sets the time slot, in the same order as TimeSlot
      // and as evaluate's time array. A matching option name sets the option index. Both can be
      // set, and eval prefers the time when one is given. Example: "__hour12" sets slot 4.
      if (name.size() >= 2 && name.starts_with("__")) {
        std::string_view rest = std::string_view(name).substr(2);
        static constexpr std::string_view kTimeNames[] = {"hour", "minute", "second", "millisecond", "hour12"};
        for (std::size_t k = 0; k < std::size(kTimeNames); ++k) {
          if (rest == kTimeNames[k]) node.time = static_cast<std::int8_t>(k);
        }
        for (std::size_t k = 0; k < options_.size(); ++k) {
          if (options_[k].first == rest) {
            node.option = static_cast<std::int32_t>(k);
            break;
          }
        }
      }
      return emit_node(node, {});
    }
    // An assignment target becomes a string constant holding its name, and the name still counts
    // for uses().
    case Op::VariableWrite:
      variables_.push_back(names_[t.data]);
      node.op = Op::Constant;
      node.data = static_cast<std::uint32_t>(constants_.size());
      constants_.push_back(Value::string(names_[t.data]));
      return emit_node(node, {});
    case Op::FunctionCall: {
      node.function = find_function(names_[t.data]);
      std::vector<std::uint32_t> children;
      if (!t.children.empty()) {
        std::uint32_t operand = t.children[0];
        while (tree[operand].op == Op::Root && tree[operand].children.size() == 1) operand = tree[operand].children[0];
        // A tuple operand is spread: a call on a tuple of two elements gets those two as its
        // children, so no tuple is built first. node.data keeps the name index for eval_call.
        if (tree[operand].op == Op::Tuple) {
          node.spread = true;
          for (std::uint32_t child : tree[operand].children) children.push_back(emit(whole, child));
        } else {
          children.push_back(emit(whole, operand));
        }
      }
      return emit_node(node, children);
    }
    default: {
      // A chained operator finds its further operators in whole.steps[data - 1]. They are copied
      // to chain_ops_, data is repointed there, and steps counts the first operator too: two
      // further operators give steps 3.
      if (chains(t.op) && t.data != 0) {
        const std::vector<Op>& further = whole.steps[t.data - 1];
        node.data = static_cast<std::uint32_t>(chain_ops_.size());
        node.steps = static_cast<std::uint32_t>(further.size() + 1);
        chain_ops_.insert(chain_ops_.end(), further.begin(), further.end());
      }
      std::vector<std::uint32_t> children;
      children.reserve(t.children.size());
      for (std::uint32_t child : t.children) children.push_back(emit(whole, child));
      return emit_node(node, children);
    }
  }
}

Result<std::shared_ptr<const Program>> Program::compile(std::string_view text, const OptionMap& options) {
  std::string rewritten = rewrite_formula(text);
  FormulaError error;
  Literals literals;
  Tree tree;
  std::uint32_t root = 0;
  TokenReader tokens(rewritten, &literals);
  if (!build_tree(tokens, rewritten.size() / 2 + 1, tree, root, error)) {
    // The tree failed before the text was read to its end: an error of the
    // token phases further on comes first.
    check_token_phases(rewritten, error);
    return fail(translate_formula_error(error));
  }
  auto program = std::make_shared<Program>();
  // Constants and names must be in place before emit, which indexes both. options_ must be too,
  // because emit resolves option reads against it and folds them.
  program->constants_ = std::move(literals.constants);
  program->names_ = std::move(literals.names);
  program->options_ = options_to_variables(options);
  program->nodes_.reserve(tree.nodes.size());
  program->root_ = program->emit(tree, root);
  // Sorting and then removing duplicates leaves one entry per name for uses().
  std::sort(program->variables_.begin(), program->variables_.end());
  program->variables_.erase(std::unique(program->variables_.begin(), program->variables_.end()),
                            program->variables_.end());
  return std::shared_ptr<const Program>(std::move(program));
}

bool Program::eval(std::uint32_t index, const std::int64_t* time, Value& out, FormulaError& error) const {
  const Node& node = nodes_[index];
  switch (node.op) {
    case Op::Constant:
      out.assign(constants_[node.data]);
      return true;
    case Op::VariableRead:
      // With a time, a time read takes its slot. Without one it falls back to the option of the
      // same name, and otherwise fails as an unknown variable.
      if (time && node.time != kNoTime) {
        out.set_int(time[node.time]);
      } else if (node.option >= 0) {
        out.assign(options_[static_cast<std::size_t>(node.option)].second);
      } else {
        error.kind = FormulaError::Kind::UnknownVariable;
        error.text = names_[node.data];
        return false;
      }
      return true;
    case Op::FunctionCall: return eval_call(node, time, out, error);
    case Op::Tuple: {
      std::vector<Value> items(node.count);
      for (std::uint32_t k = 0; k < node.count; ++k) {
        if (!eval(children_[node.first + k], time, items[k], error)) return false;
      }
      out.set_tuple(std::move(items));
      return true;
    }
    case Op::Chain:
      // A sequence evaluates each child into out in turn, so its value is the last child's, and
      // the first failure stops it.
      for (std::uint32_t k = 0; k < node.count; ++k) {
        if (!eval(children_[node.first + k], time, out, error)) return false;
      }
      return true;
    default: {
      if (node.steps > 1) return eval_chain(node, time, out, error);
      // At most two operands are evaluated, but the true child count goes to apply_operator, so
      // any other count fails there.
      std::array<Value, 2> operands;
      std::uint32_t count = std::min<std::uint32_t>(node.count, 2);
      for (std::uint32_t k = 0; k < count; ++k) {
        if (!eval(children_[node.first + k], time, operands[k], error)) return false;
      }
      return apply_operator(node.op, operands.data(), node.count, out, error);
    }
  }
}

// Step by step from the left, as the nested binary operators would: each
// step evaluates its right operand and applies its operator to the value so
// far; a last step without an operand fails with the operator's error.
bool Program::eval_chain(const Node& node, const std::int64_t* time, Value& out, FormulaError& error) const {
  std::array<Value, 2> operands;
  if (!eval(children_[node.first], time, operands[0], error)) return false;
  // Example: a - b - c has count 3, steps 2 and one further Sub. Step 1 computes a - b, and the
  // swap moves it into operands[0]. Step 2 subtracts c, and the last swap returns the result in
  // out. When count equals steps, the last step gets one operand.
  for (std::uint32_t k = 1; k <= node.steps; ++k) {
    Op op = k == 1 ? node.op : chain_ops_[node.data + k - 2];
    std::uint32_t count = k < node.count ? 2 : 1;
    if (count == 2 && !eval(children_[node.first + k], time, operands[1], error)) return false;
    if (!apply_operator(op, operands.data(), count, out, error)) return false;
    std::swap(operands[0], out);
  }
  std::swap(operands[0], out);
  return true;
}

bool Program::eval_call(const Node& node, const std::int64_t* time, Value& out, FormulaError& error) const {
  std::string_view name = names_[node.data];
  if (node.spread) {
    constexpr std::size_t kInline = 4;
    std::array<Value, kInline> inline_items;
    std::vector<Value> many;
    // Up to four arguments live in the inline array, and more use the vector. items is repointed
    // before any argument is evaluated.
    std::span<Value> items(inline_items.data(), node.count);
    if (node.count > kInline) {
      many.resize(node.count);
      items = many;
    }
    for (std::uint32_t k = 0; k < node.count; ++k) {
      if (!eval(children_[node.first + k], time, items[k], error)) return false;
    }
    return call_function(node.function, name, Arguments{nullptr, items}, out, error);
  }
  // Without spreading, a call has exactly one child. A tuple value gives its elements as the
  // arguments; any other value is the single argument.
  if (node.count != 1) {
    return fail_with(error, fmt::format("An operator expected 1 arguments, but got {}.", node.count));
  }
  Value argument;
  if (!eval(children_[node.first], time, argument, error)) return false;
  Arguments args = argument.kind == Kind::Tuple ? Arguments{nullptr, argument.t} : Arguments{&argument, {}};
  return call_function(node.function, name, args, out, error);
}

Result<FormulaValue> Program::evaluate(const std::optional<TimeOfDay>& time) const {
  std::array<std::int64_t, 5> variables{};
  if (time) {
    // The order matches TimeSlot. The 12-hour value maps 0 to 12, 13 to 1 and 12 to 12, for
    // example (0 + 11) % 12 + 1 = 12.
    variables = {time->hour, time->minute, time->second, time->millisecond, (time->hour + 11) % 12 + 1};
  }
  Value value;
  FormulaError error;
  if (!run(time ? variables.data() : nullptr, value, error)) return fail(translate_formula_error(error));
  switch (value.kind) {
    case Kind::String:
      // A text beginning with '#' must be a colour. If it does not parse as one, the evaluation
      // fails instead of giving the text.
      if (value.s.starts_with('#')) {
        if (auto color = parse_color(value.s)) return FormulaValue::color(*color);
        return fail("gives the text {}, not a color", quorvella::quoted(value.s));
      }
      return FormulaValue::text(std::move(value.s));
    case Kind::Float: return FormulaValue::number(value.f);
    case Kind::Int: return FormulaValue::number(static_cast<double>(value.i));
    case Kind::Boolean: return FormulaValue::boolean(value.b);
    // A tuple, or any other kind, has no formula value and fails.
    default: return fail("gives no value");
  }
}

bool Program::uses(std::string_view variable) const {
  // The query comes without the two underscores: uses("hour") is true when "__hour" is read or
  // written anywhere, even inside a folded part.
  return std::any_of(variables_.begin(), variables_.end(), [&](const std::string& name) {
    return name.size() == variable.size() + 2 && name.starts_with("__") && std::string_view(name).substr(2) == variable;
  });
}

}  // namespace quorvella::formula
