// Placing buffers in an arena from their sizes and lifetimes alone: named cases with the offsets and arena size they
// must get, and random sets of lifetimes; every result must keep buffers that are live at the same step apart, start
// each on the alignment, and end the arena at its furthest buffer.
#include "nn/buffer_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace fxnn {
namespace {

int64_t Rounded(int64_t size, int64_t alignment) { return (size + alignment - 1) / alignment * alignment; }

// What every placement must satisfy, with a message naming the first breach.
testing::AssertionResult IsSound(const std::vector<ArenaBuffer>& buffers, int64_t alignment,
                                 const ArenaLayout& layout) {
  if (layout.offsets.size() != buffers.size()) {
    return testing::AssertionFailure() << layout.offsets.size() << " offsets for " << buffers.size() << " buffers";
  }
  int64_t end = 0;
  for (size_t i = 0; i < buffers.size(); ++i) {
    const int64_t at = layout.offsets[i];
    if (at < 0 || at % alignment != 0) {
      return testing::AssertionFailure() << "buffer " << i << " at " << at << ", alignment " << alignment;
    }
    end = std::max(end, at + Rounded(buffers[i].size, alignment));
  }
  if (layout.size != end) return testing::AssertionFailure() << "arena size " << layout.size << ", buffers end " << end;
  for (size_t i = 0; i < buffers.size(); ++i) {
    for (size_t j = i + 1; j < buffers.size(); ++j) {
      const ArenaBuffer &a = buffers[i], &b = buffers[j];
      const bool live = a.firstUse <= b.lastUse && b.firstUse <= a.lastUse;
      const int64_t aEnd = layout.offsets[i] + Rounded(a.size, alignment);
      const int64_t bEnd = layout.offsets[j] + Rounded(b.size, alignment);
      const bool overlap = a.size > 0 && b.size > 0 && layout.offsets[i] < bEnd && layout.offsets[j] < aEnd;
      if (live && overlap) {
        return testing::AssertionFailure() << "buffers " << i << " and " << j << " are live together and overlap";
      }
    }
  }
  return testing::AssertionSuccess();
}

struct PlacementCase {
  const char* name;
  std::vector<ArenaBuffer> buffers;  // {size, firstUse, lastUse}
  int64_t alignment;
  std::vector<int64_t> offsets;
  int64_t size;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

const PlacementCase kCases[] = {
    {"NoBuffers", {}, 16, {}, 0},
    {"OneBufferRoundedUp", {{5, 0, 0}}, 16, {0}, 16},
    {"DisjointLifetimesShare", {{64, 0, 1}, {64, 2, 3}}, 16, {0, 0}, 64},
    // Both are used at step 2 (a node reading one and writing the other): never the same memory.
    {"LifetimesMeetingAtOneStepDoNotShare", {{64, 0, 2}, {64, 2, 3}}, 16, {0, 64}, 128},
    {"LargestFirst", {{16, 0, 5}, {128, 0, 5}}, 16, {128, 0}, 144},
    {"EqualSizesInGivenOrder", {{32, 0, 1}, {32, 0, 1}, {32, 1, 2}}, 16, {0, 32, 64}, 96},
    // The fourth fits where the second was, between two buffers still live.
    {"ReusesTheLowestGap", {{64, 0, 9}, {32, 0, 3}, {32, 0, 9}, {32, 5, 9}}, 16, {0, 64, 96, 64}, 128},
    // The last finds a 16-element gap between the first and the fifth, too small, and goes to the top.
    {"SkipsAGapTooSmall",
     {{64, 0, 9}, {64, 0, 3}, {64, 0, 9}, {48, 2, 5}, {48, 5, 9}, {32, 5, 9}},
     16,
     {0, 64, 128, 192, 64, 240},
     272},
    {"EveryOffsetOnTheAlignment", {{1, 0, 1}, {1, 0, 1}, {1, 0, 1}}, 16, {0, 16, 32}, 48},
    {"AlignmentOne", {{5, 0, 1}, {7, 0, 1}}, 1, {7, 0}, 12},
    {"EmptyBufferTakesNoRoom", {{0, 0, 5}, {16, 0, 5}}, 16, {0, 0}, 16},
};

class PlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, OffsetsAndArenaSize) {
  const PlacementCase& c = GetParam();
  const ArenaLayout layout = PlaceInArena(c.buffers, c.alignment);
  EXPECT_EQ(layout.offsets, c.offsets);
  EXPECT_EQ(layout.size, c.size);
  EXPECT_TRUE(IsSound(c.buffers, c.alignment, layout));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacementTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// Random sizes (empty ones included) and lifetimes, each alignment the engine or a caller might ask.
TEST(Placement, RandomLifetimesAreSound) {
  std::mt19937 rng(20261217);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<ArenaBuffer> buffers(static_cast<size_t>(pick(1, 40)));
    const int steps = pick(1, 30);
    for (ArenaBuffer& b : buffers) {
      b.firstUse = pick(0, steps - 1);
      b.lastUse = pick(b.firstUse, steps - 1);
      b.size = pick(0, 3) == 0 ? pick(0, 20) : pick(0, 4000);
    }
    const int64_t alignment = std::vector<int64_t>{1, 4, 16}[static_cast<size_t>(pick(0, 2))];
    ASSERT_TRUE(IsSound(buffers, alignment, PlaceInArena(buffers, alignment))) << "trial " << trial;
  }
}

}  // namespace
}  // namespace fxnn
