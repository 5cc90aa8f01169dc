// TrailParser: ".TRL" trail template text. "< MATERIAL NAME = name >" blocks name a texture that a
// trail's MATERIAL may refer to; "< TRAIL NAME = name >" blocks hold one "KEYWORD = value" line per
// setting. Each closing brace of a trail adds or removes its template with TrailEmitterManager.
#pragma once

#include "Common/ScriptReader.h"

#include <cstdint>

struct TrailTemplate;

namespace TrailParser
{

// A fresh template with its defaults, the name and its hash; false (nothing named) for a name of
// 128 characters or more.
bool BeginTrail(TrailTemplate& t, const char* name);
// One line of a trail block; unknown words, "{" and VEL_SCALE change nothing.
void ParseTrailLine(TrailTemplate& t, const ScriptReader& r);
// The file's material blocks, then its trail blocks, each added or removed at its "}".
void ParseFile(const void* data, std::uint32_t size, bool adding);

} // namespace TrailParser
