// How much each group does at a level (--level): the work grows with it, never the strictness.
#pragma once

namespace validate {

struct Level {
  int level = 5;
  int initCycles;      // scan: initialise + de-initialise repeated
  int cycles;          // lifecycle: warm instantiate / frames / de-instantiate cycles
  int coldCycles;      // lifecycle: cycles that load the module afresh
  int framesPerCycle;  // lifecycle, instances, hygiene: frames per instance between changes
  int instances;       // instances: most instances alive in one context
  int resizes;         // geometry: viewport changes in a storm
  double settle;       // geometry: seconds a compared picture is rendered at the least before it counts as settled
  bool largeSizes;     // geometry: 4096 x 2160 and hardware sizes larger than used
  int values;          // bad input: odd values sent to each parameter
  bool allCodes;       // bad input: every function code 0..120, not only the known ones
  int threadSets;      // threads: parameter sets from the second thread
  int timingFrames;    // timing: frames measured
  bool busyCores;      // timing: the other cores kept busy meanwhile
};
Level LevelFor(int level);

}  // namespace validate
