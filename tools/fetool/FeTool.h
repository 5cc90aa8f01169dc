// fetool: the front end from outside: screen lists, pad input, particles and the "Game" commands.
// The commands are library code shared with the front-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VELT/CVELT_ParticleSystem.h"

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

struct CVELT_ParticleQuad;

// The particle lines of `fetool particles` for FRAMES frames, and the last frame's quads when
// LAST is given; false with REASON for a bad script.
bool FeToolParticles(const std::string& script, std::uint32_t frames, std::string& out, std::string& reason,
                     std::vector<CVELT_ParticleQuad>* last = nullptr);
// Draws quads on the offscreen GL device into a 512 x 512 PNG: 0, 3 when no device could be made,
// 1 when the picture could not be drawn or written (ERROR says why).
int FeToolDrawParticles(const std::vector<CVELT_ParticleQuad>& quads, const std::string& path,
                        std::string& error);

int FeToolMain(int argc, char** argv);
