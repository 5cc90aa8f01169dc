// Groper material script (.GRO) text from a model of materials: each material its name line, "{",
// one "{" ... "}" block per stage holding its keyword lines in order, "}". Deterministic; the tests,
// the data set and fxtool's seeds write their scripts with it.
#pragma once

#include <string>
#include <vector>

struct GroperStageModel
{
    std::vector<std::string> lines; // "MAP fx_spark", "TCMOD SCROLL 0.5 0" ...
};

struct GroperMaterialModel
{
    std::string name;
    std::vector<GroperStageModel> stages;
};

namespace GroperWriter
{
std::string Write(const std::vector<GroperMaterialModel>& materials);
} // namespace GroperWriter
