/*
 * Checks how display and sound devices, their names and their driver files are read from a made-up
 * system tree. Each test writes sysfs, /proc, pci.ids and module files under a fixture root, then
 * makes the context and acquires a collector or calls a reader directly. Results are compared in
 * the device objects and, through Document, in the XML written from them. Much of the input is
 * broken on purpose, as a bad line or value has to be passed over without spoiling the good ones.
 */
#include "DeviceInfo.h"
#include "RigscopeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace rigscope::test
{
namespace
{

// Indentation gives the level: no tab for a vendor, one for a device, two for a subsystem of the
// device above.
const char* const kIds = "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                         "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
                         "\t\t1002 0e3a  Radeon RX 6900 XT\n"
                         "8086  Intel Corporation\n"
                         "\t1234  Test Audio\n";

// Writes one part under an enclosing node and returns the XML. It uses run.ctx, so Make must have
// been called on the run first.
std::string Document(TestRun& run, Serializable& part)
{
    run.ctx->serializer.OpenNode("R");
    part.Serialize();
    run.ctx->serializer.CloseNode();
    return XmlWriter(run.ctx->serializer.Root(), true).WriteDocument();
}

bool Has(const std::string& doc, const std::string& text)
{
    return doc.find(text) != std::string::npos;
}

// The text is vendor and device, subsystem vendor, subsystem device, then revision (2 digits),
// domain (4), bus, slot and function (2 each) and four zeros. The second value ends C1 1234 03 1F
// 07 0000. Without an identity every digit is zero.
TEST(DisplayDevice, GuidIsBuiltFromThePciIdentity)
{
    PciIdentity id;
    id.vendor = 0x1002;
    id.device = 0x73bf;
    id.subVendor = 0x1002;
    id.subDevice = 0x0e3a;
    id.revision = 0xc1;
    id.bus = 3;
    EXPECT_EQ(PciGuidText(id), "100273BF-1002-0E3A-C100000300000000");
    id.domain = 0x1234;
    id.slot = 0x1f;
    id.function = 7;
    EXPECT_EQ(PciGuidText(id), "100273BF-1002-0E3A-C11234031F070000");
    EXPECT_EQ(PciGuidText(std::nullopt), "00000000-0000-0000-0000000000000000");
}

// Four PCI and platform devices lead to three entries: the framebuffer behind card1, the amdgpu
// device once although card2 and card10 both point to it, then the display device that no card
// covers. The audio device is left out by its class, 0x0403.
TEST(DirectDrawInfo, ListsCardsThenUncoveredPciDisplaysEachFromItsOwnDevice)
{
    TestRun run;
    const FixtureRoot& f = run.fixture;
    f.File("/usr/share/misc/pci.ids", kIds);
    PciDevice big; // 16 GiB of VRAM, on amdgpu
    big.driver = "amdgpu";
    big.module = "amdgpu";
    f.AddPci(big);
    const std::string a = PciDevicePath(big.address);
    f.File(a + "/mem_info_vram_total", "17179869184\n");
    f.File(a + "/mem_info_vram_used", "1073741824\n");
    f.File(a + "/mem_info_gtt_total", "8589934592\n");
    f.File(a + "/mem_info_gtt_used", "0\n");
    PciDevice unknown; // an id the database lacks, no card, no driver
    unknown.address = "0000:0b:00.0";
    unknown.device = 0x73ff;
    f.AddPci(unknown);
    PciDevice audio; // not a display device
    audio.address = "0000:00:1f.3";
    audio.vendor = 0x8086;
    audio.device = 0x1234;
    audio.cls = "0x040300";
    f.AddPci(audio);
    f.AddDrmCard(10, a);
    f.AddDrmCard(2, a); // a second card on the same device is listed once
    // A card of a non-PCI device, bound to a built-in driver.
    f.Folder("/sys/devices/platform/simple-framebuffer.0/drm/card1");
    // The link is relative to the card1 folder: three steps up is the platform folder, from where
    // it comes back down to the framebuffer device itself.
    f.Link("/sys/devices/platform/simple-framebuffer.0/drm/card1/device", "../../../simple-framebuffer.0");
    f.Folder("/sys/bus/platform/drivers/simple-framebuffer");
    f.Link("/sys/devices/platform/simple-framebuffer.0/driver",
           "../../../bus/platform/drivers/simple-framebuffer");
    f.Link("/sys/class/drm/card1", "../../devices/platform/simple-framebuffer.0/drm/card1");
    f.Folder("/sys/class/drm/renderD128");     // not a card
    f.Folder("/sys/class/drm/card1-HDMI-A-1"); // a connector, not a card

    DirectDrawInfo& displays = run.Make().displays();
    ASSERT_TRUE(displays.Acquire());
    const auto& devices = displays.Devices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0]->DevicePath(), "/sys/devices/platform/simple-framebuffer.0") << "card1 first";
    // This device has no PCI ids to look up, so its name is that of its driver and its GUID is all
    // zeros.
    EXPECT_EQ(devices[0]->name, "simple-framebuffer");
    EXPECT_EQ(devices[0]->guid, "00000000-0000-0000-0000000000000000");
    EXPECT_EQ(devices[1]->DevicePath(), a);
    EXPECT_EQ(devices[1]->name, "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
    EXPECT_EQ(devices[1]->manufacturer, "Advanced Micro Devices, Inc. [AMD/ATI]");
    // The vendor is in the database but 73ff is not, so the name is made from the hex id.
    EXPECT_EQ(devices[2]->name, "Device 73ff");
    // The bus 0b of the address 0000:0b:00.0 shows up after the revision C1 and the domain 0000.
    EXPECT_EQ(devices[2]->guid, "100273FF-1002-0E3A-C100000B00000000");

    const std::string doc = Document(run, displays);
    EXPECT_TRUE(Has(doc, "<Number_of_Display_Devices>3</Number_of_Display_Devices>"));
    // Sizes are written in MB, so 17179869184 bytes give 16384. Available is total less used,
    // 16384 - 1024 = 15360, and the texture total adds both kinds of memory, 16384 + 8192 = 24576.
    EXPECT_TRUE(Has(doc, "<Video_Memory>16384.0</Video_Memory>"));
    EXPECT_TRUE(Has(doc, "<Local_Memory_Available>15360.0</Local_Memory_Available>"));
    EXPECT_TRUE(Has(doc, "<Non-Local_Memory_Total>8192.0</Non-Local_Memory_Total>"));
    EXPECT_TRUE(Has(doc, "<Texture_Memory_Total>24576.0</Texture_Memory_Total>"));
    EXPECT_TRUE(Has(doc, "<File>amdgpu</File>"));
    EXPECT_TRUE(Has(doc, "<File>simple-framebuffer</File>"));
}

// An empty device list is a valid answer as long as /sys exists. Only a root without /sys is an
// error, and it prints its own line.
TEST(DirectDrawInfo, NoDevicesSucceedsButNoSysFails)
{
    {
        TestRun run;
        run.fixture.Folder("/sys/bus");
        EXPECT_TRUE(run.Make().displays().Acquire());
        EXPECT_TRUE(run.ctx->displays().Devices().empty());
        EXPECT_TRUE(run.lines.empty());
    }
    {
        TestRun run;
        run.fixture.Folder("/proc");
        EXPECT_FALSE(run.Make().displays().Acquire());
        EXPECT_TRUE(run.HasLine("*** Unable to read /sys: display devices unknown."));
    }
}

// With no pci.ids the device still gets a name from its hex id, while the manufacturer stays empty
// instead of showing a number.
TEST(DirectDrawInfo, WithoutAnIdDatabaseNamesAreLspciStyle)
{
    TestRun run;
    PciDevice d;
    d.device = 0x73bf;
    run.fixture.AddPci(d);
    DirectDrawInfo& displays = run.Make().displays();
    ASSERT_TRUE(displays.Acquire());
    ASSERT_EQ(displays.Devices().size(), 1u);
    EXPECT_EQ(displays.Devices()[0]->name, "Device 73bf");
    EXPECT_EQ(displays.Devices()[0]->manufacturer, "");
}

// Covers both inputs of a PCI name: the text database and the id files in sysfs. An unknown vendor
// gives an empty string, but an unknown device gives no value, so the caller can tell that it must
// make up a name.
TEST(PciIds, BadDatabasesAndSysfsValuesAreRefusedSafely)
{
    struct Case
    {
        const char* what;
        std::string ids;
        std::string vendor;
        std::optional<std::string> device;
    };
    const Case cases[] = {
        {"empty", "", "", std::nullopt},
        {"no final newline", "1002  AMD\n\t73bf  Navi", "AMD", "Navi"},
        {"an over-long line is skipped", "1002  " + std::string(5000, 'x') + "\n1002  AMD\n\t73bf  Navi\n",
         "AMD", "Navi"},
        {"subsystem lines are not devices", "1002  AMD\n\t\t73bf 0001  Sub\n\t73bf  Navi\n", "AMD", "Navi"},
        {"the class list ends the search", "C 03  Display\n1002  AMD\n", "", std::nullopt},
        {"binary junk", std::string("\x00\x01\xff\n\t\t\t\n1002\n1002 \n", 14), "", std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestRun run;
        run.fixture.File("/usr/share/misc/pci.ids", c.ids);
        const PciNames names = LookupPciNames(SysRoot(run.fixture.Root()), 0x1002, 0x73bf);
        EXPECT_EQ(names.vendor, c.vendor);
        EXPECT_EQ(names.device, c.device);
    }
    // The hwdata copy is used when the Debian one is missing.
    TestRun run;
    run.fixture.File("/usr/share/hwdata/pci.ids", "1002  AMD\n");
    EXPECT_EQ(LookupPciNames(SysRoot(run.fixture.Root()), 0x1002, 1).vendor, "AMD");

    // An id is hex with or without 0x and must fit 16 bits: 0x10020 has a digit too many, and "0x"
    // has none.
    const std::pair<std::string, bool> vendorFiles[] = {
        {"0x1002\n", true},
        {"1002", true},
        {"0xZZZZ\n", false},
        {"0x10020\n", false},
        {"", false},
        {"0x", false},
        {"0x99999999999999999999\n", false},
    };
    for (const auto& [text, ok] : vendorFiles)
    {
        SCOPED_TRACE(text);
        TestRun r;
        r.fixture.File("/sys/devices/x/vendor", text);
        r.fixture.File("/sys/devices/x/device", "0x73bf\n");
        // Vendor and device are the only files present, so an identity does not depend on the
        // subsystem, revision or class files.
        EXPECT_EQ(ReadPciIdentity(SysRoot(r.fixture.Root()), "/sys/devices/x").has_value(), ok);
    }
}

// An absolute target starts again at the fixture root, and ".." stops there: six steps up from
// /sys still end at the root, so the real /sys is never reached. A loop ends with no value, the
// same as a missing path.
TEST(SysRoot, LinksResolveInsideTheRootAndLoopsEnd)
{
    TestRun run;
    const FixtureRoot& f = run.fixture;
    f.Folder("/sys/devices/real");
    f.Link("/sys/abs", "/sys/devices/real");
    f.Link("/sys/escape", "../../../../../../sys/devices/real");
    f.Link("/sys/loop1", "loop2");
    f.Link("/sys/loop2", "loop1");
    const SysRoot root(f.Root());
    EXPECT_EQ(root.Resolve("/sys/abs"), "/sys/devices/real");
    EXPECT_EQ(root.Resolve("/sys/escape"), "/sys/devices/real");
    EXPECT_EQ(root.Resolve("/sys/loop1"), std::nullopt);
    EXPECT_EQ(root.Resolve("/sys/missing"), std::nullopt);
}

TEST(DirectSoundInfo, CardsComeFromProcAsound)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> cards; // nothing: no /proc/asound
        std::vector<std::string> names;
    };
    std::string many;
    // Each card takes two lines, as in the real file, and the second must not be counted as a
    // card.
    for (int i = 0; i < 25; ++i)
        many += " " + std::to_string(i) + " [C" + std::to_string(i) + "  ]: USB-Audio - Card " +
                std::to_string(i) + "\n                      long name\n";
    std::vector<std::string> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back("Card " + std::to_string(i));
    // A card line needs a number, a closed bracket and " - " before the name. Of the seven garbage
    // lines only cards 0 and 3 have all of these, and the number of the huge one does not fit. The
    // list stops at 20 devices.
    const Case cases[] = {
        {"no /proc/asound", std::nullopt, {}},
        {"no soundcards", "--- no soundcards ---\n", {}},
        {"25 cards give 20", many, twenty},
        {"garbage and truncated lines",
         std::string(" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                     " 1 [Trunc\n"
                     " x [Bad ]: drv - name\n"
                     " 2 [NoDash ]: drv name\n"
                     "\x01\xff\n"
                     " 99999999999999999999 [Huge ]: drv - huge\n"
                     " 3 [Last ]: snd - Last Card"),
         {"HDA Intel PCH", "Last Card"}},
        {"empty short name takes the id file", " 4 [Named ]: drv - \n", {"FromId"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestRun run;
        // An unset value leaves the cards file out, and an empty string writes one without
        // content. Both must succeed with no devices.
        if (c.cards)
            run.fixture.File("/proc/asound/cards", *c.cards);
        // Card 4 has an id file in every case, but it is read only when the name after the dash is
        // empty.
        run.fixture.File("/proc/asound/card4/id", "FromId\n");
        DirectSoundInfo& sounds = run.Make().sounds();
        ASSERT_TRUE(sounds.Acquire());
        std::vector<std::string> names;
        for (const auto& d : sounds.Devices())
            names.push_back(d->name);
        EXPECT_EQ(names, c.names);
    }
}

// Card 0 is linked to a PCI device and takes its manufacturer and driver from there. Card 1 has no
// link, yet it stays in the list and writes an empty file and date with a zero version.
TEST(DirectSoundInfo, CardDeviceGivesManufacturerAndDriver)
{
    TestRun run;
    const FixtureRoot& f = run.fixture;
    f.Kernel("Linux", "6.1.0-18-amd64");
    f.File("/usr/share/misc/pci.ids", kIds);
    PciDevice audio;
    audio.address = "0000:00:1f.3";
    audio.vendor = 0x8086;
    audio.device = 0x1234;
    audio.cls = "0x040300";
    audio.driver = "snd_hda_intel";
    audio.module = "snd_hda_intel";
    f.AddPci(audio);
    f.AddSoundCardDevice(0, PciDevicePath(audio.address));
    f.AddModuleFile("6.1.0-18-amd64", "kernel/sound/pci/hda/snd-hda-intel.ko.xz",
                    1041768000); // 2003-01-05 12:00
    // The module's own version is used ahead of the kernel release: 2.0.1 is written as
    // 2.00.0001.0000.
    f.File("/sys/module/snd_hda_intel/version", "2.0.1\n");
    f.File("/proc/asound/cards",
           " 0 [PCH ]: HDA-Intel - HDA Intel PCH\n 1 [USB ]: USB-Audio - No Device Link\n");
    DirectSoundInfo& sounds = run.Make().sounds();
    ASSERT_TRUE(sounds.Acquire());
    ASSERT_EQ(sounds.Devices().size(), 2u);
    EXPECT_EQ(sounds.Devices()[0]->manufacturer, "Intel Corporation");
    EXPECT_EQ(sounds.Devices()[1]->manufacturer, "");
    const std::string doc = Document(run, sounds);
    EXPECT_TRUE(Has(doc, "<File>snd_hda_intel</File>\r\n"
                         "        <Version>2.00.0001.0000</Version>\r\n"
                         "        <Date>1-5-2003</Date>"))
        << doc;
    EXPECT_TRUE(
        Has(doc, "<File></File>\r\n        <Version>0.00.0000.0000</Version>\r\n        <Date></Date>"));
}

// A driver's version is the module's own if it has one, else the kernel release, so 6.1.0-18 gives
// 6.01.0000.0018. Each part is held to 16 bits, which turns 70000 into 65535. A module not listed
// in modules.dep gets neither: its version is zero and its date empty.
TEST(DriverFile, ModuleFilesAreFoundDatedAndVersioned)
{
    struct Case
    {
        const char* what;
        std::string module;
        std::string depEntry; // the file modules.dep lists; empty for none
        std::string moduleVersion;
        std::string file, version, date;
    };
    const Case cases[] = {
        {".ko.xz with dashes against underscores", "snd_hda_intel", "kernel/snd-hda-intel.ko.xz", "",
         "snd_hda_intel", "6.01.0000.0018", "1-5-2003"},
        {"own version", "e1000e", "kernel/e1000e.ko.zst", "70000.1", "e1000e", "65535.01.0000.0000",
         "1-5-2003"},
        {"plain .ko", "amdgpu", "kernel/amdgpu.ko", "", "amdgpu", "6.01.0000.0018", "1-5-2003"},
        {"built in: not in modules.dep", "i915", "", "", "i915", "0.00.0000.0000", ""},
        {"a path keeps its last part", "/a/b/c.ko", "", "", "c.ko", "0.00.0000.0000", ""},
        {"no driver", "", "", "", "", "0.00.0000.0000", ""},
        {"a look-alike name does not match", "snd", "kernel/snd-hda.ko", "", "snd", "0.00.0000.0000", ""},
    };
    // The file time is noon UTC on 5 January 2003. In Kiritimati, 14 hours ahead, that is already
    // the 6th, so expecting 1-5-2003 in both zones shows that the date is taken in UTC.
    for (const char* tz : {"UTC", "Pacific/Kiritimati"})
    {
        ::setenv("TZ", tz, 1);
        ::tzset();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + " in " + tz);
            TestRun run;
            run.fixture.Kernel("Linux", "6.1.0-18-amd64");
            if (!c.depEntry.empty())
                run.fixture.AddModuleFile("6.1.0-18-amd64", c.depEntry, 1041768000);
            if (!c.moduleVersion.empty())
                run.fixture.File("/sys/module/" + c.module + "/version", c.moduleVersion + "\n");
            FileVersionInfo info(run.Make(), c.module, "Vendor");
            EXPECT_EQ(info.FileName(), c.file);
            EXPECT_EQ(info.ReadFixedVersion().Text(), c.version);
            EXPECT_EQ(info.DateText(), c.date);
            // Item 3 is the vendor text handed to the constructor, while 0 and 12 give an empty
            // string.
            EXPECT_EQ(info.Item(3), "Vendor");
            EXPECT_EQ(info.Item(0), "");
            EXPECT_EQ(info.Item(12), "");
        }
    }
    ::unsetenv("TZ");
    ::tzset();
}

// The bad lines stand before the good one, so finding the module shows that none of them ends the
// search. The name missing-good.ko also has to be passed over, since a name that only ends in
// "good" is no match.
TEST(DriverFile, BadModulesDepIsSkippedLineByLine)
{
    TestRun run;
    run.fixture.Kernel("Linux", "6.1.0-18-amd64");
    run.fixture.AddModuleFile("6.1.0-18-amd64", "kernel/good.ko", 1041768000);
    // The valid line is read back first, because the next call replaces the whole file.
    const std::string dep = ReadWhole(run.fixture.Root() + "/lib/modules/6.1.0-18-amd64/modules.dep");
    run.fixture.File("/lib/modules/6.1.0-18-amd64/modules.dep",
                     std::string("no colon here\n:\n") + std::string(10000, 'k') + ".ko:\n" +
                         std::string("\x00\xff.ko:\n", 6) + "kernel/missing-good.ko:\n" + dep);
    FileVersionInfo info(run.Make(), "good");
    EXPECT_EQ(info.Path(), "/lib/modules/6.1.0-18-amd64/kernel/good.ko");
    // A release that would leave the modules folder is not used.
    TestRun other;
    // As a folder name ".." would lead from /lib/modules up to /lib, so no path is given at all.
    other.fixture.Kernel("Linux", "..");
    FileVersionInfo none(other.Make(), "good");
    EXPECT_EQ(none.Path(), "");
}

} // namespace
} // namespace rigscope::test
