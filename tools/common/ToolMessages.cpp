#include "ToolMessages.h"

#include <cstdio>
#include <cstring>

namespace tool
{
namespace
{
const char* g_name = "tool";

// One whole line per message: what a tool printed to standard output so far goes out first, so
// a line on standard error follows the output it explains.
void Line(const std::string& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", g_name, text.c_str());
}
} // namespace

void SetToolName(const char* name)
{
    g_name = name;
}

const char* ToolName()
{
    return g_name;
}

int UsageError(const std::string& what)
{
    Line(what + " (see --help)");
    return kExitUsage;
}

int Refused(const std::string& file, const std::string& reason)
{
    Line(file + ": refused: " + reason);
    return kExitFailed;
}

int SystemError(const std::string& file, int error)
{
    Line(file + ": " + std::strerror(error));
    return kExitFailed;
}

int FileError(const std::string& file, const std::string& text)
{
    Line(file + ": " + text);
    return kExitFailed;
}

int Failure(const std::string& text, int status)
{
    Line(text);
    return status;
}

void Warning(const std::string& text)
{
    Line("warning: " + text);
}

} // namespace tool
