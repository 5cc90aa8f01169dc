/*
 * Interprets the bytecode of linked script modules on a small pool of stack machines.
 * ExecuteScript finds an exported function, copies its parameters onto the machine's stack and
 * enters Run, which fetches, decodes and executes one instruction per pass; CallTarget then either
 * starts a nested Run or hands the arguments to a native. A native may call ExecuteScript again on
 * the same machine, so the stack pointer, depth, remaining budget and pending fault are members
 * shared by nested runs. Run keeps its stack pointer and budget in locals and must publish them
 * before a call and read them back afterwards. Failures come back as status words, traced through
 * Fault, and end the activations above them.
 */
#include "VELT/Script/CVELT_VM.h"

#include "Common/ByteOrder.h"
#include "VELT/DebugTrace.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/ScriptSpace.h"
#include "VELT/VeltStatus.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{

// The fixed pool that machines are handed out from. A slot is free while m_inUse is false: Create
// claims the first free one, and Destroy frees it by assigning a default machine, so callers hold
// pointers into this array and never own them.
CVELT_VM g_machines[CVELT_VM::kSlots];

// Stack slots are untyped 32-bit words; the float operations view an operand's bits through this,
// and their results go back as bits through FloatBits.
inline float F(std::uint32_t bits)
{
    return BitsFloat(bits);
}

// What each opcode does; opcodes above 124 are one-byte no-operations.
enum class Op : std::uint8_t
{
    Nop,
    Enter,
    Ret,
    RetValue,
    RetNone,
    Push32,
    Push16,
    Push8,
    PushRef,
    Param,
    Local,
    Pop,
    Store32,
    Store16,
    Store8,
    Load32,
    Load16,
    Load8,
    Copy,
    // FloatToInt to Extend16Zero are the conversions. Run recognises them in its default case by
    // op < Op::Add, so an operation placed before Add must either be a conversion or have a case
    // of its own in Run.
    FloatToInt,
    IntToFloat,
    Extend32Signed,
    Extend32Zero,
    Extend16Signed,
    Extend16Zero,
    SkipOperand,
    // Start of the two-operand group, which ends at FDiv. Neg and FNeg lie inside the range but
    // take one operand; they work only because Run gives them their own case ahead of the default.
    Add,
    Sub,
    Mul,
    DivSigned,
    DivUnsigned,
    ModUnsigned,
    Shl,
    Shr,
    And,
    Or,
    Neg,
    FAdd,
    FSub,
    FMul,
    FDiv,
    FNeg,
    // Beq to FBlt are the compare-and-branches, which Run tells from arithmetic by op >= Op::Beq.
    // An arithmetic operation added after this point would be executed as a branch.
    Beq,
    Bne,
    Bge,
    Bgeu,
    Bgt,
    Bgtu,
    Ble,
    Bleu,
    Blt,
    Bltu,
    FBne,
    FBge,
    FBgt,
    FBle,
    FBlt,
    JumpIndirect,
    ArgFloat,
    Arg,
    Call,
};

// Builds the opcode table at compile time. Opcode numbers that behave alike share one Op, and
// numbers not assigned below, such as 14, 23 and 33, stay Nop with no operand bytes.
constexpr std::array<Op, 125> MakeDispatch()
{
    std::array<Op, 125> t{};
    for (Op& o : t)
        o = Op::Nop;
    t[0] = Op::Enter;
    t[1] = Op::Ret;
    for (int i : {2, 5, 8, 9})
        t[i] = Op::Push32;
    for (int i : {4, 7})
        t[i] = Op::Push16;
    for (int i : {3, 6})
        t[i] = Op::Push8;
    // Opcode 10 differs from 11 to 13 only in that PutArg also records the argument as a float in
    // the mask that a native receives.
    t[10] = Op::ArgFloat;
    for (int i : {11, 12, 13})
        t[i] = Op::Arg;
    for (int i : {15, 18, 21, 22})
        t[i] = Op::Store32;
    for (int i : {17, 20})
        t[i] = Op::Store16;
    for (int i : {16, 19})
        t[i] = Op::Store8;
    for (int i : {24, 27, 30, 31})
        t[i] = Op::Load32;
    for (int i : {26, 29})
        t[i] = Op::Load16;
    for (int i : {25, 28})
        t[i] = Op::Load8;
    t[32] = Op::Copy;
    t[34] = Op::FloatToInt;
    t[35] = Op::IntToFloat;
    for (int i : {38, 41})
        t[i] = Op::Extend32Signed;
    for (int i : {45, 48})
        t[i] = Op::Extend32Zero;
    for (int i : {37, 40})
        t[i] = Op::Extend16Signed;
    for (int i : {44, 47})
        t[i] = Op::Extend16Zero;
    // These have no effect but carry one operand byte. As plain Nop they would leave that byte to
    // be executed as the next opcode.
    for (int i : {36, 39, 43, 46, 42, 49})
        t[i] = Op::SkipOperand;
    t[50] = Op::FNeg;
    t[51] = Op::Neg;
    // The six call opcodes share one path, but the raw opcode byte is passed along because
    // CallNative treats 56 and 122 differently from the rest.
    for (int i : {52, 53, 54, 55, 56, 122})
        t[i] = Op::Call;
    for (int i : {67, 68, 69, 70})
        t[i] = Op::RetValue;
    t[71] = Op::RetNone;
    t[72] = Op::PushRef;
    t[73] = Op::Param;
    t[74] = Op::Local;
    t[75] = Op::FAdd;
    for (int i : {76, 77, 78})
        t[i] = Op::Add;
    t[79] = Op::FSub;
    for (int i : {80, 81, 82})
        t[i] = Op::Sub;
    for (int i : {83, 84})
        t[i] = Op::Shl;
    for (int i : {85, 86})
        t[i] = Op::ModUnsigned;
    // Both opcodes shift logically: Arith works on unsigned words, so no sign bit is copied in.
    for (int i : {87, 88})
        t[i] = Op::Shr;
    for (int i : {89, 90})
        t[i] = Op::And;
    for (int i : {93, 94})
        t[i] = Op::Or;
    t[97] = Op::FDiv;
    t[98] = Op::DivSigned;
    t[99] = Op::DivUnsigned;
    t[100] = Op::FMul;
    for (int i : {101, 102})
        t[i] = Op::Mul;
    for (int i : {103, 104, 105})
        t[i] = Op::Beq;
    t[106] = Op::FBge;
    t[107] = Op::Bge;
    t[108] = Op::Bgeu;
    t[109] = Op::FBgt;
    t[110] = Op::Bgt;
    t[111] = Op::Bgtu;
    t[112] = Op::FBle;
    t[113] = Op::Ble;
    t[114] = Op::Bleu;
    t[115] = Op::FBlt;
    t[116] = Op::Blt;
    t[117] = Op::Bltu;
    t[118] = Op::FBne;
    for (int i : {119, 120})
        t[i] = Op::Bne;
    t[121] = Op::JumpIndirect;
    t[124] = Op::Pop;
    return t;
}

