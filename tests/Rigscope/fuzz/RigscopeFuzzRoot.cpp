// Fuzz target: the reporter's readers of the system root. Each input is cut into pieces at every
// 0xFF 0xFE pair; piece i becomes the file kFiles[i] of a fixture machine (a processor, memory,
// an os-release, a display and a sound device with their drivers, the PCI names database), and
// the operating-system, processor, memory, display and sound collectors then read that root as a
// real run does. Whatever the files hold, the report they make must be well-formed XML.
#include "FixtureRoot.h"
#include "Linux/Clock.h"
#include "Linux/CpuidSource.h"
#include "Linux/Spawner.h"
#include "DeviceInfo.h"
#include "RunContext.h"
#include "Serializer.h"
#include "SystemInfo.h"

#include <libxml/parser.h>

#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

using namespace rigscope;
using namespace rigscope::test;

namespace
{

const std::string kDisplay = PciDevicePath("0000:03:00.0");
const std::string kAudio = PciDevicePath("0000:00:1f.3");
const std::string kRelease = "6.1.0-18-amd64";

const std::string kFiles[] = {
    "/proc/cpuinfo",
    "/proc/meminfo",
    "/etc/os-release",
    "/usr/share/misc/pci.ids",
    "/proc/asound/cards",
    "/proc/asound/card0/id",
    kDisplay + "/device",
    kDisplay + "/class",
    kDisplay + "/mem_info_vram_total",
    kAudio + "/revision",
    "/lib/modules/" + kRelease + "/modules.dep",
    "/sys/module/amdgpu/version",
    "/proc/sys/kernel/osrelease",
};

void Quiet(void*, const char*, ...) {}

class NoSpawner final : public Spawner
{
public:
    bool Spawn(const std::string&, const std::vector<std::string>&, std::string& error) override
    {
        error = "not here";
        return false;
    }
    void Reap(bool) override {}
};

void Machine(const FixtureRoot& r)
{
    r.Kernel("Linux", kRelease);
    r.Folder("/sys/class");
    PciDevice display;
    display.driver = "amdgpu";
    display.module = "amdgpu";
    r.AddPci(display);
    r.AddDrmCard(0, kDisplay);
    PciDevice audio;
    audio.address = "0000:00:1f.3";
    audio.vendor = 0x8086;
    audio.device = 0x1234;
    audio.cls = "0x040300";
    audio.driver = "snd_hda_intel";
    audio.module = "snd_hda_intel";
    r.AddPci(audio);
    r.AddSoundCardDevice(0, kAudio);
    r.AddModuleFile(kRelease, "kernel/drivers/gpu/drm/amd/amdgpu/amdgpu.ko", 1700000000);
}

} // namespace

// Temporary trees go to memory where the machine has it: removing files from a disk costs far
// more than the readers do.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (::access("/dev/shm", W_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    xmlSetGenericErrorFunc(nullptr, Quiet);
    const FixtureRoot root;
    Machine(root);
    std::size_t piece = 0, start = 0;
    for (std::size_t i = 0; i <= size && piece < std::size(kFiles); ++i)
        if (i == size || (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE))
        {
            root.File(kFiles[piece++], std::string(reinterpret_cast<const char*>(data) + start, i - start));
            start = i + 2;
            ++i;
        }

    TableCpuid cpuid;
    ScriptedClock clock;
    NoSpawner spawner;
    RunContext ctx(
        SysRoot(root.Root()), cpuid, clock, spawner, [](const char*) { return std::optional<std::string>(); },
        sink);
    ctx.passwordHome = [] { return std::optional<std::string>(); };
    ctx.infoLog.SetSink([](const char*) {});
    ctx.errorLog.SetSink([](const char*) {});
    SystemInfo system(ctx);
    system.Acquire();
    ctx.displays().Acquire();
    ctx.sounds().Acquire();
    ctx.serializer.OpenNode("Report");
    system.Serialize();
    ctx.displays().Serialize();
    ctx.sounds().Serialize();
    ctx.serializer.CloseNode();

    const std::string xml = XmlWriter(ctx.serializer.Root(), true).WriteDocument();
    xmlDoc* doc =
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "report.xml", nullptr, XML_PARSE_NONET);
    if (!doc)
        std::abort();
    xmlFreeDoc(doc);
    return 0;
}
