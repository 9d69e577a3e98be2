/*
 * An in-memory toolkit for tests. Every control made is kept as a Widget in widgets_, and its
 * Control number is its position plus one, so 0 is free to mean none. Windows are kept out of
 * order_, so controls(), find() and nth() see only the controls inside a window. While run() plays
 * the script, the click, type and key actions reach the dialog's handler through send(). The
 * handler stops the play by calling end_loop().
 */
#include "platform/dialog/fake_toolkit.h"

#include "base/assert.h"

namespace quorvella::dialog {

// Control numbers start at 1, so the number n is found at widgets_[n - 1]; 0 and numbers never
// handed out fail the assertion.
const FakeToolkit::Widget& FakeToolkit::widget(Control control) const {
  QV_ASSERT(control >= 1 && control <= widgets_.size(), "a control the fake toolkit made");
  return widgets_[control - 1];
}

FakeToolkit::Widget& FakeToolkit::mutable_widget(Control control) {
  QV_ASSERT(control >= 1 && control <= widgets_.size(), "a control the fake toolkit made");
  return widgets_[control - 1];
}

// Controls are searched in the order they were made, so the first match wins. A window's title is
// never matched, because windows are not in order_.
Control FakeToolkit::find(Kind kind, std::string_view text) const {
  for (Control control : order_) {
    if (widget(control).kind == kind && widget(control).text == text) return control;
  }
  return 0;
}

// n counts down only on controls of the wanted kind. For example, nth(Kind::Button, 1) skips the
// first button and returns the second. A negative n or too few controls gives 0.
Control FakeToolkit::nth(Kind kind, int n) const {
  for (Control control : order_) {
    if (widget(control).kind == kind && n-- == 0) return control;
  }
  return 0;
}

Status FakeToolkit::initialize() {
  if (initialize_error) return fail(*initialize_error);
  return {};
}

Status FakeToolkit::set_font(std::string_view family, int pixel_height) {
  if (font_fails) return fail("Failed to create font");
  font_family = family;
  font_height = pixel_height;
  return {};
}

// A planted creation failure returns before anything is recorded, so the control numbers stay
// dense. The number given out is the size of widgets_ after the push, which makes it 1-based.
Result<Control> FakeToolkit::make(Kind kind, Control parent, std::string_view text, Rect rect) {
  if (creation_fails == kind) return fail("The control cannot be made");
  widgets_.push_back(Widget{kind, parent, std::string(text), rect, false, {}, -1, false});
  Control control = widgets_.size();
  if (kind != Kind::Window) order_.push_back(control);
  return control;
}

Result<Control> FakeToolkit::create_window(std::string_view title, Size size) {
  client = size;
  return make(Kind::Window, 0, title, {0, 0, size.width, size.height});
}

Result<Control> FakeToolkit::create_label(Control window, std::string_view text, Rect rect) {
  return make(Kind::Label, window, text, rect);
}

Result<Control> FakeToolkit::create_check_box(Control window, std::string_view text, Rect rect) {
  return make(Kind::CheckBox, window, text, rect);
}

Result<Control> FakeToolkit::create_text_box(Control window, std::string_view text, Rect rect) {
  return make(Kind::TextBox, window, text, rect);
}

Result<Control> FakeToolkit::create_drop_down(Control window, std::span<const std::string> items, Rect rect) {
  TRY_ASSIGN(Control control, make(Kind::DropDown, window, "", rect));
  mutable_widget(control).items.assign(items.begin(), items.end());
  return control;
}

Result<Control> FakeToolkit::create_button(Control window, std::string_view text, Rect rect) {
  return make(Kind::Button, window, text, rect);
}

void FakeToolkit::set_client_size(Control window, Size size) {
  client = size;
  mutable_widget(window).rect = {0, 0, size.width, size.height};
}

// Only the window and its direct children are marked. Widgets stay in widgets_, so a test can
// still read them after the window has gone.
void FakeToolkit::destroy_window(Control window) {
  for (Widget& w : widgets_) {
    if (w.parent == window) w.destroyed = true;
  }
  mutable_widget(window).destroyed = true;
}

void FakeToolkit::show_error(Control owner, std::string_view text, std::string_view caption) {
  message_boxes.push_back({owner, std::string(text), std::string(caption)});
}

// The colour each use opened with is recorded first. Answers are taken from the front. An empty
// answer plays Cancel and leaves chooser.result as it was.
bool FakeToolkit::choose_color(Control, ColorChooser& chooser) {
  chooser_opened_at.push_back(chooser.result);
  QV_ASSERT(!chooser_answers.empty(), "an answer planted for each use of the colour chooser");
  std::optional<ColorRef> answer = chooser_answers.front();
  chooser_answers.erase(chooser_answers.begin());
  if (!answer) return false;
  chooser.result = *answer;
  return true;
}

// Actions run in order until one of them, or the handler it triggers, calls end_loop(); the rest
// are skipped. Using up the script without that counts as a failure.
Status FakeToolkit::run(Control, const EventHandler& handler) {
  handler_ = &handler;
  ended_ = false;
  for (const auto& action : script) {
    if (ended_) break;
    action(*this);
  }
  handler_ = nullptr;
  if (!ended_) return fail("The script ended with the dialog still open");
  return {};
}

// Events can be sent only from script actions during run(), because handler_ is null at any other
// time.
void FakeToolkit::send(const Event& event) {
  QV_ASSERT(handler_ != nullptr, "user actions only while the dialog runs");
  (*handler_)(event);
}

}  // namespace quorvella::dialog
