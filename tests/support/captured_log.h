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
  // the capture, so call it once.
  std::vector<std::string> messages() {
    std::istringstream text(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
  }
};

}  // namespace quorvella
