#include "metadata/formula/tree.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace quorvella::formula {
namespace {

constexpr std::string_view kDepthError = "The formula is nested deeper than 200 levels.";
constexpr std::string_view kBraceError =
    "Found an opening parenthesis that is preceded by something that does not take any arguments on the right, or "
    "found a closing parenthesis that is succeeded by something that does not take any arguments on the left.";

// Builds the tree token by token. Depth is checked as the tree grows: a
// formula fails as soon as some part of it is surely nested too deep, so
// that memory stays proportional to what was read.
class TreeBuilder {
 public:
  explicit TreeBuilder(Tree& tree) : tree_(tree), nodes_(tree.nodes) {}

  // `expected`: about how many nodes the formula makes.
  bool build(TokenReader& reader, std::size_t expected, std::uint32_t& root, FormulaError& error) {
    nodes_.reserve(expected);
    groups_.push_back({make(Op::Root), {}});
    Token token{TokenKind::Comma};
    Token next{TokenKind::Comma};
    Read have = reader.next(token, error);
    Read have_next = have == Read::Token ? reader.next(next, error) : have;
    bool first = true;
    Token previous{TokenKind::Comma};
    while (have == Read::Token && have_next != Read::Error) {
      if (!step(token, have_next == Read::Token ? &next : nullptr, first ? nullptr : &previous, error)) return false;
      first = false;
      previous = token;
      token = next;
      have = have_next;
      if (have == Read::Token) have_next = reader.next(next, error);
    }
    if (have == Read::Error || have_next == Read::Error) return false;
    if (groups_.size() > 1) return fail_with(error, "Found an unmatched opening parenthesis '('.");
    root = close(groups_.back());
    if (nodes_[root].height > kMaxDepth) return fail_with(error, std::string(kDepthError));
    return true;
  }

  bool step(const Token& token, const Token* next, const Token* previous, FormulaError& error) {
    std::uint32_t node = 0;
    switch (token.kind) {
      case TokenKind::LParen:
        if (groups_.size() >= kMaxDepth) return fail_with(error, std::string(kDepthError));
        groups_.push_back({make(Op::Root), {}});
        return true;
      case TokenKind::RParen: {
        if (groups_.size() <= 1) return fail_with(error, "Found an unmatched closing parenthesis ')'.");
        Group group = std::move(groups_.back());
        groups_.pop_back();
        node = close(group);
        break;
      }
      case TokenKind::Comma:
        sequence(Op::Tuple);
        return depth_fits(error);
      case TokenKind::Semicolon:
        sequence(Op::Chain);
        return depth_fits(error);
      case TokenKind::Literal:
        node = constant(token.data);
        break;
      case TokenKind::Identifier: {
        Op op = Op::VariableRead;
        if (next && next->kind == TokenKind::Operator && is_assignment(next->op)) {
          op = Op::VariableWrite;
        } else if (next && (next->kind == TokenKind::LParen || next->kind == TokenKind::Identifier ||
                            next->kind == TokenKind::Literal)) {
          op = Op::FunctionCall;
        }
        node = make(op, token.data);
        break;
      }
      case TokenKind::Operator: {
        Op op = token.op;
        if (op == Op::Sub && !(previous && (previous->kind == TokenKind::RParen || previous->kind == TokenKind::Identifier ||
                                            previous->kind == TokenKind::Literal))) {
          op = Op::Neg;
        }
        node = make(op);
        break;
      }
    }
    return insert(groups_.back().element, node, error) && depth_fits(error);
  }

 private:
  struct Group {
    std::uint32_t element;               // the Root of the expression being read
    std::vector<std::uint32_t> sequences;  // open Tuple or Chain nodes, lowest precedence first
  };

