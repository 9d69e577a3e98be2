/*
 * Checks the settings text readers (trim, color, time format, integer, identifier and option value
 * by kind), kind descriptions and defaults, debug forms, OptionMap order and typed lookups, the
 * command-line override walk, and the assembly steps merge, defaults and Auto resolution. Most
 * tests are case tables checked in a loop, and each failure message shows the input. The override
 * and assembly tests share a small option table in the shape of a face's, and they capture
 * warnings through CapturedLog.
 */
#include "settings.h"

#include <array>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/log.h"
#include "tests/support/captured_log.h"

namespace quorvella {
namespace {

// Removes Unicode White_Space code points decoded from UTF-8, but only at the two ends. Inner
// spaces stay, and so do format characters that only look like spaces and stray bytes of a
// multi-byte space.
TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  // NEL, no-break space, the Ogham space mark, the en quad, the line and paragraph separators and
  // the ideographic space are all White_Space and are cut off.
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\u0085\u00a0x\u1680\u2000", "x"},
      {"\u200a\u2028\u2029\u202f\u205f\u3000y\u3000", "y"},
      {"a\u2003b", "a\u2003b"},
      // Not White_Space: zero-width space, byte-order mark, Mongolian vowel
      // separator and the ASCII information separators.
      {"\u200bz\u200b", "\u200bz\u200b"},
      {"\ufeffz", "\ufeffz"},
      {"\u180ez", "\u180ez"},
      {"\x1c\x1dz\x1e\x1f", "\x1c\x1dz\x1e\x1f"},
      // A lone byte of a wider space is not a space.
      {"\xa0z\xc2", "\xa0z\xc2"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

// A color is exactly six hex digits in either case, after trimming, with any number of leading #
// signs. Three-, five-, seven- and eight-digit forms are refused, and so are inner spaces, signs,
// a 0x prefix and a # at the end.
TEST(Color, Parse) {
  struct Case {
    std::string_view text;
    std::optional<Rgb> color;
  };
  // sky is e6 f4 ff: 0xe6 = 230, 0xf4 = 244 and 0xff = 255; likewise "123456" gives 0x12 = 18,
  // 0x34 = 52 and 0x56 = 86.
  const Rgb sky{230, 244, 255};
  const Case cases[] = {
      {"#E6F4FF", sky},
      {"  #e6f4ff\t", sky},
      {"E6F4FF", sky},
      {"##E6F4FF", sky},
      {"\u3000#e6F4fF\u00a0", sky},
      {"123456", Rgb{18, 52, 86}},
      {"###123456", Rgb{18, 52, 86}},
      {"#000000", Rgb{0, 0, 0}},
      {"#ffFFff", Rgb{255, 255, 255}},
      {"#0f1e2d", Rgb{15, 30, 45}},
      {"#FFF", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#E6F4FF80", std::nullopt},
      {"# E6F4FF", std::nullopt},
      {"#E6F4FG", std::nullopt},
      {"#E6 4FF", std::nullopt},
      {"E6F4FF#", std::nullopt},
      {"#\u00e9\u00e9\u00e9", std::nullopt},
      {"#+12345", std::nullopt},
      {"0x1234", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_color(c.text), c.color) << c.text;
  // The case of the hex digits does not change the parsed value.
  EXPECT_EQ(parse_color("#ABCDEF"), parse_color("#abcdef"));
}

// format_color writes lowercase hex with two zero-padded digits per channel, so {1, 2, 3} becomes
// #010203 and parse_color reads it back unchanged.
TEST(Color, FormatReadsBack) {
  struct Case {
    Rgb color;
    const char* text;
  };
  const Case cases[] = {
      {{230, 244, 255}, "#e6f4ff"},
      {{0, 0, 0}, "#000000"},
      {{1, 2, 3}, "#010203"},
      {{255, 16, 15}, "#ff100f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_color(c.color), c.text);
    EXPECT_EQ(parse_color(format_color(c.color)), c.color);
  }
}

TEST(Color, DebugText) {
  // The channels are shown in decimal with no padding, separated by a comma and a space.
  EXPECT_EQ(debug_text(Rgb{230, 244, 255}), "(230, 244, 255)");
  EXPECT_EQ(debug_text(Rgb{0, 7, 255}), "(0, 7, 255)");
}

// Only the exact words auto, 12 and 24 are accepted after trimming; another case, a leading zero,
// a sign, a suffix and an inner space are all refused.
TEST(TimeFormatText, Parse) {
  struct Case {
    std::string_view text;
    std::optional<TimeFormat> format;
  };
  const Case cases[] = {
      {"auto", TimeFormat::Auto},   {"12", TimeFormat::Hours12},         {" 24 ", TimeFormat::Hours24},
      {"\u00a012\n", TimeFormat::Hours12}, {"Auto", std::nullopt},      {"AUTO", std::nullopt},
      {"012", std::nullopt},       {"24h", std::nullopt},               {"+12", std::nullopt},
      {"", std::nullopt},          {"1 2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_time_format(c.text), c.format) << c.text;
}

// Accepts an optional sign and ASCII decimal digits after trimming, with any number of leading
// zeros, within the int32 range.
TEST(IntText, Parse) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> number;
  };
  // 4294967338 is 2^32 + 42, so reading it with 32-bit wraparound would give 42; it must be
  // refused, so the range check has to see the full value. The minimum is written as -2147483647 -
  // 1 so that it stays an int expression.
  const Case cases[] = {
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"+5", 5},
      {" -17\t", -17},
      {"\u2003" "42\u3000", 42},
      {"007", 7},
      {"-0", 0},
      {"000000000000000000000000000042", 42},
      {"-00000000000000000002147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967296", std::nullopt},
      {"4294967338", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"1 000", std::nullopt},
      {"1_000", std::nullopt},
      {"1,000", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"12a", std::nullopt},
      {"\u0663", std::nullopt},
  };
  // The last case shows that only ASCII digits count: the Arabic-Indic digit three is refused.
  for (const Case& c : cases) EXPECT_EQ(parse_int(c.text), c.number) << c.text;
}

// An identifier is lowercase ASCII letters, digits and underscores after trimming; a lone digit or
// a lone underscore passes.
TEST(IdentifierText, Parse) {
  struct Case {
    std::string_view text;
    std::optional<std::string> word;
  };
  // An uppercase letter, a hyphen, a dot, an inner space and a non-ASCII letter each make the text
  // fail.
  const Case cases[] = {
      {"a_b9", "a_b9"}, {"  a_b9\n", "a_b9"}, {"_", "_"},           {"9", "9"},
      {"A", std::nullopt}, {"a-b", std::nullopt}, {"a.b", std::nullopt}, {"a b", std::nullopt},
      {"   ", std::nullopt}, {"", std::nullopt},  {"caf\u00e9", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_identifier(c.text), c.word) << c.text;
}

// dark2 starts with dark, so a choice only matches when the whole name is equal, never a prefix.
constexpr OptionChoice kLooks[] = {{"dark", "Dark look"}, {"light", "Light"}, {"dark2", "Second dark"}};

// The kind decides the parser for the text, and the result carries that kind's variant.
TEST(OptionValueText, ParseByKind) {
  struct Case {
    OptionKind kind;
    std::string_view text;
    std::optional<OptionValue> value;
  };
  const NumberKind size{90, 50, 100};
  const ChoiceKind look{"dark", kLooks};
  // Numbers are trimmed and checked against an inclusive range, so 50 and 100 pass and 49 and 101
  // fail. Booleans must be exactly true or false with no trimming and no other case. A choice
  // matches a trimmed name but never a label, and a choice kind with no names refuses even its own
  // default.
  const Case cases[] = {
      {size, "100", std::int32_t{100}},
      {size, "50", std::int32_t{50}},
      {size, " 75 ", std::int32_t{75}},
      {size, "101", std::nullopt},
      {size, "49", std::nullopt},
      {size, "abc", std::nullopt},
      {NumberKind{0, -5, 5}, "-5", std::int32_t{-5}},
      {NumberKind{0, -5, 5}, "-6", std::nullopt},
      {BooleanKind{true}, "true", true},
      {BooleanKind{true}, "false", false},
      {BooleanKind{true}, "True", std::nullopt},
      {BooleanKind{true}, "true ", std::nullopt},
      {BooleanKind{true}, " false", std::nullopt},
      {BooleanKind{true}, "1", std::nullopt},
      {ColorKind{}, "e6f4ff", Rgb{230, 244, 255}},
      {ColorKind{}, "#FFF", std::nullopt},
      {TimeFormatKind{}, "auto", TimeFormat::Auto},
      {TimeFormatKind{}, " 12", TimeFormat::Hours12},
      {TimeFormatKind{}, "12h", std::nullopt},
      {look, " light ", std::string("light")},
      {look, "dark2", std::string("dark2")},
      {look, "Light", std::nullopt},
      {look, "Dark look", std::nullopt},
      {look, "dar", std::nullopt},
      {ChoiceKind{"x", {}}, "x", std::nullopt},
  };
  for (const Case& c : cases) {
    // Adds the kind's description to the failure message, so a failing case shows which kind it
    // used.
    EXPECT_EQ(parse_option_value(c.kind, c.text), c.value) << describe_option_kind(c.kind) << ": " << c.text;
  }
}

// The description states the bounds as decimal numbers and lists the choice names in table order,
// joined by ", ". The default is the value the kind was built with.
TEST(OptionKindText, DescribeAndDefault) {
  struct Case {
    OptionKind kind;
    const char* description;
    OptionValue default_value;
  };
  // An empty choice list still gives "one of " with its trailing space, and an empty default name.
  const Case cases[] = {
      {BooleanKind{true}, "true or false", true},
      {ColorKind{{230, 244, 255}}, "a color like #rrggbb", Rgb{230, 244, 255}},
      {TimeFormatKind{TimeFormat::Auto}, "auto, 12 or 24", TimeFormat::Auto},
      {NumberKind{90, 50, 100}, "a whole number from 50 to 100", std::int32_t{90}},
      {NumberKind{0, -5, 5}, "a whole number from -5 to 5", std::int32_t{0}},
      {NumberKind{-2147483647 - 1, -2147483647 - 1, 2147483647},
       "a whole number from -2147483648 to 2147483647", std::int32_t{-2147483647 - 1}},
      {ChoiceKind{"light", kLooks}, "one of dark, light, dark2", std::string("light")},
      {ChoiceKind{"", {}}, "one of ", std::string()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_option_kind(c.kind), c.description);
    EXPECT_EQ(default_option_value(c.kind), c.default_value) << c.description;
  }
}

// Each value is shown as its variant name around its content. A Color holds the Rgb's own
// parenthesized form, so it shows double parentheses.
TEST(OptionValueText, DebugForms) {
  struct Case {
    OptionValue value;
    const char* text;
  };
  const Case cases[] = {
      {true, "Boolean(true)"},
      {false, "Boolean(false)"},
      {Rgb{230, 244, 255}, "Color((230, 244, 255))"},
      {TimeFormat::Auto, "TimeFormat(Auto)"},
      {TimeFormat::Hours12, "TimeFormat(Hours12)"},
      {TimeFormat::Hours24, "TimeFormat(Hours24)"},
      {std::int32_t{90}, "Number(90)"},
      {std::int32_t{-3}, "Number(-3)"},
      {std::int32_t{-2147483647 - 1}, "Number(-2147483648)"},
      {std::string("white"), R"(Choice("white"))"},
      {std::string(R"(say "hi" \ bye)"), R"(Choice("say \"hi\" \\ bye"))"},
      {std::string("a\tb\r\n") + '\0', R"(Choice("a\tb\r\n\0"))"},
      {std::string("\x1b"), R"(Choice("\u{1b}"))"},
      {std::string(), R"(Choice(""))"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_text(c.value), c.text);
}

// Values are equal only when they hold the same alternative, so the number 12 is not Hours12 and 1
// is not true.
TEST(OptionValueEquality, SameVariantOnly) {
  EXPECT_NE(OptionValue(std::int32_t{12}), OptionValue(TimeFormat::Hours12));
  EXPECT_NE(OptionValue(std::int32_t{1}), OptionValue(true));
  EXPECT_NE(OptionValue(std::int32_t{0}), OptionValue(false));
  EXPECT_NE(OptionValue(std::string("true")), OptionValue(true));
  EXPECT_EQ(OptionValue(std::string("a")), OptionValue(std::string("a")));
  EXPECT_EQ(OptionValue(Rgb{1, 2, 3}), OptionValue(Rgb{1, 2, 3}));
  EXPECT_NE(OptionValue(Rgb{1, 2, 3}), OptionValue(Rgb{1, 2, 4}));
}

// Names are kept in byte order: B (0x42), then _ (0x5F), then the lowercase names, and the UTF-8
// é, whose first byte is 0xC3, after every ASCII name.
TEST(OptionMapOrder, ByteWiseNamesAndReplacement) {
  OptionMap map;
  for (std::string_view name : {"b", "\u00e9t\u00e9", "a", "B", "z", "ab", "_", "a"}) {
    set_option(map, name, std::string(name));
  }
  // Setting a name again replaces its value, even with another variant; the repeated a also ends
  // up as a single entry.
  set_option(map, "z", std::int32_t{1});
  set_option(map, "z", std::int32_t{2});
  std::vector<std::string> names;
  for (const auto& [name, value] : map) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "_", "a", "ab", "b", "z", "\u00e9t\u00e9"}));
  EXPECT_EQ(map.at("z"), OptionValue(std::int32_t{2}));
}

// A lookup needs the whole name, byte for byte, with no trimming, case folding or prefix match.
TEST(OptionMapLookup, ExactNameAndVariant) {
  OptionMap map;
  set_option(map, "seconds", true);
  set_option(map, "color", Rgb{1, 2, 3});
  set_option(map, "timeformat", TimeFormat::Hours12);
  set_option(map, "size", std::int32_t{1});
  set_option(map, "look", std::string("dark"));

  // get_option returns the stored variant as it is, and the typed getters return a value only when
  // the variant matches.
  EXPECT_EQ(get_option(map, "look"), OptionValue(std::string("dark")));
  for (std::string_view absent : {"Seconds", "second", "seconds ", "secondsx", ""}) {
    EXPECT_EQ(get_option(map, absent), std::nullopt) << absent;
    EXPECT_EQ(get_bool(map, absent), std::nullopt) << absent;
  }
  EXPECT_EQ(get_bool(map, "seconds"), true);
  EXPECT_EQ(get_color(map, "color"), (Rgb{1, 2, 3}));
  EXPECT_EQ(get_time_format(map, "timeformat"), TimeFormat::Hours12);
  EXPECT_EQ(get_int(map, "size"), 1);
  EXPECT_EQ(get_choice(map, "look"), "dark");
  // No getter converts between variants.
  EXPECT_EQ(get_int(map, "timeformat"), std::nullopt);
  EXPECT_EQ(get_bool(map, "size"), std::nullopt);
  EXPECT_EQ(get_int(map, "seconds"), std::nullopt);
  EXPECT_EQ(get_time_format(map, "size"), std::nullopt);
  EXPECT_EQ(get_color(map, "look"), std::nullopt);
  EXPECT_EQ(get_choice(map, "seconds"), std::nullopt);
  // get_choice borrows from the map.
  EXPECT_EQ(get_choice(map, "look")->data(), std::get<std::string>(map.at("look")).data());
}

// The built-in face's table, with a word option beside it.
constexpr OptionDef kTable[] = {
    {ColorKind{{0, 0, 0}}, "backgroundcolor", "Background color"},
    {BooleanKind{true}, "seconds", "Seconds"},
    {TimeFormatKind{TimeFormat::Auto}, "timeformat", "Time format"},
    {ColorKind{{230, 244, 255}}, "color", "Digit color"},
    {NumberKind{90, 50, 100}, "size", "Size, %"},
    {ChoiceKind{"dark", kLooks}, "look", "Look"},
};

// A recognized --name takes the next argument as its value, whatever that argument is. A value
// that fails to parse is dropped with one warning, and any earlier good value for that name stays.
// A later good value replaces an earlier one, so 75 then 80 gives 80.
TEST(OptionOverrides, WalkTheArguments) {
  struct Case {
    std::vector<std::string> arguments;
    OptionMap overrides;
    std::vector<std::string> warnings;
  };
  // Each warning is the option written with its two dashes, then " needs ", then the kind's
  // description.
  const std::string size_needs = "--size needs a whole number from 50 to 100";
  // "/s" is skipped without taking "--seconds" as its value. A number value is trimmed (" 75 "
  // passes), but a boolean value is not (" true" fails). A trailing --timeformat with no value
  // also warns.
  const Case cases[] = {
      {{}, {}, {}},
      {{"/s", "--seconds", "false", "--size", "75"}, {{"seconds", false}, {"size", std::int32_t{75}}}, {}},
      {{"--size", "75", "--size", "80"}, {{"size", std::int32_t{80}}}, {}},
      {{"--size", " 75 "}, {{"size", std::int32_t{75}}}, {}},
      // The value is consumed whatever it is, also another override.
      {{"--seconds", "--size", "90"}, {}, {"--seconds needs true or false"}},
      {{"--size", "--size", "60"}, {}, {size_needs}},
      {{"--size", "abc", "--seconds", "false"}, {{"seconds", false}}, {size_needs}},
      {{"--size", "120"}, {}, {size_needs}},
      {{"--size", "49"}, {}, {size_needs}},
      // A bad later value leaves the earlier one.
      {{"--seconds", "true", "--seconds", "yes"}, {{"seconds", true}}, {"--seconds needs true or false"}},
      {{"--seconds", " true"}, {}, {"--seconds needs true or false"}},
      {{"--color", "e6f4ff"}, {{"color", Rgb{230, 244, 255}}}, {}},
      {{"--color", "#FFF"}, {}, {"--color needs a color like #rrggbb"}},
      {{"--timeformat", "auto"}, {{"timeformat", TimeFormat::Auto}}, {}},
      {{"--timeformat"}, {}, {"--timeformat needs auto, 12 or 24"}},
      {{"--look", "light"}, {{"look", std::string("light")}}, {}},
      {{"--look", "Light"}, {}, {"--look needs one of dark, light, dark2"}},
      // Not overrides: skipped in silence, and the word after them too.
      {{"--SIZE", "75", "--size=75", "-size", "75", "--", "--nosuch", "1", "size", "80", "c:\\face.svg"}, {}, {}},
      {{"---size", "75", "--size ", "75", " --size", "75"}, {}, {}},
  };
  for (const Case& c : cases) {
    // Collects only the settings target's warnings, and only for this case.
    CapturedLog log("quorvella_core::settings=warn");
    OptionMap overrides = parse_option_overrides(c.arguments, kTable);
    std::vector<std::string> lines = log.lines();
    std::string arguments = fmt::format("{}", fmt::join(c.arguments, " "));
    EXPECT_EQ(overrides, c.overrides) << arguments;
    // ASSERT stops the case before the loop below could index past a shorter list of lines.
    ASSERT_EQ(lines.size(), c.warnings.size()) << arguments;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], "WARN  quorvella_core::settings] " + c.warnings[i]) << arguments;
    }
  }
}

