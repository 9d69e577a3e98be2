// Tests of the system registry under Wine: HKEY_CURRENT_USER of the test
// process made a scratch key of its own, so that test processes running at
// once never meet, and reg.exe to plant and read values from outside.
// Windows only; no <windows.h> here, whose macros bear the names of
// platform/registry's constants.
#pragma once

#include <filesystem>
#include <string>

namespace quorvella {

// While this lives, HKEY_CURRENT_USER of this process is the key
// HKEY_CURRENT_USER\Software\Quorvella Tests\{process id}, made empty for it
// and deleted afterwards (RegOverridePredefKey). Other processes see the real
// HKEY_CURRENT_USER.
class ScratchUserKey {
 public:
  ScratchUserKey();
  ~ScratchUserKey();
  ScratchUserKey(const ScratchUserKey&) = delete;
  ScratchUserKey& operator=(const ScratchUserKey&) = delete;

  // "HKEY_CURRENT_USER\Software\Quorvella Tests\{process id}": the scratch
  // key as other processes (reg.exe) name it.
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  void* key_ = nullptr;
};

// Runs Wine's reg.exe with the arguments (a command line, UTF-8) and waits
// for it; its exit code, or -1 when it could not start.
int run_reg(const std::string& arguments);

// A fresh temporary file name for this process.
std::filesystem::path temporary_file(const std::string& name);

}  // namespace quorvella
