// The save image: its layout from the declarations, the slots written from and read into the
// DataStore, the summaries it publishes and the checks on a loaded image.
#include "VELT/SaveTestSupport.h"

#include "Common/ByteOrder.h"
#include "Common/NameHash.h"
#include "VELT/DebugTrace.h"
#include "VELT/MemCard/SaveFieldList.h"
#include "datawriters/SaveImageWriter.h"

#include <gtest/gtest.h>

namespace
{

constexpr std::uint32_t kCurrent = CVELT_MemoryCardManager::kCurrentSlotField;
constexpr std::uint32_t kCards = 0xA20DAF5D;
constexpr std::uint32_t kHousePosition = 0xE88F0701;
constexpr std::uint32_t kExhibitionPosition = 0x80425EA5;
// The sums over the list count this field twice.
constexpr std::uint32_t kTwice = 0x7714AA8D;

// S and the signature by the layout's sums over the list, from the declarations as given.
void ModelLayout(const std::vector<SaveFieldDecl>& decls, std::uint32_t* s, std::uint32_t* sig)
{
    *s = 0;
    *sig = 0;
    // The list is the outer loop, so an id listed twice adds twice. A listed id without a
    // declaration adds nothing, and neither does a declaration that is not listed.
    for (const std::uint32_t id : kSaveFieldList)
        for (const SaveFieldDecl& d : decls)
            if (id != 0 && d.id == id)
            {
                // Count and size are joined as in a record header: one u32 gives 1 | 4 << 16 =
                // 0x40001. Its record takes (4 + 15) & ~3 = 16 bytes, the 12-byte header included;
                // 6 bytes of data take 20. The data size is kept to 16 bits.
                const std::uint32_t size = d.elementSize ? d.elementSize : 4; // u32 default
                *sig += d.id + d.type + (d.count | size << 16);
                *s += ((d.count * size) % 65536 + 15) & ~3u;
            }
}

// Summary numbers in the keys have two digits and start at 1, so slot 2 is published under 03.
std::uint32_t Key(const char* format, int n)
{
    char key[64];
    std::snprintf(key, sizeof key, format, n);
    return Crc32_Key(key);
}

} // namespace

TEST(SaveImage, TheDefaultLayoutIsOneFileOf8436Bytes)
{
    SaveRig rig;
    EXPECT_EQ(SaveFields().size(), 66u);
    rig.Open();
    ASSERT_TRUE(rig.manager.IsOpen());
    EXPECT_EQ(rig.manager.SlotBytes(), 2096u);
    EXPECT_EQ(rig.manager.Image().size(), 8436u);
    EXPECT_EQ(rig.manager.FileSize(), 8436u);
    ASSERT_EQ(rig.memory.allocs.size(), 1u);
    // 8436 + 127: the spare bytes let the image start on a multiple of 128 wherever the block
    // lies.
    EXPECT_EQ(rig.memory.allocs[0].size, 8563u);
    EXPECT_EQ(rig.memory.allocs[0].file, "Platform\\IMemory");
    EXPECT_EQ(rig.memory.allocs[0].line, 23);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rig.manager.Image().data()) % 128, 0u);
    // The writer works out the layout on its own, so the manager is not compared with itself.
    const SaveImageWriter writer(kSaveFieldList, SaveFields());
    EXPECT_EQ(writer.SlotBytes(), rig.manager.SlotBytes());
    EXPECT_EQ(writer.Signature(), rig.manager.Signature());
    // The comparison starts at byte 4 and leaves out the checksum word.
    const std::vector<std::uint8_t> fresh = writer.Write();
    EXPECT_TRUE(std::equal(fresh.begin() + 4, fresh.end(), rig.manager.Image().begin() + 4))
        << "a fresh image: header words, every slot empty";
    rig.manager.Open();
    EXPECT_EQ(rig.memory.allocs.size(), 1u) << "the image is taken once";
}