// With an empty table no argument is a known option, so "--size 75" yields nothing and logs no
// warning.
TEST(OptionOverrides, EmptyTableConsumesEverything) {
  const std::vector<std::string> arguments = {"--size", "75", "--seconds"};
  // The filter takes warnings from every target, so a warning from any module would show up here.
  CapturedLog log("warn");
  EXPECT_TRUE(parse_option_overrides(arguments, {}).empty());
  EXPECT_TRUE(log.lines().empty());
}

// merge_options starts from the stored map and lets each override replace a stored value or add a
// new name. Stored names the overrides lack, such as other, are kept.
TEST(OptionAssembly, MergeAndDefaults) {
  OptionMap stored = {{"size", std::int32_t{60}}, {"seconds", false}, {"other", std::string("kept")}};
  OptionMap overrides = {{"size", std::int32_t{75}}, {"color", Rgb{1, 2, 3}}};
  OptionMap merged = merge_options(stored, overrides);
  EXPECT_EQ(merged, (OptionMap{{"size", std::int32_t{75}},
                               {"seconds", false},
                               {"other", std::string("kept")},
                               {"color", Rgb{1, 2, 3}}}));
  // An override of another variant replaces the stored value all the same.
  EXPECT_EQ(merge_options(stored, {{"seconds", std::int32_t{1}}}).at("seconds"), OptionValue(std::int32_t{1}));

  // Present names keep their values, also of another variant than the table's kind.
  OptionMap filled = add_option_defaults({{"size", std::string("big")}, {"timeformat", TimeFormat::Hours12}}, kTable);
  // add_option_defaults adds each table name that is missing with its kind's default, in name
  // order. It never replaces a present value, even a string under a number option.
  EXPECT_EQ(filled, (OptionMap{{"backgroundcolor", Rgb{0, 0, 0}},
                               {"seconds", true},
                               {"timeformat", TimeFormat::Hours12},
                               {"color", Rgb{230, 244, 255}},
                               {"size", std::string("big")},
                               {"look", std::string("dark")}}));
  // An empty map with an empty table stays empty.
  EXPECT_EQ(add_option_defaults({}, {}), OptionMap{});
}

