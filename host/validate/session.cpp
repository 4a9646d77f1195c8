// Child side of qelfx-validate: the Session a group works through. It owns the GL context and the opened module,
// reports checks to the parent, keeps the call in flight in the shared crumb, and checks the GL state after every
// call while a group asks for it.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "gl/gl_api.h"
#include "host/gl_state.h"
#include "host/validate/crumb.h"
#include "host/validate/validate.h"

namespace validate {

namespace {

Crumb* s_crumb = nullptr;
constexpr int kKeptFailures = 12;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

void CopyInto(char* to, size_t size, const std::string& text) {
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

int CountEntries(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n - (std::strcmp(dir, "/proc/self/fd") == 0 ? 1 : 0);  // the listing's own descriptor
}

int64_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = 0;
  const int got = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE) : -1;
}

// Live names of one kind: scans upwards until a long run of unused names past the last live one (GL drivers hand
// out the lowest free names, so a live set sits low).
int CountNames(GLboolean (*is)(GLuint)) {
  int live = 0;
  GLuint last = 0;
  for (GLuint name = 1; name < last + 1024 || name <= 4096; ++name) {
    if (is(name)) {
      ++live;
      last = name;
    }
  }
  return live;
}

std::string Hex(const void* p) {
  char text[24];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

std::string Float(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

// What the call was, in a line: the code, its argument read the way the code defines it, and the instance.
std::string Describe(uint32_t code, ffgl::FFMixed input, const void* instance) {
  using namespace ffgl;
  std::string what = CodeName(code) + "(";
  const void* p = input.PointerValue;
  switch (code) {
    case FF_SET_PARAMETER:
      if (p) {
        auto* s = static_cast<const SetParameterStruct*>(p);
        what += "parameter " + std::to_string(s->ParameterNumber) + " = " +
                Float(BitsFloat(s->NewParameterValue.UIntValue));
      } else {
        what += "null";
      }
      break;
    case FF_INSTANTIATE_GL:
    case FF_RESIZE:
      if (p) {
        auto* v = static_cast<const FFGLViewportStruct*>(p);
        what += "viewport " + std::to_string(v->width) + " x " + std::to_string(v->height);
      } else {
        what += "null";
      }
      break;
    case FF_PROCESS_OPENGL:
      if (p) {
        auto* r = static_cast<const ProcessOpenGLStruct*>(p);
        what += std::to_string(r->numInputTextures) + " input(s), host framebuffer " + std::to_string(r->HostFBO);
        if (r->numInputTextures && r->inputTextures && r->inputTextures[0]) {
          const FFGLTextureStruct* t = r->inputTextures[0];
          what += ", texture " + std::to_string(t->Handle) + " " + std::to_string(t->Width) + " x " +
                  std::to_string(t->Height) + " in " + std::to_string(t->HardwareWidth) + " x " +
                  std::to_string(t->HardwareHeight);
        }
      } else {
        what += "null";
      }
      break;
    case FF_SET_TIME:
    case FF_SET_BEATINFO:
    case FF_SET_HOSTINFO:
    case FF_GET_RANGE:
    case FF_GET_THUMBNAIL:
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE:
    case FF_SET_PARAMETER_ELEMENT_VALUE:
    case FF_GET_FILE_PARAMETER_EXTENSION:
    case FF_GET_PARAMETER_EVENTS:
    case FF_GET_SEPARATOR_ELEMENT_INDEX:
    case FF_GET_PARAM_GROUP:
    case FF_GET_PARAM_DISPLAY_NAME:
      what += p ? "record" : "null";
      break;
    default:
      what += std::to_string(input.UIntValue);
  }
  what += ")";
  what += instance ? " on instance " + Hex(instance) : " with no instance";
  return what;
}

}  // namespace

void SetCrumb(Crumb* crumb) { s_crumb = crumb; }
Crumb* CurrentCrumb() { return s_crumb; }

std::string CodeName(uint32_t code) {
  static const std::map<uint32_t, const char*> kNames = {{0, "GET_INFO"},
                                                         {1, "INITIALISE"},
                                                         {2, "DEINITIALISE"},
                                                         {3, "PROCESS_FRAME"},
                                                         {4, "GET_NUM_PARAMETERS"},
                                                         {5, "GET_PARAMETER_NAME"},
                                                         {6, "GET_PARAMETER_DEFAULT"},
                                                         {7, "GET_PARAMETER_DISPLAY"},
                                                         {8, "SET_PARAMETER"},
                                                         {9, "GET_PARAMETER"},
                                                         {10, "GET_PLUGIN_CAPS"},
                                                         {11, "INSTANTIATE"},
                                                         {12, "DEINSTANTIATE"},
                                                         {13, "GET_EXTENDED_INFO"},
                                                         {14, "PROCESS_FRAME_COPY"},
                                                         {15, "GET_PARAMETER_TYPE"},
                                                         {16, "GET_INPUT_STATUS"},
                                                         {17, "PROCESS_OPENGL"},
                                                         {18, "INSTANTIATE_GL"},
                                                         {19, "DEINSTANTIATE_GL"},
                                                         {20, "SET_TIME"},
                                                         {21, "CONNECT"},
                                                         {22, "DISCONNECT"},
                                                         {23, "RESIZE"},
                                                         {31, "GET_NUM_PARAMETER_ELEMENTS"},
                                                         {32, "GET_PARAMETER_USAGE"},
                                                         {33, "GET_PLUGIN_SHORT_NAME"},
                                                         {34, "INITIALISE_V2"},
                                                         {35, "GET_PARAMETER_ELEMENT_NAME"},
                                                         {36, "GET_PARAMETER_ELEMENT_VALUE"},
                                                         {37, "SET_PARAMETER_ELEMENT_VALUE"},
                                                         {38, "SET_BEATINFO"},
                                                         {39, "SET_HOSTINFO"},
                                                         {40, "SET_SAMPLERATE"},
                                                         {41, "GET_RANGE"},
                                                         {42, "GET_THUMBNAIL"},
                                                         {43, "GET_NUM_FILE_PARAMETER_EXTENSIONS"},
                                                         {44, "GET_FILE_PARAMETER_EXTENSION"},
                                                         {45, "GET_PARAMETER_VISIBILITY"},
                                                         {46, "GET_PARAMETER_EVENTS"},
                                                         {47, "GET_NUM_ELEMENT_SEPARATORS"},
                                                         {48, "GET_SEPARATOR_ELEMENT_INDEX"},
                                                         {49, "ENABLE_PLUGIN_CAP"},
                                                         {50, "GET_PARAM_GROUP"},
                                                         {51, "GET_PARAM_DISPLAY_NAME"}};
  const auto it = kNames.find(code);
  return it != kNames.end() ? it->second : "code " + std::to_string(code);
}

host::Image InputPicture(const Options& options, int width, int height) {
  static host::Image given;
  static bool loaded = false;
  if (!options.input.empty() && !loaded) {
    std::string error;
    loaded = host::ReadImage(options.input, given, &error);
    if (!loaded) std::fprintf(stderr, "qelfx-validate: %s; using a generated picture\n", error.c_str());
  }
  host::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      if (loaded) {  // nearest sample of the given picture, stretched to the size
        const int sx = static_cast<int>((x + 0.5) * given.width / width);
        const int sy = static_cast<int>((y + 0.5) * given.height / height);
        std::memcpy(px, &given.rgba[(static_cast<size_t>(sy) * given.width + sx) * 4], 4);
        continue;
      }
      // Gradients with a bright disc in the middle: something for every kind of effect to work on.
      const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
      const float d = std::hypot(u - 0.5f, (v - 0.55f) * height / std::max(width, 1));
      const bool disc = d < 0.18f;
      px[0] = static_cast<uint8_t>(disc ? 240 : 40 + 180 * u);
      px[1] = static_cast<uint8_t>(disc ? 200 : 30 + 150 * v);
      px[2] = static_cast<uint8_t>(disc ? 160 : 90 + 60 * (1 - u));
      px[3] = 255;
    }
  }
  return image;
}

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

