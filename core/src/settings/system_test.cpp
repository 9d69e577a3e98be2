/*
 * Tests system_time_format against a fake locale that returns a fixed time pattern and counts how
 * often it is read. Each test compares the info lines written to stderr with the lines it expects.
 * The second test goes through merge_options and resolve_time_format and checks that the locale is
 * read only when an override sets the time format to Auto.
 */
#include "settings/system.h"

#include <gtest/gtest.h>

#include "platform/log/log.h"

namespace quorvella {
namespace {

// Returns the pattern it was built with and counts each read, so a test can check that the locale
// was asked once or not at all.
class FakeLocale final : public locale::Locale {
 public:
  explicit FakeLocale(std::optional<std::string> pattern) : pattern_(std::move(pattern)) {}
  std::optional<std::string> time_pattern() const override {
    ++calls;
    return pattern_;
  }
  // Mutable because time_pattern is const; the count is public for the tests to read.
  mutable int calls = 0;

 private:
  std::optional<std::string> pattern_;
};

class SystemTimeFormat : public testing::Test {
 protected:
  void SetUp() override {
    // Lets the system module's info lines through and starts capturing stderr; each test must end
    // the capture with GetCapturedStderr.
    log::configure(log::Settings{.filter = "quorvella_core::settings::system=info", .style = "never"});
    testing::internal::CaptureStderr();
  }
  // Puts back the default log settings, so later tests are not affected by this filter.
  void TearDown() override { log::configure(log::Settings{}); }
  static std::string info_line(const char* hours) {
    // The expected line after its time stamp is dropped; it begins with the space that followed
    // the stamp.
    return fmt::format(" INFO  quorvella_core::settings::system] System time format: {} hours\n", hours);
  }
};

TEST_F(SystemTimeFormat, AnyLowerCaseTMeansTwelveHours) {
  struct Case {
    std::optional<std::string> pattern;
    TimeFormat format;
  };
  // Only a lowercase t counts, wherever it is: "H:mm 'at'" gives 12 hours, while "TT", the empty
  // pattern and no pattern give 24.
  const Case cases[] = {
      {"HH:mm:ss", TimeFormat::Hours24},
      {"h:mm:ss tt", TimeFormat::Hours12},
      {"tt h:mm:ss", TimeFormat::Hours12},
      {"H:mm 'at'", TimeFormat::Hours12},
      {"h:mm:ss", TimeFormat::Hours24},
      {"h:mm:ss TT", TimeFormat::Hours24},
      {"H\u6642mm\u5206ss\u79d2", TimeFormat::Hours24},
      {"", TimeFormat::Hours24},
      {std::nullopt, TimeFormat::Hours24},
  };
  std::string expected_log;
  for (const Case& c : cases) {
    FakeLocale locale(c.pattern);
    EXPECT_EQ(system_time_format(locale), c.format) << c.pattern.value_or("(none)");
    EXPECT_EQ(locale.calls, 1);
    expected_log += info_line(c.format == TimeFormat::Hours12 ? "12" : "24");
  }
  std::string log = testing::internal::GetCapturedStderr();
  // Drop the time stamps.
  std::string lines;
  // Keeps each line from its first space on, which turns a stamped line into the form info_line
  // builds; every captured line is taken to end in a newline.
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start) + 1;
    std::string line = log.substr(start, end - start);
    lines += line.substr(line.find(' '));
    start = end;
  }
  EXPECT_EQ(lines, expected_log);
}

TEST_F(SystemTimeFormat, AssemblyAsksOnlyForAuto) {
  FakeLocale locale("h:mm:ss tt");
  // Each call reads the fake's pattern, so locale.calls shows whether resolve_time_format asked
  // the system at all.
  auto system = [&] { return system_time_format(locale); };

  OptionMap stored = {{"timeformat", TimeFormat::Hours24}, {"size", std::int32_t{60}}};
  OptionMap settings = resolve_time_format(merge_options(stored, {}), system);
  EXPECT_EQ(get_time_format(settings, "timeformat"), TimeFormat::Hours24);
  // A stored Hours24 with no override needs no system lookup, so nothing is read and nothing is
  // logged.
  EXPECT_EQ(locale.calls, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The earlier GetCapturedStderr ended the capture, so it is started again before the Auto case.
  testing::internal::CaptureStderr();
  settings = resolve_time_format(merge_options(stored, {{"timeformat", TimeFormat::Auto}}), system);
  EXPECT_EQ(get_time_format(settings, "timeformat"), TimeFormat::Hours12);
  EXPECT_EQ(locale.calls, 1);
  EXPECT_TRUE(testing::internal::GetCapturedStderr().ends_with(info_line("12")));
}

}  // namespace
}  // namespace quorvella
