/*
 * Moves images into and out of GL for the headless host, with a plain copy pass between. Image
 * holds straight alpha with the top row first, while the textures hold premultiplied alpha with
 * the bottom row first; UploadInput converts one way and ReadOutput the other. An input texture
 * may be larger than its image, so DrawCopy scales its coordinates to the used part. The GL
 * functions need a current context, and those that bind a framebuffer put the earlier binding
 * back.
 */
#include "host/gl_objects.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace host {

namespace {

// Image rows are top first, GL rows bottom first.
std::vector<uint8_t> FlipRows(const uint8_t* pixels, int width, int height) {
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> flipped(row * height);
  // With height 3, row 0 goes to row 2, row 1 stays and row 2 goes to row 0.
  for (int y = 0; y < height; ++y) std::memcpy(&flipped[row * (height - 1 - y)], pixels + row * y, row);
  return flipped;
}

// Gives 0 when compilation fails, with the shader object already deleted, so the caller has only
// non-zero names to free.
GLuint Compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

const char* kCopyVS = R"(#version 410 core
out vec2 vUV;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  vUV = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Clamping comes before scaling, so the coordinate never passes uMax, the edge of the used part.
const char* kCopyFS = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
void main() { fragColor = texture(uIn, clamp(vUV, 0.0, 1.0) * uMax); }
)";

}  // namespace

// Adding 127 rounds to nearest: 200 at alpha 128 becomes 25727 / 255 = 100. At alpha 255 the
// colour is unchanged.
void Premultiply(Image& image) {
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) image.rgba[i + c] = static_cast<uint8_t>((image.rgba[i + c] * a + 127) / 255);
  }
}

// Rounds to nearest as well, yet the 8-bit round trip loses a little: 200 at alpha 128 is stored
// as 100 and comes back as 25564 / 128 = 199. Alpha 0 gives black, which also avoids dividing by
// zero.
void Unpremultiply(Image& image) {
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = a == 0 ? 0 : (image.rgba[i + c] * 255u + a / 2) / a;
      // A colour above its alpha is not valid premultiplied data but can be read back: 200 at
      // alpha 100 gives 510, which would wrap in a byte without the limit.
      image.rgba[i + c] = static_cast<uint8_t>(std::min(v, 255u));
    }
  }
}