constexpr std::array<Op, 125> kDispatch = MakeDispatch();

// Operand bytes after the opcode byte.
constexpr std::uint32_t OperandBytes(Op op)
{
    switch (op)
    {
        // Two 16-bit frame sizes, A and then B.
        case Op::Enter:
            return 4;
        case Op::Push32:
        case Op::PushRef:
            return 4;
        case Op::Push16:
        case Op::Param:
        case Op::Local:
            return 2;
        case Op::Push8:
        case Op::FloatToInt:
        case Op::IntToFloat:
        case Op::Extend32Signed:
        case Op::Extend32Zero:
        case Op::Extend16Signed:
        case Op::Extend16Zero:
        case Op::SkipOperand:
            return 1;
        // One byte that the copy does not read, then a 16-bit byte count, which Access therefore
        // loads from the second operand byte.
        case Op::Copy:
            return 3;
        // The operand of a branch is the full 32-bit script address of its target, not a distance
        // from the branch.
        case Op::Beq:
        case Op::Bne:
        case Op::Bge:
        case Op::Bgeu:
        case Op::Bgt:
        case Op::Bgtu:
        case Op::Ble:
        case Op::Bleu:
        case Op::Blt:
        case Op::Bltu:
        case Op::FBne:
        case Op::FBge:
        case Op::FBgt:
        case Op::FBle:
        case Op::FBlt:
            return 4;
        // Operations that take all they need from the stack have no operand bytes. Call and
        // JumpIndirect are among them: their target is popped.
        default:
            return 0;
    }
}

// Operand bytes of every opcode byte, looked up once per instruction.
constexpr std::array<std::uint8_t, 256> MakeOperandBytes()
{
    // The table covers all 256 byte values so that Fetch can index it with a raw opcode before any
    // range check; entries from 125 up stay zero, which makes those opcodes one byte long.
    std::array<std::uint8_t, 256> t{};
    for (std::size_t i = 0; i < kDispatch.size(); ++i)
        t[i] = static_cast<std::uint8_t>(OperandBytes(kDispatch[i]));
    return t;
}

constexpr std::array<std::uint8_t, 256> kOperandBytes = MakeOperandBytes();

// Faults of the running script itself. When one of these ends a nested ExecuteScript it also ends
// the script that called the native; other statuses, such as a failed binding, are left for the
// native to handle.
constexpr std::uint32_t kFaultStatuses[] = {velt::kScriptBadAddress, velt::kScriptStackBounds,
                                            velt::kScriptDivideByZero, velt::kScriptCallDepth,
                                            velt::kScriptBudgetSpent};

bool IsFault(std::uint32_t status)
{
    for (std::uint32_t s : kFaultStatuses)
        if (s == status)
            return true;
    return false;
}

// An import reference of module: low byte 255 and an index below the import count.
bool ImportIndexOf(std::uint32_t word, const CVELT_ScriptModule* module, std::uint32_t* index)
{
    // Without a module there is no import table to refer to, so the word is taken as a plain
    // value.
    if ((word & 0xFF) != 0xFF || !module)
        return false;
    std::int32_t value = static_cast<std::int32_t>(word >> 8);
    // The upper 24 bits are a signed number. The word 0xFFFFFFFF gives 0xFFFFFF, which becomes -1
    // and then index -1, so an all-ones word is not mistaken for an import.
    if (value & 0x800000)
        value -= 0x1000000;
    // The number holds twice the index plus one: 0x000003FF has the value 3 and names import 1.
    // Even values round down, so 0x000004FF also names import 1, while the value 0 gives -1 and is
    // rejected.
    const std::int32_t i = (value - 1) >> 1;
    if (i < 0 || static_cast<std::uint32_t>(i) >= module->ImportCount())
        return false;
    *index = static_cast<std::uint32_t>(i);
    return true;
}

// The operations the dispatch's default reaches are grouped by their place in Op.
static_assert(Op::FloatToInt < Op::Add && Op::Extend16Zero < Op::Add && Op::Add < Op::Beq &&
              Op::FDiv < Op::Beq && Op::FBlt < Op::JumpIndirect);

