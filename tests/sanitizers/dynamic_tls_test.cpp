// The leak checker at the end of a host program under AddressSanitizer, with blocks of a dlopen'ed library's
// thread-local storage placed where the sanitizer runtime once misread them: it must neither die nor lose a leak.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string out;  // standard output and error: the leak checker's report and the program's own lines
};

// Runs the program in `mode` with freed chunks reused at once (no quarantine).
ProgramRun RunProgram(const std::string& mode) {
  const fs::path out = fs::temp_directory_path() / ("fx-dynamic-tls-" + mode + "-" + std::to_string(getpid()));
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string noQuarantine = std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") +
                                   "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  ProgramRun run;
  run.status = fxtest::RunChild({FX_DYNAMIC_TLS_PROGRAM, FX_TLS_MODULE, mode}, fxtest::EnvironmentWith({noQuarantine}),
                                out.string());
  run.out = fxtest::ReadWhole(out.string());
  fs::remove(out);
  return run;
}

struct TlsCase {
  const char* name;
  const char* mode;
  bool leakReported;
  const char* said;  // in its output
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class DynamicTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(DynamicTls, LeakCheckerEndsAsItShould) {
  const TlsCase& c = GetParam();
  const ProgramRun run = RunProgram(c.mode);
  EXPECT_EQ(run.out.find("Tracer caught"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("has encountered a fatal error"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
  if (c.leakReported) {
    EXPECT_NE(run.status, 0) << run.out;
  } else {
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("detected memory leaks"), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DynamicTls,
                         ::testing::Values(TlsCase{"BlockRightBehindAChunkHeaderAtAPageStart", "page-start", false,
                                                   "page start + 16"},
                                           TlsCase{"AllocationHeldOnlyInTheBlock", "held", false, ""},
                                           TlsCase{"LostAllocationStillReported", "lost", true, "Lose"}),
                         [](const ::testing::TestParamInfo<TlsCase>& info) { return std::string(info.param.name); });

}  // namespace
