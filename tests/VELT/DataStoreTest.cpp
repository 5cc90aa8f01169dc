/*
 * Checks a store of typed fields whose records and data lie in a pool that scripts can address.
 * Fields are declared, then read and written through typed accessors, serialized records and
 * scripts that call the natives. VeltRig supplies the pool, the address space and the store; the
 * one test without a rig closes the store before using it. Requests that do not fit are expected
 * to read zero, write nothing or return a status.
 */
#include "VELT/VeltTestSupport.h"

#include "Common/ByteReader.h"
#include "Common/NameHash.h"
#include "Common/Random.h"
#include "VELT/VeltStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{

// Lays out a serialized field: a 12-byte header, the data, then zeros up to a multiple of 4. The
// bytes are not checked against count * size, so a test can build a record that disagrees with its
// header.
std::vector<std::uint8_t> FieldRecord(std::uint32_t id, std::uint32_t type, std::uint16_t count,
                                      std::uint16_t size, std::vector<std::uint8_t> bytes)
{
    std::vector<std::uint8_t> r;
    VsoPutU32(r, id);
    VsoPutU32(r, type);
    VsoPutU16(r, count);
    VsoPutU16(r, size);
    r.insert(r.end(), bytes.begin(), bytes.end());
    while (r.size() % 4)
        r.push_back(0);
    return r;
}

std::uint32_t Word(const std::uint8_t* p)
{
    // The top byte is widened to unsigned before its shift; as an int, a value of 0x80 or more
    // would run into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

TEST(DataStore, DeclaresZeroedFieldsWithTheirDefaultSizes)
{
    VeltRig rig;
    DataStore& ds = rig.store;
    const DataStoreField* f = nullptr;
    ASSERT_EQ(ds.AddField(0x100, 2, 3, 0, &f), velt::kOk);
    EXPECT_EQ(f->elementSize, 4);
    EXPECT_EQ(ds.GetU32(0x100, 2), 0u) << "the data is cleared although the pool held stale bytes";
    ASSERT_EQ(ds.AddField(0x200, 8, 1, 0, nullptr), velt::kOk);
    EXPECT_EQ(ds.FindField(0x200)->elementSize, 4);
    ds.SetU32(0x100, 0xCAFE, 2);
    EXPECT_EQ(ds.AddField(0x100, 0, 9, 0, nullptr), velt::kDataFieldExists);
    EXPECT_EQ(ds.FindField(0x100)->count, 3) << "the first declaration stays";
    EXPECT_EQ(ds.GetU32(0x100, 2), 0xCAFEu);
    EXPECT_EQ(ds.GetU32(0x300, 0), 0u);
    EXPECT_FALSE(ds.HasField(0x300)) << "a read creates nothing";

    // The record in the pool: {next, id, type, count, size, data}, with script addresses.
    const DataStoreField* g = ds.FindField(0x200);
    // f was returned before 0x200 was added and is still used here, so adding a field must not
    // move existing entries. The 20 bytes are five words; count and size share the fourth, count
    // in the low half, so 3 and 4 read as 0x00040003.
    EXPECT_EQ(rig.space->Resolve(f->recordAddress, 20, false), f->record);
    EXPECT_EQ(Word(f->record), g->recordAddress) << "0x100 lies before 0x200";
    EXPECT_EQ(Word(f->record + 4), 0x100u);
    EXPECT_EQ(Word(f->record + 12), 3u | 4u << 16);
    EXPECT_EQ(rig.space->Resolve(Word(f->record + 16), 12, false), f->data);
    EXPECT_EQ(Word(g->record), 0u);
}

TEST(DataStore, ElementsOutsideTheFieldReadZeroAndTakeNoWrites)
{
    VeltRig rig;
    DataStore& ds = rig.store;
    ASSERT_EQ(ds.AddField(1, 1, 3, 0, nullptr), velt::kOk); // three u16
    ASSERT_EQ(ds.AddField(2, 0, 2, 0, nullptr), velt::kOk); // two u8, just before field 1's data
    ds.SetU16(1, 0xBEEF, 2);
    ds.SetU16(1, 0x1111, 3);
    ds.SetU32(1, 0x22222222, 2); // 4 bytes do not fit at index 2 of a 6-byte field
    // In 32 bits, 0xFFFFFFFF * 2 + 4 wraps to 2, which would look like an end inside the 6-byte
    // field. The read of element 0 further down would show such a write.
    ds.SetU32(1, 0x33333333, 0xFFFFFFFF);
    EXPECT_EQ(ds.GetU16(1, 2), 0xBEEF);
    EXPECT_EQ(ds.GetU16(1, 3), 0);
    EXPECT_EQ(ds.GetU32(1, 2), 0u);
    EXPECT_EQ(ds.GetU32(1, 0), 0u);
    EXPECT_EQ(ds.ElementAddress(1, 3), 0u);
    EXPECT_EQ(ds.ElementAddress(1, 1), ds.FindField(1)->dataAddress + 2);

    struct Shape
    {
        std::uint32_t type, count, size, want;
    };
    // 16384 * 4 is 65536 bytes, one more than 16 bits can hold, and 70000 is too large for the
    // record's 16-bit count. Type 9 is refused with size 0 but taken with an explicit size. A
    // count of zero is a valid shape.
    const Shape shapes[] = {
        {2, 16384, 4, velt::kDataBadShape},
        {1, 100, 2, velt::kOk},
        {3, 8192, 0, velt::kDataBadShape},
        {9, 1, 0, velt::kDataBadShape},
        {9, 1, 6, velt::kOk},
        {2, 70000, 1, velt::kDataBadShape},
        {2, 0, 0, velt::kOk},
    };
    std::uint32_t id = 100;
    for (const Shape& s : shapes)
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(ds.AddField(id, s.type, s.count, s.size, nullptr), s.want);
        ++id;
    }
    // Ids start at 100, so 106 is the seventh shape, the one with no elements: it exists without a
    // data block.
    const DataStoreField* empty = ds.FindField(106);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(ds.GetU32(106, 0), 0u);
}

