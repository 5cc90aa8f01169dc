/*
 * Registers a "Test" group in the command tree whose handlers print the values they receive, which
 * shows how the command language converted its arguments. Four variables keep their values in
 * file-level storage; the other commands keep nothing between calls. Handlers learn from count how
 * many values were given and print nothing for a count they do not handle. The registry allocator
 * has to be set before registration, as the callers do.
 */
#include "TestCommands.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "CLI/ConsoleOutput.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr int kTextLength = 255;

std::int32_t g_int = 0;
float g_float = 0.0f;
bool g_bool = false;
char g_text[kTextLength + 1] = {};

// With a text value it stores, with no values it prints, so one handler serves both setting and
// showing.
void TextVariable(CLINode*, std::uintptr_t, int count, CLIValue* values)
{
    if (count > 0 && values[0].tag == CLI_TAG_TEXT)
    {
        std::strncpy(g_text, values[0].text, kTextLength);
        // strncpy adds no terminator when the source has 255 characters or more, so the last byte
        // is set by hand.
        g_text[kTextLength] = 0;
    }
    else if (count == 0)
        ConsoleOutput::Printf("Text = %s\n", g_text);
}

void ShowInt(std::uintptr_t, int count, CLIValue* values)
{
    // The hexadecimal form shows the stored bits: -1 prints as 0xFFFFFFFF.
    if (count > 0)
        ConsoleOutput::Printf("int %d 0x%08X\n", values[0].i, std::uint32_t(values[0].i));
}

void ShowFloat(std::uintptr_t, int count, CLIValue* values)
{
    if (count > 0)
    {
        std::uint32_t bits = 0;
        // Copying the bytes reads the float's bit pattern without breaking aliasing rules; 1.0
        // prints as 0x3F800000.
        std::memcpy(&bits, &values[0].f, sizeof(bits));
        ConsoleOutput::Printf("float %f 0x%08X\n", double(values[0].f), bits);
    }
}

void ShowBool(std::uintptr_t, int count, CLIValue* values)
{
    if (count > 0)
        ConsoleOutput::Printf("bool %u\n", unsigned(values[0].b));
}

void ShowString(std::uintptr_t, int count, CLIValue* values)
{
    if (count > 0)
        ConsoleOutput::Printf("string [%s] %u\n", values[0].text, unsigned(std::strlen(values[0].text)));
}

void Pair(std::uintptr_t, int count, CLIValue* values)
{
    if (count == 1)
        ConsoleOutput::Printf("Pair %d\n", values[0].i);
    else if (count == 2)
        ConsoleOutput::Printf("Pair %d %d\n", values[0].i, values[1].i);
}
} // namespace

void RegisterTestCommands()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* test = r.AddRoot("Test", 0, nullptr);

    r.AddArgument(r.AddVariable(test, "Int", &g_int, &CLIVarInt), "Value", CLI_PARAM_INT, true);
    r.AddArgument(r.AddVariable(test, "Float", &g_float, &CLIVarFloat), "Value", CLI_PARAM_FLOAT, true);
    r.AddArgument(r.AddVariable(test, "Bool", &g_bool, &CLIVarBool), "Value", CLI_PARAM_BOOL, true);
    r.AddArgument(r.AddVariable(test, "Text", g_text, &TextVariable), "Value", CLI_PARAM_STRING, true);

    r.AddArgument(r.AddNode(test, "ShowInt", 0, &ShowInt), "Value", CLI_PARAM_INT, false);
    r.AddArgument(r.AddNode(test, "ShowFloat", 0, &ShowFloat), "Value", CLI_PARAM_FLOAT, false);
    r.AddArgument(r.AddNode(test, "ShowBool", 0, &ShowBool), "Value", CLI_PARAM_BOOL, false);
    r.AddArgument(r.AddNode(test, "ShowString", 0, &ShowString), "Value", CLI_PARAM_STRING, false);
    // B is registered with true and A with false, matching the handler, which accepts A alone or
    // both.
    CLINode* pair = r.AddNode(test, "Pair", 0, &Pair);
    r.AddArgument(pair, "A", CLI_PARAM_INT, false);
    r.AddArgument(pair, "B", CLI_PARAM_INT, true);
}
