// Started by the preview test: a child window of the window whose handle its
// argument gives in decimal, filling that window's client area in plain red
// (the window class's brush, painted by the system), until that window goes.
// It shows whether the system draws a window of another process inside
// that one at all.
#include <cstdint>
#include <cwchar>

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int) {
  HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(arguments, nullptr, 10)));
  RECT client{};
  if (!IsWindow(parent) || !GetClientRect(parent, &client)) return 1;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = instance;
  window_class.hbrBackground = CreateSolidBrush(RGB(0xff, 0, 0));
  window_class.lpszClassName = L"QuorvellaPaintedChild";
  RegisterClassExW(&window_class);
  HWND child = CreateWindowExW(0, window_class.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                               client.bottom, parent, nullptr, instance, nullptr);
  if (child == nullptr) return 2;
  SetTimer(nullptr, 0, 100, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!IsWindow(parent)) break;
    DispatchMessageW(&message);
  }
  return 0;
}