// A new id goes before the first entry from which its 32-bit difference, read as signed, is
// negative. 0x90000000 - 1 is 0x8FFFFFFF, a negative value, so the larger id is listed first. That
// relation is not transitive, so the list depends on the order of insertion, and the model repeats
// the insertions instead of sorting.
TEST(DataStore, FieldsAreListedBySignedDifference)
{
    VeltRig rig;
    DataStore& ds = rig.store;
    ASSERT_EQ(ds.AddField(0x00000001, 2, 1, 0, nullptr), velt::kOk);
    ASSERT_EQ(ds.AddField(0x90000000, 2, 1, 0, nullptr), velt::kOk);
    std::vector<std::uint32_t> order;
    ds.ForEachField([&](const DataStoreField& f) { order.push_back(f.id); });
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x90000000, 0x00000001}));

    // 300 ids in random order, some around 0x80000000, against a model of the insertion rule.
    rig.store.Close();
    // Reopening drops the two fields above, so the store and the model both start empty.
    rig.store.Open(rig.dataPool.get(), VeltRig::kDataStorePool, *rig.space);
    Random_Seed(77);
    std::vector<std::uint32_t> model;
    for (int i = 0; i < 300; ++i)
    {
        std::uint32_t v =
            static_cast<std::uint32_t>(Random_Next()) << 17 ^ static_cast<std::uint32_t>(Random_Next());
        // One id in five falls between 0x7FFFFF6A and 0x80000091, on both sides of the sign
        // change.
        if (i % 5 == 0)
            v = 0x80000000u + static_cast<std::uint32_t>(i) - 150;
        if (std::find(model.begin(), model.end(), v) != model.end())
            continue;
        ASSERT_EQ(ds.AddField(v, 0, 1, 0, nullptr), velt::kOk) << i;
        auto at = model.begin();
        while (at != model.end() && static_cast<std::int32_t>(v - *at) >= 0)
            ++at;
        model.insert(at, v);
    }
    order.clear();
    ds.ForEachField([&](const DataStoreField& f) { order.push_back(f.id); });
    EXPECT_EQ(order, model);
    // The list is not in numeric order, so this shows that a lookup does not give up too early on
    // an id that is present.
    for (std::uint32_t id : model)
        ASSERT_TRUE(ds.HasField(id));
}

