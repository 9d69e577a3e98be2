/*
 * The Linux form of the current user's registry, kept in one export-format file in a per-user
 * settings folder. Each call reads the file again, so changes by other processes are seen. Reads
 * take no lock, while every change goes through change(): it takes an exclusive flock on a side
 * lock file, rereads, edits, then writes a temporary file and renames it over the old one, so a
 * reader sees either the old file or the new one whole. A damaged file is first kept under a dated
 * name, then what could be read is written anew.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/env/env.h"
#include "platform/log/log.h"
#include "platform/registry/file_registry.h"
#include "platform/registry/reg_file.h"

namespace quorvella::registry {
namespace {

const log::Target kLog{"quorvella_platform::registry"};

ErrorCode from_errno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_IO_DEVICE;
  }
}

// A file descriptor, closed when this goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Swapping hands the old descriptor to other, which closes it when it goes.
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives up ownership so the caller can close the descriptor itself and check the result, as
  // write does.
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure; otherwise the loop could repeat forever. Partial
    // writes just advance.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// mkdir -p with 0700 for the folders it makes.
ErrorCode make_folders(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return ERROR_SUCCESS;
  // Recursion stops at a folder that exists or at the root, whose parent_path is itself.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (ErrorCode code = make_folders(folder.parent_path()); code != ERROR_SUCCESS) return code;
  }
  // EEXIST is accepted because another process may make the folder between the check and mkdir.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return from_errno(errno);
  return ERROR_SUCCESS;
}

class FileRegistry final : public Registry {
 public:
  explicit FileRegistry(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  ErrorCode open_key(std::string_view path, Access access, KeyHandle& key) override {
    key = 0;
    // The path is checked before any file access, so a bad path gives ERROR_INVALID_PARAMETER even
    // when no settings file exists.
    if (!valid_key_path(path)) return ERROR_INVALID_PARAMETER;
    RegFile file;
    // With no settings file, read gives ERROR_FILE_NOT_FOUND, the same answer as a missing key.
    if (ErrorCode code = read(file); code != ERROR_SUCCESS) return code;
    if (!file.has_key(path)) return ERROR_FILE_NOT_FOUND;
    // The handle keeps only the path and access; later calls look the key up by path in a fresh
    // read.
    key = handles_.add(path, access);
    return ERROR_SUCCESS;
  }

  ErrorCode create_key(std::string_view path, KeyHandle& key) override {
    key = 0;
    if (!valid_key_path(path)) return ERROR_INVALID_PARAMETER;
    ErrorCode code = change([&](RegFile& file) {
      // Returning false skips the write when the key already exists, unless the file is damaged.
      if (file.has_key(path)) return false;
      file.add_key(path);
      return true;
    });
    if (code != ERROR_SUCCESS) return code;
    // A created key is always opened with Access::All, matching KEY_ALL_ACCESS.
    key = handles_.add(path, Access::All);
    return ERROR_SUCCESS;
  }

  QueryResult query_value(KeyHandle key, std::string_view name, std::span<std::byte> buffer) override {
    const KeyTable::Open* open = handles_.find(key);
    if (open == nullptr) return {ERROR_INVALID_HANDLE, REG_NONE, 0};
    RegFile file;
    // Reads take no lock; the rename in write ensures this sees a whole file.
    if (ErrorCode code = read(file); code != ERROR_SUCCESS) return {code, REG_NONE, 0};
    auto value = file.value(open->path, name);
    if (!value) return {ERROR_FILE_NOT_FOUND, REG_NONE, 0};
    return copy_value_out(*value, buffer);
  }

  ErrorCode set_value(KeyHandle key, std::string_view name, ValueType type,
                      std::span<const std::byte> data) override {
    const KeyTable::Open* open = nullptr;
    if (ErrorCode code = handles_.writable(key, open); code != ERROR_SUCCESS) return code;
    // The handle is checked before the name, so a bad handle reports ERROR_INVALID_HANDLE first.
    if (!valid_value_name(name)) return ERROR_INVALID_PARAMETER;
    Value value{type, {data.begin(), data.end()}};
    return change([&](RegFile& file) {
      file.set_value(open->path, name, value);
      return true;
    });
  }

  ErrorCode delete_value(KeyHandle key, std::string_view name) override {
    const KeyTable::Open* open = nullptr;
    if (ErrorCode code = handles_.writable(key, open); code != ERROR_SUCCESS) return code;
    bool found = false;
    ErrorCode code = change([&](RegFile& file) {
      // found carries the result out of the edit; when it is false nothing is written and
      // ERROR_FILE_NOT_FOUND follows.
      found = file.delete_value(open->path, name);
      return found;
    });
    if (code != ERROR_SUCCESS) return code;
    return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }

  ErrorCode close_key(KeyHandle key) override { return handles_.close(key); }

  std::string error_text(ErrorCode code) const override { return standard_error_text(code); }

 private:
  std::filesystem::path file_path() const { return *folder_ / kSettingsFileName; }

  // The file as it is now; a missing file is an empty one (and the error
  // ERROR_FILE_NOT_FOUND unless `missing_is_empty`).
  ErrorCode read(RegFile& file, bool missing_is_empty = false) const {
    if (!folder_) return ERROR_PATH_NOT_FOUND;
    Fd fd(::open(file_path().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
      // Only change() passes missing_is_empty, so the first change starts from an empty file.
      if (errno == ENOENT && missing_is_empty) {
        file = RegFile();
        return ERROR_SUCCESS;
      }
      return errno == ENOENT ? ERROR_FILE_NOT_FOUND : from_errno(errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return from_errno(errno);
    // A directory or device under the file's name is refused rather than read.
    if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
    // An oversized file is not read but treated as empty and damaged, so change() keeps it aside
    // and writes a new one.
    if (static_cast<std::size_t>(info.st_size) > kMaxSettingsFileSize) {
      file = RegFile();
      file.mark_damaged();
      return ERROR_SUCCESS;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return from_errno(errno);
      if (n == 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
      // The size is checked again while reading, since the file may have grown after fstat.
      if (bytes.size() > kMaxSettingsFileSize) {
        file = RegFile();
        file.mark_damaged();
        return ERROR_SUCCESS;
      }
    }
    file = RegFile::parse(bytes);
    return ERROR_SUCCESS;
  }

  // Under the lock: reads the file, lets `edit` change it and, when it says
  // it did, writes it.
  template <typename Edit>
  ErrorCode change(Edit&& edit) {
    if (!folder_) return ERROR_PATH_NOT_FOUND;
    if (ErrorCode code = make_folders(*folder_); code != ERROR_SUCCESS) return code;
    // The lock is on a separate file because write replaces the settings file by rename, and a
    // lock held on the old file would not cover the new one.
    Fd lock(::open((*folder_ / (std::string(kSettingsFileName) + ".lock")).c_str(),
                   O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock) return from_errno(errno);
    // Retried on EINTR; the lock is released when the lock descriptor closes on return.
    while (::flock(lock.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return from_errno(errno);
    }
    RegFile file;
    if (ErrorCode code = read(file, true); code != ERROR_SUCCESS) return code;
    const bool damaged = file.damaged();
    // An edit that changes nothing skips the write, but a damaged file is always rewritten so the
    // damage is set aside and cleared.
    if (!edit(file) && !damaged) return ERROR_SUCCESS;
    std::string kept;
    // This runs before write, so the damaged file gets its own name before the rename replaces the
    // settings file.
    if (damaged) {
      if (ErrorCode code = keep_damaged(kept); code != ERROR_SUCCESS) return code;
    }
    if (ErrorCode code = write(file.serialize()); code != ERROR_SUCCESS) return code;
    if (!kept.empty()) {
      LOG_WARN(kLog, "The settings file {} was damaged: it is kept as {}, and a new one holds what could be read",
               file_path().string(), kept);
    }
    return ERROR_SUCCESS;
  }

  // A hard link to the damaged file under a name of its own, so the rename
  // that follows replaces only the name settings.reg.
  ErrorCode keep_damaged(std::string& kept) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // A stamp with one-second resolution; names that clash within the same second get -2, -3 and
    // so on.
    const std::string stamp = fmt::format("{:%Y%m%dT%H%M%SZ}", now);
    // Up to 999 names are tried; after that ERROR_IO_DEVICE is returned.
    for (int attempt = 1; attempt < 1000; ++attempt) {
      std::string name = fmt::format("{}.damaged-{}", kSettingsFileName, stamp);
      if (attempt > 1) name += fmt::format("-{}", attempt);
      const std::filesystem::path target = *folder_ / name;
      if (::link(file_path().c_str(), target.c_str()) == 0) {
        kept = target.string();
        return ERROR_SUCCESS;
      }
      // The file is gone, so there is nothing to keep and the write goes ahead.
      if (errno == ENOENT) return ERROR_SUCCESS;  // no file: nothing to keep
      if (errno == EEXIST) continue;
      // A file system without hard links: move it instead.
      if (::access(target.c_str(), F_OK) != 0 && ::rename(file_path().c_str(), target.c_str()) == 0) {
        kept = target.string();
        return ERROR_SUCCESS;
      }
      return from_errno(errno);
    }
    return ERROR_IO_DEVICE;
  }

  ErrorCode write(std::string_view bytes) {
    // mkostemp replaces the six X's with a unique suffix in place, so the name must be a writable
    // string.
    std::string temporary = (*folder_ / (std::string(".") + kSettingsFileName + ".XXXXXX")).string();
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return from_errno(errno);
    auto fail = [&](int error) {
      ::unlink(temporary.c_str());
      return from_errno(error);
    };
    // The data reaches disk before the rename, so the settings file never names an unwritten file.
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return fail(errno);
    if (::close(fd.release()) != 0) return fail(errno);
    // Within one folder, rename replaces the old file in a single step.
    if (::rename(temporary.c_str(), file_path().c_str()) != 0) return fail(errno);
    Fd folder(::open(folder_->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncing the folder makes the rename itself durable.
    if (folder) ::fsync(folder.get());
    return ERROR_SUCCESS;
  }

  std::optional<std::filesystem::path> folder_;
  KeyTable handles_;
};

}  // namespace

std::unique_ptr<Registry> open_file_registry(std::filesystem::path folder) {
  return std::make_unique<FileRegistry>(std::move(folder));
}

std::optional<std::filesystem::path> settings_folder() {
  // With no config folder there is no settings folder, and every read or change then returns
  // ERROR_PATH_NOT_FOUND.
  std::optional<std::filesystem::path> config = env::config_folder();
  if (!config) return std::nullopt;
  return *config / "quorvella";
}

Registry& current_user() {
  // Made once, under the language's thread-safe static initialization, and never deleted.
  static FileRegistry* registry = new FileRegistry(settings_folder());
  return *registry;
}

}  // namespace quorvella::registry
