// The stalls group: calls inside a plugin's frame that make the host's render thread wait for the GPU (glFinish, a
// read-back into client memory, a fence waited on with a time-out, a buffer mapped that the GPU may still be
// writing). On real hardware each one costs the host its frame; llvmpipe hides them, so they are found by what is
// called, not by how long it takes. The check runs a short programme of host calls in a process of its own under
// apitrace (`apitrace trace --api egl`), the host marking every plugMain call with a debug group, and reads the
// trace back with `apitrace dump`: each waiting call on the host's thread inside a marked group is reported with
// the plugMain call it came from.
#include <EGL/egl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "gl/gl_api.h"
#include "host/validate/calls.h"
#include "host/validate/clock.h"
#include "host/validate/input_picture.h"
#include "host/validate/session.h"
#include "host/validate/stalls.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Some compilers announce a sanitizer with a predefined macro, others through __has_feature. Both
// paths end in one constant that is 0 or 1, so TracedCheck can test it in a plain if and its code
// compiles in every build.
#define VALIDATE_STALLS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VALIDATE_STALLS_SANITIZED 1
#endif
#endif
#ifndef VALIDATE_STALLS_SANITIZED
#define VALIDATE_STALLS_SANITIZED 0
#endif

namespace validate {

namespace {

using PushGroup = void (*)(GLenum, GLuint, GLsizei, const GLchar*);
using PopGroup = void (*)();

// Marks every plugMain call made on this thread with a debug group named after it.
struct Marker : host::CallObserver {
  // Both pointers must be set before the marker becomes the call observer, since Before and After
  // call them without a null test.
  PushGroup push = nullptr;
  PopGroup pop = nullptr;
  void Before(uint32_t code, ffgl::FFMixed input, ffgl::FFInstanceID instance) override {
    const std::string text = "plugMain " + DescribeCall(code, input, instance);
    // A length of -1 tells GL that the text ends at its null byte. WaitingCalls recognises the
    // host's groups by the "plugMain " prefix, so the two must change together.
    push(GL_DEBUG_SOURCE_APPLICATION, code, -1, text.c_str());
  }
  void After(uint32_t, ffgl::FFMixed, ffgl::FFInstanceID, ffgl::FFMixed) override { pop(); }
};

// Spawn uses execv, which does not search PATH, so the full path is worked out here. Empty when no
// listed directory holds an executable of that name.
std::string Which(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// Runs argv with standard output and error into `log`; the exit status, or -1.
int Spawn(const std::vector<std::string>& args, const std::string& log) {
  // The pointers borrow the strings in args, which must outlive the call; execv needs the closing
  // null to find the end.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Text still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* out = std::freopen(log.c_str(), "w", stdout);
    // Sharing one open file, and so one offset, keeps the two streams from overwriting each other
    // in the log.
    if (out) dup2(fileno(out), STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and stdio buffers
    // inherited from the parent.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // Death by a signal is folded into the status as a shell does it: signal 11 gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Tail(const std::string& text, size_t lines) {
  size_t at = text.size();
  // Each pass steps back one newline, and the extra pass accounts for the one that ends the text.
  // With "a\nb\nc\n" and lines = 1, at goes 6, 5, 3 and the result is "c\n". Running out of
  // newlines leaves npos, which returns the whole text.
  for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// One thread's state while the dump is read.
struct Thread {
  std::vector<std::string> groups;  // open debug groups, innermost last
  bool packBuffer = false;          // a pixel-pack buffer bound
  bool signalled = false;           // the last fence waited on had signalled, and nothing was mapped since
};

std::string Argument(const std::string& args, const std::string& name) {
  // The name must follow the start or a comma, so asking for "size" does not match inside
  // "bufsize". A quoted value may contain commas and keeps its quotes; any other ends at the next
  // comma. From "target = GL_PIXEL_PACK_BUFFER, buffer = 3", "buffer" gives "3"; an absent name
  // gives an empty string.
  const std::regex pattern("(^|, )" + name + " = (\"(?:[^\"\\\\]|\\\\.)*\"|[^,]*)");
  std::smatch m;
  return std::regex_search(args, m, pattern) ? m[2].str() : std::string();
}

}  // namespace

std::vector<std::string> WaitingCalls(const std::string& dump, int* marked) {
  // The captures are call number, thread, function, arguments and optional result. "57 @0
  // glFinish()" gives 57, 0, glFinish and two empty strings; lines of another shape are skipped.
  static const std::regex kLine(R"(^(\d+) @(\d+) (\w+)\((.*)\)(?: = (.*))?$)");
  std::map<std::string, Thread> threads;
  std::vector<std::string> found;
  *marked = 0;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) continue;
    // State is kept per thread, so a group open on the host's thread does not make a call on
    // another thread count as inside it.
    Thread& t = threads[m[2].str()];
    const std::string name = m[3].str(), args = m[4].str(), result = m[5].str();
    if (name == "glPushDebugGroup" || name == "glPushDebugGroupKHR") {
      std::string message = Argument(args, "message");
      if (message.size() >= 2 && message.front() == '"') message = message.substr(1, message.size() - 2);
      // Groups with other messages are pushed too, so that each pop removes its own group, but
      // they are not counted.
      if (message.rfind("plugMain ", 0) == 0) ++*marked;
      t.groups.push_back(message);
      continue;
    }
    if (name == "glPopDebugGroup" || name == "glPopDebugGroupKHR") {
      if (!t.groups.empty()) t.groups.pop_back();
      continue;
    }
    if (name == "glBindBuffer" && Argument(args, "target") == "GL_PIXEL_PACK_BUFFER") {
      // Binding buffer 0 unbinds. This is followed outside the groups as well, because a binding
      // lasts from one call to the next.
      t.packBuffer = Argument(args, "buffer") != "0";
      continue;
    }
    // The outermost group is the plugMain call; "plugMain " is left off.
    auto report = [&](const std::string& what) {
      // With no group open on this thread, the call was not made inside a plugMain call and is
      // dropped.
      if (t.groups.empty()) return;
      const std::string& call = t.groups.front();
      found.push_back(what + " in " + (call.rfind("plugMain ", 0) == 0 ? call.substr(9) : call) + " (trace call " +
                      m[1].str() + ")");
    };
    if (name == "glClientWaitSync") {
      // An expired or failed wait clears the flag, so an earlier success does not excuse a later
      // map.
      t.signalled = result == "GL_ALREADY_SIGNALED" || result == "GL_CONDITION_SATISFIED";
      const std::string timeout = Argument(args, "timeout");
      // A time-out of 0 only polls the fence: it is not reported, yet a signalled result still
      // counts for the next map. Any other time-out is reported even if the fence had already
      // signalled.
      if (timeout != "0" && !timeout.empty()) report("glClientWaitSync with a time-out of " + timeout + " ns");
    } else if (name == "glFinish") {
      report("glFinish");
    } else if (name == "glReadPixels" || name == "glReadnPixels" || name == "glGetTexImage" ||
               name == "glGetnTexImage" || name == "glGetTextureImage" || name == "glGetTextureSubImage" ||
               name == "glGetCompressedTexImage") {
      // With a pack buffer bound, the pointer is an offset into that buffer and the copy can be
      // queued without waiting.
      if (!t.packBuffer) report(name + " into client memory");
    } else if (name.rfind("glMap", 0) == 0 && name.find("Buffer") != std::string::npos) {
      const bool unsynchronized = Argument(args, "access").find("GL_MAP_UNSYNCHRONIZED_BIT") != std::string::npos;
      // glMapBuffer has no unsynchronized bit to pass, so it is accepted only after a signalled
      // fence.
      if (!unsynchronized && !t.signalled)
        report(name + " of a buffer the GPU may still be using (no fence seen signalled first)");
      // One signalled fence covers one map; a second map without a new wait is reported.
      t.signalled = false;
    } else if (name == "glGetBufferSubData" || name == "glGetNamedBufferSubData") {
      if (!t.signalled) report(name + " with no fence seen signalled first");
    } else if (name.rfind("glGetQueryObject", 0) == 0 && Argument(args, "pname") == "GL_QUERY_RESULT") {
      // The exact comparison leaves out GL_QUERY_RESULT_AVAILABLE, which only asks whether the
      // result is ready.
      report(name + " waiting for GL_QUERY_RESULT");
    }
  }
  return found;
}

namespace {

void TracedCheck(Session& s, bool randomParams) {
  if (VALIDATE_STALLS_SANITIZED)
    return s.Skip("not in a sanitizer's build: apitrace's wrapper would have to load before the sanitizer's runtime");
  const std::string apitrace = Which("apitrace");
  if (apitrace.empty())
    return s.Skip("apitrace is not installed (Debian packages apitrace and apitrace-tracers): stalls not checked");
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char dirTemplate[] = "/tmp/qelfx-validate-stalls-XXXXXX";
  if (!mkdtemp(dirTemplate)) return s.Skip(std::string("no temporary folder: ") + std::strerror(errno));
  const std::string dir = dirTemplate, trace = dir + "/frames.trace", log = dir + "/run.txt", dump = dir + "/dump.txt";
  char self[4096] = {};
  // readlink adds no null byte; the returned length marks the end of the path.
  const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength <= 0) return s.Skip("cannot find the validator's own executable");
  // Arguments up to the trace path are for apitrace; the rest start this same executable again
  // with --traced-frames. The seed is drawn from the session's generator, which moves on with each
  // check.
  std::vector<std::string> args = {apitrace,
                                   "trace",
                                   "--api",
                                   "egl",
                                   "--output",
                                   trace,
                                   std::string(self, static_cast<size_t>(selfLength)),
                                   s.options().module,
                                   "--traced-frames",
                                   randomParams ? "random" : "defaults",
                                   "--level",
                                   std::to_string(s.level().level),
                                   "--seed",
                                   std::to_string(s.rng()())};
  if (!s.options().input.empty()) args.insert(args.end(), {"--input", s.options().input});
  s.Step(std::string("frames under apitrace, ") + (randomParams ? "random parameters" : "default parameters"));
  const double start = Now();
  const int traced = Spawn(args, log);
  const double tracing = Now() - start;
  const std::string runLog = Slurp(log);
  struct stat info {};
  // stat runs only after an exit status of 0; the size it stores is used in the note below.
  if (traced != 0 || stat(trace.c_str(), &info) != 0) {
    // The log's wording separates a missing tracer, which skips the check, from a run that really
    // failed.
    if (runLog.find("wrapper") != std::string::npos || runLog.find("failed to find") != std::string::npos)
      s.Skip("apitrace's tracers are not installed (Debian package apitrace-tracers): stalls not checked");
    else
      s.Fail("the frames under apitrace ended with status " + std::to_string(traced) + ": " + Tail(runLog, 6));
    Spawn({"/bin/rm", "-rf", dir}, "/dev/null");
    return;
  }
  // WaitingCalls needs the thread ids to match a line at all, and colour codes would break the
  // match.
  const int dumped = Spawn({apitrace, "dump", "--thread-ids=yes", "--color=never", trace}, dump);
  const std::string text = Slurp(dump);
  // The dump is already in memory, so the folder can go before any of the returns below.
  Spawn({"/bin/rm", "-rf", dir}, "/dev/null");
  if (dumped != 0) return s.Fail("apitrace dump ended with status " + std::to_string(dumped));
  int marked = 0;
  const std::vector<std::string> found = WaitingCalls(text, &marked);
  char figures[160];
  std::snprintf(figures, sizeof figures, "%d plugMain calls traced; %.1f s under apitrace, trace %.1f MB", marked,
                tracing, static_cast<double>(info.st_size) / (1 << 20));
  s.Note(figures);
  // Without marks nothing can be reported, so an empty list of findings would pass for a clean
  // result.
  if (marked == 0) return s.Fail("no plugMain call marked in the trace: the host's markers were not recorded");
  for (const std::string& f : found) s.Fail(f + " (makes the host's render thread wait for the GPU)");
}

}  // namespace

// The programme run under apitrace: an instance at 640 x 360, frames, a resize and more frames, every plugMain
// call inside a debug group. Returns the process exit status.
int RunTracedFrames(const Options& options, bool randomParams) {
  host::GlContext gl;
  if (!gl.Create(4, 1)) {
    std::fprintf(stderr, "qelfx-validate: no OpenGL 4.1 core context: %s\n", gl.error().c_str());
    return 1;
  }
  Marker marker;
  marker.push = reinterpret_cast<PushGroup>(eglGetProcAddress("glPushDebugGroup"));
  marker.pop = reinterpret_cast<PopGroup>(eglGetProcAddress("glPopDebugGroup"));
  if (!marker.push || !marker.pop) {
    std::fprintf(stderr, "qelfx-validate: the context has no debug groups\n");
    return 1;
  }
  host::LoadedPlugin plugin;
  std::string error;
  if (!plugin.Open(options.module, &error)) {
    std::fprintf(stderr, "qelfx-validate: %s\n", error.c_str());
    return 1;
  }
  // The same seed and parameter list give the same values, so a run can be repeated.
  std::mt19937 rng(options.seed);
  // Set after Open, so calls made while loading are not marked; those from Create to Destroy are.
  host::SetCallObserver(&marker);
  host::Instance instance;
  int status = 0;
  if (instance.Create(plugin.module(), 640, 360, &error) &&
      instance.SetInput(InputPicture(options, 640, 360))) {
    // Always an even number: level 5 gives 20 frames, with the resize before frame 10, so each
    // size gets half.
    const int frames = 10 + 2 * options.level;
    for (int f = 0; f < frames; ++f) {
      // New values come before frames 0, 5, 10 and so on, and hold for the frames between.
      if (randomParams && f % 5 == 0) {
        for (const host::ParamInfo& p : plugin.params()) {
          if (!ffgl::HasFloatValue(p.type)) continue;
          // The distribution needs its lower bound first, so a range given in reverse is put in
          // order.
          float value = std::uniform_real_distribution<float>(std::min(p.rangeMin, p.rangeMax),
                                                              std::max(p.rangeMin, p.rangeMax))(rng);
          // An option takes the value of one of its elements, which need not equal the element's
          // position.
          if (p.type == ffgl::FF_TYPE_OPTION && !p.elements.empty()) value = p.elements[rng() % p.elements.size()].value;
          if (p.type == ffgl::FF_TYPE_BOOLEAN || p.type == ffgl::FF_TYPE_EVENT) value = static_cast<float>(rng() & 1u);
          instance.SetParam(p.index, value);
        }
      }
      instance.SetTime(f / 60.0);
      if (f == frames / 2) {
        instance.Resize(320, 180);
        instance.SetInput(InputPicture(options, 320, 180));
      }
      instance.Process();
    }
  } else {
    std::fprintf(stderr, "qelfx-validate: %s\n", error.c_str());
    status = 1;
  }
  // Instance, module and context are taken down in that order. The observer is cleared before the
  // return because marker is a local variable.
  instance.Destroy();
  host::SetCallObserver(nullptr);
  plugin.Close();
  gl.Destroy();
  return status;
}

// The level is not needed here: it reaches the traced process through --level and sets the frame
// count there. Each check makes a trace of its own.
std::vector<Check> PlanStalls(const Level&) {
  const Severity E = Severity::kError;
  return {
      {"no call waits for the GPU inside frames, default parameters", E,
       [](Session& s) { TracedCheck(s, false); }},
      {"no call waits for the GPU inside frames, random parameters", E, [](Session& s) { TracedCheck(s, true); }},
  };
}

}  // namespace validate
