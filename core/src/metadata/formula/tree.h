// The operator tree of a formula, built token by token by precedence.
//
// Internal to the formula modules. Building belongs to one thread; a built
// tree is only read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "metadata/formula/expression.h"
#include "metadata/formula/tokens.h"

namespace quorvella::formula {

// Deeper formulas are refused at compile time, so that folding and
// evaluating (which recurse along the tree) stay within any thread's stack.
// A chain of one precedence (1 + 2 - 3 + ...) is one level, however long.
inline constexpr std::size_t kMaxDepth = 200;

// The binding strength of a node kind: leaves bind tightest, Chain least.
int precedence(Op op);

inline bool is_leaf(Op op) { return op == Op::Constant || op == Op::VariableRead || op == Op::VariableWrite; }
inline bool is_prefix(Op op) { return op == Op::Neg || op == Op::Not || op == Op::FunctionCall; }
inline bool is_sequence(Op op) { return op == Op::Tuple || op == Op::Chain; }
inline bool groups_right_to_left(Op op) { return op == Op::FunctionCall || op == Op::Assign; }

// The operands a node of the kind takes; a sequence takes any number.
inline std::size_t operand_count(Op op) {
  if (is_leaf(op)) return 0;
  if (op == Op::Root || is_prefix(op)) return 1;
  if (is_sequence(op)) return std::numeric_limits<std::size_t>::max();
  return 2;
}

// Children of a tree node: two inline, more (sequences, chains of one
// precedence) in a vector of their own.
class ChildList {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint32_t* begin() const { return size_ <= kInline ? inline_.data() : more_->data(); }
  const std::uint32_t* end() const { return begin() + size_; }
  std::uint32_t operator[](std::size_t k) const { return begin()[k]; }
  std::uint32_t back() const { return begin()[size_ - 1]; }
  void set_back(std::uint32_t value) { (size_ <= kInline ? inline_.data() : more_->data())[size_ - 1] = value; }
  void push_back(std::uint32_t value) {
    if (size_ < kInline) {
      inline_[size_] = value;
    } else {
      if (size_ == kInline) more_ = std::make_unique<std::vector<std::uint32_t>>(inline_.begin(), inline_.end());
      more_->push_back(value);
    }
    ++size_;
  }

 private:
  static constexpr std::size_t kInline = 2;
  std::array<std::uint32_t, kInline> inline_{};
  std::uint32_t size_ = 0;
  std::unique_ptr<std::vector<std::uint32_t>> more_;
};

// A binary operator that groups from left to right. A chain of them at one
// precedence (1 + 2 - 3 + 4) is one node with an operand per step, not a
// tree as deep as the chain is long: only real nesting counts as depth, and
// building, folding and evaluating stay without recursion along the chain.
inline bool chains(Op op) { return operand_count(op) == 2 && !groups_right_to_left(op); }

struct TreeNode {
  Op op;
  // The nodes on the longest way down from here, this one counted.
  std::uint16_t height = 1;
  // Constant: constant index; identifier nodes: name index; a chain of
  // binary operators: 1 + the index of its further steps' operators, or 0
  // for a single step.
  std::uint32_t data = 0;
  ChildList children;
};

// The formula's tree: its nodes and the operators of the chains' further steps.
struct Tree {
  std::vector<TreeNode> nodes;
  std::vector<std::vector<Op>> steps;

  // The operands a node takes (a chain: one more than its steps).
  std::size_t operands(const TreeNode& node) const {
    if (!chains(node.op) || node.data == 0) return operand_count(node.op);
    return 2 + steps[node.data - 1].size();
  }
};

// Builds the tree of the reader's tokens into `tree` (empty before), its
// root into `root`. `expected`: about how many nodes the formula makes.
// Fails, with the error, on the first error of the reader or of the tree
// ("Found an unmatched opening parenthesis '('.", "The formula is nested
// deeper than 200 levels.", "Tried to append a node to a leaf node.", ...).
// Depth is checked as the tree grows, so memory stays proportional to what
// was read.
bool build_tree(TokenReader& reader, std::size_t expected, Tree& tree, std::uint32_t& root, FormulaError& error);

}  // namespace quorvella::formula
