/*
 * Starts and watches child processes, drives a console of this process's own, and reads and pokes
 * the desktop for the Windows tests, all through Win32 calls. run_and_wait and ChildProcess both
 * turn a UTF-8 command line into a wide one for CreateProcessW. ChildProcess also merges this
 * process's variables with the requested changes into an environment block and sends the child's
 * standard error to a file. It keeps the process handle so that ended_within, wait and the
 * destructor can collect or force the exit code, which code_ caches. OwnConsole moves this process
 * onto a fresh console and puts the saved standard handles back when it goes.
 */
#include "tests/support/process_windows.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/text.h"
#include "tests/support/files.h"

namespace quorvella {

int run_and_wait(const std::string& command_line, void* error, unsigned long flags) {
  std::wstring command = win32::wide_from_utf8(command_line).value();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Only with an error handle does the child inherit handles and use the standard-handle fields;
  // without one it keeps its default streams.
  if (error != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = error;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, error != nullptr, flags, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start " << command_line << ": " << win32::last_error_text();
    return -1;
  }
  // There is no time limit here, so a child that never ends blocks the test; the handles are
  // closed only after the exit code has been read through them.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

namespace {

// This process's environment with the changes, as CreateProcessW takes it.
std::wstring environment_block(const ChildEnvironment& env) {
  std::map<std::wstring, std::wstring> variables;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a run of NUL-terminated "name=value" strings closed by an empty one, so each step
  // skips an entry and its NUL, and the loop stops at the double NUL.
  for (const wchar_t* at = block; *at != L'\0'; at += wcslen(at) + 1) {
    const std::wstring entry = at;
    // Entries such as "=C:=C:\\" keep their leading "=".
    const std::size_t equals = entry.find(L'=', 1);
    // For "=C:=C:\\" the search from index 1 gives the name "=C:" and the value "C:\\"; an entry
    // with no later "=" gets an empty value.
    variables[entry.substr(0, equals)] = equals == std::wstring::npos ? L"" : entry.substr(equals + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : env) {
    const std::wstring wide = win32::wide_from_utf8(name).value();
    // Windows treats variable names without regard to case, but the map orders them
    // case-sensitively; so every stored name equal ignoring case is erased, e.g. a change to
    // "path" removes "Path" too.
    for (auto it = variables.begin(); it != variables.end();) {
      it = CompareStringOrdinal(it->first.c_str(), -1, wide.c_str(), -1, TRUE) == CSTR_EQUAL ? variables.erase(it)
                                                                                            : std::next(it);
    }
    // A value is stored under the caller's spelling; none leaves the variable removed.
    if (value) variables[wide] = win32::wide_from_utf8(*value).value();
  }
  std::wstring out;
  // Each entry ends in its own NUL, and the extra NUL returned below closes the block.
  for (const auto& [name, value] : variables) out += name + L"=" + value + L'\0';
  return out + L'\0';
}

}  // namespace

ChildProcess::ChildProcess(const std::string& command_line, const ChildEnvironment& env,
                           std::filesystem::path stderr_file)
    : stderr_file_(std::move(stderr_file)) {
  // The handle must be inheritable for the child to use it as standard error, and the sharing
  // modes let errors() read the file while the child still writes it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE error = CreateFileW(stderr_file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (error == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot make " << stderr_file_.string() << ": " << win32::last_error_text();
    return;
  }
  std::wstring command = win32::wide_from_utf8(command_line).value();
  std::wstring block = environment_block(env);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Null input and output handles leave the child with standard error only.
  startup.hStdInput = nullptr;
  startup.hStdOutput = nullptr;
  startup.hStdError = error;
  PROCESS_INFORMATION process{};
  // CREATE_UNICODE_ENVIRONMENT is required because the block is wide, and DETACHED_PROCESS keeps
  // the child off this process's console.
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS,
                     block.data(), nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    id_ = process.dwProcessId;
  } else {
    ADD_FAILURE() << "cannot start " << command_line << ": " << win32::last_error_text();
  }
  // The child holds its own inherited copy, so this handle is closed whether or not the start
  // worked.
  CloseHandle(error);
}

ChildProcess::~ChildProcess() {
  if (process_ == nullptr) return;
  // A child still running gets zero seconds, so wait terminates it before the handle is closed.
  if (!code_) (void)wait(std::chrono::seconds(0));
  CloseHandle(process_);
}

std::optional<int> ChildProcess::ended_within(std::chrono::milliseconds patience) {
  // A cached code answers repeat calls without touching the handle.
  if (code_ || process_ == nullptr) return code_;
  // A timeout and a failed wait both mean no code yet.
  if (WaitForSingleObject(process_, static_cast<DWORD>(patience.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  code_ = static_cast<int>(code);
  return code_;
}

int ChildProcess::wait(std::chrono::seconds patience) {
  if (process_ == nullptr) return -1;
  if (std::optional<int> code = ended_within(patience)) return *code;
  TerminateProcess(process_, 255);
  // Termination is asynchronous, so this waits until the process has really ended before recording
  // -1.
  WaitForSingleObject(process_, INFINITE);
  code_ = -1;
  return -1;
}

// The file is read afresh on each call, so the text grows as the child writes.
std::string ChildProcess::errors() const { return read_file(stderr_file_); }

OwnConsole::OwnConsole()
    : input_(GetStdHandle(STD_INPUT_HANDLE)), output_(GetStdHandle(STD_OUTPUT_HANDLE)),
      error_(GetStdHandle(STD_ERROR_HANDLE)) {
  // A process can be attached to only one console, so it leaves the current one before
  // AllocConsole makes a new one.
  FreeConsole();
  made_ = AllocConsole();
  // CONOUT$ opens the new console's screen buffer directly, whatever the standard handles are.
  screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
}

OwnConsole::~OwnConsole() {
  if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
  FreeConsole();
  // AllocConsole points the standard handles at the new console, so the ones saved at construction
  // are restored.
  SetStdHandle(STD_INPUT_HANDLE, input_);
  SetStdHandle(STD_OUTPUT_HANDLE, output_);
  SetStdHandle(STD_ERROR_HANDLE, error_);
}

bool OwnConsole::ready() const { return made_ && screen_ != INVALID_HANDLE_VALUE; }

std::vector<std::string> OwnConsole::rows(int count) const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(screen_, &info);
  std::vector<std::string> rows;
  // Each of rows 0 to count-1 is read at the buffer's full width, then cut to what was read and
  // stripped of trailing spaces.
  for (SHORT y = 0; y < count; ++y) {
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen_, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
    row.resize(read);
    while (!row.empty() && row.back() == L' ') row.pop_back();
    rows.push_back(win32::utf8_from_wide(row));
  }
  return rows;
}

std::vector<std::uint32_t> screen_pixels(int left, int top, int width, int height) {
  std::vector<std::uint32_t> pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr && memory != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // CAPTUREBLT also copies layered windows, and GdiFlush below makes sure the bits are written
    // before they are read.
    if (BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT)) {
      GdiFlush();
      const auto* words = static_cast<const std::uint32_t*>(bits);
      pixels.reserve(std::size_t(width) * height);
      // The mask clears the top byte of each 32-bit pixel, leaving 0xRRGGBB.
      for (std::size_t i = 0; i < std::size_t(width) * height; ++i) pixels.push_back(words[i] & 0xffffff);
    }
    SelectObject(memory, old);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

std::pair<int, int> screen_size() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

void move_pointer(int x, int y) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  const auto [width, height] = screen_size();
  // Absolute moves span 0 to 65535 across the screen; for width 1920, x 1919 gives
  // (1919*65535+960)/1919 = 65535 and x 0 gives 0, and the max keeps a width of 0 or 1 from
  // dividing by zero.
  input.mi.dx = static_cast<LONG>((x * 65535 + width / 2) / std::max(width - 1, 1));
  input.mi.dy = static_cast<LONG>((y * 65535 + height / 2) / std::max(height - 1, 1));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}

void click() {
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  // With no coordinates, the press and release happen wherever the pointer is.
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, inputs, sizeof inputs[0]);
}

void press_key(unsigned short virtual_key) {
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = inputs[1].ki.wVk = virtual_key;
  // The scan code comes from the virtual key, so both fields name the same key.
  inputs[0].ki.wScan = inputs[1].ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof inputs[0]);
}

std::vector<std::uintptr_t> windows_of(unsigned long process) {
  struct Search {
    DWORD process;
    std::vector<std::uintptr_t> found;
  } search{process, {}};
  EnumWindows(
      [](HWND window, LPARAM lparam) -> BOOL {
        auto* search = reinterpret_cast<Search*>(lparam);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == search->process && IsWindowVisible(window))
          search->found.push_back(reinterpret_cast<std::uintptr_t>(window));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace quorvella
