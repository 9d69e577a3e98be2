// What the event loop reports about a window: sizes and positions are in
// physical pixels (device pixels), logical sizes in device-independent pixels
// of 1/96 inch.
#pragma once

#include <cstdint>
#include <variant>

namespace quorvella::window {

struct WindowId {
  std::uint32_t value = 0;
  friend bool operator==(const WindowId&, const WindowId&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

enum class ElementState : std::uint8_t { Pressed, Released };

enum class MouseButton : std::uint8_t { Left = 1, Middle = 2, Right = 3, Back = 4, Forward = 5 };

enum class TouchPhase : std::uint8_t { Started, Moved, Ended };

namespace event {

// The inner size changed.
struct Resized {
  PhysicalSize size;
};
// The user asked to close the window.
struct CloseRequested {};
// The window is gone (a child window whose parent was destroyed).
struct Destroyed {};
// A key went down or up. Synthetic events are made by the system for keys
// that were already held (or let go) while the window had no focus.
struct KeyboardInput {
  std::uint32_t scancode = 0;  // USB HID usage id
  ElementState state = ElementState::Pressed;
  bool is_synthetic = false;
};
// The cursor moved inside the window; from its top left corner.
struct CursorMoved {
  double x = 0;
  double y = 0;
};
// Scrolling in lines, positive to the right and away from the user.
struct MouseWheel {
  float delta_x = 0;
  float delta_y = 0;
};
// A mouse button went down or up; other buttons than the named ones keep their number.
struct MouseInput {
  ElementState state = ElementState::Pressed;
  MouseButton button = MouseButton::Left;
};
struct Touch {
  TouchPhase phase = TouchPhase::Started;
  std::uint64_t finger = 0;
  double x = 0;
  double y = 0;
};
// The window must be drawn: asked for, or shown, or uncovered.
struct RedrawRequested {
  // The window system asked: the window was shown or uncovered, and what it
  // showed before is lost. False for redraws the program asked for alone.
  bool exposed = false;
};

}  // namespace event

using WindowEvent = std::variant<event::Resized, event::CloseRequested, event::Destroyed, event::KeyboardInput,
                                 event::CursorMoved, event::MouseWheel, event::MouseInput, event::Touch,
                                 event::RedrawRequested>;

}  // namespace quorvella::window
