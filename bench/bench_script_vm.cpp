// The script machine against a plain interpreter of the same byte code (raw pointers, no checks)
// and against Lua 5.4: (a) a loop of 20 instructions a pass, n = 500,000 (10^7 instructions, no
// budget); (b) 10^6 calls of a native with three arguments; (c) 10^6 script-to-script calls by
// label. Each checks its result against its peer before timing.
#include "support/RatioReporter.h"

#include "Common/NameHash.h"
#include "Memory/MallocMemory.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/ScriptSpace.h"
#include "datawriters/VsoAssembler.h"

// Lua's headers are plain C and declare no linkage for C++, so without this block the linker would
// look for mangled names.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace
{

constexpr std::uint32_t kLoopN = 500000;
constexpr std::uint32_t kCalls = 1000000;

// Shared by the script native and the Lua function. main clears it before each side's run and
// compares the two sums.
std::uint32_t g_nativeSum = 0;
std::uint32_t Add3(NativeCall& c)
{
    g_nativeSum += c.Arg(0) + c.Arg(1) + c.Arg(2);
    return 0;
}
// The key is the hash of the name that the .import line below uses. The last entry, with key 0 and
// no function, closes the table.
const NativeEntry kNatives[] = {{Crc32_Key("Bench_Add3"), Add3, 0}, {0, nullptr, 0xFFFFFFFFu}};

// Both loops count in local 0 and test at the bottom, so the body runs at least once and the count
// comes back as the result: 1000 in, 1000 out. The 12 in the first enter is room for three 4-byte
// arguments. Export numbers 2 and 3 are the ids that Run is given.
const char kCallsSource[] = R"(
.import Bench_Add3 "Bench_Add3"
natives:
  enter 4, 12
  local 0
  push.w 0
  st.w
ntop:
  push.w 1
  arg
  push.w 2
  arg
  push.w 3
  arg
  push.ref Bench_Add3
  callv
  local 0
  local 0
  ld.w
  push.w 1
  add
  st.w
  local 0
  ld.w
  param 0
  ld.w
  blt ntop
  local 0
  ld.w
  retv
calls:
  enter 4, 0
  local 0
  push.w 0
  st.w
ctop:
  push.ref leaf
  call
  local 0
  local 0
  ld.w
  push.w 1
  add
  st.w
  local 0
  ld.w
  param 0
  ld.w
  blt ctop
  local 0
  ld.w
  retv
leaf:
  enter 0, 0
  ret
.export func 2 natives
.export func 3 calls
)";

struct Machine
{
    MallocMemory images;
    std::unique_ptr<ScriptSpace> space = std::make_unique<ScriptSpace>();
    std::vector<std::uint8_t> pool = std::vector<std::uint8_t>(32768);
    std::vector<std::uint8_t> dataPool = std::vector<std::uint8_t>(71680);
    std::vector<std::uint8_t> loopFile;
    std::vector<std::uint8_t> callsFile;
    CVELT_ScriptModule* loop = nullptr;
    CVELT_ScriptModule* calls = nullptr;
    CVELT_VM* vm = nullptr;

    // The store and the manager are opened first and the natives registered before the modules
    // load, since the calls module imports one. The machine is created only if both modules are
    // usable.
    bool Open()
    {
        CVELT_ScriptManager& m = CVELT_ScriptManager::Get();
        DataStore::Get().Open(dataPool.data(), 71680, *space);
        m.Open(pool.data(), 32768, &images, *space);
        m.RegisterNatives(kNatives);
        std::ifstream in(KVT_BENCH_DATA "/loop.vsa");
        std::stringstream text;
        text << in.rdbuf();
        VsoAssembly a = VsoAssemble(text.str());
        VsoAssembly b = VsoAssemble(kCallsSource);
        if (!a.error.empty() || !b.error.empty())
        {
            std::fprintf(stderr, "bench_script_vm: %s%s\n", a.error.c_str(), b.error.c_str());
            return false;
        }
        loopFile = a.writer.Write();
        callsFile = b.writer.Write();
        loop = m.Slot(0);
        calls = m.Slot(1);
        loop->OnLoad(loopFile.data(), static_cast<std::uint32_t>(loopFile.size()));
        calls->OnLoad(callsFile.data(), static_cast<std::uint32_t>(callsFile.size()));
        if (!loop->IsUsable() || !calls->IsUsable() || CVELT_VM::Create(&m, 1024, &vm) != 0)
            return false;
        // Zero means no budget, so the loop of 10^7 instructions is not cut short.
        vm->SetInstructionBudget(0);
        return true;
    }
    // Runs one export with n as its single parameter. A failed run gives 0xFFFFFFFF, which none of
    // the results expected in main can equal.
    std::uint32_t Run(CVELT_ScriptModule* module, std::uint32_t id, std::uint32_t n)
    {
        std::uint32_t param[1] = {n};
        std::uint32_t result = 0;
        if (CVELT_VM::ExecuteScript(id, vm, module, param, &result) != 0)
            return 0xFFFFFFFF;
        return result;
    }
};

