/*
 * Checks the file-backed program cache against real folders under the system temporary directory.
 * Each test gets a fresh root, made unique by the test name and a random number, and removed
 * before and after the test. The tests cover round trips through a second cache on the same
 * folder, files that are damaged, foreign, oversized or belong to another key, and a folder that
 * cannot be made.
 */
#include "platform/gpu/program_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

namespace quorvella::gpu {
namespace {

namespace fs = std::filesystem;

// Views text as value bytes; bytes("") gives an empty value.
std::vector<std::byte> bytes(std::string_view text) {
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

class ProgramCacheFolder : public testing::Test {
 protected:
  void SetUp() override {
    // Tests run side by side in processes of their own.
    root_ = fs::temp_directory_path() / ("quorvella-program-cache-" +
                                         std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                         "-" + std::to_string(std::random_device{}()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The one file of the folder.
  static fs::path only_file(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    // Once EXPECT_EQ has recorded a wrong count, an empty path is returned instead of reading
    // front() of an empty vector.
    return files.empty() ? fs::path() : files.front();
  }

  fs::path root_;
};

TEST_F(ProgramCacheFolder, KeepsEachKeysValueAcrossCachesOfTheFolder) {
  const fs::path folder = root_ / "made" / "when stored";
  auto cache = open_program_cache(folder);
  EXPECT_EQ(cache->load("vertex a"), std::nullopt) << "no folder yet";
  cache->store("vertex a", bytes("first"));
  cache->store("vertex a", bytes("second"));
  cache->store("vertex b", bytes(""));
  auto again = open_program_cache(folder);
  EXPECT_EQ(again->load("vertex a"), bytes("second"));
  EXPECT_EQ(again->load("vertex b"), bytes(""));
  EXPECT_EQ(again->load("vertex c"), std::nullopt);
  // Two keys make two files; a temporary file left beside them would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "no files left over";
}

TEST_F(ProgramCacheFolder, FilesNotOfTheKeyLoadAsNothing) {
  // Another key's file in the key's place: found by storing each in a folder of its own.
  open_program_cache(root_ / "other")->store("key b", bytes("b's value"));
  // This file keeps a valid tag, so load can reject it only at the key comparison.
  const fs::path other_file = only_file(root_ / "other");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
  };
  // Every case must fail in load. Ten bytes are fewer than the 17 that the tag, the length field
  // and the five-byte key need. The PNG text fails the tag. The oversized file fails the size
  // limit before anything is read.
  const Case cases[] = {
      {"cut short", [](const fs::path& file) { fs::resize_file(file, 10); }},
      {"empty", [](const fs::path& file) { fs::resize_file(file, 0); }},
      {"another format", [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "PNG and more bytes"; }},
      {"another key's", [&](const fs::path& file) { fs::copy_file(other_file, file, fs::copy_options::overwrite_existing); }},
      {"larger than 64 MiB", [](const fs::path& file) { fs::resize_file(file, (64u << 20) + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = root_ / c.what;
    auto cache = open_program_cache(folder);
    cache->store("key a", bytes("a's value"));
    ASSERT_EQ(cache->load("key a"), bytes("a's value"));
    c.spoil(only_file(folder));
    EXPECT_EQ(cache->load("key a"), std::nullopt);
    cache->store("key a", bytes("a's value"));
    EXPECT_EQ(cache->load("key a"), bytes("a's value")) << "stored over";
  }
}

TEST_F(ProgramCacheFolder, AFolderThatCannotBeMadeKeepsNothing) {
  // A plain file at this path makes create_directories fail for its programs subfolder, so store
  // writes nothing.
  std::ofstream(root_.string() + "-file") << "a file where the folder would be";
  auto cache = open_program_cache(fs::path(root_.string() + "-file") / "programs");
  cache->store("key", bytes("value"));
  EXPECT_EQ(cache->load("key"), std::nullopt);
  // This path lies beside root_, not inside it, so TearDown would not remove it.
  fs::remove(root_.string() + "-file");
}

}  // namespace
}  // namespace quorvella::gpu
