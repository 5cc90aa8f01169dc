// ststool: builds string tables from their text source, dumps index and group files, and shows
// strings through the real string manager over a data folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct StringInsertRecord;

// A UTF-16 text as UTF-8 with \\ \" \t \n \r escaped, other control units, 0x7F and unpaired
// surrogates as \uXXXX. With inserts, they stand at their positions as {0x%08X} or
// {0x%08X:0x%08X} (named), and literal braces are doubled.
std::string StsEscape(std::u16string_view text, const std::vector<StringInsertRecord>* inserts);

// The dump of one file image, by its extension (.SDX or .STS); false with the reason on a refusal.
bool StsDump(const std::string& name, const std::vector<std::uint8_t>& image, std::string& out,
             std::string& reason);

int StsToolMain(int argc, char** argv);
