/*
 * Builds a rider's node list from one shared table, scaling the offsets and patching one name for
 * the small size. The write function passes that list straight to the generic skeleton writer,
 * which supplies the result and any error text.
 */
#include "datawriters/RiderSkeletons.h"

namespace
{

// A row's position in the table is its node index, and parent refers to those positions, with -1
// for the root. Inserting or moving a row therefore shifts the parent numbers of the rows after
// it. Every parent stands before its children.
struct RiderNode
{
    const char* name;
    int parent;
    float x, y, z;
};

// The medium rider, in index order. Node 27 is "RightapeBot" here and "RightCapeBot" in the
// small rider; both are looked up as written.
constexpr RiderNode kRider[] = {
    {"Root", -1, 0.0f, 0.0f, 0.0f},
    {"UpperBodyControl", 0, 0.0f, 0.05f, 0.0f},
    {"LowerSpine", 1, 0.0f, 0.1f, 0.0f},
    {"MidSpine", 2, 0.0f, 0.15f, 0.0f},
    {"UpperSpine", 3, 0.0f, 0.15f, 0.0f},
    {"Head", 4, 0.0f, 0.25f, 0.0f},
    {"RightClav", 4, 0.05f, 0.1f, 0.0f},
    {"RightShoulder", 6, 0.12f, 0.0f, 0.0f},
    {"RightElbow", 7, 0.28f, 0.0f, 0.0f},
    {"RightHand", 8, 0.25f, 0.0f, 0.0f},
    {"LeftClav", 4, -0.05f, 0.1f, 0.0f},
    {"LeftShoulder", 10, -0.12f, 0.0f, 0.0f},
    {"LeftElbow", 11, -0.28f, 0.0f, 0.0f},
    {"LeftHand", 12, -0.25f, 0.0f, 0.0f},
    {"RightHip", 0, 0.1f, -0.05f, 0.0f},
    {"RightKnee", 14, 0.0f, -0.42f, 0.05f},
    {"RightFoot", 15, 0.0f, -0.42f, -0.05f},
    {"LeftHip", 0, -0.1f, -0.05f, 0.0f},
    {"LeftKnee", 17, 0.0f, -0.42f, 0.05f},
    {"LeftFoot", 18, 0.0f, -0.42f, -0.05f},
    {"LeftCapeTop", 4, -0.12f, 0.08f, -0.1f},
    {"LeftCapeTopMid", 20, 0.0f, -0.18f, -0.02f},
    {"LeftCapeMid", 21, 0.0f, -0.18f, -0.02f},
    {"LeftCapeBot", 22, 0.0f, -0.18f, -0.02f},
    {"RightCapeTop", 4, 0.12f, 0.08f, -0.1f},
    {"RightCapeTopMid", 24, 0.0f, -0.18f, -0.02f},
    {"RightCapeMid", 25, 0.0f, -0.18f, -0.02f},
    {"RightapeBot", 26, 0.0f, -0.18f, -0.02f},
    {"Extra", 4, 0.0f, 0.08f, -0.12f},
    {"BroomControl", 0, 0.0f, -0.1f, 0.2f},
};

} // namespace

SkeletonDesc RiderSkeleton(RiderSize size)
{
    const bool small = size == RiderSize::Small;
    // Only offsets shrink: UpperBodyControl's height 0.05 becomes 0.04 in the small rider, while
    // names and parents are shared.
    const float scale = small ? 0.8f : 1.0f;
    SkeletonDesc s;
    s.word = 0;
    for (const RiderNode& n : kRider)
        s.nodes.push_back(SkeletonNode(n.name, n.parent, n.x * scale, n.y * scale, n.z * scale));
    // The index is tied to the table's order, so it must move with that row.
    if (small)
        s.nodes[27].name = "RightCapeBot";
    return s;
}

const char* RiderSkeletonFileName(RiderSize size)
{
    return size == RiderSize::Small ? "sma_common.skl" : "med_common.skl";
}

bool RiderSkeletonWrite(RiderSize size, std::vector<std::uint8_t>* out, std::string* error)
{
    return SkeletonWrite(RiderSkeleton(size), out, error);
}
