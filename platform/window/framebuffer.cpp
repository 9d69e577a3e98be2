/*
 * Shows a CPU pixel buffer through SDL's window surface. create checks that the window has a
 * system window and an SDL surface. resize replaces the buffer with a zeroed one of the new size.
 * present converts the part that overlaps the window into the surface's pixel format and asks SDL
 * to show it. The surface is fetched again on every present and never stored, because SDL makes a
 * new one after each change of the window's size.
 */
#include "platform/window/framebuffer.h"

#include <algorithm>
#include <climits>

#include <SDL2/SDL.h>

namespace quorvella::window {

Result<FramebufferSurface> FramebufferSurface::create(std::shared_ptr<Window> window) {
  if (window->sdl_window() == nullptr) return fail("The window has no system window to show an image in");
  // Fetching the surface once here makes a window that cannot have one fail at creation rather
  // than at the first present.
  if (SDL_GetWindowSurface(window->sdl_window()) == nullptr) {
    return fail("The window cannot show an image: {}", SDL_GetError());
  }
  return FramebufferSurface(std::move(window));
}

Status FramebufferSurface::resize(std::uint32_t width, std::uint32_t height) {
  // The INT_MAX bound lets present cast the sides to int for SDL. Nothing is assigned before this
  // check, so a refused size leaves the old buffer and size as they were.
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) {
    return fail("A framebuffer cannot be {}x{} pixels", width, height);
  }
  // The product is taken in size_t, so 65536 x 65536 does not wrap to 0 as it would in 32 bits.
  // Every pixel starts at 0 (black), and the old contents are dropped.
  pixels_.assign(static_cast<std::size_t>(width) * height, 0);
  size_ = {width, height};
  return {};
}

Status FramebufferSurface::present() {
  // Before the first resize there is nothing to copy, so this succeeds without touching SDL.
  if (pixels_.empty()) return {};
  // SDL makes the window's image anew after each change of the window's size.
  SDL_Surface* surface = SDL_GetWindowSurface(window_->sdl_window());
  if (surface == nullptr) return fail("The window has no image: {}", SDL_GetError());
  // Only the overlap is copied, but the source pitch stays the buffer's full row. An 80x60 buffer
  // on a 64x48 surface copies 64x48 pixels, reading rows 80*4 = 320 bytes apart.
  const int width = std::min(static_cast<int>(size_.width), surface->w);
  const int height = std::min(static_cast<int>(size_.height), surface->h);
  if (width > 0 && height > 0 &&
      SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_XRGB8888, pixels_.data(), static_cast<int>(size_.width) * 4,
                        surface->format->format, surface->pixels, surface->pitch) != 0) {
    return fail("Cannot copy the pixels: {}", SDL_GetError());
  }
  if (SDL_UpdateWindowSurface(window_->sdl_window()) != 0) {
    return fail("Cannot show the image: {}", SDL_GetError());
  }
  return {};
}

}  // namespace quorvella::window
