// fx_analysis_cost: what the person analysis costs the machine on stage-like shots, per second of a clip played in
// real time at 30 fps: fx::Subject driven directly on a headless GL context (llvmpipe), "Person" AI Person, one
// still shot at a time from the stage set (bench/stage/stage_shots.h), 1280 x 720 pictures given as the input of
// frames of --size (default 640 x 360: on llvmpipe the frames of larger sizes, not the analysis, set the pace):
//   nobody  a background without people;
//   one     one performer at 30 % of the frame height;
//   four    four performers side by side at 30 %.
// For each: the CPU time of the analysis threads per second of clip (Linux: the threads of the process that are
// neither the frame loop nor the GL driver's, from /proc/self/task), the analysis results per second, and the
// refresh of each person's mask: the people's crops the analysis images carried per second, over the people in the
// shot. The first --warm seconds after the first result are not counted.
//   fx_analysis_cost [--seconds S] [--warm S] [--size WxH] [--set DIR]   (defaults 10 s, 3 s, 640x360, media/stage)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "bench/stage/stage_shots.h"
#include "bench/subject/bench_support.h"
#include "host/gl_context.h"
#include "host/gl_objects.h"
#include "subject/subject.h"

namespace {

constexpr double kFps = 30.0;
constexpr float kEdgeSoft = 0.25f;

// CPU seconds (user + system) of every thread of this process except the calling one and the GL driver's (Mesa
// names its threads; ours keep the process's name).
double AnalysisCpuSeconds() {
  const long ticks = sysconf(_SC_CLK_TCK);
  std::string self;
  std::ifstream("/proc/self/comm") >> self;
  const pid_t me = static_cast<pid_t>(syscall(SYS_gettid));
  double total = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (tid == me) continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(base + "/comm"), comm);
    if (comm != self) continue;
    std::string stat;
    std::getline(std::ifstream(base + "/stat"), stat);
    // Fields after the name in brackets: state is the 3rd field, utime the 14th, stime the 15th.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && rest >> field; ++k) {
      if (k == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
      if (k == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    total += static_cast<double>(utime + stime) / static_cast<double>(ticks);
  }
  closedir(dir);
  return total;
}

struct Figures {
  double cpuPerSecond = 0;  // analysis CPU seconds per clip second
  double resultsPerSecond = 0;
  double cropsPerSecond = 0;
  double firstResult = 0;  // seconds from the first frame to the first result with a person (0: none)
};

bool Measure(const stage::StageSet& set, const stage::Shot& shot, int width, int height, double seconds, double warm,
             Figures& out) {
  host::Image frame;
  std::vector<uint8_t> truth;
  std::string error;
  if (!stage::Compose(set, shot, frame, truth, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  host::InputTexture input;
  host::OutputTarget output;
  if (!host::UploadInput(input, frame) || !host::CreateOutput(output, width, height)) return false;
  bool ok = true;
  {
    fx::Subject subject;
    if (!subject.InitGL()) return false;
    fx::bench::Pacer pacer(kFps);
    const double start = fx::bench::Now();
    double countFrom = -1, cpuFrom = 0;
    uint64_t resultsFrom = 0;
    int64_t crops = 0;
    for (int64_t n = 0;; ++n) {
      pacer.Wait();
      const double now = fx::bench::Now();
      fx::Subject::Input in;
      in.inputTex = input.id;
      in.width = width;
      in.height = height;
      in.mode = fx::SubjectMode::kAiPerson;
      in.soft = kEdgeSoft;
      in.time = now;
      in.dt = 1.0 / kFps;
      in.fbo = output.fbo;
      const double imageBefore = subject.LastAnalysisTime();
      subject.Update(in);
      glFinish();
      if (countFrom >= 0 && subject.LastAnalysisTime() != imageBefore) crops += subject.LastJob().crops;
      if (out.firstResult == 0 && subject.HasResult() && subject.Goal().hasPerson) out.firstResult = now - start;
      if (countFrom < 0 && subject.HasResult() && now - start >= warm) {
        countFrom = now;
        cpuFrom = AnalysisCpuSeconds();
        resultsFrom = subject.Worker().Peek().results;
      }
      if (countFrom >= 0 && now - countFrom >= seconds) {
        const double span = now - countFrom;
        out.cpuPerSecond = (AnalysisCpuSeconds() - cpuFrom) / span;
        out.resultsPerSecond = static_cast<double>(subject.Worker().Peek().results - resultsFrom) / span;
        out.cropsPerSecond = static_cast<double>(crops) / span;
        break;
      }
      if (now - start > seconds + warm + 60) {
        std::fprintf(stderr, "%s: no analysis result in a minute\n", shot.name.c_str());
        ok = false;
        break;
      }
    }
    subject.DeInitGL();
  }
  host::ReleaseInput(input);
  host::ReleaseOutput(output);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10, warm = 3;
  int width = 640, height = 360;
  std::string dir = FX_STAGE_DIR;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--warm") && i + 1 < argc) {
      warm = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
      ++i;
    } else if (!std::strcmp(argv[i], "--set") && i + 1 < argc) {
      dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: fx_analysis_cost [--seconds S] [--warm S] [--size WxH] [--set DIR]\n");
      return 2;
    }
  }
  stage::StageSet set;
  std::string error;
  if (!stage::LoadStageSet(dir, set, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  host::GlContext context;
  if (!context.Create(4, 1)) {
    std::fprintf(stderr, "no GL context: %s\n", context.error().c_str());
    return 1;
  }
  struct Case {
    const char* name;
    stage::Shot shot;
    int people;
  };
  stage::Shot nobody;
  nobody.name = "nobody";
  nobody.picture = stage::Backgrounds()[0];
  const Case cases[] = {
      {"nobody", nobody, 0},
      {"one", stage::SideBySide(stage::Backgrounds()[0], 0.3f, 1, 0), 1},
      {"four", stage::SideBySide(stage::Backgrounds()[0], 0.3f, 4, 0), 4},
  };
  std::printf("%s\nframes %d x %d at %.0f fps, %.0f s counted after %.0f s\n\n",
              fx::bench::CommandLine(argc, argv).c_str(), width, height, kFps, seconds, warm);
  std::printf("| shot | analysis CPU ms per clip second | results per second | per person | first person after |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    Figures f;
    if (!Measure(set, c.shot, width, height, seconds, warm, f)) return 1;
    char perPerson[32] = "-";
    if (c.people > 0) std::snprintf(perPerson, sizeof perPerson, "%.1f Hz", f.cropsPerSecond / c.people);
    char first[32] = "-";
    if (f.firstResult > 0) std::snprintf(first, sizeof first, "%.2f s", f.firstResult);
    std::printf("| %s | %.0f | %.1f | %s | %s |\n", c.name, f.cpuPerSecond * 1e3, f.resultsPerSecond, perPerson, first);
    std::fflush(stdout);
  }
  return 0;
}
