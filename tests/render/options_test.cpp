// The render tool's command line and its NAME=VALUE parameter assignments, without a plugin.
#include <gtest/gtest.h>

#include <ostream>

#include "render/options.h"

namespace {

using namespace ffgl;

// One command line and the verdict expected for it. With ok true, errorPart is not read and stays
// empty.
struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  const char* errorPart;  // a piece of the message when refused
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// ArgsCase. Without it a failing case is printed as raw bytes instead of its name.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class ParseArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ParseArgs, AcceptsOrExplains) {
  const ArgsCase& c = GetParam();
  render::Options options;
  std::string error;
  EXPECT_EQ(render::ParseArgs(c.args, options, &error), c.ok) << error;
  if (!c.ok) {
    // Only a piece of the message is looked for, so its wording can change around that piece. An
    // empty errorPart would match any message, which is why each refused case names one.
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

// Accepted lines expect no message, refused ones the option or format to blame. "0x10" is a zero
// width here, though it also spells 16 in hexadecimal. "nan" parses as a floating-point number,
// yet every ordered comparison with it is false, so a check that only looks for values below or
// above the limits would let it pass. --fast takes no value, so the "2" after it is refused as an
// argument of its own. --plain-mask is accepted with --debug and refused without it.
INSTANTIATE_TEST_SUITE_P(Cases, ParseArgs,
                         ::testing::Values(ArgsCase{"Nothing", {}, true, ""},
                                           ArgsCase{"Everything",
                                                    {"--in", "a.jpg", "--out", "b.mp4", "--set", "Mix=0.5", "--size",
                                                     "640x360", "--frames", "12", "--fps", "25", "--bpm", "128",
                                                     "--fast", "--debug", "--quiet"},
                                                    true,
                                                    ""},
                                           ArgsCase{"Unknown", {"--colour", "red"}, false, "--colour"},
                                           ArgsCase{"MissingValue", {"--in"}, false, "--in needs a value"},
                                           ArgsCase{"EmptyValue", {"--out", ""}, false, "non-empty"},
                                           ArgsCase{"SetWithoutEquals", {"--set", "Mix"}, false, "NAME=VALUE"},
                                           ArgsCase{"SetWithoutName", {"--set", "=1"}, false, "NAME=VALUE"},
                                           ArgsCase{"SizeWithoutX", {"--size", "640"}, false, "WIDTHxHEIGHT"},
                                           ArgsCase{"SizeZero", {"--size", "0x10"}, false, "WIDTHxHEIGHT"},
                                           ArgsCase{"SizeHuge", {"--size", "99999x10"}, false, "WIDTHxHEIGHT"},
                                           ArgsCase{"SizeTrailing", {"--size", "64x48px"}, false, "WIDTHxHEIGHT"},
                                           ArgsCase{"FramesZero", {"--frames", "0"}, false, "--frames"},
                                           ArgsCase{"FramesText", {"--frames", "ten"}, false, "--frames"},
                                           ArgsCase{"FpsTooHigh", {"--fps", "1000"}, false, "--fps"},
                                           ArgsCase{"FpsNotANumber", {"--fps", "nan"}, false, "--fps"},
                                           ArgsCase{"BpmZero", {"--bpm", "0"}, false, "--bpm"},
                                           ArgsCase{"BenchNegative", {"--bench", "-3"}, false, "--bench"},
                                           ArgsCase{"DebugWithList", {"--list", "--debug"}, false, "--list"},
                                           ArgsCase{"DebugBeforeBench", {"--debug", "--bench", "5"}, false, "--bench"},
                                           ArgsCase{"PlainMask", {"--plain-mask", "--debug"}, true, ""},
                                           ArgsCase{"PlainMaskWithoutDebug", {"--plain-mask"}, false, "--debug"},
                                           ArgsCase{"FastWithValue", {"--fast", "2"}, false, "\"2\""}),
                         [](const ::testing::TestParamInfo<ArgsCase>& info) { return std::string(info.param.name); });

TEST(ParseArgsValues, FillsTheOptions) {
  render::Options o;
  std::string error;
  // Repeats --set to show that assignments add up instead of the later one replacing the earlier.
  // It also combines --list, --palettes and --bench, which are accepted together.
  ASSERT_TRUE(render::ParseArgs({"--size", "640x360", "--set", "Heat Map=People = Hot", "--set", "Mix=0", "--fps",
                                 "29.97", "--list", "--palettes", "--bench", "20"},
                                o, &error))
      << error;
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 360);
  // Assignments are kept in order and as typed, equals signs and spaces included; splitting name
  // from value is left to ResolveSet. The outer parentheses keep the macro from taking the comma
  // inside the braces as the start of another argument.
  EXPECT_EQ(o.sets, (std::vector<std::string>{"Heat Map=People = Hot", "Mix=0"}));
  // 29.97 has no exact binary form, so this comparison allows a few units in the last place.
  EXPECT_DOUBLE_EQ(o.fps, 29.97);
  EXPECT_TRUE(o.list);
  EXPECT_TRUE(o.palettes);
  EXPECT_EQ(o.bench, 20);
}

// An accepted command line and the two flags it must produce. There is no error field because each
// of these lines has to parse.
struct FlagsCase {
  const char* name;
  std::vector<std::string> args;
  bool fast, debug;
};

void PrintTo(const FlagsCase& c, std::ostream* os) { *os << c.name; }

class ParseFlags : public ::testing::TestWithParam<FlagsCase> {};

// Pacing and the mask picture are separate choices, each off unless asked for, in any order.
TEST_P(ParseFlags, SetsPacingAndMaskPicture) {
  const FlagsCase& c = GetParam();
  render::Options o;
  std::string error;
  // Stops here on a refusal, since flags from a half-read command line would say nothing about the
  // rule.
  ASSERT_TRUE(render::ParseArgs(c.args, o, &error)) << error;
  EXPECT_EQ(o.fast, c.fast);
  EXPECT_EQ(o.debug, c.debug);
}

// The four cases cover each combination of the two flags. "Both" puts --palettes between them, so
// a flag must be recognised wherever it stands and must not disturb its neighbours.
INSTANTIATE_TEST_SUITE_P(Cases, ParseFlags,
                         ::testing::Values(FlagsCase{"RealTimeByDefault", {"--out", "a.png"}, false, false},
                                           FlagsCase{"Fast", {"--fast"}, true, false},
                                           FlagsCase{"Debug", {"--debug", "--out", "show.mp4"}, false, true},
                                           FlagsCase{"Both", {"--debug", "--palettes", "--fast"}, true, true}),
                         [](const ::testing::TestParamInfo<FlagsCase>& info) { return std::string(info.param.name); });

struct MaskPathCase {
  const char* name;
  const char* out;
  const char* mask;
};

void PrintTo(const MaskPathCase& c, std::ostream* os) { *os << c.name; }

class MaskPath : public ::testing::TestWithParam<MaskPathCase> {};

TEST_P(MaskPath, SitsBesideTheOutput) { EXPECT_EQ(render::MaskPath(GetParam().out), GetParam().mask); }

// ".mask" goes before the last dot of the file name, so "take.2.mov" becomes "take.2.mask.mov",
// and the extension keeps its case. A dot counts only after the last slash: "take.2/out" has no
// extension, so ".mask.png" is appended instead of the directory name being split.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskPath,
    ::testing::Values(MaskPathCase{"Picture", "thermal.png", "thermal.mask.png"},
                      MaskPathCase{"Video", "clip.mp4", "clip.mask.mp4"},
                      MaskPathCase{"Gif", "loop.GIF", "loop.mask.GIF"},
                      MaskPathCase{"InADirectory", "/shows/night/out.webm", "/shows/night/out.mask.webm"},
                      MaskPathCase{"DotInTheDirectoryName", "take.2/out.png", "take.2/out.mask.png"},
                      MaskPathCase{"DotsInTheFileName", "take.2.mov", "take.2.mask.mov"},
                      MaskPathCase{"DotOnlyInTheDirectoryName", "take.2/out", "take.2/out.mask.png"}),
    [](const ::testing::TestParamInfo<MaskPathCase>& info) { return std::string(info.param.name); });