Machine g_machine;

// The same byte code on a plain switch over raw pointers: the linked copy's code, addresses taken
// as offsets into a flat memory holding the stack.
std::uint32_t PlainLoop(const std::uint8_t* code, std::uint32_t codeBase, std::uint32_t n)
{
    std::uint32_t memory[64] = {};
    auto* mem = reinterpret_cast<std::uint8_t*>(memory);
    memory[0] = n; // the parameter at address 0
    // The stack starts just above the parameter, which takes bytes 0 to 3.
    std::uint32_t sp = 4;
    std::uint32_t area1 = 0;
    const std::uint32_t params = 0;
    const std::uint8_t* pc = code;
    std::uint32_t a = 0;
    // Operands are little-endian: bytes 34 12 in hex read as 0x1234.
    auto u16 = [](const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); };
    // Operands follow one-byte opcodes and may lie at odd addresses, so the word is copied out
    // rather than read through a cast pointer.
    auto u32 = [](const std::uint8_t* p)
    {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    auto at = [&](std::uint32_t address) -> std::uint32_t&
    { return *reinterpret_cast<std::uint32_t*>(mem + address); };
    for (;;)
    {
        switch (*pc++)
        {
            // Opens the frame: locals begin at the current sp, with their size rounded down to
            // whole words. With sp 4 and size 4, area1 is 4 and sp becomes 8. Two 16-bit operands
            // are skipped, though only the first is used.
            case 0:
                a = u16(pc);
                area1 = sp;
                sp += a & ~3u;
                pc += 4;
                break;
            case 2:
                at(sp) = u32(pc);
                sp += 4;
                pc += 4;
                break;
            // The value is on top and its address below it: with 4 and 9 on the stack, the word at
            // address 4 becomes 9 and both are popped.
            case 15:
                at(at(sp - 8)) = at(sp - 4);
                sp -= 8;
                break;
            // Replaces the address on top with the word it points to, so sp stays put.
            case 24:
                at(sp - 4) = at(at(sp - 4));
                break;
            // Pushes an address, not a value; offset 0 is where n was put, and a load must follow
            // to read it.
            case 73:
                at(sp) = params + (u16(pc) & ~3u);
                sp += 4;
                pc += 2;
                break;
            case 74:
                at(sp) = area1 + u16(pc);
                sp += 4;
                pc += 2;
                break;
            case 76:
                at(sp - 8) += at(sp - 4);
                sp -= 4;
                break;
            case 89:
                at(sp - 8) &= at(sp - 4);
                sp -= 4;
                break;
            // Compares as signed and pops both words. The jump target is an address in script
            // space, so the base is taken off first: target 0x1010 with base 0x1000 lands at code
            // + 16. If not taken, the 4-byte operand is stepped over.
            case 116:
            {
                const bool take =
                    static_cast<std::int32_t>(at(sp - 8)) < static_cast<std::int32_t>(at(sp - 4));
                sp -= 8;
                pc = take ? code + (u32(pc) - codeBase) : pc + 4;
                break;
            }
            case 67:
                return at(sp - 4);
            // An opcode outside this small set ends the run with a value that fails main's
            // comparison.
            default:
                return 0xFFFFFFFF;
        }
    }
}

// Sums i & 7 for i from 0 to n - 1, the figure that main compares with both interpreters.
const char kLuaLoop[] = "local n = ... local s = 0 for i = 0, n - 1 do s = s + (i & 7) end return s";
const char kLuaNative[] = "local n, f = ... for i = 1, n do f(1, 2, 3) end return n";
const char kLuaCalls[] = "local n = ... local function g() end for i = 1, n do g() end return n";

int LuaAdd3(lua_State* L)
{
    // Lua numbers arguments from 1. The 0 returned below is the count of results, so the call
    // leaves none.
    g_nativeSum +=
        static_cast<std::uint32_t>(lua_tointeger(L, 1) + lua_tointeger(L, 2) + lua_tointeger(L, 3));
    return 0;
}

lua_State* g_lua = nullptr;
int g_loopRef = 0;
int g_nativeRef = 0;
int g_callsRef = 0;

// Loading leaves the compiled chunk on the Lua stack; luaL_ref pops it and keeps it in the
// registry under the returned number. Compiling is therefore done once, outside the timed loops.
int LuaChunk(const char* text)
{
    luaL_loadstring(g_lua, text);
    return luaL_ref(g_lua, LUA_REGISTRYINDEX);
}

