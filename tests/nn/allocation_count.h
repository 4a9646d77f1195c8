// Counts a test binary's heap allocations, to show that a network's Run makes none. Linking allocation_count.cpp
// replaces the binary's global allocation functions (the plain, array and nothrow forms, each paired with its
// delete; the aligned forms stay the runtime's). Any thread may allocate while counting.
#pragma once

namespace fxnn {
namespace test {

// Counts from zero every allocation made through the replaced functions from now on.
void StartCountingAllocations();
// Stops counting and returns how many there were.
long StopCountingAllocations();

}  // namespace test
}  // namespace fxnn
