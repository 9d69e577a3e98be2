// The settings dialog on the Win32 toolkit, under Wine. The dialog runs on the
// test's main thread; a driver thread finds its window, reads it back
// (GetWindowRect, MapWindowPoints) and works the keyboard as a user would.
// Keys are posted to the control that has the focus, as the system queues
// them: that way they reach this dialog whatever other test windows are on
// the shared Wine desktop, which SendInput (to the foreground window) cannot
// promise. So Shift+Tab is not used: the dialog manager reads the Shift key's
// state, which a posted key does not change.
#include "config_dialog.h"

#include <windows.h>
#include <colordlg.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "builtin_face.h"
#include "platform/win32/text.h"
#include "version.h"

namespace quorvella {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCopyright = "(c) Us & Co";

std::string text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return win32::utf8_from_wide(text);
}

std::string class_of(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  std::string text = win32::utf8_from_wide(name);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The dialog thread's windows, seen and worked from the driver thread.
class Driver {
 public:
  explicit Driver(DWORD thread) : thread_(thread) {}

  // Polls until the condition holds; false (and a test failure) after 20 s.
  bool wait_until(const std::function<bool()>& condition, std::string_view what) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "gave up waiting: " << what;
        return false;
      }
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // The visible top-level window of the dialog thread of that class, made last; null for none.
  HWND top_window(const wchar_t* window_class) const {
    struct Search {
      const wchar_t* window_class;
      HWND found = nullptr;
    } search{window_class};
    EnumThreadWindows(
        thread_,
        [](HWND window, LPARAM lparam) -> BOOL {
          auto* search = reinterpret_cast<Search*>(lparam);
          wchar_t name[64] = {};
          GetClassNameW(window, name, 64);
          if (IsWindowVisible(window) && lstrcmpiW(name, search->window_class) == 0) search->found = window;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  HWND focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread_, &info) ? info.hwndFocus : nullptr;
  }

  // A key pressed and let go on the control that has the focus.
  void press(UINT key, bool alt = false) {
    HWND target = focus();
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    const LPARAM context = alt ? LPARAM{1} << 29 : 0;
    PostMessageW(target, down, key, 1 | scan | context);
    PostMessageW(target, alt ? WM_SYSKEYUP : WM_KEYUP, key, 1 | scan | context | (LPARAM{3} << 30));
  }

  // Characters typed into the control that has the focus.
  void type(std::string_view text) {
    HWND target = focus();
    const std::wstring units = win32::wide_from_utf8(text).value();
    for (wchar_t unit : units) PostMessageW(target, WM_CHAR, unit, 1);
  }

  // Tab until the control has the focus.
  bool tab_to(HWND control) {
    for (int i = 0; i < 16 && focus() != control; ++i) {
      HWND from = focus();
      press(VK_TAB);
      if (!wait_until([&] { return focus() != from; }, "Tab moves the focus")) return false;
    }
    EXPECT_EQ(focus(), control) << text_of(control);
    return focus() == control;
  }

  // Ends the dialog thread's loops when no dialog came.
  void give_up() const { PostThreadMessageW(thread_, WM_QUIT, 0, 0); }

 private:
  DWORD thread_;
};

// One control of the window as the system has it: its class, text and place
// in the window's client area.
struct Placed {
  std::string window_class;
  std::string text;
  dialog::Rect rect;
  friend bool operator==(const Placed&, const Placed&) = default;
};

void PrintTo(const Placed& placed, std::ostream* out) {
  *out << fmt::format("{} \"{}\" at ({}, {}) {}x{}", placed.window_class, placed.text, placed.rect.x, placed.rect.y,
                      placed.rect.width, placed.rect.height);
}

// The controls in the order they were made (the order Tab follows).
std::vector<HWND> controls_of(HWND window) {
  std::vector<HWND> controls;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    controls.push_back(child);
  }
  return controls;
}

std::vector<Placed> placed(HWND window) {
  std::vector<Placed> out;
  for (HWND control : controls_of(window)) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
    const std::string window_class = class_of(control);
    out.push_back({window_class, window_class == "combobox" ? "" : text_of(control),
                   {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top}});
  }
  return out;
}

HWND find_control(HWND window, std::string_view window_class, std::string_view text, int nth = 0) {
  for (HWND control : controls_of(window)) {
    if (class_of(control) == window_class && (text.empty() || text_of(control) == text) && nth-- == 0) return control;
  }
  return nullptr;
}

// Shows the dialog for the table while the script works it from the driver
// thread, once the dialog has its focus; the dialog's result.
Result<std::optional<OptionMap>> show_driven(std::span<const OptionDef> table, const OptionMap& current,
                                             const std::function<void(Driver&, HWND)>& script) {
  Driver driver(GetCurrentThreadId());
  std::thread worker([&] {
    HWND window = nullptr;
    const bool ready = driver.wait_until(
        [&] {
          window = driver.top_window(L"QuorvellaDialog");
          return window != nullptr && driver.focus() != nullptr && IsChild(window, driver.focus());
        },
        "the dialog, with the focus on a control");
    if (!ready) {
      driver.give_up();
      return;
    }
    script(driver, window);
    if (testing::Test::HasFailure() || !driver.wait_until([&] { return !IsWindow(window); }, "the dialog ends")) {
      // The close box: ends a message box or chooser over the dialog too.
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
  });
  auto result = show_settings_dialog(dialog::system_toolkit(), BUILTIN_FACE_NAME, VERSION_TEXT, kCopyright, table,
                                     current);
  worker.join();
  return result;
}

struct Message {
  std::string caption;
  std::string text;
  friend bool operator==(const Message&, const Message&) = default;
};

void PrintTo(const Message& message, std::ostream* out) { *out << message.caption << ": " << message.text; }

// The message box that the dialog shows over itself, read, then closed with Enter.
Message read_and_close_message_box(Driver& driver) {
  HWND box = nullptr;
  if (!driver.wait_until([&] { return (box = driver.top_window(L"#32770")) != nullptr; }, "a message box")) return {};
  driver.wait_until([&] { return driver.focus() != nullptr && IsChild(box, driver.focus()); }, "its OK button");
  Message read{text_of(box), text_of(GetDlgItem(box, 0xffff))};
  driver.press(VK_RETURN);
  driver.wait_until([&] { return !IsWindow(box); }, "the message box closes");
  return read;
}

TEST(Win32SettingsDialog, LaysOutTheBuiltInTableAtItsCoordinates) {
  ASSERT_TRUE(dialog::system_toolkit().initialize().ok());
  ASSERT_EQ(dialog::system_toolkit().screen_dpi(), 96) << "the layout below is Wine's default of 96 dpi";
  auto result = show_driven(BUILTIN_OPTIONS, {}, [](Driver& driver, HWND window) {
    EXPECT_EQ(text_of(window), "Zemarot Settings");
    const std::vector<Placed> want = {
        {"static", "Background color:", {24, 24, 332, 15}},
        {"edit", "#000000", {24, 43, 100, 23}},
        {"button", "Choose...", {131, 43, 75, 23}},
        {"button", "Default", {213, 43, 75, 23}},
        {"button", "Seconds", {24, 73, 332, 17}},
        {"static", "Time format:", {24, 97, 332, 15}},
        // Closed, as high as asked: Wine makes the selection field higher
        // than the height asked for it; the toolkit corrects until it fits.
        {"combobox", "", {24, 116, 160, 23}},
        {"static", "Digit color:", {24, 146, 332, 15}},
        {"edit", "#e6f4ff", {24, 165, 100, 23}},
        {"button", "Choose...", {131, 165, 75, 23}},
        {"button", "Default", {213, 165, 75, 23}},
        {"static", "Size, % (50 to 100):", {24, 195, 332, 15}},
        {"edit", "90", {24, 214, 100, 23}},
        {"static", "Version 2.9.0-2", {24, 268, 168, 15}},
        {"static", "(c) Us & Co", {24, 283, 168, 15}},
        {"button", "OK", {199, 268, 75, 23}},
        {"button", "Cancel", {281, 268, 75, 23}},
    };
    EXPECT_EQ(placed(window), want);

    // The window: caption and close box only, no owner, client 380 × 322,
    // placed where the centring at 380 × 300 put it.
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_VISIBLE), DWORD{WS_CAPTION | WS_SYSMENU | WS_VISIBLE});
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD | WS_POPUP), 0u);
    EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 380);
    EXPECT_EQ(client.bottom, 322);
    RECT first{0, 0, 380, 300};
    AdjustWindowRectEx(&first, style, FALSE, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
    RECT outer{};
    GetWindowRect(window, &outer);
    const RECT& work = monitor.rcWork;
    EXPECT_EQ(outer.left, work.left + (work.right - work.left - (first.right - first.left)) / 2);
    EXPECT_EQ(outer.top, work.top + (work.bottom - work.top - (first.bottom - first.top)) / 2);

    // Every control: the one font, and the styles of its kind.
    for (HWND control : controls_of(window)) {
      const std::string what = text_of(control);
      LOGFONTW font{};
      ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font), 0)
          << what;
      EXPECT_EQ(win32::utf8_from_wide(font.lfFaceName), "Segoe UI") << what;
      EXPECT_EQ(font.lfHeight, -12) << what;
      EXPECT_EQ(font.lfWeight, 0) << what;
      EXPECT_EQ(font.lfQuality, CLEARTYPE_QUALITY) << what;
      EXPECT_EQ(font.lfPitchAndFamily & 3, VARIABLE_PITCH) << what;
      const auto control_style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
      const std::string window_class = class_of(control);
      EXPECT_EQ((control_style & WS_TABSTOP) != 0, window_class != "static") << what;
      if (window_class == "static") {
        EXPECT_TRUE(control_style & SS_NOPREFIX) << what;
      } else if (window_class == "edit") {
        EXPECT_EQ(control_style & (ES_AUTOHSCROLL | ES_MULTILINE), DWORD{ES_AUTOHSCROLL}) << what;
      } else if (window_class == "combobox") {
        EXPECT_EQ(control_style & 3, DWORD{CBS_DROPDOWNLIST}) << what;
      } else {
        EXPECT_EQ(control_style & BS_TYPEMASK, DWORD(what == "Seconds" ? BS_AUTOCHECKBOX : BS_PUSHBUTTON)) << what;
      }
    }

    HWND seconds = find_control(window, "button", "Seconds");
    EXPECT_EQ(SendMessageW(seconds, BM_GETCHECK, 0, 0), BST_CHECKED);
    HWND list = find_control(window, "combobox", "");
    EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(driver.focus(), seconds);
    driver.press(VK_ESCAPE);
  });
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result.value(), std::nullopt);
}

