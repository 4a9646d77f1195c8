// GLSL texts shared by every program of the plugin (GLSL 4.10 core).
#pragma once

namespace fx {

// The one vertex shader: a screen-covering triangle from the vertex index, varying vUV (0..1 over the viewport, y up).
extern const char* const kFullscreenVS;
// Hash, noise and colour helpers (fxHash12, fxHash22, fxHash11, fxNoise, fxLuma, fxUnpremul, fxStripe);
// follows the version line of every fragment shader.
extern const char* const kCommonGLSL;
// Inputs, common uniforms and source access for one-pass effects (srcPM, srcRGB, srcA, person, autoLevel, scanV).
extern const char* const kEffectGLSL;
// Appended after an effect's body: mixes effect(vUV) with the source by uMix.
extern const char* const kEffectMainGLSL;

}  // namespace fx
