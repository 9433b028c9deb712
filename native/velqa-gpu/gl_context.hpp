// An SDL2 window with an OpenGL 4.5 core context, made current on the calling thread.
// Used by the program's window and, hidden, by tests and tools that render offscreen
// (Mesa llvmpipe under Xvfb). Creating it fails cleanly when no display is available.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

struct SDL_Window;

namespace velqa::gpu {

struct GlContextOptions {
  std::string title = "tarsu";
  uint32_t width = 64, height = 64;
  bool hidden = true;
  bool resizable = false;
  bool high_dpi = false;
  bool vsync = false;
};

class GlContext {
 public:
  GlContext() = default;
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;
  GlContext(GlContext&& o) noexcept;
  GlContext& operator=(GlContext&& o) noexcept;
  ~GlContext();

  SDL_Window* window() const { return window_; }
  void* gl_context() const { return context_; }
  explicit operator bool() const { return context_ != nullptr; }
  void make_current() const;
  void swap() const;
  // Size of the window's framebuffer in pixels.
  void drawable_size(uint32_t& width, uint32_t& height) const;

 private:
  friend std::expected<GlContext, std::string> create_gl_context(const GlContextOptions&);
  void destroy();
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
};

// The address of an OpenGL function of the current context (for renderers that load their
// own entry points); nullptr when unknown.
void* gl_proc_address(const char* name);

// Initialises SDL video (reference-counted by SDL) and creates the window and context.
std::expected<GlContext, std::string> create_gl_context(const GlContextOptions& options = {});

}  // namespace velqa::gpu
