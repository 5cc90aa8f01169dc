/*
 * Runs assembled scripts on a script manager and DataStore of their own and records what they
 * call. A test makes a VeltRig, turns source into a module file with Assemble, places it in a slot
 * with Link and executes a function with Run. The recording natives append to one global list,
 * which each new rig empties, so rigs that overlap would share it. TraceCapture gathers debug text
 * in the same way, through a global list and a hook.
 */
#include "VELT/VeltTestSupport.h"

#include "Common/NameHash.h"
#include "VELT/DebugTrace.h"
#include "VELT/Script/FENatives.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

std::vector<NativeRecord> g_records;

// Copies the argument words into the global list and returns their sum, which wraps at 32 bits:
// 0xFFFFFFFF and 2 give 1.
std::uint32_t Record(const char* name, NativeCall& c)
{
    NativeRecord r{name, {}};
    for (std::uint32_t i = 0; i < c.count; ++i)
        r.words.push_back(c.Arg(i));
    g_records.push_back(r);
    std::uint32_t sum = 0;
    for (std::uint32_t w : r.words)
        sum += w;
    return sum;
}

std::uint32_t RecSum(NativeCall& c)
{
    return Record("Rec_Sum", c);
}

std::uint32_t RecEcho(NativeCall& c)
{
    Record("Rec_Echo", c);
    return c.Arg(0);
}

// Takes the running module's window away, as a native that unloads or remounts its loadset does:
// a remount that delivers nothing leaves the module unusable.
std::uint32_t RecDrop(NativeCall& c)
{
    if (c.module)
        c.module->OnLoad(nullptr, 0);
    return 0;
}

// Runs function word 0 of the module with word 1 as its parameter, nested on the same machine.
std::uint32_t RecRun(NativeCall& c)
{
    std::uint32_t parameter[1] = {c.Arg(1)};
    std::uint32_t result = 0;
    const std::uint32_t status = CVELT_VM::ExecuteScript(c.Arg(0), c.vm, c.module, parameter, &result);
    // Recorded after the nested run returns, so natives called inside it stand earlier in the
    // list. The depth is the one left once the nested call is over.
    g_records.push_back({"Rec_Run", {status, c.vm->Depth()}});
    return result;
}

const NativeEntry kRecording[] = {{Crc32_Key("Rec_Sum"), RecSum, 0},   {Crc32_Key("Rec_Echo"), RecEcho, 0},
                                  {Crc32_Key("Rec_Null"), nullptr, 0}, {Crc32_Key("Rec_Drop"), RecDrop, 0},
                                  {Crc32_Key("Rec_Run"), RecRun, 0},   {0, nullptr, 0xFFFFFFFFu}};

} // namespace

std::vector<NativeRecord>& RecordedNatives()
{
    return g_records;
}

// The span covers the whole array, the closing row with key 0 and no function included.
std::span<const NativeEntry> RecordingNatives()
{
    return kRecording;
}

// An assembly error is reported as a test failure and gives an empty vector; the caller is not
// stopped.
std::vector<std::uint8_t> Assemble(std::string_view source)
{
    VsoAssembly a = VsoAssemble(source);
    EXPECT_EQ(a.error, "") << "line " << a.errorLine;
    if (!a.error.empty())
        return {};
    return a.writer.Write();
}

// The store is opened before the manager in the same script space, and the destructor closes them
// in the opposite order. Without natives, neither table is registered here.
VeltRig::VeltRig(bool natives)
    : dataPool(new std::uint8_t[kDataStorePool]), scriptPool(new std::uint8_t[kScriptPool])
{
    // Stale bytes in the pools show any read of memory nobody cleared.
    std::memset(dataPool.get(), 0xA5, kDataStorePool);
    std::memset(scriptPool.get(), 0xA5, kScriptPool);
    g_records.clear();
    store.Open(dataPool.get(), kDataStorePool, *space);
    manager.Open(scriptPool.get(), kScriptPool, &images, *space);
    if (natives)
    {
        manager.RegisterNatives(FENatives::Table());
        manager.RegisterNatives(RecordingNatives());
    }
}

VeltRig::~VeltRig()
{
    manager.Close();
    store.Close();
    // Counted after both have closed, so an image or window still there is a leak.
    EXPECT_EQ(images.Live(), 0u) << "module images left allocated";
    EXPECT_EQ(space->WindowCount(), 0) << "windows left mapped";
}

CVELT_ScriptModule* VeltRig::Link(const std::vector<std::uint8_t>& file)
{
    for (int i = 0; i < CVELT_ScriptManager::kSlots; ++i)
    {
        CVELT_ScriptModule* m = manager.Slot(i);
        // A slot with a non-zero link status is passed over even when it holds no module, so the
        // result of an earlier failed link is not overwritten.
        if (!m->IsOccupied() && !m->IsUsable() && m->Image() == nullptr && m->LinkStatus() == 0)
        {
            // Hands the bytes straight to the module, without a resource request. The module is
            // returned even if linking fails, so the caller has to look at its status.
            m->OnLoad(const_cast<std::uint8_t*>(file.data()), static_cast<std::uint32_t>(file.size()));
            return m;
        }
    }
    ADD_FAILURE() << "no slot left";
    return nullptr;
}

// Each run gets a fresh machine and destroys it before returning. If the machine cannot be
// created, that status is returned and the script never starts.
std::uint32_t VeltRig::Run(CVELT_ScriptModule* module, std::uint32_t id, std::vector<std::uint32_t> params,
                           std::uint32_t* result, std::uint32_t stackBytes, std::uint32_t budget)
{
    CVELT_VM* vm = nullptr;
    const std::uint32_t created = CVELT_VM::Create(&manager, stackBytes, &vm);
    if (created)
        return created;
    vm->SetInstructionBudget(budget);
    const std::uint32_t status = CVELT_VM::ExecuteScript(id, vm, module, params, result);
    // Checked whatever the status: a script that fails must also unwind its frames and give back
    // its stack.
    EXPECT_EQ(vm->Depth(), 0u);
    EXPECT_EQ(vm->StackPointer(), vm->StackBase());
    CVELT_VM::Destroy(&manager, vm);
    return status;
}

namespace
{
std::vector<std::string> g_trace;
// The hook is a plain function with no object behind it, so the lines go to a global; each text is
// copied.
void TraceHook(const char* text)
{
    g_trace.push_back(text);
}
} // namespace

TraceCapture::TraceCapture()
{
    g_trace.clear();
    DebugTraceSetHook(TraceHook);
}

TraceCapture::~TraceCapture()
{
    // The hook goes first, so nothing is added once the list is emptied. References from lines()
    // show an empty list afterwards.
    DebugTraceSetHook(nullptr);
    g_trace.clear();
}

const std::vector<std::string>& TraceCapture::lines() const
{
    return g_trace;
}
