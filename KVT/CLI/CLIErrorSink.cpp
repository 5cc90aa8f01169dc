/*
 * Formats each failed command or script report as one console line, passing the text through
 * PrintableText first.
 */
#include "CLI/CLIErrorSink.h"

#include "CLI/ConsoleOutput.h"
#include "Common/PrintableText.h"

// Command texts and paths come from script files: they are shown without their control bytes.

void ConsoleErrorSink::UnrecognisedCommand(const char* text)
{
    // A null text prints as an empty string. The temporary PrintableText result lives until the
    // call ends, so its c_str() stays valid for Printf.
    ConsoleOutput::Printf("Failed to execute Command String \"%s\" Unrecognised Command\n",
                          PrintableText(text ? text : "").c_str());
}

void ConsoleErrorSink::BadParams(const char* text)
{
    ConsoleOutput::Printf("Failed to execute Command String \"%s\" Bad Params\n",
                          PrintableText(text ? text : "").c_str());
}

void ConsoleErrorSink::ScriptRefused(const char* path)
{
    ConsoleOutput::Printf("Script \"%s\" not run: not a regular file\n",
                          PrintableText(path ? path : "").c_str());
}

void ConsoleErrorSink::ScriptTooLong(const char* path, std::uint32_t bound)
{
    ConsoleOutput::Printf("Script \"%s\" stopped after %u bytes: the rest is not run\n",
                          PrintableText(path ? path : "").c_str(), static_cast<unsigned>(bound));
}

ConsoleErrorSink& ConsoleErrorSink::Instance()
{
    // Built on the first call and shared by every caller; the sink holds no data of its own.
    static ConsoleErrorSink sink;
    return sink;
}

SilentErrorSink& SilentErrorSink::Instance()
{
    static SilentErrorSink sink;
    return sink;
}
