// The render-thread half of the subject analysis: GL set-up and tear-down, and the per-frame Update.
#include "subject/subject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/glsl.h"
#include "subject/face.h"
#include "subject/shaders.h"

namespace fx {

namespace {

constexpr int kWorkerMaskWidth = 256, kWorkerMaskHeight = 144;
constexpr int kDownSide = 256, kDownLandscape = 144;
constexpr float kLandscapeAspect = 1.3f;  // frames at least this wide are analysed at 256 x 144
constexpr GLsizeiptr kSlotBytes = 256 * 256 * 4 + kCropsPerJob * kCropSide * kCropSide * 4 +
                                  kFaceSize * kFaceSize * 4 + kFinderWidth * kFinderTallHeight * 4;
constexpr double kDownInterval = 0.0333333333333333;  // at most 30 analysis images per second
constexpr double kFindInterval = 3.0;                 // seconds between finds, unless the worker asks for one sooner
constexpr double kGeometryRate = 14.0;                // per second
constexpr double kLumaRate = 3.0;

void EaseTowards(float* value, const float* goal, int count, float weight) {
  for (int i = 0; i < count; ++i) value[i] += (goal[i] - value[i]) * weight;
}

}  // namespace

void MaskSize(int32_t width, int32_t height, int32_t* maskWidth, int32_t* maskHeight) {
  const int64_t w = width, h = height;
  int64_t mw = w >= h ? Subject::kMaxMaskSide : w * Subject::kMaxMaskSide / std::max<int64_t>(h, 1);
  mw = std::min(mw, w);
  if (mw < 2) mw = 1;
  // Only a frame too narrow for one mask column at this scale could go past the limit here.
  int64_t mh = std::min<int64_t>(mw * h / std::max<int64_t>(w, 1), Subject::kMaxMaskSide);
  if (mh < 2) mh = 1;
  *maskWidth = static_cast<int32_t>(mw);
  *maskHeight = static_cast<int32_t>(mh);
}

bool Subject::InitGL() {
  glReady = false;
  if (!quad.Init()) return false;
  if (!down.Build(kFullscreenVS, Glsl(kSubjectDownGLSL).c_str(), "subject-down")) return false;
  if (!refine.Build(kFullscreenVS, Glsl(kSubjectRefineGLSL).c_str(), "subject-refine")) return false;
  if (!alpha.Build(kFullscreenVS, Glsl(kSubjectAlphaGLSL).c_str(), "subject-alpha")) return false;
  if (!CreateTex(workerMask, {.width = kWorkerMaskWidth, .height = kWorkerMaskHeight, .format = GL_R8, .linear = true}))
    return false;
  GLuint names[kSlots] = {};
  glGenBuffers(kSlots, names);
  for (int i = 0; i < kSlots; ++i) {
    slots[i].pbo = names[i];
    glBindBuffer(GL_PIXEL_PACK_BUFFER, names[i]);
    glBufferData(GL_PIXEL_PACK_BUFFER, kSlotBytes, nullptr, GL_STREAM_READ);
    slots[i].fence = nullptr;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  lastDownTime = -1;
  lastFindTime = -1;
  glReady = true;
  return true;
}

void Subject::DeInitGL() {
  worker.Stop();
  for (Slot& slot : slots) {
    if (slot.fence) glDeleteSync(slot.fence);
    slot.fence = nullptr;
  }
  if (slots[0].pbo != 0) {
    GLuint names[kSlots] = {slots[0].pbo, slots[1].pbo, slots[2].pbo};
    glDeleteBuffers(kSlots, names);
  }
  for (Slot& slot : slots) slot.pbo = 0;
  DestroyTarget(downTarget);
  DestroyTarget(faceTarget);
  DestroyTarget(finderTarget);
  for (Target& crop : cropTargets) DestroyTarget(crop);
  DestroyTarget(maskTarget);
  DestroyTex(workerMask);
  down.Release();
  refine.Release();
  alpha.Release();
  quad.Release();
  glReady = false;
  shownValid = false;
}

void Subject::Update(const Input& in) {
  if (!glReady) return;
  int32_t maskWidth = 1, maskHeight = 1;
  MaskSize(in.width, in.height, &maskWidth, &maskHeight);
  if (in.mode == SubjectMode::kWholeFrame) {
    DestroyTarget(maskTarget);
    shown.hasPerson = false;
    return;
  }
  if (!worker.Running()) worker.Start();

  const float aspect = static_cast<float>(in.width) / static_cast<float>(std::max(in.height, 1));
  downWidth = kDownSide;
  downHeight = aspect >= kLandscapeAspect ? kDownLandscape : kDownSide;

  PollReadBacks();
  worker.SetAspect(aspect);
  const bool idle = worker.Idle();
  int freeSlot = -1;
  for (int i = 0; i < kSlots && freeSlot < 0; ++i) {
    if (!slots[i].fence) freeSlot = i;
  }
  const bool due = lastDownTime > in.time || lastDownTime < 0 || in.time - lastDownTime >= kDownInterval;
  const bool render = freeSlot >= 0 && in.mode != SubjectMode::kInputAlpha && idle && due;

  AnalysisJob job;
  job.width = downWidth;
  job.height = downHeight;
  job.aspect = aspect;
  job.face = in.face && shownValid && shown.hasPerson;
  worker.FaceRegion(job.roi);
  worker.NextCrops(job);
  bool ready = true;
  if (job.face)
    ready = EnsureTarget(faceTarget, {.width = kFaceSize, .height = kFaceSize, .format = GL_RGBA8, .linear = true});
  for (int i = 0; i < job.crops; ++i) {
    ready = ready &&
            EnsureTarget(cropTargets[i], {.width = kCropSide, .height = kCropSide, .format = GL_RGBA8, .linear = true});
  }
  // The finder looks again every few seconds of the clip, and at once when the worker lost somebody or the picture
  // cut to another.
  const bool findDue =
      lastFindTime < 0 || in.time < lastFindTime || in.time - lastFindTime >= kFindInterval || worker.FindAsked();
  const bool findWanted = render && findDue && worker.FinderIdle() && !FindInFlight();
  if (findWanted) {
    int32_t findHeight = kFinderWideHeight;
    float findRegion[4];
    FinderRegion(aspect, &findHeight, findRegion);
    ready = ready && EnsureTarget(finderTarget,
                                  {.width = kFinderWidth, .height = findHeight, .format = GL_RGBA8, .linear = true});
  }
  if (render &&
      EnsureTarget(downTarget, {.width = downWidth, .height = downHeight, .format = GL_RGBA8, .linear = true}) &&
      ready) {
    lastDownTime = in.time;
    if (findWanted) lastFindTime = in.time;
    RenderAnalysisImage(in, job, findWanted, freeSlot);
  }

  TakeResult();
  if (shownValid) Ease(in.dt);
  const bool useAlpha =
      in.mode == SubjectMode::kInputAlpha || (in.mode == SubjectMode::kAuto && shownValid && shown.alphaCutout);
  DrawMask(in, maskWidth, maskHeight, useAlpha);
  glBindFramebuffer(GL_FRAMEBUFFER, in.fbo);
}

bool Subject::FindInFlight() const {
  for (const Slot& slot : slots) {
    if (slot.fence && slot.find) return true;
  }
  return false;
}

// A completed read-back becomes the job when the worker is idle, and is dropped when it has work; its finder image
// goes to the finder when that is idle, and is asked for again at the next analysis image when it is not.
void Subject::PollReadBacks() {
  for (Slot& slot : slots) {
    if (!slot.fence) continue;
    const GLenum state = glClientWaitSync(slot.fence, 0, 0);
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) continue;
    glDeleteSync(slot.fence);
    slot.fence = nullptr;
    const bool analyse = worker.Idle();
    const bool find = slot.find && worker.FinderIdle();
    if (slot.find && !find) lastFindTime = -1;
    if (!analyse && !find) continue;
    const GLsizeiptr length = static_cast<GLsizeiptr>(JobBytes(slot.job));
    const GLsizeiptr findLength = slot.find ? static_cast<GLsizeiptr>(slot.findJob.width) * slot.findJob.height * 4 : 0;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.pbo);
    const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, length + findLength, GL_MAP_READ_BIT);
    if (!mapped) {
      glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
      if (slot.find) lastFindTime = -1;
      continue;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(mapped);
    if (find) worker.PostFind(slot.findJob, bytes + length, static_cast<size_t>(findLength));
    if (analyse) worker.Post(slot.job, bytes, static_cast<size_t>(length));
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
}

// Draws the frame's region `roi` (x0, y0, w, h, uv) into `into`, `width` x `height`; with `bars` the part of the
// region outside the frame is black.
void Subject::DrawRegion(const Target& into, int32_t width, int32_t height, const float* roi, bool bars, uint32_t fbo) {
  BindTarget(into, fbo);
  glViewport(0, 0, width, height);
  down.Set4fv("uRoi", roi);
  down.Set2f("uStep", roi[2] / static_cast<float>(width), roi[3] / static_cast<float>(height));
  down.Set1f("uBars", bars ? 1.0f : 0.0f);
  quad.Draw();
}

// The job's images, then the finder image, go into the slot's buffer one after another, in the order the worker
// reads them.
void Subject::RenderAnalysisImage(const Input& in, const AnalysisJob& job, bool findWanted, int slotIndex) {
  static const float kAll[4] = {0, 0, 1, 1};
  glDisable(GL_BLEND);
  glUseProgram(down.id);
  down.SetTex("uIn", 0, in.inputTex, GL_TEXTURE_2D);
  down.Set2f("uMax", in.maxU, in.maxV);
  Slot& slot = slots[slotIndex];
  slot.job = job;
  lastJob = job;
  slot.find = findWanted;
  struct Read {
    const Target* target;
    int32_t width, height;
  } reads[3 + kCropsPerJob];
  int count = 0;
  DrawRegion(downTarget, job.width, job.height, kAll, false, in.fbo);
  reads[count++] = {&downTarget, job.width, job.height};
  for (int i = 0; i < job.crops; ++i) {
    // A person's crop may reach past the frame's edges: the network sees bars there, not smeared edge pixels.
    DrawRegion(cropTargets[i], kCropSide, kCropSide, job.crop[i], true, in.fbo);
    reads[count++] = {&cropTargets[i], kCropSide, kCropSide};
  }
  if (job.face) {
    DrawRegion(faceTarget, kFaceSize, kFaceSize, job.roi, false, in.fbo);
    reads[count++] = {&faceTarget, kFaceSize, kFaceSize};
  }
  if (findWanted) {
    // The whole frame, fitted into the finder's input between black bars.
    FinderJob& find = slot.findJob;
    find.width = kFinderWidth;
    FinderRegion(job.aspect, &find.height, find.region);
    DrawRegion(finderTarget, find.width, find.height, find.region, true, in.fbo);
    reads[count++] = {&finderTarget, find.width, find.height};
  }

  glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.pbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  uintptr_t offset = 0;
  for (int i = 0; i < count; ++i) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, reads[i].target->fbo);
    glReadPixels(0, 0, reads[i].width, reads[i].height, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(offset));
    offset += static_cast<uintptr_t>(reads[i].width) * reads[i].height * 4;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  slot.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void Subject::TakeResult() {
  if (!worker.TakeNewer(seenSeq, taken)) return;
  seenSeq = taken.seq;
  if (workerMask.width != taken.width || workerMask.height != taken.height) {
    CreateTex(workerMask, {.width = taken.width, .height = taken.height, .format = GL_R8, .linear = true});
  }
  glBindTexture(GL_TEXTURE_2D, workerMask.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, workerMask.width, workerMask.height, GL_RED, GL_UNSIGNED_BYTE,
                  taken.mask.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  const Info& result = taken.info;
  shown.hasPerson = result.hasPerson;
  if (shownValid) {
    shown.hasFace = result.hasFace;
    shown.faceScore = result.faceScore;
    shown.coverage = result.coverage;
    shown.maskChange = result.maskChange;
    shown.alphaCutout = result.alphaCutout;
  } else {
    shown = result;
  }
  target = result;
  shownValid = true;
}

// Frame-rate independent: the same distance is covered in the same time whatever the frame rate.
void Subject::Ease(double dt) {
  const double d = std::max(0.0, dt);
  const float a = static_cast<float>(1.0 - std::exp(-kGeometryRate * d));
  EaseTowards(shown.box, target.box, 4, a);
  EaseTowards(shown.head, target.head, 3, a);
  if (target.hasFace) {
    // A face box that was never set (x1 still 0) jumps to the first face found; later ones glide.
    EaseTowards(shown.face, target.face, 4, shown.face[2] > 0 ? a : 1.0f);
  }
  const float b = static_cast<float>(1.0 - std::exp(-kLumaRate * d));
  EaseTowards(shown.personLum, target.personLum, 3, b);
  EaseTowards(shown.frameLum, target.frameLum, 3, b);
}

void Subject::DrawMask(const Input& in, int32_t width, int32_t height, bool useAlpha) {
  if (!EnsureTarget(maskTarget, {.width = width, .height = height, .format = GL_R8, .linear = true})) return;
  BindTarget(maskTarget, in.fbo);
  glViewport(0, 0, width, height);
  glDisable(GL_BLEND);
  if (useAlpha) {
    glUseProgram(alpha.id);
    alpha.SetTex("uIn", 0, in.inputTex, GL_TEXTURE_2D);
    alpha.Set2f("uMax", in.maxU, in.maxV);
    quad.Draw();
  } else if (shownValid) {
    glUseProgram(refine.id);
    refine.SetTex("uMask", 0, workerMask.id, GL_TEXTURE_2D);
    refine.SetTex("uIn", 1, in.inputTex, GL_TEXTURE_2D);
    refine.Set2f("uMax", in.maxU, in.maxV);
    refine.Set2f("uMaskSize", static_cast<float>(workerMask.width), static_cast<float>(workerMask.height));
    refine.Set1f("uSoft", in.soft);
    quad.Draw();
  } else {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

}  // namespace fx