// The conversions rewrite the top slot in place; n is the source width the operand names.
inline void Convert(Op op, std::uint8_t n, std::uint8_t* slot)
{
    const std::uint32_t v = LoadLE32(slot);
    // A width that an operation does not list leaves the slot unchanged and is not an error.
    switch (op)
    {
        // Converts by truncating towards zero, so 2.9 gives 2 and -2.9 gives -2. The range is
        // tested first because an out-of-range float-to-integer cast is undefined in C++.
        case Op::FloatToInt:
            if (n == 4)
            {
                const float x = F(v);
                // NaN and values outside the 32-bit range give 0x80000000.
                const bool inRange = x >= -2147483648.0f && x < 2147483648.0f;
                StoreLE32(slot,
                          inRange ? static_cast<std::uint32_t>(static_cast<std::int32_t>(x)) : 0x80000000u);
            }
            break;
        case Op::IntToFloat:
            if (n == 4)
                StoreLE32(slot, FloatBits(static_cast<float>(static_cast<std::int32_t>(v))));
            break;
        // Replaces the whole slot, whatever its upper bytes held: with n = 2 the slot 0x12348000
        // becomes 0xFFFF8000. This is how a script cleans up a slot after a narrow push or load.
        case Op::Extend32Signed:
            if (n == 2)
                StoreLE32(slot, static_cast<std::uint32_t>(static_cast<std::int16_t>(v)));
            else if (n == 1)
                StoreLE32(slot, static_cast<std::uint32_t>(static_cast<std::int8_t>(v)));
            break;
        case Op::Extend32Zero:
            if (n == 2)
                StoreLE32(slot, v & 0xFFFF);
            else if (n == 1)
                StoreLE32(slot, v & 0xFF);
            break;
        // The 16-bit forms write only the low half of the slot. With n = 1 the slot 0x12345680
        // becomes 0x1234FF80, the upper half surviving until a 32-bit extension replaces it.
        case Op::Extend16Signed:
            if (n == 1)
                StoreLE16(slot, static_cast<std::uint32_t>(static_cast<std::int8_t>(v)));
            break;
        default:
            if (n == 1)
                StoreLE16(slot, v & 0xFF);
            break;
    }
}

// The two-operand operations on a (below) and b (top); false for a division by zero.
inline bool Arith(Op op, std::uint32_t a, std::uint32_t b, std::uint32_t* r)
{
    switch (op)
    {
        // Addition, subtraction and multiplication work on unsigned words, so they wrap modulo
        // 2^32 and serve signed and unsigned operands alike.
        case Op::Add:
            *r = a + b;
            return true;
        case Op::Sub:
            *r = a - b;
            return true;
        case Op::Mul:
            *r = a * b;
            return true;
        // Besides zero, one signed case needs care: 0x80000000 divided by -1 does not fit in 32
        // bits and is undefined in C++. The dividend is returned instead, which is the wrapped
        // quotient.
        case Op::DivSigned:
            if (b == 0)
                return false;
            *r =
                (a == 0x80000000u && b == 0xFFFFFFFFu)
                    ? a
                    : static_cast<std::uint32_t>(static_cast<std::int32_t>(a) / static_cast<std::int32_t>(b));
            return true;
        case Op::DivUnsigned:
            if (b == 0)
                return false;
            *r = a / b;
            return true;
        case Op::ModUnsigned:
            if (b == 0)
                return false;
            *r = a % b;
            return true;
        // The count is taken modulo 32, so a shift by 33 shifts by 1; a C++ shift by 32 or more
        // would be undefined.
        case Op::Shl:
            *r = a << (b & 31);
            return true;
        case Op::Shr:
            *r = a >> (b & 31);
            return true;
        case Op::And:
            *r = a & b;
            return true;
        case Op::Or:
            *r = a | b;
            return true;
        case Op::FAdd:
            *r = FloatBits(F(a) + F(b));
            return true;
        case Op::FSub:
            *r = FloatBits(F(a) - F(b));
            return true;
        case Op::FMul:
            *r = FloatBits(F(a) * F(b));
            return true;
        // FDiv is reached here. A zero divisor is not a failure for floats, unlike in the integer
        // divisions above.
        default:
            *r = FloatBits(F(a) / F(b));
            return true;
    }
}

// Whether a compare-and-branch on a (below) and b (top) is taken.
inline bool BranchTaken(Op op, std::uint32_t a, std::uint32_t b)
{
    const auto sa = static_cast<std::int32_t>(a);
    const auto sb = static_cast<std::int32_t>(b);
    // Comparisons read as below against above: pushing 3 and then 5 makes Blt taken. The signed
    // views serve the plain forms and the raw words serve the forms ending in u.
    switch (op)
    {
        case Op::Beq:
            return a == b;
        case Op::Bne:
            return a != b;
        case Op::Bge:
            return sa >= sb;
        case Op::Bgeu:
            return a >= b;
        case Op::Bgt:
            return sa > sb;
        case Op::Bgtu:
            return a > b;
        case Op::Ble:
            return sa <= sb;
        case Op::Bleu:
            return a <= b;
        case Op::Blt:
            return sa < sb;
        case Op::Bltu:
            return a < b;
        // Written as a negated equality so that a NaN operand takes the branch. The other float
        // comparisons are false for NaN and fall through.
        case Op::FBne:
            return !(F(a) == F(b));
        case Op::FBge:
            return F(a) >= F(b);
        case Op::FBgt:
            return F(a) > F(b);
        case Op::FBle:
            return F(a) <= F(b);
        default:
            return F(a) < F(b);
    }
}

// The machine's stack as the memory steps see it.
struct StackView
{
    std::uint8_t* stack;
    std::uint32_t base; // script address of the stack
    std::uint32_t size;
    const ScriptSpace* space;
};

// The host bytes of n bytes at a script address: the stack's directly, anything else through the space.
inline std::uint8_t* Bytes(const StackView& s, std::uint32_t address, std::uint32_t n, bool write)
{
    // The subtraction wraps for an address below the stack, giving an offset too large to pass the
    // next test. With base 0x1000, address 0x0FFC gives 0xFFFFFFFC and goes to the space.
    const std::uint32_t offset = address - s.base;
    // The length is compared with what remains after the offset, since offset + n could overflow.
    // An access that starts on the stack but runs past its end is not served directly; it is left
    // to the space to resolve or refuse.
    return offset < s.size && n <= s.size - offset ? s.stack + offset : s.space->Resolve(address, n, write);
}

// sp counts bytes from the stack base and points just above the top word. On an empty stack it
// returns false and changes neither sp nor the output.
inline bool Pop(const StackView& s, std::uint32_t& sp, std::uint32_t* v)
{
    if (sp < 4)
        return false;
    sp -= 4;
    *v = LoadLE32(s.stack + sp);
    return true;
}

