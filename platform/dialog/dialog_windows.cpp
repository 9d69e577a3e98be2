// The dialog toolkit on Win32: a window of our own class (no dialog template)
// holding the common controls at the positions given, and a GetMessageW loop
// that hands every message to IsDialogMessageW first, so that Tab, Enter and
// Esc work as in a dialog box. No control has the id IDOK or IDCANCEL: Enter
// and Esc arrive as WM_COMMAND with the whole wParam IDOK or IDCANCEL.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/text/utf.h"
#include "platform/win32/text.h"

namespace quorvella::dialog {
namespace {

// initialize() registers this class and create_window() uses it. If the class was already
// registered in this process, that is not an error.
constexpr const wchar_t* kWindowClass = L"QuorvellaDialog";
// Caption and system menu only, with no sizing border. The same style goes to AdjustWindowRectEx,
// so the client area matches the size asked for.
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU;
// Where the window is made before it is centred.
constexpr int kNominalPosition = 300;
// Control ids start here, clear of IDOK (1) and IDCANCEL (2).
constexpr int kFirstControlId = 100;

// choose_color() hands a ColorRef and the custom colours to the common dialog as COLORREFs, and
// hwnd() and control_of() rely on Control holding an HWND unchanged.
static_assert(sizeof(ColorRef) == sizeof(COLORREF));
static_assert(sizeof(Control) == sizeof(HWND));

// hwnd() and control_of() are inverse casts, so a Control given out is the window handle itself.
HWND hwnd(Control control) { return reinterpret_cast<HWND>(control); }
Control control_of(HWND window) { return reinterpret_cast<Control>(window); }

// Bytes that are not UTF-8 show as U+FFFD.
std::wstring wide(std::string_view text) {
  const std::u16string units = text::utf8_to_utf16(text);
  return {units.begin(), units.end()};
}

// Button texts take "&" as a mnemonic; "&&" shows one "&".
std::string doubled_ampersands(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

// Undoes doubled_ampersands(): each "&&" pair becomes one "&", and a lone "&" is kept. For
// example, "A&&B" gives "A&B".
std::string single_ampersands(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
  }
  return out;
}

// A GDI font, deleted when this goes.
class Font {
 public:
  Font() = default;
  explicit Font(HFONT font) : font_(font) {}
  Font(Font&& other) noexcept : font_(std::exchange(other.font_, nullptr)) {}
  Font& operator=(Font&& other) noexcept {
    std::swap(font_, other.font_);
    return *this;
  }
  ~Font() {
    if (font_ != nullptr) DeleteObject(font_);
  }
  HFONT get() const { return font_; }

 private:
  HFONT font_ = nullptr;
};

class Win32Toolkit final : public Toolkit {
 public:
  // Returns at once after the first success. DPI awareness is set before any window exists, so the
  // positions and sizes given are physical pixels that the system does not stretch.
  Status initialize() override {
    if (started_) return {};
    SetProcessDPIAware();
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    if (!InitCommonControlsEx(&controls)) return fail("Cannot start the common controls: {}", win32::last_error_text());
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32Toolkit::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour index plus one is the Win32 form for a class brush. It paints the background
    // in the dialog face colour.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kWindowClass;
    // The executable's first icon (the screensaver's), when it has one.
    window_class.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return fail("Cannot register the window class: {}", win32::last_error_text());
    }
    started_ = true;
    return {};
  }

  // Falls back to 96 when the screen's device context cannot be had or reports no density.
  int screen_dpi() override {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
  }

  Status set_font(std::string_view family, int pixel_height) override {
    // A negative height asks for that character height in pixels rather than a cell height. A
    // weight of 0 takes the default weight.
    HFONT font = CreateFontW(-pixel_height, 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH, wide(family).c_str());
    if (font == nullptr) return fail("Failed to create font");
    // Controls made with the old font keep it until their window goes.
    if (font_.get() != nullptr) retired_fonts_.push_back(std::move(font_));
    // The new font reaches only the windows and controls made after this call.
    font_ = Font(font);
    return {};
  }

