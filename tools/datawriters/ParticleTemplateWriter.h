// Particle template (.POT) text from a model of blocks: each block "< TYPE NAME = name >", "{",
// one "KEYWORD = VALUE" line per setting in order, "}". Deterministic; the tests, the data set and
// fxtool's seeds write their templates with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ParticleTemplateBlock
{
    std::string type; // BEHAVIOUR, DESCRIPTOR, MATERIAL or WAVEFORM
    std::string name;
    std::vector<std::pair<std::string, std::string>> lines; // keyword, value ("" for none)
};

namespace ParticleTemplateWriter
{
std::string Write(const std::vector<ParticleTemplateBlock>& blocks);
} // namespace ParticleTemplateWriter
