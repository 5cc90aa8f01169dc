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

CVELT_VM g_machines[CVELT_VM::kSlots];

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
    FloatToInt,
    IntToFloat,
    Extend32Signed,
    Extend32Zero,
    Extend16Signed,
    Extend16Zero,
    SkipOperand,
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
    for (int i : {36, 39, 43, 46, 42, 49})
        t[i] = Op::SkipOperand;
    t[50] = Op::FNeg;
    t[51] = Op::Neg;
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
        case Op::Copy:
            return 3;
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
        default:
            return 0;
    }
}

// Operand bytes of every opcode byte, looked up once per instruction.
constexpr std::array<std::uint8_t, 256> MakeOperandBytes()
{
    std::array<std::uint8_t, 256> t{};
    for (std::size_t i = 0; i < kDispatch.size(); ++i)
        t[i] = static_cast<std::uint8_t>(OperandBytes(kDispatch[i]));
    return t;
}

constexpr std::array<std::uint8_t, 256> kOperandBytes = MakeOperandBytes();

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
    if ((word & 0xFF) != 0xFF || !module)
        return false;
    std::int32_t value = static_cast<std::int32_t>(word >> 8);
    if (value & 0x800000)
        value -= 0x1000000;
    const std::int32_t i = (value - 1) >> 1;
    if (i < 0 || static_cast<std::uint32_t>(i) >= module->ImportCount())
        return false;
    *index = static_cast<std::uint32_t>(i);
    return true;
}

} // namespace

// One activation: its frame areas and its outgoing arguments.
struct CVELT_VM::Frame
{
    std::uint32_t entry; // stack bytes at entry
    std::uint32_t a = 0; // frame size A of enter
    std::uint32_t b = 0; // frame size B of enter
    std::uint32_t area1; // locals, script address
    std::uint32_t area2; // outgoing arguments, script address
    std::uint32_t out;   // next outgoing slot, script address
    std::uint32_t count = 0;
    std::uint32_t floatMask = 0;
    std::uint32_t params; // the activation's parameters, script address
};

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
    std::memset(stack, 0, stackSize);
    *vm = CVELT_VM{};
    vm->m_inUse = true;
    vm->m_manager = manager;
    vm->m_space = manager->Space();
    vm->m_stack = static_cast<std::uint8_t*>(stack);
    vm->m_base = manager->Heap().WordOf(stack);
    vm->m_size = stackSize & ~3u;
    if (out)
        *out = vm;
    return velt::kOk;
}

