// The screensaver executable under Wine, as Windows runs it: full screen with
// the built-in face and the time of day, a face file drawn as on Linux, the
// preview inside another program's window, the settings dialog whose values
// the next run uses, and the message view where there is no OpenGL. Each
// test covers the shared desktop, so each runs alone.
#include <png.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/gpu/headless.h"
#include "platform/win32/text.h"
#include "renderer/message.h"
#include "tests/support/clock_probe.h"
#include "tests/support/process_windows.h"

// Last: it defines near and far away.
#include <windows.h>

namespace quorvella {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kPatience = 50s;

// A path of the build machine as Wine names it (drive Z: is its root).
std::string dos_path(std::string_view unix_path) {
  std::string path = "Z:" + std::string(unix_path);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

bool mentions(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class Screensaver : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / fmt::format("quorvella-scr-{}", GetCurrentProcessId());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    forget_settings();
  }
  void TearDown() override {
    forget_settings();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The settings the dialog saves, under the real HKEY_CURRENT_USER: the
  // program runs in a process of its own.
  static void forget_settings() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorvella\\Zemarot"); }

  // The screensaver with these arguments (a command line), its App's lines logged.
  std::unique_ptr<ChildProcess> start(const std::string& arguments) const {
    return std::make_unique<ChildProcess>(
        fmt::format("\"{}\" {}", dos_path(QUORVELLA_SCREENSAVER), arguments),
        ChildEnvironment{{"QUORVELLA_LOG", "quorvella_core::app=info,quorvella_core::view=warn"},
                         {"QUORVELLA_LOG_FILE", std::nullopt}},
        folder_ / "stderr.txt");
  }

  fs::path folder_;
};

// The four large digits of the local time now.
std::array<std::uint32_t, 4> digits_now() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return digits_of(now.wHour, now.wMinute);
}

// Waits until the rectangle of the screen shows the built-in face at the
// local time (read just before and just after each screenshot: either
// counts), or the program ends, or the patience is spent; the last
// differences, empty once it shows. ctest runs these tests with the wall
// clock fixed at 21:36 by libfaketime, in the programs they start as well;
// without it they compare with the real time.
std::string wait_for_clock(ChildProcess& program, int left, int top, PixelSize size, float fraction = 0.9f) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  std::string differs = "not looked at";
  while (std::chrono::steady_clock::now() < give_up) {
    const std::array<std::uint32_t, 4> before = digits_now();
    const std::vector<std::uint32_t> pixels = screen_pixels(left, top, int(size.width), int(size.height));
    const std::array<std::uint32_t, 4> after = digits_now();
    differs = clock_differs(pixels, size, before, fraction);
    if (differs.empty()) break;
    if (after != before && clock_differs(pixels, size, after, fraction).empty()) return "";
    if (program.ended_within(200ms)) return "the program ended\n" + differs;
  }
  return differs;
}

RECT window_rect(std::uintptr_t window) {
  RECT rect{};
  GetWindowRect(reinterpret_cast<HWND>(window), &rect);
  return rect;
}

// "/s": the built-in face covers the screen showing the time of day; a small
// move of the pointer leaves it running, a key ends it with exit code 0.
TEST_F(Screensaver, CoversTheScreenWithTheTimeAndEndsOnAKey) {
  const auto [width, height] = screen_size();
  move_pointer(width / 2, height / 2);
  // Wine's locale here has a 12-hour clock; the probes are of the 24-hour face.
  auto program = start("/s --timeformat 24");
  const std::string differs = wait_for_clock(*program, 0, 0, PixelSize(width, height));
  ASSERT_EQ(differs, "") << program->errors();
  const std::vector<std::uintptr_t> windows = windows_of(program->id());
  ASSERT_EQ(windows.size(), 1u);
  const RECT rect = window_rect(windows[0]);
  EXPECT_EQ(std::vector({rect.left, rect.top, rect.right, rect.bottom}), std::vector<LONG>({0, 0, width, height}));
  EXPECT_EQ(GetForegroundWindow(), reinterpret_cast<HWND>(windows[0]));

  move_pointer(width / 2 + 3, height / 2 + 4);
  EXPECT_EQ(program->ended_within(1500ms), std::nullopt) << program->errors();
  press_key(VK_SPACE);
  EXPECT_EQ(program->wait(), 0);
  EXPECT_TRUE(mentions(program->errors(), "Exiting: key pressed")) << program->errors();
}

// An RGB picture read from a PNG file; empty when it cannot be read.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  static Picture read(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.string().c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return {};
    picture.width = int(image.width);
    picture.height = int(image.height);
    return picture;
  }

  std::array<int, 3> at(int x, int y) const {
    const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

bool is_light(const std::array<int, 3>& c) { return c[0] > 0xc0 && c[1] > 0xc0 && c[2] > 0xc0; }

// A face file (a gradient, a blurred circle and a line of text) drawn full
// screen as the Linux program draws it (its screenshot, made on a virtual
// display of the same size by make-reference beside this file). Away from the
// text every channel of every pixel is within 6 of Linux's; the text is
// compared by its light pixels, as the fonts differ (Linux has no Arial).
TEST_F(Screensaver, DrawsAFaceFileAsTheLinuxProgramDoes) {
  const fs::path here = fs::path(QUORVELLA_SOURCE_DIR) / "tests" / "windows" / "screensaver";
  const Picture linux_shot = Picture::read(here / "still_face_linux.png");
  const auto [width, height] = screen_size();
  ASSERT_EQ(std::pair(linux_shot.width, linux_shot.height), std::pair(width, height)) << "the reference's size";

  auto program = start(fmt::format("\"{}\"", dos_path((here / "still_face.svg").string())));
  // The text's box on the screen: the face (400 x 300) fitted into 90 % of the screen, centred.
  const float scale = std::min(0.9f * float(width) / 400, 0.9f * float(height) / 300);
  const float left = (float(width) - 400 * scale) / 2, top = (float(height) - 300 * scale) / 2;
  const RECT text{LONG(left + 20 * scale), LONG(top + 195 * scale), LONG(left + 390 * scale), LONG(top + 270 * scale)};
  auto outside_text = [&](int x, int y) { return x < text.left || x >= text.right || y < text.top || y >= text.bottom; };

  std::string differs = "not looked at";
  int light_here = 0, light_there = 0;
  for (const auto give_up = std::chrono::steady_clock::now() + kPatience;
       !differs.empty() && std::chrono::steady_clock::now() < give_up;) {
    if (program->ended_within(200ms)) break;
    const std::vector<std::uint32_t> pixels = screen_pixels(0, 0, width, height);
    if (pixels.size() != std::size_t(width) * height) continue;
    differs.clear();
    int off = 0;
    light_here = light_there = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t word = pixels[std::size_t(y) * width + x];
        const std::array<int, 3> got{int(word >> 16 & 0xff), int(word >> 8 & 0xff), int(word & 0xff)};
        const std::array<int, 3> want = linux_shot.at(x, y);
        if (!outside_text(x, y)) {
          light_here += is_light(got);
          light_there += is_light(want);
        } else if (std::abs(got[0] - want[0]) > 6 || std::abs(got[1] - want[1]) > 6 ||
                   std::abs(got[2] - want[2]) > 6) {
          if (off++ < 5) {
            differs += fmt::format("({}, {}): got {} {} {}, want {} {} {}\n", x, y, got[0], got[1], got[2], want[0],
                                   want[1], want[2]);
          }
        }
      }
    }
    if (off > 0) differs += fmt::format("{} pixels off\n", off);
  }
  EXPECT_EQ(differs, "") << program->errors();
  // As many light pixels of text as on Linux, within a third.
  EXPECT_GT(light_there, 1000);
  EXPECT_NEAR(light_here, light_there, light_there / 3);
  press_key(VK_SPACE);
  EXPECT_EQ(program->wait(), 0);
}

// A window of this test on a thread of its own, with its message loop.
class HostWindow {
 public:
  HostWindow(int left, int top, int width, int height) {
    thread_ = std::thread([=, this] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = DefWindowProcW;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.hbrBackground = CreateSolidBrush(RGB(0x20, 0x30, 0x40));
      window_class.lpszClassName = L"QuorvellaTestHost";
      RegisterClassExW(&window_class);
      HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                    left, top, width, height, nullptr, nullptr, window_class.hInstance, nullptr);
      window_.store(window);
      MSG message;
      while (IsWindow(window) && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    });
    while (window_.load() == nullptr) std::this_thread::sleep_for(5ms);
  }
  ~HostWindow() {
    destroy();
    thread_.join();
  }

  HWND window() const { return window_.load(); }
  // Destroyed on its thread, which then ends.
  void destroy() {
    if (IsWindow(window())) PostMessageW(window(), WM_CLOSE, 0, 0);
  }

 private:
  std::atomic<HWND> window_{nullptr};
  std::thread thread_;
};

