/*
 * Saves five values for the built-in face through the file-backed registry, in a temporary folder
 * named after the process id. It then loads them back and expects the same map. The folder is
 * removed before the run and after it.
 */
#include "settings_store.h"

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "builtin_face.h"
#include "platform/registry/file_registry.h"

namespace quorvella {
namespace {

TEST(SettingsStore, RoundTripThroughTheSettingsFile) {
  const auto folder = std::filesystem::temp_directory_path() / fmt::format("settings-store-{}", ::getpid());
  std::filesystem::remove_all(folder);
  auto registry = registry::open_file_registry(folder);
  const OptionMap values{{"backgroundcolor", Rgb{32, 32, 32}},
                         {"seconds", false},
                         {"timeformat", TimeFormat::Auto},
                         {"color", Rgb{230, 244, 255}},
                         {"size", std::int32_t{75}}};
  ASSERT_TRUE(save_settings(*registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS, values).ok());
  EXPECT_EQ(load_settings(*registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS), values);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvella
