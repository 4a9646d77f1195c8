// The module clock: seconds on the steady clock since the first call anywhere in the module, shared by every
// instance, and the frame delta every frame is given from it. Any thread; the first call of Seconds is a one-time
// initialisation that is safe when two instances race to it. The render tool's own run of the person analysis keeps
// the same clock and delta, so that it sees the cadence the plugin sees.
#pragma once

namespace fxp {

double Seconds();

// The frame delta of a frame at `now` whose previous frame came at `last` (seconds of Seconds, `last` < 0 for none):
// 1/60 s on the first frame, then the time since the previous frame, within 0 to 0.25 s.
double FrameDelta(double last, double now);

// For tests in this process only: `source` replaces the steady clock until it is set back to null. The module
// never calls it.
void SetSecondsSourceForTest(double (*source)());

}  // namespace fxp
