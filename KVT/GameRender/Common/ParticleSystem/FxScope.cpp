/*
 * Matches dotted patterns against a fixed tree of players, balls and hoops, and builds the names
 * that bind effects to them. FxScope_First parses the pattern into the caller's iterator and seeks
 * the first fitting leaf; FxScope_Next steps on from there, so one walk needs no state outside its
 * iterator. The groups list the same leaves as ready-made names. The one thing that changes at run
 * time is the pair of side keywords, which all callers share.
 */
#include "GameRender/Common/ParticleSystem/FxScope.h"

#include "Host/AsciiText.h"

#include <cstdio>
#include <cstring>

namespace
{

// One tree node. The links are indices into kTree, so moving or inserting a node means renumbering
// the links that point past it.
struct ScopeNode
{
    const char* name;
    int next;  // sibling, -1 for none
    int child; // first child, -1 for a leaf
};

// The tree in walk order. A team's children: BEATER 0 1, CHASER 0 1 2, KEEPER 0, SEEKER 0.
#define KVT_TEAM(base)                                                                                       \
    {"BEATER", (base) + 3, (base) + 1}, {"0", (base) + 2, -1}, {"1", -1, -1},                                \
        {"CHASER", (base) + 7, (base) + 4}, {"0", (base) + 5, -1}, {"1", (base) + 6, -1}, {"2", -1, -1},     \
        {"KEEPER", (base) + 9, (base) + 8}, {"0", -1, -1}, {"SEEKER", -1, (base) + 10},                      \
    {                                                                                                        \
        "0", -1, -1                                                                                          \
    }

// Indices: 0 ACTOR, 1 TEAM0, 2..12 its children, 13 TEAM1, 14..24, 25 RAMBALL, 26 27, 28 HOOP,
// 29 A, 30..32, 33 B, 34..36.
const ScopeNode kTree[] = {
    {"ACTOR", 25, 1},    {"TEAM0", 13, 2}, KVT_TEAM(2),   {"TEAM1", -1, 14}, KVT_TEAM(14),
    {"RAMBALL", 28, 26}, {"0", 27, -1},    {"1", -1, -1}, {"HOOP", -1, 29},  {"A", 33, 30},
    {"0", 31, -1},       {"1", 32, -1},    {"2", -1, -1}, {"B", -1, 34},     {"0", 35, -1},
    {"1", 36, -1},       {"2", -1, -1},
};
#undef KVT_TEAM
constexpr int kNodes = static_cast<int>(sizeof kTree / sizeof kTree[0]);
// Catches a node added or lost without the hand-numbered links being revised.
static_assert(kNodes == 37);

// Slides the pattern along the path and accepts the first position where each component holds.
// TEAM1.!SEEKER fits ACTOR, TEAM1, CHASER, 0 from depth 1. A lone !SEEKER fits even a seeker's
// leaf, because ACTOR at depth 0 already differs. A pattern longer than the path never fits, and a
// count of 0 would fit anything, so callers must parse successfully first.
bool Matches(const FxScopePattern& p, const int* path, int depth)
{
    for (int s = 0; s + p.count <= depth; ++s)
    {
        bool all = true;
        for (int i = 0; i < p.count && all; ++i)
        {
            const bool equal = AsciiEqualNoCase(p.components[i].text, kTree[path[s + i]].name);
            all = p.components[i].mustDiffer ? !equal : equal;
        }
        if (all)
            return true;
    }
    return false;
}

// Descends from the path's last node through first children to a leaf.
void Descend(FxScopeIterator& it)
{
    while (it.depth < FxScopeIterator::kDepth && kTree[it.path[it.depth - 1]].child >= 0)
    {
        it.path[it.depth] = kTree[it.path[it.depth - 1]].child;
        ++it.depth;
    }
}

// Moves to the next leaf; false at the end of the tree.
bool Advance(FxScopeIterator& it)
{
    // Goes to the next sibling, or climbs until a node has one, then down to its first leaf. From
    // ACTOR_TEAM0_BEATER_1 it climbs to BEATER, moves on to CHASER and descends to
    // ACTOR_TEAM0_CHASER_0.
    while (it.depth > 0)
    {
        const int sibling = kTree[it.path[it.depth - 1]].next;
        if (sibling >= 0)
        {
            it.path[it.depth - 1] = sibling;
            Descend(it);
            return true;
        }
        --it.depth;
    }
    return false;
}

// The first matching leaf from the current one on (the current included), or null.
const char* Seek(FxScopeIterator& it)
{
    for (;;)
    {
        if (it.depth == 0)
            return nullptr;
        if (Matches(it.pattern, it.path, it.depth))
        {
            // The name is built only for a leaf that matched, and it overwrites the one returned
            // before.
            std::size_t at = 0;
            for (int i = 0; i < it.depth; ++i)
            {
                const char* n = kTree[it.path[i]].name;
                const std::size_t len = std::strlen(n);
                if (at + len + (i ? 1 : 0) >= sizeof it.name)
                    break; // the tree's names all fit; never reached
                if (i)
                    it.name[at++] = '_';
                std::memcpy(it.name + at, n, len);
                at += len;
            }
            it.name[at] = '\0';
            return it.name;
        }
        if (!Advance(it))
        {
            // Depth 0 marks the end, so later calls return null as well.
            it.depth = 0;
            return nullptr;
        }
    }
}

struct Group
{
    const char* keyword;
    int count;
    const char* const* members;
};

const char* const kRamballs[] = {"RAMBALL_0", "RAMBALL_1"};
const char* const kHoops[] = {"HOOP_A_0", "HOOP_A_1", "HOOP_A_2", "HOOP_B_0", "HOOP_B_1", "HOOP_B_2"};
// The order matters: TEAMA and TEAMB are slices of this list, its first seven and last seven
// names.
const char* const kActors[] = {"ACTOR_TEAM0_BEATER_0", "ACTOR_TEAM0_BEATER_1", "ACTOR_TEAM0_CHASER_0",
                               "ACTOR_TEAM0_CHASER_1", "ACTOR_TEAM0_CHASER_2", "ACTOR_TEAM0_KEEPER_0",
                               "ACTOR_TEAM0_SEEKER_0", "ACTOR_TEAM1_BEATER_0", "ACTOR_TEAM1_BEATER_1",
                               "ACTOR_TEAM1_CHASER_0", "ACTOR_TEAM1_CHASER_1", "ACTOR_TEAM1_CHASER_2",
                               "ACTOR_TEAM1_KEEPER_0", "ACTOR_TEAM1_SEEKER_0"};
const Group kGroups[kFxScopeGroups] = {
    {"null", 0, nullptr},    {"RAMBALLS", 2, kRamballs}, {"HOOPS", 6, kHoops},
    {"ACTORS", 14, kActors}, {"TEAMA", 7, kActors},      {"TEAMB", 7, kActors + 7},
};

// An empty entry means that the default keyword of the group applies.
char g_sideKeywords[2][128] = {};

// Turns an snprintf result into success or failure. A cut-off name is emptied, so a truncated one
// can't bind to the wrong entry.
bool Formatted(char* out, std::uint32_t size, int written)
{
    if (written < 0 || static_cast<std::uint32_t>(written) >= size)
    {
        if (size)
            out[0] = '\0';
        return false;
    }
    return true;
}

} // namespace

