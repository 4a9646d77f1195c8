// qelfx-validate proves itself: run as a user runs it on a module with one planted fault at a time, exactly the
// group that owns the fault reports it (an error fails the run, the text report and the JUnit report; a hardening
// fault is a warning that fails nothing without --strict) and every other group passes; the clean module passes
// everything, and a correct module with no hardening passes with warnings only. Every module's report lists the
// same checks. Also the command line's refusals and a module that is no plugin.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kGroups = {"scan",      "lifecycle", "instances", "gl-hygiene", "geometry",
                                          "bad-input", "threads",   "timing",    "stalls"};

struct ValidatorRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output and standard error, in order
  std::string junit;
};

using fxtest::ReadWhole;

// Runs the validator with `args` in `dir`, with the one planted fault given (none when `fault` is empty) and `extraEnv`
// (NAME=VALUE each) in the test's environment, its output into a file there, and waits for it.
ValidatorRun RunValidator(const fs::path& dir, std::vector<std::string> args,
                          const std::string& fault = std::string(), std::vector<std::string> extraEnv = {}) {
  args.insert(args.begin(), FX_VALIDATE);
  if (!fault.empty()) extraEnv.push_back("PLANTED_FAULT=" + fault);
  const fs::path out = dir / "output.txt";
  ValidatorRun run;
  run.status = fxtest::RunChild(args, fxtest::EnvironmentWith(extraEnv, {"PLANTED_FAULT"}), out.string());
  run.out = ReadWhole(out.string());
  return run;
}

// Failed checks per suite of a JUnit report; a suite missing from the report is missing from the map.
std::map<std::string, int> SuiteFailures(const std::string& xml) {
  std::map<std::string, int> failures;
  static const std::regex kSuite("<testsuite name=\"([^\"]*)\"[^>]* failures=\"([0-9]+)\"");
  for (std::sregex_iterator it(xml.begin(), xml.end(), kSuite), end; it != end; ++it)
    failures[(*it)[1].str()] = std::stoi((*it)[2].str());
  return failures;
}