// resolve_time_format calls the system function once for each entry that holds Auto and puts its
// answer in place, so two Auto entries make two calls. Other variants stay as they are, including
// the string "auto", and a map with no Auto makes no call.
TEST(OptionAssembly, ResolveAutoOncePerEntry) {
  struct Case {
    OptionMap map;
    int calls;
    OptionMap resolved;
  };
  const Case cases[] = {
      {{{"timeformat", TimeFormat::Auto}, {"size", std::int32_t{90}}},
       1,
       {{"timeformat", TimeFormat::Hours12}, {"size", std::int32_t{90}}}},
      {{{"a", TimeFormat::Auto}, {"b", TimeFormat::Hours24}, {"c", TimeFormat::Auto}, {"d", std::string("auto")}},
       2,
       {{"a", TimeFormat::Hours12}, {"b", TimeFormat::Hours24}, {"c", TimeFormat::Hours12}, {"d", std::string("auto")}}},
      {{{"timeformat", TimeFormat::Hours24}}, 0, {{"timeformat", TimeFormat::Hours24}}},
      {{{"size", std::int32_t{0}}, {"seconds", false}}, 0, {{"size", std::int32_t{0}}, {"seconds", false}}},
      {{}, 0, {}},
  };
  for (const Case& c : cases) {
    int calls = 0;
    // Counts the calls and always answers Hours12, so each replaced entry is easy to see.
    OptionMap resolved = resolve_time_format(c.map, [&] {
      ++calls;
      return TimeFormat::Hours12;
    });
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(resolved, c.resolved);
  }
}

}  // namespace
}  // namespace quorvella
