// CLIParamRegInfo: the descriptor of one argument of a command-tree node.
//
// Types: 0 integer, 1 float, 2 bool, 3 identifier, 4 string, 5 enum. Parse reads one token at
// the cursor (the caller has skipped white space; the text carries two terminating zeros),
// fills the value and moves the cursor one past the character that ended the token.
#pragma once

#include "CLI/CLIValue.h"

#include <cstdint>

enum CLIParamType : std::uint32_t
{
    CLI_PARAM_INT = 0,
    CLI_PARAM_FLOAT = 1,
    CLI_PARAM_BOOL = 2,
    CLI_PARAM_IDENT = 3,
    CLI_PARAM_STRING = 4,
    CLI_PARAM_ENUM = 5
};

// One name of an enum descriptor's value list.
struct CLIEnumEntry
{
    const char* name; // not copied
    std::uint32_t value;
    CLIEnumEntry* next;
    CLIEnumEntry* prev;
};

class IMemory;

// Offers argument text to completion (no descriptor in the game has one).
using CLICompleteArgFn = bool (*)(void* data, const char* text, int index, char* buffer, int size);

class CLIParamRegInfo
{
public:
    CLIParamRegInfo(CLINode* owner, const char* name, std::uint32_t type, bool optional);
    virtual ~CLIParamRegInfo() = default;

    // Reads one value at *cursor; false when the token breaks the type's rules. Text values
    // are copied from the allocator.
    virtual bool Parse(const char** cursor, CLIValue* value, IMemory* allocator) const;

    // Longest token (and string) collected, in characters.
    static constexpr int kMaxToken = 255;

    CLINode* node;
    const char* name;
    std::uint32_t type;
    CLIParamRegInfo* next = nullptr;
    bool optional;
    void* completionData = nullptr;
    CLICompleteArgFn completionFn = nullptr;
    CLIEnumEntry* firstEnum = nullptr;
    CLIEnumEntry* lastEnum = nullptr;
};

// The token parsers, usable on their own: each reads from text (ending at white space or the
// terminator) and reports false on a token its type refuses.
bool CLIParseInt(const char* token, std::int32_t* out);
bool CLIParseFloat(const char* token, float* out);
bool CLIParseBool(const char* token, std::uint8_t* out);
