/*
 * Tests of the export-format reader and writer. They read the same text in both encodings and
 * check that every value type gives the expected type and bytes. They check that written output
 * matches the registry editor's layout byte for byte, that edits leave untouched lines exactly as
 * read, and that damaged input still yields its good values and rewrites to a file that reads
 * undamaged. Expected texts are written as UTF-8 with LF and turned into the exported form by
 * as_exported, so one literal serves both encodings.
 */
#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>

#include "platform/text/utf.h"
#include "tests/support/bytes.h"

namespace quorvella::registry {
namespace {

// UTF-8 text with LF line ends as the registry editor writes it: UTF-16LE,
// byte-order mark, CRLF.
std::string as_exported(std::string_view text) {
  // The byte-order mark FF FE marks the text as UTF-16LE rather than UTF-8 for parse.
  std::string out = "\xff\xfe";
  for (char16_t u : text::utf8_to_utf16(text)) {
    // A CR unit is written before each LF, so "a\nb" becomes the units a, CR, LF, b; the LF itself
    // is written by the two lines below.
    if (u == u'\n') out.append("\r\0", 2);
    // Low byte first: the unit 0x00fc for ü becomes the bytes FC 00.
    out.push_back(static_cast<char>(u & 0xff));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// One definition of each type plus the cases the reader must handle: a comment line, spaces around
// '=', a hex continuation ending in a backslash, escapes inside quotes, @ for the default value, a
// non-ASCII name, a deletion, one name defined twice in different case, and a key under another
// root, which is not read.
constexpr std::string_view kEveryType = R"(Windows Registry Editor Version 5.00

; a comment
[HKEY_CURRENT_USER\Software\Quorvella\Zemarot]
"backgroundcolor"="#202020"
"seconds"=dword:00000007
"size"=hex(5):00,00,00,4b
"q"=hex(b):01,00,00,00,00,00,00,00
"expand"=hex(2):31,00,32,00,00,00
"multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"bin" = hex:01,02,\
    03
"esc"="a\\b\"c"
@="default"
"none"=hex(0):
"Café"="ü😀"
"gone"=-
"twice"=dword:1
"TWICE"=dword:2

[HKEY_LOCAL_MACHINE\Software\Quorvella\Zemarot]
"other"=dword:00000009
)";

TEST(RegFile, ReadsEveryValueTypeInBothEncodings) {
  // Lookups ignore case, so "SIZE" finds "size". "twice" gives the 2 of the later "TWICE" line
  // because the last definition wins. "gone" is a deletion and reads as none. "other" sits under
  // HKEY_LOCAL_MACHINE, so it is never found under this path.
  const std::pair<const char*, std::optional<Value>> expected[] = {
      {"backgroundcolor", Value{REG_SZ, bytes({'#', 0, '2', 0, '0', 0, '2', 0, '0', 0, '2', 0, '0', 0, 0, 0})}},
      {"seconds", Value{REG_DWORD, bytes({7, 0, 0, 0})}},
      {"SIZE", Value{REG_DWORD_BIG_ENDIAN, bytes({0, 0, 0, 0x4b})}},
      {"q", Value{REG_QWORD, bytes({1, 0, 0, 0, 0, 0, 0, 0})}},
      {"expand", Value{REG_EXPAND_SZ, bytes({'1', 0, '2', 0, 0, 0})}},
      {"multi", Value{REG_MULTI_SZ, bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})}},
      {"bin", Value{REG_BINARY, bytes({1, 2, 3})}},
      {"esc", Value{REG_SZ, bytes({'a', 0, '\\', 0, 'b', 0, '"', 0, 'c', 0, 0, 0})}},
      {"", Value{REG_SZ, bytes({'d', 0, 'e', 0, 'f', 0, 'a', 0, 'u', 0, 'l', 0, 't', 0, 0, 0})}},
      {"none", Value{REG_NONE, {}}},
      {"Caf\u00e9", Value{REG_SZ, bytes({0xfc, 0, 0x3d, 0xd8, 0x00, 0xde, 0, 0})}},
      {"gone", std::nullopt},
      {"twice", Value{REG_DWORD, bytes({2, 0, 0, 0})}},
      {"other", std::nullopt},
  };
  // Once as UTF-8 with LF and once as exported, so both decodings must yield the same values.
  for (const std::string& file : {std::string(kEveryType), as_exported(kEveryType)}) {
    RegFile parsed = RegFile::parse(file);
    EXPECT_FALSE(parsed.damaged());
    for (const auto& [name, value] : expected) {
      EXPECT_EQ(parsed.value("Software\\Quorvella\\Zemarot", name), value) << name;
    }
    EXPECT_TRUE(parsed.value("Software\\Quorvella\\Zemarot", "other") == std::nullopt);
  }
}

TEST(RegFile, WritesAsTheRegistryEditorDoes) {
  RegFile file;
  const std::string key = "Software\\Quorvella\\Zemarot";
  file.set_value(key, "color", {REG_SZ, bytes({'#', 0, 'e', 0, '6', 0, 0, 0})});
  file.set_value(key, "a\"b\\", {REG_SZ, bytes({'"', 0, 0, 0})});
  file.set_value(key, "size", {REG_DWORD, bytes({0x5a, 0, 0, 0})});
  file.set_value(key, "big", {REG_DWORD_BIG_ENDIAN, bytes({0, 0, 0, 0x4b})});
  // Text holding a line break is not written as a quoted string; the expected output shows it as
  // hex(1) bytes instead.
  file.set_value(key, "lines", {REG_SZ, bytes({'a', 0, '\n', 0, 0, 0})});
  file.set_value(key, "", {REG_QWORD, bytes({1, 0, 0, 0, 0, 0, 0, 0})});
  // Thirty bytes wrap: the first line holds 22 bytes and a trailing backslash (78 characters with
  // the name), the next is indented by two spaces and holds the other 8.
  file.set_value(key, "long", {REG_BINARY, std::vector<std::byte>(30, std::byte{0xab})});
  // A key added after the values gets its own section at the end, closed by the blank line that
  // follows every section.
  file.add_key("Software\\Quorvella");
  EXPECT_EQ(file.serialize(), as_exported(
                                  "Windows Registry Editor Version 5.00\n"
                                  "\n"
                                  "[HKEY_CURRENT_USER\\Software\\Quorvella\\Zemarot]\n"
                                  "\"color\"=\"#e6\"\n"
                                  "\"a\\\"b\\\\\"=\"\\\"\"\n"
                                  "\"size\"=dword:0000005a\n"
                                  "\"big\"=hex(5):00,00,00,4b\n"
                                  "\"lines\"=hex(1):61,00,0a,00,00,00\n"
                                  "@=hex(b):01,00,00,00,00,00,00,00\n"
                                  "\"long\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
                                  "  ab,ab,ab,ab,ab,ab,ab,ab\n"
                                  "\n"
                                  "[HKEY_CURRENT_USER\\Software\\Quorvella]\n"
                                  "\n"));
  // Reading the output back must give the same values and the same bytes, so repeated rewrites are
  // stable.
  RegFile again = RegFile::parse(file.serialize());
  EXPECT_FALSE(again.damaged());
  EXPECT_EQ(again.value(key, "long"), (Value{REG_BINARY, std::vector<std::byte>(30, std::byte{0xab})}));
  EXPECT_EQ(again.serialize(), file.serialize());
}

TEST(RegFile, KeepsWhatItDoesNotChangeLineForLine) {
  RegFile file = RegFile::parse(as_exported(kEveryType));
  const std::string key = "Software\\Quorvella\\Zemarot";
  // A differently cased name rewrites the existing line in place and takes the new spelling, as
  // the expected "SECONDS" line shows.
  file.set_value(key, "SECONDS", {REG_DWORD, bytes({0, 0, 0, 0})});
  // "twice" has two definitions differing in case: the last one is rewritten in the padded dword
  // form and the earlier one is dropped.
  file.set_value(key, "twice", {REG_DWORD, bytes({3, 0, 0, 0})});
  EXPECT_TRUE(file.delete_value(key, "bin"));
  // A deletion counts as no value, so this is false, yet the expected text shows the "gone" line
  // removed all the same.
  EXPECT_FALSE(file.delete_value(key, "gone"));
  // A new value goes to the end of the key's last section, which here means right after the
  // rewritten "twice".
  file.set_value(key, "new", {REG_DWORD, bytes({1, 0, 0, 0})});
  std::string expected(kEveryType);
  auto replace = [&](std::string_view from, std::string_view to) {
    auto at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("\"seconds\"=dword:00000007", "\"SECONDS\"=dword:00000000");
  // The whole definition goes, continuation line included, because an item keeps all of its lines
  // together.
  replace("\"bin\" = hex:01,02,\\\n    03\n", "");
  replace("\"gone\"=-\n", "");
  replace("\"twice\"=dword:1\n\"TWICE\"=dword:2\n", "\"twice\"=dword:00000003\n\"new\"=dword:00000001\n");
  EXPECT_EQ(file.serialize(), as_exported(expected));
}

TEST(RegFile, ReadsWhatItCanOfADamagedFile) {
  struct Case {
    const char* what;
    std::string file;
  };
  const std::string header = "Windows Registry Editor Version 5.00\n\n";
  const std::string key = "[HKEY_CURRENT_USER\\k]\n";
  const std::string good = "\"good\"=dword:00000001\n";
  // Each case breaks one thing and still holds "good"=1 under key k, which must be read. In "a
  // continuation at the end" the first good line sits outside any key. In the last case a later 2
  // follows a key line that does not parse, so it must not override the 1.
  const Case cases[] = {
      {"no header", key + good},
      {"old header", "REGEDIT4\n\n" + key + good},
      {"a stray line", header + key + "garbage\n" + good},
      {"a value outside any key", header + "\"x\"=dword:1\n" + key + good},
      {"an open string", header + key + "\"x\"=\"abc\n" + good},
      {"an unknown escape", header + key + "\"x\"=\"a\\qb\"\n" + good},
      {"a long dword", header + key + "\"x\"=dword:123456789\n" + good},
      {"a bad byte", header + key + "\"x\"=hex:01,xyz\n" + good},
      {"a type without its parenthesis", header + key + "\"x\"=hex(2:01\n" + good},
      {"text after a string", header + key + "\"x\"=\"a\" b\n" + good},
      {"a continuation at the end", header + good + key + good + "\"x\"=hex:01,\\"},
      {"broken UTF-8", header + key + "\"x\"=\"\xff\"\n" + good},
      {"a broken key line, its values unread", header + key + good + "[HKEY_CURRENT_USER\\k\n\"good\"=dword:2\n"},
  };
  for (const Case& c : cases) {
    RegFile file = RegFile::parse(c.file);
    EXPECT_TRUE(file.damaged()) << c.what;
    EXPECT_EQ(file.value("k", "good"), (Value{REG_DWORD, bytes({1, 0, 0, 0})})) << c.what;
    // Serializing leaves out the damaged lines, so the rewrite must read cleanly and keep the same
    // good value.
    RegFile rewritten = RegFile::parse(file.serialize());
    EXPECT_FALSE(rewritten.damaged()) << c.what;
    EXPECT_EQ(rewritten.value("k", "good"), file.value("k", "good")) << c.what;
  }
  // One extra byte after UTF-16 text leaves half a unit, which must mark the file damaged.
  std::string odd = as_exported(header + key + good) + "x";
  EXPECT_TRUE(RegFile::parse(odd).damaged());
}

TEST(RegFile, KeyAndNameChecks) {
  EXPECT_TRUE(valid_key_path("Software\\Quorvella\\Zemarot"));
  EXPECT_TRUE(valid_key_path(""));
  // Rejected: an empty part at the start, at the end or in the middle, a control character, and
  // bytes that are not UTF-8; the empty path is the root and is accepted.
  for (const char* bad : {"\\Software", "Software\\", "a\\\\b", "a\nb", "\xff"}) EXPECT_FALSE(valid_key_path(bad)) << bad;
  // Quotes and backslashes are allowed in names because the writer escapes them.
  EXPECT_TRUE(valid_value_name("a \"quoted\" \\ name"));
  EXPECT_FALSE(valid_value_name("two\nlines"));
}

}  // namespace
}  // namespace quorvella::registry
