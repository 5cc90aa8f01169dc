// The script of audiotool game: lines "T WORD ARGS..." (T milliseconds of session time, '#' starts a
// comment). WORD is an event named as the game audio hears it with field=VALUE pairs, "cli" with a
// command line, "pause 0|1", "hold MS", "datastore ID VALUE" (a DataStore field) or
// "trigger TEXT [actor=K] [on=0|1]" (an animation trigger, TEXT after "AUDIO_"). The whole script
// is checked before the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameScriptLine
{
    int number = 0;       // 1-based line of the file
    std::uint32_t at = 0; // ms of session time
    std::string word;
    std::string text; // cli: the command line; trigger: its text
    std::vector<std::pair<std::string, std::string>> fields;
    std::int64_t value = 0; // pause, hold; datastore: the field id
};

// False with "line N: what is wrong" for the first malformed line.
bool ParseGameScript(const std::string& text, std::vector<GameScriptLine>* out, std::string* why);

// A field's value as an integer (decimal, or 0x hex; a leading '-' allowed), or false.
bool GameScriptInt(const std::string& text, std::int64_t* out);
// "X,Y,Z" as three floats, or false.
bool GameScriptVector(const std::string& text, float out[3]);
