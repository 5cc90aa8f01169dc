/*
 * Ties the particle effects together, from their files to the screen. LoadTemplates reads text
 * blocks into hash lists of behaviours, descriptors, materials and waveforms, and LoadLocators
 * fills the locators from a binary file; a closing descriptor block is joined to its trigger and
 * locator and takes an emitter from the pools. In each frame Update lets emitters give birth,
 * advances the triggers and lights the descriptors, then Render turns the emitters' buckets into
 * billboard draw records. Entries refer to each other by plain pointers, so unloading removes the
 * dependent descriptors and their emitters first. Init comes before all of this.
 */
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"

#include "Common/KeywordTable.h"
#include "Common/Matrix44.h"
#include "Common/ScriptReader.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/ParticleSystem/FxScope.h"
#include "GameRender/Common/StadiumLights.h"
#include "Host/AsciiText.h"
#include "Platform/DebugPrint.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/Scene.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace
{

constexpr std::uint32_t kAlignment = 128;
constexpr std::uint32_t kNameChars = 128; // a name of this many characters or more is refused

enum class Form
{
    Float,
    Vec3,
    Flag, // a bool that sets or clears bits of the flags word
    Int,
    Bool,
};

// One row of a block's keyword table. WriteField looks for the keyword and writes the line's value
// offset bytes into the payload, in the way form says.
struct Field
{
    const char* keyword;
    Form form;
    std::size_t offset;
    std::uint32_t bit; // Flag: the bits
};

// Builds a row for a member of ParticleBehaviour, with bit 0 because only Flag rows use it. The
// form has to match the member's type, since the value is copied as raw bytes and nothing checks
// the size.
#define KVT_B(k, form, member)                                                                               \
    {                                                                                                        \
        k, Form::form, offsetof(ParticleBehaviour, member), 0                                                \
    }
// The rows may stand in any order: the search compares whole keywords, case included, and stops at
// the first match. The flag rows share one offset and differ only in their bit.
const Field kBehaviourFields[] = {
    KVT_B("ACC_BASE", Vec3, accBase),
    KVT_B("ACC_VARIANCE", Vec3, accVariance),
    KVT_B("POS_BASE", Vec3, posBase),
    KVT_B("POS_VARIANCE", Vec3, posVariance),
    KVT_B("VEL_BASE", Vec3, velBase),
    KVT_B("VEL_VARIANCE", Vec3, velVariance),
    KVT_B("RING_RADIUS", Vec3, ringRadius),
    KVT_B("ACC_CLAMP_MIN", Vec3, accClampMin),
    KVT_B("POS_CLAMP_MIN", Vec3, posClampMin),
    KVT_B("VEL_CLAMP_MIN", Vec3, velClampMin),
    KVT_B("ACC_CLAMP_MAX", Vec3, accClampMax),
    KVT_B("POS_CLAMP_MAX", Vec3, posClampMax),
    KVT_B("VEL_CLAMP_MAX", Vec3, velClampMax),
    KVT_B("VEL_THRESH", Float, velThresh),
    KVT_B("ALPHA_FADEIN", Float, alphaFadeIn),
    KVT_B("ALPHA_FADEOUT", Float, alphaFadeOut),
    KVT_B("SIZE_BASE", Float, sizeBase),
    KVT_B("SIZE_VARIANCE", Float, sizeVariance),
    KVT_B("SIZE_VEL_BASE", Float, sizeVelBase),
    KVT_B("SIZE_VEL_VARIANCE", Float, sizeVelVariance),
    KVT_B("SIZE_ACC_BASE", Float, sizeAccBase),
    KVT_B("SIZE_ACC_VARIANCE", Float, sizeAccVariance),
    KVT_B("SIZE_CLAMP_MIN", Float, sizeClampMin),
    KVT_B("SIZE_CLAMP_MAX", Float, sizeClampMax),
    KVT_B("EMISSION_RATE_BASE", Float, emissionRateBase),
    KVT_B("EMISSION_RATE_VARIANCE", Float, emissionRateVariance),
    KVT_B("EMISSION_RATE_CLAMP_MIN", Float, emissionRateClampMin),
    KVT_B("EMISSION_RATE_CLAMP_MAX", Float, emissionRateClampMax),
    KVT_B("EMISSION_RATE_VEL_SCALE", Float, emissionRateVelScale),
    KVT_B("LIFE_BASE", Float, lifeBase),
    KVT_B("LIFE_VARIANCE", Float, lifeVariance),
    KVT_B("LIFE_CLAMP_MIN", Float, lifeClampMin),
    KVT_B("LIFE_CLAMP_MAX", Float, lifeClampMax),
    KVT_B("ROT_BASE", Float, rotBase),
    KVT_B("ROT_VARIANCE", Float, rotVariance),
    KVT_B("ROT_VEL_BASE", Float, rotVelBase),
    KVT_B("ROT_VEL_VARIANCE", Float, rotVelVariance),
    KVT_B("ROT_ACC_BASE", Float, rotAccBase),
    KVT_B("ROT_ACC_VARIANCE", Float, rotAccVariance),
    KVT_B("ROT_VEL_CLAMP", Float, rotVelClamp),
    KVT_B("ROT_ACC_CLAMP", Float, rotAccClamp),
    KVT_B("SCALER_ADD", Float, scalerAdd),
    KVT_B("SCALER_MUL", Float, scalerMul),
    KVT_B("SCALER_CLAMP_MIN", Float, scalerClampMin),
    KVT_B("SCALER_CLAMP_MAX", Float, scalerClampMax),
    {"DO_ROTATE", Form::Flag, offsetof(ParticleBehaviour, flags), ParticleBehaviour::kRotate},
    {"DO_REVERSE", Form::Flag, offsetof(ParticleBehaviour, flags), ParticleBehaviour::kReverse},
    {"DO_RADIAL", Form::Flag, offsetof(ParticleBehaviour, flags), ParticleBehaviour::kRadial},
};
#undef KVT_B

#define KVT_D(k, form, member)                                                                               \
    {                                                                                                        \
        k, Form::form, offsetof(ParticleDescriptor, member), 0                                               \
    }
// Holds the plain values only. LoadTemplates handles the keywords that name other entries, the
// colour and the infinite life itself, and turns to this table for what remains.
const Field kDescriptorFields[] = {
    KVT_D("PAUSE_TIME", Float, pauseTime),
    KVT_D("EMITTER_LIFE_BASE", Float, emitterLifeBase),
    KVT_D("EMITTER_LIFE_VARIANCE", Float, emitterLifeVariance),
    KVT_D("REPEAT_TIME", Float, repeatTime),
    KVT_D("PRIORITY", Int, priority),
    KVT_D("CELL_SIZE", Float, cellSize),
    {"DO_LIGHTING", Form::Flag, offsetof(ParticleDescriptor, flags), ParticleDescriptor::kLighting},
    {"DO_INTENSITY", Form::Flag, offsetof(ParticleDescriptor, flags), ParticleDescriptor::kIntensity},
    {"DO_REPEAT", Form::Flag, offsetof(ParticleDescriptor, flags), ParticleDescriptor::kRepeat},
    {"CELL_RENDER_FLAG", Form::Flag, offsetof(ParticleDescriptor, flags), ParticleDescriptor::kCellRender},
    {"DYNAMIC_PLACEMENT_FLAG", Form::Flag, offsetof(ParticleDescriptor, flags),
     ParticleDescriptor::kDynamicPlacement},
    {"DO_IGNORE_ROT", Form::Flag, offsetof(ParticleDescriptor, flags), ParticleDescriptor::kIgnoreRot},
};
#undef KVT_D

#define KVT_W(k, form, member)                                                                               \
    {                                                                                                        \
        k, Form::form, offsetof(ParticleWaveform, member), 0                                                 \
    }
// TYPE has no row here because it takes a word, not a number; LoadTemplates looks it up in kWave.
const Field kWaveformFields[] = {
    KVT_W("BASE", Float, base), KVT_W("PHASE", Float, phase),        KVT_W("FREQ", Float, freq),
    KVT_W("AMP", Float, amp),   KVT_W("CLAMP_MIN", Float, clampMin), KVT_W("CLAMP_MAX", Float, clampMax),
};
#undef KVT_W

// Keyword values are stored plus one: a lookup answers 0 for an unknown word.
const KeywordEntry kBlendEntries[] = {
    {1, "COPYRGB"},
    {2, "SRCALPHA"},
    {3, "SRCALPHA_KEEP"},
    {4, "COPYALPHA"},
    {5, "DESTALPHA"},
    {6, "DESTALPHA_KEEP"},
    {7, "SRCALPHA_ADD"},
    {8, "DESTALPHA_ADD"},
    {9, "SRCALPHA_SUB"},
    {10, "DESTALPHA_SUB"},
    {11, "SRCDEST_5050"},
    {12, "SRCALPHA_ADD_KEEP"},
    {13, "DESTALPHA_ADD_KEEP"},
    {14, "COPYRGB_KEEP"},
    {15, "SRCINVALPHA"},
    {16, "SRCINVALPHA_KEEP"},
    {17, "DESTINVALPHA"},
    {18, "DESTINVALPHA_KEEP"},
    {19, "SRCALPHA_LIGHTMAP"},
    {20, "SRCALPHA_LIGHTMAP_KEEP"},
};
// The count has to match the rows above. SRCALPHA is stored as 2 and becomes 1 in KeywordValue;
// SRCALPHA_LIGHTMAP is stored as 19, becomes 18, and ParticleEngineBlend maps that to 20.
const KeywordTable kBlend = {20, kBlendEntries};
const KeywordEntry kTestEntries[] = {{1, "NEVER"}, {2, "ALWAYS"}, {3, "LESS"},    {4, "LEQUAL"},
                                     {5, "EQUAL"}, {6, "GEQUAL"}, {7, "GREATER"}, {8, "NOTEQUAL"}};
// After KeywordValue the tests run from 0 to 7 with LESS as 2, the same scale as the default of a
// material's zTestMode.
const KeywordTable kTest = {8, kTestEntries};
const KeywordEntry kWaveEntries[] = {{1, "NOISE"},  {2, "SAW"}, {3, "SAW_INV"},
                                     {4, "SQUARE"}, {5, "SIN"}, {6, "TRIANGLE"}};
// A waveform's type keeps the number as it is looked up, 1 for NOISE to 6 for TRIANGLE and 0 for
// an unknown word; nothing is subtracted.
const KeywordTable kWave = {6, kWaveEntries};

// Reads the value word of a line such as BLEND_MODE = SRCALPHA, which is token 2, and takes off
// the one that the table adds. An unknown word gives 0, just like the first word of the table:
// COPYRGB for a blend, NEVER for a test.
int KeywordValue(const KeywordTable& table, const ScriptReader& r)
{
    const int v = KeywordTable_Lookup(&table, ScriptReader_Token(&r, 2));
    return v > 0 ? v - 1 : 0;
}

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Writes a keyword's field; false when the keyword is not in the table.
bool WriteField(const Field* fields, std::size_t count, void* payload, const ScriptReader& r)
{
    const char* keyword = ScriptReader_Token(&r, 0);
    for (std::size_t i = 0; i < count; ++i)
    {
        const Field& f = fields[i];
        if (std::strcmp(keyword, f.keyword) != 0)
            continue;
        // Offsets count bytes, hence the byte pointer. The memcpy calls below then write the
        // member without a typed pointer to it.
        auto* at = static_cast<std::uint8_t*>(payload) + f.offset;
        switch (f.form)
        {
            case Form::Float:
            {
                const float v = ScriptReader_ArgFloat(&r);
                std::memcpy(at, &v, sizeof v);
                break;
            }
            case Form::Vec3:
            {
                // The copy is as large as a Vec4, so a member with this form has to be a whole
                // Vec4; a smaller one would have its neighbour overwritten.
                const Vec4 v = ScriptReader_ArgVec3(&r);
                std::memcpy(at, &v, sizeof v);
                break;
            }
            case Form::Int:
            {
                const std::int32_t v = ScriptReader_ArgInt(&r);
                std::memcpy(at, &v, sizeof v);
                break;
            }
            case Form::Bool:
            {
                const std::uint8_t v = ScriptReader_ArgBool(&r) ? 1 : 0;
                std::memcpy(at, &v, sizeof v);
                break;
            }
            case Form::Flag:
            {
                // The flags word is read, changed and written back, so the bits set by other
                // keywords of the same block survive.
                std::uint32_t flags = 0;
                std::memcpy(&flags, at, sizeof flags);
                flags = ScriptReader_ArgBool(&r) ? flags | f.bit : flags & ~f.bit;
                std::memcpy(at, &flags, sizeof flags);
                break;
            }
        }
        return true;
    }
    return false;
}

// A name value of a line: token 2, "NULL" when missing; null when it is too long.
const char* NameArg(const ScriptReader& r)
{
    const char* n = r.tokenCount > 2 ? ScriptReader_Token(&r, 2) : "NULL";
    // The longest accepted name has 127 characters, because a kNameChars buffer must also hold the
    // NUL.
    return std::strlen(n) < kNameChars ? n : nullptr;
}

// Taking the array by reference makes the compiler check its size, and snprintf always ends the
// text with a NUL. A null source gives an empty name.
void CopyName(char (&to)[kNameChars], const char* from)
{
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

// The kind of block the reader is in. None also stands for a header whose type word is unknown,
// which both callers pass over.
enum class Block
{
    None,
    Behaviour,
    Descriptor,
    Material,
    Waveform,
};

// Whether the line opens a block: "< TYPE NAME = name >"; out the type and the name.
bool BlockHeader(const ScriptReader& r, Block& type, const char*& name)
{
    // In a line such as < WAVEFORM NAME = pulse > the tokens count from 0 to 5, so the type is
    // token 1 and the name token 4. The brackets must be tokens of their own.
    if (r.tokenCount < 6 || std::strcmp(ScriptReader_Token(&r, 0), "<") != 0 ||
        std::strcmp(ScriptReader_Token(&r, 2), "NAME") != 0 ||
        std::strcmp(ScriptReader_Token(&r, 3), "=") != 0 || std::strcmp(ScriptReader_Token(&r, 5), ">") != 0)
        return false;
    const char* t = ScriptReader_Token(&r, 1);
    type = std::strcmp(t, "BEHAVIOUR") == 0    ? Block::Behaviour
           : std::strcmp(t, "DESCRIPTOR") == 0 ? Block::Descriptor
           : std::strcmp(t, "MATERIAL") == 0   ? Block::Material
           : std::strcmp(t, "WAVEFORM") == 0   ? Block::Waveform
                                               : Block::None;
    // This is the reader's own token, so a caller that needs the name beyond this line copies it,
    // as LoadTemplates does.
    name = ScriptReader_Token(&r, 4);
    return true;
}

void Refuse(const char* kind, const char* name)
{
    DebugPrint("ParticleSystem: no memory for the %s %s; it is left out\n", kind, name);
}

// Locator-file words, read with memcpy.
std::uint32_t Word(const std::uint8_t* p, std::uint32_t at)
{
    // memcpy allows a word to start at any byte. The four bytes have to lie inside the file, which
    // callers make sure of first.
    std::uint32_t w = 0;
    std::memcpy(&w, p + at, 4);
    return w;
}

// Checks a ".POP" file whole; null when it can be used, else the reason.
const char* CheckLocatorFile(const std::uint8_t* p, std::uint32_t size)
{
    if (!p || size < 20)
        return "the file is shorter than its 20-byte header";
    if (Word(p, 0) != ParticleLocatorFileHandler::kMagic || Word(p, 4) != 0)
        return "not a locator file (magic or zero word)";
    // Widened to 64 bits so that the sums below cannot wrap. A count of 0x40000000 times 4 would
    // be 0 in 32 bits and pass the size test; here it is 0x100000000 and fails.
    const std::uint64_t n = Word(p, 8), names = Word(p, 12), frames = Word(p, 16);
    if (names + n * 4 > size)
        return "the name table runs past the end of the file";
    if (frames % 4 != 0)
        return "the frame table is not 4-aligned";
    if (frames + n * 64 > size)
        return "the frame table runs past the end of the file";
    for (std::uint64_t i = 0; i < n; ++i)
    {
        const std::uint32_t at = Word(p, static_cast<std::uint32_t>(names + i * 4));
        if (at >= size)
            return "a name offset is outside the file";
        // The search for the NUL stays inside the file and has to come before strlen, which would
        // otherwise run past the end.
        if (!std::memchr(p + at, '\0', size - at))
            return "a name has no NUL before the end of the file";
        if (std::strlen(reinterpret_cast<const char*>(p + at)) >= kNameChars)
            return "a name is 128 characters or more";
    }
    return nullptr;
}

} // namespace

const char* ParticleLocatorFileCheck(const void* data, std::uint32_t size)
{
    return CheckLocatorFile(static_cast<const std::uint8_t*>(data), size);
}

// The instance is built at the first call, and the file handlers below reach the system through
// it.
ParticleSystem& ParticleSystem::Get()
{
    static ParticleSystem instance;
    return instance;
}

bool ParticleTemplateFileHandler::OnLoad(void* data, std::uint32_t size)
{
    return ParticleSystem::Get().LoadTemplates(data, size);
}

void ParticleTemplateFileHandler::OnUnload(void* data, std::uint32_t size)
{
    ParticleSystem::Get().UnloadTemplates(data, size);
}

bool ParticleLocatorFileHandler::Matches(const void* data, std::uint32_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Eight bytes are enough to tell the file type, as only the first two words are compared. The
    // tables are checked later, when LoadLocators runs CheckLocatorFile.
    return p && size >= 8 && Word(p, 0) == kMagic && Word(p, 4) == 0;
}

bool ParticleLocatorFileHandler::OnLoad(void* data, std::uint32_t size)
{
    const char* reason = nullptr;
    if (ParticleSystem::Get().LoadLocators(data, size, &reason))
        return true;
    DebugPrint("ParticleLocatorFile: refused: %s\n", reason ? reason : "the system is down");
    return false;
}

void ParticleLocatorFileHandler::OnUnload(void* data, std::uint32_t size)
{
    ParticleSystem::Get().UnloadLocators(data, size);
}

// Gives every list its heap and makes the pools, whose success decides m_initialised. Without them
// the load and unload methods and Render return early. The lists must be empty at this point,
// since their heap and entry size are set anew.
void ParticleSystem::Init(IMemory* heap)
{
    m_heap = heap;
    m_behaviours.Init(heap);
    m_descriptors.Init(heap);
    m_materials.Init(heap);
    m_waveforms.Init(heap);
    m_locators.Init(heap);
    m_triggers.Init(heap);
    m_scalers.Init(heap);
    ParticleWaveformTable(1); // the tables are built here, not in a frame
    m_initialised = m_pools.Create(heap);
    if (!m_initialised)
        DebugPrint("ParticleSystem::Init: no memory for the particle pools; no particle will be drawn\n");
    // Material state numbers start again from 0, so those given out before no longer match
    // m_states.
    m_stateCount = 0;
    m_skippedLines = 0;
    m_locatorManager.Init(this);
    m_scalerManager.Init(this);
    m_triggerManager.Init(this);
    m_locatorManager.SetTime(0);
    // The file types come last, so that a file arriving through a handler finds the lists and
    // pools ready. Without a resource allocator nothing is registered.
    if (ResourceManager::GetAllocator())
    {
        ResourceManager::RegisterFileType(".POP", &m_locatorHandler, kAlignment);
        ResourceManager::RegisterFileType(".POT", &m_templateHandler, kAlignment);
    }
}

// Clears the lists whatever their counts and gives back the pools. The order of the lists does not
// matter although descriptors point into the others: entries have no destructor, so freeing one
// never follows its pointers.
void ParticleSystem::Shutdown()
{
    // The lists are instances of different templates, so each is cast to the common base to let
    // one loop hold them all.
    for (ParticleHashListBase* l :
         {static_cast<ParticleHashListBase*>(&m_behaviours),
          static_cast<ParticleHashListBase*>(&m_descriptors), static_cast<ParticleHashListBase*>(&m_locators),
          static_cast<ParticleHashListBase*>(&m_materials), static_cast<ParticleHashListBase*>(&m_scalers),
          static_cast<ParticleHashListBase*>(&m_triggers), static_cast<ParticleHashListBase*>(&m_waveforms)})
        l->Clear();
    m_pools.Release();
    m_initialised = false;
    m_heap = nullptr;
}

// Unsubscribe takes back the same four subscriptions, so an event added here needs its counterpart
// there, or the router would keep a handler bound to this object.
void ParticleSystem::Subscribe()
{
    Router::Subscribe<TeamNameEvent>(this, &ParticleSystem::OnTeamName);
    m_locatorManager.Subscribe();
    m_scalerManager.Subscribe();
    m_triggerManager.Subscribe();
}

void ParticleSystem::Unsubscribe()
{
    Router::Unsubscribe<TeamNameEvent>(this, &ParticleSystem::OnTeamName);
    m_locatorManager.Unsubscribe();
    m_scalerManager.Unsubscribe();
    m_triggerManager.Unsubscribe();
}

void ParticleSystem::OnTeamName(TeamNameEvent* e)
{
    // Slots 0 and 1 set scope keywords 4 and 5; an event for another slot is ignored.
    if (e && (e->slot == 0 || e->slot == 1))
        FxScopeGroup_SetKeyword(4 + e->slot, e->keyword);
}

// Drops one reference of a locator. Only when that is the last one are the descriptors placed by
// it detached, returned and released first. A locator counted once by its file and once by a
// descriptor goes from 2 to 1 here, and the descriptor goes on using it. Null is accepted, so the
// result of a Find can be passed directly.
void ParticleSystem::ReleaseLocator(ParticleHashList<FxLocator>::Entry* l)
{
    if (!l)
        return;
    if (l->refCount <= 1)
        for (auto* d = m_descriptors.First(); d;)
        {
            // next is taken before the release, which may free d.
            auto* next = ParticleHashList<ParticleDescriptor>::Next(d);
            if (d->payload.locator == l)
            {
                // The emitters are returned while d still exists, because they are matched by its
                // address and would otherwise go on pointing at a freed entry.
                m_pools.ReturnAll(d);
                d->payload.locator = nullptr;
                m_descriptors.Release(d);
            }
            d = next;
        }
    m_locators.Release(l);
}

// Works as ReleaseLocator does, for descriptors started by this trigger. A descriptor that has
// further references stays in the list with a null trigger, and EmissionCondition lets nothing be
// born without one.
void ParticleSystem::ReleaseTrigger(ParticleHashList<FxTrigger>::Entry* t)
{
    if (!t)
        return;
    if (t->refCount <= 1)
        for (auto* d = m_descriptors.First(); d;)
        {
            auto* next = ParticleHashList<ParticleDescriptor>::Next(d);
            if (d->payload.trigger == t)
            {
                m_pools.ReturnAll(d);
                d->payload.trigger = nullptr;
                m_descriptors.Release(d);
            }
            d = next;
        }
    m_triggers.Release(t);
}

// Returns a small number that stands for the full render state of a material, the same number for
// equal states. Build puts it into the material's user key. The layer and the texture are not
// compared, because Build hands them to the material manager separately.
std::uint32_t ParticleSystem::MaterialState(const ParticleRenderMaterial& m)
{
    const auto same = [&](const ParticleRenderMaterial& s)
    {
        return s.frameMask == m.frameMask && s.blendMode == m.blendMode &&
               s.alphaTestEnable == m.alphaTestEnable && s.alphaTestMode == m.alphaTestMode &&
               s.alphaTestValue == m.alphaTestValue && s.alphaTestFailMode == m.alphaTestFailMode &&
               s.destAlphaTestEnable == m.destAlphaTestEnable && s.zTestEnable == m.zTestEnable &&
               s.zTestMode == m.zTestMode && s.zWriteEnable == m.zWriteEnable;
    };
    for (int i = 0; i < m_stateCount; ++i)
        if (same(m_states[i]))
            return static_cast<std::uint32_t>(i);
    // With the table full, each further new state gets the last index, so such materials are no
    // longer told apart by this number.
    if (m_stateCount == kMaterialStates)
    {
        DebugPrint("ParticleSystem: more than %d particle material states; the last one is shared\n",
                   kMaterialStates);
        return kMaterialStates - 1;
    }
    // The whole material is copied, but only the fields compared above are read from it again. The
    // index returned is the count before the increment.
    m_states[m_stateCount] = m;
    return static_cast<std::uint32_t>(m_stateCount++);
}

// Runs when a DESCRIPTOR block closes and joins it to a trigger, a locator and an emitter. lp and
// tp are the locator and trigger parents, ln and tn the names under them. When lp has leaves in
// the scope tree, d is only the pattern: each leaf gets a descriptor copy with its own locator and
// emitter, and d takes no emitter.
void ParticleSystem::InstanceDescriptor(ParticleDescriptorEntry* d, const char* name, const char* lp,
                                        const char* ln, const char* tp, const char* tn)
{
    d->payload.litGeneration = 0; // lit again at the next update, with what the block set
    char joined[kNameChars];
    FxScopeIterator triggerWalk;
    // Only whether tp has leaves counts here. If it has none, the one trigger is found now, before
    // any copy is made, so that the copies below inherit it with the payload.
    const bool triggerLeaves = FxScope_First(triggerWalk, tp) != nullptr;
    if (!triggerLeaves)
    {
        const bool global = AsciiEqualNoCase(tp, "GLOBAL");
        // snprintf returns the length the whole text needs, so a result of 128 or more means it
        // was cut, and the name is not used. The parent GLOBAL adds nothing to the trigger's name.
        if (global ? std::snprintf(joined, sizeof joined, "%s", tn) < static_cast<int>(sizeof joined)
                   : FxJoinName(joined, sizeof joined, tp, tn))
        {
            // FindOrAdd makes the trigger if nothing has named it yet, so the effect can be loaded
            // before whatever starts it.
            d->payload.trigger = m_triggers.FindOrAdd(joined);
            if (!d->payload.trigger)
                Refuse("trigger", joined);
        }
    }
    FxScopeIterator walk;
    const char* leaf = FxScope_First(walk, lp);
    if (!leaf)
    {
        // WORLD plays the part for locators that GLOBAL plays for triggers: the node name stands
        // alone, without a parent in front.
        const bool world = AsciiEqualNoCase(lp, "WORLD");
        if (world ? std::snprintf(joined, sizeof joined, "%s", ln) < static_cast<int>(sizeof joined)
                  : FxJoinName(joined, sizeof joined, lp, ln))
        {
            // The locator may be new, with its default frame until a locator file or another owner
            // sets it. Clearing hidden matters because ParticleBucket::Next yields nothing while
            // it is set.
            d->payload.locator = m_locators.FindOrAdd(joined);
            if (auto* l = FxPayload<FxLocator>(d->payload.locator))
                l->hidden = 0;
            else
                Refuse("locator", joined);
        }
        // The result is not needed, as the emitter is already in the used list and bound to d.
        // When all 256 are taken, the descriptor simply has no emitter.
        m_pools.TakeEmitter(d);
        return;
    }
    // i counts the leaves walked, not the copies made, so a leaf that is skipped still uses up its
    // number and the later instance names do not shift.
    for (int i = 0; leaf; leaf = FxScope_Next(walk), ++i)
    {
        char instanceName[kNameChars];
        if (!FxInstanceName(instanceName, sizeof instanceName, name, i))
            continue;
        ParticleDescriptorEntry* instance = m_descriptors.FindOrAdd(instanceName);
        if (!instance)
        {
            Refuse("descriptor", instanceName);
            continue;
        }
        // The copy points at the same behaviour, material, waveforms and scaler as d without
        // adding references to them. That is why UnloadTemplates looks through all descriptors
        // before it releases a behaviour or material. The locator has to be set after this line,
        // which overwrites it.
        instance->payload = d->payload;
        if (FxJoinName(joined, sizeof joined, leaf, ln))
        {
            instance->payload.locator = m_locators.FindOrAdd(joined);
            if (auto* l = FxPayload<FxLocator>(instance->payload.locator))
                l->hidden = 0;
            else
                Refuse("locator", joined);
        }
        // The trigger's name is joined from the locator's leaf, so the trigger and the locator of
        // one copy belong to the same leaf.
        if (triggerLeaves && FxJoinName(joined, sizeof joined, leaf, tn))
        {
            instance->payload.trigger = m_triggers.FindOrAdd(joined);
            if (!instance->payload.trigger)
                Refuse("trigger", joined);
        }
        m_pools.TakeEmitter(instance);
    }
}

// Reads the text line by line with two states: outside a block only a known header matters, inside
// one each line sets a value of the current entry. Names of other entries may come before their
// blocks, because FindOrAdd makes them with defaults and the later block fills in the same entry.
// A keyword that a block leaves out keeps the value the entry already had.
bool ParticleSystem::LoadTemplates(const void* data, std::uint32_t size)
{
    if (!m_initialised || !data)
        return false;
    // The manager keeps the pointer it is given: the caller's own text is given back, not a copy.
    const char* category = ResourceManager::CurrentCategory();
    // The category holds for the textures and materials registered while the blocks close, and is
    // put back at the end.
    ResourceManager::SetCategory("fx");
    EngineTextureManager::Set_Context("");
    ScriptReader r;
    ScriptReader_Begin(&r, data, size);
    Block block = Block::None;
    ParticleHashEntry* entry = nullptr;
    char name[kNameChars] = {};
    char lp[kNameChars], ln[kNameChars], tp[kNameChars], tn[kNameChars], texture[kNameChars];
    // Ends the current block. The work waits until here because a material needs its complete
    // state for its index, and a descriptor needs its parent and node names, whose lines may come
    // in any order. With a null entry it only leaves the block.
    const auto close = [&]
    {
        if (block == Block::Material && entry)
        {
            ParticleRenderMaterial& m = *FxPayload<ParticleRenderMaterial>(entry);
            m.Build(texture, MaterialState(m));
        }
        else if (block == Block::Descriptor && entry)
            InstanceDescriptor(static_cast<ParticleDescriptorEntry*>(entry), name, lp, ln, tp, tn);
        block = Block::None;
        entry = nullptr;
    };
    while (ScriptReader_NextLine(&r))
    {
        if (block == Block::None)
        {
            Block type = Block::None;
            const char* header = nullptr;
            if (!BlockHeader(r, type, header) || type == Block::None)
                continue;
            if (std::strlen(header) >= kNameChars)
            {
                DebugPrint("ParticleSystem: a block name of 128 characters or more is left out\n");
                // The block still counts as open, so its lines are passed over up to the closing
                // brace and not tested as headers.
                block = type;
                entry = nullptr; // the block's lines are read and dropped
                continue;
            }
            // The name is copied because close needs it for the instance names after many more
            // lines have been read.
            CopyName(name, header);
            block = type;
            switch (type)
            {
                case Block::Behaviour:
                    entry = m_behaviours.FindOrAdd(name);
                    // The default ceiling follows the detail setting and is written before the
                    // block's own lines, so EMISSION_RATE_CLAMP_MAX can replace it. At detail 0 it
                    // is 0.01 a second, which ParticlePools::Update raises to at least 0.1, one
                    // birth in ten seconds.
                    if (entry)
                        FxPayload<ParticleBehaviour>(entry)->emissionRateClampMax =
                            PCDisplay::Screen().fxDetail <= 0   ? 0.01f
                            : PCDisplay::Screen().fxDetail == 1 ? 10.0f
                                                                : 100.0f;
                    break;
                case Block::Descriptor:
                    entry = m_descriptors.FindOrAdd(name);
                    // These names are locals, not part of the descriptor, so each block starts
                    // them afresh; otherwise it would take over the locator and trigger of the
                    // block before it.
                    CopyName(lp, "WORLD");
                    CopyName(tp, "GLOBAL");
                    ln[0] = tn[0] = '\0';
                    break;
                case Block::Material:
                    entry = m_materials.FindOrAdd(name);
                    // A material that names no texture reaches Build with an empty string and gets
                    // the manager's white one.
                    texture[0] = '\0';
                    break;
                default:
                    entry = m_waveforms.FindOrAdd(name);
                    break;
            }
            if (!entry)
                Refuse("block", name);
            continue;
        }
        const char* keyword = ScriptReader_Token(&r, 0);
        // Tested before the null entry below, so that a block whose lines are dropped still comes
        // to its end.
        if (std::strcmp(keyword, "}") == 0)
        {
            close();
            continue;
        }
        if (!entry || r.tokenCount == 0 || std::strcmp(keyword, "{") == 0)
            continue;
        bool known = true;
        switch (block)
        {
            case Block::Behaviour:
                known = WriteField(kBehaviourFields, std::size(kBehaviourFields),
                                   FxPayload<ParticleBehaviour>(entry), r);
                break;
            case Block::Waveform:
            {
                ParticleWaveform& w = *FxPayload<ParticleWaveform>(entry);
                if (std::strcmp(keyword, "TYPE") == 0)
                    w.type =
                        static_cast<std::uint32_t>(KeywordTable_Lookup(&kWave, ScriptReader_Token(&r, 2)));
                else
                    known = WriteField(kWaveformFields, std::size(kWaveformFields), &w, r);
                break;
            }
            case Block::Material:
            {
                ParticleRenderMaterial& m = *FxPayload<ParticleRenderMaterial>(entry);
                if (std::strcmp(keyword, "TEXTURE") == 0)
                {
                    // A name that is too long leaves the earlier texture name in place.
                    if (const char* n = NameArg(r))
                        CopyName(texture, n);
                }
                else if (std::strcmp(keyword, "LAYER") == 0)
                    m.layer = Clamp(ScriptReader_ArgInt(&r), 0, 65);
                else if (std::strcmp(keyword, "FRAME_MASK") == 0)
                    m.frameMask = static_cast<std::uint32_t>(ScriptReader_ArgInt(&r));
                else if (std::strcmp(keyword, "BLEND_MODE") == 0)
                    m.blendMode = KeywordValue(kBlend, r);
                else if (std::strcmp(keyword, "ALPHA_TEST_ENABLE") == 0)
                    m.alphaTestEnable = ScriptReader_ArgBool(&r) ? 1 : 0;
                else if (std::strcmp(keyword, "ALPHA_TEST_MODE") == 0)
                    m.alphaTestMode = KeywordValue(kTest, r);
                else if (std::strcmp(keyword, "ALPHA_TEST_VALUE") == 0)
                    m.alphaTestValue = Clamp(ScriptReader_ArgInt(&r), 0, 255);
                else if (std::strcmp(keyword, "ALPHA_TEST_FAIL_MODE") == 0)
                    m.alphaTestFailMode = Clamp(ScriptReader_ArgInt(&r), 0, 3);
                else if (std::strcmp(keyword, "DEST_ALPHA_TEST_ENABLE") == 0)
                    m.destAlphaTestEnable = ScriptReader_ArgBool(&r) ? 1 : 0;
                else if (std::strcmp(keyword, "Z_TEST_ENABLE") == 0)
                    m.zTestEnable = ScriptReader_ArgBool(&r) ? 1 : 0;
                else if (std::strcmp(keyword, "Z_TEST_MODE") == 0)
                    m.zTestMode = Clamp(ScriptReader_ArgInt(&r), 0, 7);
                else if (std::strcmp(keyword, "Z_WRITE_ENABLE") == 0)
                    m.zWriteEnable = ScriptReader_ArgBool(&r) ? 1 : 0;
                else
                    known = false;
                break;
            }
            case Block::Descriptor:
            {
                ParticleDescriptor& d = *FxPayload<ParticleDescriptor>(entry);
                // Points one link of the descriptor at the entry named on the line and counts a
                // reference on it. A line without a value uses the entry called NULL, which
                // NameArg supplies. A name that is too long leaves the link as it was.
                const auto named = [&](auto& list, ParticleHashEntry*& to)
                {
                    const char* n = NameArg(r);
                    if (!n)
                        return;
                    to = list.FindOrAdd(n);
                    if (!to)
                        Refuse("entry", n);
                };
                if (std::strcmp(keyword, "BEHAVIOUR") == 0)
                    named(m_behaviours, d.behaviour);
                else if (std::strcmp(keyword, "MATERIAL") == 0)
                    named(m_materials, d.material);
                else if (std::strcmp(keyword, "WAVEFORM_RGB") == 0)
                    named(m_waveforms, d.waveformRgb);
                else if (std::strcmp(keyword, "WAVEFORM_ALPHA") == 0)
                    named(m_waveforms, d.waveformAlpha);
                else if (std::strcmp(keyword, "SCALER") == 0)
                    named(m_scalers, d.scaler);
                else if (std::strcmp(keyword, "RGBA") == 0)
                    d.rgba = d.unlitRgba = ScriptReader_ArgColourInt(&r);
                else if (std::strcmp(keyword, "EMITTER_LIFE_INFINITE") == 0)
                    d.emitterLifeInfinite = ScriptReader_ArgBool(&r) ? 1 : 0;
                else if (std::strcmp(keyword, "LOCATOR_PARENT") == 0 ||
                         std::strcmp(keyword, "LOCATOR") == 0 || std::strcmp(keyword, "LOCATOR_NODE") == 0 ||
                         std::strcmp(keyword, "TRIGGER_PARENT") == 0 ||
                         std::strcmp(keyword, "TRIGGER") == 0 || std::strcmp(keyword, "TRIGGER_NODE") == 0)
                {
                    const char* n = NameArg(r);
                    // Leaves the switch with known still true, so a name that is too long keeps
                    // the earlier one and is not counted as a skipped line.
                    if (!n)
                        break;
                    // The four buffers have the same array type, so the choice yields a reference
                    // to one of them and CopyName still knows its size. LOCATOR and LOCATOR_NODE
                    // both write ln, TRIGGER and TRIGGER_NODE both write tn, and the later line
                    // wins. The parents are tested first because they begin with the same letters.
                    char(&to)[kNameChars] = std::strcmp(keyword, "LOCATOR_PARENT") == 0   ? lp
                                            : std::strcmp(keyword, "TRIGGER_PARENT") == 0 ? tp
                                            : keyword[0] == 'L'                           ? ln
                                                                                          : tn;
                    CopyName(to, n);
                }
                else
                    known = WriteField(kDescriptorFields, std::size(kDescriptorFields), &d, r);
                break;
            }
            default:
                break;
        }
        // An unknown keyword is only counted; the rest of the block is read as usual.
        if (!known)
            ++m_skippedLines;
    }
    if (block != Block::None)
        close(); // a block never closed ends with the file
    // There is no return between the two SetCategory calls; one added there would leave the
    // category at fx.
    ResourceManager::SetCategory(category);
    return true;
}

// The emitters go back first because ReturnAll finds them by the address of d, which the release
// may free.
void ParticleSystem::ReleaseDescriptor(ParticleDescriptorEntry* d)
{
    m_pools.ReturnAll(d);
    m_descriptors.Release(d);
}

// Reads the same text again and releases what its headers name, so it needs the data as it was
// loaded. Descriptors that use a behaviour or material are released before it.
void ParticleSystem::UnloadTemplates(const void* data, std::uint32_t size)
{
    if (!m_initialised || !data)
        return;
    ScriptReader r;
    ScriptReader_Begin(&r, data, size);
    bool skipping = false;
    while (ScriptReader_NextLine(&r))
    {
        // Passes over the body up to its closing brace, as the header alone tells what to release.
        if (skipping)
        {
            skipping = std::strcmp(ScriptReader_Token(&r, 0), "}") != 0;
            continue;
        }
        Block type = Block::None;
        const char* name = nullptr;
        if (!BlockHeader(r, type, name) || type == Block::None)
            continue;
        skipping = type != Block::Waveform;
        // LoadTemplates made no entry for such a name. skipping is already set, so the body is
        // still passed over.
        if (std::strlen(name) >= kNameChars)
            continue;
        switch (type)
        {
            case Block::Behaviour:
                if (auto* b = m_behaviours.Find(name))
                {
                    // Instance descriptors hold the behaviour's address without a reference of
                    // their own, so they are found by comparing pointers. Their emitters would
                    // otherwise go on reading the behaviour after it is freed.
                    for (auto* d = m_descriptors.First(); d;)
                    {
                        auto* next = ParticleHashList<ParticleDescriptor>::Next(d);
                        if (d->payload.behaviour == b)
                            ReleaseDescriptor(d);
                        d = next;
                    }
                    m_behaviours.Release(b);
                }
                break;
            case Block::Descriptor:
                // The descriptor may already be gone, released with a behaviour or material
                // earlier in the text; Find then returns null and nothing happens.
                if (auto* d = m_descriptors.Find(name))
                    ReleaseDescriptor(d);
                break;
            case Block::Material:
                if (auto* m = m_materials.Find(name))
                {
                    for (auto* d = m_descriptors.First(); d;)
                    {
                        auto* next = ParticleHashList<ParticleDescriptor>::Next(d);
                        if (d->payload.material == m)
                            ReleaseDescriptor(d);
                        d = next;
                    }
                    // ReleaseBuilt needs the handle and texture stored in the payload, so it has
                    // to run before Release, which may free them.
                    m->payload.ReleaseBuilt();
                    m_materials.Release(m);
                }
                break;
            default:
                break;
        }
    }
}

// Checks the file whole before touching a list, so a refused file changes nothing. Each name adds
// a reference to its locator, or makes it, and writes its frame. On a false return the reason is
// stored if the caller asked for one.
bool ParticleSystem::LoadLocators(const void* data, std::uint32_t size, const char** reason)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    const char* why = m_initialised ? CheckLocatorFile(p, size) : "the particle system is down";
    if (why)
    {
        if (reason)
            *reason = why;
        return false;
    }
    // Plain 32-bit offsets are enough from here on, because the check has shown that both tables
    // end inside the file.
    const std::uint32_t n = Word(p, 8), names = Word(p, 12), frames = Word(p, 16);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const char* name = reinterpret_cast<const char*>(p + Word(p, names + i * 4));
        auto* l = m_locators.FindOrAdd(name);
        if (!l)
        {
            Refuse("locator", name);
            // One locator that gets no memory is left out and the others are still loaded; the
            // file as a whole counts as loaded.
            continue;
        }
        Matrix44 m;
        // Each frame is 16 floats, 64 bytes, copied in row order; row 3 holds the position.
        std::memcpy(&m.m[0][0], p + frames + i * 64, 64);
        // Mirrored in z: the z row and the z column change sign, their shared element does not.
        for (int k = 0; k < 4; ++k)
            if (k != 2)
            {
                // For k = 3 this also turns the z position, so a locator at z 5 ends up at -5.
                // Element [2][2] would change sign twice, which is why k = 2 is left out.
                m.m[2][k] = -m.m[2][k];
                m.m[k][2] = -m.m[k][2];
            }
        m.m[2][3] = 0.0f;
        // A locator that already exists gets the new frame in place, so descriptors that point at
        // it move along with it.
        l->payload.frame = m;
        l->payload.hidden = 0;
    }
    return true;
}

