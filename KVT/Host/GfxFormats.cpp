/*
 * Turns packed codes into sizes, offsets and indices: texture formats into row bytes and row
 * counts, vertex codes and declaration tokens into byte layouts, primitive types into vertex
 * counts, and a program's words into its index. Unsupported input mostly shows in the result, as
 * 0, -1 or a layout returned before valid is set, so callers check that before using the rest. Row
 * bytes times rows gives the size of a level, since both count blocks for the DXT formats.
 */
#include "Host/Gfx.h"
#include "Host/GfxStates.h"

namespace host
{

bool GfxIsDxt(std::uint32_t format)
{
    return format == kFormatDxt1 || format == kFormatDxt2 || format == kFormatDxt3 || format == kFormatDxt4 ||
           format == kFormatDxt5;
}

std::uint32_t GfxLevelRowBytes(std::uint32_t format, std::uint32_t width)
{
    switch (format)
    {
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8:
            return width * 4;
        case kFormatR8G8B8:
            return width * 3;
        case kFormatR5G6B5:
        case kFormatX1R5G5B5:
        case kFormatA1R5G5B5:
            return width * 2;
        case kFormatA8:
        case kFormatP8:
            return width;
        case kFormatDxt1:
            // A block covers 4 by 4 texels and a partly used one still takes its full 8 bytes, so
            // the width rounds up: 5 texels give (5 + 3) / 4 = 2 blocks, 16 bytes.
            return ((width + 3) / 4) * 8;
        case kFormatDxt2:
        case kFormatDxt3:
        case kFormatDxt4:
        case kFormatDxt5:
            return ((width + 3) / 4) * 16;
        default:
            return 0;
    }
}

std::uint32_t GfxLevelRows(std::uint32_t format, std::uint32_t height)
{
    return GfxIsDxt(format) ? (height + 3) / 4 : height;
}

GfxFvfLayout GfxFvfLayoutOf(std::uint32_t fvf)
{
    GfxFvfLayout l;
    const std::uint32_t position = fvf & kFvfPositionMask;
    const std::uint32_t texSets = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
    // Bit 0 marks shader handles; PSIZE and the blend-weight kinds are not drawn here.
    if ((fvf & 0x1u) || (fvf & kFvfPSize) || (fvf & 0xF000u) ||
        (position != kFvfXyz && position != kFvfXyzRhw) || texSets > kFvfMaxTexSets)
        return l;
    l.preTransformed = position == kFvfXyzRhw;
    // Fields are packed in a fixed order, so each offset depends on what precedes it: a
    // three-float position, a normal and one two-float texture set lie at 0, 12 and 24, size 32.
    std::uint32_t at = l.preTransformed ? 16 : 12;
    if (fvf & kFvfNormal)
    {
        l.normal = static_cast<int>(at);
        at += 12;
    }
    if (fvf & kFvfDiffuse)
    {
        l.diffuse = static_cast<int>(at);
        at += 4;
    }
    if (fvf & kFvfSpecular)
    {
        l.specular = static_cast<int>(at);
        at += 4;
    }
    static const std::uint32_t kComponents[4] = {2, 3, 4, 1};
    for (std::uint32_t i = 0; i < texSets; ++i)
    {
        l.texOffset[i] = static_cast<int>(at);
        // Each set has a two-bit code from bit 16 up; code 0 means two floats and code 3 means
        // one.
        l.texComponents[i] = kComponents[(fvf >> (16 + 2 * i)) & 3u];
        at += 4 * l.texComponents[i];
    }
    l.texSets = texSets;
    l.size = at;
    l.valid = true;
    return l;
}

std::uint32_t GfxPrimitiveVertexCount(std::uint32_t type, std::uint32_t count)
{
    // Without this, an empty strip or fan would ask for 1 or 2 vertices.
    if (count == 0)
        return 0;
    switch (type)
    {
        case kPtPointList:
            return count;
        case kPtLineList:
            return 2 * count;
        case kPtLineStrip:
            return count + 1;
        case kPtTriangleList:
            return 3 * count;
        case kPtTriangleStrip:
        case kPtTriangleFan:
            return count + 2;
        default:
            return 0;
    }
}

GfxDeclaration GfxParseDeclaration(const std::uint32_t* tokens, std::uint32_t maxTokens)
{
    GfxDeclaration d;
    for (std::uint32_t i = 0; i < kGfxVertexInputs; ++i)
    {
        d.type[i] = -1;
        d.offset[i] = -1;
    }
    if (!tokens || maxTokens < 2 || tokens[0] != GfxVsdStream(0))
        return d;
    std::uint32_t at = 0;
    for (std::uint32_t i = 1; i < maxTokens; ++i)
    {
        const std::uint32_t t = tokens[i];
        if (t == kVsdEnd)
        {
            // The count includes the stream and end tokens: stream, Float3, Colour, end gives 4
            // tokens, offsets 0 and 12, size 16.
            d.tokens = i + 1;
            d.size = at;
            d.valid = at > 0;
            return d;
        }
        const std::uint32_t reg = t & 0xFFFFu;
        const std::uint32_t type = (t >> 16) & 0xFFFu;
        // A type other than -1 means the register is already taken, so declaring it twice is
        // refused.
        if ((t & 0xF0000000u) != 0x40000000u || reg >= kGfxVertexInputs || d.type[reg] >= 0)
            return d;
        std::uint32_t bytes = 0;
        switch (type)
        {
            case kVsdtFloat2:
                bytes = 8;
                break;
            case kVsdtFloat3:
                bytes = 12;
                break;
            case kVsdtFloat4:
                bytes = 16;
                break;
            case kVsdtColour:
            case kVsdtShort2:
                bytes = 4;
                break;
            default:
                return d;
        }
        d.type[reg] = static_cast<int>(type);
        d.offset[reg] = static_cast<int>(at);
        at += bytes;
    }
    return d;
}

int GfxParseProgram(const std::uint32_t* function)
{
    // The version is tested first, so the later words are read only after it matches.
    if (!function || function[0] != kGfxProgramVersion)
        return -1;
    if (function[1] >= kGfxProgramCount || function[2] != kGfxProgramEnd)
        return -1;
    return static_cast<int>(function[1]);
}

} // namespace host