// The loads, stores and the block copy. Returns 0 or the failure, with *bad the address it names.
// A narrow load replaces only the low bytes of the slot that held the address.
inline std::uint32_t Access(const StackView& s, Op op, const std::uint8_t* o, std::uint32_t& sp,
                            std::uint32_t* bad)
{
    // A load is done in place: the address on top is overwritten by the value, so sp does not move
    // and no room check is needed.
    if (op == Op::Load32 || op == Op::Load16 || op == Op::Load8)
    {
        if (sp < 4)
            return velt::kScriptStackBounds;
        std::uint8_t* slot = s.stack + sp - 4;
        const std::uint32_t address = LoadLE32(slot);
        const std::uint32_t n = op == Op::Load32 ? 4 : op == Op::Load16 ? 2 : 1;
        const std::uint8_t* p = Bytes(s, address, n, false);
        if (!p)
        {
            *bad = address;
            return velt::kScriptBadAddress;
        }
        // After a narrow load the upper bytes are still those of the address. Loading the byte
        // 0x7F from 0x20001234 leaves 0x2000127F, which the script has to extend before using it
        // as a full word.
        if (n == 4)
            StoreLE32(slot, LoadLE32(p));
        else if (n == 2)
        {
            slot[0] = p[0];
            slot[1] = p[1];
        }
        else
            slot[0] = p[0];
        return velt::kOk;
    }
    std::uint32_t top;
    std::uint32_t below;
    // The value or source comes off first, then the address below it. If just one word is present,
    // sp has already dropped by 4 when the failure is reported.
    if (!Pop(s, sp, &top) || !Pop(s, sp, &below))
        return velt::kScriptStackBounds;
    if (op == Op::Copy)
    {
        // Whole words from the address on top to the one below it.
        const std::uint32_t bytes = (LoadLE16(o + 1) / 4) * 4;
        // The count is rounded down to whole words: 7 copies 4 bytes, and 3 copies none. A zero
        // count succeeds without looking at either address, though both have been popped.
        if (!bytes)
            return velt::kOk;
        // The source is resolved first and the destination only if that succeeds, so the reported
        // address is the source when both are bad.
        const std::uint8_t* from = s.space->Resolve(top, bytes, false);
        std::uint8_t* to = from ? s.space->Resolve(below, bytes, true) : nullptr;
        if (!to)
        {
            *bad = from ? below : top;
            return velt::kScriptBadAddress;
        }
        // The two ranges may overlap, which memcpy does not allow.
        std::memmove(to, from, bytes);
        return velt::kOk;
    }
    // A store: the value on top, the address below it.
    const std::uint32_t n = op == Op::Store32 ? 4 : op == Op::Store16 ? 2 : 1;
    // Resolved for writing, unlike the loads, so the space can refuse a store where it would
    // permit a read.
    std::uint8_t* p = Bytes(s, below, n, true);
    if (!p)
    {
        *bad = below;
        return velt::kScriptBadAddress;
    }
    if (n == 4)
        StoreLE32(p, top);
    else if (n == 2)
        StoreLE16(p, top);
    else
        p[0] = static_cast<std::uint8_t>(top);
    return velt::kOk;
}

// The code window last fetched from; an opcode and its operands lie in one window.
struct CodeWindow
{
    // The zero size makes a fresh window fail the first range test, so the first fetch has to look
    // one up. Run relies on this when it resets the window after a call.
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    const std::uint8_t* host = nullptr;
};

// The opcode at pc with its operands, moving the window when pc leaves it; nullptr when no window
// holds pc or the operands run past its end (*bad: the address that failed).
inline const std::uint8_t* Fetch(const ScriptSpace& space, CodeWindow& w, std::uint32_t pc,
                                 std::uint32_t* bad)
{
    // As in Bytes, a pc below the window wraps to a large offset and counts as outside it.
    std::uint32_t offset = pc - w.base;
    if (offset >= w.size || !w.host)
    {
        std::uint32_t base = 0;
        std::uint32_t size = 0;
        if (!space.WindowOf(pc, &base, &size))
        {
            *bad = pc;
            return nullptr;
        }
        w.base = base;
        w.size = size;
        w.host = space.Resolve(base, size, false);
        offset = pc - base;
    }
    const std::uint8_t* code = w.host + offset;
    // size - offset - 1 is what follows the opcode byte. In a 100-byte window an opcode at offset
    // 97 has 2 bytes after it, so a 4-byte operand fails, naming the first operand byte; an opcode
    // without operands may be the last byte.
    if (kOperandBytes[code[0]] > w.size - offset - 1)
    {
        *bad = pc + 1;
        return nullptr;
    }
    return code;
}

} // namespace

// One activation: its frame areas and its outgoing arguments.
struct CVELT_VM::Frame
{
    // Used by Ret, which returns to this level whatever the body left on the stack. The other
    // returns instead subtract the frame sizes from the current stack pointer.
    std::uint32_t entry; // stack bytes at entry
    std::uint32_t a = 0; // frame size A of enter
    std::uint32_t b = 0; // frame size B of enter
    std::uint32_t area1; // locals, script address
    std::uint32_t area2; // outgoing arguments, script address
    std::uint32_t out;   // next outgoing slot, script address
    // Arguments stored since the last completed call. It is also the bit position in floatMask for
    // the next argument, so a float stored second sets bit 1.
    std::uint32_t count = 0;
    std::uint32_t floatMask = 0;
    // For a function called from script this is the caller's outgoing area, so the callee reads
    // and writes its arguments in place. For the entry function it is the block that ExecuteScript
    // copied in.
    std::uint32_t params; // the activation's parameters, script address
};

// The stack comes from the manager's heap so that it has a script address and scripts can point
// into it. It is allocated before a machine is looked for, so it has to be freed again when the
// pool is full.
std::uint32_t CVELT_VM::Create(CVELT_ScriptManager* manager, std::uint32_t stackSize, CVELT_VM** out)
{
    if (out)
        *out = nullptr;
    if (!manager || !manager->IsOpen())
        return velt::kScriptNoStack;
    void* stack = nullptr;
    if (stackSize == 0 || manager->Heap().Alloc(stackSize, CVELT_Heap::kModeBestFit, &stack) != velt::kOk ||
        !stack)
        return velt::kScriptNoStack;
    CVELT_VM* vm = nullptr;
    for (CVELT_VM& m : g_machines)
        if (!m.m_inUse)
        {
            vm = &m;
            break;
        }
    if (!vm)
    {
        manager->Heap().Free(stack);
        return velt::kScriptNoMachine;
    }
    // Cleared because narrow pushes and locals expose whatever the slots held before.
    std::memset(stack, 0, stackSize);
    *vm = CVELT_VM{};
    vm->m_inUse = true;
    vm->m_manager = manager;
    vm->m_space = manager->Space();
    vm->m_stack = static_cast<std::uint8_t*>(stack);
    vm->m_base = manager->Heap().WordOf(stack);
    // Rounded down to whole words, 1023 giving 1020. Since sp moves in multiples of 4, the bounds
    // checks need to consider whole slots only.
    vm->m_size = stackSize & ~3u;
    if (out)
        *out = vm;
    return velt::kOk;
}

// The pointer is looked up in the pool and its manager compared before anything is freed, so an
// unknown pointer, an already destroyed machine or one of another manager gives
// kScriptUnknownMachine and changes nothing.
std::uint32_t CVELT_VM::Destroy(CVELT_ScriptManager* manager, CVELT_VM* vm)
{
    for (CVELT_VM& m : g_machines)
        if (&m == vm && m.m_inUse && m.m_manager == manager)
        {
            // The heap is used only while the manager is open; the machine's slot is released in
            // either case.
            if (manager && manager->IsOpen())
                manager->Heap().Free(m.m_stack);
            m = CVELT_VM{};
            return velt::kOk;
        }
    return velt::kScriptUnknownMachine;
}

void CVELT_VM::DestroyAll(CVELT_ScriptManager* manager)
{
    for (CVELT_VM& m : g_machines)
        if (m.m_inUse && m.m_manager == manager)
            Destroy(manager, &m);
}

// Traces the failure and returns the same status, so callers can report and return in one
// expression. It does not touch the machine; the caller sets m_sp. The address is printed for a
// bad address only.
std::uint32_t CVELT_VM::Fault(std::uint32_t status, std::uint32_t pc, std::uint32_t address)
{
    switch (status)
    {
        case velt::kScriptBadAddress:
            DebugTrace("ERROR - CVELT_VM::ExecuteScript - bad address %08x at %08x\n", address, pc);
            break;
        case velt::kScriptStackBounds:
            DebugTrace("ERROR - CVELT_VM::ExecuteScript - stack out of bounds at %08x\n", pc);
            break;
        case velt::kScriptDivideByZero:
            DebugTrace("ERROR - CVELT_VM::ExecuteScript - division by zero at %08x\n", pc);
            break;
        case velt::kScriptCallDepth:
            DebugTrace("ERROR - CVELT_VM::ExecuteScript - call depth above %u at %08x\n", kMaxDepth, pc);
            break;
        case velt::kScriptBudgetSpent:
            DebugTrace("ERROR - CVELT_VM::ExecuteScript - instruction budget spent at %08x\n", pc);
            break;
        default:
            DebugTrace("ERROR - CVELT_VM::ExecuteScript - status %08x at %08x\n", status, pc);
            break;
    }
    return status;
}

std::uint32_t CVELT_VM::ExecuteScript(std::uint32_t functionId, CVELT_VM* vm, CVELT_ScriptModule* module,
                                      std::span<std::uint32_t> parameters, std::uint32_t* result)
{
    // Id 0 means nothing to run. It succeeds before the machine is checked and leaves *result as
    // it was.
    if (functionId == 0)
        return velt::kOk;
    if (!vm || !vm->m_inUse)
        return velt::kScriptUnknownMachine;
    CVELT_ScriptManager* manager = vm->m_manager;
    std::uint32_t entry = 0;
    if (module)
    {
        // The pointer is confirmed to be one of the manager's slots before the module is read
        // through it.
        if (!manager->IsSlot(module) || !module->IsUsable())
            return velt::kScriptNotUsable;
        std::int32_t kind = 0;
        if (manager->FindExport(module, functionId, &entry, &kind) != velt::kOk)
        {
            DebugTrace("ERROR - CVELT_VM::ExecuteScript - Could not find function to execute - %08x\n",
                       functionId);
            return velt::kScriptNotFound;
        }
        if (kind != -1)
            return velt::kScriptNotScriptEntry;
    }
    else
    {
        // Without a module no path runs a script; the lookup only decides whether the id is
        // reported as unknown or as not being a script function.
        NativeFn function = nullptr;
        std::uint32_t kind = 0;
        if (manager->FindNative(functionId, &function, &kind) != velt::kOk)
        {
            DebugTrace("ERROR - CVELT_VM::ExecuteScript - Could not find function to execute - %08x\n",
                       functionId);
            return velt::kScriptNotFound;
        }
        // The game's tables hold only natives (kind 0); no table entry is a script on this host.
        return velt::kScriptNotScriptEntry;
    }

    // Depth is zero unless a native, called by a script on this machine, has come back in here. A
    // nested run starts above the outer one's stack and must leave its state as it was.
    const bool outermost = vm->m_depth == 0;
    const std::uint32_t savedSp = vm->m_sp;
    const std::uint32_t savedDepth = vm->m_depth;
    if (outermost)
    {
        // Only the outermost call refills the budget; a nested one starts with what the outer run
        // has left, so a script cannot gain instructions by going through a native. A budget of 0
        // means no limit.
        vm->m_left = vm->m_budget;
        vm->m_limited = vm->m_budget != 0;
        vm->m_pending = 0;
    }
    std::uint32_t status = velt::kOk;
    // Computed in 64 bits so that a large parameter count cannot wrap and pass the room check.
    const std::uint64_t paramBytes = std::uint64_t{parameters.size()} * 4;
    const std::uint32_t paramAt = vm->m_sp;
    if (paramBytes > vm->m_size - vm->m_sp)
        status = vm->Fault(velt::kScriptStackBounds, entry, 0);
    else
    {
        for (std::size_t i = 0; i < parameters.size(); ++i)
            StoreLE32(vm->m_stack + paramAt + 4 * i, parameters[i]);
        // Raising the stack pointer past the parameters keeps the function's frame from
        // overlapping them.
        vm->m_sp += static_cast<std::uint32_t>(paramBytes);
        ++vm->m_depth;
        if (vm->m_depth > kMaxDepth)
            status = vm->Fault(velt::kScriptCallDepth, entry, 0);
        else
            status = vm->Run(entry, vm->m_base + paramAt, module);
        // Param pushes addresses, so the script can write to its parameters. They are copied back
        // to the caller after a failed run too.
        for (std::size_t i = 0; i < parameters.size(); ++i)
            parameters[i] = LoadLE32(vm->m_stack + paramAt + 4 * i);
    }
    // Leave puts a return value in the slot at m_sp without counting it, so it is read from there.
    // A function that returned nothing yields whatever word lies in that slot, and a full stack
    // yields 0.
    if (status == velt::kOk && result)
        *result = vm->m_sp + 4 <= vm->m_size ? LoadLE32(vm->m_stack + vm->m_sp) : 0;
    else if (result)
        *result = 0;
    // The native between the two scripts may ignore the returned status. Recording the fault lets
    // CallNative stop the outer script as soon as the native returns.
    if (status != velt::kOk && !outermost && IsFault(status))
        vm->m_pending = status;
    vm->m_depth = savedDepth;
    // A run may end with any stack pointer, above all after a failure, so the level is restored
    // here instead of relying on the script.
    vm->m_sp = outermost ? 0 : savedSp;
    if (outermost)
    {
        vm->m_pending = 0;
    }
    return status;
}