// The lines of the text report between the group's heading and the next heading: its failed checks.
std::string GroupReport(const std::string& out, const std::string& group) {
  std::istringstream lines(out);
  std::string line, section;
  bool in = false;
  while (std::getline(lines, line)) {
    const bool heading = !line.empty() && line[0] != ' ';
    if (heading) in = line.rfind(group + " ", 0) == 0;
    if (in) section += line + "\n";
  }
  return section;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ValidatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '-';
    dir_ = fs::temp_directory_path() / ("fx-validate-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The planted module at the test's level, every group, with the JUnit report read back.
  ValidatorRun Validate(const std::string& fault, int timeout, const char* module = FX_PLANTED_MODULE,
                        const char* level = "2", std::vector<std::string> extra = {}) {
    const fs::path junit = dir_ / "report.xml";
    std::vector<std::string> args = {module, "--level", level, "--timeout", std::to_string(timeout), "--junit",
                                     junit.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    ValidatorRun run = RunValidator(dir_, args, fault);
    run.junit = ReadWhole(junit.string());
    return run;
  }

  fs::path dir_;
};

// ---- One planted fault: its group fails, every other group passes.

struct FaultCase {
  const char* fault;    // PLANTED_FAULT
  const char* group;    // the group that must report it
  bool warning;         // a hardening fault: a warning, which fails nothing without --strict
  int timeout;          // --timeout: what a hang costs
  const char* pattern;  // what the group's report must say besides failing (a regular expression, any case)
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault << " -> " << c.group; }

const FaultCase kFaultCases[] = {
    {"bad-default", "scan", false, 180, "default"},
    {"leak-fbo", "lifecycle", false, 180, "framebuffer"},
    {"stray-thread", "lifecycle", false, 180, "thread"},
    {"leak-memory", "lifecycle", false, 180, "grows with every cycle"},
    {"shared-viewport", "instances", false, 180, ""},
    {"texture-bound", "gl-hygiene", false, 180, "PROCESS_OPENGL[^\\n]*texture"},
    {"gl-error", "gl-hygiene", false, 180, "PROCESS_OPENGL[^\\n]*GL error"},
    // The call is named; when it is not the frame call, it is the one that set the 1 x 1 viewport.
    {"crash-1x1", "geometry", false, 180, "PROCESS_OPENGL|(RESIZE|INSTANTIATE_GL)\\(viewport 1 x 1\\)"},
    {"nan-success", "bad-input", true, 180, "nan"},
    {"deadlock", "threads", false, 20, "hung[^\\n]*PROCESS_OPENGL"},
    {"stall", "timing", false, 180, ""},
    {"read-back", "stalls", false, 180, "glReadPixels into client memory in PROCESS_OPENGL"},
    {"outside-used", "geometry", false, 180, "another picture[^\\n]*larger|outside the used part"},
};

// Checks that a sanitizer's build does not make: resident memory is not judged (the allocator keeps freed memory),
// and apitrace's wrapper cannot load before the sanitizer's runtime.
bool NotUnderSanitizer(const std::string& fault) { return fault == "leak-memory" || fault == "read-back"; }

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

// The check names of a JUnit report, suite by suite, in order.
std::vector<std::string> CheckNames(const std::string& xml) {
  std::vector<std::string> names;
  static const std::regex kCase("<testcase classname=\"([^\"]*)\" name=\"([^\"]*)\"");
  for (std::sregex_iterator it(xml.begin(), xml.end(), kCase), end; it != end; ++it)
    names.push_back((*it)[1].str() + " / " + (*it)[2].str());
  return names;
}

class PlantedFault : public ValidatorTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PlantedFault, OnlyItsGroupFails) {
  const FaultCase& c = GetParam();
  if (Sanitized() && NotUnderSanitizer(c.fault)) GTEST_SKIP() << "not judged in a sanitizer's build";
  const ValidatorRun run = Validate(c.fault, c.timeout);
  SCOPED_TRACE("qelfx-validate output:\n" + run.out);
  EXPECT_EQ(run.status, c.warning ? 0 : 1);

  // A warning fails no suite without --strict; an error fails its group's suite and no other.
  const std::map<std::string, int> failures = SuiteFailures(run.junit);
  for (const std::string& group : kGroups) {
    const auto it = failures.find(group);
    ASSERT_NE(it, failures.end()) << "no suite \"" << group << "\" in the JUnit report:\n" << run.junit;
    if (group == c.group && !c.warning)
      EXPECT_GT(it->second, 0) << "group " << group << " missed the planted fault " << c.fault;
    else
      EXPECT_EQ(it->second, 0) << "group " << group << " fails on the fault that belongs to " << c.group;
  }

  const std::string report = GroupReport(run.out, c.group);
  if (c.warning) {
    EXPECT_TRUE(Contains(run.out, "passed: ")) << "a warning failed the run";
    EXPECT_TRUE(Contains(report, "  WARN  ")) << "no warning under the group's heading";
    EXPECT_FALSE(Contains(run.out, "  FAIL  ")) << "a hardening fault gave an error";
    for (const std::string& group : kGroups) {
      if (group == c.group) continue;
      EXPECT_FALSE(Contains(GroupReport(run.out, group), "  WARN  ")) << group;
    }
  } else {
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(run.out, summary, std::regex("FAILED: [^\n]*group\\(s\\): ([^\n]*)")));
    EXPECT_EQ(summary[1].str(), c.group);
    EXPECT_TRUE(Contains(report, "  FAIL  ")) << "no failed check under the group's heading";
  }
  EXPECT_TRUE(std::regex_search(report, std::regex(c.pattern, std::regex::icase)))
      << "the report of " << c.group << " does not say /" << c.pattern << "/:\n"
      << report;
}

