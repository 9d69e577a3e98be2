// The option readers on any text, and the override walk on its lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace {

constexpr quorvella::OptionChoice kLooks[] = {{"dark", "Dark"}, {"light", "Light"}};
// Holds one option of each kind, so every branch of parse_option_value and add_option_defaults
// gets fuzz input.
constexpr quorvella::OptionDef kTable[] = {
    {quorvella::BooleanKind{true}, "seconds", "Seconds"},
    {quorvella::ColorKind{{230, 244, 255}}, "color", "Digit color"},
    {quorvella::TimeFormatKind{quorvella::TimeFormat::Auto}, "timeformat", "Time format"},
    {quorvella::NumberKind{90, 50, 100}, "size", "Size, %"},
    {quorvella::ChoiceKind{"dark", kLooks}, "look", "Look"},
};

// Traps instead of returning, so the fuzzer records any broken property as a crash.
void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace quorvella;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string_view trimmed = trim_white_space(text);
  // Trimming an already trimmed text must change nothing, and a parsed color or number must read
  // back the same from its written form.
  check(trim_white_space(trimmed) == trimmed);
  if (auto color = parse_color(text)) check(parse_color(format_color(*color)) == color);
  if (auto number = parse_int(text)) check(parse_int(std::to_string(*number)) == number);
  // A valid identifier is returned as the trimmed input itself.
  if (auto word = parse_identifier(text)) check(*word == trimmed);
  (void)parse_time_format(text);
  for (const OptionDef& def : kTable) {
    // The parsed value's variant index must equal the kind's index, which holds only while
    // OptionKind and OptionValue list their alternatives in the same order.
    if (auto value = parse_option_value(def.kind, text)) check(value->index() == def.kind.index());
  }

  std::vector<std::string> arguments;
  // Splits on newlines; the <= keeps a final piece even when it is empty, so "a\n" gives the
  // arguments "a" and "".
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    arguments.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  OptionMap overrides = parse_option_overrides(arguments, kTable);
  // Each override uses a name argument and a value argument, and a repeated name replaces the
  // earlier value, so there are at most half as many overrides as arguments.
  check(overrides.size() <= arguments.size() / 2);
  OptionMap settings = resolve_time_format(add_option_defaults(std::move(overrides), kTable),
                                           [] { return TimeFormat::Hours24; });
  // Defaults fill in every table name, and resolving replaces Auto with the lambda's Hours24, so
  // the result has exactly the table's five entries.
  check(settings.size() == std::size(kTable));
  check(get_time_format(settings, "timeformat") != TimeFormat::Auto);
  for (const auto& [name, value] : settings) (void)debug_text(value);
  return 0;
}
