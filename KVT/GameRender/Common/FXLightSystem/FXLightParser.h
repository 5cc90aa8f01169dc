// FXLightParser: ".LOT" effect-light template text: "< LIGHT NAME = name >" blocks of one
// "KEYWORD = value" line per setting; each closing brace adds or removes its template.
#pragma once

#include "Common/ScriptReader.h"

#include <cstdint>

struct FXLightParseRecord;

namespace FXLightParser
{

// The record emptied and named; false (nothing named) for a name of 128 characters or more.
bool BeginLight(FXLightParseRecord& record, const char* name);
// One line of a light block; "{" and unknown words change nothing.
void ParseLightLine(FXLightParseRecord& record, const ScriptReader& r);
void ParseFile(const void* data, std::uint32_t size, bool adding);

} // namespace FXLightParser
