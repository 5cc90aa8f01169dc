// The messages and exit statuses every tool in bin/ shares. A tool names itself once
// (SetToolName, at the top of main); each message is then one line on standard error that
// starts with that name, and each helper returns the status the tool exits with:
//   wrong use                     "TOOL: <what is wrong> (see --help)"      status 2
//   refused input                 "TOOL: FILE: refused: <reason>"           status 1
//   unreadable input, failed out  "TOOL: FILE: <system error text>"         status 1
// Statuses above 2 belong to each tool (a tool documents them in its help).
#pragma once

#include <string>

namespace tool
{

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // refused or unreadable input, failed output
constexpr int kExitUsage = 2;  // unknown command or option, missing or malformed argument

// Names the tool for every later message; the pointer must stay valid (a literal).
void SetToolName(const char* name);
// The name given to SetToolName ("tool" before it is called).
const char* ToolName();

// "TOOL: WHAT (see --help)"; returns kExitUsage.
int UsageError(const std::string& what);
// "TOOL: FILE: refused: REASON"; returns kExitFailed.
int Refused(const std::string& file, const std::string& reason);
// "TOOL: FILE: <text of errno value ERROR>"; returns kExitFailed.
int SystemError(const std::string& file, int error);
// "TOOL: FILE: TEXT", for a failure whose text is already worded; returns kExitFailed.
int FileError(const std::string& file, const std::string& text);
// "TOOL: TEXT" for a failure tied to no one file; returns STATUS.
int Failure(const std::string& text, int status = kExitFailed);
// "TOOL: warning: TEXT"; the run goes on.
void Warning(const std::string& text);

} // namespace tool
