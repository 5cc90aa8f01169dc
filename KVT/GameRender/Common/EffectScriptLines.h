// The line forms the effect template files share (trails, effect lights, dynamic geometry):
// block headers "< KIND NAME = name ... >", the closing brace, name fields and finite values.
#pragma once

#include "Common/ScriptReader.h"
#include "Host/AsciiText.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

// A "< KIND NAME = ..." header of at least six tokens, the kind compared without regard to case.
inline bool EffectBlockHeader(const ScriptReader& r, const char* kind)
{
    return r.tokenCount >= 6 && std::strcmp(ScriptReader_Token(&r, 0), "<") == 0 &&
           AsciiEqualNoCase(ScriptReader_Token(&r, 1), kind) &&
           AsciiEqualNoCase(ScriptReader_Token(&r, 2), "NAME") &&
           std::strcmp(ScriptReader_Token(&r, 3), "=") == 0;
}

// The "}" that closes a block.
inline bool EffectBlockEnds(const ScriptReader& r)
{
    return r.tokenCount > 0 && std::strcmp(ScriptReader_Token(&r, 0), "}") == 0;
}

// The third token into a name field ("NULL" when missing), only when it fits.
template <std::size_t N> void EffectNameField(char (&out)[N], const ScriptReader& r)
{
    const char* text = r.tokenCount >= 3 ? ScriptReader_Token(&r, 2) : "NULL";
    if (std::strlen(text) < N)
        std::snprintf(out, N, "%s", text);
}

// The line's float value, kept only when finite.
inline void EffectFiniteFloat(float& out, const ScriptReader& r)
{
    const float v = ScriptReader_ArgFloat(&r);
    if (std::isfinite(v))
        out = v;
}

// The line's three-component direction (w 0), kept only when every component is finite.
inline void EffectFiniteVector(Vec4& out, const ScriptReader& r)
{
    const Vec4 v = ScriptReader_ArgVec3(&r);
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        out = Vec4{v.x, v.y, v.z, 0.0f};
}