// ReadField returns the bytes it consumed, padding included, or 0 with the reader left where it
// was.
TEST(DataStore, ReadFieldTakesOnlyWhatFits)
{
    VeltRig rig;
    DataStore& ds = rig.store;
    {
        SCOPED_TRACE("a missing field is declared; 3 one-byte elements take 16 bytes");
        const auto rec = FieldRecord(0x77, 0, 3, 1, {1, 2, 3});
        ASSERT_EQ(rec.size(), 16u);
        ByteReader r(rec);
        EXPECT_EQ(ds.ReadField(r), 16u);
        EXPECT_TRUE(r.AtEnd());
        EXPECT_EQ(ds.GetU8(0x77, 2), 3);
    }
    {
        SCOPED_TRACE("a record one byte short");
        auto rec = FieldRecord(0x78, 2, 1, 4, {9, 9, 9, 9});
        rec.pop_back();
        ByteReader r(rec);
        EXPECT_EQ(ds.ReadField(r), 0u);
        EXPECT_EQ(r.Position(), 0u);
        EXPECT_FALSE(ds.HasField(0x78));
    }
    {
        SCOPED_TRACE("6 bytes into a 4-byte field");
        ASSERT_EQ(ds.AddField(0x79, 2, 1, 0, nullptr), velt::kOk);
        ASSERT_EQ(ds.AddField(0x7A, 2, 1, 0, nullptr), velt::kOk);
        ds.SetU32(0x7A, 0x5555);
        // 12 + 6 bytes are padded to 20, and the whole record counts as consumed although the
        // field takes just the first 4 data bytes.
        const auto rec = FieldRecord(0x79, 2, 3, 2, {1, 2, 3, 4, 5, 6});
        ByteReader r(rec);
        EXPECT_EQ(ds.ReadField(r), 20u);
        EXPECT_EQ(ds.GetU32(0x79, 0), 0x04030201u);
        EXPECT_EQ(ds.GetU32(0x7A, 0), 0x5555u) << "the next field is untouched";
    }
    {
        SCOPED_TRACE("a shape the store refuses");
        const auto rec = FieldRecord(0x7B, 12, 1, 0, {});
        ByteReader r(rec);
        EXPECT_EQ(ds.ReadField(r), 0u);
        EXPECT_EQ(r.Position(), 0u);
    }
}

TEST(DataStore, AStoreWithoutAPoolRefusesEverything)
{
    DataStore& ds = DataStore::Get();
    ds.Close();
    EXPECT_EQ(ds.AddField(1, 2, 1, 0, nullptr), velt::kDataNoRecord);
    EXPECT_EQ(ds.GetU32(1, 0), 0u);
    ds.SetU32(1, 5);
    EXPECT_EQ(ds.Open(nullptr, 71680), velt::kDataNoRecord);
    EXPECT_EQ(ds.AddField(1, 2, 1, 0, nullptr), velt::kDataNoRecord);
}

TEST(DataStore, TheHeapFillsBeforeTheIndex)
{
    VeltRig rig;
    std::uint32_t status = velt::kOk;
    std::uint32_t id = 1;
    // Fields with a count of zero need pool space for the record alone. The first refusal ends the
    // loop, and its status must be the one for a record that could not be allocated.
    while ((status = rig.store.AddField(id, 2, 0, 0, nullptr)) == velt::kOk)
        ++id;
    EXPECT_EQ(status, velt::kDataNoRecord);
    EXPECT_GT(id, 1400u) << "a record takes 48 bytes of the pool";
    EXPECT_TRUE(rig.store.Heap().Validate());
}

