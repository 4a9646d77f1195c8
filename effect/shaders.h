// GLSL texts of one-pass effects (GLSL 4.10 core), on top of the shared vertex shader and common functions.
#pragma once

#include <string>

#include "gl/glsl.h"

namespace fx {

struct EffectDef;

// Inputs, common uniforms and source access for one-pass effects (srcPM, srcRGB, srcA, person, autoLevel, scanV).
extern const char* const kEffectGLSL;
// Appended after an effect's body: mixes effect(vUV) with the source by uMix.
extern const char* const kEffectMainGLSL;

// The effect's parameter table as GLSL constants, put in front of its body, so that the shader names what it reads
// and the table's order cannot drift from it: "P_BODY_HEAT" is the "uP" slot of "Body Heat", and "PALETTE_WHITE_HOT"
// the value an option "Palette" stores for its element "White Hot". Letters in capitals, digits kept, every run of
// other characters one "_"; a table whose names give one identifier twice, or an element name that begins with a
// digit, makes the program fail to compile, which the effect's tests show.
std::string ParamConstantsGlsl(const EffectDef& def);

}  // namespace fx
