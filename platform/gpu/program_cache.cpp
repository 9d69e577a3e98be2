/*
 * Keeps byte values on disk under string keys, one file per key in a single folder, with each file
 * named by a hash of its key. Each file holds a four-byte tag, the key's length as a native 64-bit
 * integer, the key itself, and then the value. load reads the whole file and returns the value
 * only when the tag, length and key all match, so two keys whose hashes collide displace each
 * other rather than mix. store writes a temporary file and renames it over the key's file.
 */
#include "platform/gpu/program_cache.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "platform/env/env.h"

namespace quorvella::gpu {
namespace {

constexpr char kMagic[4] = {'Q', 'V', 'P', 'C'};
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

// FNV-1a: names files only; the key inside the file decides.
std::uint64_t name_hash(std::string_view key) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

class FileProgramCache final : public ProgramCache {
 public:
  explicit FileProgramCache(std::filesystem::path folder)
      : folder_(std::move(folder)), writer_(std::random_device{}()) {}

  std::optional<std::vector<std::byte>> load(std::string_view key) override {
    std::error_code error;
    const std::filesystem::path path = file_of(key);
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // The smallest file this key can have: tag, length field and key, with an empty value. For a
    // 10-byte key that is 4 + 8 + 10 = 22 bytes.
    const std::uintmax_t header = sizeof kMagic + sizeof(std::uint64_t) + key.size();
    if (error || size > kMaxFileBytes || size < header) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return std::nullopt;
    std::uint64_t key_size = 0;
    // The length field follows the tag in the machine's own byte order, as store writes it.
    std::memcpy(&key_size, bytes.data() + sizeof kMagic, sizeof key_size);
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 || key_size != key.size() ||
        std::string_view(bytes.data() + sizeof kMagic + sizeof key_size, key.size()) != key)
      return std::nullopt;
    const auto* value = reinterpret_cast<const std::byte*>(bytes.data()) + header;
    return std::vector<std::byte>(value, value + (bytes.size() - header));
  }

  void store(std::string_view key, std::span<const std::byte> value) override {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return;
    const std::filesystem::path path = file_of(key);
    std::filesystem::path temporary = path;
    // Its own name: other processes may store the same key meanwhile.
    temporary += fmt::format(".{:08x}.{}.tmp", writer_, next_.fetch_add(1));
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      const std::uint64_t key_size = key.size();
      out.write(kMagic, sizeof kMagic);
      out.write(reinterpret_cast<const char*>(&key_size), sizeof key_size);
      out.write(key.data(), std::streamsize(key.size()));
      out.write(reinterpret_cast<const char*>(value.data()), std::streamsize(value.size()));
      // Closing before the check flushes the buffered bytes, so a failed write or flush shows in
      // the stream state, and the partial temporary file is removed instead of renamed.
      out.close();
      if (!out) {
        std::filesystem::remove(temporary, error);
        return;
      }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
  }

 private:
  std::filesystem::path file_of(std::string_view key) const {
    return folder_ / fmt::format("{:016x}.bin", name_hash(key));
  }

  std::filesystem::path folder_;
  // writer_ is random for each cache object and next_ counts its stores, so temporaries of
  // different caches or threads get different names. next_ is atomic because store may run on
  // several threads.
  std::uint32_t writer_;
  std::atomic<std::uint64_t> next_{0};
};

}  // namespace

std::shared_ptr<ProgramCache> open_program_cache(std::filesystem::path folder) {
  return std::make_shared<FileProgramCache>(std::move(folder));
}

std::shared_ptr<ProgramCache> user_program_cache() {
  // A function-local static, built once on the first call. Every caller shares it, and it stays
  // nullptr when the environment gives no cache folder.
  static const std::shared_ptr<ProgramCache> cache = []() -> std::shared_ptr<ProgramCache> {
    std::optional<std::filesystem::path> folder = env::cache_folder();
    if (!folder) return nullptr;
    return open_program_cache(*folder / "quorvella" / "programs");
  }();
  return cache;
}

}  // namespace quorvella::gpu
