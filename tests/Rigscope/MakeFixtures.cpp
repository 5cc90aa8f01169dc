// Writes the fixture trees of the reporter's tests into a folder of the build (the build makes the
// folder and runs this before the tests): rigscope_make_fixtures BUILD/tests/Rigscope/fixtures
// The trees hold no module files: git does not keep modification times, and the driver
// dates they would give are tested on trees built at test time.
#include "FixtureRoot.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace
{

using rigscope::test::FixtureRoot;
using rigscope::test::PciDevice;
using rigscope::test::PciDevicePath;

// Tabs carry the nesting: none for a vendor, one for a device, two for a subsystem. The 1002,
// 73bf, "1002 0e3a" chain matches the defaults of PciDevice, so a default device resolves down to
// its subsystem name.
const char* const kPciIds = "# Test database in the format of pci.ids\n"
                            "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                            "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
                            "\t\t1002 0e3a  Radeon RX 6900 XT\n"
                            "\t73ff  Navi 23 [Radeon RX 6600/6600 XT/6600M]\n"
                            "8086  Intel Corporation\n"
                            "\t1234  Test Audio Controller\n"
                            "C 03  Display controller\n"
                            "\t00  VGA compatible controller\n";

// Lays down what the three trees share. It runs first in each of them, because File overwrites: a
// tree that wants another version of one of these files writes it afterwards. The two empty
// folders exist even when no device is added.
void Common(const FixtureRoot& r, const std::string& pretty)
{
    r.Kernel("Linux", "6.1.0-18-amd64");
    r.File("/etc/os-release", "PRETTY_NAME=\"" + pretty + "\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n");
    r.File("/proc/meminfo",
           "MemTotal:       16326428 kB\nMemFree:         1234567 kB\n"
           "MemAvailable:   12000000 kB\nBuffers:          100000 kB\nCached:          2000000 kB\n"
           "SwapTotal:       8388604 kB\nSwapFree:        8000000 kB\n"
           "CommitLimit:    16551816 kB\nCommitted_AS:    9000000 kB\n");
    r.File("/proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: 2394.125\n\n");
    r.File("/usr/share/misc/pci.ids", kPciIds);
    r.Folder("/sys/class");
    r.Folder("/sys/bus/pci/devices");
}

// Fills names with markup characters, quotes, a two-byte UTF-8 letter and control bytes, to
// exercise the escaping of text taken from the machine. The quotes in the pretty name go into
// os-release unescaped.
void Hostile(const std::string& dir)
{
    const FixtureRoot r(dir);
    Common(r, "Test \"Linux\" <&> \xc3\xa9");
    // Replaces the list written by Common. The letter after a control byte matters: X, Y and Z are
    // not hex digits, so "\x01X" ends the escape after 01, while a letter from A to F would be
    // taken into it.
    r.File("/usr/share/misc/pci.ids", "abcd  Vendor <a&b> \"q\" 'q' \xc3\xa9\x01X\n"
                                      "\t1234  Device <c&d> \"q\" 'q' \xc3\xa9\x02Y\n"
                                      "\t5678  Audio > & < \xc3\xa9\n");
    PciDevice display;
    display.vendor = 0xabcd;
    display.device = 0x1234;
    display.subVendor = 0xabcd;
    display.subDevice = 0x0001;
    display.revision = 0x01;
    // With a driver but no module, AddPci makes the driver folder and leaves out its module link;
    // the audio device below has both.
    display.driver = "hostfb";
    r.AddPci(display);
    r.AddDrmCard(0, PciDevicePath(display.address));
    PciDevice audio;
    audio.address = "0000:00:1f.3";
    audio.vendor = 0xabcd;
    audio.device = 0x5678;
    audio.cls = "0x040300";
    audio.driver = "snd_hda_intel";
    audio.module = "snd_hda_intel";
    r.AddPci(audio);
    r.AddSoundCardDevice(0, PciDevicePath(audio.address));
    // The index 0 at the start of this text has to agree with the card number given to
    // AddSoundCardDevice, which writes only the sysfs side.
    r.File("/proc/asound/cards", " 0 [Hostile        ]: HDA-Intel - Card <a&b> \"q\" 'q' \xc3\xa9\x03Z\n"
                                 "                      Card at 0xf7f10000 irq 32\n");
}

// Two cards bound to the same driver, with different devices, revisions and memory sizes, so that
// values mixed up between them show. Both AddPci calls write the shared driver's module link, the
// second replacing it with the same target.
void TwoDisplay(const std::string& dir)
{
    const FixtureRoot r(dir);
    Common(r, "Debian GNU/Linux 12 (bookworm)");
    PciDevice first;
    first.driver = "amdgpu";
    first.module = "amdgpu";
    r.AddPci(first);
    const std::string a = PciDevicePath(first.address);
    // The amdgpu driver reports these in bytes: 17163091968 is 16368 MiB, with 1024 MiB in use.
    // The second card has 8176 MiB and none in use, which covers a zero value.
    r.File(a + "/mem_info_vram_total", "17163091968\n");
    r.File(a + "/mem_info_vram_used", "1073741824\n");
    r.File(a + "/mem_info_gtt_total", "8589934592\n");
    r.File(a + "/mem_info_gtt_used", "104857600\n");
    PciDevice second;
    second.address = "0000:0a:00.0";
    second.device = 0x73ff;
    second.subDevice = 0x0505;
    second.revision = 0xc7;
    second.driver = "amdgpu";
    second.module = "amdgpu";
    r.AddPci(second);
    const std::string b = PciDevicePath(second.address);
    r.File(b + "/mem_info_vram_total", "8573157376\n");
    r.File(b + "/mem_info_vram_used", "0\n");
    r.File(b + "/mem_info_gtt_total", "8589934592\n");
    r.File(b + "/mem_info_gtt_used", "0\n");
    r.AddDrmCard(0, a);
    r.AddDrmCard(1, b);
    r.File("/proc/asound/cards", "--- no soundcards ---\n");
}

void NoDevices(const std::string& dir)
{
    const FixtureRoot r(dir);
    Common(r, "Debian GNU/Linux 12 (bookworm)");
    // Both os-release files exist here with different names, so a reader that prefers this one
    // over /etc/os-release gives itself away by printing "ignored".
    r.File("/usr/lib/os-release", "PRETTY_NAME=\"ignored\"\n");
}

// The folder holds this file once the writer owns it; it never empties a folder without it.
constexpr const char* kMarker = ".rigscope-fixture-trees";

// True when BASE is a folder this writer may fill: one holding its marker, or an empty one (the
// marker is written first). Anything else is refused, so a wrong argument deletes nothing.
bool Claim(const std::filesystem::path& base)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is refused just like a missing
    // path or a file.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(base, ec)))
    {
        std::fprintf(stderr, "rigscope_make_fixtures: %s: refused: not an existing folder\n", base.c_str());
        return false;
    }
    if (std::filesystem::is_regular_file(base / kMarker, ec))
        return true;
    // If the folder cannot be read, ec is set and it is refused, the same as one with foreign
    // content.
    if (!std::filesystem::is_empty(base, ec) || ec)
    {
        std::fprintf(stderr, "rigscope_make_fixtures: %s: refused: a folder this writer did not make\n",
                     base.c_str());
        return false;
    }
    // With the marker in place before any tree, a run that stops halfway can simply be repeated:
    // the next one finds the marker and goes on.
    std::FILE* marker = std::fopen((base / kMarker).c_str(), "wb");
    if (!marker || std::fclose(marker) != 0)
    {
        std::fprintf(stderr, "rigscope_make_fixtures: %s: cannot be written\n", base.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage, 1 a folder that Claim turned down.
    if (argc != 2)
    {
        std::fprintf(stderr,
                     "rigscope_make_fixtures: wants one FIXTURE-FOLDER, an empty folder or one it wrote\n");
        return 2;
    }
    const std::filesystem::path base = argv[1];
    if (!Claim(base))
        return 1;
    // Folder name and builder for each tree; a new tree needs an entry here to be written.
    const std::pair<const char*, void (*)(const std::string&)> trees[] = {
        {"hostile", Hostile}, {"two-display", TwoDisplay}, {"no-devices", NoDevices}};
    for (const auto& [name, make] : trees)
    {
        const std::string dir = (base / name).string();
        // Must come after Claim, as it deletes. Starting from nothing keeps files that a builder
        // no longer writes from lingering; entries of the base folder not named in the table are
        // left alone.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        make(dir);
    }
    return 0;
}
