// OpenGL 3.3 core contexts that draw into a window of the event loop.
#pragma once

#include <memory>

#include "base/result.h"
#include "platform/gpu/gl_context.h"
#include "platform/window/window.h"

namespace quorvella::window {

// A context whose default framebuffer is the window; it is current on the
// calling thread when this returns, and keeps the window alive. Its shared
// contexts (create_shared, any thread) are for workers: they have no
// default framebuffer and never touch the window's. Main thread. Errors: the window or the system has no OpenGL 3.3
// core profile.
[[nodiscard]] Result<std::unique_ptr<gpu::GlContext>> create_gl_context(std::shared_ptr<Window> window);

}  // namespace quorvella::window
