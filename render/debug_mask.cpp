/*
 * Turns the analysis's mask into an opaque grey picture and, unless a plain mask is asked for,
 * outlines what was found on top. Init starts the analysis and, for a video, opens the writer.
 * AddFrame analyses every frame but paints only for a video; for a still image, Finish paints
 * once, so the picture shows the state after the last frame.
 */
#include "render/debug_mask.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/options.h"

namespace render {

namespace {

struct Colour {
  uint8_t r, g, b;
};
// Saturated, so that none can be mistaken for the grey of the mask.
constexpr Colour kBoxColour = {255, 40, 40};
constexpr Colour kHeadColour = {40, 120, 255};
constexpr Colour kFaceColour = {40, 230, 40};
constexpr Colour kCropColour = {255, 210, 0};
constexpr Colour kFoundColour = {230, 40, 230};

// Pixels outside the picture are dropped, so a circle may hang over the edge.
void Put(host::Image& picture, int x, int y, Colour c) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
  uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = 255;
}

// The right and bottom ends are exclusive. Clipping before the loops keeps a rectangle that lies
// far outside from costing time.
void Fill(host::Image& picture, int x0, int y0, int x1, int y1, Colour c) {
  for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) Put(picture, x, y, c);
  }
}

// A uv rectangle (x0, y0, x1, y1, y up) as an outline `line` pixels wide inside its edges.
void DrawBox(host::Image& picture, const float* box, int line, Colour c) {
  const float w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
  // The min and max let a box give its corners in either order.
  const int left = static_cast<int>(std::lround(std::min(box[0], box[2]) * w));
  const int right = static_cast<int>(std::lround(std::max(box[0], box[2]) * w));
  // Rows count downwards while uv y points up, so the larger y is the top: y from 0.6 to 0.9 in
  // 200 rows covers rows 20 to 80.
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
  // A radius of at least one pixel keeps a tiny head visible.
  const float radius = std::max(head[2] * h, 1.0f), halfLine = 0.5f * static_cast<float>(line);
  // The extra pixel makes up for the fraction that floor takes off the centre.
  const int reach = static_cast<int>(std::ceil(radius + halfLine)) + 1;
  const int x0 = static_cast<int>(std::floor(cx)), y0 = static_cast<int>(std::floor(cy));
  for (int y = y0 - reach; y <= y0 + reach; ++y) {
    for (int x = x0 - reach; x <= x0 + reach; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      // The ring straddles the radius: radius 50 with a line of 4 colours pixel centres 48 to 52
      // away.
      if (std::fabs(d - radius) <= halfLine) Put(picture, x, y, c);
    }
  }
}

}  // namespace

bool DebugMask::Init(const Job& job, std::string* error) {
  path_ = MaskPath(job.options.out);
  video_ = IsVideoPath(job.options.out);
  plain_ = job.options.plainMask;
  frames_ = 0;
  if (!analysis_.Init(job.plugin, !job.options.quiet, error)) return false;
  if (!video_) return true;
  int width = 0, height = 0;
  // The writer needs its size before any mask exists, so it is worked out from the job's size,
  // whereas Paint takes each picture's size from the mask read back.
  ThermalAnalysis::MaskSize(job.width, job.height, &width, &height);
  return writer_.Open(path_, width, height, job.fps, error);
}

bool DebugMask::AddFrame(const host::Instance& instance, std::string* error) {
  analysis_.Analyse(instance);
  ++frames_;
  if (!video_) return true;
  host::Image picture;
  return Paint(picture, error) && writer_.Write(picture, error);
}

bool DebugMask::Finish(std::string* note, std::string* error) {
  // Returns before the writer is finished, which leaves an open video to Release.
  if (frames_ == 0) {
    if (error) *error = "--debug: no frame was analysed";
    return false;
  }
  // A note does not fail the run: the mask is still written after it.
  if (note) note->clear();
  if (note && analysis_.Analysing()) {
    if (!analysis_.HasResult()) {
      *note =
          "the tool's analysis had delivered no result by the last frame, so the mask is empty (render more "
          "frames, in real time)";
    } else if (!analysis_.Shown().hasPerson) {
      *note = "the tool's analysis found no person in the last frames";
    }
  }
  if (video_) return writer_.Finish(error);
  host::Image picture;
  return Paint(picture, error) && host::WritePng(path_, picture, error);
}

void DebugMask::Release() {
  writer_.Abort();
  analysis_.Release();
}

bool DebugMask::Paint(host::Image& picture, std::string* error) const {
  std::vector<uint8_t> grey;
  // Sets the picture's width and height along with the grey values, one byte per pixel.
  analysis_.ReadMask(grey, &picture.width, &picture.height);
  if (grey.empty()) {
    if (error) *error = "--debug: no mask to draw";
    return false;
  }
  picture.rgba.resize(grey.size() * 4);
  for (size_t i = 0; i < grey.size(); ++i) {
    uint8_t* to = &picture.rgba[i * 4];
    to[0] = to[1] = to[2] = grey[i];
    to[3] = 255;
  }
  if (plain_ || !analysis_.HasResult()) return true;
  // One copy of the record serves all the outlines, so they belong to the same result.
  const PersonRecord shown = analysis_.Shown();
  // About a 200th of the shorter side, rounded, and at least 2: 720 pixels give 4, and 256 give 2.
  const int line = std::max(2, (std::min(picture.width, picture.height) + 100) / 200);
  if (shown.hasPerson) {
    DrawBox(picture, shown.box, line, kBoxColour);
    DrawCircle(picture, shown.head, line, kHeadColour);
  }
  if (shown.hasFace) DrawBox(picture, shown.face, line, kFaceColour);
  // Thinner: what the analysis looks at, the people's crops and the finder's boxes.
  const int thin = std::max(1, line / 2);
  // Drawn last, so these thin lines stay visible where they cross the thicker ones.
  for (const std::vector<float>& crop : shown.crops) DrawBox(picture, crop.data(), thin, kCropColour);
  for (const std::vector<float>& box : shown.found) DrawBox(picture, box.data(), thin, kFoundColour);
  return true;
}

}  // namespace render
