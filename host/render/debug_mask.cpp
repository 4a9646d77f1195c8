// The tool's own run of the person analysis for --debug, and the record drawn on its final mask.
#include "host/render/debug_mask.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "effect/effect.h"
#include "ffgl/ffgl_log.h"
#include "log/fx_log.h"

namespace render {

namespace {

// The plugin's frame delta: 1/60 s on the first frame, then the measured delta within 0 to 0.25 s.
constexpr double kFirstDt = 1.0 / 60.0;
constexpr double kMaxDt = 0.25;

struct Colour {
  uint8_t r, g, b;
};
// Saturated, so that none can be mistaken for the grey of the mask.
constexpr Colour kBoxColour = {255, 40, 40};
constexpr Colour kHeadColour = {40, 120, 255};
constexpr Colour kFaceColour = {40, 230, 40};

void EchoAnalysisLog(const char* line) {
  // Clears a progress bar that may be on the line first.
  std::fprintf(stderr, "%sqelfx-render: analysis: %s\n", isatty(STDERR_FILENO) ? "\r\033[K" : "", line);
}

void Put(host::Image& picture, int x, int y, Colour c) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
  uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = 255;
}

void Fill(host::Image& picture, int x0, int y0, int x1, int y1, Colour c) {
  for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) Put(picture, x, y, c);
  }
}

// A uv rectangle (x0, y0, x1, y1, y up) as an outline `line` pixels wide inside its edges.
void DrawBox(host::Image& picture, const float* box, int line, Colour c) {
  const float w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
  const int left = static_cast<int>(std::lround(std::min(box[0], box[2]) * w));
  const int right = static_cast<int>(std::lround(std::max(box[0], box[2]) * w));
  const int top = static_cast<int>(std::lround((1.0f - std::max(box[1], box[3])) * h));
  const int bottom = static_cast<int>(std::lround((1.0f - std::min(box[1], box[3])) * h));
  Fill(picture, left, top, right, top + line, c);
  Fill(picture, left, bottom - line, right, bottom, c);
  Fill(picture, left, top, left + line, bottom, c);
  Fill(picture, right - line, top, right, bottom, c);
}

// The head: centre in uv (y up), radius in frame heights.
void DrawCircle(host::Image& picture, const float* head, int line, Colour c) {
  const float h = static_cast<float>(picture.height);
  const float cx = head[0] * static_cast<float>(picture.width), cy = (1.0f - head[1]) * h;
  const float radius = std::max(head[2] * h, 1.0f), halfLine = 0.5f * static_cast<float>(line);
  const int reach = static_cast<int>(std::ceil(radius + halfLine)) + 1;
  const int x0 = static_cast<int>(std::floor(cx)), y0 = static_cast<int>(std::floor(cy));
  for (int y = y0 - reach; y <= y0 + reach; ++y) {
    for (int x = x0 - reach; x <= x0 + reach; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      if (std::fabs(d - radius) <= halfLine) Put(picture, x, y, c);
    }
  }
}

}  // namespace

bool DebugMask::Init(const host::Plugin& plugin, bool echoLog, std::string* error) {
  const int person = host::FindParam(plugin.params(), "Person");
  const int soft = host::FindParam(plugin.params(), "Edge Soft");
  if (person < 0 || soft < 0) {
    if (error) *error = "--debug needs the plugin's \"Person\" and \"Edge Soft\" parameters, which it lacks";
    return false;
  }
  person_ = plugin.params()[person].index;
  soft_ = plugin.params()[soft].index;
  // The effect built into this tool is the one the module is made from, so its descriptor says what the plugin asks.
  face_ = (fx::kEffect.flags & fx::kUsesFaces) != 0;
  lastTime_ = -1;
  if (echoLog) FFGLLog::SetCallback(EchoAnalysisLog);
  fx::LogFlush();  // this thread is the analysis's render thread
  const bool ready = subject_.InitGL();
  fx::ResetState();
  if (!ready && error) *error = "cannot set up the tool's person analysis for --debug";
  return ready;
}

void DebugMask::Frame(const host::Instance& instance) {
  fx::LogFlush();
  const host::InputTexture& in = instance.input();
  const host::OutputTarget& out = instance.output();
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const double dt = lastTime_ < 0 ? kFirstDt : std::min(std::max(now - lastTime_, 0.0), kMaxDt);
  lastTime_ = now;
  mode_ = static_cast<int>(std::lround(instance.GetParam(person_)));
  fx::Subject::Input frame;
  frame.inputTex = in.id;
  frame.maxU = static_cast<float>(in.width) / static_cast<float>(in.hardwareWidth);
  frame.maxV = static_cast<float>(in.height) / static_cast<float>(in.hardwareHeight);
  frame.width = out.width;
  frame.height = out.height;
  frame.mode = mode_;
  frame.soft = instance.GetParam(soft_);
  frame.face = face_;
  frame.time = now;
  frame.dt = dt;
  frame.fbo = out.fbo;
  subject_.Update(frame);
  fx::ResetState();
  glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
  glViewport(0, 0, out.width, out.height);
  width_ = out.width;
  height_ = out.height;
}

bool DebugMask::Picture(host::Image& picture, std::string* note, std::string* error) {
  if (width_ == 0) {
    if (error) *error = "--debug: no frame was analysed";
    return false;
  }
  const fx::Target& mask = subject_.MaskTarget();
  std::vector<uint8_t> grey;
  if (mask.fbo != 0) {
    picture.width = mask.tex.width;
    picture.height = mask.tex.height;
    grey.resize(static_cast<size_t>(picture.width) * picture.height);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mask.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, picture.width, picture.height, GL_RED, GL_UNSIGNED_BYTE, grey.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  } else {
    // No mask target ("Whole Frame"): the effect is handed the white mask, the whole frame is the person.
    fx::MaskSize(width_, height_, &picture.width, &picture.height);
    grey.assign(static_cast<size_t>(picture.width) * picture.height, 255);
  }
  picture.rgba.resize(grey.size() * 4);
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = &grey[static_cast<size_t>(picture.height - 1 - y) * picture.width];  // GL rows bottom up
    uint8_t* to = &picture.rgba[static_cast<size_t>(y) * picture.width * 4];
    for (int x = 0; x < picture.width; ++x, to += 4) {
      to[0] = to[1] = to[2] = row[x];
      to[3] = 255;
    }
  }
  const bool analysed = mode_ != fx::SubjectMode::kInputAlpha && mode_ != fx::SubjectMode::kWholeFrame;
  if (note) note->clear();
  if (!subject_.HasResult()) {
    if (analysed && note) {
      *note =
          "the tool's analysis had delivered no result by the last frame, so the mask is empty (render more "
          "frames, in real time)";
    }
    return true;
  }
  const fx::Subject::Info& shown = subject_.Shown();
  if (analysed && !shown.hasPerson && note) *note = "the tool's analysis found no person in the last frames";
  const int line = std::max(2, (std::min(picture.width, picture.height) + 100) / 200);
  if (shown.hasPerson) {
    DrawBox(picture, shown.box, line, kBoxColour);
    DrawCircle(picture, shown.head, line, kHeadColour);
  }
  if (shown.hasFace) DrawBox(picture, shown.face, line, kFaceColour);
  return true;
}

void DebugMask::Release() {
  subject_.DeInitGL();
  fx::ResetState();
  FFGLLog::SetCallback(nullptr);
}

}  // namespace render
