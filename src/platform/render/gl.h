#pragma once

// The one place that picks the GL header. The desktop reaches OpenGL through a loader that
// resolves entry points at run time; the browser's WebGL 2 is OpenGL ES 3.0, whose functions
// the toolchain links directly. Everything else includes this file and asks it which kind of
// context it is talking to.
#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

namespace rb::gl {

// True for a desktop OpenGL context, false for OpenGL ES (and so WebGL).
inline bool isDesktop() {
#if defined(__EMSCRIPTEN__)
  return false;
#else
  return epoxy_is_desktop_gl();
#endif
}

// The context's version as major * 10 + minor, e.g. 33 for 3.3 and 30 for ES 3.0.
inline int version() {
#if defined(__EMSCRIPTEN__)
  GLint major = 0;
  GLint minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return major * 10 + minor;
#else
  return epoxy_gl_version();
#endif
}

}  // namespace rb::gl
