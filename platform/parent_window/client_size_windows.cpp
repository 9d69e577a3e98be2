// The client size of another program's window (the preview window of the
// screensaver control panel). It needs no window library, so it lives apart
// from the window layer, behind the window layer's declaration.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/win32/text.h"
#include "platform/window/window.h"

namespace quorvella::window {

Result<PhysicalSize> client_size(NativeHandle handle) {
  RECT rect{};
  if (!GetClientRect(reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle)), &rect))
    return fail("No client area for window {}: {}", handle, win32::last_error_text());
  auto side = [](LONG low, LONG high) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{high} - low, 0, UINT32_MAX));
  };
  return PhysicalSize{side(rect.left, rect.right), side(rect.top, rect.bottom)};
}

}  // namespace quorvella::window
