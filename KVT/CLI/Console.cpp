#include "CLI/Console.h"

namespace
{
bool g_open = false;
}

bool Console::IsOpen()
{
    return g_open;
}

void Console::SetOpen(bool open)
{
    g_open = open;
}
