// The store on the system's registry, under Wine. Values are planted from
// outside with reg.exe importing a .reg file, as the registry editor does:
// Wine's `reg add` stores the number of a REG_DWORD_BIG_ENDIAN in
// little-endian byte order, so it cannot plant one. What the store saves is
// read back from reg.exe's export.
#include "settings_store.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "builtin_face.h"
#include "platform/registry/reg_file.h"
#include "platform/text/utf.h"
#include "platform/win32/text.h"
#include "tests/support/scratch_registry_windows.h"

namespace quorvella {
namespace {

namespace fs = std::filesystem;
using registry::Value;

// exported_value drops this many leading characters from a full key name before looking it up in
// the parsed export, so face keys must lie under this hive.
constexpr std::string_view kUserRoot = "HKEY_CURRENT_USER\\";

// Every helper builds its key names from scratch_.root(), so imports, exports and the loads and
// saves under test all meet under the same scratch key.
class SystemRegistry : public testing::Test {
 protected:
  // The key of a face as reg.exe names it.
  std::string face_key(std::string_view face) const {
    // The scratch root and settings_key_path(face) are joined by one backslash, giving the full
    // key name that reg.exe import and export take.
    return fmt::format("{}\\{}", scratch_.root(), settings_key_path(face));
  }

  // Imports the lines (of the registry editor's format, after its header) with reg.exe.
  void import(const std::string& lines) {
    // The file is UTF-16LE, starts with a byte-order mark, and puts the editor's version header
    // and a blank line before the given lines, the layout reg.exe import reads.
    const fs::path file = temporary_file("import.reg");
    std::u16string text(1, u'\ufeff');  // the byte-order mark
    text += text::utf8_to_utf16("Windows Registry Editor Version 5.00\r\n\r\n" + lines);
    const std::vector<std::byte> bytes = registry::utf16le_bytes(text);
    // Binary mode keeps the bytes exactly as encoded; the lines already carry their own "\r\n"
    // endings.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // ASSERT in a void helper returns only from import, not from the test, and the failure message
    // shows the lines that were imported.
    ASSERT_EQ(run_reg(fmt::format("import \"{}\"", win32::utf8_from_wide(file.wstring()))), 0) << lines;
    // The file is removed only when the import succeeded, because a failed ASSERT returns before
    // this line.
    fs::remove(file);
  }

  // The face's key as reg.exe exports it, read back.
  registry::RegFile exported(std::string_view face) {
    const fs::path file = temporary_file("export.reg");
    // /y lets reg.exe overwrite an earlier export file without asking; EXPECT is used because this
    // helper returns a value.
    EXPECT_EQ(run_reg(fmt::format("export \"{}\" \"{}\" /y", face_key(face), win32::utf8_from_wide(file.wstring()))),
              0);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    // The whole file is read as unconverted bytes into one string for RegFile::parse.
    bytes << in.rdbuf();
    in.close();
    fs::remove(file);
    registry::RegFile parsed = registry::RegFile::parse(bytes.str());
    // A damaged parse fails the test but is still returned, so callers go on looking up values in
    // it.
    EXPECT_FALSE(parsed.damaged());
    return parsed;
  }

  std::optional<Value> exported_value(std::string_view face, std::string_view name) {
    // The export names keys without the hive, so the hive prefix is cut before the lookup; nullopt
    // means the export has no such value.
    return exported(face).value(face_key(face).substr(kUserRoot.size()), name);
  }