bool FxScope_Parse(const char* text, FxScopePattern& out)
{
    // Cleared first, so that each early return leaves a pattern that matches nothing.
    out.count = 0;
    if (!text)
        return false;
    int count = 0;
    int length = 0;
    bool differ = false;
    bool overflow = false;
    FxScopePattern::Component current;
    const auto close = [&]
    {
        // Empty components are dropped: "HOOP..A" parses as HOOP and A.
        if (length == 0)
            return;
        if (count == FxScopePattern::kComponents)
            overflow = true;
        else
        {
            current.text[length] = '\0';
            current.mustDiffer = differ;
            out.components[count++] = current;
        }
        length = 0;
    };
    // The loop also handles the terminator, which closes the last component.
    for (const char* c = text;; ++c)
    {
        if (*c == '\0' || *c == '.')
        {
            close();
            // A '!' lasts for one component, up to the next dot.
            differ = false;
            if (*c == '\0')
                break;
            continue;
        }
        if (*c == '!')
        {
            // "TEAM1!SEEKER" therefore parses like TEAM1.!SEEKER.
            close();
            differ = true;
            continue;
        }
        if (length == FxScopePattern::kComponentChars)
        {
            // Scanning goes on without storing, which keeps the text within its array; the whole
            // pattern is refused at the end.
            overflow = true;
            continue;
        }
        current.text[length++] = *c;
    }
    if (overflow)
        return false;
    out.count = count;
    return count > 0;
}

const char* FxScope_First(FxScopeIterator& it, const char* pattern)
{
    it.depth = 0;
    it.name[0] = '\0';
    if (!FxScope_Parse(pattern, it.pattern))
        return nullptr;
    // Starts at ACTOR, node 0. RAMBALL and HOOP are its siblings, so Advance reaches them as well.
    it.path[0] = 0;
    it.depth = 1;
    Descend(it);
    return Seek(it);
}

const char* FxScope_Next(FxScopeIterator& it)
{
    if (it.depth == 0 || !Advance(it))
    {
        it.depth = 0;
        return nullptr;
    }
    return Seek(it);
}

int FxScopeGroup_Count(int group)
{
    return group >= 0 && group < kFxScopeGroups ? kGroups[group].count : 0;
}

const char* FxScopeGroup_Member(int group, int index)
{
    // Group 0 has a count of 0, so its null member list is never indexed.
    if (index < 0 || index >= FxScopeGroup_Count(group))
        return nullptr;
    return kGroups[group].members[index];
}

const char* FxScopeGroup_Keyword(int group)
{
    if (group < 0 || group >= kFxScopeGroups)
        return nullptr;
    if ((group == 4 || group == 5) && g_sideKeywords[group - 4][0])
        return g_sideKeywords[group - 4];
    return kGroups[group].keyword;
}

void FxScopeGroup_SetKeyword(int group, const char* name)
{
    if (group != 4 && group != 5)
        return;
    char* to = g_sideKeywords[group - 4];
    // A null or overlong name leaves the entry empty, and FxScopeGroup_Keyword then returns the
    // default again.
    if (!Formatted(to, sizeof g_sideKeywords[0],
                   std::snprintf(to, sizeof g_sideKeywords[0], "%s", name ? name : "")))
        to[0] = '\0';
}

bool FxJoinName(char* out, std::uint32_t size, const char* parent, const char* node)
{
    return Formatted(out, size, std::snprintf(out, size, "%s_%s", parent ? parent : "", node ? node : ""));
}

bool FxInstanceName(char* out, std::uint32_t size, const char* name, int index)
{
    return Formatted(out, size, std::snprintf(out, size, "%s_%d", name ? name : "", index));
}

bool FxScalerName(char* out, std::uint32_t size, const char* member, const char* quantity)
{
    return Formatted(out, size,
                     std::snprintf(out, size, "%s.%s", member ? member : "", quantity ? quantity : ""));
}
