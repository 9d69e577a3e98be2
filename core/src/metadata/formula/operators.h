// The operators of the formula language on values: negation, not,
// arithmetic, comparison, equality, and, or.
//
// Internal to the formula modules. Pure functions, for any thread.
#pragma once

#include <cstddef>

#include "metadata/formula/expression.h"
#include "metadata/formula/tokens.h"
#include "metadata/formula/value.h"

namespace quorvella::formula {

// Applies the operator to `count` operands into `out` (the operands may be
// moved from). Fails, with the error, on a wrong operand count ("An operator
// expected {} arguments, but got {}."), operands of the wrong kinds, integer
// overflow and division by zero, and for the assignments ("Cannot manipulate
// context").
bool apply_operator(Op op, Value* operands, std::size_t count, Value& out, FormulaError& error);

}  // namespace quorvella::formula
