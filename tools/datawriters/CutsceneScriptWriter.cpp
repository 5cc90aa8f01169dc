/*
 * Turns a cut-scene record into script text, section by section in a fixed order, CUTSCENE,
 * CHARACTER, then ROLE; names and values go in as given, without quoting or checking.
 */
#include "CutsceneScriptWriter.h"

namespace
{

void WriteSection(std::string& out, const char* word, const CutsceneScriptSection& section, const char* eol)
{
    out += "< ";
    out += word;
    out += " NAME = " + section.name + " >";
    out += eol;
    out += "{";
    out += eol;
    for (const auto& [keyword, value] : section.keys)
    {
        out += "    " + keyword;
        if (!value.empty())
            out += " = " + value;
        out += eol;
    }
    // An open section still gets the blank line after it, so only the brace is absent and the next
    // header starts on a fresh line.
    if (!section.open)
    {
        out += "}";
        out += eol;
    }
    out += eol;
}

} // namespace

std::string WriteCutsceneScript(const CutsceneScriptLayout& layout)
{
    const char* eol = layout.crlf ? "\r\n" : "\n";
    std::string out;
    for (const std::string& line : layout.linesBefore)
        out += line + eol;
    WriteSection(out, "CUTSCENE", layout.cutscene, eol);
    for (const CutsceneScriptSection& c : layout.characters)
        WriteSection(out, "CHARACTER", c, eol);
    for (const CutsceneScriptSection& r : layout.roles)
        WriteSection(out, "ROLE", r, eol);
    for (const std::string& line : layout.linesAfter)
        out += line + eol;
    return out;
}