namespace {
std::thread::id s_mainThread;
std::mutex s_otherSlot;  // calls from threads other than the main one share slot 1
std::string s_lastCall;  // the main thread's call in flight, for the state check after it
}  // namespace

Session::Session(const Options& options, const Level& level, uint32_t seed, int reportFd)
    : options_(options), level_(level), rng_(seed), fd_(reportFd), observer_(new Observer(this)) {
  s_mainThread = std::this_thread::get_id();
  host::SetCallObserver(observer_.get());
  if (options.verbose)
    host::SetLogEcho([](const std::string& line) { std::fprintf(stderr, "  log: %s\n", line.c_str()); });
}

Session::~Session() {
  Close();
  host::SetCallObserver(nullptr);
  host::SetLogEcho(nullptr);
  gl_.Destroy();
}

void Session::Send(char kind, const std::string& a, const std::string&) {
  const std::string line = std::string(1, kind) + "\t" + Escape(a) + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool Session::Gl() {
  if (gl_.valid()) return gl_.MakeCurrent();
  if (glTried_) return false;
  glTried_ = true;
  if (!gl_.Create(4, 1)) {
    Expect("GL context", false, "no OpenGL 4.1 core context: " + gl_.error());
    return false;
  }
  return true;
}

bool Session::Open() {
  if (plugin_.open()) return true;
  std::string error;
  Step("opening the module");
  if (!plugin_.Open(options_.module, &error)) {
    Expect("open module", false, error);
    return false;
  }
  return true;
}

void Session::Close() {
  if (!check_.empty()) End();
  if (plugin_.open()) plugin_.Close();
}

void Session::Begin(const std::string& check) {
  if (!check_.empty()) End();
  check_ = check;
  checkFailures_ = 0;
  checkStart_ = Now();
  Send('B', check);
}

void Session::Fail(const std::string& message) {
  if (check_.empty()) Begin("(outside any check)");
  ++checkFailures_;
  if (checkFailures_ <= kKeptFailures) Send('F', message);
}

void Session::Note(const std::string& message) {
  if (check_.empty()) return;
  Send('N', message);
}

void Session::End() {
  if (check_.empty()) return;
  if (checkFailures_ > kKeptFailures)
    Send('F', "... and " + std::to_string(checkFailures_ - kKeptFailures) + " more like these");
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", Now() - checkStart_);
  Send('E', seconds);
  check_.clear();
  checkFailures_ = 0;
}

void Session::Expect(const std::string& check, bool ok, const std::string& failure) {
  Begin(check);
  if (!ok) Fail(failure);
  End();
}

void Session::Step(const std::string& what) {
  step_ = what;
  if (s_crumb) CopyInto(s_crumb->step, sizeof s_crumb->step, check_.empty() ? what : check_ + ": " + what);
}

void Session::ArmStateChecks() { armed_ = true; }

void Session::DisarmStateChecks() { armed_ = false; }

void Session::BeforeCall(uint32_t code, ffgl::FFMixed input, const void* instance) {
  const bool main = std::this_thread::get_id() == s_mainThread;
  const std::string what = Describe(code, input, instance);
  if (main) {
    s_lastCall = what;
    if (armed_) {
      while (glGetError() != GL_NO_ERROR) {
      }
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &expectFbo_);
      glGetIntegerv(GL_VIEWPORT, expectViewport_);
    }
  }
  if (!s_crumb) return;
  std::unique_lock<std::mutex> lock(s_otherSlot, std::defer_lock);
  if (!main) lock.lock();
  Crumb::Slot& slot = s_crumb->slots[main ? 0 : 1];
  CopyInto(slot.call, sizeof slot.call, what);
  slot.since = Now();
  slot.inCall = 1;
}

