// Path images: the checker refuses every malformed header, section and record, truncations and
// byte changes never read outside the image, and the ramp curves stay inside [0, 1].
#include "SoundEngine/Pathx.h"
#include "SoundEngine/PathxImage.h"

#include "Common/Random.h"
#include "datawriters/PathxWriter.h"

#include <gtest/gtest.h>

namespace
{

// Builds the valid path the tests start from: two segment nodes that are their own successors, a
// choice between them, one transition list and one event. The malformed cases index into these
// nodes, so changing their number or order changes what those cases test.
PathxWriterPath TwoNodePath()
{
    PathxWriterPath path;
    PathxWriterNode a;
    a.kind = 1;
    a.successor = 0;
    a.list = 1;
    PathxWriterNode b = a;
    b.segment = 100;
    b.successor = 1;
    b.list = 0;
    PathxWriterNode choice;
    choice.kind = -2;
    choice.choices = {0, 1};
    path.nodes = {a, b, choice};
    // List numbers in nodes count from 1 and 0 means none, so this single list is number 1 and
    // number 2 is the first missing one.
    path.lists = {{{1, 0}}};
    PathxWriterEvent e;
    e.actions = {{1, 4, 0, 1}};
    path.events = {e};
    return path;
}

TEST(PathImage, WriterOutputIsAccepted)
{
    // Shows that the unedited path passes, so a refusal in the next test is owed to its edit.
    const std::vector<uint8_t> image = PathxWrite(TwoNodePath());
    std::string reason;
    EXPECT_TRUE(PATHX_checkimage(image.data(), image.size(), &reason)) << reason;
}

TEST(PathImage, MalformedImagesAreRefused)
{
    using pathx::wr16;
    // An edit gets both the path and the written bytes, because some faults can be set as writer
    // fields and others only in the finished image.
    struct Case
    {
        const char* what;
        void (*edit)(PathxWriterPath&, std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"bad magic", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.magic = 0x12345678; }},
        {"version 3", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.version = 3; }},
        {"byte 5 non-zero", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.byte5 = 1; }},
        {"path id 4", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.pathId = 4; }},
        {"no parts", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.partCount = 0; }},
        {"25 parts", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.partCount = 25; }},
        {"more nodes than the table", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.nodeCount = 900; }},
        {"more events than written", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.eventCount = 200; }},
        {"node part outside the parts", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.nodes[0].part = 3; }},
        {"successor outside the nodes", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.nodes[1].successor = 7; }},
        {"missing transition list", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.nodes[1].list = 2; }},
        {"choice outside the nodes", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.nodes[2].choices = {0, 9}; }},
        {"unknown node kind", [](PathxWriterPath& p, std::vector<uint8_t>&) { p.nodes[0].kind = -4; }},
        {"node position outside", [](PathxWriterPath&, std::vector<uint8_t>& b) { wr16(b.data() + 32, 0xFFFF); }},
        {"event table outside", [](PathxWriterPath&, std::vector<uint8_t>& b) { wr16(b.data() + 20, 0xFFF0); }},
        {"part table outside", [](PathxWriterPath&, std::vector<uint8_t>& b) { wr16(b.data() + 26, 0xFFF0); }},
        {"event actions past the end",
         [](PathxWriterPath&, std::vector<uint8_t>& b) {
             // Positions are big-endian 16-bit counts of 4-byte words. If the header word at byte
             // 20 holds 30, the event table starts at byte 120; if its first entry holds 32, the
             // event starts at byte 128, and byte 142 is overwritten.
             const uint32_t at = LoadBE16(b.data() + LoadBE16(b.data() + 20) * 4) * 4u;
             b[at + 14] = 63;
         }},
    };
    for (const Case& c : cases)
    {
        PathxWriterPath path = TwoNodePath();
        // Every edit is idempotent: field edits reach the written image, byte edits patch it.
        std::vector<uint8_t> image = PathxWrite(path);
        c.edit(path, image);
        // Writing again carries field edits into the bytes but discards byte edits, so the edit
        // runs once more on the new image.
        image = PathxWrite(path);
        c.edit(path, image);
        EXPECT_FALSE(PATHX_checkimage(image.data(), image.size(), nullptr)) << c.what;
    }
}

TEST(PathImage, TruncationsAndByteChangesNeverReadOutside)
{
    const std::vector<uint8_t> image = PathxWrite(TwoNodePath());
    // Cuts into the last table are refused; cutting only its padding (under 4 bytes) may pass.
    for (size_t n = 0; n < image.size(); ++n)
    {
        // An exact-size copy, so a read past its end is caught by the address sanitizer.
        std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
        const bool accepted = PATHX_checkimage(cut.data(), cut.size(), nullptr);
        // For an image of 200 bytes, lengths 0 to 196 must be refused, while 197 to 199 may go
        // either way.
        if (n + 4 <= image.size())
        {
            EXPECT_FALSE(accepted) << n;
        }
    }
    // A fixed seed gives the same 2000 images on every run, so a failure can be repeated.
    Random_Seed(1);
    for (int i = 0; i < 2000; ++i)
    {
        std::vector<uint8_t> bad = image;
        bad[static_cast<size_t>(Random_Next()) % bad.size()] = static_cast<uint8_t>(Random_Next());
        // The result is ignored because a changed byte may still leave a valid image; what counts
        // is that no read leaves the buffer.
        PATHX_checkimage(bad.data(), bad.size(), nullptr);
    }
}

TEST(PathImage, RampCurvesStayBetweenZeroAndOne)
{
    struct Case
    {
        int32_t curve;
        float p, expect;
    };
    // All three curves fall from 1 at p = 0 to 0 at p = 1. Curve 1 is 1 - p and curve 2 is 1 - p *
    // p, so at 0.5 they give 0.5 and 0.75; curve 3 is still at 1 at 0.02 but down to 0.08 at the
    // middle.
    const Case cases[] = {
        {1, 0.0f, 1.0f}, {1, 0.02f, 0.98f},   {1, 0.5f, 0.5f},  {1, 1.0f, 0.0f},
        {2, 0.0f, 1.0f}, {2, 0.02f, 0.9996f}, {2, 0.5f, 0.75f}, {2, 1.0f, 0.0f},
        {3, 0.0f, 1.0f}, {3, 0.02f, 1.0f},    {3, 0.5f, 0.08f}, {3, 1.0f, 0.0f},
    };
    // The tolerance has to stay below 0.0004, or curve 2 at 0.02 could not be told from a flat 1.
    for (const Case& c : cases)
        EXPECT_NEAR(PATHX_rampfactor(c.curve, c.p), c.expect, 1e-4) << c.curve << " " << c.p;
}

} // namespace