bool UploadInput(InputTexture& input, const Image& image, int hardwareWidth, int hardwareHeight) {
  if (image.width <= 0 || image.height <= 0) return false;
  // A hardware size of 0 or less means no padding on that axis. One smaller than the image is
  // refused before the texture is touched.
  if (hardwareWidth <= 0) hardwareWidth = image.width;
  if (hardwareHeight <= 0) hardwareHeight = image.height;
  if (hardwareWidth < image.width || hardwareHeight < image.height) return false;
  Image premultiplied = image;
  Premultiply(premultiplied);
  const std::vector<uint8_t> rows = FlipRows(premultiplied.rgba.data(), image.width, image.height);

  glActiveTexture(GL_TEXTURE0);
  // A texture of the same hardware size keeps its name and parameters; otherwise it is replaced.
  const bool fits = input.id && input.hardwareWidth == hardwareWidth && input.hardwareHeight == hardwareHeight;
  if (!fits) {
    ReleaseInput(input);
    glGenTextures(1, &input.id);
    glBindTexture(GL_TEXTURE_2D, input.id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glBindTexture(GL_TEXTURE_2D, input.id);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Fills the whole texture with opaque magenta before the image goes in, so a sample from the
  // padding stands out and nothing of an earlier, larger image remains. The call also allocates a
  // new texture's storage; it is skipped only when the image covers a reused texture completely.
  if (!fits || hardwareWidth != image.width || hardwareHeight != image.height) {
    std::vector<uint8_t> border(static_cast<size_t>(hardwareWidth) * hardwareHeight * 4);
    for (size_t i = 0; i < border.size(); i += 4) {
      border[i + 0] = 255;
      border[i + 1] = 0;
      border[i + 2] = 255;
      border[i + 3] = 255;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hardwareWidth, hardwareHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 border.data());
  }
  // The image goes to the texture's origin, so the padding lies to the right of it and above it in
  // GL's bottom-first order.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  input.width = image.width;
  input.height = image.height;
  input.hardwareWidth = hardwareWidth;
  input.hardwareHeight = hardwareHeight;
  return true;
}

void ReleaseInput(InputTexture& input) {
  if (input.id) glDeleteTextures(1, &input.id);
  input = InputTexture{};
}

bool CreateOutput(OutputTarget& target, int width, int height) {
  // Comes before the size check, so a refused size leaves the target empty. It also precedes
  // reading the binding, because deleting a bound framebuffer resets that to 0.
  ReleaseOutput(target);
  if (width <= 0 || height <= 0) return false;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glActiveTexture(GL_TEXTURE0);
  glGenTextures(1, &target.tex);
  glBindTexture(GL_TEXTURE_2D, target.tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &target.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.tex, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  target.width = width;
  target.height = height;
  if (!complete) ReleaseOutput(target);
  return complete;
}

void ReleaseOutput(OutputTarget& target) {
  if (target.fbo) glDeleteFramebuffers(1, &target.fbo);
  if (target.tex) glDeleteTextures(1, &target.tex);
  target = OutputTarget{};
}

void ClearOutput(const OutputTarget& target, float r, float g, float b, float a) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  // Back to GL's initial clear colour, not to whatever the caller had set.
  glClearColor(0, 0, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

// Returns false and leaves `image` alone when the target has no framebuffer. Only the read binding
// is changed, so the draw framebuffer stays bound throughout.
bool ReadOutput(const OutputTarget& target, Image& image) {
  if (!target.fbo) return false;
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.fbo);
  std::vector<uint8_t> pixels(static_cast<size_t>(target.width) * target.height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  image.width = target.width;
  image.height = target.height;
  image.rgba = FlipRows(pixels.data(), target.width, target.height);
  Unpremultiply(image);
  return true;
}

bool CreateCopyPass(CopyPass& pass) {
  ReleaseCopyPass(pass);
  const GLuint vs = Compile(GL_VERTEX_SHADER, kCopyVS);
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, kCopyFS);
  if (vs && fs) {
    pass.program = glCreateProgram();
    glAttachShader(pass.program, vs);
    glAttachShader(pass.program, fs);
    glLinkProgram(pass.program);
  }
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  // Stays 0 when a stage failed to compile and no program was made, so compile and link failures
  // share the cleanup below.
  GLint linked = 0;
  if (pass.program) glGetProgramiv(pass.program, GL_LINK_STATUS, &linked);
  if (!linked) {
    ReleaseCopyPass(pass);
    return false;
  }
  pass.uIn = glGetUniformLocation(pass.program, "uIn");
  pass.uMax = glGetUniformLocation(pass.program, "uMax");
  // Empty, since the shader takes its corners from gl_VertexID, but the core profile refuses to
  // draw without a vertex array bound.
  glGenVertexArrays(1, &pass.vao);
  return true;
}

// The input must come from a successful UploadInput, as the hardware size is a divisor here. The
// viewport stays at the target's size afterwards; blending and scissor are used as the caller left
// them.
void DrawCopy(const CopyPass& pass, const InputTexture& input, const OutputTarget& target) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, target.width, target.height);
  glUseProgram(pass.program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, input.id);
  glUniform1i(pass.uIn, 0);
  // An image 1920 wide in a texture 2048 wide gives 0.9375, so vUV 0..1 spans just the image.
  glUniform2f(pass.uMax, static_cast<float>(input.width) / static_cast<float>(input.hardwareWidth),
              static_cast<float>(input.height) / static_cast<float>(input.hardwareHeight));
  glBindVertexArray(pass.vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

void ReleaseCopyPass(CopyPass& pass) {
  if (pass.program) glDeleteProgram(pass.program);
  if (pass.vao) glDeleteVertexArrays(1, &pass.vao);
  // Zeroed names make a second release do nothing, which lets CreateCopyPass begin with one.
  pass = CopyPass{};
}

}  // namespace host