void Session::AfterCall(uint32_t, ffgl::FFMixed) {
  const bool main = std::this_thread::get_id() == s_mainThread;
  if (s_crumb) {
    std::unique_lock<std::mutex> lock(s_otherSlot, std::defer_lock);
    if (!main) lock.lock();
    s_crumb->slots[main ? 0 : 1].inCall = 0;
  }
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
  while (glGetError() != GL_NO_ERROR) {  // the queries' own, if a driver lacks one of them: not the module's
  }
  for (const std::string& line : wrong) Fail("after " + s_lastCall + ": " + line);
}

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

bool Session::Frame(host::Instance& instance, const char* why) {
  const ffgl::FFResult result = instance.Process();
  if (result == ffgl::FF_SUCCESS) return true;
  Fail(std::string(why) + ": the module refused a frame at " + std::to_string(instance.output().width) + " x " +
       std::to_string(instance.output().height));
  return false;
}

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
        if (p.elements.empty()) continue;
        value = p.elements[rng_() % p.elements.size()].value;
        break;
      default:
        value = std::uniform_real_distribution<float>(std::min(p.rangeMin, p.rangeMax),
                                                      std::max(p.rangeMin, p.rangeMax))(rng_);
    }
    instance.SetParam(p.index, value);
  }
}

Session::Resources Session::Measure(bool withGl) {
  Resources r;
  r.threads = CountEntries("/proc/self/task");
  r.fds = CountEntries("/proc/self/fd");
  r.residentBytes = ResidentBytes();
  if (withGl && gl_.valid()) {
    r.glObjects = {{"textures", CountNames(glIsTexture)},
                   {"buffers", CountNames(glIsBuffer)},
                   {"framebuffers", CountNames(glIsFramebuffer)},
                   {"renderbuffers", CountNames(glIsRenderbuffer)},
                   {"vertex arrays", CountNames(glIsVertexArray)},
                   {"programs", CountNames(glIsProgram)},
                   {"shaders", CountNames(glIsShader)},
                   {"samplers", CountNames(glIsSampler)},
                   {"queries", CountNames(glIsQuery)}};
  }
  return r;
}

