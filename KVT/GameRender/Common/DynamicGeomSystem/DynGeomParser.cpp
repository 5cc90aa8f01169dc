/*
 * Turns the lines of one geometry block into a DynGeomParseRecord, which holds all the state
 * between calls. BeginTemplate has to come first, since it resets the record; ParseGeomLine then
 * takes one line at a time. It looks the line's first word up in kKeywords, whose kind picks the
 * switch case and whose index picks the element or flag bit to write. A line touches just the
 * field its keyword covers, so fields without a line keep their defaults. Locator, trigger and
 * material names are stored as text and not looked up here.
 */
#include "GameRender/Common/DynamicGeomSystem/DynGeomParser.h"

#include "GameRender/Common/EffectScriptLines.h"
#include "Host/AsciiText.h"
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// value × 128 within 0..255, clamped in floating point first (NaN gives 0).
std::uint32_t Channel(float value)
{
    // 128 stands for 1.0, so 0.5 gives 64 and 1.0 gives 128, while 2.0 would be 256 and is held at
    // 255.
    const float v = value * 128.0f;
    // The test is negated because comparisons with NaN are false, so NaN leaves here too and never
    // reaches the integer cast, where it would be undefined.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255u : static_cast<std::uint32_t>(v);
}

// Red, green and blue from tokens 2 to 4 when the line has at least five tokens, alpha from token
// 5 when it has six; a channel not read is 128.
std::uint32_t Colour(const ScriptReader& r)
{
    // "COLOUR_START = 1 0.5 0 1" has six tokens and packs to 0x80004080, with red in the lowest
    // byte and alpha in the highest.
    std::uint32_t c[4] = {128, 128, 128, 128};
    if (r.tokenCount >= 5)
        for (int i = 0; i < 3; ++i)
            c[i] = Channel(Script_ParseFloat(ScriptReader_Token(&r, 2 + i)));
    if (r.tokenCount >= 6)
        c[3] = Channel(Script_ParseFloat(ScriptReader_Token(&r, 5)));
    return c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24;
}

// The meaning of index depends on kind: an array position for colours, sizes, texture edges and
// times, the bit itself for kFlag, and an unused 0 for the rest.
struct Keyword
{
    const char* word;
    int kind;
    int index;
};

enum Kind
{
    kColour,
    kDepth,
    kHeight,
    kWidth,
    kShape,
    kTess,
    kTexture,
    kRotBase,
    kRotVel,
    kPosBase,
    kTime,
    kFlag,
    kMaterial,
    kLocatorParent,
    kLocatorNode,
    kTriggerParent,
    kTriggerNode,
};

// The kFlag indices must equal the DynGeomFlag bits, because they go straight into the template's
// flags.
const Keyword kKeywords[] = {
    {"COLOUR_START", kColour, 0},
    {"COLOUR_MID", kColour, 1},
    {"COLOUR_END", kColour, 2},
    {"DEPTH_START", kDepth, 0},
    {"DEPTH_MID", kDepth, 1},
    {"DEPTH_END", kDepth, 2},
    {"HEIGHT_START", kHeight, 0},
    {"HEIGHT_MID", kHeight, 1},
    {"HEIGHT_END", kHeight, 2},
    {"WIDTH_START", kWidth, 0},
    {"WIDTH_MID", kWidth, 1},
    {"WIDTH_END", kWidth, 2},
    {"SHAPE", kShape, 0},
    {"TESS", kTess, 0},
    {"U0", kTexture, 0},
    {"U1", kTexture, 1},
    {"V0", kTexture, 2},
    {"V1", kTexture, 3},
    {"ROT_BASE", kRotBase, 0},
    {"ROT_VEL", kRotVel, 0},
    {"POS_BASE", kPosBase, 0},
    {"TIME_LIFE", kTime, 0},
    {"TIME_MID", kTime, 1},
    {"TIME_PAUSE", kTime, 2},
    {"FLAG_BURST", kFlag, 1},
    {"FLAG_CAMERA_FACE", kFlag, 2},
    {"FLAG_CAMERA_TILT", kFlag, 4},
    {"FLAG_ROT_IGNORE", kFlag, 8},
    {"FLAG_TRANSITION", kFlag, 16},
    {"MATERIAL", kMaterial, 0},
    {"LOCATOR_PARENT", kLocatorParent, 0},
    {"LOCATOR_NODE", kLocatorNode, 0},
    {"TRIGGER_PARENT", kTriggerParent, 0},
    {"TRIGGER_NODE", kTriggerNode, 0},
};

