// The print-and-assign callbacks of integer, float and bool variables.
//
// With an argument each stores it (CLIVarBool one byte); without, each prints the node's own
// name and value through the console output: "%s = %d(0x%08X)\n", "%s = %f\n", "%s = %s\n".
#pragma once

#include "CLI/CLIValue.h"

#include <cstdint>

void CLIVarInt(CLINode* node, std::uintptr_t data, int count, CLIValue* values);
void CLIVarFloat(CLINode* node, std::uintptr_t data, int count, CLIValue* values);
void CLIVarBool(CLINode* node, std::uintptr_t data, int count, CLIValue* values);
