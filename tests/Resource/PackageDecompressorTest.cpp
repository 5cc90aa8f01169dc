// ctest label: files
#include "Resource/PackageDecompressor.h"

#include "datawriters/CcdEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// The 15-bit generator of the code base, local so tests do not share its state.
struct Lcg
{
    std::uint32_t x;
    std::uint32_t Next()
    {
        // The multiply and add wrap at 32 bits, and bits 16 to 30 of the state are returned, so a
        // value lies in 0 to 32767. From seed 1 the state becomes 2745024 and the first result is
        // 41.
        x = x * 214013u + 2531011u;
        return (x >> 16) & 0x7FFF;
    }
};

Bytes B(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// What a decoding run leaves behind. After a failure out still holds the bytes produced before it,
// and the tests compare those too.
struct Decoded
{
    Bytes out;
    bool ended = false;
    bool failed = false;
    std::uint32_t totalSize = 0;
};

// Feeds the stream in pieces split at the given points (ascending) into output blocks of
// blockSize bytes (0: every other block is empty), as the package loader does.
Decoded Decode(const Bytes& stream, const std::vector<std::size_t>& splits, std::size_t blockSize)
{
    Decoded r;
    PackageDecompressor d;
    d.Reset();
    // Size 0 still gets one byte of storage, which the one-byte turns between the empty blocks
    // write to.
    Bytes block(blockSize ? blockSize : 1);
    Bytes input;
    std::size_t at = 0;
    bool emptyTurn = blockSize == 0;
    auto nextBlock = [&]
    {
        if (blockSize == 0)
        {
            // Alternate empty blocks with one-byte blocks.
            d.SetOutput(block.data(), emptyTurn ? 0 : 1);
            emptyTurn = !emptyTurn;
        }
        else
            d.SetOutput(block.data(), static_cast<std::uint32_t>(block.size()));
    };
    std::uint32_t given = 0;
    nextBlock();
    // outputWanted counts down as the block fills, so its starting value is kept: given -
    // outputWanted is the number of bytes written so far.
    given = d.outputWanted;
    std::vector<std::size_t> points = splits;
    // The end of the stream is the last point, so an empty split list feeds everything in one
    // piece. A split equal to the stream size only adds an empty last piece.
    points.push_back(stream.size());
    for (std::size_t p : points)
    {
        // Bytes the decompressor has not consumed yet are carried over in front of the next piece.
        // SetInput then points it at the joined buffer before the next Run, because the old buffer
        // is freed at the end of this round.
        Bytes rest(input.end() - d.available, input.end());
        rest.insert(rest.end(), stream.begin() + static_cast<long>(at),
                    stream.begin() + static_cast<long>(p));
        input.swap(rest);
        at = p;
        d.SetInput(input.data(), static_cast<std::uint32_t>(input.size()));
        // The bound turns a decoder that makes no progress into a wrong result instead of a hang.
        for (int guard = 0; guard < 1 << 22; ++guard)
        {
            const bool full = d.Run();
            // This is tested before the return value, so a block that fills exactly as the stream
            // ends is still collected. An empty block also passes here with given 0, adds nothing
            // and is replaced.
            if (d.outputWanted == 0)
            {
                r.out.insert(r.out.end(), block.begin(), block.begin() + given);
                nextBlock();
                given = d.outputWanted;
                continue;
            }
            if (!full)
                break;
        }
        if (d.Ended() || d.Failed())
            break;
    }
    // The last block is usually only partly filled: with 7 bytes given and 3 still wanted, 4 are
    // taken.
    r.out.insert(r.out.end(), block.begin(), block.begin() + (given - d.outputWanted));
    r.ended = d.Ended();
    r.failed = d.Failed();
    r.totalSize = d.totalSize;
    return r;
}

Decoded DecodeWhole(const Bytes& stream)
{
    return Decode(stream, {}, 65536);
}

// The bytes are written out by hand and not made by CcdEncode, so a mistake shared by encoder and
// decoder would still show.
const Bytes kVector = {0x15, 0xFB, 0x00, 0x00, 0x00, 0x0E, 0xE0, 'a', 'b', 'c', 'd', 0x1C, 0x00, 0xFC};

TEST(PackageDecompressor, KnownVector)
{
    const Decoded r = DecodeWhole(kVector);
    EXPECT_EQ(r.out, B("abcddddddddddd"));
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.totalSize, 14u);
}

