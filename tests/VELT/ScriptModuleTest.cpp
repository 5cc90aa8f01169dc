/*
 * Assembles script modules from source text, links them and runs them, to pin what the linker
 * writes into its copy, which files it refuses and with what status, and how the pool shares and
 * frees its slots. The plain tests hand the bytes straight to a module. The pool tests write files
 * to a loose folder and mount it, so that loading, unmounting and mounting again drive the same
 * linking through the resource manager. A test works on its own rig, which is why counts of live
 * images, windows and slots can be checked exactly.
 */
#include "VELT/VeltTestSupport.h"

#include "Common/NameHash.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"
#include "VELT/Script/NativeIds.h"
#include "VELT/Script/VsoFile.h"
#include "VELT/VeltStatus.h"
#include "support/FilesTestDouble.h"
#include "support/FolderMountTest.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr const char* kRet7 = R"(.module "ret7"
main:
  enter 0, 0
  push.w 7
  retv
.export func 0x00000007 main
)";

// Data, a data export, a pointer in the constants and a call of a native through an import.
constexpr const char* kLinked = R"(.module 0x42
.import FENative_SecondArg
.import Rec_Sum "Rec_Sum"
main:
  enter 0, 8
  push.w 5
  arg
  push.w 6
  arg
  push.ref Rec_Sum
  call
  push.ref counter
  ld.w
  add
  retv
.section const
table:
  .ptr main
  .word 3
.section data
  .space 4
counter:
  .space 4
.export func 1 main
.export data 2 counter
.export data 3 table
)";

