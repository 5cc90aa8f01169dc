/*
 * Keeps a list of ambient, directional and point lights and reduces it to one ambient colour and
 * the three strongest directed lights. Subscribe claims the named slots and requests two scripts,
 * and the console commands edit the list. Update then rebuilds the stadium-wide set, without point
 * lights, and raises the generation when it changed. SetLightsForDraw builds a separate set for
 * one object, with nearby point lights turned into directions. The colour helpers read the stored
 * stadium set, so an edit to the list reaches them only after Update.
 */
#include "GameRender/Common/StadiumLights.h"

#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Resource/ResourceManager.h"

#include <cmath>
#include <cstring>

namespace
{

// The index of "Ambient" in kLightNames. Indices 0 to 2 also select an entry of m_named, which has
// none for ambient, so ambient needs its own branch.
constexpr std::uintptr_t kAmbient = 3;
constexpr const char* kLightNames[4] = {"Sun", "Fill", "Kick", "Ambient"};
constexpr const char* kScripts[2] = {"lights.cli", "gfx.cli"};

float LengthSq(const Vec4& c)
{
    // w is left out, so the 1 kept in an ambient colour's w does not make a black light count as
    // lit.
    return c.x * c.x + c.y * c.y + c.z * c.z;
}

float Number(const CLIValue& v)
{
    // An argument that is neither a float nor an integer counts as 0.
    return v.tag == CLI_TAG_FLOAT ? v.f : v.tag == CLI_TAG_INT ? static_cast<float>(v.i) : 0.0f;
}

// The entry of out a new light would replace: the one with the smallest squared colour.
int Weakest(const StadiumLightSet& out)
{
    // Ties keep the lower index, so lights offered to three black entries fill 0, 1 and 2 in turn.
    int w = LengthSq(out.entries[1].colour) < LengthSq(out.entries[0].colour) ? 1 : 0;
    if (LengthSq(out.entries[w].colour) > LengthSq(out.entries[2].colour))
        w = 2;
    return w;
}

void Offer(StadiumLightSet& out, const Vec4& direction, const Vec4& colour)
{
    const int w = Weakest(out);
    // The strict test means that a black light is not taken and an equal one does not displace.
    // With greys 1, 0.5 and 0.25 held (squares 3, 0.75 and 0.1875), a grey of 0.4 (0.48) replaces
    // the last.
    if (LengthSq(colour) > LengthSq(out.entries[w].colour))
        out.entries[w] = {direction, colour};
}

std::uint32_t Channel(std::uint32_t c, float scale)
{
    const float v = static_cast<float>(c) * scale;
    // Written as a negation so that NaN gives 0 along with zero and negative values; casting
    // either NaN or a negative to unsigned could be undefined. At the other end, 200 × 1.5 = 300
    // is held at 255.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255u : static_cast<std::uint32_t>(v);
}

Vec4 LightLevel()
{
    const StadiumLightSet& s = StadiumLights::Current();
    Vec4 l = s.ambient;
    for (const auto& e : s.entries)
    {
        // For a surface facing straight up, the cosine with a unit direction is just its y: a
        // light of colour 1 with y 0.8 adds 0.8. A light from below has a negative y and
        // subtracts, which Channel later clamps.
        l.x += e.direction.y * e.colour.x;
        l.y += e.direction.y * e.colour.y;
        l.z += e.direction.y * e.colour.z;
    }
    return l;
}

bool SameForm(const StadiumLightSet& a, const StadiumLightSet& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

StadiumLights& StadiumLights::Get()
{
    static StadiumLights lights;
    return lights;
}

void StadiumLights::Init(IMemory* heap)
{
    m_heap = heap;
    m_enabled = 1;
    m_list = LightList{};
    // -1 marks a slot not yet claimed; the commands test for it before using the value as an
    // index.
    m_ambientSlot = -1;
    m_named[0] = m_named[1] = m_named[2] = -1;
    m_stadium = StadiumLightSet{};
    m_generation = 1;
    RegisterCommands();
}

void StadiumLights::Shutdown()
{
    // Zero counts put the lights out because BuildLightSet walks the list by count. The colours
    // stay in their slots until Init replaces the list.
    m_list.ambientCount = m_list.directionalCount = m_list.pointCount = 0;
    for (CLIScriptRequest& script : m_scripts)
        if (script.submitted)
        {
            ResourceManager::ReleaseFile(&script);
            // Cleared so that a second Shutdown does not release the same request again.
            script.submitted = 0;
        }
}

int StadiumLights::AddDirectional(const Vec4& colour)
{
    for (int i = 0; i < LightList::kDirectional; ++i)
        if (LengthSq(m_list.directional[i].colour) == 0.0f)
        {
            m_list.directional[i] = {colour, Vec4{}};
            // The count is the highest used index plus one, not the number of lit slots, so
            // refilling slot 0 while the count is 3 leaves it at 3.
            if (static_cast<std::uint32_t>(i) + 1 > m_list.directionalCount)
                m_list.directionalCount = static_cast<std::uint32_t>(i) + 1;
            return i;
        }
    return -1;
}

void StadiumLights::Subscribe()
{
    if (LengthSq(m_list.ambient) == 0.0f)
    {
        m_list.ambient = Vec4{0.1f, 0.1f, 0.1f, 1.0f};
        m_list.ambientCount = 1;
        m_ambientSlot = 0;
    }
    // These temporary colours only need to be non-black. AddDirectional takes a black slot as
    // free, so claiming with black would hand out the same slot three times. They are blacked out
    // again below.
    const Vec4 colours[3] = {{1, 1, 1, 0}, {0.5f, 0.5f, 0.5f, 0}, {0.25f, 0.25f, 0.25f, 0}};
    for (int i = 0; i < 3; ++i)
    {
        const int slot = AddDirectional(colours[i]);
        if (slot >= 0)
            m_named[i] = slot;
    }
    // The named slots stay counted with their indices; the scripts give them colours.
    m_list.ambient = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 3; ++i)
        if (m_named[i] >= 0)
            m_list.directional[m_named[i]].colour = Vec4{};
    for (int i = 0; i < 2; ++i)
        ResourceManager::SubmitRequest(&m_scripts[i], "stadium", kScripts[i]);
}

void StadiumLights::Update(RenderViewSet*, const std::uint64_t*)
{
    // Starting from the current set matters: BuildLightSet leaves the directions of unfilled
    // entries alone, and SameForm compares raw bytes. A fresh set could differ in those directions
    // and raise the generation although the lighting was the same.
    StadiumLightSet next = m_stadium;
    BuildLightSet(m_list, next, nullptr);
    if (!SameForm(next, m_stadium))
    {
        m_stadium = next;
        ++m_generation;
    }
}

int StadiumLights::AddPointLight(const Vec4& colour, const Vec4& position, float size, std::uint8_t owner)
{
    for (int i = 0; i < LightList::kPoints; ++i)
    {
        PointLight& p = m_list.points[i];
        // An effect light holds its slot whatever its colour: a burst fading to black is still on.
        if (p.owner != 0 || LengthSq(p.colour) != 0.0f)
            continue;
        p.colour = colour;
        p.position = position;
        p.size = size;
        // Kept in step with size, because BuildLightSet tests reach against the square alone;
        // whoever changes one must change both.
        p.sizeSquared = size * size;
        p.owner = owner;
        if (static_cast<std::uint32_t>(i) + 1 > m_list.pointCount)
            m_list.pointCount = static_cast<std::uint32_t>(i) + 1;
        return i;
    }
    return -1;
}

void StadiumLights::FreePointLight(int slot)
{
    if (slot < 0 || slot >= LightList::kPoints)
        return;
    PointLight& p = m_list.points[slot];
    // Both colour and owner must be cleared, since AddPointLight passes over a slot that has
    // either.
    p.colour = Vec4{};
    p.owner = 0;
    // The count drops by one at most. With three lights, freeing slot 1 and then slot 2 leaves it
    // at 2; the black slot still inside the count is harmless, as Offer does not take black.
    if (static_cast<std::uint32_t>(slot) + 1 == m_list.pointCount)
        --m_list.pointCount;
}

int StadiumLights::FindPointLight(const Vec4& position, float radius) const
{
    int best = -1;
    // Starting at the squared radius makes this a strict limit: a light exactly at the radius is
    // not found. Among those inside, the nearest wins and the lower slot wins a tie.
    float bestD = radius * radius;
    for (std::uint32_t i = 0; i < m_list.pointCount; ++i)
    {
        const PointLight& p = m_list.points[i];
        // Black slots are skipped even when owned, so an effect light that has faded to black
        // cannot be found by position.
        if (LengthSq(p.colour) == 0.0f)
            continue;
        const Vec4 d{p.position.x - position.x, p.position.y - position.y, p.position.z - position.z, 0.0f};
        const float d2 = LengthSq(d);
        if (d2 < bestD)
        {
            bestD = d2;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void StadiumLights::BuildLightSet(const LightList& list, StadiumLightSet& out, const Vec4* position)
{
    // Only the colours are reset: Weakest ranks entries by colour, so black ones are the first to
    // be replaced.
    for (auto& e : out.entries)
        e.colour = Vec4{};
    out.ambient = Vec4{};
    if (list.ambientCount > 0)
        out.ambient = list.ambient;
    for (std::uint32_t i = 0; i < list.directionalCount && i < LightList::kDirectional; ++i)
        Offer(out, list.directional[i].direction, list.directional[i].colour);
    // Point lights depend on where the object is, so without a position, as in Update, the set
    // ends here.
    if (!position)
        return;
    for (std::uint32_t i = 0; i < list.pointCount && i < LightList::kPoints; ++i)
    {
        const PointLight& p = list.points[i];
        Vec4 d{p.position.x - position->x, p.position.y - position->y, p.position.z - position->z, 0.0f};
        const float d2 = LengthSq(d);
        // Also rejects a light of size 0, so the division below has no zero divisor, and a NaN
        // distance.
        if (!(d2 < p.sizeSquared))
            continue;
        // Falls off with the squared distance: 1 at the light, 0.75 at half its size and 0 at the
        // edge. The dimmed colour is what competes for an entry, so a bright light far off can
        // lose to a weak one close by.
        const float k = 1.0f - d2 / p.sizeSquared;
        Vec3_NormaliseInPlace(d);
        Offer(out, d, Vec4{p.colour.x * k, p.colour.y * k, p.colour.z * k, 0.0f});
    }
}

void StadiumLights::SetLightsForDraw(const Matrix44& world, const AABox& bounds, const StadiumLights& lights,
                                     LightSet& out)
{
    // Lights are chosen once, at the centre of the box in world space, so the whole object gets
    // the same three even if it is large.
    const Vec4 c = AABox_Centre(bounds);
    const Vec4 p = Matrix44_TransformPoint(world, c.x, c.y, c.z);
    StadiumLightSet set{};
    BuildLightSet(lights.m_list, set, &p);
    for (int i = 0; i < 3; ++i)
    {
        // The transpose of the world's rotation takes a world direction into the object's space.
        const Vec4& d = set.entries[i].direction;
        Vec3 local{d.x * world.m[0][0] + d.y * world.m[0][1] + d.z * world.m[0][2],
                   d.x * world.m[1][0] + d.y * world.m[1][1] + d.z * world.m[1][2],
                   d.x * world.m[2][0] + d.y * world.m[2][1] + d.z * world.m[2][2], 0.0f};
        // Takes out the length that a scale in the world matrix would leave in the direction.
        Vec3_NormaliseInPlace(local);
        const Vec4& col = set.entries[i].colour;
        out.colour[i][0] = col.x;
        out.colour[i][1] = col.y;
        out.colour[i][2] = col.z;
        out.colour[i][3] = col.w;
        out.direction[i][0] = local.x;
        out.direction[i][1] = local.y;
        out.direction[i][2] = local.z;
        out.direction[i][3] = 0.0f;
    }
    out.ambient[0] = set.ambient.x;
    out.ambient[1] = set.ambient.y;
    out.ambient[2] = set.ambient.z;
    out.ambient[3] = set.ambient.w;
}

const StadiumLightSet& StadiumLights::Current()
{
    return Get().m_stadium;
}

std::uint32_t StadiumLights::Generation()
{
    return Get().m_generation;
}

void StadiumLights::SetStadiumLightSet(const StadiumLightSet& set)
{
    // Stored without a comparison, so the generation rises even for an equal set. The next Update
    // rebuilds from the light list and replaces this set if the result differs.
    Get().m_stadium = set;
    ++Get().m_generation;
}

void StadiumLights::Reset()
{
    // The light list is not touched, so the next Update fills the set from it again.
    Get().m_stadium = StadiumLightSet{};
    Get().m_generation = 1;
}

std::uint32_t StadiumLights::LightColourUp(std::uint32_t colour)
{
    const Vec4 l = LightLevel();
    // The lowest byte is scaled by x, the next by y, the third by z, and the top byte passes
    // unchanged. With a level of 1, 0.5, 0.25, 0x80FFFFFF becomes 0x803F7FFF.
    return Channel(colour & 0xFF, l.x) | Channel((colour >> 8) & 0xFF, l.y) << 8 |
           Channel((colour >> 16) & 0xFF, l.z) << 16 | (colour & 0xFF000000u);
}

std::uint32_t StadiumLights::LightColourUpGrey(std::uint32_t colour)
{
    const Vec4 l = LightLevel();
    // One scale for all three channels keeps the hue. It is the length of the level, not its
    // average: 0.5 in each channel gives about 0.87.
    const float m = std::sqrt(LengthSq(l));
    return Channel(colour & 0xFF, m) | Channel((colour >> 8) & 0xFF, m) << 8 |
           Channel((colour >> 16) & 0xFF, m) << 16 | (colour & 0xFF000000u);
}

void StadiumLights::EnableCommand(std::uintptr_t, int count, CLIValue* values)
{
    StadiumLights& l = Get();
    if (count >= 1)
        l.m_enabled = values[0].tag == CLI_TAG_BOOL ? values[0].b : (Number(values[0]) != 0.0f ? 1 : 0);
    else
        ConsoleOutput::Printf("Lights.Enable = %d\n", l.m_enabled);
}

void StadiumLights::ColourCommand(std::uintptr_t light, int count, CLIValue* values)
{
    StadiumLights& l = Get();
    Vec4* colour = nullptr;
    if (light == kAmbient)
        colour = &l.m_list.ambient;
    else if (l.m_named[light] >= 0)
        colour = &l.m_list.directional[l.m_named[light]].colour;
    // Exactly three values set the colour; any other count prints the current one.
    if (count == 3)
    {
        const Vec4 c{Number(values[0]), Number(values[1]), Number(values[2]),
                     light == kAmbient ? 1.0f : 0.0f};
        // When the named light has no slot, the values are dropped without a message.
        if (colour)
            *colour = c;
        return;
    }
    const Vec4 c = colour ? *colour : Vec4{};
    ConsoleOutput::Printf("Lights.%s.Colour = %.2f %.2f %.2f\n", kLightNames[light], static_cast<double>(c.x),
                          static_cast<double>(c.y), static_cast<double>(c.z));
}

void StadiumLights::DirCommand(std::uintptr_t light, int count, CLIValue* values)
{
    StadiumLights& l = Get();
    Vec4* dir = l.m_named[light] >= 0 ? &l.m_list.directional[l.m_named[light]].direction : nullptr;
    if (count == 3)
    {
        // The direction is stored as typed, without normalising; SetLightsForDraw normalises its
        // own object-space copy.
        if (dir)
            *dir = Vec4{Number(values[0]), Number(values[1]), Number(values[2]), 0.0f};
        return;
    }
    const Vec4 d = dir ? *dir : Vec4{};
    ConsoleOutput::Printf("Lights.%s.Dir = %.2f %.2f %.2f\n", kLightNames[light], static_cast<double>(d.x),
                          static_cast<double>(d.y), static_cast<double>(d.z));
}

void StadiumLights::PointCommand(std::uintptr_t, int count, CLIValue* values)
{
    StadiumLights& l = Get();
    if (count < 3)
    {
        ConsoleOutput::Printf("Lights.Point <x> <y> <z> <r> <g> <b> <size>\n");
        return;
    }
    const Vec4 at{Number(values[0]), Number(values[1]), Number(values[2]), 0.0f};
    // The position serves as the light's key. Printed positions are rounded to two decimals, at
    // most 0.005 off per axis, so one retyped from the output still falls within the 0.1 radius.
    const int found = l.FindPointLight(at, 0.1f);
    const auto print = [](const char* lead, const Vec4& p, const Vec4& c, float size)
    {
        ConsoleOutput::Printf("%sLights.Point %.2f %.2f %.2f %.2f %.2f %.2f %.2f\n", lead,
                              static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                              static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.z),
                              static_cast<double>(size));
    };
    // Three to six values are a query: the light at that position is printed, or the usage line if
    // there is none.
    if (count < 7)
    {
        if (found < 0)
            ConsoleOutput::Printf("Lights.Point <x> <y> <z> <r> <g> <b> <size>\n");
        else
        {
            const PointLight& p = l.m_list.points[found];
            print("", p.position, p.colour, p.size);
        }
        return;
    }
    const Vec4 colour{Number(values[3]), Number(values[4]), Number(values[5]), 0.0f};
    const float size = Number(values[6]);
    if (found >= 0)
    {
        // An update keeps the light's stored position and owner, so typing a slightly different
        // position does not move it.
        PointLight& p = l.m_list.points[found];
        p.colour = colour;
        p.size = size;
        p.sizeSquared = size * size;
        print("Updated: ", p.position, p.colour, p.size);
        return;
    }
    // Adding fails when no point slot is free; the message then shows the rejected values.
    print(l.AddPointLight(colour, at, size) >= 0 ? "Added: " : "*ADD FAILED!*: ", at, colour, size);
}

void StadiumLights::RegisterCommands()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("Lights", 0, nullptr);
    CLINode* enable = r.AddNode(root, "Enable", 0, &EnableCommand);
    r.AddArgument(enable, "OnOff", CLI_PARAM_BOOL, true);
    // The loop index is given to each node and comes back as the handler's first argument, so one
    // handler serves all the lights.
    for (std::uintptr_t light = 0; light < 4; ++light)
    {
        CLINode* group = r.AddNode(root, kLightNames[light], 0, nullptr);
        CLINode* colour = r.AddNode(group, "Colour", light, &ColourCommand);
        for (const char* a : {"Red", "Green", "Blue"})
            r.AddArgument(colour, a, CLI_PARAM_FLOAT, true);
        // Ambient has no direction, and DirCommand would index m_named with 3, past its last
        // entry, if it were registered here.
        if (light == kAmbient)
            continue;
        CLINode* dir = r.AddNode(group, "Dir", light, &DirCommand);
        for (const char* a : {"X", "Y", "Z"})
            r.AddArgument(dir, a, CLI_PARAM_FLOAT, true);
    }
    CLINode* point = r.AddNode(root, "Point", 0, &PointCommand);
    for (const char* a : {"X", "Y", "Z", "R", "G", "B", "Size"})
        r.AddArgument(point, a, CLI_PARAM_FLOAT, true);
}
