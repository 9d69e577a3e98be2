/*
 * Tests loading and saving against an in-memory registry that can be seeded with raw values, made
 * to fail one operation on one name, and asked for its query buffer sizes and open handles. The
 * helpers build raw bytes: little-endian DWORDs, plain byte lists and ASCII widened to UTF-16LE.
 * Each case takes a fresh registry, and most cases check that no handle stays open afterwards.
 */
#include "settings_store.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "builtin_face.h"
#include "platform/registry/memory_registry.h"

namespace quorvella {
namespace {

using namespace registry;

// The key the built-in face's values are put under and read from; the expectations rely on
// settings_key_path giving this path.
const std::string kKey = "Software\\Quorvella\\Zemarot";

// Little-endian, so 50 becomes 32 00 00 00.
std::vector<std::byte> dword(std::uint32_t bits) {
  return {static_cast<std::byte>(bits & 0xff), static_cast<std::byte>((bits >> 8) & 0xff),
          static_cast<std::byte>((bits >> 16) & 0xff), static_cast<std::byte>(bits >> 24)};
}
// Each int is cut to one byte; used for odd lengths, big-endian words and hand-made multi-strings.
std::vector<std::byte> raw(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}
// UTF-16LE units of ASCII text, with the zero unit when `terminated`.
std::vector<std::byte> wide(std::string_view ascii, bool terminated = true) {
  std::vector<std::byte> out;
  for (char c : ascii) {
    out.push_back(static_cast<std::byte>(c));
    out.push_back(std::byte{0});
  }
  // The terminator is a zero unit of two bytes: "12" becomes 6 bytes, or 4 without it.
  if (terminated) out.insert(out.end(), {std::byte{0}, std::byte{0}});
  return out;
}

// Values and labels differ so a test can tell which one a stored text matched.
constexpr OptionChoice kShapes[] = {{"round", "Round"}, {"square", "Square corners"}};
// One choice option, "shape", whose default is "round".
constexpr OptionDef kChoiceTable[] = {{ChoiceKind{"round", kShapes}, "shape", "Shape"}};

// Each case stores one value and expects exactly that option back, converted, or nothing at all.
TEST(LoadSettings, ReadsEachKindByItsRules) {
  struct Case {
    const char* what;
    std::string_view name;
    Value stored;
    std::optional<OptionValue> read;
  };
  const Rgb sky{230, 244, 255};
  // Notable cases: 0xffffffff reads as -1 and falls below the range, two multi-strings join as
  // "1\n2", which no time format accepts, and REG_BINARY is refused even with valid text bytes.
  const Case cases[] = {
      {"a text is no Boolean", "seconds", {REG_SZ, wide("false")}, std::nullopt},
      {"any DWORD but 0 is true", "seconds", {REG_DWORD, dword(7)}, true},
      {"0 is false", "seconds", {REG_DWORD, dword(0)}, false},
      {"big-endian", "seconds", {REG_DWORD_BIG_ENDIAN, raw({0, 0, 0, 1})}, true},
      {"a DWORD must have 4 bytes", "seconds", {REG_DWORD, raw({1, 0})}, std::nullopt},
      {"in range", "size", {REG_DWORD, dword(50)}, std::int32_t{50}},
      {"above the range", "size", {REG_DWORD, dword(120)}, std::nullopt},
      {"all bits set is -1", "size", {REG_DWORD, dword(0xffffffff)}, std::nullopt},
      {"big-endian 75", "size", {REG_DWORD_BIG_ENDIAN, raw({0, 0, 0, 0x4b})}, std::int32_t{75}},
      {"a QWORD is no number", "size", {REG_QWORD, raw({75, 0, 0, 0, 0, 0, 0, 0})}, std::nullopt},
      {"without #", "color", {REG_SZ, wide("E6F4FF")}, sky},
      {"between blanks", "color", {REG_SZ, wide("  #E6F4FF  ")}, sky},
      {"three digits", "color", {REG_SZ, wide("#FFF")}, std::nullopt},
      {"a DWORD is no colour", "color", {REG_DWORD, dword(0xe6f4ff)}, std::nullopt},
      {"unterminated text", "color", {REG_SZ, wide("#e6f4ff", false)}, sky},
      {"an odd last byte", "color", {REG_SZ, [] { auto b = wide("#e6f4ff", false); b.push_back(std::byte{0x41}); return b; }()}, sky},
      {"expandable text, not expanded", "timeformat", {REG_EXPAND_SZ, wide("12")}, TimeFormat::Hours12},
      {"multi-text of one string", "timeformat", {REG_MULTI_SZ, raw({'2', 0, '4', 0, 0, 0, 0, 0})}, TimeFormat::Hours24},
      {"multi-text of two strings", "timeformat", {REG_MULTI_SZ, raw({'1', 0, 0, 0, '2', 0, 0, 0, 0, 0})}, std::nullopt},
      {"case matters", "timeformat", {REG_SZ, wide("Auto")}, std::nullopt},
      {"binary is no text", "timeformat", {REG_BINARY, wide("12")}, std::nullopt},
  };
  for (const Case& c : cases) {
    MemoryRegistry registry;
    registry.put(kKey, c.name, c.stored);
    OptionMap loaded = load_settings(registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS);
    EXPECT_EQ(get_option(loaded, c.name), c.read) << c.what;
    // A size of 0 or 1 shows that nothing but the stored value was read.
    EXPECT_EQ(loaded.size(), c.read ? 1u : 0u) << c.what;
    EXPECT_EQ(registry.open_handles(), 0u) << c.what;
  }
}

// Blanks around the stored text are ignored, but it must equal a choice's value exactly, never its
// label or another case.
TEST(LoadSettings, ChoicesMatchAValueNotALabel) {
  struct Case {
    std::string_view stored;
    std::optional<OptionValue> read;
  };
  const Case cases[] = {
      {" square ", std::string("square")},
      {"Square corners", std::nullopt},
      {"SQUARE", std::nullopt},
  };
  for (const Case& c : cases) {
    MemoryRegistry registry;
    // The key path follows the face name given to load_settings.
    registry.put("Software\\Quorvella\\Shapes", "shape", {REG_SZ, wide(c.stored)});
    EXPECT_EQ(get_option(load_settings(registry, "Shapes", kChoiceTable), "shape"), c.read) << c.stored;
  }
}

TEST(LoadSettings, ALongValueIsFetchedWithTheSizeTheRegistryTells) {
  MemoryRegistry registry;
  // wide(padded) is 1508 units, or 3016 bytes, so the first 2048-byte query is too small.
  const std::string padded = std::string(1500, ' ') + "#102030";
  registry.put(kKey, "color", {REG_SZ, wide(padded)});
  OptionMap loaded = load_settings(registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS);
  EXPECT_EQ(get_color(loaded, "color"), (Rgb{16, 32, 48}));
  // The registry records every query's buffer size from all options, not only the colour.
  const std::vector<std::size_t>& color_queries = registry.query_buffer_sizes();
  // Five options at 2048 bytes, one of them again at the size of the colour text.
  EXPECT_EQ(std::count(color_queries.begin(), color_queries.end(), 2048u), 5);
  EXPECT_EQ(std::count(color_queries.begin(), color_queries.end(), wide(padded).size()), 1);
}

TEST(LoadSettings, NoKeyOrAKeyThatCannotBeOpenedGivesNothing) {
  MemoryRegistry registry;
  EXPECT_TRUE(load_settings(registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS).empty());
  registry.put(kKey, "seconds", {REG_DWORD, dword(1)});
  // The value exists, yet with the open denied none of it is read.
  registry.fail(MemoryRegistry::Operation::Open, kKey, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(load_settings(registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS).empty());
  EXPECT_EQ(registry.open_handles(), 0u);
}

TEST(SaveSettings, WritesByTheValuesVariantAndDeletesWhatTheMapLacks) {
  MemoryRegistry registry;
  registry.put(kKey, "color", {REG_SZ, wide("#ffffff")});
  // A value outside the table must survive the save untouched.
  registry.put(kKey, "foreign", {REG_BINARY, raw({1, 2, 3})});
  OptionMap values{{"backgroundcolor", Rgb{0, 0, 0}},
                   {"seconds", true},
                   {"timeformat", TimeFormat::Auto},
                   {"size", true},  // the variant decides the type, not the option's kind
                   {"extra", std::int32_t{5}}};
  ASSERT_TRUE(save_settings(registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS, values).ok());
  EXPECT_EQ(registry.get(kKey, "backgroundcolor"), (Value{REG_SZ, wide("#000000")}));
  EXPECT_EQ(registry.get(kKey, "seconds"), (Value{REG_DWORD, dword(1)}));
  EXPECT_EQ(registry.get(kKey, "timeformat"), (Value{REG_SZ, wide("auto")}));
  EXPECT_EQ(registry.get(kKey, "size"), (Value{REG_DWORD, dword(1)}));
  // Deleted because the map holds no colour; "extra" is in the map but not in the table, so it is
  // never written.
  EXPECT_FALSE(registry.get(kKey, "color"));
  EXPECT_FALSE(registry.get(kKey, "extra"));
  EXPECT_EQ(registry.get(kKey, "foreign"), (Value{REG_BINARY, raw({1, 2, 3})}));
  // Again without a colour: the delete finds nothing and that is fine.
  ASSERT_TRUE(save_settings(registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS, values).ok());
  EXPECT_EQ(registry.open_handles(), 0u);

  // -3 is written although a load would reject it: saving checks no range, and the DWORD holds
  // fffffffd.
  values = {{"color", Rgb{230, 244, 255}}, {"size", std::int32_t{-3}}, {"timeformat", TimeFormat::Hours12}};
  ASSERT_TRUE(save_settings(registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS, values).ok());
  EXPECT_EQ(registry.get(kKey, "color"), (Value{REG_SZ, wide("#e6f4ff")}));
  EXPECT_EQ(registry.get(kKey, "size"), (Value{REG_DWORD, dword(0xfffffffd)}));
  EXPECT_EQ(registry.get(kKey, "timeformat"), (Value{REG_SZ, wide("12")}));
  // Written by the first save, deleted by this one because the map lacks it.
  EXPECT_FALSE(registry.get(kKey, "seconds"));
}

// The expected names follow the table's order (backgroundcolor, seconds, timeformat, color, size),
// so they show where each failure stopped the save.
TEST(SaveSettings, StopsAtTheFirstSystemError) {
  struct Case {
    const char* what;
    MemoryRegistry::Operation operation;
    const char* name;
    ErrorCode code;
    std::optional<std::string> error;
    std::vector<std::string> written;  // the values under the key afterwards
  };
  using Op = MemoryRegistry::Operation;
  const Case cases[] = {
      {"the key cannot be made", Op::Create, "Software\\Quorvella\\Zemarot", ERROR_ACCESS_DENIED,
       "Access is denied. (os error 5)", {}},
      {"a write fails", Op::Set, "timeformat", ERROR_DISK_FULL,
       "There is not enough space on the disk. (os error 112)", {"backgroundcolor", "seconds"}},
      {"a delete fails", Op::Delete, "color", ERROR_ACCESS_DENIED, "Access is denied. (os error 5)",
       {"backgroundcolor", "seconds", "timeformat"}},
      {"path not found counts as deleted", Op::Delete, "color", ERROR_PATH_NOT_FOUND, std::nullopt,
       {"backgroundcolor", "seconds", "timeformat", "size"}},
      {"invalid drive counts as deleted", Op::Delete, "color", ERROR_INVALID_DRIVE, std::nullopt,
       {"backgroundcolor", "seconds", "timeformat", "size"}},
      {"bad net path counts as deleted", Op::Delete, "color", ERROR_BAD_NETPATH, std::nullopt,
       {"backgroundcolor", "seconds", "timeformat", "size"}},
      {"bad net name counts as deleted", Op::Delete, "color", ERROR_BAD_NET_NAME, std::nullopt,
       {"backgroundcolor", "seconds", "timeformat", "size"}},
  };
  // There is no colour in the map, so its step is the delete that the Delete cases make fail.
  const OptionMap values{{"backgroundcolor", Rgb{1, 2, 3}},
                         {"seconds", false},
                         {"timeformat", TimeFormat::Hours24},
                         {"size", std::int32_t{60}}};
  for (const Case& c : cases) {
    MemoryRegistry registry;
    // The failure is keyed by operation and name: the key path for Create, a value name for Set
    // and Delete.
    registry.fail(c.operation, c.name, c.code);
    Status saved = save_settings(registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS, values);
    // A not-found code on the delete counts as success, and the save goes on to size.
    EXPECT_EQ(saved.ok(), !c.error) << c.what;
    if (c.error && !saved.ok()) {
      EXPECT_EQ(saved.error().message, *c.error) << c.what;
    }
    // Values written before the failing step are kept: a failed set of timeformat leaves
    // backgroundcolor and seconds.
    EXPECT_EQ(registry.names(kKey), c.written) << c.what;
    EXPECT_EQ(registry.open_handles(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace quorvella
