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

void ConsoleErrorSink::ScriptRefused(const char* path)
{
    ConsoleOutput::Printf("Script \"%s\" not run: not a regular file\n", path ? path : "");
}

void ConsoleErrorSink::ScriptTooLong(const char* path, std::uint32_t bound)
{
    ConsoleOutput::Printf("Script \"%s\" stopped after %u bytes: the rest is not run\n", path ? path : "",
                          static_cast<unsigned>(bound));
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