// Lends the caller's outgoing area to the native as its argument words, without a copy, and pushes
// the returned word. m_sp must be current before the call, because a native that re-enters
// ExecuteScript places its parameters from there.
std::uint32_t CVELT_VM::CallNative(const NativeEntry* native, Frame& f, CVELT_ScriptModule* module,
                                   std::uint8_t opcode, std::uint32_t pc)
{
    if (!native || !native->function)
        return Fault(velt::kScriptCannotBind, pc, 0);
    // Opcode 122 requires a callable native but does not call it, and pushes nothing.
    if (opcode == 122)
        return velt::kOk;
    const std::uint32_t from = f.area2 - m_base;
    const std::uint32_t bytes = f.out - f.area2;
    // The area is checked as a range inside the stack before a host pointer to it is handed out.
    // Three arguments give 12 bytes and a count of 3.
    if (from > m_size || bytes > m_size - from)
        return Fault(velt::kScriptStackBounds, pc, 0);
    NativeCall call;
    call.words = m_stack + from;
    call.count = bytes / 4;
    call.floatMask = f.floatMask;
    call.vm = this;
    call.module = module;
    call.space = m_space;
    call.nativeId = native->id;
    const std::uint32_t value = native->function(call);
    // Tested before the native's own fault flag: a pending fault was already traced by the nested
    // run, and the native's result no longer matters.
    if (m_pending)
        return m_pending;
    if (call.faulted)
        return Fault(velt::kScriptBadAddress, pc, call.faultAddress);
    // Opcode 56 discards the result. For the others it becomes the top of the caller's stack.
    if (opcode != 56)
    {
        if (m_size - m_sp < 4)
            return Fault(velt::kScriptStackBounds, pc, 0);
        StoreLE32(m_stack + m_sp, value);
        m_sp += 4;
    }
    return velt::kOk;
}

// Reserves area A and then area B on the stack. With A = 12, B = 8 and sp = 16, area1 starts at
// offset 16, area2 at 28, and sp becomes 36. A zero size leaves its area at the level Run gave it
// on entry. The reserved bytes are not cleared, so locals start with old stack contents.
std::uint32_t CVELT_VM::Enter(Frame& f, const std::uint8_t* o, std::uint32_t& sp)
{
    f.a = LoadLE16(o);
    f.b = LoadLE16(o + 2);
    if (f.a)
    {
        if (m_size - sp < (f.a & ~3u))
            return velt::kScriptStackBounds;
        f.area1 = m_base + sp;
        sp += f.a & ~3u;
    }
    if (f.b)
    {
        if (m_size - sp < (f.b & ~3u))
            return velt::kScriptStackBounds;
        // Arguments are stored upwards from the start of this area, so the first one stored
        // becomes the first parameter.
        f.area2 = f.out = m_base + sp;
        sp += f.b & ~3u;
    }
    return velt::kOk;
}

// Drops the frame and publishes m_sp, on success only. With A = 12, B = 8 and sp = 40, the value
// at 36 moves to 16 and m_sp becomes 16.
std::uint32_t CVELT_VM::Leave(const Frame& f, bool value, std::uint32_t& sp)
{
    const std::uint32_t drop = (f.a + f.b) & ~3u;
    if (!value)
    {
        if (sp < drop)
            return velt::kScriptStackBounds;
        m_sp = sp - drop;
        return velt::kOk;
    }
    if (sp < 4)
        return velt::kScriptStackBounds;
    sp -= 4;
    const std::uint32_t v = LoadLE32(m_stack + sp);
    // The value has been taken off before the frame is dropped, and the slot it moves to must
    // still lie inside the stack.
    if (sp < drop || m_size - (sp - drop) < 4)
        return velt::kScriptStackBounds;
    sp -= drop;
    // Stored at the new stack pointer but not counted. ExecuteScript reads it there, and
    // CallTarget counts it for import calls; a push before that would overwrite it.
    StoreLE32(m_stack + sp, v);
    m_sp = sp;
    return velt::kOk;
}

// Resolves the operand of PushRef. A word that is not an import reference passes through
// unchanged.
std::uint32_t CVELT_VM::BindRef(std::uint32_t at, CVELT_ScriptModule* module, std::uint32_t* word)
{
    std::uint32_t index = 0;
    if (!ImportIndexOf(*word, module, &index))
        return velt::kOk;
    std::uint32_t address = 0;
    std::uint32_t kind = 0;
    if (m_manager->BindImport(module, index, &address, &kind) != velt::kOk)
        return velt::kScriptCannotBind;
    // Function imports keep their reference word, which CallTarget resolves when the call is made.
    // The operand starts one byte after the opcode, hence at + 1; if that place cannot be written,
    // the address is still used for this push and binding is repeated next time.
    if (kind == vso::kBindData)
    {
        // Data imports are patched into the code so later runs see the address.
        if (std::uint8_t* site = m_space->Resolve(at + 1, 4, true))
            StoreLE32(site, address);
        *word = address;
    }
    return velt::kOk;
}

