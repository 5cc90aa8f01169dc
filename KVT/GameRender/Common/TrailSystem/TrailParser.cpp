/*
 * Reads trail script text and hands each named trail block to the emitter manager as a template to
 * add or remove. ParseFile goes over the data twice, first collecting material blocks and then
 * reading trails, so a trail may refer to a material that stands after it. BeginTrail resets the
 * template, and ParseTrailLine fills it through keyword tables that pair a word with a member.
 */
#include "GameRender/Common/TrailSystem/TrailParser.h"

#include "Common/NameHash.h"
#include "GameRender/Common/EffectScriptLines.h"
#include "GameRender/Common/TrailSystem/TrailEmitterManager.h"
#include "Host/AsciiText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The material blocks of one file: at most 64, kept on the parser's stack.
struct LocalMaterial
{
    // The case-insensitive hash of the block's name; lookups compare this alone.
    std::uint32_t key;
    char texture[TrailTemplate::kName];
};
constexpr int kLocalMaterials = 64;

struct FloatKeyword
{
    const char* word;
    float TrailParams::*field;
};
// Each row ties a word to a member of TrailParams, so another float setting needs only a row here.
// The tables below work the same way for vectors and names.
const FloatKeyword kFloats[] = {
    {"ALPHA_FADEIN", &TrailParams::fadeIn},
    {"ALPHA_FADEOUT", &TrailParams::fadeOut},
    {"LIFE", &TrailParams::life},
    {"VEL_THRESH", &TrailParams::speedThreshold},
    {"TILE", &TrailParams::tile},
    {"RATE", &TrailParams::rate},
    {"WIDTH_START", &TrailParams::startWidth},
    {"WIDTH_END", &TrailParams::endWidth},
};

struct VectorKeyword
{
    const char* word;
    Vec4 TrailParams::*field;
};
const VectorKeyword kVectors[] = {
    {"POS", &TrailParams::offset},
    {"ROT_POS", &TrailParams::centre},
    {"ROT_BASE", &TrailParams::baseAngles},
    {"ROT_VEL", &TrailParams::angularSpeed},
};

struct NameKeyword
{
    const char* word;
    char (TrailTemplate::*field)[TrailTemplate::kName];
};
const NameKeyword kNames[] = {
    {"MATERIAL", &TrailTemplate::material},        {"LOCATOR_PARENT", &TrailTemplate::locatorParent},
    {"LOCATOR_NODE", &TrailTemplate::locatorNode}, {"TRIGGER_PARENT", &TrailTemplate::triggerParent},
    {"TRIGGER_NODE", &TrailTemplate::triggerNode},
};

} // namespace

namespace TrailParser
{

bool BeginTrail(TrailTemplate& t, const char* name)
{
    // The reset comes before the name check, so settings from the previous block never carry over.
    t = TrailTemplate{};
    if (!name || std::strlen(name) >= sizeof t.name)
        return false;
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.params.nameHash = HashNameNoCase(t.name);
    return true;
}

void ParseTrailLine(TrailTemplate& t, const ScriptReader& r)
{
    if (r.tokenCount == 0)
        return;
    // The tables are tried in turn and the first match ends the line; the two settings below need
    // their own conversion.
    const char* word = ScriptReader_Token(&r, 0);
    for (const FloatKeyword& k : kFloats)
        if (AsciiEqualNoCase(word, k.word))
            return EffectFiniteFloat(t.params.*k.field, r);
    for (const VectorKeyword& k : kVectors)
        if (AsciiEqualNoCase(word, k.word))
            return EffectFiniteVector(t.params.*k.field, r);
    for (const NameKeyword& k : kNames)
        if (AsciiEqualNoCase(word, k.word))
            return EffectNameField(t.*k.field, r);
    // Only the lowest bit counts, as in Update: 3 gives 1 and 2 gives 0.
    if (AsciiEqualNoCase(word, "TRIGGER_CMP"))
        t.params.wantedState = ScriptReader_ArgInt(&r) & 1;
    else if (AsciiEqualNoCase(word, "FLAG_ROT_IGNORE"))
        t.params.flags = ScriptReader_ArgBool(&r)
                             ? t.params.flags | kTrailRotIgnore
                             : t.params.flags & ~static_cast<std::uint32_t>(kTrailRotIgnore);
}

void ParseFile(const void* data, std::uint32_t size, bool adding)
{
    if (!data)
        return;
    LocalMaterial materials[kLocalMaterials];
    int materialCount = 0;
    ScriptReader r;
    ScriptReader_Begin(&r, data, size);
    while (ScriptReader_NextLine(&r))
    {
        if (!EffectBlockHeader(r, "MATERIAL"))
            continue;
        // In "< MATERIAL NAME = name >" the name is token 4, counting the bracket as token 0.
        const std::uint32_t key = HashNameNoCase(ScriptReader_Token(&r, 4));
        LocalMaterial* m = nullptr;
        for (int i = 0; i < materialCount && !m; ++i)
            if (materials[i].key == key)
                m = &materials[i];
        // A repeated name reuses its entry, so a later TEXTURE line replaces the earlier one. Once
        // the table is full m stays null, but the loop below still consumes the block.
        if (!m && materialCount < kLocalMaterials)
        {
            m = &materials[materialCount++];
            m->key = key;
            m->texture[0] = '\0';
        }
        while (ScriptReader_NextLine(&r) && !EffectBlockEnds(r))
            if (m && r.tokenCount > 0 && AsciiEqualNoCase(ScriptReader_Token(&r, 0), "TEXTURE"))
            {
                // The value of "TEXTURE = value" is token 2; a line with fewer than three tokens
                // gives "NULL".
                const char* texture = r.tokenCount >= 3 ? ScriptReader_Token(&r, 2) : "NULL";
                // A text that is too long leaves the entry as it was rather than storing a
                // shortened name.
                if (std::strlen(texture) < sizeof m->texture)
                    std::snprintf(m->texture, sizeof m->texture, "%s", texture);
            }
    }
    // The second pass starts again from the beginning of the same data.
    ScriptReader_Begin(&r, data, size);
    TrailTemplate t;
    while (ScriptReader_NextLine(&r))
    {
        if (!EffectBlockHeader(r, "TRAIL"))
            continue;
        const bool named = BeginTrail(t, ScriptReader_Token(&r, 4));
        // The lines of a trail with a rejected name are still read up to the end of its block, so
        // that they are not searched for headers.
        while (ScriptReader_NextLine(&r) && !EffectBlockEnds(r))
            if (named)
                ParseTrailLine(t, r);
        if (!named)
            continue;
        // A material name that matches a block is replaced by that block's texture; without a
        // match it goes on unchanged.
        const std::uint32_t key = HashNameNoCase(t.material);
        for (int i = 0; i < materialCount; ++i)
            if (materials[i].key == key)
            {
                std::snprintf(t.material, sizeof t.material, "%s", materials[i].texture);
                break;
            }
        if (adding)
            TrailEmitterManager::AddTemplate(t);
        else
            TrailEmitterManager::RemoveTemplate(t);
    }
}

} // namespace TrailParser
