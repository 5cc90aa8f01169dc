// CVELT_VM: the stack machine that runs the byte code of linked script modules.
//
// A machine is one of 8 host-side slots {depth, stack pointer, base, end}; its stack is a block of
// the script manager's kit heap, zeroed at Create, and grows upwards in 32-bit slots. Every fetch,
// load, store, jump target and native argument is a script address resolved through the script
// space, and the stack is bounded at both ends. A fault ends the whole script: the outermost
// ExecuteScript returns the status (bad address, stack bounds, division by zero, call depth above
// 256, instruction budget spent) with the depth and stack pointer restored, and the kit's trace
// gets one line.
#pragma once

#include "VELT/Script/NativeCall.h"

#include <cstdint>
#include <span>

class CVELT_ScriptManager;
class CVELT_ScriptModule;
class ScriptSpace;

class CVELT_VM
{
public:
    static constexpr int kSlots = 8;
    static constexpr std::uint32_t kMaxDepth = 256;
    static constexpr std::uint32_t kDefaultBudget = 10000000;

    // 0, 0x80040015 when the stack cannot be allocated, 0x80040016 when no slot is free.
    static std::uint32_t Create(CVELT_ScriptManager* manager, std::uint32_t stackSize, CVELT_VM** out);
    // 0, or 0x80040017 when vm is not a machine of manager.
    static std::uint32_t Destroy(CVELT_ScriptManager* manager, CVELT_VM* vm);
    static void DestroyAll(CVELT_ScriptManager* manager);

    // Runs the export functionId of module (or, with no module, looks the id up among the natives).
    // The parameter words are copied onto the stack, where opcode 73 reaches them, and copied back
    // afterwards. result receives the word at the stack pointer after the call.
    static std::uint32_t ExecuteScript(std::uint32_t functionId, CVELT_VM* vm, CVELT_ScriptModule* module,
                                       std::span<std::uint32_t> parameters, std::uint32_t* result);

    // Instructions each outermost ExecuteScript may run; 0 for no limit.
    void SetInstructionBudget(std::uint32_t budget) { m_budget = budget; }
    std::uint32_t InstructionBudget() const { return m_budget; }

    std::uint32_t Depth() const { return m_depth; }
    std::uint32_t StackPointer() const { return m_base + m_sp; }
    std::uint32_t StackBase() const { return m_base; }
    std::uint32_t StackEnd() const { return m_base + m_size; }
    CVELT_ScriptManager* Manager() const { return m_manager; }

private:
    struct Frame;

    std::uint32_t Run(std::uint32_t pc, std::uint32_t parameters, CVELT_ScriptModule* module);
    std::uint32_t Fault(std::uint32_t status, std::uint32_t pc, std::uint32_t address);
    std::uint32_t CallNative(const NativeEntry* entry, Frame& f, CVELT_ScriptModule* module,
                             std::uint8_t opcode, std::uint32_t pc);
    // The steps of Run that leave the dispatch: each returns 0 or the status that ends the run.
    std::uint32_t Enter(Frame& f, const std::uint8_t* o, std::uint32_t& sp);
    std::uint32_t Leave(const Frame& f, bool value, std::uint32_t& sp);
    std::uint32_t BindRef(std::uint32_t at, CVELT_ScriptModule* module, std::uint32_t* word);
    std::uint32_t PutArg(Frame& f, std::uint32_t v, bool isFloat);
    std::uint32_t CallTarget(Frame& f, CVELT_ScriptModule* module, std::uint8_t opcode, std::uint32_t at,
                             std::uint32_t target, std::uint32_t& sp, std::uint32_t& left);
    std::uint32_t FaultWith(std::uint32_t sp, std::uint32_t status, std::uint32_t at);

    bool m_inUse = false;
    CVELT_ScriptManager* m_manager = nullptr;
    ScriptSpace* m_space = nullptr;
    std::uint8_t* m_stack = nullptr; // host bytes of the stack block
    std::uint32_t m_base = 0;        // script address of the stack
    std::uint32_t m_size = 0;
    std::uint32_t m_sp = 0; // bytes above the base
    std::uint32_t m_depth = 0;
    std::uint32_t m_budget = kDefaultBudget;
    std::uint32_t m_left = 0;
    bool m_limited = false;
    std::uint32_t m_pending = 0; // a fault of a nested run, ending the native's caller too
};
