/*
 * Runs small assembled scripts on the virtual machine and checks what comes out. Each test links
 * source text through a VeltRig, runs an export by id, then compares the returned status, the
 * result word, the argument words logged by the recording natives or the captured trace lines. The
 * two tables share one case type and wrap their bodies with Module, while tests that need several
 * functions or their own frame give the full source. Linking has to succeed before a run means
 * anything, so most table loops assert it first.
 */
#include "VELT/VeltTestSupport.h"

#include "Common/NameHash.h"
#include "VELT/Script/FENatives.h"
#include "VELT/VeltStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// A function body between "enter 0, 8" and "retv", run as export 1 with parameters 10 and 3.
struct Case
{
    const char* what;
    std::string body;
    // The result word in the opcode table, but the returned status in the fault table.
    std::uint32_t want;
};

// Wraps a body in a frame with 8 bytes of locals and 8 of outgoing arguments. The closing retv
// returns whatever the body leaves on top. The extra text comes after it, so it can add labels,
// sections and exports without being run into.
std::string Module(const std::string& body, const char* extra = "")
{
    return std::string(".import Rec_Sum \"Rec_Sum\"\n.import Rec_Echo \"Rec_Echo\"\nmain:\n  enter 8, 8\n") +
           body + "\n  retv\n" + extra + "\n.export func 1 main\n";
}

std::uint32_t Bits(float f)
{
    return FloatBits(f);
}

} // namespace

