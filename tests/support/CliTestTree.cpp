/*
 * Builds a command tree under the root "Test" whose handlers print the values they receive, so
 * tests can compare parsing results as text. Run feeds lines to the registry, which calls the
 * handlers; their output gathers in console.text and is handed back. The handlers are plain
 * functions, so the values they share are static, and the registry is a single one, so only one
 * tree may live at a time.
 */
#include "support/CliTestTree.h"

#include "CLI/CLIVariables.h"
#include "CLI/ConsoleOutput.h"
#include "Memory/HeapManager.h"

#include <cstring>

std::int32_t CliTestTree::intValue = 0;
float CliTestTree::floatValue = 0.0f;
bool CliTestTree::boolValue = false;
char CliTestTree::textValue[256] = {};
int CliTestTree::calls = 0;

namespace
{
// Called without a value it prints the text, with one it stores it. It does not count in calls.
void TextVariable(CLINode*, std::uintptr_t, int count, CLIValue* values)
{
    if (count > 0)
    {
        std::strncpy(CliTestTree::textValue, values[0].text, 255);
        // strncpy writes no terminator when the source has 255 characters or more, so the last
        // byte is set by hand.
        CliTestTree::textValue[255] = 0;
    }
    else
        ConsoleOutput::Printf("Text = %s\n", CliTestTree::textValue);
}

void ShowInt(std::uintptr_t, int, CLIValue* v)
{
    ++CliTestTree::calls;
    ConsoleOutput::Printf("int %d 0x%08X\n", v[0].i, std::uint32_t(v[0].i));
}

void ShowFloat(std::uintptr_t, int, CLIValue* v)
{
    ++CliTestTree::calls;
    std::uint32_t bits = 0;
    // The bits are printed too, so tests can compare exactly: 1.0f shows as 0x3F800000.
    std::memcpy(&bits, &v[0].f, 4);
    ConsoleOutput::Printf("float %f 0x%08X\n", double(v[0].f), bits);
}

void ShowBool(std::uintptr_t, int, CLIValue* v)
{
    ++CliTestTree::calls;
    ConsoleOutput::Printf("bool %u\n", unsigned(v[0].b));
}

void ShowString(std::uintptr_t, int, CLIValue* v)
{
    ++CliTestTree::calls;
    ConsoleOutput::Printf("string [%s] %u\n", v[0].text, unsigned(std::strlen(v[0].text)));
}

void Pair(std::uintptr_t, int count, CLIValue* v)
{
    ++CliTestTree::calls;
    // B is optional, so v[1] is read only when it was given.
    if (count == 1)
        ConsoleOutput::Printf("Pair %d\n", v[0].i);
    else
        ConsoleOutput::Printf("Pair %d %d\n", v[0].i, v[1].i);
}

void ShowWords(std::uintptr_t, int count, CLIValue* v)
{
    ++CliTestTree::calls;
    std::string out = "words";
    for (int i = 0; i < count; ++i)
        out += std::string(" ") + (v[i].tag == CLI_TAG_TEXT ? v[i].text : std::to_string(v[i].i).c_str());
    ConsoleOutput::Printf("%s\n", out.c_str());
}
} // namespace

CliTestTree::CliTestTree() : registry(CLIRegistry::Get())
{
    // The statics outlive a tree, so values from an earlier test are cleared here.
    intValue = 0;
    floatValue = 0.0f;
    boolValue = false;
    textValue[0] = 0;
    calls = 0;
    // The old tree goes before the allocator changes.
    registry.Reset();
    registry.SetAllocator(&memory);
    HeapManager::RegisterCommands();
    CLIRegistry& r = registry;
    test = r.AddRoot("Test", 0, nullptr);
    // The final true makes the value optional, so the bare name can show the variable.
    r.AddArgument(r.AddVariable(test, "Int", &intValue, &CLIVarInt), "Value", CLI_PARAM_INT, true);
    r.AddArgument(r.AddVariable(test, "Float", &floatValue, &CLIVarFloat), "Value", CLI_PARAM_FLOAT, true);
    r.AddArgument(r.AddVariable(test, "Bool", &boolValue, &CLIVarBool), "Value", CLI_PARAM_BOOL, true);
    r.AddArgument(r.AddVariable(test, "Text", textValue, &TextVariable), "Value", CLI_PARAM_STRING, true);
    r.AddArgument(r.AddNode(test, "ShowInt", 0, &ShowInt), "Value", CLI_PARAM_INT, false);
    r.AddArgument(r.AddNode(test, "ShowFloat", 0, &ShowFloat), "Value", CLI_PARAM_FLOAT, false);
    r.AddArgument(r.AddNode(test, "ShowBool", 0, &ShowBool), "Value", CLI_PARAM_BOOL, false);
    r.AddArgument(r.AddNode(test, "ShowString", 0, &ShowString), "Value", CLI_PARAM_STRING, false);
    CLINode* pair = r.AddNode(test, "Pair", 0, &Pair);
    r.AddArgument(pair, "A", CLI_PARAM_INT, false);
    r.AddArgument(pair, "B", CLI_PARAM_INT, true);
    // An identifier, an enum and a string: "Test.Words NAME COLOUR TEXT".
    CLINode* words = r.AddNode(test, "Words", 0, &ShowWords);
    r.AddArgument(words, "Name", CLI_PARAM_IDENT, false);
    CLIParamRegInfo* colour = r.AddArgument(words, "Colour", CLI_PARAM_ENUM, false);
    r.AddEnumValue(colour, "Red", false, 0);
    r.AddEnumValue(colour, "Green", false, 0);
    r.AddEnumValue(colour, "Blue", true, 10);
    r.AddEnumValue(colour, "Cyan", false, 0);
    r.AddArgument(words, "Text", CLI_PARAM_STRING, true);
}

CliTestTree::~CliTestTree()
{
    // The nodes are released while memory is still alive, then the registry drops its pointer to
    // it.
    registry.Reset();
    registry.SetAllocator(nullptr);
}

std::string CliTestTree::Run(const std::vector<std::string>& lines)
{
    console.text.clear();
    for (const std::string& line : lines)
        registry.ExecuteString(line.c_str(), &ConsoleErrorSink::Instance());
    return TakeOutput();
}

std::string CliTestTree::Complete(const std::string& text, int index, int size)
{
    std::vector<char> buffer(std::size_t(size), 0);
    // size must be at least 1. Copying size - 1 characters keeps the last zero, so "Test" with
    // size 4 becomes "Tes".
    std::strncpy(buffer.data(), text.c_str(), std::size_t(size - 1));
    registry.Complete(buffer.data(), size, index);
    return std::string(buffer.data());
}

std::string CliTestTree::TakeOutput()
{
    std::string out;
    // The swap empties the console, so a second call returns only newer output.
    out.swap(console.text);
    return out;
}
