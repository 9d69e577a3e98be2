#include "platform/locale/locale_linux.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/locale/locale.h"
#include "tests/support/environment_linux.h"

namespace quorvella::locale {
namespace {

TEST(StrftimePattern, Translation) {
  struct Case {
    std::string_view strftime;
    std::string_view pattern;
  };
  // The first ones are T_FMT texts of real locales.
  const Case cases[] = {
      {"%r", "h:mm:ss tt"},                          // en_US
      {"%T", "HH:mm:ss"},                            // de_DE, en_GB
      {"%H:%M:%S", "H:mm:ss"},                       // C
      {"%I:%M:%S %p %Z", "h:mm:ss tt "},             // en_IN
      {"%Z %I:%M:%S %p", " h:mm:ss tt"},             // ar_EG
      {"%l:%M:%S %p", "h:mm:ss tt"},                 // en_CA
      {"%k:%M:%S", "H:mm:ss"},
      {"%OI:%OM:%OS %p", "h:mm:ss tt"},
      {"%OH:%OM:%OS", "H:mm:ss"},                    // fa_IR
      {"kl. %H.%M %z", "kl. H.mm "},                 // da_DK style
      {"%H\u6642%M\u5206%S\u79d2", "H\u6642mm\u5206ss\u79d2"},  // ja_JP
      {"%p %I\u6642%M\u5206%S\u79d2 %Z", "tt h\u6642mm\u5206ss\u79d2 "},
      {"%R", "HH:mm"},
      {"%l:%M %P", "h:mm tt"},
      {"%-I:%M", "h:mm"},
      {"%_H:%02M:%^p", "H:mm:tt"},
      // A tab conversion is a tab, never the AM/PM letter.
      {"%H%t%M%n%%", "H\tmm\n%"},
      {"%c %D %a", "  "},
      {"100%", "100%"},
      {"%E", "%E"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(time_pattern_from_strftime(c.strftime), c.pattern) << c.strftime;
}

TEST(StrftimePattern, CharacterSets) {
  EXPECT_EQ(to_utf8("%H\xae\xc9%M\xa4\xc0%S\xac\xed", "BIG5"), "%H\u6642%M\u5206%S\u79d2");
  EXPECT_EQ(to_utf8("%H\xbb\xfe%M", "EUC-JP"), "%H\u6642%M");
  EXPECT_EQ(to_utf8("%H:%M", "ANSI_X3.4-1968"), "%H:%M");
  EXPECT_EQ(to_utf8("caf\xe9", "ISO-8859-1"), "caf\u00e9");
  EXPECT_EQ(to_utf8("", "UTF-8"), "");
  EXPECT_EQ(to_utf8("\xff", "UTF-8"), std::nullopt);
  EXPECT_EQ(to_utf8("\x80", "ANSI_X3.4-1968"), std::nullopt);
  EXPECT_EQ(to_utf8("x", "NO-SUCH-CHARSET"), std::nullopt);
  // Longer than the first guess of the output size.
  std::string long_text(1000, '\xe9');
  std::optional<std::string> converted = to_utf8(long_text, "ISO-8859-1");
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->size(), 2000u);
}

// Sets the locale variables for one test and puts them back.
class UserLocale : public testing::Test {
 protected:
  void SetUp() override {
    for (const ScopedVariable& variable : saved_) variable.set(nullptr);
  }
  static void set(const char* name, const char* value) { setenv(name, value, 1); }

 private:
  const ScopedVariable saved_[4]{ScopedVariable("LC_ALL"), ScopedVariable("LC_TIME"), ScopedVariable("LANG"),
                                 ScopedVariable("LOCPATH")};
};

TEST_F(UserLocale, NamedByTheEnvironment) {
  EXPECT_EQ(user_locale().time_pattern(), "H:mm:ss");
  set("LC_ALL", "C.UTF-8");
  EXPECT_EQ(user_locale().time_pattern(), "H:mm:ss");
  set("LC_ALL", "xx_NO.UTF-8");
  EXPECT_EQ(user_locale().time_pattern(), std::nullopt);
  // LC_ALL before LC_TIME before LANG; empty ones do not count.
  set("LC_ALL", "");
  set("LC_TIME", "xx_NO.UTF-8");
  set("LANG", "C.UTF-8");
  EXPECT_EQ(user_locale().time_pattern(), std::nullopt);
  set("LC_TIME", "");
  EXPECT_EQ(user_locale().time_pattern(), "H:mm:ss");
  set("LC_ALL", "POSIX");
  EXPECT_EQ(user_locale().time_pattern(), "H:mm:ss");
}

TEST_F(UserLocale, RealLocales) {
  // Compiled from the system's locale sources into a folder of our own.
  // One folder per process: the test runs in several builds at once.
  std::string templ = (std::filesystem::path(testing::TempDir()) / "quorvella-locales-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  std::filesystem::path folder(templ);
  struct Case {
    const char* source;
    const char* charmap;
    const char* name;
    const char* pattern;
  };
  const Case cases[] = {
      {"en_US", "UTF-8", "en_US.UTF-8", "h:mm:ss tt"},
      {"de_DE", "UTF-8", "de_DE.UTF-8", "HH:mm:ss"},
      {"ja_JP", "EUC-JP", "ja_JP.EUC-JP", "H\u6642mm\u5206ss\u79d2"},
  };
  for (const Case& c : cases) {
    std::string command =
        fmt::format("localedef -i {} -f {} '{}' >/dev/null 2>&1", c.source, c.charmap, (folder / c.name).string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  set("LOCPATH", folder.c_str());
  for (const Case& c : cases) {
    set("LANG", c.name);
    EXPECT_EQ(user_locale().time_pattern(), c.pattern) << c.name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvella::locale