// The first child window of `parent` that the process made, once it has
// made one within the patience; none otherwise.
HWND child_of(HWND parent, unsigned long process, ChildProcess& program) {
  for (const auto give_up = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < give_up;) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(child, &owner);
      if (owner == process) return child;
    }
    if (program.ended_within(50ms)) break;
  }
  return nullptr;
}

// Whether the screen shows a window of another process inside one of this
// process: a plain red child of the painted-child program, looked at for a
// few seconds. Wine 8 shows none (the host keeps its own background).
bool system_shows_other_programs_children(const fs::path& folder) {
  HostWindow host(50, 60, 160, 90);
  ChildProcess painter(fmt::format("\"{}\" {}", dos_path(QUORVELLA_PAINTED_CHILD),
                                   reinterpret_cast<std::uintptr_t>(host.window())),
                       {}, folder / "painter.txt");
  if (child_of(host.window(), painter.id(), painter) == nullptr) return false;
  for (const auto give_up = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < give_up;) {
    const std::vector<std::uint32_t> pixels = screen_pixels(50 + 80, 60 + 45, 1, 1);
    if (pixels.size() == 1 && pixels[0] == 0xff0000) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// "/p <handle>": the clock in a child window filling the client area of
// another program's window, no window of its own; it ignores input and ends
// when that window is destroyed. Its pixels are compared where the system
// shows another program's child windows at all (not under Wine 8 here).
TEST_F(Screensaver, ThePreviewDrawsIntoAnotherProgramsWindowAndEndsWithIt) {
  const bool shown = system_shows_other_programs_children(folder_);
  constexpr int kLeft = 50, kTop = 60;
  const PixelSize size{480, 270};
  HostWindow host(kLeft, kTop, int(size.width), int(size.height));
  auto program = start(fmt::format("/p {}", reinterpret_cast<std::uintptr_t>(host.window())));
  HWND child = child_of(host.window(), program->id(), *program);
  ASSERT_NE(child, nullptr) << "no child window\n" << program->errors();
  RECT client{};
  GetClientRect(host.window(), &client);
  RECT rect{};
  GetWindowRect(child, &rect);
  EXPECT_EQ(std::vector({rect.left, rect.top, rect.right, rect.bottom}),
            std::vector<LONG>({kLeft, kTop, kLeft + client.right, kTop + client.bottom}));
  EXPECT_EQ(GetWindowLongW(child, GWL_STYLE) & (WS_CHILD | WS_CAPTION), WS_CHILD);
  EXPECT_TRUE(windows_of(program->id()).empty()) << "a child window only";
  if (shown) {
    const std::string differs = wait_for_clock(*program, kLeft, kTop, size);
    EXPECT_EQ(differs, "") << program->errors();
  } else {
    std::printf("the system shows no child window of another program here: the preview's pixels are not compared\n");
  }

  move_pointer(kLeft + 10, kTop + 10);
  move_pointer(kLeft + 200, kTop + 150);
  click();
  press_key(VK_SPACE);
  EXPECT_EQ(program->ended_within(1500ms), std::nullopt) << program->errors();

  host.destroy();
  EXPECT_EQ(program->wait(), 0);
  EXPECT_TRUE(mentions(program->errors(), "Window closed")) << program->errors();
  EXPECT_FALSE(mentions(program->errors(), "Exiting")) << program->errors();
}

// "/p" alone: exit code 1 at once, its message on the console it was started from.
TEST_F(Screensaver, ThePreviewWithoutAHandleEndsWithItsMessageOnTheConsole) {
  OwnConsole console;
  ASSERT_TRUE(console.ready()) << win32::last_error_text();
  EXPECT_EQ(run_and_wait(fmt::format("\"{}\" /p", dos_path(QUORVELLA_SCREENSAVER)), nullptr, DETACHED_PROCESS), 1);
  // The line wraps at the console's 80 columns, at the blank before "handle".
  const std::vector<std::string> rows = console.rows(3);
  const std::string line = rows[0] + " " + rows[1];
  EXPECT_TRUE(line.starts_with("[") && line.ends_with(" ERROR quorvella_windows] Preview mode requires window handle"))
      << line;
  EXPECT_EQ(rows[2], "");
}

HWND find_control(HWND window, const wchar_t* window_class, const wchar_t* text, int nth = 0) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[64] = {};
    wchar_t caption[64] = {};
    GetClassNameW(child, name, 64);
    GetWindowTextW(child, caption, 64);
    if (lstrcmpiW(name, window_class) == 0 && (text == nullptr || lstrcmpW(caption, text) == 0) && nth-- == 0)
      return child;
  }
  return nullptr;
}

