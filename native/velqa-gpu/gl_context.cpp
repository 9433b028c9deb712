/*
 * Opens an SDL window with an OpenGL 4.5 core context and wraps both in a move-only owner.
 * create_gl_context works on raw handles and releases them itself on failure; a GlContext takes
 * them over only once everything has succeeded. Each one that holds a window also holds one
 * reference on SDL's video subsystem.
 */
#include "velqa-gpu/gl_context.hpp"

#include <SDL.h>

namespace velqa::gpu {

GlContext::GlContext(GlContext&& o) noexcept : window_(o.window_), context_(o.context_) {
  o.window_ = nullptr;
  o.context_ = nullptr;
}

GlContext& GlContext::operator=(GlContext&& o) noexcept {
  if (this != &o) {
    // Releases the current pair first; overwriting the handles would leak them.
    destroy();
    window_ = o.window_, context_ = o.context_;
    o.window_ = nullptr, o.context_ = nullptr;
  }
  return *this;
}

GlContext::~GlContext() { destroy(); }

void GlContext::destroy() {
  // The context goes before its window. The video reference is dropped only along with a window,
  // so a moved-from object, with both handles null, releases nothing.
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) {
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  context_ = nullptr;
  window_ = nullptr;
}

void GlContext::make_current() const {
  if (window_ && context_) SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
}

void GlContext::swap() const {
  if (window_) SDL_GL_SwapWindow(window_);
}

void GlContext::drawable_size(uint32_t& width, uint32_t& height) const {
  int w = 0, h = 0;
  // Asks for pixels, which can exceed the requested window size when high_dpi is on. Without a
  // window both results are 0.
  if (window_) SDL_GL_GetDrawableSize(window_, &w, &h);
  width = static_cast<uint32_t>(w > 0 ? w : 0);
  height = static_cast<uint32_t>(h > 0 ? h : 0);
}

std::expected<GlContext, std::string> create_gl_context(const GlContextOptions& options) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string("SDL video: ") + SDL_GetError());
  // Set before the window is created, since SDL picks the window's pixel format from these
  // attributes.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL;
  flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        static_cast<int>(options.width), static_cast<int>(options.height), flags);
  if (!window) {
    std::string err = std::string("SDL window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::unexpected(err);
  }
  // Ask for reset notification so that a driver reset can be reported as a lost device;
  // a driver without it gets a plain context.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
  SDL_GLContext ctx = SDL_GL_CreateContext(window);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
  if (!ctx) ctx = SDL_GL_CreateContext(window);
  if (!ctx) {
    std::string err = std::string("OpenGL 4.5 core context: ") + SDL_GetError();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::unexpected(err);
  }
  SDL_GL_MakeCurrent(window, ctx);
  // Applies to the current context, so it must follow SDL_GL_MakeCurrent.
  SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
  GlContext c;
  c.window_ = window;
  c.context_ = ctx;
  return c;
}

void* gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

}  // namespace velqa::gpu
