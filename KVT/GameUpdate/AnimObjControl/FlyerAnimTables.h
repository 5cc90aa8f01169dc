// FlyerAnimTables: the rows a broom rider's flyer control plays, and the other state that
// every rider shares for the whole run.
//
// Two tables of FlyerAnimRecord: the medium riders' (chasers, keepers, beaters, the referee)
// and the small riders' (seekers). A row names an animation of the rider's sets and carries
// its contact moment and point, its events, its speed and its playback flags. The base table
// maps the roles of the flight, cape, hair and broom-tail animations to rows by style and
// variant. Only the contact offsets (written by the flying-position set-up) and one contact
// time (the debug frame edit) change at run time.
//
// FlyerAnimTables_Reset puts back the built-in rows and the shared run state (the set-up's
// flag, the node tables, the tuning registrations, the catch counter and the forced catch
// row), so a process that starts the animation-object manager again starts a new run.
#pragma once

#include <cstdint>

struct FlyerAnimEventEntry
{
    std::int32_t time = 0; // ms from the start at speed 1
    std::int32_t id = 0;
};

struct FlyerAnimRecord
{
    static constexpr std::int32_t kEvents = 3;

    const char* name = "";
    std::int32_t contactKind = -1; // -1 none, 0 hand, 2 bat
    std::int32_t contactNode = 0;  // 0 right hand, 1 left hand, 2 right foot, 3 left foot, 4 head
    std::int32_t contactTime = 0;  // ms from the start at speed 1
    std::int32_t eventTime = -1;   // ms until the contact event, -1 none
    std::int32_t eventCode = 0;    // carried by the contact event
    float speed = 1.0f;
    float impulse = 0.0f;
    std::int32_t brake = 0; // bit 0: the cape brakes while the row plays as a special
    std::int32_t eventCount = 0;
    FlyerAnimEventEntry events[kEvents];
    float offsetX = 0.0f; // the contact point relative to the flyer
    float offsetY = 0.0f;
    float offsetZ = 0.0f;
    char kind = ' '; // 'C' contact, 'T' throw, ' ' none
    // 'Y'/'N' flags [1]..[5] at 0..4: [2] return to flight at the end, [3] loop, [5] no body lean.
    char flags[5] = {'N', 'N', 'N', 'Y', 'N'};

    bool ReturnsToFlight() const { return flags[1] == 'Y'; }
    bool Loops() const { return flags[2] == 'Y'; }
    bool SuppressesLean() const { return flags[4] == 'Y'; }
};

struct FlyerAnimTable
{
    FlyerAnimRecord* rows = nullptr;
    std::int32_t count = 0;
};

constexpr std::int32_t kFlyerMediumRows = 104;
constexpr std::int32_t kFlyerSmallRows = 70;
constexpr std::int32_t kFlyerBaseRoles = 18;

// Roles of the base table.
enum FlyerBaseRole : std::int32_t
{
    kFlyerRoleHover = 0,
    kFlyerRoleFly = 1,
    kFlyerRoleBoost = 2,
    kFlyerRoleTurnLeft = 3,
    kFlyerRoleTurnRight = 4,
    kFlyerRoleBrake = 5,
    kFlyerRoleCapeStraight = 6,
    kFlyerRoleCapeBrake = 7,
    kFlyerRoleHairCycle = 8,
    kFlyerRoleBroomCycle = 13,
};

// [role][style][variant] rows: medium rows for styles 0 and 2, small rows for style 1.
extern const std::int32_t FlyerBaseAnimTable[kFlyerBaseRoles][3][2];

// Table 0 (medium) or 1 (small); null for any other index.
FlyerAnimTable* FlyerAnimTables_Get(std::int32_t index);
// The row of a table, null when the table or the row is outside it.
FlyerAnimRecord* FlyerAnimTables_Row(std::int32_t table, std::int32_t row);
// The base table's row, -1 for a role, style or variant outside it.
std::int32_t FlyerAnimTables_BaseRow(std::int32_t role, std::int32_t style, std::int32_t variant);
// The built-in row (for comparison by tests and tools); null outside the table.
const FlyerAnimRecord* FlyerAnimTables_BuiltInRow(std::int32_t table, std::int32_t row);

// A contact node shared by all riders: its skeleton node and one offset (model units x 1000)
// per contact kind 0, 1, 2.
struct FlyerContactNode
{
    std::int32_t node = -1;
    float offsets[3][4] = {};
};

// A node the body lean displaces after posing.
struct FlyerBodyNode
{
    std::uint8_t lean = 0;
    std::uint8_t ballHand = 0;
    std::uint8_t seekerOnly = 0;
    std::uint8_t nonSeeker = 0;
    char name[32] = {};
    float factor = 1.0f;
    std::int32_t limb = 4; // 0 left arm, 1 right arm, 2 left leg, 3 right leg, 4 body
    std::int32_t node = -1;
    std::int32_t limbEnd = -1;
    std::int32_t reserved = 0;
};

constexpr std::int32_t kFlyerContactNodes = 5;
constexpr std::int32_t kFlyerBodyNodes = 29;

// What the riders share for the run, besides the rows.
struct FlyerRunState
{
    bool positionSetupDone = false;
    bool contactNodesResolved = false;
    std::int32_t contactNodeCount = 0; // node count of the skeleton the contact nodes came from
    FlyerContactNode contactNodes[kFlyerContactNodes];
    // Body nodes per group: 0 the other styles, 1 seekers; each with its skeleton's node count.
    bool bodyNodesResolved[2] = {};
    std::int32_t bodyNodeCount[2] = {};
    FlyerBodyNode bodyNodes[2][kFlyerBodyNodes];
    bool animFlyerRegistered = false;
    bool seekerHandlingRegistered = false;
    std::int32_t catchCounter = 0;
    std::int32_t forcedCatchRow = -1;
};

FlyerRunState& FlyerAnim_RunState();
// The forced catch row of every catch choice (-1 none).
void FlyerAnim_SetForcedCatchRow(std::int32_t row);

// The built-in rows and a fresh run state.
void FlyerAnimTables_Reset();