// Appends one word to the outgoing arguments. The slot is checked against the whole stack on each
// store, because f.out advances with every argument.
std::uint32_t CVELT_VM::PutArg(Frame& f, std::uint32_t v, bool isFloat)
{
    const std::uint32_t slot = f.out - m_base;
    if (slot > m_size || m_size - slot < 4)
        return velt::kScriptStackBounds;
    StoreLE32(m_stack + slot, v);
    // The mask has 32 bits, so a float beyond the 32nd argument is stored but not marked; shifting
    // by 32 or more would be undefined.
    if (isFloat && f.count < 32)
        f.floatMask |= 1u << f.count;
    f.out += 4;
    ++f.count;
    return velt::kOk;
}

// Carries out a call to an import reference, a native's tagged address or a plain script address.
// sp and left are the caller's locals: they are published to the members first and refreshed from
// them afterwards, since the callee changes them.
std::uint32_t CVELT_VM::CallTarget(Frame& f, CVELT_ScriptModule* module, std::uint8_t opcode,
                                   std::uint32_t at, std::uint32_t target, std::uint32_t& sp,
                                   std::uint32_t& left)
{
    std::uint32_t index = 0;
    std::uint32_t address = target;
    std::uint32_t kind = 0;
    bool byImport = false;
    if (ImportIndexOf(target, module, &index))
    {
        if (m_manager->BindImport(module, index, &address, &kind) != velt::kOk)
            return FaultWith(sp, velt::kScriptCannotBind, at);
        byImport = true;
        // Data cannot be called, and 0 and all ones are not accepted as native addresses. An
        // import bound as script skips this test.
        if (kind != vso::kBindScript && (address == 0 || address == 0xFFFFFFFFu || kind == vso::kBindData))
            return FaultWith(sp, velt::kScriptCannotBind, at);
    }
    std::uint32_t status = velt::kOk;
    // Both must be in the members before the callee starts, or a nested run would overwrite live
    // stack and spend from an outdated budget.
    m_sp = sp;
    m_left = left;
    // The address range decides between native and script, except that an import bound as script
    // is run as script wherever its address lies.
    if (address >= ScriptSpace::kNativeBase && !(byImport && kind == vso::kBindScript))
    {
        const NativeEntry* native = m_manager->NativeAt(address);
        if (!native || !native->function)
            return FaultWith(sp, velt::kScriptCannotBind, at);
        status = CallNative(native, f, module, opcode, at);
        sp = m_sp;
    }
    else
    {
        // Each script call recurses into Run on the host stack too, so the limit bounds both. The
        // count is undone on each way out of this branch.
        if (++m_depth > kMaxDepth)
        {
            --m_depth;
            return FaultWith(sp, velt::kScriptCallDepth, at);
        }
        // The caller's outgoing area becomes the callee's parameter block. The same module is
        // passed on, so the callee's import references are looked up in it.
        status = Run(address, f.area2, module);
        --m_depth;
        sp = m_sp;
        // A script function leaves its value just above the stack pointer. A call through an
        // import counts that slot as the result, even if the callee returned nothing; a call by
        // plain address leaves sp where the callee left it.
        if (status == velt::kOk && byImport)
        {
            if (m_size - sp < 4)
                return FaultWith(sp, velt::kScriptStackBounds, at);
            sp += 4;
        }
    }
    left = m_left;
    // The callee has already traced its failure, so the status is passed up without a second
    // Fault.
    if (status != velt::kOk)
    {
        m_sp = sp;
        return status;
    }
    // The arguments are used up; the next call fills the same area from its first slot again.
    f.out = f.area2;
    f.count = 0;
    f.floatMask = 0;
    return velt::kOk;
}

// Publishes the caller's local stack pointer before reporting, for the failures found outside
// Run's macros.
std::uint32_t CVELT_VM::FaultWith(std::uint32_t sp, std::uint32_t status, std::uint32_t at)
{
    m_sp = sp;
    return Fault(status, at, 0);
}

// The stack steps of Run: a failure ends the activation with the stack pointer it had then.
#define VM_FAIL(status, address)                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        m_sp = sp;                                                                                           \
        return Fault(status, at, address);                                                                   \
    } while (0)
// These macros use Run's locals sp, size, stack and at, and they return from Run on failure. size
// - sp cannot wrap because sp never exceeds size.
#define VM_PUSH(v)                                                                                           \
    do                                                                                                       \
    {                                                                                                        \
        if (size - sp < 4)                                                                                   \
            VM_FAIL(velt::kScriptStackBounds, 0);                                                            \
        StoreLE32(stack + sp, (v));                                                                          \
        sp += 4;                                                                                             \
    } while (0)
#define VM_POP(v)                                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        if (sp < 4)                                                                                          \
            VM_FAIL(velt::kScriptStackBounds, 0);                                                            \
        sp -= 4;                                                                                             \
        (v) = LoadLE32(stack + sp);                                                                          \
    } while (0)
// Checks the depth without moving sp, for operations that work on the top slots in place.
#define VM_NEED(bytes)                                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        if (sp < (bytes))                                                                                    \
            VM_FAIL(velt::kScriptStackBounds, 0);                                                            \
    } while (0)

