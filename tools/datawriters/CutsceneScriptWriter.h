// CutsceneScriptWriter: the text of a cut-scene script ("NAME.txt" in root\CS\NAME) from a record.
//
// The record lists the CUTSCENE section's keyword lines, then each CHARACTER and ROLE section with
// its own, in order; every line is "KEYWORD = VALUE" (a value with blanks or commas should be
// quoted by the caller). Raw controls write what a bad file needs: lines placed before or after the
// sections as given, sections left open, and CR LF or LF line ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct CutsceneScriptSection
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys; // keyword, value ("" writes the keyword alone)
    bool open = false;                                     // leave out the closing "}"

    CutsceneScriptSection& Set(std::string keyword, std::string value)
    {
        keys.emplace_back(std::move(keyword), std::move(value));
        return *this;
    }
};

struct CutsceneScriptLayout
{
    CutsceneScriptSection cutscene; // the CUTSCENE section
    std::vector<CutsceneScriptSection> characters;
    std::vector<CutsceneScriptSection> roles;
    std::vector<std::string> linesBefore; // written first, as given
    std::vector<std::string> linesAfter;  // written last, as given
    bool crlf = true;

    CutsceneScriptSection& AddCharacter(std::string name, std::string type)
    {
        characters.push_back(CutsceneScriptSection{std::move(name), {}, false});
        return characters.back().Set("CHARACTER_TYPE", std::move(type));
    }
    CutsceneScriptSection& AddRole(std::string name, std::string character)
    {
        roles.push_back(CutsceneScriptSection{std::move(name), {}, false});
        return roles.back().Set("CHARACTER", std::move(character));
    }
};

// The script's text.
std::string WriteCutsceneScript(const CutsceneScriptLayout& layout);
