/*
 * Owns GL object names by kind. create and create_shader make a name with the GL call for its
 * kind, and reset deletes it with the matching call, so the stored kind always picks the delete.
 */
#include "platform/gpu/gl_object.h"

namespace quorvella::gpu::detail {

GlObject GlObject::create(GlKind kind) {
  GLuint name = 0;
  switch (kind) {
    case GlKind::Buffer:
      glGenBuffers(1, &name);
      break;
    case GlKind::Texture:
      glGenTextures(1, &name);
      break;
    case GlKind::Sampler:
      glGenSamplers(1, &name);
      break;
    case GlKind::Program:
      name = glCreateProgram();
      break;
    // Shaders need a stage type, so this kind leaves the name at 0 and returns an empty object;
    // create_shader makes them.
    case GlKind::Shader:
      break;
    case GlKind::VertexArray:
      glGenVertexArrays(1, &name);
      break;
    case GlKind::Framebuffer:
      glGenFramebuffers(1, &name);
      break;
    case GlKind::Renderbuffer:
      glGenRenderbuffers(1, &name);
      break;
  }
  return GlObject(kind, name);
}

GlObject GlObject::create_shader(GLenum type) { return GlObject(GlKind::Shader, glCreateShader(type)); }

void GlObject::reset() {
  if (name_ == 0) return;
  // The member is zeroed before the delete call, so the object is empty afterwards and a second
  // reset stops at the check above.
  GLuint name = std::exchange(name_, 0);
  switch (kind_) {
    case GlKind::Buffer:
      glDeleteBuffers(1, &name);
      break;
    case GlKind::Texture:
      glDeleteTextures(1, &name);
      break;
    case GlKind::Sampler:
      glDeleteSamplers(1, &name);
      break;
    case GlKind::Program:
      glDeleteProgram(name);
      break;
    case GlKind::Shader:
      glDeleteShader(name);
      break;
    case GlKind::VertexArray:
      glDeleteVertexArrays(1, &name);
      break;
    case GlKind::Framebuffer:
      glDeleteFramebuffers(1, &name);
      break;
    case GlKind::Renderbuffer:
      glDeleteRenderbuffers(1, &name);
      break;
  }
}

}  // namespace quorvella::gpu::detail
