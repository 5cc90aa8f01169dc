// CLIValue: one parsed command argument, and the callback types of the command tree.
#pragma once

#include <cstdint>

enum CLIValueTag : std::uint32_t
{
    CLI_TAG_INT = 0,
    CLI_TAG_FLOAT = 1,
    CLI_TAG_BOOL = 2,
    CLI_TAG_TEXT = 4 // identifiers and strings: a copy, released after the callbacks return
};

struct CLIValue
{
    std::uint32_t tag;
    union
    {
        std::int32_t i;
        float f;
        std::uint8_t b; // 0 or 1
        char* text;
    };
};

struct CLINode;

// A command's callback: the node's data word, the argument count and values.
using CLICommandFn = void (*)(std::uintptr_t data, int count, CLIValue* values);
// A variable's callback: the node, its data word (the storage address), count and values.
using CLIVariableFn = void (*)(CLINode* node, std::uintptr_t data, int count, CLIValue* values);
