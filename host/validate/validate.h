// qelfx-validate: loads any FFGL 2.x effect module the way hosts do and tries what a host may do, in groups, each in
// a child process of its own. This header is the contract between the runner (parent side: options, child
// processes, the report) and the groups (child side: a Session with the module, a GL context and named checks).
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
#include "host/plugin.h"

namespace validate {

struct Options {
  std::string module;             // path of the module under test
  int level = 5;                  // 1 (a quick look) .. 10 (everything, many times over)
  uint32_t seed = 1;              // random values, sizes and orders
  int repeat = 1;                 // each group this many times, with seeds seed, seed + 1, ...
  double timeout = 600;           // seconds per group run, after which the child is killed and the group fails
  double stall = 1.0;             // timing: a frame call this long (seconds) or longer is a stall
  std::vector<std::string> only;  // group names; empty: all
  std::string junit;              // JUnit XML report path; empty: none
  std::string input;              // picture handed to the module as its input; empty: a generated one
  bool verbose = false;           // echo the module's log lines and every check as it ends
};

// Returns an empty string when the arguments are fine, else the message for the user. Sets `help` for --help.
std::string ParseOptions(int argc, char** argv, Options& options, bool& help);
std::string Usage();

// How much each group does at a level. Every group is harder at higher levels; level 10 is the full programme.
struct Level {
  int level = 5;
  int initCycles;      // scan: initialise + de-initialise repeated
  int cycles;          // lifecycle: warm instantiate / frames / de-instantiate cycles
  int coldCycles;      // lifecycle: cycles that load the module afresh
  int framesPerCycle;  // lifecycle, instances, hygiene: frames per instance between changes
  int instances;       // instances: most instances alive in one context
  int resizes;         // geometry: viewport changes in a storm
  bool largeSizes;     // geometry: 4096 x 2160 and hardware sizes larger than used
  int values;          // bad input: odd values sent to each parameter
  bool allCodes;       // bad input: every function code 0..120, not only the known ones
  int threadSets;      // threads: parameter sets from the second thread
  int timingFrames;    // timing: frames measured
  bool busyCores;      // timing: the other cores kept busy meanwhile
};
Level LevelFor(int level);

// A picture for the module's input: the one given with --input, else a generated test picture.
host::Image InputPicture(const Options& options, int width, int height);

// Child side. A group gets a Session: it opens the module (with a GL context current on the calling thread when
// asked), makes instances through host::Instance, and reports named checks. Every plugMain call made through the
// host library is recorded as it starts, so that a crash or a hang is reported with the call it happened in.
class Session {
 public:
  Session(const Options& options, const Level& level, uint32_t seed, int reportFd);
  ~Session();

  const Options& options() const { return options_; }
  const Level& level() const { return level_; }
  std::mt19937& rng() { return rng_; }

  // The headless GL context (created on first call, current on the calling thread). False, with a failed check
  // "GL context", when there is none.
  bool Gl();
  // Loads, initialises and reads the module's metadata; false (and a failed check "open module") when it cannot.
  bool Open();
  void Close();
  host::Plugin& plugin() { return plugin_; }
  const host::Module& module() const { return plugin_.module(); }

  // Named checks. Begin opens a check (reported as in progress, so a crash inside it fails it); Fail adds a
  // failure line to the open check; Note adds a line of information; End closes it, passed when no Fail came.
  // Failure lines past the first few of a check are counted, not kept.
  void Begin(const std::string& check);
  void Fail(const std::string& message);
  void Note(const std::string& message);
  void End();
  bool failing() const { return checkFailures_ > 0; }
  // A whole check at once.
  void Expect(const std::string& check, bool ok, const std::string& failure);

  // What the group is doing, for the report of a crash or a hang: "viewport 1 x 1", "cycle 37".
  void Step(const std::string& what);

  // After every plugMain call made on the main thread while armed: the GL state a host relies on (baseline
  // bindings and switches; the framebuffer bound for drawing and the viewport as they were just before the call)
  // and no pending GL error. Each deviation becomes a Fail of the open check, naming the call. GL errors pending
  // before a call are the validator's own and are drained first.
  void ArmStateChecks();
  void DisarmStateChecks();

  // An instance with the host framebuffer at width x height, the input picture uploaded at its size (or a
  // larger hardware size) and every parameter at its default. False with a Fail when the module refuses.
  bool Create(host::Instance& instance, int width, int height, int hardwareWidth = 0, int hardwareHeight = 0);
  // One frame; a result other than success is a Fail naming `why`.
  bool Frame(host::Instance& instance, const char* why = "frame");
  // Sets every parameter to a random value the module itself offers (an option's element, a boolean 0 or 1,
  // otherwise uniform in the range).
  void RandomParams(host::Instance& instance);

  // What the process holds now, for baselines.
  struct Resources {
    int threads = 0;
    int fds = 0;
    int64_t residentBytes = 0;
    // Live GL names by kind: textures, buffers, framebuffers, renderbuffers, vertex arrays, programs, shaders,
    // samplers, queries. (Sync objects have no names that can be listed.)
    std::vector<std::pair<std::string, int>> glObjects;
  };
  Resources Measure(bool withGl);
  // Lines saying what grew between two measures ("framebuffers 3 -> 103"); threads are compared as well when
  // `threads`, memory when `memorySlack` >= 0 (bytes allowed).
  static std::vector<std::string> Growth(const Resources& before, const Resources& after, bool threads,
                                         int64_t memorySlack);

  // Records the call in flight (shared with the parent) and, when armed, checks state after it.
  void BeforeCall(uint32_t code, ffgl::FFMixed input, const void* instance);
  void AfterCall(uint32_t code, ffgl::FFMixed result);

 private:
  void Send(char kind, const std::string& a, const std::string& b = std::string());

  const Options& options_;
  Level level_;
  std::mt19937 rng_;
  int fd_;
  host::GlContext gl_;
  bool glTried_ = false;
  host::Plugin plugin_;
  std::string check_;
  int checkFailures_ = 0;
  double checkStart_ = 0;
  std::string step_;
  bool armed_ = false;
  int expectFbo_ = 0;
  int expectViewport_[4] = {};
  struct Observer;
  std::unique_ptr<Observer> observer_;
};

// The name of a function code ("PROCESS_OPENGL"), or "code N".
std::string CodeName(uint32_t code);

// A group: a name for --only and the report, what it checks in one line, and its body.
struct Group {
  const char* name;
  const char* summary;
  void (*run)(Session& session);
};
const std::vector<Group>& Groups();

void RunScan(Session& s);
void RunLifecycle(Session& s);
void RunInstances(Session& s);
void RunGlHygiene(Session& s);
void RunGeometry(Session& s);
void RunBadInput(Session& s);
void RunThreads(Session& s);
void RunTiming(Session& s);

// Parent side: runs the groups the options select, each in a child process, and writes the report.
// Returns the process exit status: 0 when everything passed.
int Run(const Options& options);

}  // namespace validate
