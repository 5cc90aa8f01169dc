// GLSL for our vertex programs over their declarations. The constant registers are
// `uniform vec4 c[96]`; input register r is attribute vr. Inputs: 0 position, 1 normal (FLOAT3;
// any other type carries no normal), 2 vertex colour, 3 texture coordinates. Each variant draws
// what the fixed path draws for the same record, with the constants the draw queue loads.
#include "Host/Sdl/SdlGfxPipeline_local.h"

namespace host
{

namespace
{

enum class Colour
{
    Unlit,
    Lit
};

enum class Coords
{
    Plain,
    TexMatrix,
    Reflection
};

struct Variant
{
    Colour colour = Colour::Unlit;
    Coords coords = Coords::Plain;
};

// Variants no record selects draw as the variant named for them.
Variant VariantOf(std::uint32_t v)
{
    switch (v)
    {
        case 4:
        case 12:
            return {Colour::Lit, Coords::Plain};
        case 8:
        case 6:
        case 9:
        case 7:
        case 10:
            return {Colour::Lit, Coords::TexMatrix};
        case 5:
            return {Colour::Lit, Coords::Reflection};
        case 16:
        case 3:
        case 17:
        case 15:
        case 18:
            return {Colour::Unlit, Coords::TexMatrix};
        case 2:
            return {Colour::Unlit, Coords::Reflection};
        default:
            return {Colour::Unlit, Coords::Plain};
    }
}

const char* kHead = R"(#version 330
uniform vec4 c[96];
uniform vec4 uShift;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec2 vTex0;
out vec2 vTex1;
out vec2 vTex2;
out vec2 vTex3;
)";

const char* kTail = R"(    gl_Position.xy += uShift.xy * gl_Position.w;
    gl_Position.z -= uShift.z * gl_Position.w;
    vSpecular = vec4(0.0);
    vTex1 = vTex0;
    vTex2 = vTex0;
    vTex3 = vTex0;
}
)";

} // namespace

std::string SdlProgramVertexSource(int program, const GfxDeclaration& d)
{
    if (program < 0 || program >= static_cast<int>(kGfxProgramCount) || !d.valid || d.type[0] < 0)
        return std::string();
    std::string s = kHead;
    for (int r = 0; r < 4; ++r)
        if (d.type[r] >= 0)
            s += "in vec4 v" + std::to_string(r) + ";\n";
    s += "void main()\n{\n";
    const bool hasNormal = d.type[1] == static_cast<int>(kVsdtFloat3);
    const bool hasColour = d.type[2] >= 0;
    const bool hasCoords = d.type[3] >= 0;
    const std::string colourIn = hasColour ? "v2" : "vec4(1.0)";
    const std::string uv = hasCoords ? "v3.xy * c[84].xy" : "vec2(0.0)";
    const std::uint32_t id = static_cast<std::uint32_t>(program);
    if (id == kGfxProgramPreTransformed)
    {
        // Input 0 is clip space as it stands, moved by the pixel-centre shift like every other
        // position; input 1 the colour, input 2 the coordinates.
        s += "    gl_Position = v0;\n";
        s += std::string("    vDiffuse = ") + (d.type[1] >= 0 ? "v1" : "vec4(1.0)") + ";\n";
        s += std::string("    vTex0 = ") + (d.type[2] >= 0 ? "v2.xy" : "vec2(0.0)") + ";\n";
        return s + kTail;
    }
    s += "    vec4 p = vec4(v0.xyz, 1.0);\n";
    s += "    gl_Position = vec4(dot(p, c[49]), dot(p, c[50]), dot(p, c[51]), dot(p, c[52]));\n";
    s += "    vec2 uv = " + uv + ";\n";
    if (id == kGfxProgramColour)
    {
        s += "    vDiffuse = " + colourIn + ";\n    vTex0 = uv;\n";
        return s + kTail;
    }
    // The fixed shaders act as variant 0, the second of the pair with the texture matrix; the
    // variants by their set (0: with vertex colour) and number.
    bool set0 = hasColour;
    Variant v;
    if (id == kGfxProgramPairTexMatrix)
        v = {Colour::Unlit, Coords::TexMatrix};
    else if (id < 2 * kGfxProgramVariants)
    {
        set0 = id < kGfxProgramVariants && hasColour;
        v = VariantOf(id % kGfxProgramVariants);
    }
    if (v.colour == Colour::Lit && hasNormal)
    {
        s += "    vec3 n = v1.xyz;\n";
        s += "    vec3 lit = c[62].rgb;\n";
        s += "    for (int i = 0; i < 3; ++i)\n";
        s += "        lit += max(0.0, dot(n, c[64 + 2 * i].xyz)) * c[63 + 2 * i].rgb;\n";
        s += "    lit = clamp(lit, 0.0, 1.0);\n";
        if (set0)
            s += "    lit *= " + colourIn + ".rgb;\n";
        s += "    vDiffuse = clamp(c[85].x * vec4(lit, c[62].w) + c[85].y * c[77], 0.0, 1.0);\n";
    }
    else if (v.colour == Colour::Lit || !set0)
        s += "    vDiffuse = clamp(c[77], 0.0, 1.0);\n";
    else
        s += "    vDiffuse = clamp(c[85].x * " + colourIn + " + c[85].y * c[77], 0.0, 1.0);\n";
    if (v.coords == Coords::TexMatrix)
        s += "    vec4 t = vec4(uv, 1.0, 0.0);\n    vTex0 = vec2(dot(t, c[88]), dot(t, c[89]));\n";
    else if (v.coords == Coords::Reflection && hasNormal)
    {
        s += "    vec3 e = normalize(p.xyz - vec3(c[88].w, c[89].w, c[90].w));\n";
        s += "    vec3 r = e - 2.0 * dot(v1.xyz, e) * v1.xyz;\n";
        s += "    vTex0 = vec2(0.5 + c[90].x * dot(r, c[88].xyz), 0.5 - c[90].x * dot(r, c[89].xyz));\n";
    }
    else
        s += "    vTex0 = uv;\n";
    return s + kTail;
}

} // namespace host
