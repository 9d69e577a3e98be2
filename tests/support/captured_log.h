// The log lines written while a CapturedLog lives, for tests of warnings.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/log.h"

namespace quorvella {

class CapturedLog {
 public:
  // `filter` as in QUORVELLA_LOG ("warn", "quorvella_core::svg=debug").
  explicit CapturedLog(const char* filter) {
    log::configure(log::Settings{.filter = filter, .style = "never"});
    testing::internal::CaptureStderr();
  }
  ~CapturedLog() { log::configure(log::Settings{}); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // The messages of the lines so far, without time, level and target; ends
  // the capture, so call it once (this or lines()).
  std::vector<std::string> messages() { return cut_lines("] ", 2); }
  // The lines so far without their time: "WARN  target] message"; ends the capture.
  std::vector<std::string> lines() { return cut_lines(" ", 1); }

 private:
  std::vector<std::string> cut_lines(const char* after, size_t skip) {
    std::istringstream text(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find(after) + skip));
    return lines;
  }
};

}  // namespace quorvella