void ParticleSystem::UnloadLocators(const void* data, std::uint32_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The same check as at loading, so a file that was refused then releases nothing now.
    if (!m_initialised || CheckLocatorFile(p, size))
        return;
    const std::uint32_t n = Word(p, 8), names = Word(p, 12);
    for (std::uint32_t i = 0; i < n; ++i)
        ReleaseLocator(m_locators.Find(reinterpret_cast<const char*>(p + Word(p, names + i * 4))));
}

// One step of the system. A null time counts as 0. The emitters run before the triggers, and
// lighting comes last so that Render finds the colours up to date.
void ParticleSystem::Update(RenderViewSet*, const std::uint64_t* timeMs)
{
    const std::uint64_t now = timeMs ? *timeMs : 0;
    // TakeEmitter clears on, so this pass raises it for emitters taken since the last update, and
    // the pass below already includes them.
    for (ParticleEmitter* e = m_pools.UsedEmitters(); e; e = e->listNext)
        if (e->active)
            e->on = 1;
    for (ParticleEmitter* e = m_pools.UsedEmitters(); e; e = e->listNext)
        if (e->active && e->on)
            m_pools.Update(*e, now);
    m_locatorManager.SetTime(now);
    // Trigger changes of this update reach the emitters at the next one.
    m_triggerManager.Update(now);
    LightDescriptors();
}