TEST(Win32SettingsDialog, LaysOutAnEmptyTable) {
  auto result = show_driven({}, {}, [](Driver& driver, HWND window) {
    EXPECT_EQ(placed(window), (std::vector<Placed>{
                                  {"static", "This clock has no settings.", {24, 24, 332, 15}},
                                  {"static", "Version 2.9.0-2", {24, 70, 168, 15}},
                                  {"static", "(c) Us & Co", {24, 85, 168, 15}},
                                  {"button", "OK", {199, 70, 75, 23}},
                                  {"button", "Cancel", {281, 70, 75, 23}},
                              }));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 380);
    EXPECT_EQ(client.bottom, 124);
    EXPECT_EQ(driver.focus(), find_control(window, "button", "OK"));
    driver.press(VK_RETURN);
  });
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result.value(), OptionMap{});
}

TEST(Win32SettingsDialog, TheKeyboardGivesTheResults) {
  // Tab order: background text, Choose, Default, Seconds (the focus at the
  // start), the list, digit text, Choose, Default, size, OK, Cancel.
  struct Case {
    const char* what;
    OptionMap current;
    std::function<void(Driver&, HWND)> script;
    std::optional<OptionMap> result;
  };
  auto edit = [](HWND window, int n) { return find_control(window, "edit", "", n); };
  const Case cases[] = {
      {"Space, Down, typed texts, Enter", {},
       [&](Driver& d, HWND w) {
         d.press(VK_SPACE);
         d.wait_until([&] { return SendMessageW(d.focus(), BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, "unchecked");
         d.tab_to(find_control(w, "combobox", ""));
         d.press(VK_DOWN);
         d.wait_until([&] { return SendMessageW(find_control(w, "combobox", ""), CB_GETCURSEL, 0, 0) == 1; },
                      "12-hour");
         d.tab_to(edit(w, 1));
         d.type("#E6F4FF");  // the default, in upper case
         d.tab_to(edit(w, 2));
         d.type(" 75 ");  // Tab selected the old text: typing replaces it
         d.wait_until([&] { return text_of(edit(w, 2)) == " 75 "; }, "the size typed");
         d.press(VK_RETURN);
       },
       OptionMap{{"seconds", false}, {"timeformat", TimeFormat::Hours12}, {"size", std::int32_t{75}}}},
      {"a stored 12-hour format; Enter on a push button presses it", {{"timeformat", TimeFormat::Hours12}},
       [&](Driver& d, HWND w) {
         EXPECT_EQ(SendMessageW(find_control(w, "combobox", ""), CB_GETCURSEL, 0, 0), 1);
         d.tab_to(edit(w, 1));
         d.type("#123456");
         d.tab_to(find_control(w, "button", "Default", 1));
         d.press(VK_RETURN);
         d.wait_until([&] { return text_of(edit(w, 1)) == "#e6f4ff"; }, "the default digit colour");
         d.tab_to(edit(w, 2));
         d.press(VK_RETURN);
       },
       OptionMap{{"seconds", true}, {"timeformat", TimeFormat::Hours12}, {"size", std::int32_t{90}}}},
      {"a bad size: its message, then the focus back in its box", {},
       [&](Driver& d, HWND w) {
         d.tab_to(edit(w, 2));
         d.type("abc");
         d.wait_until([&] { return text_of(edit(w, 2)) == "abc"; }, "abc typed");
         d.press(VK_RETURN);
         EXPECT_EQ(read_and_close_message_box(d),
                   (Message{"Size, % (50 to 100):", "Enter a whole number from 50 to 100."}));
         d.wait_until([&] { return d.focus() == edit(w, 2); }, "the focus in the size box");
         d.press(VK_ESCAPE);
       },
       std::nullopt},
      {"a bad colour and a bad size: the colour's message alone", {},
       [&](Driver& d, HWND w) {
         d.tab_to(edit(w, 1));
         d.type("zz");
         d.tab_to(edit(w, 2));
         d.type("abc");
         d.wait_until([&] { return text_of(edit(w, 2)) == "abc"; }, "abc typed");
         d.press(VK_RETURN);
         EXPECT_EQ(read_and_close_message_box(d),
                   (Message{"Digit color:", "Enter the color as #rrggbb, for example #202020."}));
         d.wait_until([&] { return d.focus() == edit(w, 1); }, "the focus in the colour box");
         d.press(VK_ESCAPE);
       },
       std::nullopt},
      {"Default, then the chooser twice: it opens at the colour last taken", {{"backgroundcolor", Rgb{1, 2, 3}}},
       [&](Driver& d, HWND w) {
         EXPECT_EQ(text_of(edit(w, 0)), "#010203");
         d.tab_to(find_control(w, "button", "Default", 0));
         d.press(VK_SPACE);
         d.wait_until([&] { return text_of(edit(w, 0)) == "#000000"; }, "the default colour");
         auto choose = [&](HWND button, Rgb take, bool accept) {
           d.tab_to(button);
           d.press(VK_SPACE);
           HWND chooser = nullptr;
           d.wait_until([&] { return (chooser = d.top_window(L"#32770")) != nullptr; }, "the colour chooser");
           d.wait_until([&] { return d.focus() != nullptr && IsChild(chooser, d.focus()); }, "its focus");
           std::vector<UINT> opened;
           for (int id : {COLOR_RED, COLOR_GREEN, COLOR_BLUE}) opened.push_back(GetDlgItemInt(chooser, id, nullptr, FALSE));
           const std::pair<int, UINT> fields[] = {{COLOR_RED, take.r}, {COLOR_GREEN, take.g}, {COLOR_BLUE, take.b}};
           for (auto [id, value] : fields) SetDlgItemInt(chooser, id, value, FALSE);
           d.press(accept ? VK_RETURN : VK_ESCAPE);
           d.wait_until([&] { return !IsWindow(chooser); }, "the chooser closes");
           return opened;
         };
         EXPECT_EQ(choose(find_control(w, "button", "Choose...", 1), Rgb{16, 32, 48}, true),
                   (std::vector<UINT>{0, 0, 0}));
         d.wait_until([&] { return text_of(edit(w, 1)) == "#102030"; }, "the chosen colour");
         EXPECT_EQ(choose(find_control(w, "button", "Choose...", 0), Rgb{99, 99, 99}, false),
                   (std::vector<UINT>{16, 32, 48}));
         EXPECT_EQ(text_of(edit(w, 0)), "#000000");
         d.tab_to(edit(w, 2));
         d.press(VK_RETURN);
       },
       OptionMap{{"seconds", true}, {"timeformat", TimeFormat::Auto}, {"color", Rgb{16, 32, 48}},
                 {"size", std::int32_t{90}}}},
      {"Esc after changes", {},
       [&](Driver& d, HWND w) {
         d.tab_to(edit(w, 2));
         d.type("60");
         d.press(VK_ESCAPE);
       },
       std::nullopt},
      {"Alt+F4 after changes", {},
       [&](Driver& d, HWND w) {
         d.tab_to(edit(w, 2));
         d.type("60");
         d.press(VK_F4, true);
       },
       std::nullopt},
      {"Space on Cancel", {},
       [&](Driver& d, HWND w) {
         d.press(VK_SPACE);
         d.tab_to(find_control(w, "button", "Cancel"));
         d.press(VK_SPACE);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto result = show_driven(BUILTIN_OPTIONS, c.current, c.script);
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().message;
    EXPECT_EQ(result.value(), c.result) << c.what;
    if (testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace quorvella
