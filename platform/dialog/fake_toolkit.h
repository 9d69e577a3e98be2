// The dialog toolkit in memory, for tests: it records the controls made and
// what was shown, and while run() runs it plays a script of user actions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/dialog.h"

namespace quorvella::dialog {

class FakeToolkit final : public Toolkit {
 public:
  enum class Kind { Window, Label, CheckBox, TextBox, DropDown, Button };
  struct Widget {
    Kind kind = Kind::Label;
    Control parent = 0;
    std::string text;
    Rect rect;
    bool checked = false;
    std::vector<std::string> items;
    int selection = -1;
    bool destroyed = false;
  };
  struct MessageBox {
    Control owner = 0;
    std::string text;
    std::string caption;
  };

  // Set up by the test.
  int dpi = 96;
  std::optional<std::string> initialize_error;
  bool font_fails = false;
  std::optional<Kind> creation_fails;
  // The user's actions while run() runs, in order.
  std::vector<std::function<void(FakeToolkit&)>> script;
  // The colour chooser's answers in order; none is Cancel.
  std::vector<std::optional<ColorRef>> chooser_answers;

  // What happened.
  std::string font_family;
  int font_height = 0;
  Size client;
  Control focus = 0;
  std::vector<MessageBox> message_boxes;
  std::vector<ColorRef> chooser_opened_at;

  // The actions of a script.
  void click(Control button) { send({EventKind::Clicked, button}); }
  void press_enter() { send({EventKind::Ok, 0}); }
  void press_escape() { send({EventKind::Cancel, 0}); }
  void close_window() { send({EventKind::Close, 0}); }
  void type(Control text_box, std::string_view text) { set_text(text_box, text); }

  // The controls in the order they were made.
  const std::vector<Control>& controls() const { return order_; }
  const Widget& widget(Control control) const;
  // The first control of that kind with that text; 0 for none.
  Control find(Kind kind, std::string_view text) const;
  // The n-th (from 0) control of that kind.
  Control nth(Kind kind, int n) const;

  Status initialize() override;
  int screen_dpi() override { return dpi; }
  Status set_font(std::string_view family, int pixel_height) override;
  Result<Control> create_window(std::string_view title, Size client) override;
  Result<Control> create_label(Control window, std::string_view text, Rect rect) override;
  Result<Control> create_check_box(Control window, std::string_view text, Rect rect) override;
  Result<Control> create_text_box(Control window, std::string_view text, Rect rect) override;
  Result<Control> create_drop_down(Control window, std::span<const std::string> items, Rect rect) override;
  Result<Control> create_button(Control window, std::string_view text, Rect rect) override;
  void set_client_size(Control window, Size client) override;
  void destroy_window(Control window) override;
  std::string text(Control control) override { return widget(control).text; }
  void set_text(Control control, std::string_view text) override { mutable_widget(control).text = text; }
  bool checked(Control check_box) override { return widget(check_box).checked; }
  void set_checked(Control check_box, bool checked) override { mutable_widget(check_box).checked = checked; }
  int selection(Control drop_down) override { return widget(drop_down).selection; }
  void select(Control drop_down, int index) override { mutable_widget(drop_down).selection = index; }
  void set_focus(Control control) override { focus = control; }
  void show_error(Control owner, std::string_view text, std::string_view caption) override;
  bool choose_color(Control owner, ColorChooser& chooser) override;
  Status run(Control window, const EventHandler& handler) override;
  void end_loop() override { ended_ = true; }

 private:
  Widget& mutable_widget(Control control);
  Result<Control> make(Kind kind, Control parent, std::string_view text, Rect rect);
  void send(const Event& event);

  std::vector<Widget> widgets_;  // control n is widgets_[n - 1]
  std::vector<Control> order_;
  const EventHandler* handler_ = nullptr;
  bool ended_ = false;
};

}  // namespace quorvella::dialog