// Pushes the chunk and then its arguments in order; lua_call removes them all and leaves exactly
// one result. Popping that keeps the stack level however often the benchmark repeats this.
long long LuaRun(int ref, long long n, bool withNative)
{
    lua_rawgeti(g_lua, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(g_lua, n);
    int args = 1;
    if (withNative)
    {
        lua_pushcfunction(g_lua, LuaAdd3);
        args = 2;
    }
    lua_call(g_lua, args, 1);
    const long long r = lua_tointeger(g_lua, -1);
    lua_pop(g_lua, 1);
    return r;
}

// The address serves twice: it is resolved to a raw pointer for PlainLoop and is also the base
// subtracted from jump targets.
std::uint32_t LoopEntry()
{
    std::uint32_t address = 0;
    std::int32_t kind = 0;
    CVELT_ScriptManager::Get().FindExport(g_machine.loop, 1, &address, &kind);
    return address;
}

void BM_VmLoop(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_machine.Run(g_machine.loop, 1, kLoopN));
}
BENCHMARK(BM_VmLoop)->Unit(benchmark::kMillisecond);

void BM_PlainLoop(benchmark::State& state)
{
    const std::uint32_t entry = LoopEntry();
    // Resolved once before timing, so the loop measures only the interpreting.
    const std::uint8_t* code = g_machine.space->Resolve(entry, 1, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainLoop(code, entry, kLoopN));
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

void BM_LuaLoop(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LuaRun(g_loopRef, kLoopN, false));
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);

void BM_VmNativeCalls(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_machine.Run(g_machine.calls, 2, kCalls));
}
BENCHMARK(BM_VmNativeCalls)->Unit(benchmark::kMillisecond);

void BM_LuaNativeCalls(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LuaRun(g_nativeRef, kCalls, true));
}
BENCHMARK(BM_LuaNativeCalls)->Unit(benchmark::kMillisecond);

void BM_VmScriptCalls(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_machine.Run(g_machine.calls, 3, kCalls));
}
BENCHMARK(BM_VmScriptCalls)->Unit(benchmark::kMillisecond);

void BM_LuaScriptCalls(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LuaRun(g_callsRef, kCalls, false));
}
BENCHMARK(BM_LuaScriptCalls)->Unit(benchmark::kMillisecond);

// Divides CPU times: 30 against 10 gives 3.0. A benchmark that did not run, say because of a
// filter, reads as 0 from the map, and a peer of 0 gives a ratio of 0 instead of a division by
// zero.
void Ratio(kvtbench::RatioReporter& r, const char* what, const char* ours, const char* peer, double mark)
{
    const double a = r.cpu[ours];
    const double b = r.cpu[peer];
    const double ratio = b > 0 ? a / b : 0.0;
    kvtbench::PrintRatio(std::string(what) + ", " + ours + " / " + peer, ratio, mark);
}

} // namespace

int main(int argc, char** argv)
{
    // The modules must be loaded and the Lua chunks compiled before the checks and the benchmarks,
    // which reach them through globals.
    if (!g_machine.Open())
        return 1;
    g_lua = luaL_newstate();
    luaL_openlibs(g_lua);
    g_loopRef = LuaChunk(kLuaLoop);
    g_nativeRef = LuaChunk(kLuaNative);
    g_callsRef = LuaChunk(kLuaCalls);
    // Results against the peers before any timing.
    const std::uint32_t entry = LoopEntry();
    const std::uint32_t vm = g_machine.Run(g_machine.loop, 1, kLoopN);
    const std::uint32_t plain = PlainLoop(g_machine.space->Resolve(entry, 1, false), entry, kLoopN);
    const long long lua = LuaRun(g_loopRef, kLoopN, false);
    // Cleared before each side, so both sums cover just 1000 calls of 1 + 2 + 3, or 6000.
    g_nativeSum = 0;
    const std::uint32_t calls = g_machine.Run(g_machine.calls, 2, 1000);
    const std::uint32_t sumVm = g_nativeSum;
    g_nativeSum = 0;
    LuaRun(g_nativeRef, 1000, true);
    // The expected sum: 500,000 passes are 62,500 rounds of 0 to 7, each adding 28, which makes
    // 1,750,000. The fixed number also catches the case where all three agree on a wrong result.
    if (vm != plain || vm != static_cast<std::uint32_t>(lua) || vm != 1750000 || calls != 1000 ||
        sumVm != g_nativeSum || g_machine.Run(g_machine.calls, 3, 1000) != 1000)
    {
        std::fprintf(stderr, "bench_script_vm: results differ (machine %u, plain %u, Lua %lld)\n", vm, plain,
                     lua);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    Ratio(reporter, "loop, 10^7 instructions", "BM_VmLoop", "BM_PlainLoop", 2.0);
    Ratio(reporter, "loop, per pass", "BM_VmLoop", "BM_LuaLoop", 6.0);
    // One iteration is 500,000 passes of 20 instructions, which is the 10^7 named in the label, so
    // the time needs no scaling by count.
    const double ms = reporter.cpu["BM_VmLoop"];
    kvtbench::PrintRatio("loop in ms per 10^7 instructions", ms, 100);
    Ratio(reporter, "10^6 native calls with 3 arguments", "BM_VmNativeCalls", "BM_LuaNativeCalls", 3.0);
    Ratio(reporter, "10^6 script calls by label", "BM_VmScriptCalls", "BM_LuaScriptCalls", 3.0);
    benchmark::Shutdown();
    lua_close(g_lua);
    return 0;
}