// Every split point and block sizes 0, 1 and 7 give the one-piece output.
TEST(PackageDecompressor, ResumesAtEveryByte)
{
    Lcg random{1};
    Bytes text;
    // Nine letters with repeats among them give the encoder matches to find, and the random bytes
    // after them favour literals, so the split points fall into both kinds of command.
    for (int i = 0; i < 600; ++i)
        text.push_back(static_cast<std::uint8_t>("abcab xyz"[random.Next() % 9]));
    for (int i = 0; i < 150; ++i)
        text.push_back(static_cast<std::uint8_t>(random.Next()));
    Bytes stream;
    ASSERT_TRUE(CcdEncode(text, {}, &stream));
    // The one-piece result is checked first, so that a failure in the loops below points at
    // resuming and not at the format.
    ASSERT_EQ(DecodeWhole(stream).out, text);
    for (std::size_t block : {0u, 1u, 7u})
    {
        // Both ends are included: split 0 gives an empty first piece and split stream.size() an
        // empty last one.
        for (std::size_t split = 0; split <= stream.size(); ++split)
        {
            const Decoded r = Decode(stream, {split}, block);
            ASSERT_EQ(r.out, text) << "split " << split << " block " << block;
            ASSERT_TRUE(r.ended);
        }
    }
    // And one byte at a time.
    std::vector<std::size_t> every;
    // The last point is stream.size() - 1, since Decode adds the end itself. With blocks of 3,
    // input and output boundaries keep falling at different places in a command.
    for (std::size_t i = 1; i < stream.size(); ++i)
        every.push_back(i);
    EXPECT_EQ(Decode(stream, every, 3).out, text);
}

TEST(PackageDecompressor, CommandForms)
{
    struct Case
    {
        const char* name;
        Bytes stream;
        Bytes expect;
        bool failed;
    };
    const Bytes abcd = B("abcd");
    // 112 literals are the most one command carries: 0xE0 stands for 4 and each step adds 4, so
    // 0xE0 + 27 = 0xFB.
    Bytes run112(112, 'q');
    std::vector<Case> cases;
    // Offset 1, length 10: ten copies of the previous byte.
    cases.push_back({"offset 1 length 10",
                     CcdStreamBuilder().Header(0x10FB, 11).Copy2(10, 1, B("z")).End().Bytes(),
                     B("zzzzzzzzzzz"), false});
    cases.push_back({"0xFB is 112 literals",
                     CcdStreamBuilder().Header(0x10FB, 112).Literals(run112).End().Bytes(), run112, false});
    cases.push_back({"0xFF ends after three literals",
                     CcdStreamBuilder().Header(0x10FB, 3).End(B("xyz")).Bytes(), B("xyz"), false});
    cases.push_back(
        {"0xFC ends with no literal", CcdStreamBuilder().Header(0x10FB, 0).End().Bytes(), {}, false});
    cases.push_back({"skipped field of 0x11FB",
                     CcdStreamBuilder().Header(0x11FB, 4).Literals(abcd).End().Bytes(), abcd, false});
    cases.push_back({"3-byte size for magic 0x1234",
                     CcdStreamBuilder().Header(0x1234, 4).Literals(abcd).End().Bytes(), abcd, false});
    cases.push_back({"4-byte size for 0x16FB",
                     CcdStreamBuilder().Header(0x16FB, 4).Literals(abcd).End().Bytes(), abcd, false});
    // The copy is longer than its offset and so reads bytes it has just written: 4 literals and 66
    // copied bytes continue "abcd" up to 70.
    cases.push_back({"three-byte copy",
                     CcdStreamBuilder().Header(0x10FB, 70).Literals(abcd).Copy3(66, 4).End().Bytes(),
                     []
                     {
                         Bytes b;
                         for (int i = 0; i < 70; ++i)
                             b.push_back(static_cast<std::uint8_t>("abcd"[i % 4]));
                         return b;
                     }(),
                     false});
    cases.push_back({"four-byte copy",
                     CcdStreamBuilder().Header(0x10FB, 1004).Literals(abcd).Copy4(1000, 2).End().Bytes(),
                     []
                     {
                         Bytes b = {'a', 'b', 'c', 'd'};
                         // Each byte is taken two back from the growing end, so "abcd" goes on as
                         // "cdcd..." to 4 + 1000 = 1004 bytes, as a copy with offset 2 must.
                         for (int i = 0; i < 1000; ++i)
                             b.push_back(b[b.size() - 2]);
                         return b;
                     }(),
                     false});
    // Repeats reaching before the first byte produced, or beyond the window.
    cases.push_back({"offset beyond the produced data",
                     CcdStreamBuilder().Header(0x10FB, 9).Literals(abcd).Copy2(5, 5).End().Bytes(), abcd,
                     true});
    cases.push_back(
        {"offset at the start", CcdStreamBuilder().Header(0x10FB, 3).Copy2(3, 1).End().Bytes(), {}, true});
    // With 20000 bytes already produced, offset 16385 still points at existing data, so the repeat
    // has to be refused for its distance alone. The literals before it must still come out.
    Bytes big(20000, 'k');
    {
        CcdStreamBuilder b;
        b.Header(0x10FB, 20010);
        for (int i = 0; i < 200; ++i)
            b.Literals(Bytes(100, 'k'));
        b.Copy4(10, 16385).End();
        cases.push_back({"offset 16385 in the four-byte form", b.Bytes(), big, true});
    }
    for (const Case& c : cases)
    {
        const Decoded r = DecodeWhole(c.stream);
        EXPECT_EQ(r.failed, c.failed) << c.name;
        // Output is compared for failing streams as well: whatever was decoded before the bad
        // command has to be delivered.
        EXPECT_EQ(r.out, c.expect) << c.name;
        if (!c.failed)
        {
            EXPECT_TRUE(r.ended) << c.name;
        }
    }
}

