/*
 * Joins the blocks into one text in the order given, writing names and values unchanged.
 */
#include "ParticleTemplateWriter.h"

std::string ParticleTemplateWriter::Write(const std::vector<ParticleTemplateBlock>& blocks)
{
    std::string out;
    for (const ParticleTemplateBlock& b : blocks)
    {
        out += "< " + b.type + " NAME = " + b.name + " >\n{\n";
        // An empty value leaves the bare keyword, with no equals sign.
        for (const auto& [keyword, value] : b.lines)
            out += value.empty() ? keyword + "\n" : keyword + " = " + value + "\n";
        out += "}\n";
    }
    return out;
}
