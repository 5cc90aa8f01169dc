/*
 * Joins material blocks and then geometry blocks into one text, in the order given; names,
 * textures and values are neither quoted nor checked, and a setting with an empty value becomes a
 * bare keyword.
 */
#include "datawriters/DynGeomWriter.h"

namespace DynGeomWriter
{

std::string Write(const std::vector<DynGeomMaterialDesc>& materials,
                  const std::vector<DynGeomTemplateDesc>& geoms)
{
    std::string out;
    for (const DynGeomMaterialDesc& m : materials)
        out += "< MATERIAL NAME = " + m.name + " >\r\n{\r\nTEXTURE = " + m.texture + "\r\n}\r\n";
    for (const DynGeomTemplateDesc& g : geoms)
    {
        out += "< GEOM NAME = " + g.name + " >\r\n{\r\n";
        for (const auto& [keyword, value] : g.lines)
            out += value.empty() ? keyword + "\r\n" : keyword + " = " + value + "\r\n";
        out += "}\r\n";
    }
    return out;
}

} // namespace DynGeomWriter
