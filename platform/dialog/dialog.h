// A small widget toolkit for modal dialogs: one top-level window holding
// labels, check boxes, single-line text boxes, drop-down lists and push
// buttons in one font, at positions the caller gives; a modal loop in which
// Tab moves the focus in the order the controls were made, Enter is OK and
// Esc is Cancel; an error message box and the system's colour chooser.
//
// The Win32 form is the common controls; on Linux it is GTK 3. Every call on
// the main thread; one dialog at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace quorvella::dialog {

// A window or a control (an HWND in the Win32 form); 0 is none.
using Control = std::uintptr_t;

// Device pixels, relative to the top left corner of the window's client area.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

enum class EventKind : std::uint8_t {
  Clicked,  // a push button, by the mouse or the keyboard (Enter or Space on it)
  Ok,       // Enter anywhere but on a push button (IDOK)
  Cancel,   // Esc (IDCANCEL)
  Close,    // the title bar's close button or Alt+F4 (WM_CLOSE)
};

struct Event {
  EventKind kind = EventKind::Ok;
  Control control = 0;  // the button of Clicked
};

using EventHandler = std::function<void(const Event&)>;

// A colour as Win32 keeps it (COLORREF): red in the low byte, then green, then blue.
using ColorRef = std::uint32_t;

// The colour chooser's memory, kept by the caller between uses: the chooser
// opens at `result`; the custom colours are the Win32 chooser's 16 boxes.
struct ColorChooser {
  ColorRef result = 0;
  std::array<ColorRef, 16> custom{};
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Makes the process DPI-aware and starts the toolkit. Errors carry the system's text.
  [[nodiscard]] virtual Status initialize() = 0;
  // The screen's dots per inch (LOGPIXELSX): 96 at 100 %.
  virtual int screen_dpi() = 0;
  // The font of every control made from now on: a family and a character
  // height in pixels. Error: "Failed to create font".
  [[nodiscard]] virtual Status set_font(std::string_view family, int pixel_height) = 0;

  // A visible top-level window with a title bar and a close button, not
  // resizable, without an owner, of that client size, centred on the work
  // area of the monitor nearest to it.
  [[nodiscard]] virtual Result<Control> create_window(std::string_view title, Size client) = 0;
  // The controls, in tab order. Texts are shown as they are (an "&" is no mnemonic).
  [[nodiscard]] virtual Result<Control> create_label(Control window, std::string_view text, Rect rect) = 0;
  [[nodiscard]] virtual Result<Control> create_check_box(Control window, std::string_view text, Rect rect) = 0;
  [[nodiscard]] virtual Result<Control> create_text_box(Control window, std::string_view text, Rect rect) = 0;
  // A list to choose from, not editable, with nothing selected.
  [[nodiscard]] virtual Result<Control> create_drop_down(Control window, std::span<const std::string> items,
                                                         Rect rect) = 0;
  [[nodiscard]] virtual Result<Control> create_button(Control window, std::string_view text, Rect rect) = 0;
  // Keeps the window's top left corner.
  virtual void set_client_size(Control window, Size client) = 0;
  // Destroys the window with its controls.
  virtual void destroy_window(Control window) = 0;

  // The text of a label, check box, text box or button.
  virtual std::string text(Control control) = 0;
  virtual void set_text(Control control, std::string_view text) = 0;
  virtual bool checked(Control check_box) = 0;
  virtual void set_checked(Control check_box, bool checked) = 0;
  // The selected item's index, -1 for none (CB_GETCURSEL).
  virtual int selection(Control drop_down) = 0;
  virtual void select(Control drop_down, int index) = 0;
  virtual void set_focus(Control control) = 0;

  // A modal message box owned by the window, with an error icon, the text,
  // the caption as its title and an OK button; returns once it is closed.
  virtual void show_error(Control owner, std::string_view text, std::string_view caption) = 0;
  // The system's modal colour chooser, opening at `chooser.result`. True and
  // the chosen colour in `chooser.result` when the user accepts.
  virtual bool choose_color(Control owner, ColorChooser& chooser) = 0;

  // Runs the modal loop with the window's events going to the handler, until
  // the handler calls end_loop(). Errors: the loop cannot run.
  [[nodiscard]] virtual Status run(Control window, const EventHandler& handler) = 0;
  // Ends run() once the current event is handled (WM_QUIT).
  virtual void end_loop() = 0;
};

// The toolkit of the system. Creating it does nothing; initialize() starts it.
Toolkit& system_toolkit();

// A window that is destroyed when this goes.
class OwnedWindow {
 public:
  OwnedWindow() = default;
  OwnedWindow(Toolkit& toolkit, Control window) : toolkit_(&toolkit), window_(window) {}
  OwnedWindow(OwnedWindow&& other) noexcept
      : toolkit_(std::exchange(other.toolkit_, nullptr)), window_(std::exchange(other.window_, 0)) {}
  OwnedWindow& operator=(OwnedWindow&& other) noexcept {
    std::swap(toolkit_, other.toolkit_);
    std::swap(window_, other.window_);
    return *this;
  }
  ~OwnedWindow() {
    if (toolkit_ != nullptr && window_ != 0) toolkit_->destroy_window(window_);
  }
  Control get() const { return window_; }

 private:
  Toolkit* toolkit_ = nullptr;
  Control window_ = 0;
};

}  // namespace quorvella::dialog