  ScratchUserKey scratch_;
};

// REG_SZ data keeps its terminating NUL, so "auto" becomes five UTF-16 units, ten bytes.
Value text_value(std::string_view text) {
  std::u16string units = text::utf8_to_utf16(text);
  units.push_back(u'\0');
  return {registry::REG_SZ, registry::utf16le_bytes(units)};
}

// The bytes are laid out least significant first; 0xfffffffd gives fd,ff,ff,ff, which is -3 as a
// 32-bit signed number.
Value dword_value(std::uint32_t bits) {
  return {registry::REG_DWORD,
          {std::byte(bits & 0xff), std::byte((bits >> 8) & 0xff), std::byte((bits >> 16) & 0xff),
           std::byte(bits >> 24)}};
}

TEST_F(SystemRegistry, LoadsWhatTheRegistryEditorImported) {
  struct Case {
    const char* what;
    std::string line;
    std::string_view name;
    // nullopt means the stored value is rejected and left out of the loaded map.
    std::optional<OptionValue> read;
  };
  const Rgb sky{230, 244, 255};
  const Case cases[] = {
      {"a text is no Boolean", R"("seconds"="false")", "seconds", std::nullopt},
      {"any DWORD but 0 is true", R"("seconds"=dword:00000007)", "seconds", true},
      {"a DWORD of two bytes", R"("seconds"=hex(4):01,00)", "seconds", std::nullopt},
      {"above the range", R"("size"=dword:00000078)", "size", std::nullopt},
      {"all bits set is -1", R"("size"=dword:ffffffff)", "size", std::nullopt},
      {"big-endian 75", R"("size"=hex(5):00,00,00,4b)", "size", std::int32_t{75}},
      {"a QWORD is no number", R"("size"=hex(b):4b,00,00,00,00,00,00,00)", "size", std::nullopt},
      {"a colour without #", R"("color"="E6F4FF")", "color", sky},
      {"a colour between blanks", R"("color"="  #E6F4FF  ")", "color", sky},
      {"a colour beyond the first buffer", R"("color"=")" + std::string(1500, ' ') + R"(#102030")", "color",
       Rgb{16, 32, 48}},
      {"expandable text, not expanded", R"("timeformat"=hex(2):31,00,32,00,00,00)", "timeformat",
       TimeFormat::Hours12},
      {"multi-text of one string", R"("timeformat"=hex(7):32,00,34,00,00,00,00,00)", "timeformat",
       TimeFormat::Hours24},
      {"case matters", R"("timeformat"="Auto")", "timeformat", std::nullopt},
  };
  std::string lines;
  // Each case gets its own face key, so loading "case i" sees only that case's value, while all
  // cases are imported in one reg.exe run.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    lines += fmt::format("[{}]\r\n{}\r\n\r\n", face_key(fmt::format("case {}", i)), cases[i].line);
  }
  import(lines);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    OptionMap loaded = load_settings(registry::current_user(), fmt::format("case {}", i), BUILTIN_OPTIONS);
    EXPECT_EQ(get_option(loaded, c.name), c.read) << c.what;
    // A rejected value must add nothing, so the map holds one entry or none.
    EXPECT_EQ(loaded.size(), c.read ? 1u : 0u) << c.what;
  }
  // A face whose key is absent loads as an empty map.
  EXPECT_TRUE(load_settings(registry::current_user(), "no such face", BUILTIN_OPTIONS).empty());
}

TEST_F(SystemRegistry, SavesWhatTheRegistryEditorExports) {
  import(fmt::format("[{}]\r\n\"color\"=\"E6F4FF\"\r\n\"foreign\"=\"keep\"\r\n\r\n", face_key(BUILTIN_FACE_NAME)));
  OptionMap values = load_settings(registry::current_user(), BUILTIN_FACE_NAME, BUILTIN_OPTIONS);
  ASSERT_EQ(values, (OptionMap{{"color", Rgb{230, 244, 255}}}));
  values.insert({{"backgroundcolor", Rgb{32, 32, 32}},
                 {"seconds", false},
                 {"timeformat", TimeFormat::Auto},
                 {"size", std::int32_t{-3}}});
  ASSERT_TRUE(save_settings(registry::current_user(), BUILTIN_FACE_NAME, BUILTIN_OPTIONS, values).ok());
  struct Case {
    const char* name;
    std::optional<Value> value;
  };
  // Colours are saved lowercase with "#", Booleans and numbers as DWORDs, and the time format as
  // lowercase text.
  const Case saved[] = {
      {"backgroundcolor", text_value("#202020")},
      {"seconds", dword_value(0)},
      {"timeformat", text_value("auto")},
      {"color", text_value("#e6f4ff")},
      {"size", dword_value(0xfffffffd)},
      {"foreign", text_value("keep")},
  };
  for (const Case& c : saved) EXPECT_EQ(exported_value(BUILTIN_FACE_NAME, c.name), c.value) << c.name;

  // Without a colour the value goes; saving so again finds nothing to delete.
  values.erase("color");
  // The second round saves with "color" already gone, so deleting a missing value must still
  // succeed.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(save_settings(registry::current_user(), BUILTIN_FACE_NAME, BUILTIN_OPTIONS, values).ok()) << round;
    EXPECT_EQ(exported_value(BUILTIN_FACE_NAME, "color"), std::nullopt) << round;
    EXPECT_EQ(exported_value(BUILTIN_FACE_NAME, "foreign"), text_value("keep")) << round;
  }
}

TEST_F(SystemRegistry, AFailureGivesTheSystemsCodeAndTextAndKeepsWhatWasWritten) {
  // Key and value names longer than the system allows: ERROR_INVALID_PARAMETER,
  // whose text Wine words its own way ("Invalid parameter.").
  const std::string system_text = registry::current_user().error_text(87);
  // This shows the system supplied its own text for the code, so the comparisons below check that
  // this text is used.
  ASSERT_NE(system_text, "error 87");
  const std::string too_long(300, 'k');
  // A face name of 300 characters makes the key name longer than the registry permits.
  Status saved = save_settings(registry::current_user(), too_long, BUILTIN_OPTIONS, {{"seconds", true}});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, system_text + " (os error 87)");

  const std::string long_name(20000, 'v');
  // The second value name, of 20000 characters, is beyond what the registry allows for a value
  // name.
  const OptionDef table[] = {{BooleanKind{true}, "seconds", "Seconds"}, {BooleanKind{true}, long_name, "Long"}};
  saved = save_settings(registry::current_user(), "long", table, {{"seconds", true}, {long_name, true}});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, system_text + " (os error 87)");
  // "seconds" stays stored after the failure; what the save wrote before the error is not rolled
  // back.
  EXPECT_EQ(exported_value("long", "seconds"), dword_value(1));
}

}  // namespace
}  // namespace quorvella
