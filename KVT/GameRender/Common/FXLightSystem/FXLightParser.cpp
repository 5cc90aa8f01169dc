#include "GameRender/Common/FXLightSystem/FXLightParser.h"

#include "GameRender/Common/FXLightSystem/FXLightManager.h"
#include "Host/AsciiText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

bool IsHeader(const ScriptReader& r)
{
    return r.tokenCount >= 6 && std::strcmp(ScriptReader_Token(&r, 0), "<") == 0 &&
           AsciiEqualNoCase(ScriptReader_Token(&r, 1), "LIGHT") &&
           AsciiEqualNoCase(ScriptReader_Token(&r, 2), "NAME") &&
           std::strcmp(ScriptReader_Token(&r, 3), "=") == 0;
}

bool EndsBlock(const ScriptReader& r)
{
    return r.tokenCount > 0 && std::strcmp(ScriptReader_Token(&r, 0), "}") == 0;
}

void Name(char (&out)[FXLightParseRecord::kName], const ScriptReader& r)
{
    const char* text = r.tokenCount >= 3 ? ScriptReader_Token(&r, 2) : "NULL";
    if (std::strlen(text) < sizeof out)
        std::snprintf(out, sizeof out, "%s", text);
}

void Float(float& out, const ScriptReader& r)
{
    const float v = ScriptReader_ArgFloat(&r);
    if (std::isfinite(v))
        out = v;
}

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
        Float(t.startRadius, r);
    else if (is("RADIUS_MID"))
        Float(t.midRadius, r);
    else if (is("RADIUS_END"))
        Float(t.endRadius, r);
    else if (is("TIME_LIFE"))
        Float(t.life, r);
    else if (is("TIME_MID"))
        Float(t.mid, r);
    else if (is("POS"))
    {
        const Vec4 v = ScriptReader_ArgVec3(&r);
        if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
            t.offset = Vec4{v.x, v.y, v.z, 0.0f};
    }
    else if (is("LOCATOR_PARENT"))
        Name(record.locatorParent, r);
    else if (is("LOCATOR_NODE"))
        Name(record.locatorNode, r);
    else if (is("TRIGGER_PARENT"))
        Name(record.triggerParent, r);
    else if (is("TRIGGER_NODE"))
        Name(record.triggerNode, r);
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
        if (!IsHeader(r))
            continue;
        const bool named = BeginLight(record, ScriptReader_Token(&r, 4));
        while (ScriptReader_NextLine(&r) && !EndsBlock(r))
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
