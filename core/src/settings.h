// Option values, kinds, definitions and ordered option maps, with the readers
// and writers of their text forms, and the assembly of the settings map from
// stored values, command-line overrides and defaults.
//
// The readers are pure: they give none for text they cannot read and log
// nothing. Any thread; a map is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "unicode.h"

namespace quorvella {

// A colour of three 8-bit channels; text form "#rrggbb".
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The hour format; Auto follows the system and is resolved before the clock
// sees it. Text forms "auto", "12", "24".
enum class TimeFormat : std::uint8_t { Auto, Hours12, Hours24 };

// The value of a setting or a face option, in this order: Boolean, Color,
// TimeFormat, Number, Choice (the chosen word). Equal only within one variant.
using OptionValue = std::variant<bool, Rgb, TimeFormat, std::int32_t, std::string>;

// One entry of a Choice kind: `value` is stored and compared, `label` shown.
struct OptionChoice {
  std::string_view value;
  std::string_view label;
};

struct BooleanKind {
  bool default_value = false;
};
struct ColorKind {
  Rgb default_value;
};
struct TimeFormatKind {
  TimeFormat default_value = TimeFormat::Auto;
};
// Allowed values: min to max, both included.
struct NumberKind {
  std::int32_t default_value = 0;
  std::int32_t min = 0;
  std::int32_t max = 0;
};
struct ChoiceKind {
  std::string_view default_value;
  std::span<const OptionChoice> choices;
};

// The kind of an option with its default and constraints. Kinds are constant
// data: their texts must live as long as the program.
using OptionKind = std::variant<BooleanKind, ColorKind, TimeFormatKind, NumberKind, ChoiceKind>;

// One option: kind, name (map key, registry value name, word after "--",
// formula variable) and the label shown in the settings dialog.
struct OptionDef {
  OptionKind kind;
  std::string_view name;
  std::string_view label;
};

// Option names to values, in byte-wise name order.
using OptionMap = std::map<std::string, OptionValue, std::less<>>;

// Trimmed, any number of leading '#', then exactly six hexadecimal digits.
std::optional<Rgb> parse_color(std::string_view text);
// "#rrggbb" in lower-case hexadecimal.
std::string format_color(Rgb color);
// Trimmed, exactly "auto", "12" or "24".
std::optional<TimeFormat> parse_time_format(std::string_view text);
// Trimmed, an optional sign and decimal digits within the 32-bit range.
std::optional<std::int32_t> parse_int(std::string_view text);
// Trimmed, one or more of 0-9, '_' and a-z; a copy of the trimmed word.
std::optional<std::string> parse_identifier(std::string_view text);
// A value of the kind's variant read from the text; none when it does not fit
// the kind (a Boolean must be exactly "true" or "false", untrimmed).
std::optional<OptionValue> parse_option_value(const OptionKind& kind, std::string_view text);
// What the kind accepts, for messages: "true or false", "one of a, b", ...
std::string describe_option_kind(const OptionKind& kind);
// The value of the kind's variant that holds its default.
OptionValue default_option_value(const OptionKind& kind);

// Debug forms: "(230, 244, 255)"; "Hours12"; "Color((230, 244, 255))",
// "Number(-3)", "Choice(\"white\")".
std::string debug_text(Rgb color);
std::string_view debug_text(TimeFormat format);
std::string debug_text(const OptionValue& value);

// Lookups by exact name. The typed getters never convert between variants.
std::optional<OptionValue> get_option(const OptionMap& map, std::string_view name);
void set_option(OptionMap& map, std::string_view name, OptionValue value);
std::optional<bool> get_bool(const OptionMap& map, std::string_view name);
std::optional<Rgb> get_color(const OptionMap& map, std::string_view name);
std::optional<TimeFormat> get_time_format(const OptionMap& map, std::string_view name);
std::optional<std::int32_t> get_int(const OptionMap& map, std::string_view name);
// Borrowed from the map: valid while the map is unchanged.
std::optional<std::string_view> get_choice(const OptionMap& map, std::string_view name);

// The overrides "--name value" among the arguments (the program's path left
// out) for the options of the table. Other arguments are skipped in silence;
// the argument after an override is always consumed as its value, and a value
// that does not fit logs the warning "{--name} needs {description}".
OptionMap parse_option_overrides(std::span<const std::string> arguments, std::span<const OptionDef> table);
// The base with every entry of the overrides put into it.
OptionMap merge_options(OptionMap base, OptionMap overrides);
// The map with the default of each table option whose name is absent; a
// present name keeps its value, whatever its variant.
OptionMap add_option_defaults(OptionMap map, std::span<const OptionDef> table);
// Every TimeFormat Auto replaced by `system_format()`, which is called once
// for each such entry; the first form asks the system (settings/system).
OptionMap resolve_time_format(OptionMap map);
OptionMap resolve_time_format(OptionMap map, const std::function<TimeFormat()>& system_format);

}  // namespace quorvella
