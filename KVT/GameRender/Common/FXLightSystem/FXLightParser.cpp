/*
 * Turns effect-light text into template records and passes them to FXLightManager. ParseFile walks
 * the text with a single reader: at a light header, BeginLight empties and names the record,
 * ParseLightLine stores the settings that follow, and the finished record is added or removed.
 * Loading and unloading share this path, so a removal is given the same record as the addition
 * when the text is the same.
 */
#include "GameRender/Common/FXLightSystem/FXLightParser.h"

#include "GameRender/Common/EffectScriptLines.h"
#include "GameRender/Common/FXLightSystem/FXLightManager.h"
#include "Host/AsciiText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Four channels × 128 within 0..255, the alpha byte then 0.
std::uint32_t Colour(const ScriptReader& r)
{
    std::uint32_t c = 0;
    ScriptReader_ArgColourFloat(&r, &c);
    return c & 0x00FFFFFFu;
}

} // namespace

namespace FXLightParser
{

bool BeginLight(FXLightParseRecord& record, const char* name)
{
    // ParseFile reuses one record for all its blocks, so without this reset a setting missing from
    // one block would keep the value of the block before.
    record = FXLightParseRecord{};
    if (!name || std::strlen(name) >= sizeof record.name)
        return false;
    std::snprintf(record.name, sizeof record.name, "%s", name);
    return true;
}

void ParseLightLine(FXLightParseRecord& record, const ScriptReader& r)
{
    if (r.tokenCount == 0)
        return;
    const char* w = ScriptReader_Token(&r, 0);
    FXLightTemplate& t = record.values;
    const auto is = [&](const char* word) { return AsciiEqualNoCase(w, word); };
    // Only the burst bit is set or cleared; the other bits of flags stay as they were.
    if (is("DO_BURST"))
        t.flags = ScriptReader_ArgBool(&r) ? t.flags | kFXLightBurst
                                           : t.flags & ~static_cast<std::uint32_t>(kFXLightBurst);
    else if (is("COLOUR_START"))
        t.startColour = Colour(r);
    else if (is("COLOUR_MID"))
        t.midColour = Colour(r);
    else if (is("COLOUR_END"))
        t.endColour = Colour(r);
    else if (is("RADIUS_START"))
        EffectFiniteFloat(t.startRadius, r);
    else if (is("RADIUS_MID"))
        EffectFiniteFloat(t.midRadius, r);
    else if (is("RADIUS_END"))
        EffectFiniteFloat(t.endRadius, r);
    else if (is("TIME_LIFE"))
        EffectFiniteFloat(t.life, r);
    else if (is("TIME_MID"))
        EffectFiniteFloat(t.mid, r);
    else if (is("POS"))
        EffectFiniteVector(t.offset, r);
    else if (is("LOCATOR_PARENT"))
        EffectNameField(record.locatorParent, r);
    else if (is("LOCATOR_NODE"))
        EffectNameField(record.locatorNode, r);
    else if (is("TRIGGER_PARENT"))
        EffectNameField(record.triggerParent, r);
    else if (is("TRIGGER_NODE"))
        EffectNameField(record.triggerNode, r);
}

void ParseFile(const void* data, std::uint32_t size, bool adding)
{
    if (!data)
        return;
    ScriptReader r;
    ScriptReader_Begin(&r, data, size);
    FXLightParseRecord record;
    while (ScriptReader_NextLine(&r))
    {
        if (!EffectBlockHeader(r, "LIGHT"))
            continue;
        // Token 4 is the name, as "<", "LIGHT", "NAME" and "=" come before it.
        const bool named = BeginLight(record, ScriptReader_Token(&r, 4));
        // The lines of a block without a usable name are still read, so the outer loop goes on
        // after that block. The end of the text also ends a block, and the record is then handed
        // over as usual.
        while (ScriptReader_NextLine(&r) && !EffectBlockEnds(r))
            if (named)
                ParseLightLine(record, r);
        if (!named)
            continue;
        if (adding)
            FXLightManager::AddTemplate(record);
        else
            FXLightManager::RemoveTemplate(record);
    }
}

} // namespace FXLightParser
