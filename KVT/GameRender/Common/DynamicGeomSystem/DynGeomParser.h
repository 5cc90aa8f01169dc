// The ".GOT" format's geometry lines: a block starts from the template defaults and each line is
// a keyword, "=" and its values from the third token on. Names are copied bounded; a name of 128
// characters or more is ignored and the previous value kept.
#pragma once

#include "Common/ScriptReader.h"
#include "GameRender/Common/DynamicGeomSystem/DynGeomManager.h"

namespace DynGeomParser
{

// Defaults, the names cleared, the template name copied (false when it is 128 characters or more).
bool BeginTemplate(DynGeomParseRecord& record, const char* name);
// One line of a geometry block (the reader's current line).
void ParseGeomLine(DynGeomParseRecord& record, const ScriptReader& reader);

} // namespace DynGeomParser