// The parameters that ResolveSet searches: two options, a standard value and a boolean. Each index
// equals the position in the vector, and each element's value its position in the list; the
// expected results in the cases below depend on both.
std::vector<host::ParamInfo> Params() {
  std::vector<host::ParamInfo> params(4);
  params[0].index = 0;
  params[0].name = "Palette";
  params[0].type = FF_TYPE_OPTION;
  params[0].elements = {{"Iron", 0}, {"Rainbow", 1}, {"White Hot", 2}};
  params[1].index = 1;
  params[1].name = "Heat Map";
  params[1].type = FF_TYPE_OPTION;
  // These names contain an equals sign themselves, which makes the place where an assignment is
  // split matter.
  params[1].elements = {{"Dark = Hot", 0}, {"People = Hot", 1}};
  params[2].index = 2;
  params[2].name = "Mix";
  params[2].type = FF_TYPE_STANDARD;
  params[3].index = 3;
  params[3].name = "Freeze";
  params[3].type = FF_TYPE_BOOLEAN;
  return params;
}

// An assignment as typed and its expected outcome. index and value are read only when ok is true,
// errorPart only when it is false, so the zeros in refused cases are fillers.
struct SetCase {
  const char* name;
  const char* assignment;
  bool ok;
  uint32_t index;
  float value;
  const char* errorPart;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class ResolveSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(ResolveSet, GivesTheValueTheHostSends) {
  const SetCase& c = GetParam();
  render::Assignment a;
  std::string error;
  ASSERT_EQ(render::ResolveSet(Params(), c.assignment, a, &error), c.ok) << error;
  if (c.ok) {
    EXPECT_EQ(a.index, c.index);
    // Exact comparison works because the expected values are small whole numbers or 0.25, which a
    // float holds without rounding.
    EXPECT_EQ(a.value, c.value);
  } else {
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

// "Heat Map=People = Hot" must split at its first equals sign, giving "Heat Map" and element 1,
// "People = Hot"; the last one would give a name that doesn't exist. Parameter and element names
// match in any case. An option also takes an element's number, so "Palette=2" equals
// "Palette=White Hot", while 3 is past the end and 1.5 lies between elements. Mix accepts both
// ends of 0 to 1 but not infinity. An unknown name or element is answered with the valid ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveSet,
    ::testing::Values(SetCase{"ElementName", "Palette=White Hot", true, 0, 2, ""},
                      SetCase{"ElementNameAnyCase", "palette=rainbow", true, 0, 1, ""},
                      SetCase{"ElementIndex", "Palette=2", true, 0, 2, ""},
                      SetCase{"ElementNameWithEquals", "Heat Map=People = Hot", true, 1, 1, ""},
                      SetCase{"RawValue", "Mix=0.25", true, 2, 0.25f, ""},
                      SetCase{"RawValueAtTheEnds", "MIX=1", true, 2, 1, ""},
                      SetCase{"BooleanWord", "Freeze=on", true, 3, 1, ""},
                      SetCase{"BooleanNumber", "Freeze=0", true, 3, 0, ""},
                      SetCase{"UnknownNameListsTheNames", "Glow=1", false, 0, 0, "\"Palette\", \"Heat Map\""},
                      SetCase{"UnknownElementListsTheElements", "Palette=Plasma", false, 0, 0, "2 \"White Hot\""},
                      SetCase{"ElementIndexPastTheEnd", "Palette=3", false, 0, 0, "no element"},
                      SetCase{"ElementIndexFractional", "Palette=1.5", false, 0, 0, "no element"},
                      SetCase{"RawValueAboveRange", "Mix=1.5", false, 0, 0, "from 0 to 1"},
                      SetCase{"RawValueBelowRange", "Mix=-0.1", false, 0, 0, "from 0 to 1"},
                      SetCase{"RawValueNotANumber", "Mix=half", false, 0, 0, "from 0 to 1"},
                      SetCase{"RawValueInfinite", "Mix=inf", false, 0, 0, "from 0 to 1"},
                      SetCase{"BooleanOther", "Freeze=2", false, 0, 0, "on or off"}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

}  // namespace