std::vector<std::string> Session::Growth(const Resources& before, const Resources& after, bool threads,
                                         int64_t memorySlack) {
  std::vector<std::string> out;
  if (threads && after.threads > before.threads)
    out.push_back("threads " + std::to_string(before.threads) + " -> " + std::to_string(after.threads));
  if (after.fds > before.fds)
    out.push_back("file descriptors " + std::to_string(before.fds) + " -> " + std::to_string(after.fds));
  for (size_t i = 0; i < after.glObjects.size() && i < before.glObjects.size(); ++i) {
    if (after.glObjects[i].second > before.glObjects[i].second)
      out.push_back("GL " + after.glObjects[i].first + " " + std::to_string(before.glObjects[i].second) + " -> " +
                    std::to_string(after.glObjects[i].second));
  }
  if (memorySlack >= 0 && after.residentBytes - before.residentBytes > memorySlack) {
    out.push_back("resident memory " + std::to_string(before.residentBytes >> 20) + " MB -> " +
                  std::to_string(after.residentBytes >> 20) + " MB (more than " + std::to_string(memorySlack >> 20) +
                  " MB growth)");
  }
  return out;
}

const std::vector<Group>& Groups() {
  static const std::vector<Group> kGroups = {
      {"scan", "exports, info, identifiers, initialise/de-initialise, parameter metadata well-formed and stable",
       RunScan},
      {"lifecycle", "instantiate, frames, de-instantiate, cold and warm, then unload: resources back to baseline",
       RunLifecycle},
      {"instances", "2 to 8 instances in one context, interleaved frames, alternating viewport sizes", RunInstances},
      {"gl-hygiene", "after every call: the GL state a host relies on, and no pending GL error", RunGlHygiene},
      {"geometry", "1 x 1, odd and portrait sizes, 4096 x 2160, padded textures, resize storms", RunGeometry},
      {"bad-input", "odd parameter values, every function code with null arguments, bad frame records", RunBadInput},
      {"threads", "parameters set from a second thread while frames render", RunThreads},
      {"timing", "frame call time, median and 99th percentile, with the other cores busy", RunTiming},
  };
  return kGroups;
}

}  // namespace validate
