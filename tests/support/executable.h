// Tests that run the screensaver executable: a fresh folder for its settings
// and output, and its environment without the caller's log variables.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace quorvella {

class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / fmt::format("quorvella-main-{}", ::getpid());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The settings in the folder, no log variables, and `more` over that.
  Environment env(std::initializer_list<std::pair<const std::string, std::optional<std::string>>> more = {}) const {
    Environment vars{{"XDG_CONFIG_HOME", (folder_ / "config").string()},
                     {"QUORVELLA_LOG", std::nullopt},
                     {"QUORVELLA_LOG_FILE", std::nullopt},
                     {"NO_AT_BRIDGE", "1"}};
    for (const auto& [name, value] : more) vars[name] = value;
    return vars;
  }

  // The executable with these arguments, its error stream in the folder.
  Program run(const std::vector<std::string>& arguments, const Environment& env) const {
    std::vector<std::string> command{QUORVELLA_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Program(command, env, folder_ / "stderr");
  }

  std::filesystem::path folder_;
};

}  // namespace quorvella
