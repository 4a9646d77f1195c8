// fx::LookUpInOpenGlFramework, the macOS GL look-up's order of tries, over a dynamic loader of the test's making:
// the framework loaded under its install name or its short path, only in the global namespace, or not at all, with
// and without a current context. Every handle the look-up opens must be given back.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gl/framework_lookup.h"

namespace {

// Where the fake process has the framework: opened under a path, and whether its exports are global.
struct Fake {
  std::vector<std::string> loadedAs;  // paths that dlopen with RTLD_NOLOAD answers
  bool global = false;
  bool current = false;  // a CGL context is current
  int open = 0;          // handles given out and not given back
  int opened = 0;
};
Fake s_fake;

// What each way to the framework finds for "glGenVertexArrays": a distinct address per way, so that a test can tell
// which way the look-up took.
char s_fromInstallName, s_fromShortPath, s_fromGlobal;

void* CurrentContext() { return s_fake.current ? &s_fake : nullptr; }

void* Found(void* where, const char* name) {
  if (std::strcmp(name, "CGLGetCurrentContext") == 0) return reinterpret_cast<void*>(&CurrentContext);
  return std::strcmp(name, "glGenVertexArrays") == 0 ? where : nullptr;
}

const fx::DynamicLoader kFakeLoader = {
    [](const char* path) -> void* {
      for (const std::string& loaded : s_fake.loadedAs) {
        if (loaded != path) continue;
        ++s_fake.open;
        ++s_fake.opened;
        return loaded == fx::kOpenGlFrameworkPaths[0] ? &s_fromInstallName : &s_fromShortPath;
      }
      return nullptr;
    },
    [](void* handle, const char* name) { return Found(handle, name); },
    [](void*) { --s_fake.open; },
    [](const char* name) { return s_fake.global ? Found(&s_fromGlobal, name) : nullptr; },
};

enum class Way { kNone, kInstallName, kShortPath, kGlobal };

struct LookUpCase {
  const char* label;
  std::vector<std::string> loadedAs;
  bool global;
  bool current;
  Way found;
};

void PrintTo(const LookUpCase& c, std::ostream* os) { *os << c.label; }

const std::string kInstallName = "/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL";
const std::string kShortPath = "/System/Library/Frameworks/OpenGL.framework/OpenGL";

const LookUpCase kCases[] = {
    // A host that links the framework: loaded under its install name, exports global.
    {"LinkedByTheHost", {kInstallName}, true, true, Way::kInstallName},
    // A host that opened it with RTLD_LOCAL under either name.
    {"OpenedLocallyUnderItsInstallName", {kInstallName}, false, true, Way::kInstallName},
    {"OpenedLocallyUnderTheShortPath", {kShortPath}, false, true, Way::kShortPath},
    {"AnsweringToBothNames", {kShortPath, kInstallName}, false, true, Way::kInstallName},
    // Under a path of the host's own, linked globally.
    {"OnlyInTheGlobalNamespace", {}, true, true, Way::kGlobal},
    {"NotLoaded", {}, false, true, Way::kNone},
    {"NoCurrentContext", {kInstallName}, true, false, Way::kNone},
    {"NoCurrentContextUnderTheShortPath", {kShortPath}, false, false, Way::kNone},
    {"NoCurrentContextInTheGlobalNamespace", {}, true, false, Way::kNone},
};

void* Expected(Way way) {
  switch (way) {
    case Way::kInstallName:
      return &s_fromInstallName;
    case Way::kShortPath:
      return &s_fromShortPath;
    case Way::kGlobal:
      return &s_fromGlobal;
    case Way::kNone:
      break;
  }
  return nullptr;
}

class FrameworkLookUp : public ::testing::TestWithParam<LookUpCase> {};

TEST_P(FrameworkLookUp, FindsTheFunctionTheWayTheFrameworkIsLoaded) {
  const LookUpCase& c = GetParam();
  s_fake = Fake{c.loadedAs, c.global, c.current};
  EXPECT_EQ(fx::LookUpInOpenGlFramework(kFakeLoader, "glGenVertexArrays"), Expected(c.found));
  EXPECT_EQ(s_fake.open, 0) << "every handle opened is given back";
  EXPECT_LE(s_fake.opened, 1) << "the first name the framework is loaded under is the one used";
  EXPECT_EQ(fx::LookUpInOpenGlFramework(kFakeLoader, "glNoSuchFunction"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Hosts, FrameworkLookUp, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LookUpCase>& info) { return info.param.label; });

TEST(FrameworkLookUp, TriesTheInstallNameFirst) {
  EXPECT_STREQ(fx::kOpenGlFrameworkPaths[0], kInstallName.c_str());
  EXPECT_STREQ(fx::kOpenGlFrameworkPaths[1], kShortPath.c_str());
}

}  // namespace
