// Trail (.TRL) and effect-light (.LOT) template text: for trails, material blocks
// "< MATERIAL NAME = name >" with their texture, then "< TRAIL NAME = name >" blocks; for lights,
// "< LIGHT NAME = name >" blocks. Each block is "{", one "KEYWORD = VALUE" line per setting in order
// (a keyword alone when its value is empty), "}". Deterministic, CR LF line ends; the tests, the
// data set and fxtool's seeds write their templates with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct EffectMaterialDesc
{
    std::string name;
    std::string texture;
};

struct EffectTemplateDesc
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> lines; // keyword, value ("" for none)
};

namespace EffectTemplateWriter
{
std::string WriteTrails(const std::vector<EffectMaterialDesc>& materials,
                        const std::vector<EffectTemplateDesc>& trails);
std::string WriteLights(const std::vector<EffectTemplateDesc>& lights);
} // namespace EffectTemplateWriter
