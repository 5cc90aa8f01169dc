#include "CLI/CLIErrorSink.h"

#include "CLI/ConsoleOutput.h"

void ConsoleErrorSink::UnrecognisedCommand(const char* text)
{
    ConsoleOutput::Printf("Failed to execute Command String \"%s\" Unrecognised Command\n", text ? text : "");
}

void ConsoleErrorSink::BadParams(const char* text)
{
    ConsoleOutput::Printf("Failed to execute Command String \"%s\" Bad Params\n", text ? text : "");
}

ConsoleErrorSink& ConsoleErrorSink::Instance()
{
    static ConsoleErrorSink sink;
    return sink;
}

SilentErrorSink& SilentErrorSink::Instance()
{
    static SilentErrorSink sink;
    return sink;
}
