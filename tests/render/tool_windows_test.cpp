// qelfx-render.exe as a user runs it on Windows, from a folder whose name, like the files in it, holds letters that
// no single code page has: every path the tool takes (--in, --plugin) or writes (--out, the --debug mask) is such a
// name. The tool is a child process started through the wide API, as Explorer or a shell starts it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/image.h"
#include "tests/host/module_path.h"

namespace {

namespace fs = std::filesystem;

// UTF-8, written with escapes: Latin with diacritics, Japanese, Greek.
const std::string kFolder = "fx-render \u00e4\u00f6\u00fc \u65e5\u672c \u0398";
const std::string kPicture = "astronaut \u5b87\u5b99 \u00e9t\u00e9.png";
const std::string kModule = "\u30e2\u30b8\u30e5\u30fc\u30eb \u00df.dll";

struct ToolRun {
  DWORD status = 0xffffffff;
  std::string out, err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

HANDLE InheritableFile(const fs::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Runs the tool with `args` (UTF-8) in `dir`; its stdout and stderr go to files beside `dir`, read back afterwards.
// Those are left for the system's temporary folder to clear when they cannot be removed: a background service that
// the first program of a session starts inherits them and holds them open.
ToolRun RunTool(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path tool = fs::u8path(FX_RENDER_TOOL).make_preferred();
  std::wstring line = L"\"" + tool.wstring() + L"\"";
  for (const std::string& a : args) line += L" \"" + fs::u8path(a).wstring() + L"\"";
  static int runs = 0;
  const std::wstring stem = dir.wstring() + L" run " + std::to_wstring(++runs);
  const fs::path outFile = stem + L".stdout", errFile = stem + L".stderr";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = InheritableFile(outFile);
  start.hStdError = InheritableFile(errFile);
  PROCESS_INFORMATION process{};
  ToolRun run;
  if (CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &start, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot start " << FX_RENDER_TOOL << ": Windows error " << GetLastError();
  }
  CloseHandle(start.hStdOutput);
  CloseHandle(start.hStdError);
  run.out = Slurp(outFile);
  run.err = Slurp(errFile);
  std::error_code ignored;
  fs::remove(outFile, ignored);
  fs::remove(errFile, ignored);
  return run;
}

class RenderToolWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::u8path(kFolder + " " + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(fs::u8path(FX_MEDIA_DIR "/astronaut.png"), dir_ / fs::u8path(kPicture));
    fs::copy_file(fs::u8path(fxtest::ModulePath()), dir_ / fs::u8path(kModule));
  }
  void TearDown() override { fs::remove_all(dir_); }
  // "{dir}/" at the start of an argument stands for the folder.
  std::vector<std::string> Expand(const std::vector<std::string>& args) const {
    std::vector<std::string> out;
    for (const std::string& a : args)
      out.push_back(a.rfind("{dir}/", 0) == 0 ? (dir_ / fs::u8path(a.substr(6))).u8string() : a);
    return out;
  }
  // The names in the folder (UTF-8), sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

struct PathCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> written;  // pictures the run adds to the folder
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class UnicodePaths : public RenderToolWindows, public ::testing::WithParamInterface<PathCase> {};

TEST_P(UnicodePaths, AreReadAndWritten) {
  const PathCase& c = GetParam();
  std::vector<std::string> args = {"--frames", "2", "--fast", "--quiet", "--in", "{dir}/" + kPicture};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ToolRun run = RunTool(dir_, Expand(args));
  ASSERT_EQ(run.status, 0u) << run.err;
  std::vector<std::string> expected = {kModule, kPicture};
  expected.insert(expected.end(), c.written.begin(), c.written.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(), expected);
  for (const std::string& name : c.written) {
    host::Image image;
    std::string error;
    ASSERT_TRUE(host::ReadImage((dir_ / fs::u8path(name)).u8string(), image, &error)) << error;
    EXPECT_EQ(image.width, 512) << name;
  }
}

const std::string kOut = "\u71b1 thermal \u00f8.png";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodePaths,
    ::testing::Values(PathCase{"PictureInAndOut", {"--out", "{dir}/" + kOut}, {kOut}},
                      PathCase{
                          "ModuleFromTheFolder", {"--plugin", "{dir}/" + kModule, "--out", "{dir}/" + kOut}, {kOut}},
                      PathCase{"DebugMaskBeside",
                               {"--debug", "--set", "Person=Whole Frame", "--out", "{dir}/" + kOut},
                               {kOut, "\u71b1 thermal \u00f8.mask.png"}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(RenderToolWindows, AMissingInputIsNamedWhole) {
  const std::string missing = "\u7121\u3044 \u00e5.png";
  const ToolRun run = RunTool(dir_, Expand({"--in", "{dir}/" + missing, "--out", "{dir}/" + kOut}));
  EXPECT_EQ(run.status, 1u) << run.err;
  EXPECT_NE(run.err.find(missing + ": no readable file"), std::string::npos) << run.err;
  std::vector<std::string> untouched = {kModule, kPicture};
  std::sort(untouched.begin(), untouched.end());
  EXPECT_EQ(Files(), untouched);
}

TEST_F(RenderToolWindows, HelpNamesTheWindowsModule) {
  const ToolRun run = RunTool(dir_, {"--help"});
  ASSERT_EQ(run.status, 0u) << run.err;
  EXPECT_NE(run.out.find("QelFxThermal.dll beside this tool"), std::string::npos) << run.out;
}

}  // namespace
