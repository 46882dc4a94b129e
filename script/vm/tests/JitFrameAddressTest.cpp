// A local written in a register and then read through its frame address:
// the load after lpushadr reaches the slots under its bytes, which must be
// in memory by then (as every loop has them).
#include <gtest/gtest.h>

#include "script/vm/tests/VmTestSupport.h"

namespace {

using A = VmAssembler;

// S0 = the struct's first word, S1 its second; a narrow store into S1, then
// the field behind the first word read through the struct's address.
std::function<void(A&)> JitStoreThenLoadBehind(VmOp store, VmOp load)
{
    return [store, load](A& a) {
        a.Op(VmOp::push_iconst, 5);
        a.Op(store, 2);
        a.Op(VmOp::lpushadr, 0);
        a.Op(load, 4);
        a.Op(VmOp::halt);
    };
}

TEST(JitFrameAddresses, ALoadAfterTheAddressSeesEveryStoreItReaches)
{
    const double value = 2.5;
    const VmCodeRow rows[] = {
        {"byte behind an int", {VmValue(0x11111111), VmValue(0x22222222)},
         JitStoreThenLoadBehind(VmOp::lstore8, VmOp::pload8u_imm), {VmInt(5), VmValue(0x11111111), VmValue(0x22222205)}},
        {"short behind an int", {VmValue(0x11111111), VmValue(0x22222222)},
         JitStoreThenLoadBehind(VmOp::lstore16, VmOp::pload16_imm), {VmInt(5), VmValue(0x11111111), VmValue(0x22220005)}},
        {"double behind an int",
         {VmValue(0x11111111), VmValue(0), VmValue(0)},
         [value](A& a) {
             a.Op(VmOp::pushc_dconst, 0);
             a.Op(VmOp::lstore64d, 3);
             a.Op(VmOp::lpushadr, 0);
             a.Op(VmOp::pload64d_imm, 4);
             a.Op(VmOp::halt);
         },
         {VmDoubleLow(value), VmDoubleHigh(value), VmValue(0x11111111), VmDoubleLow(value), VmDoubleHigh(value)},
         [value](VmTestMachine& m) { m.doubleConstants = {value}; }},
    };
    for (const VmCodeRow& row : rows)
        VmExpectRowOnEveryLoop(row);
}

}  // namespace
