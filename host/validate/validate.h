// qelfx-validate: loads any FFGL 2.x effect module the way hosts do and tries what a host may do, in groups of
// named checks. This header is the contract between the runner (parent side: options, child processes, the
// report) and the groups (child side: a Session with the module, a GL context and the checks' findings).
//
// Every check has a class. An error is what a real host does that breaks the plugin or the show (a crash or a hang
// on a call hosts make, a leak, GL state or a GL error left behind, a wrong picture, a stall); a warning is
// hardening against host mistakes (NaN and out-of-range values, null or malformed records, names that do not exist,
// calls past the last parameter). Errors fail the run; warnings fail it only with --strict. A group's checks are
// the same list for every module at a level, so that two modules' reports list the same checks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/gl_context.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/loaded_plugin.h"

namespace validate {

struct Options {
  std::string module;             // path of the module under test
  int level = 5;                  // 1 (a quick look) .. 10 (everything, many times over)
  uint32_t seed = 1;              // random values, sizes and orders
  int repeat = 1;                 // each group this many times, with seeds seed, seed + 1, ...
  double timeout = 600;           // seconds per check, after which its child is killed and the check fails
  double stall = 1.0;             // timing: a frame call this long (seconds) or longer is a stall
  bool strict = false;            // warnings fail the run too
  std::vector<std::string> only;  // group names; empty: all
  std::vector<std::string> skip;  // group names left out, also from the ones in only
  std::string junit;              // JUnit XML report path; empty: none
  std::string input;              // picture handed to the module as its input; empty: a generated one
  bool verbose = false;           // every check's output and notes in the text report, every check as it ends
  std::string tracedFrames;       // internal: run the stalls group's frames ("defaults" or "random") and exit
};

// Returns an empty string when the arguments are fine, else the message for the user. Sets `help` for --help.
std::string ParseOptions(int argc, char** argv, Options& options, bool& help);
std::string Usage();

// How much each group does at a level. Levels grow the work, never the strictness.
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

enum class Severity { kError, kWarning };

class Session;

// One named check of a group: its class and its body. Bodies of one group share the group's state (captured by
// the group's plan); a body that finds what it needs missing (an earlier check crashed in another child process)
// calls Session::Skip with the reason.
struct Check {
  std::string name;
  Severity severity;
  std::function<void(Session&)> run;
};

// A group: a name for --only and the report, what it checks in one line, and its checks at a level. The plan is
// made in the parent (for the names) and again in each child (to run them); it must not touch the module.
struct Group {
  const char* name;
  const char* summary;
  std::vector<Check> (*plan)(const Level& level);
};
const std::vector<Group>& Groups();

std::vector<Check> PlanScan(const Level& level);
std::vector<Check> PlanLifecycle(const Level& level);
std::vector<Check> PlanInstances(const Level& level);
std::vector<Check> PlanGlHygiene(const Level& level);
std::vector<Check> PlanGeometry(const Level& level);
std::vector<Check> PlanBadInput(const Level& level);
std::vector<Check> PlanThreads(const Level& level);
std::vector<Check> PlanTiming(const Level& level);
std::vector<Check> PlanStalls(const Level& level);

// The stalls group's programme of host calls, run in a process of its own under apitrace; the exit status.
int RunTracedFrames(const Options& options, bool randomParams);
// Reads `apitrace dump --thread-ids=yes` output: one finding per call that waits for the GPU on a thread inside a
// debug group the host opened around a plugMain call, naming the call; `marked` counts the host's groups.
std::vector<std::string> WaitingCalls(const std::string& dump, int* marked);

// A picture for the module's input: the one given with --input, else a generated test picture.
host::Image InputPicture(const Options& options, int width, int height);

// The name of a function code ("PROCESS_OPENGL"), or "code N".
std::string CodeName(uint32_t code);
// A plugMain call in a line: the code, its argument read the way the code defines it, and the instance.
std::string DescribeCall(uint32_t code, ffgl::FFMixed input, const void* instance);

// What the process holds now, for baselines.
struct Resources {
  int threads = 0;        // every thread of the process
  int moduleThreads = 0;  // threads started from the module's own code (see thread_origin.h)
  int fds = 0;
  int64_t residentBytes = 0;
  // Live GL names by kind: textures, buffers, framebuffers, renderbuffers, vertex arrays, programs, shaders,
  // samplers, queries. (Sync objects have no names that can be listed.)
  std::vector<std::pair<std::string, int>> glObjects;
};
// Threads, descriptors and memory always; the GL objects when `withGl` (the context must be current).
Resources Measure(bool withGl);
int64_t ResidentBytes();

// Child side. A group's checks run through a Session: it opens the module (with a GL context current on the
// calling thread when asked), makes instances through host::Instance, and reports the findings of the check in
// progress. Every plugMain call made through the host library is recorded as it starts, so that a crash or a hang
// is reported with the call it happened in.
class Session {
 public:
  Session(const Options& options, const Level& level, uint32_t seed, int reportFd);
  ~Session();

