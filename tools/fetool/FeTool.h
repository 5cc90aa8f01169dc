// fetool: the front end from outside: screen lists, pad input, particles and the "Game" commands.
// The commands are library code shared with the front-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The listing of `fetool screens`: true with OUT filled, or false with the refusal's REASON.
// Warnings go through the flow's warning sink.
bool FeToolScreens(const std::vector<std::uint8_t>& text, std::string& out, std::string& reason);

struct FeToolPadOptions
{
    bool repeat[2] = {};
    std::uint32_t repeatMask[2] = {};
    std::uint32_t events = 128;
};

// The event lines of `fetool pad` for a script; false with REASON for a malformed script.
bool FeToolPad(const std::string& script, const FeToolPadOptions& options, std::string& out,
               std::string& reason);

// The field lines of `fetool game` after running LINES through the command tree; the fields of
// WITHOUT are not declared. Command refusals are added to ERR.
bool FeToolGame(const std::vector<std::string>& lines, const std::vector<std::uint32_t>& without,
                std::string& out, std::string& err);

// The particle lines of `fetool particles` for FRAMES frames; false with REASON for a bad script.
bool FeToolParticles(const std::string& script, std::uint32_t frames, std::string& out, std::string& reason);

int FeToolMain(int argc, char** argv);