TEST(ScriptVM, EveryOpcodeGroupHasItsEffect)
{
    // The tail for branch cases: falling through returns 0, and jumping to yes pushes 1 for the
    // retv that Module adds.
    const std::string taken = "\n  push.w 0\n  retv\nyes:\n  push.w 1";
    // Narrow pushes write only part of a slot, so those rows first push and pop a word to set the
    // remaining bytes: 0xAABBCCDD followed by a half of 0x1234 reads 0xAABB1234. Signed division
    // truncates toward zero, so -7 / 2 is -3. A shift count keeps only its low five bits, so 33
    // acts as 1. A float that doesn't fit an int, NaN included, converts to 0x80000000. Branches
    // compare the earlier push with the later one.
    const Case cases[] = {
        {"push.w", "push.w 0x11223344", 0x11223344},
        {"push.h writes the low half only", "push.w 0xAABBCCDD\n pop\n push.h 0x1234", 0xAABB1234},
        {"push.b writes the low byte only", "push.w 0x11223344\n pop\n push.b 0x55", 0x11223355},
        {"aliases 5, 8, 9 push words", "op 5 w 1\n op 8 w 2\n op 9 w 3\n add\n add", 6},
        {"aliases 6, 7 push a byte and a half", "push.w 0\n pop\n op 6 b 7\n push.w 0\n pop\n op 7 h 8\n add",
         15},
        {"param", "param 4\n ld.w", 3},
        {"param clears the low bits", "param 6\n ld.w", 3},
        {"local store and load", "local 4\n push.w 99\n st.w\n local 4\n ld.w", 99},
        {"st.h and st.b",
         "local 0\n push.w 0\n st.w\n local 0\n push.w 0x1234\n st.h\n local 2\n push.w 0x56\n st.b\n "
         "local 0\n ld.w",
         0x00561234},
        {"store aliases 18, 19, 20, 21, 22", "local 0\n push.w 1\n op 18\n local 0\n op 27", 1},
        {"ld.h keeps the upper bytes of the address",
         "local 0\n push.w 0xFFFF\n st.w\n local 0\n ld.h\n push.w 0xFFFF\n and", 0xFFFF},
        {"zx32 2 clears them",
         "local 0\n push.w 0xFFFF\n st.w\n local 0\n ld.h\n zx32 2\n push.w 0xFFFF0000\n and", 0},
        {"ld.b", "local 0\n push.w 0x1234\n st.w\n local 0\n ld.b\n zx32 1", 0x34},
        {"copy", "local 4\n param 0\n copy 8\n local 4\n ld.w\n local 8\n ld.w\n add", 13},
        {"ftoi", "push.f -2.75\n ftoi 4", static_cast<std::uint32_t>(-2)},
        {"ftoi of NaN", "push.w 0x7FC00000\n ftoi 4", 0x80000000},
        {"ftoi of 3e9", "push.f 3e9\n ftoi 4", 0x80000000},
        {"ftoi with n 2 leaves the slot", "push.f 1.5\n ftoi 2", Bits(1.5f)},
        {"itof", "push.w -3\n itof 4", Bits(-3.0f)},
        {"sx32 1", "push.w 0x80\n sx32 1", 0xFFFFFF80},
        {"sx32 2 (alias 41)", "push.w 0x8000\n op 41 b 2", 0xFFFF8000},
        {"zx32 1", "push.w 0xFFFFFF80\n zx32 1", 0x80},
        {"sx16 1 writes the low half", "push.w 0x12340080\n sx16 1", 0x1234FF80},
        {"zx16 1", "push.w 0x1234FF80\n zx16 1", 0x12340080},
        {"to8 and skip leave the slot", "push.w 0x1234\n to8 1\n skip 9", 0x1234},
        {"add sub mul", "push.w 7\n push.w 5\n sub\n push.w 6\n mul\n push.w 1\n add", 13},
        {"sdiv", "push.w -7\n push.w 2\n sdiv", static_cast<std::uint32_t>(-3)},
        {"sdiv 0x80000000 by -1", "push.w 0x80000000\n push.w -1\n sdiv", 0x80000000},
        {"udiv umod", "push.w 0xFFFFFFFF\n push.w 16\n udiv\n push.w 10\n umod", 5},
        {"shl by 33 shifts by 1", "push.w 1\n push.w 33\n shl", 2},
        {"shr is unsigned", "push.w 0x80000000\n push.w 31\n shr", 1},
        {"and or neg", "push.w 12\n push.w 10\n and\n push.w 1\n or\n neg", static_cast<std::uint32_t>(-9)},
        {"float arithmetic",
         "push.f 1.5\n push.f 2\n fadd\n push.f 0.5\n fsub\n push.f 4\n fmul\n push.f 2\n fdiv\n fneg",
         Bits(-6.0f)},
        {"beq taken", "push.w 4\n push.w 4\n beq yes" + taken, 1},
        {"bne not taken", "push.w 4\n push.w 4\n bne yes" + taken, 0},
        {"bge signed", "push.w -1\n push.w 1\n bge yes" + taken, 0},
        {"bgeu unsigned", "push.w -1\n push.w 1\n bgeu yes" + taken, 1},
        {"bgt", "push.w 2\n push.w 1\n bgt yes" + taken, 1},
        {"bgtu", "push.w 1\n push.w 2\n bgtu yes" + taken, 0},
        {"ble", "push.w 1\n push.w 1\n ble yes" + taken, 1},
        {"bleu", "push.w -1\n push.w 1\n bleu yes" + taken, 0},
        {"blt", "push.w -1\n push.w 1\n blt yes" + taken, 1},
        {"bltu", "push.w -1\n push.w 1\n bltu yes" + taken, 0},
        {"alias 104 beq, 120 bne", "push.w 1\n push.w 2\n op 120 ref yes" + taken, 1},
        {"fbne on equal floats falls through", "push.f 1\n push.f 1\n fbne yes" + taken, 0},
        {"fbne on NaN jumps", "push.w 0x7FC00000\n push.f 1\n fbne yes" + taken, 1},
        {"fbge fbgt fble fblt on NaN fall through",
         "push.w 0x7FC00000\n push.f 1\n fbge yes\n push.w 0x7FC00000\n push.f 1\n fbgt yes\n push.w "
         "0x7FC00000\n push.f "
         "1\n fble yes\n push.w 0x7FC00000\n push.f 1\n fblt yes" +
             taken,
         0},
        {"fblt", "push.f -1\n push.f 1\n fblt yes" + taken, 1},
        {"jmpi", "push.ref yes\n jmpi" + taken, 1},
        {"no-operations and opcodes above 124",
         "push.w 5\n nop\n op 23\n op 33\n op 57\n op 66\n op 91\n op 96\n op 123\n "
         "op 200\n op 255",
         5},
        {"retv inside a value", "push.w 1\n push.w 2\n push.w 3\n add\n add", 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VeltRig rig;
        CVELT_ScriptModule* m = rig.LinkSource(Module(c.body));
        ASSERT_TRUE(m && m->IsUsable());
        // No case wants 0xDEAD, so a run that fails to write its result can't pass by accident.
        std::uint32_t result = 0xDEAD;
        // The parameters are words at byte offsets, so param 0 finds 10 and param 4 finds 3.
        EXPECT_EQ(rig.Run(m, 1, {10, 3}, &result), velt::kOk);
        EXPECT_EQ(result, c.want);
    }
}

TEST(ScriptVM, NativesGetExactlyTheirWordsFirstArgumentFirst)
{
    VeltRig rig;
    CVELT_ScriptModule* m = rig.LinkSource(R"(.import Rec_Sum "Rec_Sum"
.import Rec_Echo "Rec_Echo"
main:
  enter 0, 12
  push.w 1
  arg
  push.f 2.5
  arg.f
  push.w 3
  arg
  push.ref Rec_Sum
  call
  push.w 1
  arg
  push.ref Rec_Echo
  callx
  push.w 8
  arg
  push.ref Rec_Echo
  callv
  retv
.export func 1 main
)");
    std::uint32_t result = 0;
    ASSERT_EQ(rig.Run(m, 1, {}, &result), velt::kOk);
    ASSERT_EQ(RecordedNatives().size(), 2u) << "callx calls nothing";
    // The float travels as its bit pattern, unconverted, in the same order as the arg
    // instructions.
    EXPECT_EQ(RecordedNatives()[0].words, (std::vector<std::uint32_t>{1, Bits(2.5f), 3}));
    // The word queued before callx must be gone by now, or this native would see 1 as well as 8.
    EXPECT_EQ(RecordedNatives()[1].words, (std::vector<std::uint32_t>{8}));
    // Since callv pushes nothing, retv still finds the sum that the first call left, 0x40200004.
    EXPECT_EQ(result, 1u + Bits(2.5f) + 3) << "callv pushed nothing";
}

TEST(ScriptVM, CallsByLabelAndByImport)
{
    VeltRig rig;
    // By label the callee's value stays where it left it; through an import (kind 4) the caller's
    // stack pointer moves over it.
    CVELT_ScriptModule* m = rig.LinkSource(R"(
.import twice 2
main:
  enter 0, 4
  push.w 21
  arg
  push.imp twice
  call
  retv
byLabel:
  enter 0, 4
  push.w 5
  arg
  push.ref twice.body
  call
  push.w 77
  retv
twice.body:
  enter 0, 0
  param 0
  ld.w
  param 0
  ld.w
  add
  retv
.export func 1 main
.export func 2 twice.body
.export func 3 byLabel
)");
    ASSERT_TRUE(m->IsUsable()) << std::hex << m->LinkStatus();
    std::uint32_t result = 0;
    // The import names this module's own export 2, so main passes 21 and returns 21 + 21.
    EXPECT_EQ(rig.Run(m, 1, {}, &result), velt::kOk);
    EXPECT_EQ(result, 42u);
    // The callee computes 10, but the caller then pushes 77 and must return that, so the stack has
    // to be in order after a call by label too.
    EXPECT_EQ(rig.Run(m, 3, {}, &result), velt::kOk);
    EXPECT_EQ(result, 77u);
}

TEST(ScriptVM, ExecuteScriptLooksTheFunctionUp)
{
    VeltRig rig;
    // Export 1 is a function and export 5 is data, so the lookups below can tell a wrong kind from
    // a missing id.
    CVELT_ScriptModule* m =
        rig.LinkSource(Module("push.w 1", ".section data\nthing:\n .space 4\n.export data 5 thing"));
    std::uint32_t result = 0;
    EXPECT_EQ(rig.Run(m, 0, {}, &result), velt::kOk) << "id 0 does nothing";
    EXPECT_EQ(rig.Run(m, 9, {}, &result), velt::kScriptNotFound);
    EXPECT_EQ(rig.Run(m, 5, {}, &result), velt::kScriptNotScriptEntry) << "a data export";
    // Without a module the id is looked up among names known elsewhere. The hash of a native's
    // name is found but can't be run as a script, while 0x999 isn't found at all.
    EXPECT_EQ(rig.Run(nullptr, Crc32_Key("Rec_Sum"), {}, &result), velt::kScriptNotScriptEntry);
    EXPECT_EQ(rig.Run(nullptr, 0x999, {}, &result), velt::kScriptNotFound);
    CVELT_VM* vms[9] = {};
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(CVELT_VM::Create(&rig.manager, 64, &vms[i]), velt::kOk);
    // Eight machines can exist at once, and the ninth is refused.
    EXPECT_EQ(CVELT_VM::Create(&rig.manager, 64, &vms[8]), velt::kScriptNoMachine);
    // The eight machines are still alive here, so the stack status shows that an oversized stack
    // is reported ahead of a full machine table.
    EXPECT_EQ(CVELT_VM::Create(&rig.manager, 100000, &vms[8]), velt::kScriptNoStack);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(CVELT_VM::Destroy(&rig.manager, vms[i]), velt::kOk);
    // A destroyed machine is no longer known to the manager, so destroying it again gives a
    // status.
    EXPECT_EQ(CVELT_VM::Destroy(&rig.manager, vms[0]), velt::kScriptUnknownMachine);
}

TEST(ScriptVM, FaultsEndTheScriptWithTheirStatus)
{
    // Each row must meet its own limit before any other. The push loop leaves two words behind per
    // pass, so it runs out of stack long before the budget, while the endless loop pops what it
    // pushes and can only run out of budget. The self call pushes no frame, so the call depth
    // stops it.
    const Case cases[] = {
        {"a wild load", "push.w 0x12345678\n ld.w", velt::kScriptBadAddress},
        {"a store through a native address", "push.w 0xF0000010\n push.w 1\n st.w", velt::kScriptBadAddress},
        {"a jump to nowhere", "push.w 16\n jmpi", velt::kScriptBadAddress},
        {"a push loop",
         "top:\n push.w 0\n push.w 0\n push.w 1\n push.w 0\n beq top\n push.w 1\n push.w 1\n beq top",
         velt::kScriptStackBounds},
        {"a pop below the base", "pop\n pop\n pop\n pop\n pop\n pop\n pop", velt::kScriptStackBounds},
        {"division by zero", "push.w 1\n push.w 0\n sdiv", velt::kScriptDivideByZero},
        {"modulo by zero", "push.w 1\n push.w 0\n umod", velt::kScriptDivideByZero},
        {"an endless loop", "top:\n push.w 0\n push.w 0\n beq top", velt::kScriptBudgetSpent},
        {"recursion without a frame", "self:\n push.ref self\n call", velt::kScriptCallDepth},
        {"a call through a data import", "push.w 0\n push.w 0x5FF\n call", velt::kScriptCannotBind},
        {"a call of a native address that names nothing", "push.w 0xF00FFFF0\n call",
         velt::kScriptCannotBind},
        {"outgoing arguments past the stack's end",
         "argloop:\n push.w 1\n arg\n push.w 0\n push.w 0\n beq argloop", velt::kScriptStackBounds},
        {"an operand cut by the window's end", "push.ref tail\n jmpi", velt::kScriptBadAddress},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VeltRig rig;
        // The extra text serves particular rows: a data export that the module also imports, and a
        // tail in the last section with one opcode and a single operand byte, so that fetching a
        // longer operand runs past the window.
        CVELT_ScriptModule* m = rig.LinkSource(
            Module(c.body, ".import counter.imp 5\n.export data 5 counter\n.section data\ncounter:\n "
                           ".space 4\n.section sec3\ntail:\n op 2 b 1"));
        ASSERT_TRUE(m && m->IsUsable());
        // Capture starts after linking, so only lines written by the run are counted.
        TraceCapture trace;
        std::uint32_t result = 0;
        EXPECT_EQ(rig.Run(m, 1, {}, &result, 256, 100000), c.want);
        // A faulting script hands back no value, even when words were on its stack.
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(trace.lines().size(), 1u) << "one trace line per fault";
    }
}

TEST(ScriptVM, ACalleesInstructionsCountAgainstTheBudgetHoweverItReturns)
{
    // 100 calls of a 50-instruction leaf: about 6,400 instructions, of which the caller's own
    // loop is about 1,200. A budget of 3,000 is spent inside the calls whichever return ends them.
    std::string nops;
    for (int i = 0; i < 50; ++i)
        nops += "  nop\n";
    // The two leaves differ in how they return, with and without a frame, because each return has
    // to carry the instruction count back to the caller.
    const struct
    {
        const char* what;
        std::string leaf;
    } kLeaves[] = {
        {"ret without a frame", "leaf:\n" + nops + "  ret\n"},
        {"retn after a frame", "leaf:\n  enter 0, 0\n" + nops + "  retn\n"},
    };
    for (const auto& c : kLeaves)
    {
        SCOPED_TRACE(c.what);
        VeltRig rig;
        CVELT_ScriptModule* m = rig.LinkSource("main:\n  enter 8, 8\n  local 0\n  push.w 0\n  st.w\ntop:\n"
                                               "  push.ref leaf\n  call\n  local 0\n  local 0\n  ld.w\n"
                                               "  push.w 1\n  add\n  st.w\n  local 0\n  ld.w\n  push.w 100\n"
                                               "  blt top\n  push.w 7\n  retv\n" +
                                               c.leaf + ".export func 1 main\n");
        ASSERT_TRUE(m && m->IsUsable());
        std::uint32_t result = 0;
        // With ample budget the loop ends by itself and returns 7, which rules out a fault in the
        // script as the cause of the failure expected next.
        EXPECT_EQ(rig.Run(m, 1, {}, &result, 256, 100000), velt::kOk);
        EXPECT_EQ(result, 7u);
        TraceCapture trace;
        // If a return lost the leaf's count, only the caller's 12 instructions per pass would add
        // up, about 1,200 in total, and this run would end normally.
        EXPECT_EQ(rig.Run(m, 1, {}, &result, 256, 3000), velt::kScriptBudgetSpent);
    }
}

TEST(ScriptVM, ABadAddressIsTracedWithTheProgramCounter)
{
    VeltRig rig;
    CVELT_ScriptModule* m = rig.LinkSource(Module("push.w 0x12345678\n ld.w"));
    TraceCapture trace;
    EXPECT_EQ(rig.Run(m, 1), velt::kScriptBadAddress);
    std::uint32_t main = 0;
    std::int32_t kind = 0;
    // The window's base is chosen at run time, so the expected address is worked out from where
    // main really lies.
    rig.manager.FindExport(m, 1, &main, &kind);
    char want[96];
    // The enter and the push.w take five bytes each, which puts the ld.w at main + 10. The trace
    // names the faulting instruction itself, not the one after it.
    std::snprintf(want, sizeof want, "ERROR - CVELT_VM::ExecuteScript - bad address 12345678 at %08x\n",
                  main + 5 + 5);
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0], want);
}