INSTANTIATE_TEST_SUITE_P(Validator, PlantedFault, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           std::string name = info.param.fault;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST_F(ValidatorTest, CleanModulePassesEveryGroup) {
  const ValidatorRun run = Validate(std::string(), 180);
  SCOPED_TRACE("qelfx-validate output:\n" + run.out);
  EXPECT_EQ(run.status, 0);
  const std::map<std::string, int> failures = SuiteFailures(run.junit);
  for (const std::string& group : kGroups) {
    const auto it = failures.find(group);
    ASSERT_NE(it, failures.end()) << "no suite \"" << group << "\" in the JUnit report";
    EXPECT_EQ(it->second, 0) << "group " << group << " fails on the clean module";
  }
  EXPECT_TRUE(Contains(run.out, "passed: ")) << "no closing line saying everything passed";
  EXPECT_FALSE(Contains(run.out, "warning(s)")) << "the clean module has warnings";
}

// A driver that starts threads of its own late, while the lifecycle runs: they are not the module's, and the clean
// module still passes (the report names where they came from).
TEST_F(ValidatorTest, CleanModulePassesWithADriverThatStartsThreadsLate) {
  const fs::path junit = dir_ / "report.xml";
  const ValidatorRun run =
      RunValidator(dir_, {FX_PLANTED_MODULE, "--level", "2", "--only", "lifecycle", "--junit", junit.string()},
                   std::string(), {std::string("LD_PRELOAD=") + FX_LATE_THREADS, "ASAN_OPTIONS=verify_asan_link_order=0"});
  SCOPED_TRACE("qelfx-validate output:\n" + run.out);
  EXPECT_EQ(run.status, 0);
  const std::string xml = ReadWhole(junit.string());
  EXPECT_TRUE(Contains(xml, fs::path(FX_LATE_THREADS).filename().string() + ": ")) << "the late threads went unseen";
}

// A correct module with no hardening at the top level: warnings in bad-input and scan, never an error, and its
// crashes on null records end only the check they happen in.
TEST_F(ValidatorTest, UnhardenedModulePassesWithWarnings) {
  const ValidatorRun run = Validate(std::string(), 600, FX_UNHARDENED_MODULE, "10", {"--stall", "60000"});
  SCOPED_TRACE("qelfx-validate output:\n" + run.out);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "passed: ")) << "no closing line saying everything passed";
  EXPECT_TRUE(Contains(GroupReport(run.out, "bad-input"), "  WARN  ")) << "no warning for the missing hardening";
  EXPECT_FALSE(Contains(run.out, "  FAIL  ")) << "an error for a module that does everything a host needs right";
  // The 16-character name is no error, and is said.
  EXPECT_FALSE(Contains(GroupReport(run.out, "scan"), "Brightness Shift\": name of")) << run.out;
}

// Two modules, one crashing in the middle of a group and one that does not, list the same checks; what the module
// printed is in the JUnit report under the check it was printed in.
TEST_F(ValidatorTest, EveryModuleListsTheSameChecks) {
  const ValidatorRun clean = Validate(std::string(), 180, FX_PLANTED_MODULE, "2", {"--only", "geometry,bad-input"});
  const ValidatorRun crash = Validate("crash-1x1", 180, FX_PLANTED_MODULE, "2", {"--only", "geometry,bad-input"});
  const ValidatorRun bare = Validate(std::string(), 180, FX_UNHARDENED_MODULE, "2", {"--only", "geometry,bad-input"});
  SCOPED_TRACE("crash-1x1:\n" + crash.out + "\nunhardened:\n" + bare.out);
  const std::vector<std::string> names = CheckNames(clean.junit);
  ASSERT_GT(names.size(), 10u);
  EXPECT_EQ(CheckNames(crash.junit), names);
  EXPECT_EQ(CheckNames(bare.junit), names);
  // The crash at 1 x 1 ended only that check: the next size ran, in a fresh child.
  EXPECT_TRUE(std::regex_search(crash.junit, std::regex("name=\"frames at 2 x 1\" time=\"[0-9.]+\">\\s*<system-out>")))
      << crash.junit;
}