void ParticleSystem::LightDescriptors()
{
    // Each descriptor is lit from its own colour whenever the stadium lights have changed since it
    // was last lit, so effects loaded before the lights still get them.
    const std::uint32_t generation = StadiumLights::Generation();
    for (auto* e = m_descriptors.First(); e; e = ParticleHashList<ParticleDescriptor>::Next(e))
    {
        ParticleDescriptor& d = e->payload;
        if (d.litGeneration == generation)
            continue;
        // The colour is always worked out from unlitRgba, so lighting it again does not build on
        // an earlier result. kLighting wins when both flags are set, and without either flag the
        // colour passes through unchanged.
        d.rgba = (d.flags & ParticleDescriptor::kLighting)    ? StadiumLights::LightColourUp(d.unlitRgba)
                 : (d.flags & ParticleDescriptor::kIntensity) ? StadiumLights::LightColourUpGrey(d.unlitRgba)
                                                              : d.unlitRgba;
        d.litGeneration = generation;
    }
}

// Keeps a particle inside a square cell of side 2c in x and z that lies ahead of the viewpoint p
// in direction f, and fades it with distance. What leaves on one side comes back on the other, so
// a limited number of particles seems to fill the space wherever the camera goes.
void ParticleCellWrap(ParticleState& s, const Vec4& p, const Vec4& f, float c, std::uint32_t rgba)
{
    const float w = 2.0f * c;
    const auto wrap = [&](float& v, float centre)
    {
        if (v < centre - c)
        {
            // d is how far v lies beyond the edge, with whole cell widths taken off. With c 10 and
            // centre 0, v -33 is 23 beyond, less 20 leaves 3, and v becomes 10 - 3 = 7.
            float d = (centre - c) - v;
            if (w != 0.0f)
                d -= w * std::trunc(d / w);
            v = (centre + c) - d;
        }
        else if (v > centre + c)
        {
            float d = v - (centre + c);
            if (w != 0.0f)
                d -= w * std::trunc(d / w);
            v = (centre - c) + d;
        }
    };
    // The centre lies f times c away from p, so more of the cell is in front of the view than
    // behind it. The height is never wrapped.
    wrap(s.x, p.x + f.x * c);
    wrap(s.z, p.z + f.z * c);
    const float dx = s.x - p.x, dy = s.y - p.y, dz = s.z - p.z;
    // The squared distance is divided by the square of the cell width and capped at 1. Height
    // counts here although it is not wrapped.
    const float fade = std::fmin(1.0f, (dx * dx + dy * dy + dz * dz) / (4.0f * c * c));
    const float a = static_cast<float>(s.colour >> 24);
    // At full fade 15 percent of the alpha is left. With alpha 200 at a distance of c, fade is
    // 0.25 and the result is 200 - 42.5 = 157.5, stored as 157.
    const float alpha = a - a * fade * 0.85f;
    // Bounded before the cast, because converting a negative or too large float to an unsigned
    // integer is undefined.
    const std::uint32_t byte =
        alpha > 0.0f ? (alpha >= 255.0f ? 255u : static_cast<std::uint32_t>(alpha)) : 0u;
    // Only the alpha comes from the evaluated particle; red, green and blue are taken from rgba.
    s.colour = (rgba & 0x00FFFFFFu) | byte << 24;
}

