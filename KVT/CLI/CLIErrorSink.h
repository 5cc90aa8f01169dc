// Error sinks: where the command tree reports a line that failed.
//
// Each report receives the command text (at most 255 characters). ConsoleErrorSink prints one
// line per report through the console output; SilentErrorSink (script resources) drops them.
// Script files add two reports of their own, ignored unless a sink takes them.
#pragma once

#include <cstdint>

class CLIErrorSink
{
public:
    virtual void UnrecognisedCommand(const char* text) = 0;
    virtual void BadParams(const char* text) = 0;
    // A script path naming a FIFO, device, socket or folder: it is not read.
    virtual void ScriptRefused(const char*) {}
    // A script longer than `bound` bytes: the lines after the bound do not run.
    virtual void ScriptTooLong(const char*, std::uint32_t) {}

protected:
    ~CLIErrorSink() = default;
};

class ConsoleErrorSink : public CLIErrorSink
{
public:
    // "Failed to execute Command String \"%s\" Unrecognised Command"
    void UnrecognisedCommand(const char* text) override;
    // "Failed to execute Command String \"%s\" Bad Params"
    void BadParams(const char* text) override;
    // "Script \"%s\" not run: not a regular file"
    void ScriptRefused(const char* path) override;
    // "Script \"%s\" stopped after %u bytes: the rest is not run"
    void ScriptTooLong(const char* path, std::uint32_t bound) override;
    static ConsoleErrorSink& Instance();
};

class SilentErrorSink : public CLIErrorSink
{
public:
    void UnrecognisedCommand(const char*) override {}
    void BadParams(const char*) override {}
    static SilentErrorSink& Instance();
};
