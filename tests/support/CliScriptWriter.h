// Writes command scripts for the command-tree tests: the same lines with a chosen line end,
// with or without one after the last line, as text or as a file.
#pragma once

#include <string>
#include <vector>

// The lines joined with eol ("\n", "\r\n" or "\r"), ending with eol when finalEol is set.
std::string CliScriptText(const std::vector<std::string>& lines, const std::string& eol, bool finalEol);
// Writes bytes to a file; false when it cannot be written.
bool CliWriteFile(const std::string& path, const std::string& bytes);
// A fresh temporary folder for one test (removed by the caller when it likes).
std::string CliTempFolder(const std::string& name);
