// The console scripts of kvt-cli --console: key presses, text, on-screen keyboard commands, time
// and dumps run against the real Console (with the null overlay service).
//
// Lines (blank lines and lines starting with '#' are skipped):
//   text STRING          each byte of the rest of the line to OnChar, shift 0
//   key NAME|CODE [shift] NAME: enter backspace tab delete left right up down grave
//   ime N...             one ImeEvent per number, then one console Update
//   update MS            Console::Update at time MS
//   open 0|1             Console::SetOpen
//   dump                 the console's state, input line and output ring
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ConsoleStep
{
    enum Kind
    {
        Text,
        Key,
        Ime,
        Update,
        Open,
        Dump
    } kind;
    std::string text;
    std::uint32_t code = 0;
    bool shift = false;
    std::uint64_t ms = 0;
    std::vector<std::uint32_t> commands;
};

// Parses a whole script; false with the 1-based line and the reason of the first bad line.
bool ParseConsoleScript(const std::string& script, std::vector<ConsoleStep>& steps, int& badLine,
                        std::string& reason);
// Runs the steps (initialising the console on first use), then dumps once more.
void RunConsoleScript(const std::vector<ConsoleStep>& steps);
// Shuts the console down when a script started it.
void EndConsole();
