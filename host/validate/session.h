// The child side of a check: the Session its body runs with.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/gl_context.h"
#include "host/instance.h"
#include "host/loaded_plugin.h"
#include "host/validate/groups.h"
#include "host/validate/level.h"
#include "host/validate/protocol.h"
#include "host/validate/validate.h"

namespace validate {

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
  void Send(Record kind, const std::string& text);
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

}  // namespace validate
