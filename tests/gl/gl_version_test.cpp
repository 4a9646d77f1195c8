// fx::ParseGlVersion on the GL_VERSION texts that drivers give, and what counts as OpenGL 4.1 or later.
#include <gtest/gtest.h>

#include <ostream>

#include "gl/gl_version.h"

namespace {

// Runs a table of version texts through the parser and checks major, minor and the comparison with
// 4.1 for each row. Texts that the parser must refuse expect 0.0, which lies below 4.1, so they
// fail the version check without a separate error flag. A second test checks the comparison alone,
// with no parsing.
struct VersionCase {
  const char* label;
  const char* text;
  int major, minor;
  bool atLeast41;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.label; }

// The minor is a whole number, not a decimal fraction: "4.10" is minor 10. Labels become test
// names, so they must be unique and free of spaces.
const VersionCase kCases[] = {
    {"MesaCore", "4.5 (Core Profile) Mesa 22.3.6", 4, 5, true},
    {"MesaCompatibility", "4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5, true},
    {"MacCore", "4.1 Metal - 88.1", 4, 1, true},
    {"ReleaseNumber", "4.6.0 NVIDIA 535.54.03", 4, 6, true},
    {"NoVendorText", "4.1", 4, 1, true},
    {"TwoDigitMinor", "4.10", 4, 10, true},
    {"NextMajor", "5.0", 5, 0, true},
    {"OneBelow", "4.0.0 - Build 10.18", 4, 0, false},
    {"MesaOverridden33", "3.3 (Core Profile) Mesa 22.3.6", 3, 3, false},
    {"MacLegacy", "2.1 Metal - 88.1", 2, 1, false},
    {"MesaOverridden21", "2.1 Mesa 22.3.6", 2, 1, false},
    {"OpenGlEs", "OpenGL ES 3.2 Mesa 22.3.6", 0, 0, false},
    {"Empty", "", 0, 0, false},
    {"Null", nullptr, 0, 0, false},
    {"NoMinor", "4 Mesa", 0, 0, false},
    {"NoMinorDigits", "4. Mesa", 0, 0, false},
    {"LeadingSpace", " 4.5", 0, 0, false},
    {"TooManyDigits", "40000.1", 0, 0, false},
};

class ParseGlVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ParseGlVersion, ReadsTheVersionAtTheStart) {
  const VersionCase& c = GetParam();
  const fx::GlVersion version = fx::ParseGlVersion(c.text);
  EXPECT_EQ(version.major, c.major);
  EXPECT_EQ(version.minor, c.minor);
  EXPECT_EQ(version.AtLeast({4, 1}), c.atLeast41);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ParseGlVersion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.label; });

// 5.0 has the smaller minor and 3.9 the larger, so comparing the fields independently or the
// minors alone would fail here.
TEST(GlVersion, AtLeastComparesMajorFirst) {
  EXPECT_TRUE((fx::GlVersion{4, 1}.AtLeast({4, 1})));
  EXPECT_TRUE((fx::GlVersion{5, 0}.AtLeast({4, 1})));
  EXPECT_FALSE((fx::GlVersion{3, 9}.AtLeast({4, 1})));
  EXPECT_FALSE((fx::GlVersion{4, 0}.AtLeast({4, 1})));
  EXPECT_TRUE((fx::GlVersion{}.AtLeast({0, 0})));
}

}  // namespace