// A name's position here is stored as the shape, so the order must match DynGeomShape.
const char* const kShapes[] = {"RECT", "RECT_2D", "SPHERE", "ELLIPSOID"};

} // namespace

namespace DynGeomParser
{

// The name must not point into the record itself, because the reset wipes the record before the
// name is read. On failure the record is left with defaults and an empty name.
bool BeginTemplate(DynGeomParseRecord& record, const char* name)
{
    record = DynGeomParseRecord{};
    if (!name || std::strlen(name) >= sizeof record.name)
        return false;
    std::snprintf(record.name, sizeof record.name, "%s", name);
    return true;
}

void ParseGeomLine(DynGeomParseRecord& record, const ScriptReader& r)
{
    if (r.tokenCount == 0)
        return;
    const char* word = ScriptReader_Token(&r, 0);
    const Keyword* k = nullptr;
    // The search runs on after a match, which does no harm because the table's words are all
    // different.
    for (const Keyword& candidate : kKeywords)
        if (AsciiEqualNoCase(word, candidate.word))
            k = &candidate;
    if (!k)
        return; // "{" and unknown keywords
    DynGeomTemplate& t = record.values;
    // The order of these two pointer arrays must follow the kTexture and kTime indices in
    // kKeywords.
    float* texture[4] = {&t.u0, &t.u1, &t.v0, &t.v1};
    float* times[3] = {&t.life, &t.mid, &t.pause};
    switch (k->kind)
    {
        case kColour:
            t.colour[k->index] = Colour(r);
            break;
        case kDepth:
            t.depth[k->index] = ScriptReader_ArgFloat(&r);
            break;
        case kHeight:
            t.height[k->index] = ScriptReader_ArgFloat(&r);
            break;
        case kWidth:
            t.width[k->index] = ScriptReader_ArgFloat(&r);
            break;
        case kShape:
        {
            // Set first, so that a missing or unknown shape name gives a rectangle and not the
            // shape of an earlier line.
            t.shape = kDynGeomRect;
            const char* name = r.tokenCount >= 3 ? ScriptReader_Token(&r, 2) : "";
            for (std::uint32_t i = 0; i < 4; ++i)
                if (AsciiEqualNoCase(name, kShapes[i]))
                    t.shape = i;
            break;
        }
        case kTess:
            // Stored as read; DynGeomRender::SphereMesh applies the limits on the band count.
            t.tess = ScriptReader_ArgInt(&r);
            break;
        case kTexture:
            *texture[k->index] = ScriptReader_ArgFloat(&r);
            break;
        case kRotBase:
            t.rotBase = ScriptReader_ArgVec3(&r);
            t.rotBase.w = 0.0f;
            break;
        case kRotVel:
            t.rotVel = ScriptReader_ArgVec3(&r);
            t.rotVel.w = 0.0f;
            break;
        case kPosBase:
            t.posBase = ScriptReader_ArgVec3(&r);
            t.posBase.w = 0.0f;
            break;
        case kTime:
            *times[k->index] = ScriptReader_ArgFloat(&r);
            break;
        case kFlag:
            // A false value clears the bit, so a later line can undo an earlier one without
            // touching the other flags.
            if (ScriptReader_ArgBool(&r))
                t.flags |= static_cast<std::uint32_t>(k->index);
            else
                t.flags &= ~static_cast<std::uint32_t>(k->index);
            break;
        case kMaterial:
            EffectNameField(record.material, r);
            break;
        case kLocatorParent:
            EffectNameField(record.locatorParent, r);
            break;
        case kLocatorNode:
            EffectNameField(record.locatorNode, r);
            break;
        case kTriggerParent:
            EffectNameField(record.triggerParent, r);
            break;
        case kTriggerNode:
            EffectNameField(record.triggerNode, r);
            break;
        default:
            break;
    }
}

} // namespace DynGeomParser
