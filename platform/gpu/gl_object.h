// GL names, each owned once. Deleting needs a current context that shares
// the object (for framebuffers and vertex arrays: the context that made it).
#pragma once

#include <epoxy/gl.h>

#include <utility>

namespace quorvella::gpu::detail {

enum class GlKind : unsigned char { Buffer, Texture, Sampler, Program, Shader, VertexArray, Framebuffer, Renderbuffer };

class GlObject {
 public:
  GlObject() = default;
  // Makes a new name of the kind (a shader needs create_shader).
  static GlObject create(GlKind kind);
  static GlObject create_shader(GLenum type);
  GlObject(GlObject&& other) noexcept : kind_(other.kind_), name_(std::exchange(other.name_, 0)) {}
  GlObject& operator=(GlObject&& other) noexcept {
    if (this != &other) {
      reset();
      kind_ = other.kind_;
      name_ = std::exchange(other.name_, 0);
    }
    return *this;
  }
  GlObject(const GlObject&) = delete;
  GlObject& operator=(const GlObject&) = delete;
  ~GlObject() { reset(); }

  GLuint name() const { return name_; }
  GlKind kind() const { return kind_; }
  explicit operator bool() const { return name_ != 0; }
  void reset();
  // Lets go of the name without deleting it: its context is gone or not current.
  void forget() { name_ = 0; }

 private:
  GlObject(GlKind kind, GLuint name) : kind_(kind), name_(name) {}
  GlKind kind_ = GlKind::Buffer;
  GLuint name_ = 0;
};

class GlSync {
 public:
  GlSync() = default;
  explicit GlSync(GLsync sync) : sync_(sync) {}
  GlSync(GlSync&& other) noexcept : sync_(std::exchange(other.sync_, nullptr)) {}
  GlSync& operator=(GlSync&& other) noexcept {
    if (this != &other) {
      reset();
      sync_ = std::exchange(other.sync_, nullptr);
    }
    return *this;
  }
  GlSync(const GlSync&) = delete;
  GlSync& operator=(const GlSync&) = delete;
  ~GlSync() { reset(); }

  GLsync get() const { return sync_; }
  void reset() {
    if (sync_ != nullptr) glDeleteSync(std::exchange(sync_, nullptr));
  }
  void forget() { sync_ = nullptr; }

 private:
  GLsync sync_ = nullptr;
};

}  // namespace quorvella::gpu::detail
