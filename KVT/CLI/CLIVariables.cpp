/*
 * Serves as the callbacks behind tunable values: the node's data word is taken as the address of
 * the storage. Each callback stores a first argument whose tag fits its type, and prints only when
 * there are no arguments at all.
 */
#include "CLI/CLIVariables.h"

#include "CLI/CLINode.h"
#include "CLI/ConsoleOutput.h"

#include <cstring>

namespace
{
const char* NameOf(const CLINode* node)
{
    return node && node->name ? node->name : "";
}
} // namespace

void CLIVarInt(CLINode* node, std::uintptr_t data, int count, CLIValue* values)
{
    std::int32_t* storage = reinterpret_cast<std::int32_t*>(data);
    // A variable without storage is neither set nor printed.
    if (!storage)
        return;
    // An argument of another tag changes nothing and prints nothing. A stored -1 prints as
    // -1(0xFFFFFFFF).
    if (count > 0 && values[0].tag == CLI_TAG_INT)
        *storage = values[0].i;
    else if (count == 0)
        ConsoleOutput::Printf("%s = %d(0x%08X)\n", NameOf(node), *storage, std::uint32_t(*storage));
}

void CLIVarFloat(CLINode* node, std::uintptr_t data, int count, CLIValue* values)
{
    float* storage = reinterpret_cast<float*>(data);
    if (!storage)
        return;
    if (count > 0 && values[0].tag == CLI_TAG_FLOAT)
        *storage = values[0].f;
    else if (count == 0)
        ConsoleOutput::Printf("%s = %f\n", NameOf(node), double(*storage));
}

void CLIVarBool(CLINode* node, std::uintptr_t data, int count, CLIValue* values)
{
    std::uint8_t* storage = reinterpret_cast<std::uint8_t*>(data);
    if (!storage)
        return;
    if (count > 0 && values[0].tag == CLI_TAG_BOOL)
        *storage = values[0].b;
    else if (count == 0)
        ConsoleOutput::Printf("%s = %s\n", NameOf(node), *storage ? "true" : "false");
}
