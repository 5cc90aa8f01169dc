// The scope tree and scope groups that effect templates instance over.
//
// The tree's leaves are the things an effect can be bound to: the 14 players
// (ACTOR_TEAM0_BEATER_0 ... ACTOR_TEAM1_SEEKER_0), the two attacking balls (RAMBALL_0, RAMBALL_1)
// and the six hoops (HOOP_A_0 ... HOOP_B_2). A pattern such as ACTOR.TEAM1.!SEEKER picks leaves:
// its components, separated by '.', must equal (without regard to case) consecutive nodes of a
// leaf's path from some depth on; a component that starts with '!' (a '!' inside a component
// starts a new one) must differ from its node instead. A pattern with no component, with more
// than 16 components or with a component of 128 characters or more matches nothing, and its text
// is then taken as a plain name.
//
// The groups are numbered member lists (0 none, 1 RAMBALLS, 2 HOOPS, 3 ACTORS, 4 TEAMA, 5 TEAMB);
// the keywords of groups 4 and 5 become the two sides' names when the teams are known.
#pragma once

#include <cstdint>

struct FxScopePattern
{
    static constexpr int kComponents = 16;
    static constexpr int kComponentChars = 127;
    struct Component
    {
        char text[kComponentChars + 1] = {};
        bool mustDiffer = false;
    };
    Component components[kComponents];
    int count = 0; // 0: matches nothing
};

// Parses text into out; false (out.count 0) for a pattern that matches nothing.
bool FxScope_Parse(const char* text, FxScopePattern& out);

// One walk over the tree's leaves; callers keep one per walk.
struct FxScopeIterator
{
    static constexpr int kDepth = 16;
    FxScopePattern pattern;
    int path[kDepth] = {}; // node indices, root to leaf
    int depth = 0;         // 0: the walk is over
    char name[128] = {};   // the current leaf's joined name
};

// The first leaf that the pattern matches, in walk order, or null; the name is the iterator's.
const char* FxScope_First(FxScopeIterator& it, const char* pattern);
// The next matching leaf, or null at the end (and on every call after it).
const char* FxScope_Next(FxScopeIterator& it);

// Scope groups.
constexpr int kFxScopeGroups = 6;
int FxScopeGroup_Count(int group);
// Member index of the group, or null when either is out of range.
const char* FxScopeGroup_Member(int group, int index);
// The group's keyword ("null", "RAMBALLS", ...; the side's name for 4 and 5 once set).
const char* FxScopeGroup_Keyword(int group);
// Sets the keyword of group 4 or 5 (others are fixed); a null name restores the default.
void FxScopeGroup_SetKeyword(int group, const char* name);

// Name formation, the same in every effect system: parent "_" node, template "_" index, and
// member "." quantity. False (out empty) when the name does not fit in size bytes.
bool FxJoinName(char* out, std::uint32_t size, const char* parent, const char* node);
bool FxInstanceName(char* out, std::uint32_t size, const char* name, int index);
bool FxScalerName(char* out, std::uint32_t size, const char* member, const char* quantity);