// A repeat spanning two output blocks goes on in the second where the first ended; an empty
// block returns at once.
TEST(PackageDecompressor, BlockBoundaries)
{
    // Four literals and a repeat of 10 make 14 bytes. The 6-byte block takes the literals and 2
    // bytes of the repeat, which leaves 8 for the second block.
    const Bytes stream = CcdStreamBuilder().Header(0x10FB, 14).Literals(B("abcd")).Copy2(10, 4).End().Bytes();
    PackageDecompressor d;
    d.Reset();
    d.SetInput(stream.data(), static_cast<std::uint32_t>(stream.size()));
    std::uint8_t none = 0;
    d.SetOutput(&none, 0);
    EXPECT_TRUE(d.Run());
    Bytes first(6), second(8);
    d.SetOutput(first.data(), 6);
    EXPECT_TRUE(d.Run());
    EXPECT_EQ(first, B("abcdab"));
    d.SetOutput(second.data(), 8);
    // The second block is exactly full, yet Run returns false, because the same call goes on to
    // read the end command. True would ask for another block.
    EXPECT_FALSE(d.Run());
    EXPECT_EQ(second, B("cdabcdab"));
    EXPECT_TRUE(d.Ended());
    EXPECT_EQ(d.available, 0u);
    // After the end nothing more runs, whatever input follows.
    const std::uint8_t more[3] = {0xE0, 1, 2};
    d.SetInput(more, 3);
    EXPECT_FALSE(d.Run());
    EXPECT_EQ(d.available, 3u);
}

// Whole commands are decoded on a fast path when the command, its literals and its output fit in
// what the call holds; the byte-by-byte steps take the rest. Fed one byte at a time into one-byte
// blocks only the byte steps run, so every input, intact, cut or damaged, must give the same bytes
// and the same end or failure in one piece, in pieces of odd sizes and byte by byte.
TEST(PackageDecompressor, FastPathGivesTheByteStepsResult)
{
    Lcg random{9};
    Bytes content;
    const char* words[] = {"ball ", "stadium ", "team ", "keeper ", "\n"};
    while (content.size() < 12000)
        for (const char* c = words[random.Next() % 5]; *c; ++c)
            content.push_back(static_cast<std::uint8_t>(*c));
    // Each period from 1 to 17 fills 300 bytes, and the step of 7 keeps the bytes within a period
    // distinct. Period 3 repeats D, K, R; the largest value, 65 + 16 * 7 + 17 = 194, still fits a
    // byte.
    for (int period = 1; period <= 17; ++period) // repeats closer than their length
        for (int i = 0; i < 300; ++i)
            content.push_back(static_cast<std::uint8_t>('A' + (i % period) * 7 + period));
    for (int i = 0; i < 6000; ++i)
        content.push_back(static_cast<std::uint8_t>(random.Next()));
    // The bytes are copied out first, because a vector must not be given a range of itself to
    // insert.
    const Bytes early(content.begin(), content.begin() + 3000); // reached back to across the window
    content.insert(content.end(), early.begin(), early.end());
    Bytes stream;
    ASSERT_TRUE(CcdEncode(content, {}, &stream));
    ASSERT_EQ(DecodeWhole(stream).out, content);

    // The points are built once, with room to spare, and filtered for each input below. Odd pieces
    // are 37 to 127 bytes long: the points run 37, 111, 168 and so on.
    std::vector<std::size_t> everyByte, oddPieces;
    for (std::size_t i = 1; i < stream.size() + 4000; ++i)
        everyByte.push_back(i);
    for (std::size_t i = 37; i < stream.size() + 4000; i += 37 + i % 91)
        oddPieces.push_back(i);
    auto same = [&](const Bytes& input, const std::string& what)
    {
        // Only points inside this input may reach Decode, which turns them into iterators without
        // a check. A cut input is shorter than the stream the points were made for.
        std::vector<std::size_t> bytes, pieces;
        for (std::size_t p : everyByte)
            if (p < input.size())
                bytes.push_back(p);
        for (std::size_t p : oddPieces)
            if (p < input.size())
                pieces.push_back(p);
        // One byte of input and one byte of output at a time never hold a whole command, so this
        // result is the reference for the other three.
        const Decoded slow = Decode(input, bytes, 1);
        for (const Decoded& fast :
             {DecodeWhole(input), Decode(input, pieces, 61), Decode(input, pieces, 4093)})
        {
            // ASSERT returns from the lambda only, so the inputs after a mismatch are still tried;
            // the text in what tells them apart.
            ASSERT_EQ(fast.out, slow.out) << what;
            ASSERT_EQ(fast.ended, slow.ended) << what;
            ASSERT_EQ(fast.failed, slow.failed) << what;
        }
    };
    same(stream, "intact");
    // The cuts are dense at the start and thin out: every length up to 9, then 11, 13 and so on,
    // with the step growing by one for every nine bytes.
    for (std::size_t n = 0; n < stream.size(); n += 1 + n / 9)
        same(Bytes(stream.begin(), stream.begin() + static_cast<long>(n)), "cut to " + std::to_string(n));
    for (int i = 0; i < 300; ++i)
    {
        Bytes bad = stream;
        // The first six bytes are left alone, so the damage falls after the header. The product is
        // formed before the remainder, which lets positions beyond 32767 be reached.
        const std::size_t at = 6 + random.Next() * 7 % (bad.size() - 6);
        // The mask is 1 to 255 and never 0, so the byte really changes.
        bad[at] = static_cast<std::uint8_t>(bad[at] ^ (1 + random.Next() % 255));
        same(bad, "byte " + std::to_string(at) + " changed");
    }
}