// Reads a little-endian word at any alignment. The top byte is made unsigned before the shift,
// since native addresses from 0xF0000000 up set its high bit, which would overflow a signed int.
std::uint32_t Word(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

TEST(ScriptModule, LinkingACopyTurnsOffsetsIntoAddressesAndBindsImports)
{
    VeltRig rig;
    const std::vector<std::uint8_t> file = Assemble(kLinked);
    const std::vector<std::uint8_t> before = file;
    CVELT_ScriptModule* m = rig.Link(file);
    ASSERT_TRUE(m->IsUsable()) << std::hex << m->LinkStatus();
    EXPECT_EQ(file, before) << "the file is never written";
    EXPECT_EQ(m->Id(), 0x42u);
    const std::uint8_t* image = m->Image();
    // The word at byte 12 has become an address: the image base plus 88, no longer an offset from
    // the start of the file.
    EXPECT_EQ(Word(image + 12), m->ImageBase() + 88);
    EXPECT_EQ(image[86] & 3, 3) << "both link-state bits";
    EXPECT_EQ(Word(image + 36), m->DataAddress());

    std::uint32_t table = 0;
    std::int32_t kind = 0;
    ASSERT_EQ(rig.manager.FindExport(m, 3, &table, &kind), velt::kOk);
    // Data exports give kind 1, even for table, which lies in the constants; function exports give
    // -1.
    EXPECT_EQ(kind, 1);
    std::uint32_t main = 0;
    ASSERT_EQ(rig.manager.FindExport(m, 1, &main, &kind), velt::kOk);
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(Word(rig.space->Resolve(table, 4, false)), main) << ".ptr main relocated";
    // A failed lookup also writes 0 to the address, replacing the address of main that the
    // variable still held.
    EXPECT_EQ(rig.manager.FindExport(m, 9, &main, &kind), velt::kScriptExportNotFound);
    EXPECT_EQ(main, 0u);

    // The native import is bound to its tagged address; FENative_SecondArg has no site.
    const std::uint8_t* entry = rig.space->Resolve(m->ImportEntry(1), 12, false);
    EXPECT_EQ(entry[3], 2);
    EXPECT_GE(Word(entry + 8), 0xF0000000u);
    EXPECT_EQ(Word(entry + 8) % 16, 0u);

    std::uint32_t counter = 0;
    ASSERT_EQ(rig.manager.FindExport(m, 2, &counter, &kind), velt::kOk);
    // The data section starts with 4 unnamed bytes, so counter sits 4 past the block's address.
    EXPECT_EQ(counter, m->DataAddress() + 4);
    std::uint8_t* data = rig.space->Resolve(counter, 4, true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Word(data), 0u) << "the data block is cleared";
    // Written into the live data block, so the script sees it: Rec_Sum gives 5 + 6 = 11, and
    // adding the counter makes 111. A result of 11 would mean the script reads some other copy of
    // the data.
    data[0] = 100;
    std::uint32_t result = 0;
    EXPECT_EQ(rig.Run(m, 1, {}, &result), velt::kOk);
    EXPECT_EQ(result, 111u);
    CVELT_ScriptModule* found = nullptr;
    EXPECT_EQ(rig.manager.FindModuleById(0x42, &found), velt::kOk);
    EXPECT_EQ(found, m);
}

TEST(ScriptModule, MalformedFilesAreRefusedBeforeAnythingIsAllocated)
{
    const std::vector<std::uint8_t> good = Assemble(kLinked);
    VsoAssembly a = VsoAssemble(kLinked);
    const VsoLayout l = a.writer.Layout();
    // Changes go to a copy of the writer, so no case inherits the damage of an earlier one.
    // Writing the file anew keeps everything else in it consistent, and only the named defect can
    // cause the refusal.
    auto with = [&](auto change)
    {
        VsoWriter w = a.writer;
        change(w);
        return w.Write();
    };
    // Overwrites one byte of the finished file, for the magic and for the version, whose major
    // number starts at byte 4 and minor number at byte 6.
    auto patched = [&](std::size_t at, std::uint8_t v)
    {
        std::vector<std::uint8_t> f = good;
        f[at] = v;
        return f;
    };
    struct Bad
    {
        const char* what;
        std::vector<std::uint8_t> file;
        std::uint32_t want;
    };
    // Each case names the exact status, so the order of the linker's checks matters too. Sites
    // with 0xFF refer to an import, and their value is twice the index plus one: 2 * 7 + 1 asks
    // for import 7 where the module has two, and -5 stands for index -3.
    const Bad cases[] = {
        {"empty", {}, velt::kScriptSizeZero},
        {"cut to 60 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 60),
         velt::kScriptMalformed},
        {"magic", patched(0, 'X'), velt::kScriptBadMagic},
        {"version 1.1", patched(6, 1), velt::kScriptBadVersion},
        {"version 2.0", patched(4, 2), velt::kScriptBadVersion},
        {"an offset past the end", with([](VsoWriter& w) { w.headerWords[68] = 100000; }),
         velt::kScriptMalformed},
        {"import table past the end", with([](VsoWriter& w) { w.headerHalves[80] = 900; }),
         velt::kScriptMalformed},
        {"relocation count past the end", with([](VsoWriter& w) { w.headerHalves[82] = 5000; }),
         velt::kScriptMalformed},
        {"export count past the end", with([](VsoWriter& w) { w.headerHalves[78] = 4000; }),
         velt::kScriptMalformed},
        {"a site past its section", with([](VsoWriter& w) { w.relocs[0].offset = 4000; }),
         velt::kScriptMalformed},
        {"a data site past the block",
         with(
             [](VsoWriter& w) {
                 // The data block has 8 bytes, and a 4-byte site at offset 6 would end at 10.
                 w.relocs.push_back({6, 4, 2});
             }),
         velt::kScriptMalformed},
        {"an import index past the count", with([](VsoWriter& w) { w.AddSite(1, 4, 0xFF, 2 * 7 + 1); }),
         velt::kScriptMalformed},
        {"a negative import index", with([](VsoWriter& w) { w.AddSite(1, 4, 0xFF, -5); }),
         velt::kScriptMalformed},
        {"a site of section 4", with([](VsoWriter& w) { w.relocs[0].section = 4; }),
         velt::kScriptBadSiteSection},
        {"a site of 2 bytes", with([](VsoWriter& w) { w.relocs[0].size = 2; }), velt::kScriptBadSiteSize},
        {"a site of kind 4", with([](VsoWriter& w) { w.AddSite(1, 4, 4, 0); }), velt::kScriptBadSiteKind},
        {"an unknown import",
         with(
             [](VsoWriter& w)
             {
                 // Import 0 is FENative_SecondArg, which no code in kLinked refers to. Linking
                 // looks up only imports that have a site, so the added one (value 1, index 0) is
                 // what makes the unknown id fail the link.
                 w.imports[0].id = 0x11111111;
                 w.AddSite(1, 4, 0xFF, 1);
             }),
         velt::kScriptNotFound},
    };
    (void)l;
    for (const Bad& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new rig for every case, so that the counts below start from nothing and a leak cannot
        // be blamed on an earlier case.
        VeltRig rig;
        const std::vector<std::uint8_t> copy = c.file;
        CVELT_ScriptModule* m = rig.manager.Slot(0);
        // An empty vector may have a null data pointer, so the empty case passes some other
        // address with size 0; the refusal then comes from the size alone.
        m->OnLoad(c.file.empty() ? reinterpret_cast<void*>(&rig) : const_cast<std::uint8_t*>(c.file.data()),
                  static_cast<std::uint32_t>(c.file.size()));
        EXPECT_EQ(m->LinkStatus(), c.want);
        EXPECT_FALSE(m->IsUsable());
        EXPECT_EQ(c.file, copy);
        EXPECT_EQ(m->Image(), nullptr);
        EXPECT_EQ(rig.images.Live(), 0u);
        EXPECT_EQ(rig.space->WindowCount(), 2) << "only the two pools stay mapped";
        // A refused module still occupies no usable state: running it gives a status, and looking
        // it up by its id finds nothing and clears the result pointer.
        EXPECT_EQ(rig.Run(m, 1), velt::kScriptNotUsable);
        CVELT_ScriptModule* found = nullptr;
        EXPECT_EQ(rig.manager.FindModuleById(0x42, &found), velt::kScriptModuleNotInPool);
        EXPECT_EQ(found, nullptr);
    }
}

TEST(ScriptModule, ImportsOfOwnFunctionsNeedANativeButPushImpBindsThem)
{
    VeltRig rig;
    // A relocated import of the module's own function fails the link.
    CVELT_ScriptModule* m = rig.LinkSource(R"(
.import helper.imp 0x1234
main:
  enter 0, 0
  push.ref helper.imp
  call
  retv
helper:
  push.w 9
  retv
.export func 1 main
.export func 0x1234 helper
)");
    EXPECT_EQ(m->LinkStatus(), velt::kScriptNotFound);
    // The same import reached with push.imp binds kind 4 at run time and returns the callee's value.
    CVELT_ScriptModule* n = rig.LinkSource(R"(
.import helper.imp 0x1234
main:
  enter 0, 0
  push.imp helper.imp
  call
  retv
helper:
  enter 0, 0
  push.w 9
  retv
.export func 1 main
.export func 0x1234 helper
)");
    ASSERT_TRUE(n->IsUsable());
    std::uint32_t result = 0;
    EXPECT_EQ(rig.Run(n, 1, {}, &result), velt::kOk);
    EXPECT_EQ(result, 9u);
    // Read after the run, because push.imp binds the entry only when it is executed. Kind 4 marks
    // a function of the module itself, where a native has 2.
    EXPECT_EQ(rig.space->Resolve(n->ImportEntry(0), 12, false)[3], 4);
}

TEST(ScriptModule, NativesWithoutAFunctionStillLinkAndAreCounted)
{
    VeltRig rig;
    CVELT_ScriptModule* m = rig.LinkSource(R"(
.import Rec_Null "Rec_Null"
main:
  enter 0, 0
  push.ref Rec_Null
  push.ref Rec_Null
  push.ref Rec_Null
  callv
  retn
.export func 1 main
)");
    ASSERT_TRUE(m->IsUsable());
    // Sites are counted, not imports: there is one import here, but three push.ref instructions
    // refer to it.
    EXPECT_EQ(m->UnboundNatives(), 3u);
    EXPECT_EQ(rig.Run(m, 1), velt::kScriptCannotBind) << "calling a row with no function";
}

TEST(ScriptModule, NativeTablesEndAtTheirFirstZeroId)
{
    // No default natives are registered, so the table below starts at the first native address.
    VeltRig rig(false);
    const NativeEntry rows[] = {{5, nullptr, 0}, {6, nullptr, 7}, {0, nullptr, 0}, {8, nullptr, 0}};
    ASSERT_EQ(rig.manager.RegisterNatives(rows), velt::kOk);
    NativeFn fn = nullptr;
    std::uint32_t kind = 0;
    std::uint32_t address = 0;
    EXPECT_EQ(rig.manager.FindNative(6, &fn, &kind, &address), velt::kOk);
    EXPECT_EQ(kind, 7u);
    // Id 6 is the second row, so its address is 0xF0000000 + 1 * 16.
    EXPECT_EQ(address, 0xF0000010u);
    // Id 8 stands behind the row with id 0, so registering never reaches it.
    EXPECT_EQ(rig.manager.FindNative(8, &fn, &kind), velt::kScriptNotFound);
    EXPECT_EQ(rig.manager.NativeAt(0xF0000010u), &rows[1]);
    // This would be the address of the ending row, which is not a native either.
    EXPECT_EQ(rig.manager.NativeAt(0xF0000020u), nullptr);
    EXPECT_EQ(velt::kNativeIds[88].id, 0xBC65347Cu);
    EXPECT_EQ(velt::NativeIdOf("FENative_SecondArg"), 0x51F0BB17u);
}

namespace
{

// Modules loaded through the resource manager from a loose folder, as the game and vsorun do.
class ScriptModulePool : public FolderMountTest<>
{
protected:
    ScriptModulePool() : FolderMountTest("Test", "mods") {}

    // The rig is made only when the folder fixture came up, since its modules load through the
    // resource manager prepared there.
    void SetUp() override
    {
        FolderMountTest::SetUp();
        if (!HasFatalFailure())
            rig = std::make_unique<VeltRig>();
    }
    // Undoes SetUp in reverse: the rig's modules let go of their files while the resource manager
    // still stands.
    void TearDown() override
    {
        rig.reset();
        FolderMountTest::TearDown();
    }
    // A failed load is recorded as a test failure but does not stop the test, so the caller may
    // get a null pointer back.
    CVELT_ScriptModule* Load(const char* name)
    {
        CVELT_ScriptModule* m = nullptr;
        EXPECT_EQ(rig->manager.LoadModule("Test", name, &m), velt::kOk);
        return m;
    }

    std::unique_ptr<VeltRig> rig;
};

} // namespace

TEST_F(ScriptModulePool, ReferencesShareASlotAndTheLastOneFreesIt)
{
    folder.Write("mods/A.vso", Assemble(kLinked));
    folder.Write("mods/A.vsy", std::string("companion"));
    Mount();
    CVELT_ScriptModule* a = Load("A.vso");
    ASSERT_TRUE(a->IsUsable());
    // Loading A.vso also requests the file of the same name ending in .vsy, without the test
    // asking for it.
    ASSERT_NE(a->Companion(), nullptr);
    EXPECT_STREQ(a->Companion()->fileName->text, "A.vsy");
    EXPECT_TRUE(a->Companion()->loaded);
    EXPECT_EQ(Load("A.vso"), a);
    EXPECT_EQ(a->RefCount(), 2u);
    EXPECT_EQ(rig->manager.ReleaseModule(a), velt::kOk);
    EXPECT_TRUE(a->IsUsable());
    // Taken between the two releases, so any growth afterwards belongs to the last one, which must
    // free the data block, the image and the slot together.
    const std::uint32_t heapFree = rig->manager.Heap().FreeBytes();
    EXPECT_EQ(rig->manager.ReleaseModule(a), velt::kOk);
    EXPECT_FALSE(a->IsOccupied());
    EXPECT_GT(rig->manager.Heap().FreeBytes(), heapFree) << "the data block went back";
    EXPECT_EQ(rig->images.Live(), 0u);
    // A module that was never part of the pool must be refused rather than released.
    CVELT_ScriptModule outside;
    EXPECT_EQ(rig->manager.ReleaseModule(&outside), velt::kScriptModuleNotInPool);
}

TEST_F(ScriptModulePool, ARemountLinksAgainWithTheDataCleared)
{
    folder.Write("mods/A.vso", Assemble(kLinked));
    Mount();
    CVELT_ScriptModule* a = Load("A.vso");
    ASSERT_TRUE(a->IsUsable());
    std::uint32_t counter = 0;
    std::int32_t kind = 0;
    ASSERT_EQ(rig->manager.FindExport(a, 2, &counter, &kind), velt::kOk);
    // Leaves a mark in the data block. Were it to survive the remount, the script would return 11
    // + 55 = 66 instead of 11.
    rig->space->Resolve(counter, 4, true)[0] = 55;
    // Kept because unmounting drops the image; the old address must then resolve to nothing, so
    // stale script pointers are caught.
    const std::uint32_t oldBase = a->ImageBase();
    Unmount();
    EXPECT_EQ(a->RefCount(), 0u);
    EXPECT_FALSE(a->IsUsable()) << "the last reference went with the file";
    EXPECT_EQ(rig->Run(a, 1), velt::kScriptNotUsable);
    EXPECT_TRUE(a->IsOccupied()) << "the slot waits for ReleaseModule";
    EXPECT_EQ(rig->space->Resolve(oldBase, 4, false), nullptr);
    // Mounting alone brings the module back into its old slot: there is no second LoadModule, and
    // the pointer from the first one stays valid.
    Mount();
    ASSERT_TRUE(a->IsUsable());
    std::uint32_t result = 0;
    EXPECT_EQ(rig->Run(a, 1, {}, &result), velt::kOk);
    EXPECT_EQ(result, 11u) << "counter is 0 again";
    EXPECT_EQ(rig->manager.ReleaseModule(a), velt::kOk);
    EXPECT_FALSE(a->IsOccupied());
    // The slot's request was withdrawn: loading again submits one fresh request.
    CVELT_ScriptModule* again = Load("A.vso");
    EXPECT_TRUE(again->IsUsable());
    EXPECT_EQ(rig->manager.ReleaseModule(again), velt::kOk);
}

TEST_F(ScriptModulePool, SixteenSlotsAndNoCompanionForLongNames)
{
    folder.Write("mods/A.vso", Assemble(kRet7));
    Mount();
    std::vector<CVELT_ScriptModule*> held;
    // None of these sixteen names exists in the folder, yet each load succeeds and holds a slot,
    // because a slot is taken by the request and not by the arrival of the file.
    for (int i = 0; i < 16; ++i)
        held.push_back(Load(("M" + std::to_string(i) + ".vso").c_str()));
    // Starts as a valid pointer, so that the check below can tell that a refused load resets it to
    // null. A.vso does exist, which leaves the full pool as the only reason to refuse.
    CVELT_ScriptModule* none = held[0];
    EXPECT_EQ(rig->manager.LoadModule("Test", "A.vso", &none), velt::kScriptNoFreeSlot);
    EXPECT_EQ(none, nullptr);
    // All slots must be free again, or the long name would fail for lack of a slot and never reach
    // the companion check.
    for (CVELT_ScriptModule* m : held)
        rig->manager.ReleaseModule(m);
    // 296 + 4 makes 300 characters. The module itself is still accepted at that length; only its
    // companion is left out.
    const std::string longName = std::string(296, 'n') + ".vso";
    CVELT_ScriptModule* m = Load(longName.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Companion(), nullptr);
    rig->manager.ReleaseModule(m);
}

TEST(ScriptModule, OverlappingSitesCannotReachPastTheImportTable)
{
    // Two sites one byte apart. Once the first holds its address, the second word starts with the
    // address's second byte; the first site's value makes that byte 0xFF, so the second reads as an
    // import reference whose index lies far past the table. The file check cannot see it; the
    // linker must check the index again when it reaches the site.
    VeltRig rig;
    VsoAssembly a =
        VsoAssemble(".import Rec_Sum \"Rec_Sum\"\nmain:\n  retn\n.section const\n  .word 0, 0, 0\n"
                    ".export func 1 main\n");
    ASSERT_EQ(a.error, "");
    VsoWriter w = a.writer;
    const std::uint32_t section1 = w.Layout().section[1];
    // The section's offset is taken off so that offset and value add up to 0xFF00, stored in
    // memory as 00 FF. Its second byte is then the 0xFF that marks an import site.
    w.AddSite(1, 0, 1, static_cast<std::int32_t>(0xFF00 - section1));
    // Covers bytes 1 to 4 of the section, three of which belong to the first site. It has to come
    // second in the list, since the bytes look like an import only after the first site is filled
    // in.
    w.relocs.push_back({1, 4, 1});
    CVELT_ScriptModule* m = rig.Link(w.Write());
    EXPECT_EQ(m->LinkStatus(), velt::kScriptMalformed);
    EXPECT_FALSE(m->IsUsable());
}
