/*
 * Appends the materials to one string in model order, with stages indented by one tab and their
 * lines by two; no materials give empty text.
 */
#include "GroperWriter.h"

std::string GroperWriter::Write(const std::vector<GroperMaterialModel>& materials)
{
    std::string out;
    for (const GroperMaterialModel& m : materials)
    {
        out += m.name + "\n{\n";
        for (const GroperStageModel& s : m.stages)
        {
            out += "\t{\n";
            for (const std::string& line : s.lines)
                out += "\t\t" + line + "\n";
            out += "\t}\n";
        }
        out += "}\n";
    }
    return out;
}