TEST(SaveImage, LayoutFollowsTheDeclarations)
{
    struct Case
    {
        const char* what;
        std::vector<SaveFieldDecl> decls;
    };
    std::vector<SaveFieldDecl> missing = SaveFields();
    // Drops the four declarations at places 1 to 4.
    missing.erase(missing.begin() + 1, missing.begin() + 5); // listed ids the store lacks
    std::vector<SaveFieldDecl> extra = SaveFields();
    // Declared but not in the list, so neither S nor the signature may change.
    extra.push_back({0x12345678, 2, 100, 4});
    std::vector<SaveFieldDecl> zeroSize = SaveFields();
    zeroSize[3].elementSize = 0; // u32: the store's default size
    std::vector<SaveFieldDecl> shorts = SaveFields();
    // 3 * 2 = 6 bytes need a record of 20 instead of 16. With two records of the field, S grows by
    // 8, from 2096 to 2104.
    for (SaveFieldDecl& d : shorts)
        if (d.id == kTwice)
            d = {kTwice, 1, 3, 2};
    const Case cases[] = {{"default", SaveFields()},
                          {"listed ids missing", missing},
                          {"extra ids", extra},
                          {"an element size of 0", zeroSize},
                          {"the twice-listed field as 3 x u16", shorts}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // false leaves out the default declarations, so the case's own are the only ones. They
        // come before Open, which lays out the image from them.
        SaveRig rig(false);
        rig.Declare(c.decls);
        rig.Open();
        std::uint32_t s = 0, sig = 0;
        ModelLayout(c.decls, &s, &sig);
        EXPECT_EQ(rig.manager.SlotBytes(), s);
        EXPECT_EQ(rig.manager.Signature(), sig);
        // The header holds the signature at byte 8 and S at byte 12.
        EXPECT_EQ(LoadLE32(rig.manager.Image().data() + 12), s);
        EXPECT_EQ(LoadLE32(rig.manager.Image().data() + 8), sig);
    }
}

TEST(SaveImage, EverySlotComesBackIntoAClearedDataStore)
{
    std::vector<std::vector<std::uint8_t>> images;
    {
        SaveRig rig;
        rig.Open();
        for (std::uint32_t slot = 0; slot < 4; ++slot)
        {
            // WriteSlot takes its slot from this field. The values below differ from slot to slot,
            // so a mix-up between slots would show.
            rig.store.SetU32(kCurrent, slot, 0);
            rig.store.SetU32(kCards, 100 + slot, 0);
            rig.store.SetU16(0x1527016B, 0x0100 + slot, 14);
            // Byte 179 of element 3 is the last of the field's 4 * 180 = 720 bytes; a record cut
            // short would lose it.
            rig.store.Element(0xF82CEE20, 3, 180)[179] = static_cast<std::uint8_t>(0xA0 + slot);
            rig.store.SetU32(kTwice, 7 * slot, 0);
            ASSERT_TRUE(rig.manager.WriteSlot());
            EXPECT_EQ(LoadLE32(rig.manager.Image().data() + 16), slot) << "the current slot";
        }
        const std::span<const std::uint8_t> image = rig.manager.Image();
        EXPECT_EQ(LoadLE32(image.data()), SaveImageWriter::Checksum(image));
        // 0x7714AA8D has two records in each slot: 9th and 19th in the list.
        std::uint32_t at = 28, seen = 0;
        for (const std::uint32_t id : kSaveFieldList)
        {
            if (id == 0)
                break;
            seen += LoadLE32(image.data() + at) == kTwice;
            EXPECT_EQ(LoadLE32(image.data() + at), id);
            // Records follow each other without gaps in list order, so one wrong size would make
            // each later id fail.
            at += DataStore::RecordSize(rig.store.FindField(id)->bytes);
        }
        EXPECT_EQ(seen, 2u);
        // A copy, because the span ends with this rig.
        images.emplace_back(image.begin(), image.end());
    }
    for (std::uint32_t slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE(slot);
        // A new rig for each slot, so a value cannot be left over from the slot before.
        SaveRig rig;
        rig.WriteFile(images[0]);
        rig.Open();
        ASSERT_TRUE(rig.Run(5));
        EXPECT_EQ(rig.manager.ReadSlot(slot), 0u);
        // ReadSlot leaves the slot it read as the current one.
        EXPECT_EQ(rig.store.GetU32(kCurrent, 0), slot);
        EXPECT_EQ(rig.store.GetU32(kCards, 0), 100 + slot);
        EXPECT_EQ(rig.store.GetU16(0x1527016B, 14), 0x0100 + slot);
        EXPECT_EQ(rig.store.Element(0xF82CEE20, 3, 180)[179], 0xA0 + slot);
        EXPECT_EQ(rig.store.GetU32(kTwice, 0), 7 * slot);
    }
}

