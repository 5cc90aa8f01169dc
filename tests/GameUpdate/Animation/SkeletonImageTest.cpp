/*
 * Builds skeleton images with the writer, some of them bent on purpose through the raw fields of
 * the description, and checks what the reading code makes of them. Check judges the bytes,
 * CreateNodes turns the records into a linked tree whose array is ordered by node index, and
 * UpdateWorldMatrices walks that tree from the root. Records are linked by byte offsets: a 16-byte
 * header comes first, each record takes 88 bytes, and offset 0 means no record. Created nodes go
 * back through FreeNodes together with their count.
 */
#include "AnimTestSupport.h"

#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "datawriters/SkeletonWriter.h"

#include <cmath>
#include <functional>

namespace
{

// A description that is damaged on purpose must still be written without error; refusing it is the
// reader's part.
std::vector<std::uint8_t> Write(const SkeletonDesc& desc)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(SkeletonWrite(desc, &bytes, &error)) << error;
    return bytes;
}

// Root, Hip (0 1 0), Knee (1 0 0, a quarter turn about z), Tip (1 0 0).
SkeletonDesc Leg()
{
    SkeletonDesc s;
    s.nodes = {SkeletonNode("Root", -1, 0, 0, 0), SkeletonNode("Hip", 0, 0, 1, 0),
               SkeletonNode("Knee", 1, 1, 0, 0), SkeletonNode("Tip", 2, 1, 0, 0)};
    Matrix44 m;
    Matrix44_SetRotationFromEuler(m, Vec3{0.0f, 0.0f, 1.57079637f, 0.0f}, Vec3{1.0f, 1.0f, 1.0f, 0.0f});
    // Copies the three rotation rows and leaves row 3, the translation (1, 0, 0) given above, as
    // it is.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            s.nodes[2].matrix[r * 4 + c] = m.m[r][c];
    return s;
}

// Nodes of a checked image, freed at the end.
struct Nodes
{
    explicit Nodes(const std::vector<std::uint8_t>& bytes) : image(bytes)
    {
        // Expectations in a constructor do not end the test, so the tests check nodes for null
        // themselves before using it.
        EXPECT_TRUE(SkeletonImage::Check(bytes, nullptr));
        nodes = AnimationNode::CreateNodes(image);
        count = image.NodeCount();
    }
    ~Nodes() { AnimationNode::FreeNodes(nodes, count); }
    SkeletonImage image;
    AnimationNode** nodes = nullptr;
    std::uint32_t count = 0;
};

using SkeletonTest = AnimLibTest;

// Knee stands at (0, 1, 0) + (1, 0, 0) = (1, 1, 0). Its quarter turn about z takes Tip's offset
// (1, 0, 0) to (0, 1, 0), so Tip ends at (1, 2, 0). The walk returns how many nodes it worked out,
// here all 4.
TEST_F(SkeletonTest, WorldMatricesFollowTheChain)
{
    const std::vector<std::uint8_t> bytes = Write(Leg());
    Nodes n(bytes);
    ASSERT_NE(n.nodes, nullptr);
    EXPECT_EQ(AnimationNode::UpdateWorldMatrices(n.nodes[0]), 4);
    const Matrix44& knee = n.nodes[2]->world;
    EXPECT_NEAR(knee.m[3][0], 1.0f, 1e-6f);
    EXPECT_NEAR(knee.m[3][1], 1.0f, 1e-6f);
    EXPECT_NEAR(knee.m[3][2], 0.0f, 1e-6f);
    const Matrix44& tip = n.nodes[3]->world;
    EXPECT_NEAR(tip.m[3][0], 1.0f, 1e-5f);
    EXPECT_NEAR(tip.m[3][1], 2.0f, 1e-5f);
    EXPECT_NEAR(tip.m[3][2], 0.0f, 1e-5f);
    EXPECT_EQ(n.nodes[2]->parent, n.nodes[1]);
    EXPECT_EQ(n.nodes[1]->firstChild, n.nodes[2]);
    EXPECT_EQ(n.nodes[0]->parent, nullptr);
    const Vec3 p = AnimationNode::GetPosition(n.nodes[3]);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(AnimationNode::GetPosition(n.nodes[0]).x, 0.0f);
}

