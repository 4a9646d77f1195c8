// GLSL texts shared by every program of the plugin (GLSL 4.10 core): the one vertex shader and the common
// functions that fx::Glsl puts in front of every fragment shader body.
#pragma once

namespace fx {

// A screen-covering triangle from the vertex index, varying vUV (0..1 over the viewport, y up).
extern const char* const kFullscreenVS;
// Hash, noise and colour helpers (fxHash12, fxHash22, fxHash11, fxNoise, fxLuma, fxUnpremul, fxStripe) and the
// position in the used part of a host texture (fxUsed); follows the version line of every fragment shader.
extern const char* const kCommonGLSL;

}  // namespace fx
