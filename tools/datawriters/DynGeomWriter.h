// Dynamic geometry template (.GOT) text: material blocks "< MATERIAL NAME = name >" with their
// texture, then geometry blocks "< GEOM NAME = name >", each "{", one "KEYWORD = VALUE" line per
// setting in order, "}". Deterministic, CR LF line ends; the tests and the data set write their
// templates with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct DynGeomMaterialDesc
{
    std::string name;
    std::string texture;
};

struct DynGeomTemplateDesc
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> lines; // keyword, value ("" for none)
};

namespace DynGeomWriter
{
std::string Write(const std::vector<DynGeomMaterialDesc>& materials,
                  const std::vector<DynGeomTemplateDesc>& geoms);
} // namespace DynGeomWriter
