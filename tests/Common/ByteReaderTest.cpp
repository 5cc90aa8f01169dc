/*
 * Reads small byte blocks through ByteReader and checks values, positions and the failure state. A
 * reader moves forward only when a read fits completely; otherwise it yields zero or an empty
 * result, stays where it is and refuses further reads, so a caller can read several fields and
 * test Ok once at the end. Sub makes an independent reader and leaves its parent's state alone,
 * while Take moves the parent and fails it when too little is left.
 */
#include "Common/ByteReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace
{

constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

// The bytes in a heap block of exactly their size, so a read one byte too far is caught by the
// address sanitizer as well as by the reader.
struct Exact
{
    explicit Exact(std::vector<std::uint8_t> bytes) : size(bytes.size()), data(new std::uint8_t[bytes.size()])
    {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    // Each call gives a new reader at position 0 with no failure recorded, so one block can serve
    // many checks.
    ByteReader Reader() const { return ByteReader(data.get(), size); }
    std::size_t size;
    std::unique_ptr<std::uint8_t[]> data;
};

} // namespace

TEST(ByteReader, FieldsInBothByteOrders)
{
    const Exact bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    struct Case
    {
        const char* what;
        // The lambdas capture nothing and so convert to plain function pointers; the common 64-bit
        // result lets all widths share one table.
        std::uint64_t (*read)(ByteReader&);
        std::uint64_t want;
        std::size_t size;
    };
    const Case kCases[] = {
        {"U8", [](ByteReader& r) -> std::uint64_t { return r.U8(); }, 0x01, 1},
        {"U16", [](ByteReader& r) -> std::uint64_t { return r.U16(); }, 0x0201, 2},
        {"U16BE", [](ByteReader& r) -> std::uint64_t { return r.U16BE(); }, 0x0102, 2},
        {"U24", [](ByteReader& r) -> std::uint64_t { return r.U24(); }, 0x030201, 3},
        {"U24BE", [](ByteReader& r) -> std::uint64_t { return r.U24BE(); }, 0x010203, 3},
        {"U32", [](ByteReader& r) -> std::uint64_t { return r.U32(); }, 0x04030201, 4},
        {"U32BE", [](ByteReader& r) -> std::uint64_t { return r.U32BE(); }, 0x01020304, 4},
        {"U64", [](ByteReader& r) -> std::uint64_t { return r.U64(); }, 0x0807060504030201ull, 8},
        {"U64BE", [](ByteReader& r) -> std::uint64_t { return r.U64BE(); }, 0x0102030405060708ull, 8},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // A new reader for each case, so every field starts at byte 0 and the position afterwards
        // equals its width.
        ByteReader r = bytes.Reader();
        EXPECT_EQ(c.read(r), c.want);
        EXPECT_EQ(r.Position(), c.size);
        EXPECT_TRUE(r.Ok());
    }
}

TEST(ByteReader, SignedAndFloatFields)
{
    // The fields take 1 + 2 + 4 + 4 + 4 + 4 = 19 bytes, the whole block, which is why the reader
    // is at its end afterwards.
    const Exact bytes({0xFF, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x3F, 0x3F, 0x80, 0x00,
                       0x00, 0x80, 0x00, 0x00, 0x00});
    ByteReader r = bytes.Reader();
    EXPECT_EQ(r.I8(), -1);
    EXPECT_EQ(r.I16(), -2);                                       // FE FF
    EXPECT_EQ(r.I32(), std::numeric_limits<std::int32_t>::min()); // 00 00 00 80
    EXPECT_EQ(r.F32(), 1.0f);                                     // 00 00 80 3F
    EXPECT_EQ(r.F32BE(), 1.0f);                                   // 3F 80 00 00
    EXPECT_EQ(r.I32BE(), std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(r.Ok());

    // The double 1.0 is 3F F0 followed by six zero bytes, stored here last byte first; -1.0
    // follows as BF F0 with its first byte first.
    const Exact d({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0});
    ByteReader rd = d.Reader();
    EXPECT_EQ(rd.F64(), 1.0);
    EXPECT_EQ(rd.F64BE(), -1.0);
    const Exact s({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ByteReader rs = s.Reader();
    EXPECT_EQ(rs.I16BE(), -2);
    EXPECT_EQ(rs.I64(), -1);
}

TEST(ByteReader, ReadPastTheEndFailsAndSticks)
{
    const Exact bytes({0x11, 0x22, 0x33, 0x44});
    ByteReader r = bytes.Reader();
    EXPECT_EQ(r.U32(), 0x44332211u); // ends exactly at the end
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_EQ(r.U8(), 0u); // one byte further
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.Position(), 4u);

    // Sticky: nothing reads or moves any more.
    EXPECT_FALSE(r.Seek(0));
    EXPECT_EQ(r.Position(), 4u);
    EXPECT_EQ(r.U8(), 0u);
    EXPECT_TRUE(r.CString().empty());

    ByteReader partial = bytes.Reader();
    partial.Skip(2);
    EXPECT_EQ(partial.U32(), 0u); // a field that would straddle the end reads nothing
    EXPECT_EQ(partial.Position(), 2u);
    EXPECT_EQ(partial.U8(), 0u); // even though one byte would fit
    EXPECT_TRUE(partial.Failed());

    // A default-constructed reader covers no bytes, so the first real read fails.
    ByteReader empty;
    EXPECT_EQ(empty.U16(), 0u);
    EXPECT_TRUE(empty.Failed());

    ByteReader marked = bytes.Reader();
    marked.Fail();
    EXPECT_EQ(marked.U8(), 0u);
}

TEST(ByteReader, HugeOffsetsAndLengthsCannotWrap)
{
    const Exact bytes({1, 2, 3, 4, 5, 6, 7, 8});
    struct Case
    {
        const char* what;
        bool (*act)(ByteReader&);
    };
    // A check of the form position + length > size would let several of these through: after one
    // byte, 1 + SIZE_MAX wraps to 0, and 4 + (SIZE_MAX - 2) wraps to 1, both within 8. The reads
    // before the comma move the position off zero so that the sum does wrap. The null destination
    // must not be written to when the length is refused.
    const Case kCases[] = {
        {"seek near SIZE_MAX", [](ByteReader& r) { return r.Seek(kMax - 1); }},
        {"seek one past the end", [](ByteReader& r) { return r.Seek(9); }},
        {"skip SIZE_MAX after a byte", [](ByteReader& r) { return r.U8(), r.Skip(kMax); }},
        {"view SIZE_MAX", [](ByteReader& r) { return !r.View(kMax).empty(); }},
        {"bytes SIZE_MAX - 1 after two", [](ByteReader& r) { return r.U16(), r.Bytes(nullptr, kMax - 1); }},
        {"take 9", [](ByteReader& r) { return r.Take(9).Ok(); }},
        {"fixed field SIZE_MAX", [](ByteReader& r) { return !r.FixedString(kMax).empty(); }},
        {"wrapping sub-view", [](ByteReader& r) { return r.Sub(4, kMax - 2).Ok(); }},
        {"sub-view from SIZE_MAX", [](ByteReader& r) { return r.Sub(kMax, 2).Ok(); }},
        {"sub-view one too long", [](ByteReader& r) { return r.Sub(5, 4).Ok(); }},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        ByteReader r = bytes.Reader();
        EXPECT_FALSE(c.act(r));
    }

    ByteReader r = bytes.Reader();
    EXPECT_TRUE(r.Seek(8)); // the end itself is a position
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(r.Skip(0));
    EXPECT_TRUE(r.Sub(8, 0).Ok());
    // The refusal shows in the returned reader, which starts out failed and gives zeros.
    ByteReader bad = r.Sub(4, kMax - 2);
    EXPECT_TRUE(bad.Failed());
    EXPECT_EQ(bad.U8(), 0u);
    EXPECT_TRUE(r.Ok()); // a refused sub-view leaves its parent alone
}

TEST(ByteReader, ZeroLengthReadsSucceedEvenWhenEmpty)
{
    ByteReader empty;
    EXPECT_TRUE(empty.Skip(0));
    EXPECT_TRUE(empty.View(0).empty());
    EXPECT_TRUE(empty.Take(0).Ok());
    EXPECT_EQ(empty.FixedString(0), "");
    // With a length of zero the null destination is never needed.
    EXPECT_TRUE(empty.Bytes(nullptr, 0));
    EXPECT_TRUE(empty.Seek(0));
    EXPECT_TRUE(empty.Sub(0, 0).Ok());
    EXPECT_TRUE(empty.Ok());
    EXPECT_TRUE(empty.CString().empty()); // but a string needs its NUL
    EXPECT_TRUE(empty.Failed());
}

TEST(ByteReader, SubViewsAndTakes)
{
    const Exact bytes({0, 1, 2, 3, 4, 5, 6, 7});
    ByteReader r = bytes.Reader();
    r.Skip(5);
    // The offset counts from the start of the block, not from position 5, so the view holds 2, 3
    // and 4.
    ByteReader sub = r.Sub(2, 3); // independent of the position
    EXPECT_EQ(sub.Size(), 3u);
    EXPECT_EQ(sub.U24BE(), 0x020304u);
    // The view ends after its own three bytes even though the parent's block goes on.
    EXPECT_EQ(sub.U8(), 0u);
    EXPECT_TRUE(sub.Failed());
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Position(), 5u);

    // Take starts at the current position: it covers 5 and 6 and moves the parent to 7, leaving
    // one byte, too few for the next Take of two.
    ByteReader take = r.Take(2);
    EXPECT_EQ(take.U16(), 0x0605u);
    EXPECT_EQ(r.Position(), 7u);
    ByteReader tooFar = r.Take(2);
    EXPECT_TRUE(tooFar.Failed());
    EXPECT_TRUE(r.Failed()); // Take fails its parent too

    // A failed reader hands its failure on, even for a range that would fit.
    ByteReader failed = bytes.Reader();
    failed.Fail();
    EXPECT_TRUE(failed.Sub(0, 1).Failed());
}

TEST(ByteReader, BytesAndViews)
{
    const Exact bytes({'a', 'b', 'c', 'd'});
    ByteReader r = bytes.Reader();
    std::uint8_t out[3] = {9, 9, 9};
    EXPECT_TRUE(r.Bytes(out, 2));
    EXPECT_EQ(out[1], 'b');
    const auto view = r.View(2);
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view[1], 'd');
    // Refilled with 9 so that the zeros checked below can only come from the failed call.
    out[0] = out[1] = out[2] = 9;
    // All four bytes are used up by now. Zeroing the buffer keeps a caller who ignores the result
    // from working with stale contents.
    EXPECT_FALSE(r.Bytes(out, 3));
    EXPECT_EQ(out[0], 0); // zeroed on failure
    EXPECT_EQ(out[2], 0);
    // Data gives the whole block, whatever the position and even after a failure.
    EXPECT_EQ(r.Data().size(), 4u);
}

TEST(ByteReader, Strings)
{
    // The reads take 3, 1, 4 and 3 bytes and end at 11. A fixed field moves on by its full width
    // even when a NUL cuts its text short, as with "ef".
    const Exact bytes({'h', 'i', 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 0, 'x', 'y', 'z'});
    ByteReader r = bytes.Reader();
    EXPECT_EQ(r.CString(), "hi");
    EXPECT_EQ(r.Position(), 3u);
    EXPECT_EQ(r.CString(), "");          // an empty string is still a string
    EXPECT_EQ(r.FixedString(4), "abcd"); // full field, no NUL
    EXPECT_EQ(r.FixedString(3), "ef");   // NUL inside the field
    EXPECT_EQ(r.Position(), 11u);
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.CString().empty()); // "xyz" has no NUL before the end
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.Position(), 11u);

    ByteReader atEnd = bytes.Reader();
    // Here no byte is left at all, which fails just like a string that lacks its NUL.
    atEnd.Seek(bytes.size);
    EXPECT_TRUE(atEnd.CString().empty());
    EXPECT_TRUE(atEnd.Failed());
    ByteReader field = bytes.Reader();
    EXPECT_EQ(field.FixedString(0), "");
    EXPECT_TRUE(field.Ok());
}
