// The operations' records: one per code of the model format, at its place, named as nn/model.h spells the code
// (the model converter writes the tables with those names, the benchmarks print them), and none for any other code.
// What each record says is checked by the planners' rules (plan_test.cpp) and the networks' results (net_test.cpp,
// arena_test.cpp).
#include "nn/op_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "nn/model.h"

namespace fxnn {
namespace {

struct OpCase {
  int32_t op;
  const char* enumerator;  // the code's name in nn/model.h
};

void PrintTo(const OpCase& c, std::ostream* os) { *os << c.enumerator; }

#define FXNN_OP_CASE(op) \
  OpCase { op, #op }
const OpCase kOpCases[] = {
    FXNN_OP_CASE(kConv),  FXNN_OP_CASE(kDwConv),  FXNN_OP_CASE(kHardSwish), FXNN_OP_CASE(kRelu),
    FXNN_OP_CASE(kRelu6), FXNN_OP_CASE(kSigmoid), FXNN_OP_CASE(kAdd),       FXNN_OP_CASE(kMul),
    FXNN_OP_CASE(kMean),  FXNN_OP_CASE(kAvgPool), FXNN_OP_CASE(kMaxPool),   FXNN_OP_CASE(kResize),
    FXNN_OP_CASE(kPad),   FXNN_OP_CASE(kReshape), FXNN_OP_CASE(kConcat),    FXNN_OP_CASE(kTConv),
};
#undef FXNN_OP_CASE

class OpRecord : public testing::TestWithParam<OpCase> {};

TEST_P(OpRecord, IsComplete) {
  const OpCase& c = GetParam();
  const OpInfo* info = FindOp(c.op);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->op, c.op);
  ASSERT_NE(info->name, nullptr);
  EXPECT_EQ(std::string("k") + info->name, c.enumerator);
  EXPECT_TRUE(info->arity == 1 || info->arity == 2) << info->arity;
  EXPECT_NE(info->writesWhole, nullptr);
  EXPECT_NE(info->run, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Codes, OpRecord, testing::ValuesIn(kOpCases),
                         [](const testing::TestParamInfo<OpCase>& i) { return std::string(i.param.enumerator + 1); });

// A way of doing one node inside its reader that only one side names would never be taken.
TEST(OpRegistry, EveryWayInsideHasBothSides) {
  for (const OpCase& c : kOpCases) {
    const OpInfo* info = FindOp(c.op);
    bool inner = info->inner == Inner::kNo, takes = info->takesInner == Inner::kNo;
    for (const OpCase& o : kOpCases) {
      inner = inner || FindOp(o.op)->takesInner == info->inner;
      takes = takes || FindOp(o.op)->inner == info->takesInner;
    }
    EXPECT_TRUE(inner) << c.enumerator << ": no op takes it inside";
    EXPECT_TRUE(takes) << c.enumerator << ": no op goes inside it";
  }
}

TEST(OpRegistry, NoneForOtherCodes) {
  for (int32_t op : {0, -1, kTConv + 1, 100, INT32_MIN, INT32_MAX}) EXPECT_EQ(FindOp(op), nullptr) << op;
}

}  // namespace
}  // namespace fxnn