TEST(SaveImage, ReadFieldRulesHoldForHandMadeRecords)
{
    // A record longer than its field gives the field what fits; a record of an undeclared id
    // declares it; a record that runs past the slot's bytes ends the read.
    SaveImageWriter w(kSaveFieldList, SaveFields());
    w.UseSlot(1);
    const std::uint32_t at = w.SlotAt(1) + 8; // the first record: 0x01B23891, u32
    // A record is the id, the type, a u16 count, a u16 element size and then the data; this one
    // holds a single u32.
    std::vector<std::uint8_t> rec(16, 0);
    StoreLE32(&rec[0], 0x01B23891);
    StoreLE32(&rec[4], 2);
    StoreLE16(&rec[8], 1);
    StoreLE16(&rec[10], 4);
    StoreLE32(&rec[12], 0xDDCCBBAA);
    // The second record's 44 bytes become a 16-byte record of 0x5000 and a 28-byte record of
    // 0x01B23891 with 16 bytes of data, for a field of 4.
    std::vector<std::uint8_t> two(44, 0);
    StoreLE32(&two[0], 0x5000);
    StoreLE32(&two[4], 2);
    StoreLE16(&two[8], 1);
    StoreLE16(&two[10], 4);
    StoreLE32(&two[12], 77);
    StoreLE32(&two[16], 0x01B23891);
    StoreLE32(&two[20], 2);
    StoreLE16(&two[24], 4);
    StoreLE16(&two[26], 4);
    StoreLE32(&two[28], 0x11223344);
    StoreLE32(&two[32], 0x55667788);
    w.SetBytes(at, rec);
    // 16 + 28 bytes fill the old record's place exactly, so the records after it stay where the
    // walk expects them.
    w.SetBytes(at + 16, two);
    // The last record of the slot claims more bytes than are left.
    std::uint32_t last = at;
    for (const std::uint32_t id : kSaveFieldList)
        if (id && id != 0xE099013B)
            last += id == 0x1527016B || id == 0xACFE6233   ? 44
                    : id == 0xF82CEE20 || id == 0x863648CB ? 732
                                                           : 16;
    // The count is at byte 8 of the record header. 255 elements need far more than the few bytes
    // left in the slot.
    const std::uint8_t longCount[] = {0xFF, 0x00};
    w.SetBytes(last + 8, longCount);

    SaveRig rig;
    rig.WriteFile(w.Write());
    rig.Open();
    // Set before the read, so an untouched field can be told from one that was read as 0.
    rig.store.SetU32(0xE099013B, 5, 0);
    ASSERT_TRUE(rig.Run(5));
    // Loading accepts the image: odd records do not make it fail, and they come to light only when
    // the slot is read.
    ASSERT_EQ(rig.caller.Reports().back()[0], 0);
    // A record that runs past the end stops the walk, yet the read still counts as a success.
    EXPECT_EQ(rig.manager.ReadSlot(1), 0u);
    EXPECT_EQ(rig.store.GetU32(0x01B23891, 0), 0x11223344u) << "the later record, cut to the field";
    // Element 1 lies outside the field, and the record's second value must not have widened it.
    EXPECT_EQ(rig.store.GetU32(0x01B23891, 1), 0u);
    ASSERT_NE(rig.store.FindField(0x5000), nullptr) << "declared by the record";
    EXPECT_EQ(rig.store.GetU32(0x5000, 0), 77u);
    EXPECT_EQ(rig.store.GetU32(0xE099013B, 0), 5u) << "the record past the end is not read";
}

