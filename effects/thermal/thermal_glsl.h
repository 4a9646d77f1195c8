// The thermal look's shader body: defines `ramp(t, palette)` and `effect(uv)` on top of the effect prelude.
#pragma once

namespace fx {

extern const char* const kThermalGLSL;

}  // namespace fx