TEST(CcdEncoder, RoundTripsAndUsesEveryForm)
{
    Lcg random{1};
    Bytes text, binary, repetitive;
    const char* words[] = {"ball ", "stadium ", "team ", "keeper ", "goal ", "pass ", "\n"};
    while (text.size() < 200000)
        for (const char* c = words[random.Next() % 7]; *c; ++c)
            text.push_back(static_cast<std::uint8_t>(*c));
    for (int i = 0; i < 60000; ++i)
        binary.push_back(static_cast<std::uint8_t>(random.Next()));
    // Stretches of 3000 bytes alternate between cycling "0123" and a plain run of x, which gives
    // long repeats at offsets 4 and 1.
    for (int i = 0; i < 50000; ++i)
        repetitive.push_back(static_cast<std::uint8_t>((i / 3000) & 1 ? 'x' : "0123"[i % 4]));
    Bytes all = text;
    all.insert(all.end(), binary.begin(), binary.end());
    all.insert(all.end(), repetitive.begin(), repetitive.end());
    // The counts are summed over all inputs, since no single one has to use every command form.
    // Only the runs with copies allowed are added.
    CcdEncodeStats total;
    for (const Bytes* input : {&text, &binary, &repetitive, &all})
    {
        for (bool literal : {false, true})
        {
            CcdEncodeOptions options;
            options.literalOnly = literal;
            Bytes stream;
            CcdEncodeStats stats;
            ASSERT_TRUE(CcdEncode(*input, options, &stream, nullptr, &stats));
            EXPECT_EQ(DecodeWhole(stream).out, *input);
            if (literal)
            {
                EXPECT_EQ(stats.copy2 + stats.copy3 + stats.copy4, 0u);
            }
            else
            {
                total.copy2 += stats.copy2;
                total.copy3 += stats.copy3;
                total.copy4 += stats.copy4;
                total.literalRuns += stats.literalRuns;
            }
            Bytes again;
            // A second run without the statistics must give identical bytes, so asking for them
            // may not influence the encoding either.
            CcdEncode(*input, options, &again);
            EXPECT_EQ(again, stream); // deterministic
        }
    }
    EXPECT_GT(total.copy2, 0u);
    EXPECT_GT(total.copy3, 0u);
    EXPECT_GT(total.copy4, 0u);
    EXPECT_GT(total.literalRuns, 0u);
    // A size the header cannot hold is refused.
    EXPECT_FALSE(CcdSizeFits(0x10FB, 0x1000000));
    // Three size bytes end at 0xFFFFFF, so 0x1000000 is the first size too large for 0x10FB; the
    // four bytes of 0x15FB hold any 32-bit size.
    EXPECT_TRUE(CcdSizeFits(0x15FB, 0xFFFFFFFF));
}

} // namespace
