// Subject (person) analysis of the input frame. For now this holds the analysis record that effects read through
// fx::Frame::subject; the GPU front end and the worker thread that fill it come with the person analysis.
// The record `shown` stays at one address for the object's life, so a frame may point at it.
#pragma once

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

  Info shown;  // what effects read; render thread only
};

}  // namespace fx