// A carrier is a node with weights, and its base is the sum of the weights of the carriers before
// it in pre-order. The matrix walk gives a carrier its parent's world and does not count it, so
// the first tree yields 3 for Root, Arm and Hand.
TEST_F(SkeletonTest, WeightBasesCountInPreOrderAndCarriersStopTheWalk)
{
    SkeletonDesc s;
    s.nodes = {SkeletonNode("Root", -1, 0, 0, 0), SkeletonNode("Face", 0, 0, 0, 0, 2),
               SkeletonNode("Arm", 0, 1, 0, 0), SkeletonNode("Hand", 2, 1, 0, 0),
               SkeletonNode("Glove", 3, 0, 0, 0, 3)};
    {
        const std::vector<std::uint8_t> bytes = Write(s);
        Nodes n(bytes);
        ASSERT_NE(n.nodes, nullptr);
        // The writer puts Face after Arm: Arm's subtree (Glove) is numbered before Face.
        EXPECT_EQ(n.nodes[4]->weightBase, 0u);
        EXPECT_EQ(n.nodes[1]->weightBase, 3u);
        EXPECT_EQ(n.nodes[1]->weightCount, 2u);
        // Index 2 is the last of Glove's three weights.
        ASSERT_NE(n.nodes[4]->GetWeight(2), nullptr);
        EXPECT_EQ(*n.nodes[4]->GetWeight(2), 0.0f);
        EXPECT_EQ(AnimationNode::UpdateWorldMatrices(n.nodes[0]), 3);
        EXPECT_FLOAT_EQ(n.nodes[4]->world.m[3][0], 2.0f); // Hand's world
    }
    // A carrier first among its siblings takes its parent's world and leaves the later
    // siblings unvisited; carriers with 2 and 3 weights in pre-order get bases 0 and 2.
    s.nodes = {SkeletonNode("Root", -1, 5, 0, 0), SkeletonNode("Arm", 0, 1, 0, 0),
               SkeletonNode("Face", 0, 0, 0, 0, 2), SkeletonNode("Brow", 0, 0, 0, 0, 3)};
    // These raw links replace the ones the writer would work out from the parents: Root's first
    // child becomes Face, followed by Brow and Arm, and 0 ends the chain.
    s.nodes[0].rawChild = SkeletonRecordOffset(2);
    s.nodes[2].rawSibling = SkeletonRecordOffset(3);
    s.nodes[3].rawSibling = SkeletonRecordOffset(1);
    s.nodes[1].rawSibling = 0;
    const std::vector<std::uint8_t> bytes = Write(s);
    Nodes n(bytes);
    ASSERT_NE(n.nodes, nullptr);
    EXPECT_EQ(n.nodes[2]->weightBase, 0u);
    EXPECT_EQ(n.nodes[3]->weightBase, 2u);
    // Only Root is counted. Face comes first among its children and ends the walk there, yet Brow
    // still has its base, because bases do not depend on this walk.
    EXPECT_EQ(AnimationNode::UpdateWorldMatrices(n.nodes[0]), 1);
    EXPECT_FLOAT_EQ(n.nodes[2]->world.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(n.nodes[1]->world.m[3][0], 0.0f); // never visited: still identity
}

// HAND (record 3) hangs from Root beside Arm, and Hand (record 2) hangs from Arm. Both match when
// case is ignored, and the search from the root must return the one higher in the tree.
TEST_F(SkeletonTest, FindNodeSearchesSiblingsBeforeChildrenIgnoringCase)
{
    SkeletonDesc s;
    s.nodes = {SkeletonNode("Root", -1, 0, 0, 0), SkeletonNode("Arm", 0, 0, 0, 0),
               SkeletonNode("Hand", 1, 0, 0, 0), SkeletonNode("HAND", 0, 0, 0, 0),
               SkeletonNode("Knee", 0, 0, 0, 0)};
    const std::vector<std::uint8_t> bytes = Write(s);
    ASSERT_TRUE(SkeletonImage::Check(bytes, nullptr));
    const SkeletonImage image(bytes);
    EXPECT_EQ(image.FindNode(image.RootOffset(), "hand"), SkeletonRecordOffset(3));
    EXPECT_EQ(image.FindNode(image.RootOffset(), "knee"), SkeletonRecordOffset(4));
    // The search includes the record it starts from.
    EXPECT_EQ(image.FindNode(SkeletonRecordOffset(2), "Hand"), SkeletonRecordOffset(2));
    // 0 can stand for "not found" because the header lies there, so no record has that offset. The
    // next call shows that it is also accepted as a start and finds nothing.
    EXPECT_EQ(image.FindNode(image.RootOffset(), "Foot"), 0u);
    EXPECT_EQ(image.FindNode(0, "Root"), 0u);
}

// Nodes keep their own names: the tree outlives the image it was built from.
TEST_F(SkeletonTest, NamesOutliveTheImage)
{
    // Held on the heap so that the bytes can be released while the nodes live on.
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(Write(Leg()));
    SkeletonImage image(*bytes);
    AnimationNode** nodes = AnimationNode::CreateNodes(image);
    ASSERT_NE(nodes, nullptr);
    // Overwritten before the release: a name still pointing into the buffer would then read X and
    // could not pass by luck on old text.
    std::fill(bytes->begin(), bytes->end(), std::uint8_t('X'));
    bytes.reset();
    EXPECT_STREQ(nodes[2]->GetName(), "Knee");
    EXPECT_STREQ(nodes[0]->GetName(), "Root");
    // The count is written out because the bytes behind the image are gone.
    AnimationNode::FreeNodes(nodes, 4);
}

TEST_F(SkeletonTest, DamagedImagesAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(SkeletonDesc&)> damage;
        // Text that the reported reason has to contain, so that a case is refused for its own
        // damage and not for some other.
        const char* reason;
    };
    // Leg has 4 records, so 4 is the first index that is too high, and the records end at 16 + 88
    // * 4 = 368. A cut at 16 + 88 * 3 + 40 = 320 falls inside the fourth record.
    const Case cases[] = {
        {"a cycle", [](SkeletonDesc& s) { s.nodes[2].rawChild = SkeletonRecordOffset(1); }, "reached twice"},
        {"a record its own child", [](SkeletonDesc& s) { s.nodes[3].rawChild = SkeletonRecordOffset(3); },
         "reached twice"},
        {"an index equal to the count", [](SkeletonDesc& s) { s.nodes[1].rawIndex = 4; }, "index"},
        {"two records with one index", [](SkeletonDesc& s) { s.nodes[3].rawIndex = 1; }, "one index"},
        {"41 nodes",
         [](SkeletonDesc& s)
         {
             // Leg's own four nodes count as well, so 37 are added under the root.
             while (s.nodes.size() < 41)
                 s.nodes.push_back(SkeletonNode("N" + std::to_string(s.nodes.size()), 0, 0, 0, 0));
         },
         "node count"},
        {"a count of 0", [](SkeletonDesc& s) { s.rawNodeCount = 0; }, "node count"},
        {"41 weights",
         [](SkeletonDesc& s)
         {
             // 20 + 21 = 41: it is the sum over the nodes that is judged.
             s.nodes.push_back(SkeletonNode("A", 0, 0, 0, 0, 20));
             s.nodes.push_back(SkeletonNode("B", 0, 0, 0, 0, 21));
         },
         "weights"},
        {"a name offset past the end", [](SkeletonDesc& s) { s.nodes[2].rawName = 100000; }, "name"},
        {"a name without its NUL", [](SkeletonDesc& s) { s.nodes[3].nameWithoutNul = true; }, "name"},
        {"a parent offset that disagrees",
         [](SkeletonDesc& s) { s.nodes[2].rawParent = SkeletonRecordOffset(0); }, "parent"},
        {"a parent on the root", [](SkeletonDesc& s) { s.nodes[0].rawParent = SkeletonRecordOffset(1); },
         "parent"},
        {"a sibling offset near the end", [](SkeletonDesc& s) { s.nodes[3].rawSibling = 16 + 88 * 4 + 10; },
         "outside"},
        {"a root past the end", [](SkeletonDesc& s) { s.rawRootOffset = 0xFFFFFFF0u; }, "outside"},
        {"a record cut", [](SkeletonDesc& s) { s.cutLength = 16 + 88 * 3 + 40; }, ""},
        {"a header cut", [](SkeletonDesc& s) { s.cutLength = 15; }, "header"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a whole skeleton, so the damages do not add up.
        SkeletonDesc s = Leg();
        c.damage(s);
        std::vector<std::uint8_t> bytes = Write(s);
        // Relocate gets a buffer it could write to. A refusal has to leave the bytes as they were,
        // and this copy proves it.
        const std::vector<std::uint8_t> before = bytes;
        std::string reason;
        EXPECT_FALSE(SkeletonImage::Check(bytes, &reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_FALSE(SkeletonImageHandler::Get().Relocate(
            bytes.data(), static_cast<std::uint32_t>(bytes.size()), bytes.data(), 0));
        EXPECT_EQ(bytes, before);
    }
}

TEST_F(SkeletonTest, AnUncheckedImageWithAnIndexPastTheCountBuildsNoNodes)
{
    // The folder hands a file of another extension over without the handler's check.
    SkeletonDesc s = Leg();
    // Four nodes allow the indices 0 to 3, so 200 lies outside the node array. Check is not called
    // here, which leaves CreateNodes to notice it and return null.
    s.nodes[1].rawIndex = 200;
    const std::vector<std::uint8_t> bytes = Write(s);
    EXPECT_EQ(AnimationNode::CreateNodes(SkeletonImage(bytes)), nullptr);
}

// A root offset of 0 means that there is no tree. The handler accepts that, unlike an offset past
// the end, so a null from CreateNodes does not by itself mean a damaged image.
TEST_F(SkeletonTest, ImageWithoutTreeLoadsButBuildsNoNodes)
{
    SkeletonDesc s = Leg();
    s.rawRootOffset = 0;
    std::vector<std::uint8_t> bytes = Write(s);
    EXPECT_TRUE(SkeletonImageHandler::Get().Relocate(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                                     bytes.data(), 0));
    EXPECT_EQ(AnimationNode::CreateNodes(SkeletonImage(bytes)), nullptr);

    // The magic test needs the whole header.
    EXPECT_TRUE(SkeletonImageHandler::Get().Matches(bytes.data(), 16));
    EXPECT_FALSE(SkeletonImageHandler::Get().Matches(bytes.data(), 15));
    // One changed byte at the front breaks the magic, even with the full length given.
    bytes[0] = 'S';
    EXPECT_FALSE(SkeletonImageHandler::Get().Matches(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

} // namespace
