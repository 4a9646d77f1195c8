// The stalls group's reading of a GL trace: which calls inside a plugMain call make the host wait for the GPU, on
// dumps written the way `apitrace dump --thread-ids=yes` writes them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/validate/stalls.h"

namespace {

// Runs short hand-written trace dumps through validate::WaitingCalls and compares what it reports
// with what each dump should give. A parameterised case supplies only the calls in the middle;
// kOpen and kClose wrap them into one debug group on thread 0. The case then expects either no
// finding or exactly one that contains a given text. A separate test places waiting calls before
// and after an empty group and expects silence.
const char kOpen[] = "10 @0 glPushDebugGroup(source = GL_DEBUG_SOURCE_APPLICATION, id = 17, length = -1, "
                     "message = \"plugMain PROCESS_OPENGL(1 input(s)) on instance 0x1\")\n";
const char kClose[] = "90 @0 glPopDebugGroup()\n";

struct DumpCase {
  const char* name;
  const char* calls;  // between the host's group being opened and closed
  const char* finding;  // part of the one finding expected; empty: none
};

// googletest finds this by argument-dependent lookup, so it has to stay in DumpCase's namespace; a
// failing case is then shown by its name.
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

// Several cases differ in one detail that decides the outcome: glReadPixels with a client pointer
// or with a pack buffer bound, glClientWaitSync with a time-out of 0 or 1000000, a map with or
// without a signalled fence before it. Keep the leading call numbers between the 10 of kOpen and
// the 90 of kClose.
const DumpCase kCases[] = {
    {"finish", "11 @0 glFinish()\n", "glFinish in PROCESS_OPENGL"},
    {"read_pixels_to_client_memory",
     "11 @0 glReadPixels(x = 0, y = 0, width = 4, height = 4, format = GL_RGBA, type = GL_UNSIGNED_BYTE, "
     "pixels = 0x55a4cca1d430)\n",
     "glReadPixels into client memory"},
    {"read_pixels_into_a_pack_buffer",
     "11 @0 glBindBuffer(target = GL_PIXEL_PACK_BUFFER, buffer = 3)\n"
     "12 @0 glReadPixels(x = 0, y = 0, width = 4, height = 4, format = GL_RGBA, type = GL_UNSIGNED_BYTE, "
     "pixels = NULL)\n13 @0 glBindBuffer(target = GL_PIXEL_PACK_BUFFER, buffer = 0)\n",
     ""},
    {"fence_polled", "11 @0 glClientWaitSync(sync = 0x1, flags = 0x0, timeout = 0) = GL_TIMEOUT_EXPIRED\n", ""},
    {"fence_waited_on",
     "11 @0 glClientWaitSync(sync = 0x1, flags = GL_SYNC_FLUSH_COMMANDS_BIT, timeout = 1000000) = "
     "GL_CONDITION_SATISFIED\n",
     "glClientWaitSync with a time-out of 1000000 ns"},
    {"map_after_the_fence_signalled",
     "11 @0 glClientWaitSync(sync = 0x1, flags = 0x0, timeout = 0) = GL_ALREADY_SIGNALED\n"
     "12 @0 glMapBufferRange(target = GL_PIXEL_PACK_BUFFER, offset = 0, length = 64, access = GL_MAP_READ_BIT) = "
     "0x2\n",
     ""},
    {"map_with_no_fence",
     "12 @0 glMapBufferRange(target = GL_PIXEL_PACK_BUFFER, offset = 0, length = 64, access = GL_MAP_READ_BIT) = "
     "0x2\n",
     "glMapBufferRange of a buffer the GPU may still be using"},
    {"map_unsynchronised",
     "12 @0 glMapBufferRange(target = GL_ARRAY_BUFFER, offset = 0, length = 64, access = GL_MAP_WRITE_BIT | "
     "GL_MAP_UNSYNCHRONIZED_BIT) = 0x2\n",
     ""},
    {"query_result_asked_outright",
     "11 @0 glGetQueryObjectui64v(id = 1, pname = GL_QUERY_RESULT, params = &0)\n", "waiting for GL_QUERY_RESULT"},
    {"another_thread", "11 @1 glFinish()\n", ""},
};

class WaitingCallsTest : public ::testing::TestWithParam<DumpCase> {};

TEST_P(WaitingCallsTest, FindsWhatWaitsInsideAPlugMainCall) {
  const DumpCase& c = GetParam();
  int marked = 0;
  const std::vector<std::string> found = validate::WaitingCalls(std::string(kOpen) + c.calls + kClose, &marked);
  EXPECT_EQ(marked, 1);
  if (std::string(c.finding).empty()) {
    // The streamed message is evaluated only when the check fails, and then found has a first
    // element.
    EXPECT_TRUE(found.empty()) << found.front();
  } else {
    // ASSERT rather than EXPECT: it leaves the test before found[0] could index an empty vector.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find(c.finding), std::string::npos) << found[0];
  }
}

// The host's own calls outside any plugMain call are not the plugin's.
TEST(WaitingCalls, HostCallsOutsideThePluginAreNotCounted) {
  int marked = 0;
  const std::string dump = std::string("5 @0 glFinish()\n") + kOpen + kClose + "95 @0 glReadPixels(x = 0, y = 0, " +
                           "width = 4, height = 4, format = GL_RGBA, type = GL_UNSIGNED_BYTE, pixels = 0x1)\n";
  EXPECT_TRUE(validate::WaitingCalls(dump, &marked).empty());
  // Shows that the group was recognised, so the empty result above does not come from a dump that
  // went unread.
  EXPECT_EQ(marked, 1);
}

// The case name becomes the last part of the test's name, so it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dumps, WaitingCallsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

}  // namespace
