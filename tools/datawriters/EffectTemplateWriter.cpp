/*
 * Writes trail and light template text by joining blocks in the order given; WriteTrails puts its
 * materials first, and both functions leave the template blocks to Block. Nothing is quoted or
 * checked.
 */
#include "datawriters/EffectTemplateWriter.h"

namespace
{

// The header word in kind, TRAIL or LIGHT, is all that differs between the template blocks of the
// two formats.
void Block(std::string& out, const char* kind, const EffectTemplateDesc& t)
{
    out += std::string("< ") + kind + " NAME = " + t.name + " >\r\n{\r\n";
    for (const auto& [keyword, value] : t.lines)
        out += value.empty() ? keyword + "\r\n" : keyword + " = " + value + "\r\n";
    out += "}\r\n";
}

} // namespace

namespace EffectTemplateWriter
{

std::string WriteTrails(const std::vector<EffectMaterialDesc>& materials,
                        const std::vector<EffectTemplateDesc>& trails)
{
    std::string out;
    for (const EffectMaterialDesc& m : materials)
        out += "< MATERIAL NAME = " + m.name + " >\r\n{\r\nTEXTURE = " + m.texture + "\r\n}\r\n";
    for (const EffectTemplateDesc& t : trails)
        Block(out, "TRAIL", t);
    return out;
}

std::string WriteLights(const std::vector<EffectTemplateDesc>& lights)
{
    std::string out;
    for (const EffectTemplateDesc& t : lights)
        Block(out, "LIGHT", t);
    return out;
}

} // namespace EffectTemplateWriter
