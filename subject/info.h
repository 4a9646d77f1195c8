// The analysis record and the mode: what the subject analysis finds in a frame and where the person comes from.
// The ground the rest of subject/ stands on: plain values, no GL, no threads. The analysis fills a record on the
// worker thread; the render thread eases its own copy towards the newest one and effects read that copy.
#pragma once

namespace fx {

// Positions are uv of the whole frame: origin bottom left, y up.
struct SubjectInfo {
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
// Written qualified, SubjectMode::kAuto, where it is read.
enum SubjectMode : int { kAuto = 0, kAiPerson = 1, kInputAlpha = 2, kWholeFrame = 3 };

}  // namespace fx
