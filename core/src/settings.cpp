/*
 * Reads and writes the text forms of option values and assembles option maps. Each small parser
 * trims its input and returns none for anything it cannot read; parse_option_value picks one by
 * the kind's variant and adds the range or choice check. The lookups go by exact name and never
 * convert between variants, and the assembly functions (overrides, merging, defaults, hour format)
 * take their maps by value and return the result.
 */
#include "settings.h"

#include <fmt/format.h>

#include "base/assert.h"
#include "base/overloaded.h"
#include "format.h"
#include "platform/log/log.h"
#include "settings/system.h"

namespace quorvella {
namespace {

// Used only by the warning of parse_option_overrides.
const log::Target kLog{"quorvella_core::settings"};

// Value 0 to 15 for a hex digit of either case; -1 otherwise, which parse_color treats as failure.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lower-case letters only: "Name" fails parse_identifier.
bool is_identifier_char(char c) { return (c >= '0' && c <= '9') || c == '_' || (c >= 'a' && c <= 'z'); }

// The payload of the named value when it is a T; null otherwise.
template <typename T>
const T* find_as(const OptionMap& map, std::string_view name) {
  // OptionMap's comparator is std::less<>, so the view is looked up without building a string.
  auto found = map.find(name);
  // A name present with another variant also gives null, so get_bool on a Number entry reads as
  // absent.
  return found == map.end() ? nullptr : std::get_if<T>(&found->second);
}

template <typename T>
std::optional<T> get_as(const OptionMap& map, std::string_view name) {
  const T* payload = find_as<T>(map, name);
  if (payload == nullptr) return std::nullopt;
  return *payload;
}

// Linear search; with duplicate names the first entry wins.
const OptionDef* find_option(std::span<const OptionDef> table, std::string_view name) {
  for (const OptionDef& def : table) {
    if (def.name == name) return &def;
  }
  return nullptr;
}

}  // namespace

std::optional<Rgb> parse_color(std::string_view text) {
  text = trim_white_space(text);
  while (text.starts_with('#')) text.remove_prefix(1);
  // Short forms such as "#fff" are rejected.
  if (text.size() != 6) return std::nullopt;
  std::uint8_t channels[3];
  for (size_t i = 0; i < 3; ++i) {
    int high = hex_digit(text[2 * i]);
    int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "ff": 15 * 16 + 15 = 255.
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

std::string format_color(Rgb color) { return fmt::format("#{:02x}{:02x}{:02x}", color.r, color.g, color.b); }

std::optional<TimeFormat> parse_time_format(std::string_view text) {
  text = trim_white_space(text);
  if (text == "auto") return TimeFormat::Auto;
  if (text == "12") return TimeFormat::Hours12;
  if (text == "24") return TimeFormat::Hours24;
  return std::nullopt;
}

std::optional<std::int32_t> parse_int(std::string_view text) {
  text = trim_white_space(text);
  bool negative = false;
  // A lone "+" or "-" is left empty and fails below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Magnitudes above 2^31 stop growing, so any run of leading zeros is fine.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (c - '0');
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  // "-2147483648" passes, as 2^31 negated is exactly the lower bound; "2147483648" is one above
  // kLimit - 1 and fails.
  if (value < -kLimit || value > kLimit - 1) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::string> parse_identifier(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!is_identifier_char(c)) return std::nullopt;
  }
  return std::string(text);
}

std::optional<OptionValue> parse_option_value(const OptionKind& kind, std::string_view text) {
  // Turns a parser's optional into an OptionValue of the same variant, passing none through.
  auto as_value = [](const auto& parsed) -> std::optional<OptionValue> {
    if (!parsed) return std::nullopt;
    return OptionValue(*parsed);
  };
  return std::visit(
      Overloaded{
          [&](const BooleanKind&) -> std::optional<OptionValue> {
            if (text == "true") return OptionValue(true);
            if (text == "false") return OptionValue(false);
            return std::nullopt;
          },
          [&](const ColorKind&) { return as_value(parse_color(text)); },
          [&](const TimeFormatKind&) { return as_value(parse_time_format(text)); },
          [&](const NumberKind& number) -> std::optional<OptionValue> {
            std::optional<std::int32_t> parsed = parse_int(text);
            // Out-of-range numbers fail like unreadable ones, e.g. 11 for a kind from 0 to 10.
            if (!parsed || *parsed < number.min || *parsed > number.max) return std::nullopt;
            return OptionValue(*parsed);
          },
          [&](const ChoiceKind& choice) -> std::optional<OptionValue> {
            // Trimmed but compared case by case; the stored word is copied from the table entry.
            std::string_view word = trim_white_space(text);
            for (const OptionChoice& entry : choice.choices) {
              if (entry.value == word) return OptionValue(std::string(entry.value));
            }
            return std::nullopt;
          },
      },
      kind);
}

std::string describe_option_kind(const OptionKind& kind) {
  return std::visit(Overloaded{
                        [](const BooleanKind&) -> std::string { return "true or false"; },
                        [](const ColorKind&) -> std::string { return "a color like #rrggbb"; },
                        [](const TimeFormatKind&) -> std::string { return "auto, 12 or 24"; },
                        [](const NumberKind& number) {
                          return fmt::format("a whole number from {} to {}", number.min, number.max);
                        },
                        [](const ChoiceKind& choice) {
                          // Choices white and black give "one of white, black"; no choices give
                          // "one of ".
                          std::string text = "one of ";
                          for (size_t i = 0; i < choice.choices.size(); ++i) {
                            if (i > 0) text += ", ";
                            text += choice.choices[i].value;
                          }
                          return text;
                        },
                    },
                    kind);
}

OptionValue default_option_value(const OptionKind& kind) {
  return std::visit(Overloaded{
                        [](const ChoiceKind& choice) { return OptionValue(std::string(choice.default_value)); },
                        [](const auto& other) { return OptionValue(other.default_value); },
                    },
                    kind);
}

std::string debug_text(Rgb color) { return fmt::format("({}, {}, {})", color.r, color.g, color.b); }

std::string_view debug_text(TimeFormat format) {
  switch (format) {
    case TimeFormat::Auto: return "Auto";
    case TimeFormat::Hours12: return "Hours12";
    case TimeFormat::Hours24: return "Hours24";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  QV_ASSERT(false, "a TimeFormat holds one of its three variants");
  return {};
}

std::string debug_text(const OptionValue& value) {
  return std::visit(Overloaded{
                        [](bool flag) { return fmt::format("Boolean({})", flag); },
                        [](Rgb color) { return fmt::format("Color({})", debug_text(color)); },
                        [](TimeFormat format) { return fmt::format("TimeFormat({})", debug_text(format)); },
                        [](std::int32_t number) { return fmt::format("Number({})", number); },
                        [](const std::string& word) { return fmt::format("Choice({})", quorvella::quoted(word)); },
                    },
                    value);
}

std::optional<OptionValue> get_option(const OptionMap& map, std::string_view name) {
  auto found = map.find(name);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

void set_option(OptionMap& map, std::string_view name, OptionValue value) {
  // Replaces an existing entry whatever its variant.
  map.insert_or_assign(std::string(name), std::move(value));
}

std::optional<bool> get_bool(const OptionMap& map, std::string_view name) { return get_as<bool>(map, name); }

std::optional<Rgb> get_color(const OptionMap& map, std::string_view name) { return get_as<Rgb>(map, name); }

std::optional<TimeFormat> get_time_format(const OptionMap& map, std::string_view name) {
  return get_as<TimeFormat>(map, name);
}

std::optional<std::int32_t> get_int(const OptionMap& map, std::string_view name) {
  return get_as<std::int32_t>(map, name);
}

std::optional<std::string_view> get_choice(const OptionMap& map, std::string_view name) {
  const std::string* word = find_as<std::string>(map, name);
  if (word == nullptr) return std::nullopt;
  return std::string_view(*word);
}

OptionMap parse_option_overrides(std::span<const std::string> arguments, std::span<const OptionDef> table) {
  OptionMap overrides;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with("--")) continue;
    const OptionDef* def = find_option(table, std::string_view(argument).substr(2));
    if (def == nullptr) continue;
    std::optional<OptionValue> value;
    // A last "--name" with nothing after it leaves the value empty and warns; otherwise "--seconds
    // --x" takes "--x" as the value, fails and warns.
    if (i + 1 < arguments.size()) value = parse_option_value(def->kind, arguments[++i]);
    if (!value) {
      LOG_WARN(kLog, "{} needs {}", argument, describe_option_kind(def->kind));
      continue;
    }
    // A repeated override replaces the earlier one, so the last wins.
    set_option(overrides, def->name, std::move(*value));
  }
  return overrides;
}

OptionMap merge_options(OptionMap base, OptionMap overrides) {
  // On a shared name the override's value wins.
  for (auto& [name, value] : overrides) base.insert_or_assign(name, std::move(value));
  return base;
}

OptionMap add_option_defaults(OptionMap map, std::span<const OptionDef> table) {
  for (const OptionDef& def : table) {
    // An existing entry is kept even when its variant does not match the definition's kind.
    if (!map.contains(def.name)) map.emplace(std::string(def.name), default_option_value(def.kind));
  }
  return map;
}

OptionMap resolve_time_format(OptionMap map) {
  return resolve_time_format(std::move(map), [] { return system_time_format(); });
}

OptionMap resolve_time_format(OptionMap map, const std::function<TimeFormat()>& system_format) {
  for (auto& [name, value] : map) {
    const TimeFormat* format = std::get_if<TimeFormat>(&value);
    // Entries of other variants, and explicit 12 or 24, are left as they are.
    if (format != nullptr && *format == TimeFormat::Auto) value = system_format();
  }
  return map;
}

}  // namespace quorvella