  // The outer size is worked out from the client size. The window is made at a fixed spot and then
  // centred on the nearest monitor's work area. For example, a work area of 1920 by 1040 and a 400
  // by 300 window give 760, 370. Passing this as the creation parameter is what lets window_proc
  // find the toolkit.
  Result<Control> create_window(std::string_view title, Size client) override {
    RECT outer{0, 0, client.width, client.height};
    AdjustWindowRectEx(&outer, kWindowStyle, FALSE, 0);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    HWND window = CreateWindowExW(0, kWindowClass, wide(title).c_str(), kWindowStyle, kNominalPosition,
                                  kNominalPosition, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window == nullptr) return fail("Cannot create the window: {}", win32::last_error_text());
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // If the monitor info cannot be read, the window stays at kNominalPosition.
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& work = monitor.rcWork;
      SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // window_ is the last window made; destroy_window() clears the shared state only for that
    // window.
    window_ = window;
    return control_of(window);
  }

  Result<Control> create_label(Control window, std::string_view text, Rect rect) override {
    // SS_NOPREFIX shows "&" as it is, which is why labels are kept as Kind::Plain.
    return make(window, L"STATIC", wide(text), SS_LEFT | SS_NOPREFIX, 0, rect, Kind::Plain);
  }

  Result<Control> create_check_box(Control window, std::string_view text, Rect rect) override {
    // Kind::CheckBox makes text() and set_text() undo and redo the doubling, so callers always see
    // the text as they gave it.
    return make(window, L"BUTTON", wide(doubled_ampersands(text)), BS_AUTOCHECKBOX | WS_TABSTOP, 0, rect,
                Kind::CheckBox);
  }

  Result<Control> create_text_box(Control window, std::string_view text, Rect rect) override {
    TRY_ASSIGN(Control box, make(window, L"EDIT", wide(text), ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP,
                                 WS_EX_CLIENTEDGE, rect, Kind::Plain));
    SendMessageW(hwnd(box), EM_SETLIMITTEXT, 0, 0);  // 0: as long as the system allows
    return box;
  }

