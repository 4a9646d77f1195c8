// The module clock: seconds on the steady clock since the first call anywhere in the module, shared by every
// instance. Any thread; the first call is a one-time initialisation that is safe when two instances race to it.
#pragma once

namespace fxp {

double Seconds();

// For tests in this process only: `source` replaces the steady clock until it is set back to null. The module
// never calls it.
void SetSecondsSourceForTest(double (*source)());

}  // namespace fxp