  const Options& options() const { return options_; }
  const Level& level() const { return level_; }
  std::mt19937& rng() { return rng_; }

  // Runs checks[first..] in order, each reported as it begins and ends.
  void Run(const std::vector<Check>& checks, size_t first);

  // The headless GL context (created on first call, current on the calling thread). False, with a Fail, when
  // there is none.
  bool Gl();
  // Loads, initialises and reads the module's metadata; false (and a Fail) when it cannot. After one failure the
  // later checks are skipped with the reason.
  bool Open();
  // De-initialises and unloads the module.
  void Close();
  host::LoadedPlugin& plugin() { return plugin_; }
  const host::Module& module() const { return plugin_.module(); }

  // Findings of the check in progress. Fail: the check fails (as an error or a warning, by its class); Note: a
  // line of information; Skip: the check could not run, for this reason. Failures of one kind past the first few
  // are counted, not kept; a failure of another kind is always kept.
  void Fail(const std::string& message);
  void Note(const std::string& message);
  void Skip(const std::string& reason);
  bool failing() const { return checkFailures_ > 0; }

  // What the check is doing, for the report of a crash or a hang: "viewport 1 x 1", "cycle 37".
  void Step(const std::string& what);

  // After every plugMain call made on the main thread while armed: the GL state a host relies on (baseline
  // bindings and switches; the framebuffer bound for drawing and the viewport as they were just before the call)
  // and no pending GL error. Each deviation becomes a Fail, naming the call. GL errors pending before a call are
  // the validator's own and are drained first.
  void ArmStateChecks();
  void DisarmStateChecks();

  // An instance with the host framebuffer at width x height, the input picture uploaded at its size (or a
  // larger hardware size) and every parameter at its default. False with a Fail when the module refuses.
  bool Create(host::Instance& instance, int width, int height, int hardwareWidth = 0, int hardwareHeight = 0);
  // One frame; a result other than success is a Fail naming `why`.
  bool RenderFrame(host::Instance& instance, const char* why = "frame");
  // Sets every parameter to a random value the module itself offers (an option's element, a boolean 0 or 1,
  // otherwise uniform in the range).
  void RandomParams(host::Instance& instance);

  // Records the call in flight (shared with the parent) and, when armed, checks state after it.
  void BeforeCall(uint32_t code, ffgl::FFMixed input, const void* instance);
  void AfterCall(uint32_t code, ffgl::FFMixed result);

 private:
  void Begin(size_t index, const Check& check);
  void End();
  void Send(char kind, const std::string& text);
  void SendOutput();

  const Options& options_;
  Level level_;
  std::mt19937 rng_;
  uint32_t seed_;
  int fd_;
  host::GlContext gl_;
  bool glTried_ = false;
  std::string openError_;
  host::LoadedPlugin plugin_;
  bool inCheck_ = false;
  int checkFailures_ = 0;
  std::vector<std::pair<std::string, int>> failureKinds_;
  double checkStart_ = 0;
  size_t logLinesSent_ = 0;
  bool armed_ = false;
  int expectFbo_ = 0;
  int expectViewport_[4] = {};
  float expectClear_[4] = {};
  struct Observer;
  std::unique_ptr<Observer> observer_;
};

// Parent side: runs the groups the options select, each check in a child process (one child runs on from check
// to check until one crashes or hangs; the next check starts in a fresh one), and writes the report.
// Returns the process exit status: 0 when everything passed.
int Run(const Options& options);

}  // namespace validate
