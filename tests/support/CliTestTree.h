// A command tree for the command-tree tests: the "Heaps" group and a "Test" group of
// variables and commands that print what they receive through the console output.
#pragma once

#include "CLI/CLIRegistry.h"
#include "support/CoreTestMemory.h"

#include <cstdint>
#include <string>
#include <vector>

class CliTestTree
{
public:
    // Gives the registry a counting allocator and registers both groups.
    CliTestTree();
    // Releases every node and checks nothing is left allocated.
    ~CliTestTree();

    // Runs each line with the console sink; returns what the console printed.
    std::string Run(const std::vector<std::string>& lines);
    // Completes text in a buffer of the given size; returns the buffer.
    std::string Complete(const std::string& text, int index, int size = 256);
    // The console output so far, then cleared.
    std::string TakeOutput();

    CLIRegistry& registry;
    CoreCountingMemory memory;
    CoreConsoleCapture console;
    CLINode* test = nullptr;

    static std::int32_t intValue;
    static float floatValue;
    static bool boolValue;
    static char textValue[256];
    static int calls; // command callbacks run
};