// Draws the live particles of one emitter, with one primitive and one draw record for each bucket
// that has some. Walking a bucket also frees its long-dead slots, so drawing changes the pools.
void ParticleSystem::DrawEmitter(ParticleEmitter& e, const RenderView& view, std::uint64_t now)
{
    const ParticleDescriptor* d = e.descriptor ? &e.descriptor->payload : nullptr;
    if (!d || !d->behaviour)
        return;
    Matrix44 basis;
    // The transpose of a pure rotation is its inverse, so basis holds the camera's axes in world
    // space, along which the billboards are laid out.
    Matrix44_TransposeRotation(basis, view.view);
    const ParticleRenderMaterial* m = FxPayload<ParticleRenderMaterial>(d->material);
    // A descriptor without a built material is still drawn, with the manager's default one.
    const MaterialHandle handle = m && m->handle != -1 ? m->handle : EngineMaterialManager::DefaultHandle();
    // A cell emitter without a size draws as a plain billboard emitter.
    const bool cell = (d->flags & ParticleDescriptor::kCellRender) && d->cellSize > 0.0f;
    // One array serves all buckets in turn, since each bucket is handed to DrawBillboards before
    // the next one is read.
    ParticleState states[ParticleBucket::kSlots];
    for (ParticleBucket* b = e.chain; b; b = b->chainNext)
    {
        b->Restart();
        int count = 0;
        // The count is tested first, so states[count] is never formed past the end when all 32
        // slots are live.
        while (count < ParticleBucket::kSlots && b->Next(now, states[count]))
        {
            if (cell)
                ParticleCellWrap(states[count], view.camera.position, view.camera.forward, d->cellSize,
                                 d->rgba);
            ++count;
        }
        if (count == 0)
            continue;
        // Particles are counted even if no primitive can be made for them, while records are
        // counted only once they are added.
        m_lastParticles += count;
        if (Primitive* prim = Scene::DrawBillboards(basis, count, states))
            if (Scene::AddDrawRecord(handle, prim, view.frameView, kRecordFlags))
                ++m_lastRecords;
    }
}

// Draws every used emitter for one view; emitters with nothing alive add no record. A null time
// counts as 0, as in Update.
void ParticleSystem::Render(RenderView* view, const std::uint64_t* timeMs)
{
    // Reset before the early return, so that a call that draws nothing leaves both counts at 0.
    // They cover the latest call only, not all views of a frame.
    m_lastRecords = 0;
    m_lastParticles = 0;
    if (!view || !m_initialised)
        return;
    const std::uint64_t now = timeMs ? *timeMs : 0;
    for (ParticleEmitter* e = m_pools.UsedEmitters(); e; e = e->listNext)
        DrawEmitter(*e, *view, now);
}
