/*
 * Owns a working and a built-in copy of both row tables plus the state all riders share, and hands
 * them out by pointer or reference. The functions that give access to them go through EnsureBuilt,
 * which fills everything on first use, so no start-up call is needed. Callers may edit the working
 * rows in place, while the built-in copies stay as generated for comparison. The built flag has no
 * lock, so calls belong on one thread.
 */
#include "GameUpdate/AnimObjControl/FlyerAnimTables_local.h"

#include <cstring>

namespace
{

FlyerAnimRecord g_medium[kFlyerMediumRows];
FlyerAnimRecord g_small[kFlyerSmallRows];
FlyerAnimRecord g_mediumBuiltIn[kFlyerMediumRows];
FlyerAnimRecord g_smallBuiltIn[kFlyerSmallRows];
// The entries point at the working arrays, so edits made through them leave the built-in rows
// alone.
FlyerAnimTable g_tables[2] = {{g_medium, kFlyerMediumRows}, {g_small, kFlyerSmallRows}};
FlyerRunState g_run;
bool g_built = false;

struct BodyRow
{
    const char* name;
    float factor;
    std::int32_t limb;
    std::uint8_t lean, ballHand, seekerOnly, nonSeeker;
};

// Row i becomes entry i of both body groups. The last two rows carry opposite seeker flags:
// RightapeBot is marked nonSeeker and RightCapeBot seekerOnly.
constexpr BodyRow kBodyRows[kFlyerBodyNodes] = {
    {"UpperBodyControl", 1.0f, 4, 1, 0, 0, 0}, {"Root", 1.0f, 4, 1, 0, 0, 0},
    {"LowerSpine", 0.9f, 4, 1, 0, 0, 0},       {"MidSpine", 1.0f, 4, 1, 0, 0, 0},
    {"UpperSpine", 1.0f, 4, 1, 0, 0, 0},       {"Head", 1.0f, 4, 1, 0, 0, 0},
    {"RightClav", 0.8f, 1, 1, 1, 0, 0},        {"RightShoulder", 0.4f, 1, 1, 1, 0, 0},
    {"RightElbow", 0.2f, 1, 1, 1, 0, 0},       {"RightHand", 1.0f, 1, 0, 1, 0, 0},
    {"LeftClav", 0.8f, 0, 1, 0, 0, 0},         {"LeftShoulder", 0.4f, 0, 1, 0, 0, 0},
    {"LeftElbow", 0.2f, 0, 1, 0, 0, 0},        {"LeftHand", 1.0f, 0, 0, 0, 0, 0},
    {"RightHip", 0.5f, 4, 1, 0, 0, 0},         {"RightKnee", 0.25f, 3, 1, 0, 0, 0},
    {"RightFoot", 1.0f, 3, 0, 0, 0, 0},        {"LeftHip", 0.5f, 4, 1, 0, 0, 0},
    {"LeftKnee", 0.25f, 2, 1, 0, 0, 0},        {"LeftFoot", 1.0f, 2, 0, 0, 0, 0},
    {"LeftCapeTop", 1.0f, 4, 1, 0, 0, 0},      {"LeftCapeTopMid", 1.0f, 4, 1, 0, 0, 0},
    {"LeftCapeMid", 1.0f, 4, 1, 0, 0, 0},      {"LeftCapeBot", 1.0f, 4, 1, 0, 0, 0},
    {"RightCapeTop", 1.0f, 4, 1, 0, 0, 0},     {"RightCapeTopMid", 1.0f, 4, 1, 0, 0, 0},
    {"RightCapeMid", 1.0f, 4, 1, 0, 0, 0},     {"RightapeBot", 1.0f, 4, 1, 0, 0, 1},
    {"RightCapeBot", 1.0f, 4, 1, 0, 1, 0},
};

// Offsets per contact kind 0, 1 and 2 of the right hand, left hand, right foot, left foot, head.
constexpr float kContactOffsets[kFlyerContactNodes][3][3] = {
    {{5.472f, -16.934f, 0.288f}, {0, 0, 0}, {-4.143f, -9.37f, -17.99f}},
    {{-5.472f, -16.934f, 0.288f}, {0, 0, 0}, {4.143f, -9.37f, -17.99f}},
    {{0, 0, -35.0f}, {0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{0, 40.0f, 0}, {0, 0, 0}, {0, 0, 0}},
};

void ResetRunState()
{
    g_run = FlyerRunState{};
    // Only three components are copied; the fourth float of each offset stays 0 from the fresh
    // state above.
    for (std::int32_t e = 0; e < kFlyerContactNodes; ++e)
        for (std::int32_t k = 0; k < 3; ++k)
            for (std::int32_t c = 0; c < 3; ++c)
                g_run.contactNodes[e].offsets[k][c] = kContactOffsets[e][k][c];
    for (FlyerBodyNode(&group)[kFlyerBodyNodes] : g_run.bodyNodes)
        for (std::int32_t i = 0; i < kFlyerBodyNodes; ++i)
        {
            const BodyRow& b = kBodyRows[i];
            FlyerBodyNode& n = group[i];
            n.lean = b.lean;
            n.ballHand = b.ballHand;
            n.seekerOnly = b.seekerOnly;
            n.nonSeeker = b.nonSeeker;
            // The fresh state zeroed the name and at most 31 of its 32 bytes are written, so it
            // stays terminated.
            std::strncpy(n.name, b.name, sizeof n.name - 1);
            n.factor = b.factor;
            n.limb = b.limb;
        }
}

void EnsureBuilt()
{
    if (g_built)
        return;
    g_built = true;
    FlyerAnimTables_BuildMedium(g_mediumBuiltIn);
    FlyerAnimTables_BuildSmall(g_smallBuiltIn);
    // Both copies share the name pointers, which refer to string literals and stay valid for the
    // whole run.
    std::memcpy(g_medium, g_mediumBuiltIn, sizeof g_medium);
    std::memcpy(g_small, g_smallBuiltIn, sizeof g_small);
    ResetRunState();
}

} // namespace

FlyerAnimTable* FlyerAnimTables_Get(std::int32_t index)
{
    EnsureBuilt();
    return index == 0 || index == 1 ? &g_tables[index] : nullptr;
}

FlyerAnimRecord* FlyerAnimTables_Row(std::int32_t table, std::int32_t row)
{
    FlyerAnimTable* t = FlyerAnimTables_Get(table);
    return t && row >= 0 && row < t->count ? &t->rows[row] : nullptr;
}

const FlyerAnimRecord* FlyerAnimTables_BuiltInRow(std::int32_t table, std::int32_t row)
{
    EnsureBuilt();
    if (table == 0 && row >= 0 && row < kFlyerMediumRows)
        return &g_mediumBuiltIn[row];
    if (table == 1 && row >= 0 && row < kFlyerSmallRows)
        return &g_smallBuiltIn[row];
    return nullptr;
}

std::int32_t FlyerAnimTables_BaseRow(std::int32_t role, std::int32_t style, std::int32_t variant)
{
    // Role 1, style 1, variant 1 gives 38, which is a small row because of the style. The base
    // table is constant, so no build is needed first.
    if (role < 0 || role >= kFlyerBaseRoles || style < 0 || style > 2 || variant < 0 || variant > 1)
        return -1;
    return FlyerBaseAnimTable[role][style][variant];
}

FlyerRunState& FlyerAnim_RunState()
{
    EnsureBuilt();
    return g_run;
}

void FlyerAnim_SetForcedCatchRow(std::int32_t row)
{
    FlyerAnim_RunState().forcedCatchRow = row;
}

void FlyerAnimTables_Reset()
{
    // The arrays are refilled in place, so row pointers handed out earlier stay valid but lose any
    // edits, such as a changed contact time.
    g_built = false;
    EnsureBuilt();
}
