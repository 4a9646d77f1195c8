// Fragment shader bodies of the subject front end, each built with fx::Glsl over fx::kFullscreenVS.
#pragma once

namespace fx {

// "subject-down": the frame (or the region uRoi of it) shrunk by a 4 x 4 box of taps per output pixel, as straight
// colour with the averaged alpha. Uniforms uIn, uMax, uRoi (x0, y0, w, h in frame uv), uStep (one output pixel in
// frame uv).
extern const char* const kSubjectDownGLSL;
// "subject-refine": joint bilateral upsampling of the worker's mask guided by the current frame, then an edge of
// width set by "Edge Soft". Uniforms uMask, uIn, uMax, uMaskSize (texels), uSoft (0..1).
extern const char* const kSubjectRefineGLSL;
// "subject-alpha": the input's alpha as the mask. Uniforms uIn, uMax.
extern const char* const kSubjectAlphaGLSL;

}  // namespace fx