TEST(SaveImage, SlotsOutsideTheImageAreRefused)
{
    SaveRig rig;
    rig.Open();
    const std::vector<std::uint8_t> before(rig.manager.Image().begin(), rig.manager.Image().end());
    TraceCapture trace;
    // 4 is the first slot past the end, and 0xFFFFFFFF is what -1 becomes.
    for (const std::uint32_t slot : {4u, 7u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(slot);
        rig.store.SetU32(kCurrent, slot, 0);
        EXPECT_FALSE(rig.manager.WriteSlot());
        // A valid slot goes back in, so a refused ReadSlot that changed the field anyway would be
        // seen.
        rig.store.SetU32(kCurrent, 2, 0);
        EXPECT_EQ(rig.manager.ReadSlot(slot), 1u);
        EXPECT_EQ(rig.store.GetU32(kCurrent, 0), 2u) << "the current slot field stays";
        rig.manager.ClearSlot(slot);
    }
    // Nine refused calls leave three trace lines, the first of them from WriteSlot.
    EXPECT_EQ(trace.lines().size(), 3u);
    EXPECT_EQ(trace.lines()[0], "CVELT_MemoryCardManager::WriteSlot - slot 4 refused\n");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rig.manager.Image().begin()));
}

TEST(SaveImage, SummariesPublishTheirBytesAndOrdinals)
{
    struct Case
    {
        std::uint32_t house, exhibition;
        const char* housePosition; // nullptr: 0
        const char* exhibitionPosition;
    };
    // The house position is published one higher: 0 gives First and 12 Thirteenth, 13 falls off
    // the end and gives 0, and 255 wraps to Zeroth; 4 also gives Zeroth. The exhibition position
    // is taken as it is, so 13 is still Thirteenth and 14 gives 0.
    const Case cases[] = {{0, 13, "First", "Thirteenth"},
                          {4, 14, "Zeroth", nullptr},
                          {12, 0, "Thirteenth", "Zeroth"},
                          {13, 255, nullptr, nullptr},
                          {255, 1, "Zeroth", "First"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.house);
        SaveRig rig;
        rig.Open();
        rig.store.SetU32(kCurrent, 2, 0);
        // The summary bytes are taken when the slot is written, so these values have to be in the
        // store before WriteSlot.
        rig.store.SetU32(kHousePosition, c.house, 0);
        rig.store.SetU8(kExhibitionPosition, c.exhibition, 0);
        rig.store.SetU32(kCards, 0x1234, 0);
        rig.store.SetU8(0x136EA64F, 9, 0);
        ASSERT_TRUE(rig.manager.WriteSlot());
        rig.manager.PublishSummaries();
        // The store gets the hash of the word, not its text.
        EXPECT_EQ(rig.store.GetU32(Key("strAutosave_Summary_%02d_HousePosition", 3), 0),
                  c.housePosition ? Crc32_Key(c.housePosition) : 0u);
        EXPECT_EQ(rig.store.GetU32(Key("strAutosave_Summary_%02d_ExhibitionPosition", 3), 0),
                  c.exhibitionPosition ? Crc32_Key(c.exhibitionPosition) : 0u);
        EXPECT_EQ(rig.store.GetU32(Key("dAutosave_Summary_%02d_SCards", 3), 0), 0x34u) << "the low byte";
        EXPECT_EQ(rig.store.GetU32(Key("dAutosave_Summary_%02d_HouseCup", 3), 0), 9u);
        // The first write of an empty slot brings its counter to 1.
        EXPECT_EQ(rig.store.GetU32(Key("dAutosave_Summary_%02d_Counter", 3), 0), 1u);
        EXPECT_EQ(rig.store.GetU32(Key("dAutosave_Summary_%02d_Counter", 1), 0), 0u) << "an empty slot";
    }
}

TEST(SaveImage, ASummaryKeyTheStoreLacksIsSkipped)
{
    SaveRig rig(false);
    std::vector<SaveFieldDecl> decls = SaveFields();
    // Number 2 belongs to slot 1, the slot written below.
    const std::uint32_t gone = Key("dAutosave_Summary_%02d_Counter", 2);
    std::erase_if(decls, [gone](const SaveFieldDecl& d) { return d.id == gone; });
    rig.Declare(decls);
    rig.Open();
    rig.store.SetU32(kCurrent, 1, 0);
    ASSERT_TRUE(rig.manager.WriteSlot());
    rig.manager.PublishSummaries();
    EXPECT_FALSE(rig.store.HasField(gone)) << "publishing declares nothing";
    EXPECT_EQ(rig.store.GetU32(Key("dAutosave_Summary_%02d_SCards", 2), 0), 0u);
    // The missing key does not stop the others of the same slot: house position 0 is still
    // published as First.
    EXPECT_EQ(rig.store.GetU32(Key("strAutosave_Summary_%02d_HousePosition", 2), 0), Crc32_Key("First"));
}