TEST(ScriptVM, AModuleDroppedByANativeEndsTheScriptAtTheNextFetch)
{
    VeltRig rig;
    // The native drops the module whose code is running. When it returns, the next instruction no
    // longer has a window, so the push of 1 isn't reached and the run ends with an ordinary bad
    // address.
    CVELT_ScriptModule* m = rig.LinkSource(R"(.import Rec_Drop "Rec_Drop"
main:
  enter 0, 0
  push.ref Rec_Drop
  callv
  push.w 1
  retv
.export func 1 main
)");
    ASSERT_TRUE(m->IsUsable());
    TraceCapture trace;
    EXPECT_EQ(rig.Run(m, 1), velt::kScriptBadAddress);
    // Confirms that the module was really dropped, so the bad address has the intended cause.
    EXPECT_FALSE(m->IsUsable());
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_NE(trace.lines()[0].find("bad address"), std::string::npos);
}

TEST(ScriptVM, NestedRunsThroughANativeShareTheStack)
{
    VeltRig rig;
    // depth(n): n == 0 gives 100, else Rec_Run(depth, n - 1) + 1; three nested runs deep.
    CVELT_ScriptModule* m = rig.LinkSource(R"(.import Rec_Run "Rec_Run"
depth:
  enter 0, 8
  param 0
  ld.w
  push.w 0
  beq bottom
  push.w 7
  arg
  param 0
  ld.w
  push.w 1
  sub
  arg
  push.ref Rec_Run
  call
  push.w 1
  add
  retv
bottom:
  push.w 100
  retv
.export func 7 depth
)");
    std::uint32_t result = 0;
    EXPECT_EQ(rig.Run(m, 7, {3}, &result), velt::kOk);
    // The run with 0 gives 100, and each of the three callers adds 1 on the way out.
    EXPECT_EQ(result, 103u);
    const auto& r = RecordedNatives();
    ASSERT_EQ(r.size(), 3u);
    // The innermost native finishes first, so the records come in the order 3, 2, 1. The first
    // word is the nested run's status, 0 for success, and the second is the depth.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(r[i].words, (std::vector<std::uint32_t>{0, static_cast<std::uint32_t>(3 - i)}))
            << "each nested run ends cleanly, the depth back where the native found it";
}

TEST(ScriptVM, AFaultInANestedRunEndsTheOuterScriptToo)
{
    VeltRig rig;
    // The outer script calls export 2 through the native, and the inner one divides 1 by 0. The
    // outer must stop at the call instead of returning the native's value.
    CVELT_ScriptModule* m = rig.LinkSource(R"(.import Rec_Run "Rec_Run"
outer:
  enter 0, 8
  push.w 2
  arg
  push.w 0
  arg
  push.ref Rec_Run
  call
  retv
inner:
  enter 0, 0
  push.w 1
  push.w 0
  udiv
  retv
.export func 1 outer
.export func 2 inner
)");
    TraceCapture trace;
    // The outer run reports the inner fault's own status, not a general failure.
    EXPECT_EQ(rig.Run(m, 1), velt::kScriptDivideByZero);
    // The fault is traced once, where it happens; passing it outward adds no second line.
    EXPECT_EQ(trace.lines().size(), 1u);
}
