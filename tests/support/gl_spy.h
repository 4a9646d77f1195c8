// Spies on single GL entry points for GL tests. Every GL call goes through a pointer of fx::glfn (gl/gl_api.h), so a
// test can swap one for a spy to count the calls a helper makes, or hold the errors that a driver raised.
#pragma once

#include <cstring>
#include <deque>

#include "gl/gl_api.h"

namespace fxtest {

// Counts glGetUniformLocation calls while alive. With `hide`, that one name is reported missing, as a driver that
// knows an array only under another of its names would.
class UniformLocationSpy {
 public:
  explicit UniformLocationSpy(const char* hide = nullptr) {
    hide_ = hide;
    real_ = fx::glfn::glGetUniformLocation;
    calls_ = 0;
    fx::glfn::glGetUniformLocation = Count;
  }
  ~UniformLocationSpy() { fx::glfn::glGetUniformLocation = real_; }
  UniformLocationSpy(const UniformLocationSpy&) = delete;
  UniformLocationSpy& operator=(const UniformLocationSpy&) = delete;

  int calls() const { return calls_; }

 private:
  static GLint Count(GLuint program, const GLchar* name) {
    ++calls_;
    if (hide_ && std::strcmp(name, hide_) == 0) return -1;
    return real_(program, name);
  }
  static inline PFNGLGETUNIFORMLOCATIONPROC real_ = nullptr;
  static inline const char* hide_ = nullptr;
  static inline int calls_ = 0;
};

// Mesa keeps a single error flag, so a second error is lost until glGetError reads the first. This spy keeps
// every real error a test raises (Capture after each invalid call) and hands them out oldest first, as drivers
// with an error queue do; it counts the glGetError calls made while alive.
class ErrorQueueSpy {
 public:
  ErrorQueueSpy() {
    while (glGetError() != GL_NO_ERROR) {
    }
    real_ = fx::glfn::glGetError;
    queue_.clear();
    reads_ = 0;
    fx::glfn::glGetError = Next;
  }
  ~ErrorQueueSpy() { fx::glfn::glGetError = real_; }
  ErrorQueueSpy(const ErrorQueueSpy&) = delete;
  ErrorQueueSpy& operator=(const ErrorQueueSpy&) = delete;

  // Moves the driver's pending error, if any, to the back of the queue; returns it.
  GLenum Capture() {
    GLenum error = real_();
    if (error != GL_NO_ERROR) queue_.push_back(error);
    return error;
  }
  size_t pending() const { return queue_.size(); }
  int reads() const { return reads_; }

 private:
  static GLenum Next() {
    ++reads_;
    GLenum driver = real_();
    if (driver != GL_NO_ERROR) queue_.push_back(driver);
    if (queue_.empty()) return GL_NO_ERROR;
    GLenum error = queue_.front();
    queue_.pop_front();
    return error;
  }
  static inline PFNGLGETERRORPROC real_ = nullptr;
  static inline std::deque<GLenum> queue_;
  static inline int reads_ = 0;
};

}  // namespace fxtest
