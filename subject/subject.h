// Subject (person) analysis of the host's input frame, one per plugin instance.
//
// The render-thread half (this class) shrinks the input on the GPU into a small straight-colour analysis image,
// reads it back through a ring of three pixel-pack buffers whose fences are polled with time-out 0, hands a finished
// read-back to the analysis worker thread, takes the worker's low-resolution mask and record back, eases the record
// `shown` towards the newest result and draws the final mask into `maskTarget`: the worker mask refined to
// output-like resolution, edge-aware, or the input's alpha. The render thread never waits for the GPU or the worker.
//
// Threads: the constructor and destructor run on the thread that owns the instance; InitGL, DeInitGL and Update on
// the host's render thread with its context current. Worker is the body of the one analysis thread (worker.cpp),
// which never touches GL. The two threads share only the members of `shared`, always under `mutex`.
// The record `shown` stays at one address for the object's life, so a frame may point at it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "gl/gl.h"

namespace fx {

class Subject {
 public:
  // Positions are uv of the whole frame: origin bottom left, y up.
  struct Info {
    bool hasPerson = false;
    float box[4] = {0.3f, 0.1f, 0.7f, 0.9f};  // x0, y0, x1, y1
    float head[3] = {0.5f, 0.8f, 0.06f};      // centre x, y; radius in frame heights
    bool hasFace = false;
    float face[4] = {0, 0, 0, 0};  // x0, y0, x1, y1; all 0 until a face was seen
    float faceScore = 0;
    float coverage = 0;    // fraction of the analysis image with mask >= 0.5
    float maskChange = 0;  // mean absolute change of the mask against the previous analysis
    bool alphaCutout = false;
    float personLum[3] = {0.1f, 0.45f, 0.9f};  // luma at 10 %, 50 %, 90 % of the person's pixels
    float frameLum[3] = {0.1f, 0.45f, 0.9f};   // the same over the whole frame
  };

  // Where the person comes from: the rounded value of the "Person" parameter. Other values act as kAiPerson.
  enum Mode : int { kAuto = 0, kAiPerson = 1, kInputAlpha = 2, kWholeFrame = 3 };

  static constexpr int kSlots = 3;           // read-backs in flight at most
  static constexpr int kFaceSize = 128;      // the face crop, square
  static constexpr int kMaxMaskSide = 1280;  // the final mask's longer side at most

  // One read-back in flight: the analysis image (and the face crop behind it) on its way to the CPU.
  struct Slot {
    uint32_t pbo = 0;
    GLsync fence = nullptr;  // none: the slot is free
    int32_t width = 0, height = 0;
    bool face = false;
    float roi[4] = {};  // the face crop's region x0, y0, w, h (uv)
  };

  // Everything the render thread and the worker share; every access under `mutex`.
  struct Shared {
    bool stop = false, jobPending = false, busy = false;
    // The job: width x height RGBA bytes, bottom row first, then the 128 x 128 face crop when `jobFace`.
    std::vector<uint8_t> jobPixels;
    int32_t jobWidth = 0, jobHeight = 0;
    bool jobFace = false;
    float jobRoi[4] = {};
    // The result: one mask byte per pixel, bottom row first, and the record; resultSeq counts publications.
    std::vector<uint8_t> resultMask;
    int32_t resultWidth = 0, resultHeight = 0;
    Info result;
    uint64_t resultSeq = 0;
    float faceRoi[4] = {0.35f, 0.55f, 0.3f, 0.3f};  // where the next face crop is cut: x0, y0, w, h (uv)
    float aspect = 16.0f / 9.0f;                     // frame width over height, for the next face region
  };

  Subject() = default;
  ~Subject();  // stops and joins the worker; frees no GL object (DeInitGL did)
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  // Programs, the white texture, the worker-mask texture and the read-back buffers. False when any fails.
  bool InitGL();
  // Stops the worker, then frees every GL object. `shown` keeps its values; it eases again after a new result.
  void DeInitGL();
  // Once per frame on which the effect wants the mask. `time` is steady-clock seconds, `dt` the frame delta
  // (0..0.25 s), `fbo` the host's framebuffer, which is bound again on return.
  void Update(uint32_t inputTex, float maxU, float maxV, int32_t width, int32_t height, int mode, float soft,
              bool face, double time, double dt, uint32_t fbo);
  // The mask for effects after Update: the final mask, or the 1 x 1 white texture when there is none.
  uint32_t MaskTexture() const { return maskTarget.tex.id != 0 ? maskTarget.tex.id : white.id; }
  bool WorkerRunning() const { return worker.joinable(); }

  // The worker thread's body (worker.cpp).
  void Worker();

  // GL side, render thread only.
  Program down, refine, alpha;
  Quad quad;
  Target downTarget;  // the analysis image, RGBA8, downWidth x downHeight
  Target faceTarget;  // the face crop, RGBA8, 128 x 128
  Target maskTarget;  // the final mask, R8, at most 1280 on the longer side
  Tex workerMask;     // the worker's mask as uploaded, R8
  Tex white;          // 1 x 1 R8 holding 255
  Slot slots[kSlots];
  double lastDownTime = -1;  // caller's seconds of the last analysis image; < 0 never
  int32_t downWidth = 256, downHeight = 144;
  bool glReady = false;
  Info shown;               // the eased record effects read
  bool shownValid = false;  // a result was taken over since the last InitGL
  Info target;              // the newest result taken over: where `shown` eases to
  uint64_t seenSeq = 0;     // the result sequence number last taken over

  // Shared with the worker.
  std::thread worker;
  std::mutex mutex;
  std::condition_variable wake;
  Shared shared;

 private:
  void StopWorker();
  void StartWorker();
  void PollReadBacks();
  void RenderAnalysisImage(uint32_t inputTex, float maxU, float maxV, bool faceWanted, int slot, uint32_t fbo);
  void TakeResult();
  void Ease(double dt);
  void DrawMask(uint32_t inputTex, float maxU, float maxV, int32_t width, int32_t height, bool useAlpha, float soft,
                uint32_t fbo);
};

// Final mask size for a frame: the aspect of the frame, the longer side at most 1280, each side at least 1.
void MaskSize(int32_t width, int32_t height, int32_t* maskWidth, int32_t* maskHeight);

}  // namespace fx