  std::uint32_t make(Op op, std::uint32_t data = 0) {
    nodes_.push_back({op, 1, data, {}});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  // The one node of a constant: a leaf never changes, so all its places share it.
  std::uint32_t constant(std::uint32_t index) {
    if (index >= constants_.size()) constants_.resize(index + 1, kNoNode);
    if (constants_[index] == kNoNode) constants_[index] = make(Op::Constant, index);
    return constants_[index];
  }

  // Makes `child` a child of `parent`'s height.
  void raise(std::uint32_t parent, std::uint32_t child) {
    auto below = static_cast<std::uint16_t>(std::min<std::size_t>(nodes_[child].height + 1u, 0xffff));
    nodes_[parent].height = std::max(nodes_[parent].height, below);
  }

  // Whether the expression being read can still be within the depth: its
  // height, and a level for each group around it.
  bool depth_fits(FormulaError& error) const {
    if (nodes_[groups_.back().element].height + groups_.size() - 1 > kMaxDepth) {
      return fail_with(error, std::string(kDepthError));
    }
    return true;
  }

  static bool descends(Op into, Op node) {
    return precedence(into) < precedence(node) || is_prefix(node) ||
           (precedence(into) == precedence(node) && groups_right_to_left(into) && groups_right_to_left(node));
  }

  // Whether the operator continues the chain at `node` (of the same
  // precedence, all its operands read) rather than taking it as its first
  // operand.
  bool continues(std::uint32_t node, Op op) const {
    const TreeNode& chain = nodes_[node];
    return chains(op) && chains(chain.op) && precedence(chain.op) == precedence(op) &&
           chain.children.size() == tree_.operands(chain);
  }

  // Inserts the node into the group's expression by precedence, walking down
  // the right edge of the tree.
  bool insert(std::uint32_t target, std::uint32_t node, FormulaError& error) {
    Op op = nodes_[node].op;
    bool is_root = true;
    path_.clear();
    for (std::size_t depth = 0;; ++depth) {
      if (depth > kMaxDepth) return fail_with(error, std::string(kDepthError));
      TreeNode& into = nodes_[target];
      if (!is_root && !descends(into.op, op)) {
        return fail_with(error, "Tried to append a node to another node with higher precedence.");
      }
      is_root = false;
      if (is_leaf(into.op)) return fail_with(error, "Tried to append a node to a leaf node.");
      path_.push_back(target);
      if (into.children.size() < tree_.operands(into)) {
        into.children.push_back(node);
        grown(node);
        return true;
      }
      std::uint32_t last = into.children.back();
      if (descends(nodes_[last].op, op)) {
        target = last;
        continue;
      }
      // The node takes the last child as its first operand.
      if (is_leaf(op)) return fail_with(error, "Tried to append a node to a leaf node.");
      if (into.op == Op::Root && op == Op::Root) return fail_with(error, std::string(kBraceError));
      if (op == Op::Root && !nodes_[node].children.empty()) return fail_with(error, std::string(kBraceError));
      if (continues(last, op)) {
        // One more step of the chain; the node made for the operator goes again.
        TreeNode& chain = nodes_[last];
        if (chain.data == 0) {
          tree_.steps.emplace_back();
          chain.data = static_cast<std::uint32_t>(tree_.steps.size());
        }
        tree_.steps[chain.data - 1].push_back(op);
        if (node + 1 == nodes_.size()) nodes_.pop_back();
        return true;
      }
      into.children.set_back(node);
      nodes_[node].children.push_back(last);
      raise(node, last);
      grown(node);
      return true;
    }
  }

  // After `child`, the last child of path_.back(), grew: the heights up the path.
  void grown(std::uint32_t child) {
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      raise(*it, child);
      child = *it;
    }
  }

  void sequence(Op op) {
    Group& group = groups_.back();
    std::uint32_t current = group.element;
    while (!group.sequences.empty() && precedence(nodes_[group.sequences.back()].op) > precedence(op)) {
      nodes_[group.sequences.back()].children.push_back(current);
      raise(group.sequences.back(), current);
      current = group.sequences.back();
      group.sequences.pop_back();
    }
    if (!group.sequences.empty() && nodes_[group.sequences.back()].op == op) {
      nodes_[group.sequences.back()].children.push_back(current);
      raise(group.sequences.back(), current);
    } else {
      std::uint32_t node = make(op);
      nodes_[node].children.push_back(current);
      raise(node, current);
      group.sequences.push_back(node);
    }
    group.element = make(Op::Root);
  }

  // The group as one Root node.
  std::uint32_t close(Group& group) {
    std::uint32_t current = group.element;
    if (group.sequences.empty()) return current;
    while (!group.sequences.empty()) {
      nodes_[group.sequences.back()].children.push_back(current);
      raise(group.sequences.back(), current);
      current = group.sequences.back();
      group.sequences.pop_back();
    }
    std::uint32_t root = make(Op::Root);
    nodes_[root].children.push_back(current);
    raise(root, current);
    return root;
  }

  static constexpr std::uint32_t kNoNode = 0xffffffff;

  Tree& tree_;
  std::vector<TreeNode>& nodes_;
  std::vector<Group> groups_;
  std::vector<std::uint32_t> path_;       // the nodes that insert walked through
  std::vector<std::uint32_t> constants_;  // the node of each constant, or kNoNode
};

}  // namespace

int precedence(Op op) {
  switch (op) {
    case Op::Root: case Op::Constant: case Op::VariableRead: case Op::VariableWrite: return 200;
    case Op::FunctionCall: return 190;
    case Op::Exp: return 120;
    case Op::Neg: case Op::Not: return 110;
    case Op::Mul: case Op::Div: case Op::Mod: return 100;
    case Op::Add: case Op::Sub: return 95;
    case Op::Eq: case Op::Neq: case Op::Gt: case Op::Lt: case Op::Geq: case Op::Leq: return 80;
    case Op::And: return 75;
    case Op::Or: return 70;
    case Op::Tuple: return 40;
    case Op::Chain: return 0;
    default: return 50;  // the assignments
  }
}

bool build_tree(TokenReader& reader, std::size_t expected, Tree& tree, std::uint32_t& root, FormulaError& error) {
  return TreeBuilder(tree).build(reader, expected, root, error);
}

}  // namespace quorvella::formula