TEST(SaveImage, ClearSlotEmptiesItAndSpoilsTheChecksumUntilTheNextWrite)
{
    SaveRig rig;
    rig.Open();
    rig.store.SetU32(kCurrent, 3, 0);
    rig.store.SetU32(kCards, 9, 0);
    ASSERT_TRUE(rig.manager.WriteSlot());
    // The span looks straight into the manager's image, so each later check sees its present
    // bytes.
    const std::span<const std::uint8_t> image = rig.manager.Image();
    EXPECT_EQ(rig.manager.VerifyImage(image.data()), 0u);
    // Moved away from 3, so the check below shows that ClearSlot itself makes the cleared slot
    // current.
    rig.store.SetU32(kCurrent, 0, 0);
    rig.manager.ClearSlot(3);
    EXPECT_EQ(LoadLE32(image.data()), 0u);
    EXPECT_EQ(rig.manager.VerifyImage(image.data()), 1u);
    EXPECT_EQ(rig.store.GetU32(kCurrent, 0), 3u);
    EXPECT_EQ(rig.store.GetU32(Key("dAutosave_Summary_%02d_Counter", 4), 0), 0u);
    // A cleared slot counts as empty, and reading it returns 1.
    EXPECT_EQ(rig.manager.ReadSlot(3), 1u);
    // 20 + 3 * 2104 + 1 = 6333 is the summary byte for the cards, which still holds the 9 written
    // above.
    EXPECT_EQ(image[20 + 3 * (8 + 2096) + 1], 9) << "only bytes 0 and 7 are cleared";
    rig.store.SetU32(kCurrent, 3, 0);
    // Writing the slot again restores the checksum and makes the slot readable.
    ASSERT_TRUE(rig.manager.WriteSlot());
    EXPECT_EQ(rig.manager.VerifyImage(image.data()), 0u);
    EXPECT_EQ(rig.manager.ReadSlot(3), 0u);
}

TEST(SaveImage, VerifyRefusesEveryHeaderThatIsNotThisLayouts)
{
    struct Case
    {
        const char* what;
        // The offset also picks the edit. 0 leaves the image alone, or adds 1 to the checksum when
        // want is 1; 4 to 16 replace a header word; from 20 on a single byte is changed.
        std::uint32_t offset, value;
        bool fixChecksum;
        std::uint32_t want;
    };
    const SaveImageWriter probe(kSaveFieldList, SaveFields());
    // Where a header word changes, the checksum is made right again, so a refusal can come only
    // from the check of that word. Byte 5000 lies in slot 2, which runs from 4228 to 6331. Slots 3
    // and 4 mark the limit of the current slot.
    const Case cases[] = {
        {"as written", 0, 0, false, 0},
        {"a checksum off by one", 0, 0, false, 1},
        {"a byte of a slot changed", 5000, 0x5A, false, 1},
        {"another signature", 8, probe.Signature() + 1, true, 1},
        {"five slots", 4, 5, true, 1},
        {"another S", 12, probe.SlotBytes() - 4, true, 1},
        {"current slot 4", 16, 4, true, 1},
        {"current slot 3", 16, 3, true, 0},
    };
    SaveRig rig;
    rig.Open();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SaveImageWriter w(kSaveFieldList, SaveFields());
        w.UseSlot(0);
        std::vector<std::uint8_t> image = w.Write();
        if (c.offset == 0 && c.want == 1)
            StoreLE32(image.data(), LoadLE32(image.data()) + 1);
        else if (c.offset >= 20)
            image[c.offset] = static_cast<std::uint8_t>(c.value);
        else if (c.offset)
            StoreLE32(image.data() + c.offset, c.value);
        // Has to follow the edit, since the checksum is taken over the changed image.
        if (c.fixChecksum)
            StoreLE32(image.data(), SaveImageWriter::Checksum(image));
        // The buffer belongs to the test; VerifyImage judges the bytes it is given and not only
        // the manager's own image.
        EXPECT_EQ(rig.manager.VerifyImage(image.data()), c.want);
    }
}