  // Items keep the order given, because no sort style is set. No item is selected, so selection()
  // gives -1 until the user or select() picks one.
  Result<Control> create_drop_down(Control window, std::span<const std::string> items, Rect rect) override {
    TRY_ASSIGN(Control list, make(window, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, rect,
                                  Kind::Plain));
    HWND combo = hwnd(list);
    for (const std::string& item : items) {
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(item).c_str()));
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // The closed list is as high as its selection field, which the font
    // decides: the field is made as high as the list should be. The system
    // adds borders of its own to the height asked for (and Wine adds more
    // than it had before), so the height is corrected until it fits.
    auto closed_height = [&] {
      RECT closed{};
      GetWindowRect(combo, &closed);
      return static_cast<int>(closed.bottom - closed.top);
    };
    // With -1, CB_GETITEMHEIGHT reads the selection field's height. Each round adds what the
    // closed height still lacks. For example, asking 18 with a closed height of 22 against a
    // wanted 24 asks 20 next. There are at most four rounds, and the loop stops on a height of
    // zero or less.
    auto asked = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    for (int round = 0; round < 4 && asked > 0 && closed_height() != rect.height; ++round) {
      asked += rect.height - closed_height();
      if (asked <= 0) break;
      SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), asked);
    }
    // The height given to a drop-down list is its height when open: room for every item.
    const auto item = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    // For example, a 24-pixel field with 3 items of 16 pixels opens to 24 + 48 + 2 = 74. A list
    // with no items still gets room for one.
    const int open = rect.height + std::max<int>(1, static_cast<int>(items.size())) * std::max(item, 1) + 2;
    SetWindowPos(combo, nullptr, 0, 0, rect.width, open, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return list;
  }

  Result<Control> create_button(Control window, std::string_view text, Rect rect) override {
    return make(window, L"BUTTON", wide(doubled_ampersands(text)), BS_PUSHBUTTON | WS_TABSTOP, 0, rect,
                Kind::PushButton);
  }

  // The window's own styles are read back rather than kWindowStyle, and the position is kept.
  void set_client_size(Control window, Size client) override {
    RECT outer{0, 0, client.width, client.height};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(hwnd(window), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(hwnd(window), GWL_EXSTYLE)));
    SetWindowPos(hwnd(window), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Only the window from create_window() resets the state. Control ids then restart at
  // kFirstControlId, and the retired fonts are deleted because the controls that used them are
  // gone.
  void destroy_window(Control window) override {
    DestroyWindow(hwnd(window));
    if (hwnd(window) == window_) {
      window_ = nullptr;
      saved_focus_ = nullptr;
      kinds_.clear();
      retired_fonts_.clear();
      next_id_ = kFirstControlId;
    }
  }

  std::string text(Control control) override {
    HWND window = hwnd(control);
    // The buffer has room for the terminating zero. It is then cut to the count actually copied,
    // which can be less than the length reported.
    std::wstring buffer(static_cast<std::size_t>(std::max(GetWindowTextLengthW(window), 0)) + 1, L'\0');
    const int length = GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
    buffer.resize(static_cast<std::size_t>(std::max(length, 0)));
    std::string text = win32::utf8_from_wide(buffer);
    return kind(window) == Kind::Plain ? text : single_ampersands(text);
  }

  void set_text(Control control, std::string_view text) override {
    HWND window = hwnd(control);
    // Check boxes and push buttons get "&" doubled so the text shows exactly as given. Labels,
    // text boxes and drop-downs keep it as it is.
    SetWindowTextW(window, wide(kind(window) == Kind::Plain ? std::string(text) : doubled_ampersands(text)).c_str());
  }

  bool checked(Control check_box) override {
    // Any state other than BST_CHECKED reads as false.
    return SendMessageW(hwnd(check_box), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  void set_checked(Control check_box, bool on) override {
    SendMessageW(hwnd(check_box), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  int selection(Control drop_down) override {
    const LRESULT index = SendMessageW(hwnd(drop_down), CB_GETCURSEL, 0, 0);
    // CB_ERR is what comes back when nothing is selected. It is mapped to -1, the same as the
    // state create_drop_down() leaves.
    return index == CB_ERR ? -1 : static_cast<int>(index);
  }
  void select(Control drop_down, int index) override {
    // An index of -1 clears the selection, as create_drop_down() does.
    SendMessageW(hwnd(drop_down), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  void set_focus(Control control) override { SetFocus(hwnd(control)); }

  void show_error(Control owner, std::string_view text, std::string_view caption) override {
    MessageBoxW(hwnd(owner), wide(text).c_str(), wide(caption).c_str(), MB_OK | MB_ICONERROR);
  }

  // CC_RGBINIT opens the dialog at chooser.result. The custom colours are read and written in
  // place through chooser.custom. The result is taken only when the user confirms, and false means
  // Cancel.
  bool choose_color(Control owner, ColorChooser& chooser) override {
    CHOOSECOLORW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = hwnd(owner);
    dialog.rgbResult = chooser.result;
    dialog.lpCustColors = reinterpret_cast<COLORREF*>(chooser.custom.data());
    dialog.Flags = CC_RGBINIT;
    if (!ChooseColorW(&dialog)) return false;
    chooser.result = dialog.rgbResult;
    return true;
  }

  // The handler is kept only while the loop runs, so events that come at any other time are
  // dropped by send(). GetMessageW gives -1 on failure and 0 on WM_QUIT.
  Status run(Control, const EventHandler& handler) override {
    handler_ = &handler;
    MSG message{};
    for (;;) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) break;  // WM_QUIT
      if (got == -1) {
        handler_ = nullptr;
        return fail("The message loop failed: {}", win32::last_error_text());
      }
      // The top-level ancestor is passed, so Tab and Enter work even when the message went to a
      // child control. A message it handles is neither translated nor dispatched again.
      HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
      if (root != nullptr && IsDialogMessageW(root, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    handler_ = nullptr;
    return {};
  }

  // The queued WM_QUIT makes GetMessageW return 0, so run() returns success. This is called from
  // within the event handler.
  void end_loop() override { PostQuitMessage(0); }

 private:
  // How a control's text is kept: as it is, or with "&" doubled.
  enum class Kind : std::uint8_t { Plain, CheckBox, PushButton };

  // An id is used up only when the control is made, so ids run on from kFirstControlId without
  // gaps. Each control gets the current font, and its Kind is recorded for text() and for click
  // handling.
  Result<Control> make(Control parent, const wchar_t* window_class, const std::wstring& text, DWORD style,
                       DWORD extended_style, Rect rect, Kind kind) {
    HWND control = CreateWindowExW(extended_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, rect.x,
                                   rect.y, rect.width, rect.height, hwnd(parent),
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(next_id_)), GetModuleHandleW(nullptr),
                                   nullptr);
    if (control == nullptr) return fail("Cannot create the control: {}", win32::last_error_text());
    ++next_id_;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    kinds_[control] = kind;
    return control_of(control);
  }

  // Windows not made by make(), such as the main window, count as Plain.
  Kind kind(HWND control) const {
    auto found = kinds_.find(control);
    return found == kinds_.end() ? Kind::Plain : found->second;
  }

  void send(const Event& event) {
    if (handler_ != nullptr) (*handler_)(event);
  }

  // A click on a push button is tested first. Enter and Esc come from IsDialogMessageW as IDOK and
  // IDCANCEL. Check box clicks and notifications from text boxes or lists pass all three tests and
  // are dropped; their state is read later with checked(), text() and selection().
  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_COMMAND: {
        HWND from = reinterpret_cast<HWND>(lparam);
        if (from != nullptr && HIWORD(wparam) == BN_CLICKED && kind(from) == Kind::PushButton) {
          send({EventKind::Clicked, control_of(from)});
        } else if (wparam == IDOK) {
          send({EventKind::Ok, 0});
        } else if (wparam == IDCANCEL) {
          send({EventKind::Cancel, 0});
        }
        return 0;
      }
      // Returning without DefWindowProcW keeps the system from destroying the window.
      case WM_CLOSE:
        // The owner of the window destroys it once the loop has ended.
        send({EventKind::Close, 0});
        return 0;
      case WM_ACTIVATE:
        // As a dialog box does: the focus leaves with the window and comes back with it.
        if (LOWORD(wparam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus != nullptr && IsChild(window, focus)) saved_focus_ = focus;
          return 0;
        }
        // A nonzero high word means the window is minimised, so the focus is not restored. The
        // message then goes to DefWindowProcW.
        if (saved_focus_ != nullptr && IsWindow(saved_focus_) && !HIWORD(wparam)) {
          SetFocus(saved_focus_);
          return 0;
        }
        break;
      default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // Messages sent before WM_NCCREATE find no pointer stored and get the default handling. The
  // controls belong to system classes, so only the main window's messages arrive here.
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* toolkit = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (toolkit == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return toolkit->handle(window, message, wparam, lparam);
  }

  bool started_ = false;
  Font font_;
  std::vector<Font> retired_fonts_;
  HWND window_ = nullptr;
  HWND saved_focus_ = nullptr;
  std::map<HWND, Kind> kinds_;
  int next_id_ = kFirstControlId;
  const EventHandler* handler_ = nullptr;
};

}  // namespace

// Made on first use and not deleted here, so it stays valid through static destruction.
Toolkit& system_toolkit() {
  static Win32Toolkit* toolkit = new Win32Toolkit();
  return *toolkit;
}

}  // namespace quorvella::dialog