TEST(DataStore, NativesReachTheStoreThroughScriptAddresses)
{
    VeltRig rig;
    ASSERT_EQ(rig.store.AddField(0x55, 2, 4, 0, nullptr), velt::kOk);
    // Each case: a function body that returns a word.
    struct Case
    {
        const char* what;
        const char* body;
        std::uint32_t want;
    };
    // Each body runs in main's frame and leaves one word for the closing retv. Arguments are
    // stored with arg in order; call leaves a result, callv none. 2.5 as a 32-bit float is
    // 0x40200000, so that case shows the bits pass through unchanged. The cases that hash abc
    // carry 0 here and get their expected value further down.
    const Case cases[] = {
        {"AddDataField writes the record's address", R"(push.w 0x66
  arg
  push.w 0
  arg
  push.w 2
  arg
  push.w 0
  arg
  push.ref out
  arg
  push.ref FENative_AddDataField
  call
  pop
  push.ref out
  ld.w
  push.w 4
  add
  ld.w)",
         0x66},
        {"GetDataAddress and a load through it", R"(push.w 0x55
  arg
  push.w 0xBEEF
  arg
  push.w 2
  arg
  push.ref FENative_SetDataU32
  callv
  push.w 0x55
  arg
  push.w 2
  arg
  push.ref FENative_GetDataAddress
  call
  ld.w)",
         0xBEEF},
        {"GetDataAddress past the count", R"(push.w 0x55
  arg
  push.w 4
  arg
  push.ref FENative_GetDataAddress
  call)",
         0},
        {"SetDataElement copies from a script address", R"(push.w 0x55
  arg
  push.ref word
  arg
  push.w 1
  arg
  push.ref FENative_SetDataElement
  callv
  push.w 0x55
  arg
  push.w 1
  arg
  push.ref FENative_GetDataInt
  call)",
         0x01020304},
        {"SetDataFloat and GetDataFloat keep the bits", R"(push.w 0x55
  arg
  push.f 2.5
  arg.f
  push.w 3
  arg
  push.ref FENative_SetDataFloat
  callv
  push.w 0x55
  arg
  push.w 3
  arg
  push.ref FENative_GetDataFloat
  callf)",
         0x40200000},
        {"HashString", R"(push.ref text
  arg
  push.ref FENative_HashString
  call)",
         0},
        {"HashString of an empty text", R"(push.ref empty
  arg
  push.ref FENative_HashString
  call)",
         0},
        {"HashWideString", R"(push.ref wide
  arg
  push.ref FENative_HashWideString
  call)",
         0},
        {"Crc32 continues from its seed", R"(push.ref text
  arg
  push.w 3
  arg
  push.w 0
  arg
  push.ref FENative_Crc32
  call)",
         0},
        {"SecondArg", R"(push.w 4
  arg
  push.w 9
  arg
  push.ref FENative_SecondArg
  call)",
         9},
        {"a missing field reads 0", R"(push.w 0x999
  arg
  push.w 0
  arg
  push.ref FENative_GetDataU16
  call)",
         0},
    };
    // The expected hashes come from the C++ functions, so scripts and engine must agree on the key
    // of the same text.
    const std::uint32_t abc = Crc32_Key("abc");
    const std::uint32_t wide = Crc32_KeyWide(u"abc");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string source = std::string(R"(.import FENative_AddDataField
.import FENative_SetDataU32
.import FENative_GetDataAddress
.import FENative_SetDataElement
.import FENative_GetDataInt
.import FENative_SetDataFloat
.import FENative_GetDataFloat
.import FENative_HashString
.import FENative_HashWideString
.import FENative_Crc32
.import FENative_SecondArg
.import FENative_GetDataU16
main:
  enter 0, 20
  )") + c.body + R"(
  retv
.section const
text:
  .asciz "abc"
empty:
  .asciz ""
wide:
  .utf16z "abc"
word:
  .word 0x01020304
.section data
out:
  .space 4
.export func 1 main
)";
        CVELT_ScriptModule* m = rig.LinkSource(source);
        ASSERT_TRUE(m && m->IsUsable()) << std::hex << (m ? m->LinkStatus() : 0);
        // Several cases expect 0, so the result starts as something else; a run that wrote nothing
        // would otherwise pass them.
        std::uint32_t result = 0xDEAD;
        ASSERT_EQ(rig.Run(m, 1, {}, &result), velt::kOk);
        const std::string what = c.what;
        // HashString is compared as a whole name, so the case with the empty text keeps the value
        // from its own row.
        const std::uint32_t want = what == "HashString" || what.find("Crc32") == 0 ? abc
                                   : what == "HashWideString"                      ? wide
                                                                                   : c.want;
        EXPECT_EQ(result, want);
        rig.manager.Slot(0)->OnLoad(nullptr, 0); // frees the slot's copy for the next case
    }
}

TEST(DataStore, HashNativesRefuseTextThatRunsOffItsWindow)
{
    VeltRig rig;
    // The DataStore pool's last bytes are stale (0xA5) with no terminator before the window ends.
    const std::uint32_t end = rig.space->ToScript(rig.dataPool.get()) + VeltRig::kDataStorePool;
    for (const char* native : {"FENative_HashString", "FENative_HashWideString"})
    {
        SCOPED_TRACE(native);
        CVELT_ScriptModule* m = rig.LinkSource(std::string(".import ") + native + R"(
main:
  enter 0, 4
  param 0
  ld.w
  arg
  push.ref )" + native + R"(
  call
  retv
.export func 1 main
)");
        ASSERT_TRUE(m->IsUsable());
        // The address leaves 6 bytes before the end, which is six narrow characters or three wide
        // ones. The run must stop with a bad address instead of reading on past the pool.
        EXPECT_EQ(rig.Run(m, 1, {end - 6}), velt::kScriptBadAddress);
        m->OnLoad(nullptr, 0);
    }
}
