// Child side of qelfx-validate: the Session the checks work through. It owns the GL context and the opened module,
// reports each check's findings and captured output to the parent, keeps the call in flight in the shared crumb,
// and checks the GL state after every call while a check asks for it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "gl/gl_api.h"
#include "host/gl_state.h"
#include "host/validate/calls.h"
#include "host/validate/clock.h"
#include "host/validate/crumb.h"
#include "host/validate/input_picture.h"
#include "host/validate/protocol.h"
#include "host/validate/session.h"
#include "host/validate/thread_origin.h"

namespace validate {

namespace {

// Memory shared with the parent, which reads it when this process crashes or hangs. It may be
// null, so each use tests it first.
Crumb* s_crumb = nullptr;
constexpr int kKeptPerKind = 5;  // failure lines kept of each kind; the rest are counted

// Cuts the text to fit and ends it with a NUL: with a size of 8, "parameter" is kept as "paramet".
// `size` must be at least 1, or the subtraction wraps round.
void CopyInto(char* to, size_t size, const std::string& text) {
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

// Failures of one kind read alike but for their figures: "frame 3 refused", "frame 7 refused". Words with a digit
// in them (numbers, names, bit patterns) are left out of the kind.
std::string Kind(const std::string& message) {
  std::string kind, word;
  auto flush = [&]() {
    // The whole word is replaced, punctuation included: "frame 3 refused" becomes "frame #
    // refused", and "0, 64" becomes "# #".
    const bool figure = word.find_first_of("0123456789") != std::string::npos;
    kind += figure ? std::string("#") : word;
    word.clear();
  };
  for (char c : message) {
    if (c == ' ') {
      flush();
      kind += ' ';
    } else {
      word += c;
    }
  }
  // The last word has no space after it to flush it.
  flush();
  return kind;
}

std::thread::id s_mainThread;
std::mutex s_otherSlot;  // calls from threads other than the main one share slot 1
// Needs no lock, as only the main thread writes or reads it.
std::string s_lastCall;  // the main thread's call in flight, for the state check after it

}  // namespace

void SetCrumb(Crumb* crumb) { s_crumb = crumb; }
Crumb* CurrentCrumb() { return s_crumb; }

// Hands the host library's call notices on to the session, which does the recording and the state
// checks.
struct Session::Observer : host::CallObserver {
  Session* session;
  explicit Observer(Session* s) : session(s) {}
  void Before(uint32_t code, ffgl::FFMixed input, ffgl::FFInstanceID instance) override {
    session->BeforeCall(code, input, instance);
  }
  void After(uint32_t code, ffgl::FFMixed, ffgl::FFInstanceID, ffgl::FFMixed result) override {
    session->AfterCall(code, result);
  }
};

Session::Session(const Options& options, const Level& level, uint32_t seed, int reportFd)
    : options_(options), level_(level), rng_(seed), seed_(seed), fd_(reportFd), observer_(new Observer(this)) {
  // The thread that makes the Session counts as the main one, so it must also be the thread that
  // runs the checks. This is set before the observer, so that the first call seen is put in the
  // right slot.
  s_mainThread = std::this_thread::get_id();
  host::SetCallObserver(observer_.get());
  WatchModule(options.module);
}

// The order matters: the module closes while the observer still records its calls and the context
// still exists, then the observer is detached before the session it points to goes, and the
// context goes last.
Session::~Session() {
  Close();
  host::SetCallObserver(nullptr);
  gl_.Destroy();
}

// `i` counts from the start of the plan, not from `first`: with seed 1, check 3 always draws from
// 7922, whichever check this child began with.
void Session::Run(const std::vector<Check>& checks, size_t first) {
  for (size_t i = first; i < checks.size(); ++i) {
    // A seed of its own per check, so that a check started in a fresh child draws what it would have drawn.
    rng_.seed(static_cast<uint32_t>(seed_ * 7919u + i));
    Begin(i, checks[i]);
    checks[i].run(*this);
    End();
  }
}

// A write may take only part of the line, so it goes on from where the last one stopped. On an
// error the rest is dropped, as this pipe is the way errors would be reported.
void Session::Send(Record kind, const std::string& text) {
  const std::string line = EncodeRecord(kind, text);
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// What the module (or anything in the process) printed since the last check, and the lines it logged.
void Session::SendOutput() {
  // Text still in the stdio buffers is not in the file yet, and would be missing from the size
  // read below.
  std::fflush(stdout);
  std::fflush(stderr);
  struct stat info {};
  // Output can be read back only when it goes to a regular file, as in the children, where
  // standard output and error are both the capture file.
  if (s_crumb && fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
    // The position lives in the crumb so that the parent can go on from it if this process dies,
    // and so that the next child, which writes to the same file, does not report old text again.
    const long from = s_crumb->outputReported;
    if (info.st_size > from) {
      std::string text(static_cast<size_t>(info.st_size - from), '\0');
      // pread leaves the file offset alone. The same offset serves for writing, so moving it would
      // make later output overwrite earlier text.
      const ssize_t n = pread(STDOUT_FILENO, text.data(), text.size(), from);
      text.resize(n > 0 ? static_cast<size_t>(n) : 0);
      s_crumb->outputReported = from + static_cast<long>(text.size());
      size_t start = 0;
      while (start < text.size()) {
        size_t eol = text.find('\n', start);
        // A last line without a newline is sent as it is.
        if (eol == std::string::npos) eol = text.size();
        Send(Record::kOutput, text.substr(start, eol - start));
        start = eol + 1;
      }
    }
  }
  const std::vector<std::string> log = host::LogLines();
  for (size_t i = logLinesSent_; i < log.size(); ++i) Send(Record::kOutput, "log: " + log[i]);
  logLinesSent_ = log.size();
}

void Session::Begin(size_t index, const Check& check) {
  inCheck_ = true;
  checkFailures_ = 0;
  failureKinds_.clear();
  checkStart_ = Now();
  // Sent before anything else of the check: the parent drops findings that arrive while no check
  // is begun, and it restarts the time limit at this record.
  Send(Record::kBegin, std::to_string(index));
  // Until the check names a step, a crash or hang is described by the check's own name.
  if (s_crumb) CopyInto(s_crumb->step, sizeof s_crumb->step, check.name);
}

void Session::End() {
  if (!inCheck_) return;
  // Seven failures of one kind give five lines and "... and 2 more like". This and the output must
  // go before the end record, after which the parent has no check to file them under.
  for (const auto& kind : failureKinds_) {
    if (kind.second > kKeptPerKind)
      Send(Record::kFail, "... and " + std::to_string(kind.second - kKeptPerKind) + " more like \"" + kind.first + "\"");
  }
  SendOutput();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", Now() - checkStart_);
  Send(Record::kEnd, seconds);
  inCheck_ = false;
}

// Records the failure but does not end the check; the caller decides whether to return.
// `checkFailures_` counts the failures that are not sent too.
void Session::Fail(const std::string& message) {
  ++checkFailures_;
  const std::string kind = Kind(message);
  auto it = std::find_if(failureKinds_.begin(), failureKinds_.end(),
                         [&](const std::pair<std::string, int>& k) { return k.first == kind; });
  if (it == failureKinds_.end()) {
    // Starts at 0 because the test below counts this failure as well.
    failureKinds_.emplace_back(kind, 0);
    it = failureKinds_.end() - 1;
  }
  if (++it->second <= kKeptPerKind) Send(Record::kFail, message);
}

void Session::Note(const std::string& message) { Send(Record::kNote, message); }

// Does not end the check either. The parent keeps the first reason given for a check.
void Session::Skip(const std::string& reason) { Send(Record::kSkip, reason); }

// Nothing is sent: the text waits in the shared memory, and the parent reads it only if the child
// dies or hangs.
void Session::Step(const std::string& what) {
  if (s_crumb) CopyInto(s_crumb->step, sizeof s_crumb->step, what);
}

// True means the context is current. The first failed attempt fails its check and later calls only
// skip, so a machine without the context does not fail each check that draws.
bool Session::Gl() {
  if (gl_.valid()) return gl_.MakeCurrent();
  if (glTried_) {
    Skip("no OpenGL 4.1 core context");
    return false;
  }
  glTried_ = true;
  if (!gl_.Create(4, 1)) {
    Fail("no OpenGL 4.1 core context: " + gl_.error());
    return false;
  }
  return true;
}

bool Session::Open() {
  if (plugin_.open()) return true;
  // The kept error text doubles as the mark of a failed attempt, so a module that would not open
  // is not tried again in this child.
  if (!openError_.empty()) {
    Skip("the module cannot be opened: " + openError_);
    return false;
  }
  Step("opening the module");
  std::string error;
  if (!plugin_.Open(options_.module, &error)) {
    openError_ = error;
    Fail("open module: " + error);
    return false;
  }
  return true;
}

// May be called repeatedly: RunChild closes explicitly and the destructor calls it again.
void Session::Close() {
  if (plugin_.open()) plugin_.Close();
}

// While armed, each main-thread call queries GL before and after, so the context must be current.
void Session::ArmStateChecks() { armed_ = true; }

void Session::DisarmStateChecks() { armed_ = false; }

void Session::BeforeCall(uint32_t code, ffgl::FFMixed input, const void* instance) {
  const bool main = std::this_thread::get_id() == s_mainThread;
  const std::string what = DescribeCall(code, input, instance);
  if (main) {
    s_lastCall = what;
    if (armed_) {
      // Errors left from before are cleared, so that one found after the call belongs to the call.
      while (glGetError() != GL_NO_ERROR) {
      }
      // These three have no fixed right value: whatever the host had set just before the call must
      // be there again after it.
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &expectFbo_);
      glGetIntegerv(GL_VIEWPORT, expectViewport_);
      glGetFloatv(GL_COLOR_CLEAR_VALUE, expectClear_);
    }
  }
  if (!s_crumb) return;
  // The main thread has slot 0 to itself and takes no lock; the other threads take turns at slot
  // 1.
  std::unique_lock<std::mutex> lock(s_otherSlot, std::defer_lock);
  if (!main) lock.lock();
  Crumb::Slot& slot = s_crumb->slots[main ? 0 : 1];
  CopyInto(slot.call, sizeof slot.call, what);
  slot.since = Now();
  // Set last, so that the slot counts as in flight only once its text and start time are in place.
  slot.inCall = 1;
}

void Session::AfterCall(uint32_t, ffgl::FFMixed) {
  const bool main = std::this_thread::get_id() == s_mainThread;
  if (s_crumb) {
    std::unique_lock<std::mutex> lock(s_otherSlot, std::defer_lock);
    if (!main) lock.lock();
    s_crumb->slots[main ? 0 : 1].inCall = 0;
  }
  // The expected values were taken on the main thread while armed, so only such a call can be
  // compared.
  if (!main || !armed_) return;
  std::vector<std::string> wrong;
  for (GLenum error; (error = glGetError()) != GL_NO_ERROR;) {  // first: the state queries below must not add any
    char text[64];
    std::snprintf(text, sizeof text, "GL error 0x%04x pending", error);
    wrong.push_back(text);
  }
  for (std::string& line : host::BaselineDeviations(static_cast<GLuint>(expectFbo_))) wrong.push_back(std::move(line));
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (!std::equal(viewport, viewport + 4, expectViewport_)) {
    auto text = [](const GLint* v) {
      return std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + " x " +
             std::to_string(v[3]);
    };
    wrong.push_back("viewport " + text(viewport) + " (want " + text(expectViewport_) + ")");
  }
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  // An exact comparison: the values should be the very ones read before, so no tolerance is
  // needed.
  if (!std::equal(clear, clear + 4, expectClear_)) {
    char text[160];
    std::snprintf(text, sizeof text, "clear colour %g, %g, %g, %g (want %g, %g, %g, %g)", clear[0], clear[1],
                  clear[2], clear[3], expectClear_[0], expectClear_[1], expectClear_[2], expectClear_[3]);
    wrong.push_back(text);
  }
  while (glGetError() != GL_NO_ERROR) {  // the queries' own, if a driver lacks one of them: not the module's
  }
  // Each deviation is a failure of its own, so different kinds are counted apart, while a viewport
  // left wrong in frame after frame soon becomes one counted line.
  for (const std::string& line : wrong) Fail("after " + s_lastCall + ": " + line);
}

// Needs the module open and the context current, so checks call Gl and Open first. On false the
// failure is already reported and the caller only has to leave.
bool Session::Create(host::Instance& instance, int width, int height, int hardwareWidth, int hardwareHeight) {
  std::string error;
  if (!instance.Create(module(), width, height, &error)) {
    Fail("instantiate at " + std::to_string(width) + " x " + std::to_string(height) + ": " + error);
    return false;
  }
  if (!instance.SetInput(InputPicture(options_, width, height), hardwareWidth, hardwareHeight)) {
    Fail("cannot upload the input picture at " + std::to_string(width) + " x " + std::to_string(height));
    return false;
  }
  return true;
}

bool Session::RenderFrame(host::Instance& instance, const char* why) {
  const ffgl::FFResult result = instance.Process();
  if (result == ffgl::FF_SUCCESS) return true;
  Fail(std::string(why) + ": the module refused a frame at " + std::to_string(instance.output().width) + " x " +
       std::to_string(instance.output().height));
  return false;
}

// The generator is seeded anew for each check, so the same seed and parameter list give the same
// values. Types that are passed over draw nothing.
void Session::RandomParams(host::Instance& instance) {
  for (const host::ParamInfo& p : plugin_.params()) {
    float value;
    switch (p.type) {
      case ffgl::FF_TYPE_TEXT:
      case ffgl::FF_TYPE_FILE:
      case ffgl::FF_TYPE_BUFFER:
        continue;
      case ffgl::FF_TYPE_BOOLEAN:
      case ffgl::FF_TYPE_EVENT:
        value = static_cast<float>(rng_() & 1u);
        break;
      case ffgl::FF_TYPE_OPTION:
        // An option without elements has nothing to choose from, and the remainder by zero below
        // would be undefined.
        if (p.elements.empty()) continue;
        // The element's value is what the module expects, which need not be its index.
        value = p.elements[rng_() % p.elements.size()].value;
        break;
      default:
        // The distribution requires its lower bound first, so a range given as 1 to 0 is drawn as
        // 0 to 1.
        value = std::uniform_real_distribution<float>(std::min(p.rangeMin, p.rangeMax),
                                                      std::max(p.rangeMin, p.rangeMax))(rng_);
    }
    instance.SetParam(p.index, value);
  }
}

}  // namespace validate
