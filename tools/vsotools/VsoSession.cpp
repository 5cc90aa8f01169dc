/*
 * Builds the environment a module needs to link and run, and takes it down again. Start brings up
 * the file library, the resource manager, two heaps, the DataStore and the script manager in that
 * order; Load then mounts the file's folder and links the module. The managers are process-wide
 * singletons, so one session may be live at a time. The destructor closes users before the memory
 * they use, which is why callers must be done with the module by then.
 */
#include "VsoSession.h"

#include "Common/NameHash.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/FENatives.h"
#include "VELT/VeltStatus.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

namespace
{

constexpr std::uint32_t kDataStorePool = 71680;
constexpr std::uint32_t kScriptPool = 32768;

std::uint32_t TestEcho(NativeCall& c)
{
    std::printf("native Test_Echo %u", c.count);
    for (std::uint32_t i = 0; i < c.count; ++i)
        std::printf(" 0x%08X", c.Arg(i));
    std::printf("\n");
    return c.Arg(0);
}

// The sum wraps at 32 bits: 0xFFFFFFFF and 2 give 1. With no words it is 0.
std::uint32_t TestSum(NativeCall& c)
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < c.count; ++i)
        sum += c.Arg(i);
    return sum;
}

// The float sum goes back as its bit pattern, as results are plain words: 1.5 and 2.25 give 3.75,
// returned as 0x40700000.
std::uint32_t TestFAdd(NativeCall& c)
{
    return FloatBits(c.FloatArg(0) + c.FloatArg(1));
}

// The nested status is printed but not handed to the calling script, which sees just the result
// word.
std::uint32_t TestRun(NativeCall& c)
{
    std::uint32_t parameter[1] = {c.Arg(1)};
    std::uint32_t result = 0;
    const std::uint32_t status = CVELT_VM::ExecuteScript(c.Arg(0), c.vm, c.module, parameter, &result);
    std::printf("native Test_Run status 0x%08X\n", status);
    return result;
}

// The last row closes the table. Test_Null has a null function too, so a null function does not by
// itself mark the end.
const NativeEntry kTestNatives[] = {
    {Crc32_Key("Test_Echo"), TestEcho, 0}, {Crc32_Key("Test_Sum"), TestSum, 0},
    {Crc32_Key("Test_FAdd"), TestFAdd, 0}, {Crc32_Key("Test_Run"), TestRun, 0},
    {Crc32_Key("Test_Null"), nullptr, 0},  {0, nullptr, 0xFFFFFFFFu},
};

// Keeps library messages on stderr, apart from the result lines on stdout, and drops the "alert"
// channel.
void PrintHook(const char* channel, const char* text)
{
    if (std::strcmp(channel, "alert") != 0)
        std::fprintf(stderr, "%s: %s", channel, text);
}

} // namespace

VsoSession::VsoSession() = default;

VsoSession::~VsoSession()
{
    if (!m_started)
        return;
    // Both managers work inside the pools and the script space, so they close before the pools are
    // freed; m_space itself goes after this body has run.
    CVELT_ScriptManager::Get().Close();
    DataStore::Get().Close();
    if (m_mount)
    {
        // Waiting after the unmount lets outstanding work finish before the file library shuts
        // down.
        ResourceManager::UnmountFolder(m_mount);
        ResourceManager::WaitForLoads();
    }
    // The interned names stay with the resource manager to the end of the process.
    FILESYS_shutdown();
    m_pools.Free(m_dataPool, "vsorun", 0);
    m_pools.Free(m_scriptPool, "vsorun", 0);
    m_pools.Close();
    m_images.Close();
}

bool VsoSession::Start(VsoNatives natives, const std::string& root)
{
    host::FilesSetDataRoot(root.empty() ? host::FilesCurrentDirectory() : root);
    if (!FILESYS_init(64, 0, 64))
        return false;
    ResourceManager::Reset();
    // Static because the resource manager holds on to this allocator after the session is gone.
    static MallocMemory names;
    ResourceManager::SetAllocator(&names);
    ResourceManager::SetPrintHook(PrintHook);
    // Set before the heaps are opened, so that a later failure in Start still gets the
    // destructor's cleanup.
    m_started = true;
    if (!m_pools.Open(kDataStorePool + kScriptPool + 1024, "vsorun pools") ||
        !m_images.Open(4u << 20, "vsorun images"))
        return false;
    m_dataPool = m_pools.Alloc(kDataStorePool, "vsorun", 1);
    m_scriptPool = m_pools.Alloc(kScriptPool, "vsorun", 2);
    if (!m_dataPool || !m_scriptPool)
        return false;
    DataStore::Get().Open(m_dataPool, kDataStorePool, *m_space);
    CVELT_ScriptManager& manager = CVELT_ScriptManager::Get();
    manager.Open(m_scriptPool, kScriptPool, &m_images, *m_space);
    if (natives != VsoNatives::None)
        manager.RegisterNatives(FENatives::Table());
    if (natives == VsoNatives::All)
        manager.RegisterNatives(kTestNatives);
    return true;
}

std::string LinkRefusal(std::uint32_t status)
{
    char text[48];
    std::snprintf(text, sizeof text, "not loaded and linked (0x%08X)", status);
    return text;
}

std::uint32_t VsoSession::Load(const std::string& file)
{
    // Made absolute so that a bare name such as a.vso has a parent folder to mount.
    const std::filesystem::path path = std::filesystem::absolute(file);
    m_mount = ResourceManager::MountFolder("Test", path.parent_path().string().c_str(), &m_malloc);
    // The folder's contents must have arrived before LoadModule looks the file up by name.
    ResourceManager::WaitForLoads();
    CVELT_ScriptManager& manager = CVELT_ScriptManager::Get();
    const std::uint32_t status = manager.LoadModule("Test", path.filename().string().c_str(), &m_module);
    if (status != velt::kOk)
        return status;
    // Loading can succeed while linking fails. The link status is returned if it holds an error,
    // otherwise kScriptNoData, so an unusable module is not reported as kOk.
    if (!m_module->IsUsable())
        return m_module->LinkStatus() != velt::kOk ? m_module->LinkStatus() : velt::kScriptNoData;
    return velt::kOk;
}
