// The leak checker at the end of a host program under AddressSanitizer, with blocks of a dlopen'ed library's
// thread-local storage placed where the sanitizer runtime once misread them: it must neither die nor lose a leak.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string err;
};

// Runs the program in `mode` with freed chunks reused at once (no quarantine); stderr is collected.
ProgramRun RunProgram(const std::string& mode) {
  const fs::path err = fs::temp_directory_path() / ("fx-dynamic-tls-" + mode + "-" + std::to_string(getpid()));
  std::vector<std::string> env;
  const char* options = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") +
                "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {FX_DYNAMIC_TLS_PROGRAM, FX_TLS_MODULE, mode};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ProgramRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  run.err = text.str();
  fs::remove(err);
  return run;
}

struct TlsCase {
  const char* name;
  const char* mode;
  bool leakReported;
  const char* said;  // in stderr
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class DynamicTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(DynamicTls, LeakCheckerEndsAsItShould) {
  const TlsCase& c = GetParam();
  const ProgramRun run = RunProgram(c.mode);
  EXPECT_EQ(run.err.find("Tracer caught"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("has encountered a fatal error"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  if (c.leakReported) {
    EXPECT_NE(run.status, 0) << run.err;
  } else {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("detected memory leaks"), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DynamicTls,
                         ::testing::Values(TlsCase{"BlockRightBehindAChunkHeaderAtAPageStart", "page-start", false,
                                                   "page start + 16"},
                                           TlsCase{"AllocationHeldOnlyInTheBlock", "held", false, ""},
                                           TlsCase{"LostAllocationStillReported", "lost", true, "Lose"}),
                         [](const ::testing::TestParamInfo<TlsCase>& info) { return std::string(info.param.name); });

}  // namespace