// An effect that shows its analysis of the input some frames late, and later from a larger input, draws the same
// picture from every input once the result is in: geometry takes that for no crop or zoom.
TEST_F(ValidatorTest, LateAnalysisIsNoGeometryFault) {
  const ValidatorRun run = Validate("late-look", 180, FX_PLANTED_MODULE, "5", {"--only", "geometry", "--verbose"});
  SCOPED_TRACE("qelfx-validate output:\n" + run.out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(SuiteFailures(run.junit)["geometry"], 0);
  EXPECT_TRUE(Contains(run.out, "settled, the last change")) << "no picture said when it settled";
}

// --skip leaves out the groups it names, also from those --only names, and runs the rest.
TEST_F(ValidatorTest, SkippedGroupsDoNotRun) {
  const fs::path junit = dir_ / "report.xml";
  const ValidatorRun run = RunValidator(
      dir_, {FX_PLANTED_MODULE, "--level", "1", "--only", "scan,bad-input", "--skip", "bad-input,timing", "--junit",
             junit.string()});
  SCOPED_TRACE("qelfx-validate output:\n" + run.out);
  EXPECT_EQ(run.status, 0);
  const std::map<std::string, int> suites = SuiteFailures(ReadWhole(junit.string()));
  EXPECT_EQ(suites.count("scan"), 1u);
  EXPECT_EQ(suites.count("bad-input"), 0u);
  EXPECT_EQ(suites.count("timing"), 0u);
}

// What the module prints lands under the check it was printed in, in the text report and in JUnit's system-out.
TEST_F(ValidatorTest, ModuleOutputIsCapturedPerCheck) {
  const ValidatorRun run = Validate("no-such-fault", 180, FX_PLANTED_MODULE, "1", {"--only", "scan"});
  SCOPED_TRACE("qelfx-validate output:\n" + run.out);
  EXPECT_EQ(run.status, 1);  // the module refuses to initialise
  EXPECT_TRUE(Contains(GroupReport(run.out, "scan"), "| planted module: no fault named")) << run.out;
  EXPECT_TRUE(std::regex_search(run.junit, std::regex("<system-out>[^<]*output:\n[^<]*planted module: no fault named")))
      << run.junit;
}

// ---- Modules that cannot be validated: the scan group says why.

struct ModuleCase {
  const char* name;
  const char* path;
  const char* says;  // part of the failure line
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

const ModuleCase kModuleCases[] = {
    {"missing", "/nonexistent/planted.so", "/nonexistent/planted.so"},
    {"not_a_plugin", FX_NOT_A_PLUGIN, "plugMain"},
};

class UnusableModule : public ValidatorTest, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(UnusableModule, ScanFailsWithTheReason) {
  const ModuleCase& c = GetParam();
  const fs::path junit = dir_ / "report.xml";
  const ValidatorRun run = RunValidator(dir_, {c.path, "--only", "scan", "--level", "1", "--junit", junit.string()});
  SCOPED_TRACE("qelfx-validate output:\n" + run.out);
  EXPECT_EQ(run.status, 1);
  const std::map<std::string, int> failures = SuiteFailures(ReadWhole(junit.string()));
  ASSERT_EQ(failures.count("scan"), 1u);
  EXPECT_GT(failures.at("scan"), 0);
  EXPECT_TRUE(Contains(GroupReport(run.out, "scan"), c.says));
}

INSTANTIATE_TEST_SUITE_P(Validator, UnusableModule, ::testing::ValuesIn(kModuleCases),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

// ---- The command line.

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* says;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

const CommandCase kCommandCases[] = {
    {"no_module", {"--level", "2"}, 2, "no module"},
    {"unknown_group", {FX_PLANTED_MODULE, "--only", "scan,colour"}, 2, "no group named \"colour\""},
    {"unknown_skipped_group", {FX_PLANTED_MODULE, "--skip", "colour"}, 2, "no group named \"colour\""},
    {"skip_without_names", {FX_PLANTED_MODULE, "--skip"}, 2, "--skip takes group names"},
    {"level_too_high", {FX_PLANTED_MODULE, "--level", "11"}, 2, "--level"},
    {"level_not_a_number", {FX_PLANTED_MODULE, "--level", "two"}, 2, "--level"},
    {"unknown_option", {FX_PLANTED_MODULE, "--fast"}, 2, "--fast"},
    {"help", {"--help"}, 0, "--level"},
};

class CommandLine : public ValidatorTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLine, AnswersWithStatusAndMessage) {
  const CommandCase& c = GetParam();
  const ValidatorRun run = RunValidator(dir_, c.args);
  EXPECT_EQ(run.status, c.status) << run.out;
  EXPECT_TRUE(Contains(run.out, c.says)) << run.out;
  if (c.status == 2) {
    EXPECT_TRUE(Contains(run.out, "error")) << run.out;
  }
  if (c.status == 0) {
    for (const std::string& group : kGroups) EXPECT_TRUE(Contains(run.out, "  " + group + " ")) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Validator, CommandLine, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

}  // namespace