// Runs one activation from pc until it returns or fails; parameters is a script address. On
// success m_sp and m_left are up to date for the caller, and a returned value lies uncounted at
// m_sp.
std::uint32_t CVELT_VM::Run(std::uint32_t pc, std::uint32_t parameters, CVELT_ScriptModule* module)
{
    Frame f;
    f.entry = m_sp;
    // Until an enter instruction runs, both areas are empty and start at the current top, so a
    // function without a frame calls others with no arguments.
    f.area1 = f.area2 = f.out = m_base + m_sp;
    f.params = parameters;
    const ScriptSpace& space = *m_space;
    const std::uint32_t size = m_size;
    std::uint8_t* const stack = m_stack;
    std::uint32_t sp = m_sp; // bytes above the base; written back around calls and at the end
    // The budget and the code window live in locals while the activation runs; the members are
    // brought up to date around calls, which share them.
    const bool limited = m_limited;
    std::uint32_t left = m_left;
    CodeWindow window;
    const StackView view{stack, m_base, size, m_space};

    for (;;)
    {
        // pc moves on before the instruction executes, so its own address is kept for traces and
        // for patching its operand.
        const std::uint32_t at = pc;
        if (limited)
        {
            // Checked before the instruction is counted: a budget of 3 executes three instructions
            // and fails on the fourth.
            if (left == 0)
                VM_FAIL(velt::kScriptBudgetSpent, 0);
            --left;
        }
        std::uint32_t bad = 0;
        const std::uint8_t* code = Fetch(space, window, pc, &bad);
        if (!code)
            VM_FAIL(velt::kScriptBadAddress, bad);
        const std::uint8_t opcode = code[0];
        const Op op = opcode < kDispatch.size() ? kDispatch[opcode] : Op::Nop;
        // Advanced before execution, so a taken branch or a jump simply replaces pc.
        pc += 1 + kOperandBytes[opcode];
        const std::uint8_t* o = code + 1;

        switch (op)
        {
            case Op::Nop:
            case Op::SkipOperand:
                break;
            case Op::Enter:
                if (Enter(f, o, sp) != velt::kOk)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                break;
            case Op::Ret:
                // Discards everything above the entry level without using the frame sizes, and
                // leaves no value of its own.
                m_sp = f.entry;
                m_left = left;
                return velt::kOk;
            case Op::RetValue:
            case Op::RetNone:
                if (Leave(f, op == Op::RetValue, sp) != velt::kOk)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                // Leave has set m_sp; the remaining budget still has to be handed back, or the
                // caller would continue with its earlier count.
                m_left = left;
                return velt::kOk;
            case Op::Push32:
                VM_PUSH(LoadLE32(o));
                break;
            case Op::Push16:
            case Op::Push8:
                // Only the immediate's bytes are written; the rest of the slot keeps what it held.
                if (size - sp < 4)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                stack[sp] = o[0];
                if (op == Op::Push16)
                    stack[sp + 1] = o[1];
                sp += 4;
                break;
            case Op::PushRef:
            {
                std::uint32_t w = LoadLE32(o);
                if (BindRef(at, module, &w) != velt::kOk)
                    VM_FAIL(velt::kScriptCannotBind, 0);
                VM_PUSH(w);
                break;
            }
            case Op::Param:
                // Pushes the parameter's address, not its value, with the offset rounded down to a
                // word: 6 gives 4. The address is checked only when a load or store uses it.
                VM_PUSH(f.params + (LoadLE16(o) & ~3u));
                break;
            case Op::Local:
                VM_PUSH(f.area1 + LoadLE16(o));
                break;
            case Op::Pop:
                VM_NEED(4);
                sp -= 4;
                break;
            case Op::Store32:
            case Op::Store16:
            case Op::Store8:
            case Op::Load32:
            case Op::Load16:
            case Op::Load8:
            case Op::Copy:
            {
                const std::uint32_t status = Access(view, op, o, sp, &bad);
                if (status != velt::kOk)
                    VM_FAIL(status, bad);
                break;
            }
            case Op::Neg:
            case Op::FNeg:
            {
                VM_NEED(4);
                std::uint8_t* slot = stack + sp - 4;
                const std::uint32_t v = LoadLE32(slot);
                // Negating as unsigned wraps 0x80000000 to itself, where a signed negation would
                // overflow.
                StoreLE32(slot, op == Op::Neg ? 0u - v : FloatBits(-F(v)));
                break;
            }
            case Op::JumpIndirect:
                // The target is not checked here; a bad one fails in the next fetch, which then
                // reports the target as the faulting address.
                VM_POP(pc);
                break;
            case Op::ArgFloat:
            case Op::Arg:
            {
                std::uint32_t v;
                VM_POP(v);
                if (PutArg(f, v, op == Op::ArgFloat) != velt::kOk)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                break;
            }
            case Op::Call:
            {
                std::uint32_t target;
                VM_POP(target);
                // Returns the status directly on failure, as CallTarget has already set m_sp and
                // the fault has been traced.
                const std::uint32_t status = CallTarget(f, module, opcode, at, target, sp, left);
                if (status != velt::kOk)
                    return status;
                // A native may have unloaded or relinked modules: the program counter is resolved
                // again before the next fetch.
                window = CodeWindow{};
                break;
            }
            default:
            {
                // The conversions rewrite the top slot; the two-operand operations and the
                // compare-and-branches take the two top slots.
                if (op < Op::Add)
                {
                    VM_NEED(4);
                    Convert(op, o[0], stack + sp - 4);
                    break;
                }
                VM_NEED(8);
                // Both operands are read while sp stays put, so a division by zero reports with
                // them still on the stack.
                const std::uint32_t a = LoadLE32(stack + sp - 8);
                const std::uint32_t b = LoadLE32(stack + sp - 4);
                if (op >= Op::Beq)
                {
                    // A branch consumes its operands whether or not it is taken.
                    sp -= 8;
                    if (BranchTaken(op, a, b))
                        pc = LoadLE32(o);
                    break;
                }
                std::uint32_t r = 0;
                if (!Arith(op, a, b, &r))
                    VM_FAIL(velt::kScriptDivideByZero, 0);
                // The result takes the lower operand's slot: with 7 below 2, Sub leaves 5 where
                // the 7 was and the stack is one word shorter.
                sp -= 4;
                StoreLE32(stack + sp - 4, r);
                break;
            }
        }
    }
}

#undef VM_FAIL
#undef VM_PUSH
#undef VM_POP
#undef VM_NEED