std::uint32_t CVELT_VM::Destroy(CVELT_ScriptManager* manager, CVELT_VM* vm)
{
    for (CVELT_VM& m : g_machines)
        if (&m == vm && m.m_inUse && m.m_manager == manager)
        {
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
    if (functionId == 0)
        return velt::kOk;
    if (!vm || !vm->m_inUse)
        return velt::kScriptUnknownMachine;
    CVELT_ScriptManager* manager = vm->m_manager;
    std::uint32_t entry = 0;
    if (module)
    {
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

    const bool outermost = vm->m_depth == 0;
    const std::uint32_t savedSp = vm->m_sp;
    const std::uint32_t savedDepth = vm->m_depth;
    if (outermost)
    {
        vm->m_left = vm->m_budget;
        vm->m_limited = vm->m_budget != 0;
        vm->m_pending = 0;
    }
    std::uint32_t status = velt::kOk;
    const std::uint64_t paramBytes = std::uint64_t{parameters.size()} * 4;
    const std::uint32_t paramAt = vm->m_sp;
    if (paramBytes > vm->m_size - vm->m_sp)
        status = vm->Fault(velt::kScriptStackBounds, entry, 0);
    else
    {
        for (std::size_t i = 0; i < parameters.size(); ++i)
            StoreLE32(vm->m_stack + paramAt + 4 * i, parameters[i]);
        vm->m_sp += static_cast<std::uint32_t>(paramBytes);
        ++vm->m_depth;
        if (vm->m_depth > kMaxDepth)
            status = vm->Fault(velt::kScriptCallDepth, entry, 0);
        else
            status = vm->Run(entry, vm->m_base + paramAt, module);
        for (std::size_t i = 0; i < parameters.size(); ++i)
            parameters[i] = LoadLE32(vm->m_stack + paramAt + 4 * i);
    }
    if (status == velt::kOk && result)
        *result = vm->m_sp + 4 <= vm->m_size ? LoadLE32(vm->m_stack + vm->m_sp) : 0;
    else if (result)
        *result = 0;
    if (status != velt::kOk && !outermost && IsFault(status))
        vm->m_pending = status;
    vm->m_depth = savedDepth;
    vm->m_sp = outermost ? 0 : savedSp;
    if (outermost)
    {
        vm->m_pending = 0;
    }
    return status;
}

std::uint32_t CVELT_VM::CallNative(const NativeEntry* native, Frame& f, CVELT_ScriptModule* module,
                                   std::uint8_t opcode, std::uint32_t pc)
{
    if (!native || !native->function)
        return Fault(velt::kScriptCannotBind, pc, 0);
    if (opcode == 122)
        return velt::kOk;
    const std::uint32_t from = f.area2 - m_base;
    const std::uint32_t bytes = f.out - f.area2;
    if (from > m_size || bytes > m_size - from)
        return Fault(velt::kScriptStackBounds, pc, 0);
    NativeCall call;
    call.words = m_stack + from;
    call.count = bytes / 4;
    call.floatMask = f.floatMask;
    call.vm = this;
    call.module = module;
    call.space = m_space;
    const std::uint32_t value = native->function(call);
    if (m_pending)
        return m_pending;
    if (call.faulted)
        return Fault(velt::kScriptBadAddress, pc, call.faultAddress);
    if (opcode != 56)
    {
        if (m_size - m_sp < 4)
            return Fault(velt::kScriptStackBounds, pc, 0);
        StoreLE32(m_stack + m_sp, value);
        m_sp += 4;
    }
    return velt::kOk;
}

std::uint32_t CVELT_VM::Run(std::uint32_t pc, std::uint32_t parameters, CVELT_ScriptModule* module)
{
    Frame f;
    f.entry = m_sp;
    f.area1 = f.area2 = f.out = m_base + m_sp;
    f.params = parameters;
    ScriptSpace& space = *m_space;
    const std::uint32_t size = m_size;
    std::uint8_t* const stack = m_stack;
    std::uint32_t sp = m_sp; // bytes above the base; written back around calls and at the end
    // The budget and the code window live in locals while the activation runs; the members are
    // brought up to date around calls, which share them.
    const bool limited = m_limited;
    std::uint32_t left = m_left;
    std::uint32_t codeBase = 0;
    std::uint32_t codeSize = 0;
    const std::uint8_t* codeHost = nullptr;

#define VM_FAIL(status, address)                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        m_sp = sp;                                                                                           \
        return Fault(status, at, address);                                                                   \
    } while (0)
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
#define VM_TOP()                                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        if (sp < 4)                                                                                          \
            VM_FAIL(velt::kScriptStackBounds, 0);                                                            \
    } while (0)

    for (;;)
    {
        const std::uint32_t at = pc;
        if (limited)
        {
            if (left == 0)
                VM_FAIL(velt::kScriptBudgetSpent, 0);
            --left;
        }
        // The opcode and its operands must lie in one window; the window last used is kept.
        std::uint32_t offset = pc - codeBase;
        if (offset >= codeSize || !codeHost)
        {
            std::uint32_t base = 0;
            std::uint32_t windowSize = 0;
            if (!space.WindowOf(pc, &base, &windowSize))
                VM_FAIL(velt::kScriptBadAddress, pc);
            codeBase = base;
            codeSize = windowSize;
            codeHost = space.Resolve(base, windowSize, false);
            offset = pc - base;
        }
        const std::uint8_t* code = codeHost + offset;
        const std::uint8_t opcode = code[0];
        const Op op = opcode < kDispatch.size() ? kDispatch[opcode] : Op::Nop;
        const std::uint32_t operands = kOperandBytes[opcode];
        if (operands > codeSize - offset - 1)
            VM_FAIL(velt::kScriptBadAddress, pc + 1);
        pc += 1 + operands;
        const std::uint8_t* o = code + 1;

        switch (op)
        {
            case Op::Nop:
                break;
            case Op::Enter:
            {
                f.a = LoadLE16(o);
                f.b = LoadLE16(o + 2);
                if (f.a)
                {
                    if (size - sp < (f.a & ~3u))
                        VM_FAIL(velt::kScriptStackBounds, 0);
                    f.area1 = m_base + sp;
                    sp += f.a & ~3u;
                }
                if (f.b)
                {
                    if (size - sp < (f.b & ~3u))
                        VM_FAIL(velt::kScriptStackBounds, 0);
                    f.area2 = f.out = m_base + sp;
                    sp += f.b & ~3u;
                }
                break;
            }
            case Op::Ret:
                m_sp = f.entry;
                return velt::kOk;
            case Op::RetValue:
            {
                std::uint32_t v;
                VM_POP(v);
                const std::uint32_t drop = (f.a + f.b) & ~3u;
                if (sp < drop || size - (sp - drop) < 4)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                sp -= drop;
                StoreLE32(stack + sp, v);
                m_sp = sp;
                m_left = left;
                return velt::kOk;
            }
            case Op::RetNone:
            {
                const std::uint32_t drop = (f.a + f.b) & ~3u;
                if (sp < drop)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                m_sp = sp - drop;
                m_left = left;
                return velt::kOk;
            }
            case Op::Push32:
                VM_PUSH(LoadLE32(o));
                break;
            case Op::Push16:
                if (size - sp < 4)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                stack[sp] = o[0];
                stack[sp + 1] = o[1];
                sp += 4;
                break;
            case Op::Push8:
                if (size - sp < 4)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                stack[sp] = o[0];
                sp += 4;
                break;
            case Op::PushRef:
            {
                std::uint32_t w = LoadLE32(o);
                std::uint32_t index = 0;
                if (ImportIndexOf(w, module, &index))
                {
                    std::uint32_t address = 0;
                    std::uint32_t kind = 0;
                    if (m_manager->BindImport(module, index, &address, &kind) != velt::kOk)
                        VM_FAIL(velt::kScriptCannotBind, 0);
                    if (kind == vso::kBindData)
                    {
                        // Data imports are patched into the code so later runs see the address.
                        if (std::uint8_t* site = space.Resolve(at + 1, 4, true))
                            StoreLE32(site, address);
                        w = address;
                    }
                }
                VM_PUSH(w);
                break;
            }
            case Op::Param:
                VM_PUSH(f.params + (LoadLE16(o) & ~3u));
                break;
            case Op::Local:
                VM_PUSH(f.area1 + LoadLE16(o));
                break;
            case Op::Pop:
                if (sp < 4)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                sp -= 4;
                break;
            case Op::Store32:
            case Op::Store16:
            case Op::Store8:
            {
                std::uint32_t v;
                std::uint32_t address;
                VM_POP(v);
                VM_POP(address);
                const std::uint32_t n = op == Op::Store32 ? 4 : op == Op::Store16 ? 2 : 1;
                // A store into the stack goes straight to its bytes.
                std::uint8_t* p = address - m_base < size && n <= size - (address - m_base)
                                      ? stack + (address - m_base)
                                      : space.Resolve(address, n, true);
                if (!p)
                    VM_FAIL(velt::kScriptBadAddress, address);
                if (n == 4)
                    StoreLE32(p, v);
                else if (n == 2)
                    StoreLE16(p, v);
                else
                    p[0] = static_cast<std::uint8_t>(v);
                break;
            }
            case Op::Load32:
            case Op::Load16:
            case Op::Load8:
            {
                VM_TOP();
                std::uint8_t* slot = stack + sp - 4;
                const std::uint32_t address = LoadLE32(slot);
                const std::uint32_t n = op == Op::Load32 ? 4 : op == Op::Load16 ? 2 : 1;
                const std::uint8_t* p = address - m_base < size && n <= size - (address - m_base)
                                            ? stack + (address - m_base)
                                            : space.Resolve(address, n, false);
                if (!p)
                    VM_FAIL(velt::kScriptBadAddress, address);
                if (n == 4)
                    StoreLE32(slot, LoadLE32(p));
                else if (n == 2)
                {
                    slot[0] = p[0];
                    slot[1] = p[1];
                }
                else
                    slot[0] = p[0];
                break;
            }
            case Op::Copy:
            {
                const std::uint32_t bytes = (LoadLE16(o + 1) / 4) * 4;
                std::uint32_t source;
                std::uint32_t target;
                VM_POP(source);
                VM_POP(target);
                if (bytes)
                {
                    const std::uint8_t* from = space.Resolve(source, bytes, false);
                    if (!from)
                        VM_FAIL(velt::kScriptBadAddress, source);
                    std::uint8_t* to = space.Resolve(target, bytes, true);
                    if (!to)
                        VM_FAIL(velt::kScriptBadAddress, target);
                    std::memmove(to, from, bytes);
                }
                break;
            }
            case Op::FloatToInt:
            case Op::IntToFloat:
            case Op::Extend32Signed:
            case Op::Extend32Zero:
            case Op::Extend16Signed:
            case Op::Extend16Zero:
            {
                VM_TOP();
                std::uint8_t* slot = stack + sp - 4;
                const std::uint32_t v = LoadLE32(slot);
                const std::uint8_t n = o[0];
                switch (op)
                {
                    case Op::FloatToInt:
                        if (n == 4)
                        {
                            const float x = F(v);
                            // NaN and values outside the 32-bit range give 0x80000000.
                            const bool inRange = x >= -2147483648.0f && x < 2147483648.0f;
                            StoreLE32(slot, inRange ? static_cast<std::uint32_t>(static_cast<std::int32_t>(x))
                                                    : 0x80000000u);
                        }
                        break;
                    case Op::IntToFloat:
                        if (n == 4)
                            StoreLE32(slot, FloatBits(static_cast<float>(static_cast<std::int32_t>(v))));
                        break;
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
                    case Op::Extend16Signed:
                        if (n == 1)
                            StoreLE16(slot, static_cast<std::uint32_t>(static_cast<std::int8_t>(v)));
                        break;
                    default:
                        if (n == 1)
                            StoreLE16(slot, v & 0xFF);
                        break;
                }
                break;
            }
            case Op::SkipOperand:
                break;
            case Op::Neg:
            case Op::FNeg:
            {
                VM_TOP();
                std::uint8_t* slot = stack + sp - 4;
                const std::uint32_t v = LoadLE32(slot);
                StoreLE32(slot, op == Op::Neg ? 0u - v : FloatBits(-F(v)));
                break;
            }
            case Op::Add:
            case Op::Sub:
            case Op::Mul:
            case Op::DivSigned:
            case Op::DivUnsigned:
            case Op::ModUnsigned:
            case Op::Shl:
            case Op::Shr:
            case Op::And:
            case Op::Or:
            case Op::FAdd:
            case Op::FSub:
            case Op::FMul:
            case Op::FDiv:
            {
                if (sp < 8)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                const std::uint32_t a = LoadLE32(stack + sp - 8);
                const std::uint32_t b = LoadLE32(stack + sp - 4);
                std::uint32_t r = 0;
                switch (op)
                {
                    case Op::Add:
                        r = a + b;
                        break;
                    case Op::Sub:
                        r = a - b;
                        break;
                    case Op::Mul:
                        r = a * b;
                        break;
                    case Op::DivSigned:
                        if (b == 0)
                            VM_FAIL(velt::kScriptDivideByZero, 0);
                        r = (a == 0x80000000u && b == 0xFFFFFFFFu)
                                ? a
                                : static_cast<std::uint32_t>(static_cast<std::int32_t>(a) /
                                                             static_cast<std::int32_t>(b));
                        break;
                    case Op::DivUnsigned:
                        if (b == 0)
                            VM_FAIL(velt::kScriptDivideByZero, 0);
                        r = a / b;
                        break;
                    case Op::ModUnsigned:
                        if (b == 0)
                            VM_FAIL(velt::kScriptDivideByZero, 0);
                        r = a % b;
                        break;
                    case Op::Shl:
                        r = a << (b & 31);
                        break;
                    case Op::Shr:
                        r = a >> (b & 31);
                        break;
                    case Op::And:
                        r = a & b;
                        break;
                    case Op::Or:
                        r = a | b;
                        break;
                    case Op::FAdd:
                        r = FloatBits(F(a) + F(b));
                        break;
                    case Op::FSub:
                        r = FloatBits(F(a) - F(b));
                        break;
                    case Op::FMul:
                        r = FloatBits(F(a) * F(b));
                        break;
                    default:
                        r = FloatBits(F(a) / F(b));
                        break;
                }
                sp -= 4;
                StoreLE32(stack + sp - 4, r);
                break;
            }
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
            {
                if (sp < 8)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                const std::uint32_t a = LoadLE32(stack + sp - 8);
                const std::uint32_t b = LoadLE32(stack + sp - 4);
                sp -= 8;
                const auto sa = static_cast<std::int32_t>(a);
                const auto sb = static_cast<std::int32_t>(b);
                bool take = false;
                switch (op)
                {
                    case Op::Beq:
                        take = a == b;
                        break;
                    case Op::Bne:
                        take = a != b;
                        break;
                    case Op::Bge:
                        take = sa >= sb;
                        break;
                    case Op::Bgeu:
                        take = a >= b;
                        break;
                    case Op::Bgt:
                        take = sa > sb;
                        break;
                    case Op::Bgtu:
                        take = a > b;
                        break;
                    case Op::Ble:
                        take = sa <= sb;
                        break;
                    case Op::Bleu:
                        take = a <= b;
                        break;
                    case Op::Blt:
                        take = sa < sb;
                        break;
                    case Op::Bltu:
                        take = a < b;
                        break;
                    case Op::FBne:
                        take = !(F(a) == F(b));
                        break;
                    case Op::FBge:
                        take = F(a) >= F(b);
                        break;
                    case Op::FBgt:
                        take = F(a) > F(b);
                        break;
                    case Op::FBle:
                        take = F(a) <= F(b);
                        break;
                    default:
                        take = F(a) < F(b);
                        break;
                }
                if (take)
                    pc = LoadLE32(o);
                break;
            }
            case Op::JumpIndirect:
                VM_POP(pc);
                break;
            case Op::ArgFloat:
            case Op::Arg:
            {
                std::uint32_t v;
                VM_POP(v);
                const std::uint32_t slot = f.out - m_base;
                if (slot > size || size - slot < 4)
                    VM_FAIL(velt::kScriptStackBounds, 0);
                StoreLE32(stack + slot, v);
                if (op == Op::ArgFloat && f.count < 32)
                    f.floatMask |= 1u << f.count;
                f.out += 4;
                ++f.count;
                break;
            }
            case Op::Call:
            {
                std::uint32_t target;
                VM_POP(target);
                std::uint32_t index = 0;
                std::uint32_t address = target;
                std::uint32_t kind = 0;
                bool byImport = false;
                if (ImportIndexOf(target, module, &index))
                {
                    if (m_manager->BindImport(module, index, &address, &kind) != velt::kOk)
                        VM_FAIL(velt::kScriptCannotBind, 0);
                    byImport = true;
                    if (kind != vso::kBindScript &&
                        (address == 0 || address == 0xFFFFFFFFu || kind == vso::kBindData))
                        VM_FAIL(velt::kScriptCannotBind, 0);
                }
                std::uint32_t status = velt::kOk;
                m_sp = sp;
                m_left = left;
                if (address >= ScriptSpace::kNativeBase && !(byImport && kind == vso::kBindScript))
                {
                    const NativeEntry* native = m_manager->NativeAt(address);
                    if (!native || !native->function)
                        VM_FAIL(velt::kScriptCannotBind, 0);
                    status = CallNative(native, f, module, opcode, at);
                    sp = m_sp;
                }
                else
                {
                    if (++m_depth > kMaxDepth)
                    {
                        --m_depth;
                        VM_FAIL(velt::kScriptCallDepth, 0);
                    }
                    status = Run(address, f.area2, module);
                    --m_depth;
                    sp = m_sp;
                    if (status == velt::kOk && byImport)
                    {
                        if (size - sp < 4)
                            VM_FAIL(velt::kScriptStackBounds, 0);
                        sp += 4;
                    }
                }
                left = m_left;
                if (status != velt::kOk)
                {
                    m_sp = sp;
                    return status;
                }
                f.out = f.area2;
                f.count = 0;
                f.floatMask = 0;
                // A native may have unloaded or relinked modules: the program counter is resolved
                // again before the next fetch.
                codeHost = nullptr;
                codeSize = 0;
                break;
            }
        }
    }
#undef VM_FAIL
#undef VM_PUSH
#undef VM_POP
#undef VM_TOP
}
