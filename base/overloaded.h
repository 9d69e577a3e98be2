// One callable made of several lambdas, for std::visit: each alternative goes
// to the lambda that takes it.
//
//     std::visit(Overloaded{[](int i) { ... }, [](const std::string& s) { ... }}, value);
#pragma once

namespace quorvella {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace quorvella