std::optional<DWORD> stored_dword(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Quorvella\\Zemarot", name, RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// "/c": the settings dialog of the executable itself; OK writes the values
// into the registry, and the next screensaver run draws with them.
TEST_F(Screensaver, TheSettingsDialogSavesWhatTheNextRunUses) {
  auto dialog = start("/c:1234");
  HWND window = nullptr;
  for (const auto give_up = std::chrono::steady_clock::now() + kPatience;
       window == nullptr && std::chrono::steady_clock::now() < give_up && !dialog->ended_within(50ms);) {
    for (std::uintptr_t found : windows_of(dialog->id())) {
      wchar_t name[64] = {};
      GetClassNameW(reinterpret_cast<HWND>(found), name, 64);
      // Once it has its buttons.
      if (lstrcmpW(name, L"QuorvellaDialog") == 0 && find_control(reinterpret_cast<HWND>(found), L"button", L"OK"))
        window = reinterpret_cast<HWND>(found);
    }
  }
  ASSERT_NE(window, nullptr) << dialog->errors();
  HWND size_box = find_control(window, L"edit", nullptr, 2);
  HWND ok = find_control(window, L"button", L"OK");
  ASSERT_NE(size_box, nullptr);
  ASSERT_NE(ok, nullptr);
  SendMessageW(size_box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"60"));
  PostMessageW(ok, BM_CLICK, 0, 0);
  EXPECT_EQ(dialog->wait(), 0);
  EXPECT_EQ(dialog->errors(), "");
  EXPECT_EQ(stored_dword(L"size"), 60u);
  EXPECT_EQ(stored_dword(L"seconds"), 1u);

  const auto [width, height] = screen_size();
  auto program = start("/s --timeformat 24");
  EXPECT_EQ(wait_for_clock(*program, 0, 0, PixelSize(width, height), 0.6f), "") << program->errors();
  press_key(VK_SPACE);
  EXPECT_EQ(program->wait(), 0);
}

// Without OpenGL (a virtual display without GLX; scripts/windows runs this
// test on one), the message view takes the clock's place: the logo and its
// title, black around them, until a key.
TEST_F(Screensaver, WithoutOpenGlTheMessageViewShowsItsLogoAndText) {
  if (gpu::HeadlessGlContext::create({1, 1}).ok()) GTEST_SKIP() << "this display has OpenGL";
  const auto [width, height] = screen_size();
  const MessageLayout layout = message_layout(std::uint32_t(width), std::uint32_t(height));
  auto program = start("/s");
  auto count = [&](const std::vector<std::uint32_t>& pixels, int x0, int y0, int x1, int y1, auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(pixels[std::size_t(y) * width + x]) ? 1 : 0;
    return n;
  };
  auto blue = [](std::uint32_t w) { return (w & 0xff) > 128 && (w & 0xff) > (w >> 16 & 0xff) + 40; };
  auto light = [](std::uint32_t w) { return (w >> 16 & 0xff) > 0x90 && (w & 0xff) > 0x90; };
  const int logo_x = int(layout.logo_left + layout.logo_side / 4), logo_y = int(layout.logo_top + layout.logo_side / 4);
  const int logo_side = int(layout.logo_side / 2);
  const int title_top = int(layout.title_baseline - layout.title_size * 0.7f);
  int logo = 0, title = 0, above = -1;
  for (const auto give_up = std::chrono::steady_clock::now() + kPatience;
       (logo <= logo_side * logo_side / 8 || title <= 200) && std::chrono::steady_clock::now() < give_up &&
       !program->ended_within(200ms);) {
    const std::vector<std::uint32_t> pixels = screen_pixels(0, 0, width, height);
    if (pixels.size() != std::size_t(width) * height) continue;
    logo = count(pixels, logo_x, logo_y, logo_x + logo_side, logo_y + logo_side, blue);
    title = count(pixels, 0, title_top, width, int(layout.title_baseline) + 1, light);
    above = count(pixels, 0, 0, width, int(layout.logo_top) - 10, light) +
            count(pixels, 0, 0, width, int(layout.logo_top) - 10, blue);
  }
  EXPECT_GT(logo, logo_side * logo_side / 8) << "the logo's centre\n" << program->errors();
  EXPECT_GT(title, 200) << "the title";
  EXPECT_EQ(above, 0) << "black above the logo";
  press_key(VK_SPACE);
  EXPECT_EQ(program->wait(), 0);
  EXPECT_TRUE(mentions(program->errors(), "Exiting: key pressed")) << program->errors();
}

}  // namespace
}  // namespace quorvella
