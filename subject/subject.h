// Subject (person) analysis of the host's input frame, one per plugin instance: the render-thread front end.
//
// Update shrinks the input on the GPU into a small straight-colour analysis image (and, every few seconds or when
// the worker asks, the whole frame at the person finder's input size), reads it back through a ring of
// three pixel-pack buffers whose fences are polled with time-out 0, posts a finished read-back to the analysis
// worker (subject/worker.h), takes the worker's newest low-resolution mask and record, eases the record it shows
// towards that result and draws the final mask: the worker mask refined to output-like resolution, edge-aware, or
// the input's alpha. The render thread never waits for the GPU or the worker.
//
// Threads: the constructor and destructor run on the thread that owns the instance; InitGL, DeInitGL, Update and
// the observers on the host's render thread with its context current. The GL objects and the eased record are this
// thread's alone; the worker is reached only through its own interface. The shown record stays at one address for
// the object's life, so a frame may point at it.
#pragma once

#include <cstdint>

#include "gl/gl.h"
#include "subject/info.h"
#include "subject/worker.h"

namespace fx {

class Subject {
 public:
  using Info = SubjectInfo;
  using Mode = SubjectMode;

  static constexpr int kSlots = 3;           // read-backs in flight at most
  static constexpr int kMaxMaskSide = 1280;  // the final mask's longer side at most

  // One frame as Update sees it.
  struct Input {
    uint32_t inputTex = 0;              // the host's input texture, premultiplied
    float maxU = 1, maxV = 1;           // the frame's far corner in the input texture's coordinates
    int32_t width = 0, height = 0;      // the output frame, pixels
    int mode = SubjectMode::kAiPerson;  // the rounded "Person" value
    float soft = 0;                     // "Edge Soft", 0..1
    bool face = false;                  // the effect wants the face found
    double time = 0;                    // steady-clock seconds
    double dt = 0;                      // the frame delta, 0..0.25 s
    uint32_t fbo = 0;                   // the host's framebuffer, bound again on return
  };

  // One read-back in flight: the job's images (the overview, a person's crop, the face crop) and the finder image
  // behind them on their way to the CPU.
  struct Slot {
    uint32_t pbo = 0;
    GLsync fence = nullptr;  // none: the slot is free
    AnalysisJob job;
    bool find = false;
    FinderJob findJob;
  };

  Subject() = default;
  ~Subject() = default;  // the worker stops and joins; no GL object is freed (DeInitGL did)
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  // Programs, the worker-mask texture and the read-back buffers. False when any fails.
  bool InitGL();
  // Stops the worker, then frees every GL object. The shown record keeps its values; it eases again after a new
  // result.
  void DeInitGL();
  // Once per frame on which the effect wants the mask.
  void Update(const Input& in);
  // The mask for effects after Update: the final mask, or `whole` (the caller's mask for "the whole frame is the
  // person", a white texture) when there is none.
  uint32_t MaskTexture(uint32_t whole) const { return maskTarget.tex.id != 0 ? maskTarget.tex.id : whole; }
  // The eased record effects read.
  const Info& Shown() const { return shown; }
  bool WorkerRunning() const { return worker.Running(); }

  // Observers, for the render tool's debug picture, tests and figures.
  bool HasResult() const { return shownValid; }                // a result was taken over since the last InitGL
  const Info& Goal() const { return target; }                  // the newest result taken over: where Shown eases to
  uint64_t TakenSeq() const { return seenSeq; }                // the seq of the result last taken over
  double LastAnalysisTime() const { return lastDownTime; }     // time of the last analysis image; < 0 never
  const Target& MaskTarget() const { return maskTarget; }      // the final mask, R8; empty without one
  const Target& AnalysisTarget() const { return downTarget; }  // the last overview, RGBA8
  const Target& FaceTarget() const { return faceTarget; }      // the last face crop, RGBA8, kFaceSize square
  const Target& FinderTarget() const { return finderTarget; }  // the last finder image, RGBA8
  const Target& CropTarget(int i) const { return cropTargets[i]; }  // the last job's crops, RGBA8, kCropSide square
  const AnalysisJob& LastJob() const { return lastJob; }       // what the last analysis images were
  const Tex& WorkerMask() const { return workerMask; }         // the worker's mask as uploaded, R8
  const Slot& ReadBack(int index) const { return slots[index]; }
  // The analysis worker, for tests and figures that stand in for the analysis or watch the hand-off.
  AnalysisWorker& Worker() { return worker; }

 private:
  void PollReadBacks();
  void RenderAnalysisImage(const Input& in, const AnalysisJob& job, bool findWanted, int slot);
  void DrawRegion(const Target& into, int32_t width, int32_t height, const float* roi, bool bars, uint32_t fbo);
  bool FindInFlight() const;
  void TakeResult();
  void Ease(double dt);
  void DrawMask(const Input& in, int32_t width, int32_t height, bool useAlpha);

  Program down, refine, alpha;
  Quad quad;
  Target downTarget;  // the analysis image, RGBA8, downWidth x downHeight
  Target faceTarget;  // the face crop, RGBA8, kFaceSize x kFaceSize
  Target finderTarget;  // the finder image, RGBA8, kFinderWidth wide
  Target cropTargets[kCropsPerJob];  // followed people's crops, RGBA8, kCropSide x kCropSide
  Target maskTarget;  // the final mask, R8, at most kMaxMaskSide on the longer side
  Tex workerMask;     // the worker's mask as uploaded, R8
  Slot slots[kSlots];
  AnalysisJob lastJob;
  double lastDownTime = -1;  // caller's seconds of the last analysis image; < 0 never
  double lastFindTime = -1;  // caller's seconds of the last finder image; < 0 never
  int32_t downWidth = 256, downHeight = 144;
  bool glReady = false;
  Info shown;               // the eased record effects read
  bool shownValid = false;  // a result was taken over since the last InitGL
  Info target;              // the newest result taken over: where `shown` eases to
  uint64_t seenSeq = 0;     // the result sequence number last taken over
  AnalysisResult taken;     // the newest result as copied from the worker
  AnalysisWorker worker;    // declared last: stops before the rest goes
};

// Final mask size for a frame: the aspect of the frame, the longer side at most kMaxMaskSide, each side at least 1.
void MaskSize(int32_t width, int32_t height, int32_t* maskWidth, int32_t* maskHeight);

}  // namespace fx
