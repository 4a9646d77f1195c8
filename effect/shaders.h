// GLSL texts of one-pass effects (GLSL 4.10 core), on top of the shared vertex shader and common functions.
#pragma once

#include "gl/glsl.h"

namespace fx {

// Inputs, common uniforms and source access for one-pass effects (srcPM, srcRGB, srcA, person, autoLevel, scanV).
extern const char* const kEffectGLSL;
// Appended after an effect's body: mixes effect(vUV) with the source by uMix.
extern const char* const kEffectMainGLSL;

}  // namespace fx
