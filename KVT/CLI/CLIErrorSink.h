// Error sinks: where the command tree reports a line that failed.
//
// Each report receives the command text (at most 255 characters). ConsoleErrorSink prints one
// line per report through the console output; SilentErrorSink (script resources) drops them.
#pragma once

class CLIErrorSink
{
public:
    virtual void UnrecognisedCommand(const char* text) = 0;
    virtual void BadParams(const char* text) = 0;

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
    static ConsoleErrorSink& Instance();
};

class SilentErrorSink : public CLIErrorSink
{
public:
    void UnrecognisedCommand(const char*) override {}
    void BadParams(const char*) override {}
    static SilentErrorSink& Instance();
};
