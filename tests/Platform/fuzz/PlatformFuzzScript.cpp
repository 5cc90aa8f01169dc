// Fuzz target: a command script read from a file through ExecuteFile, with the display settings'
// `Screen` and `Compat` groups registered as at start-up (on a null graphics back end with the
// standard adapter). Whatever the script holds, the settings it leaves must be ones device
// creation can use: a width and height inside the display modes, a depth of 0, 16 or 32.
#include "support/GfxProfileBuilder.h"

#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Host/Files.h"
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/IMemory.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

class MallocMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size ? size : 1); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

void Discard(void*, const char*) {}

std::string g_scratch; // the script file, removed at exit

std::string SetUp()
{
    static MallocMemory memory;
    static host::NullWindow window;
    static host::NullGfx gfx(GfxProfileBuilder::Standard());
    ConsoleOutput::SetWriter(&Discard, nullptr);
    CLIRegistry::Get().SetAllocator(&memory);
    PCScreen::SetAllocator(&memory);
    PCPlatform::SetHost(&window, &gfx);
    PCDisplay::RegisterDisplayCommands(PCPlatform::Get());
    PCScreen::EnumerateAdapters();
    // The scratch file lives in the temporary folder the run was given and goes at exit (libFuzzer
    // ends with exit()).
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-script-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        std::abort();
    ::close(fd);
    g_scratch = name;
    std::atexit([] { std::remove(g_scratch.c_str()); });
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = SetUp();
    if (!host::FilesAtomicReplace(path, data, size))
        std::abort();
    PCDisplay::ResetSettings();
    if (!CLIRegistry::Get().ExecuteFile(path.c_str(), &ConsoleErrorSink::Instance()))
        std::abort(); // a regular file always runs
    const ScreenSettings& s = PCDisplay::Screen();
    if (s.width < 1 || s.height < 1 || s.width > 1600 || s.height > 1200 ||
        (s.bitDepth != 0 && s.bitDepth != 16 && s.bitDepth != 32))
        std::abort();
    return 0;
}
