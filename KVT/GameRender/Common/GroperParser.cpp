/*
 * Reads groper script text into materials kept by full name in one hash list. Lines become
 * upper-case tokens, braces step from outside to material to stage, and each stage line changes a
 * work area that holds texture names as plain text. When a material closes, its stages are
 * allocated and their textures and regions registered; parsing the same buffer again for removal
 * takes its materials out. Everything runs on one static parse state, so parses cannot nest, and
 * Init must supply the heap first.
 */
#include "GameRender/Common/GroperParser.h"

#include "Common/NameHash.h"
#include "GameRender/Common/GroperEngine.h"
#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/pc/RenderRegion.h"
#include "Resource/ResourceManager.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace
{

constexpr const char* kSource = "GameRender\\Common\\GroperParser";
constexpr int kLineChars = 255;
constexpr int kTokens = 16;
constexpr int kNameChars = 127;
constexpr int kFullNameChars = 255;

// A stage under construction. Names stay text until the material closes, so a duplicate definition
// or a removal pass registers no textures.
struct WorkArea
{
    GroperStage stage;
    char names[GroperStage::kTextures][kNameChars + 1];
    int nameCount;
    bool regionFlag;
    char regionName[kNameChars + 1];
};

// The one parse state, reset at every ParseBuffer.
struct ParseState
{
    const char* buffer;
    std::uint32_t size;
    std::uint32_t at;
    int level;     // 0 outside, 1 in a material, 2 in a stage
    bool dropping; // in a stage beyond the eighth
    char line[kLineChars + 1];
    const char* tokens[kTokens];
    // Each token has room for a whole line, so Tokenise can copy without a length check.
    char tokenText[kTokens][kLineChars + 1];
    int tokenCount;
    // The first word of the latest line outside any material; it becomes the name when the block
    // closes.
    char pending[kLineChars + 1];
    // Counts dropped stages as well, so it can exceed kStages and goes through StagesParsed before
    // it is used as a count.
    int stageIndex; // stages parsed in the current material
    WorkArea areas[GroperMaterial::kStages];
};

ParseState g_state;
ParticleHashList<GroperMaterial> g_materials;
IMemory* g_heap = nullptr;
void (*g_removedHook)(GroperMaterialEntry*) = nullptr;
int g_skippedLines = 0;

// Reads the next line into the state; false at the end of the buffer.
bool ReadLine(ParseState& s)
{
    if (s.at >= s.size)
        return false;
    int n = 0;
    // A line also ends at a NUL and at a comment. Text after the end of a block comment is
    // therefore read as a new line, with its own first token. A CR LF pair yields an extra empty
    // line, which ParseBuffer skips.
    while (s.at < s.size)
    {
        const char c = s.buffer[s.at];
        if (c == '\0' || c == '\r' || c == '\n')
        {
            ++s.at;
            break;
        }
        if (c == '/' && s.at + 1 < s.size && s.buffer[s.at + 1] == '/')
        {
            s.at += 2;
            while (s.at < s.size && s.buffer[s.at] != '\r' && s.buffer[s.at] != '\n')
                ++s.at;
            if (s.at < s.size)
                ++s.at;
            break;
        }
        if (c == '/' && s.at + 1 < s.size && s.buffer[s.at + 1] == '*')
        {
            s.at += 2;
            while (s.at < s.size &&
                   !(s.buffer[s.at] == '*' && s.at + 1 < s.size && s.buffer[s.at + 1] == '/'))
                ++s.at;
            s.at = s.at < s.size ? s.at + 2 : s.size;
            break;
        }
        // Raising the letters lets keywords be matched with strcmp. Characters past the 255th are
        // read but dropped.
        if (n < kLineChars)
            s.line[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        ++s.at;
    }
    s.line[n] = '\0';
    return true;
}

void Tokenise(ParseState& s)
{
    s.tokenCount = 0;
    const char* p = s.line;
    while (*p && s.tokenCount < kTokens)
    {
        // Token characters run from '-' to '~'. Spaces, quotes, commas, '+' and bytes outside
        // ASCII separate tokens, while braces are token characters, so NAME{ is one token and
        // opens nothing.
        while (*p && !(*p >= '-' && *p <= '~'))
            ++p;
        if (!*p)
            break;
        char* out = s.tokenText[s.tokenCount];
        int n = 0;
        while (*p >= '-' && *p <= '~')
            out[n++] = *p++;
        out[n] = '\0';
        s.tokens[s.tokenCount] = out;
        ++s.tokenCount;
    }
}

bool Is(const char* token, const char* word)
{
    return std::strcmp(token, word) == 0;
}

// The leading integer of a token (0 when there is none), saturated at the i32 range.
std::int32_t Int(const char* t)
{
    long long v = 0;
    const char* p = t;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // Accumulation stops once the value passes 32 bits, far from overflowing 64, and the range
    // check below then saturates it.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v < 4294967296LL)
            v = v * 10 + (*p - '0');
    v = negative ? -v : v;
    return v > 2147483647LL ? 2147483647 : v < -2147483648LL ? -2147483647 - 1 : static_cast<std::int32_t>(v);
}

// The leading unsigned 32-bit integer of a token, saturated.
std::uint32_t Unsigned(const char* t)
{
    unsigned long long v = 0;
    for (const char* p = t; *p >= '0' && *p <= '9'; ++p)
        if (v < 4294967296ULL)
            v = v * 10 + static_cast<unsigned>(*p - '0');
    return v > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// The leading decimal number of a token (0 when there is none), whatever the locale.
float Float(const char* t)
{
    const char* p = *t == '+' ? t + 1 : t;
    float v = 0.0f;
    // from_chars accepts no leading plus. A number outside the float range reports an error and so
    // becomes 0.
    const auto r = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
    return r.ec == std::errc() ? v : 0.0f;
}

std::uint8_t Channel(float x)
{
    // A script value of 1.0 is stored as 128: 0.5 gives 64 and 2.0 gives 255. NaN and negative
    // values fail the first test and give 0.
    const float v = x * 128.0f;
    return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

int Function(const char* word)
{
    static const char* const kNames[] = {"SIN",      "SQUARE",           "TRIANGLE",
                                         "SAWTOOTH", "INVERSE_SAWTOOTH", "NOISE"};
    // Position plus one is the function number that GroperEngine::Evaluate tests for, so the order
    // of the names matters.
    for (int i = 0; i < 6; ++i)
        if (Is(word, kNames[i]))
            return i + 1;
    return 0;
}

// A wave form from token `at`; false (wave untouched) when it is not accepted. TURB stores its axis
// in the stage's newest texture modifier.
bool ReadWave(const ParseState& s, int at, GroperWave& wave, GroperStage& stage)
{
    // Takes a function name, then base, amplitude, phase and frequency, then optionally both
    // limits. TCMOD TURB UV SIN 0 0.1 0 1 enters at token 1: UV gives axis 3, SIN is token 3, the
    // numbers start at token 4, and 4 + 4 equals the 8 tokens present, so the wave is accepted
    // with limits -0.1 and 0.1.
    if (at >= s.tokenCount)
        return false;
    int function = Function(s.tokens[at]);
    int numbers = at + 1;
    if (Is(s.tokens[at], "TURB"))
    {
        if (at + 1 >= s.tokenCount)
            return false;
        const char* axis = s.tokens[at + 1];
        const std::int32_t bits = Is(axis, "V") ? 2 : Is(axis, "UV") ? 3 : 1;
        if (stage.texModCount > 0)
            stage.texMods[stage.texModCount - 1].axis = bits;
        numbers = at + 2;
        function = 6;
        if (numbers < s.tokenCount && Function(s.tokens[numbers]) != 0)
            function = Function(s.tokens[numbers++]);
    }
    if (function == 0 || numbers + 4 > s.tokenCount)
        return false;
    GroperWave w;
    w.function = function;
    w.base = Float(s.tokens[numbers]);
    w.amplitude = Float(s.tokens[numbers + 1]);
    w.phase = Float(s.tokens[numbers + 2]);
    w.frequency = Float(s.tokens[numbers + 3]);
    // A single limit is ignored; without both, the span of the amplitude around the base is used.
    if (numbers + 6 <= s.tokenCount)
    {
        w.minimum = Float(s.tokens[numbers + 4]);
        w.maximum = Float(s.tokens[numbers + 5]);
    }
    else
    {
        w.minimum = w.base - w.amplitude;
        w.maximum = w.base + w.amplitude;
    }
    wave = w;
    return true;
}

// Appends a texture name; false when it is too long (the line is refused).
bool AppendName(WorkArea& a, const char* name)
{
    if (std::strlen(name) > static_cast<std::size_t>(kNameChars))
        return false;
    // Names past the last texture slot are dropped yet still count as accepted; just an over-long
    // name refuses the line.
    if (a.nameCount < GroperStage::kTextures)
        std::snprintf(a.names[a.nameCount++], sizeof a.names[0], "%s", name);
    return true;
}

struct NamedValue
{
    const char* name;
    std::uint32_t value;
};

bool Lookup(const NamedValue* table, std::size_t count, const char* word, std::uint32_t& out)
{
    for (std::size_t i = 0; i < count; ++i)
        if (Is(word, table[i].name))
        {
            out = table[i].value;
            return true;
        }
    return false;
}

// Mode 19 has no name here, as ZFILL sets it.
const NamedValue kAlphaModes[] = {
    {"COPYRGB", 1},
    {"SRCALPHA", 2},
    {"SRCALPHA_KEEP", 3},
    {"COPYALPHA", 4},
    {"DESTALPHA", 5},
    {"DESTALPHA_KEEP", 6},
    {"SRCALPHA_ADD", 7},
    {"DESTALPHA_ADD", 8},
    {"SRCALPHA_SUB", 9},
    {"DESTALPHA_SUB", 10},
    {"SRCDEST_50505", 11},
    {"SRCALPHA_ADD_KEEP", 12},
    {"DESTALPHA_ADD_KEEP", 13},
    {"COPYRGB_KEEP", 14},
    {"SRCINVALPHA", 15},
    {"SRCINVALPHA_KEEP", 16},
    {"DESTINVALPHA", 17},
    {"DESTINVALPHA_KEEP", 18},
    {"SRCALPHA_LIGHTMAP", 20},
    {"SRCALPHA_LIGHTMAP_KEEP", 21},
};
const NamedValue kFilters[] = {
    {"POINTSAMPLE", 0},
    {"BILINEAR", 1},
    {"POINTSAMPLE_MIPMAPPED", 2},
    {"POINTSAMPLE_LINEARMIPMAPPED", 3},
    {"BILINEAR_MIPMAPPED", 4},
    {"TRILINEAR_MIPMAPPED", 5},
    {"ANISOTROPIC2_MIPMAPPED", 6},
    {"ANISOTROPIC4_MIPMAPPED", 7},
};
const NamedValue kSurfaces[] = {{"IDENTITY", 1}, {"LIGHTMAP", 2}, {"TEXTURE", 3},
                                {"ENVMAP", 4},   {"FOG", 5},      {"VECTOR", 6}};
// EvaluateColour acts on 2, 3, 8 and 11; for the others it leaves the red, green and blue bytes
// alone.
const NamedValue kRgbGens[] = {
    {"IDENTITY_LIGHTING", 1}, {"IDENTITY", 2}, {"ENTITY", 3},           {"ONE_MINUS_ENTITY", 4},
    {"EXACT_VERTEX", 5},      {"VERTEX", 6},   {"ONE_MINUS_VERTEX", 7}, {"WAVE", 8},
    {"LIGHTING_DIFFUSE", 9},  {"FOG", 10},     {"CONST", 11},
};
const NamedValue kAlphaGens[] = {
    {"IDENTITY", 0},
    {"SKIP", 1},
    {"ENTITY", 2},
    {"ONE_MINUS_ENTITY", 3},
    {"VERTEX", 4},
    {"ONE_MINUS_VERTEX", 5},
    {"LIGHTING_SPECULAR", 6},
    {"WAVE", 7},
    {"PORTAL", 8},
    {"CONST", 9},
};
// The numbers are the cases of GroperEngine::BuildTexMatrix and must change together with them.
const NamedValue kTexMods[] = {
    {"NONE", 0},   {"TRANSFORM", 1},        {"TURB", 2},      {"SCROLL", 3},
    {"SCALE", 4},  {"STRETCH", 5},          {"STRETCH_U", 6}, {"STRETCH_V", 7},
    {"ROTATE", 8}, {"ENTITY_TRANSLATE", 9}, {"WAVEROT", 10},
};
// ALPHAFUNC tests: the compare and the reference (-1: from the line's value).
struct AlphaTest
{
    const char* name;
    std::uint8_t compare;
    int reference;
};
// References are stored at half the script's 0 to 255 scale, so the 128 in GE128 and LT128 appears
// as 64.
const AlphaTest kAlphaTests[] = {
    {"GE128", 6, 64}, {"GEQUAL", 5, -1}, {"GREATER", 6, -1},  {"GT0", 6, 0},         {"LEQUAL", 3, -1},
    {"LESS", 2, -1},  {"LT128", 2, 64},  {"NOTEQUAL", 7, -1}, {"TESTENABLE", 5, 96},
};

// Expands to two arguments, an array and its element count; it works on real arrays, not on
// pointers.
#define KVT_N(t) t, sizeof(t) / sizeof(t[0])

// Claims the next modifier slot and then fills it. The slot must be counted before ReadWave runs,
// because TURB stores its axis in the newest one. A line with an unknown name or too few values
// leaves its slot at the default kind and still uses it up.
void TexMod(const ParseState& s, GroperStage& st)
{
    if (st.texModCount >= GroperStage::kTexMods)
        return;
    GroperTexMod& m = st.texMods[st.texModCount++];
    m = GroperTexMod{};
    std::uint32_t kind = 0;
    if (!Lookup(KVT_N(kTexMods), s.tokens[1], kind))
        return;
    const int n = s.tokenCount;
    switch (kind)
    {
        case 1:
            if (n >= 8)
            {
                for (int i = 0; i < 6; ++i)
                    m.matrix[i] = Float(s.tokens[2 + i]);
                m.kind = 1;
            }
            break;
        case 2:
            // TURB is itself the word ReadWave has to see, so reading starts at token 1; the other
            // wave modifiers name their function at token 2.
            if (ReadWave(s, 1, m.wave, st))
                m.kind = 2;
            break;
        case 3:
            if (n >= 4)
            {
                m.scroll[0] = Float(s.tokens[2]);
                m.scroll[1] = Float(s.tokens[3]);
                if (n >= 6)
                {
                    m.step[0] = Float(s.tokens[4]);
                    m.step[1] = Float(s.tokens[5]);
                }
                m.kind = 3;
            }
            break;
        case 4:
            if (n >= 4)
            {
                m.scale[0] = Float(s.tokens[2]);
                m.scale[1] = Float(s.tokens[3]);
                m.kind = 4;
            }
            break;
        case 5:
        case 6:
        case 7:
        case 10:
            if (ReadWave(s, 2, m.wave, st))
                m.kind = static_cast<std::int32_t>(kind);
            break;
        case 8:
            if (n >= 3)
            {
                m.rotation = Float(s.tokens[2]);
                m.kind = 8;
            }
            break;
        case 9:
            m.kind = 9;
            break;
        default:
            break;
    }
}

// Applies one line to the stage in the work area. A condition that includes a table lookup fails
// on an unknown argument and falls through to the last branch, whose list keeps known keywords
// from being counted as skipped. A new keyword that needs an argument belongs in that list too.
void StageKeyword(const ParseState& s, WorkArea& a)
{
    GroperStage& st = a.stage;
    const char* k = s.tokens[0];
    const int n = s.tokenCount;
    const char* arg = n > 1 ? s.tokens[1] : "";
    std::uint32_t v = 0;
    if (Is(k, "ALPHAFUNC") && n >= 2)
    {
        for (const AlphaTest& t : kAlphaTests)
            if (Is(arg, t.name))
            {
                st.alphaTest = 1;
                st.alphaCompare = t.compare;
                if (t.reference >= 0)
                    st.alphaReference = static_cast<std::uint8_t>(t.reference);
                else if (n >= 3)
                {
                    // A reference outside 0 to 255 leaves the old one in place, though the test is
                    // already on. 200 is stored as 100.
                    const std::int32_t ref = Int(s.tokens[2]);
                    if (ref >= 0 && ref <= 255)
                        st.alphaReference = static_cast<std::uint8_t>(ref / 2);
                }
            }
    }
    else if (Is(k, "ALPHAGEN") && n >= 2 && Lookup(KVT_N(kAlphaGens), arg, v))
    {
        if (v == 9)
        {
            const float x = n >= 3 ? Float(s.tokens[2]) : -1.0f;
            // The constant must lie in 0 to 2, the range Channel spreads over a byte: 1.5 gives
            // 192.
            if (n >= 3 && x >= 0.0f && x <= 2.0f)
            {
                st.alphaGen = 9;
                st.colour[3] = Channel(x);
            }
        }
        else
        {
            if (v == 7)
                ReadWave(s, 2, st.alphaWave, st);
            st.alphaGen = static_cast<std::int32_t>(v);
        }
    }
    else if (Is(k, "ALPHAMODE") && n >= 2 && Lookup(KVT_N(kAlphaModes), arg, v))
        st.blendMode = v;
    else if (Is(k, "ANIMMAP") && n >= 3)
    {
        // All names are checked before one is appended, so a refused line changes nothing. With 16
        // tokens to a line, at most 14 frames fit.
        for (int i = 2; i < n; ++i)
            if (std::strlen(s.tokens[i]) > static_cast<std::size_t>(kNameChars))
                return; // a frame name too long refuses the line
        // At 15 frames a second a frame lasts 66 ms. A refused rate keeps the old frame time, but
        // the names below are still taken.
        const float fps = Float(arg);
        // Rates outside (0, 1000] would give no frame time, or divide by zero.
        if (fps > 0.0f && fps <= 1000.0f)
            st.frameTime = static_cast<std::uint32_t>(1000.0f / fps);
        for (int i = 2; i < n; ++i)
        {
            AppendName(a, s.tokens[i]);
            if (st.textureCount < GroperStage::kTextures)
                ++st.textureCount;
        }
    }
    else if (Is(k, "BLENDFUNC") && n >= 2)
    {
        // ADD equals ALPHAMODE SRCALPHA_ADD_KEEP; BLEND and FILTER both equal SRCALPHA_KEEP.
        if (Is(arg, "ADD"))
            st.blendMode = 12;
        else if (Is(arg, "BLEND") || Is(arg, "FILTER"))
            st.blendMode = 3;
    }
    else if ((Is(k, "BINDMAP") || Is(k, "CLAMPMAP")) && n >= 2)
    {
        if (!AppendName(a, arg))
            return;
        st.textureCount = 1;
        // Decides how EndMaterial registers the name: as a dynamic texture for BINDMAP, as an
        // ordinary one for CLAMPMAP.
        st.bound = Is(k, "BINDMAP") ? 1 : 0;
        const char* w = n >= 3 ? s.tokens[2] : "";
        st.wrap = Is(w, "U") ? 2 : Is(w, "V") ? 1 : Is(w, "UV") ? 3 : 0;
    }
    else if (Is(k, "DEPTHWRITE"))
        st.depthWrite = 0;
    else if (Is(k, "FRAMEMASK") && n >= 2)
        st.colourMask = Unsigned(arg);
    else if (Is(k, "LAYER") && n >= 2)
    {
        const std::int32_t layer = Int(arg);
        // Negative layers are kept, since RegisterStageMaterial adds an offset before it clamps to
        // 0..95.
        st.layer = layer < -95 ? -95 : layer > 95 ? 95 : layer;
    }
    else if (Is(k, "MAP") && n >= 2)
    {
        if (!AppendName(a, arg))
            return;
        st.textureCount = 1;
        st.wrap = 3;
    }
    else if (Is(k, "MIPMAPBIAS") && n >= 2)
        st.mipBias = Float(arg);
    else if (Is(k, "PINGPONG"))
        st.pingPong = 1;
    else if (Is(k, "RGBGEN") && n >= 2 && Lookup(KVT_N(kRgbGens), arg, v))
    {
        if (v == 8)
        {
            if (ReadWave(s, 2, st.colourWave, st))
                st.colourGen = 8;
        }
        else if (v == 11)
        {
            if (n >= 5)
            {
                for (int i = 0; i < 3; ++i)
                    st.colour[i] = Channel(Float(s.tokens[2 + i]));
                st.colourGen = 11;
            }
        }
        else
        {
            st.colourGen = static_cast<std::int32_t>(v);
            if (v == 3)
                st.colour[0] = st.colour[1] = st.colour[2] = 128;
            // Vertex colour brings vertex alpha along unless a generator other than IDENTITY is
            // already set. An ALPHAGEN line after this one still overrides it.
            if (v == 6 && st.alphaGen == 0)
                st.alphaGen = 4;
        }
    }
    else if (Is(k, "SURFACE") && n >= 2 && Lookup(KVT_N(kSurfaces), arg, v))
        st.surface = static_cast<std::int32_t>(v);
    else if (Is(k, "TEXTUREALPHA") && n >= 2)
        st.textureAlpha = Int(arg) != 0 ? 1 : 0;
    else if (Is(k, "TEXTUREMODE") && n >= 2 && Lookup(KVT_N(kFilters), arg, v))
        st.filter = v;
    else if (Is(k, "TCMOD") && n >= 2)
        TexMod(s, st);
    else if (Is(k, "REGION") && n >= 2)
    {
        if (std::strlen(arg) > static_cast<std::size_t>(kNameChars))
            return;
        a.regionFlag = true;
        std::snprintf(a.regionName, sizeof a.regionName, "%s", arg);
    }
    else if ((Is(k, "BINDWIDTH") || Is(k, "BINDHEIGHT")) && n >= 2)
    {
        const std::int32_t size = Int(arg);
        if (size >= 1 && size <= 2048)
            (Is(k, "BINDWIDTH") ? st.boundWidth : st.boundHeight) = static_cast<std::uint16_t>(size);
    }
    else if (Is(k, "BINDPSM") && n >= 2)
    {
        const std::int32_t bits = Int(arg);
        if (bits == 8 || bits == 16 || bits == 32)
            st.boundFormat = bits == 8 ? 11u : bits == 16 ? 5u : 6u;
    }
    else if (Is(k, "VERTEX_MODULATE"))
        st.vertexModulate = 1;
    else if (Is(k, "ZTEST") && n >= 2)
        st.depthTest = Int(arg) >= 1 ? 1 : 0;
    else if (Is(k, "ZFILL"))
    {
        // As the stage's first name, the empty string makes EndMaterial use the default texture
        // without registering one; mode 19 later turns texturing off on the platform material.
        AppendName(a, "");
        st.textureCount = 1;
        st.wrap = 0;
        st.blendMode = 19;
    }
    else if (!Is(k, "CONTEXT") && !Is(k, "ALPHAFUNC") && !Is(k, "ALPHAGEN") && !Is(k, "ALPHAMODE") &&
             !Is(k, "ANIMMAP") && !Is(k, "BLENDFUNC") && !Is(k, "BINDMAP") && !Is(k, "CLAMPMAP") &&
             !Is(k, "FRAMEMASK") && !Is(k, "LAYER") && !Is(k, "MAP") && !Is(k, "MIPMAPBIAS") &&
             !Is(k, "RGBGEN") && !Is(k, "SURFACE") && !Is(k, "TEXTUREALPHA") && !Is(k, "TEXTUREMODE") &&
             !Is(k, "TCMOD") && !Is(k, "REGION") && !Is(k, "BINDWIDTH") && !Is(k, "BINDHEIGHT") &&
             !Is(k, "BINDPSM") && !Is(k, "ZTEST"))
        ++g_skippedLines;
}

#undef KVT_N

// Releases what the stages own and then the stages, but not the entry, which the caller hands back
// to the list. It visits every slot whatever stageCount says and passes over null ones, so it can
// also undo a half-built material; nulling each slot lets it run twice.
void FreeEntry(GroperMaterialEntry* e)
{
    for (GroperStage*& st : e->payload.stages)
    {
        if (st)
        {
            GroperEngine::ReleaseStageTextures(*st);
            if (st->region)
                RenderRegionManager::ReleaseRegion(st->region);
            g_heap->Free(st, kSource, __LINE__);
        }
        st = nullptr;
    }
    e->payload.stageCount = 0;
}

int StagesParsed(const ParseState& s)
{
    return s.stageIndex < GroperMaterial::kStages ? s.stageIndex : GroperMaterial::kStages;
}

// Adds the parsed material; the entry, or null when it was not added.
GroperMaterialEntry* EndMaterial(ParseState& s, const char* fullName)
{
    if (g_materials.Find(fullName))
        return nullptr; // the first definition of a name wins
    GroperMaterialEntry* e = g_materials.FindOrAdd(fullName);
    if (!e)
    {
        DebugPrint("GroperParser: no memory for the material %s\n", fullName);
        return nullptr;
    }
    // The buffer's address marks who owns the material. RemoveMaterial compares it, so unloading
    // must pass the same buffer as loading did.
    e->payload.file = s.buffer;
    const int count = StagesParsed(s);
    for (int k = 0; k < count; ++k)
    {
        auto* st = static_cast<GroperStage*>(g_heap->Alloc(sizeof(GroperStage), kSource, __LINE__));
        if (!st)
        {
            DebugPrint("GroperParser: no memory for a stage of %s; the material is left out\n", fullName);
            FreeEntry(e);
            g_materials.Release(e);
            return nullptr;
        }
        WorkArea& a = s.areas[k];
        *st = a.stage;
        // Stored and counted before its textures are registered, so that FreeEntry can undo the
        // material if a later allocation fails.
        e->payload.stages[k] = st;
        e->payload.stageCount = k + 1;
        for (int i = 0; i < st->textureCount && i < GroperStage::kTextures; ++i)
        {
            const char* name = i < a.nameCount ? a.names[i] : "";
            if (!name[0])
            {
                st->textures[i] = EngineTextureManager::NoTexture();
                continue;
            }
            st->textures[i] = st->bound ? EngineTextureManager::Register_DynamicTexture(name, 1)
                                        : EngineTextureManager::Register_Texture(name, 0xC0000);
            if (st->textures[i])
                st->usedTextures |= 1u << i;
        }
        if (a.regionFlag)
        {
            const int region = RenderRegionManager::AcquireRegion(a.regionName);
            // Zero means no region, and FreeEntry skips the release for it.
            st->region = region > 0 && region <= 0xFFFF ? static_cast<std::uint16_t>(region) : 0;
        }
    }
    return e;
}

// Removes the material this buffer added; the entry before it went, or null.
bool RemoveMaterial(ParseState& s, const char* fullName)
{
    GroperMaterialEntry* e = g_materials.Find(fullName);
    // A later duplicate was never added: its unload leaves the first file's material alone.
    if (!e || e->payload.file != s.buffer)
        return false;
    // The hook runs while the entry and its stages still exist, so whoever is bound to it can let
    // go first.
    if (g_removedHook)
        g_removedHook(e);
    // The stages are freed just with the last reference. Release comes after, because it may do
    // away with the entry itself.
    if (e->refCount <= 1)
        FreeEntry(e);
    g_materials.Release(e);
    return true;
}

// Builds the full name, adds or removes the material, then reports it. The category is read at
// closing time, so a removal finds the entry only when the category is the same as when it was
// added. The observer is told even if nothing was added or removed, with the outcome flag false.
void CloseMaterial(ParseState& s, bool adding, GroperParseObserver observer, void* context)
{
    char fullName[kFullNameChars + 1];
    const char* category = ResourceManager::CurrentCategory();
    const int n = std::snprintf(fullName, sizeof fullName, "%s.%s", category ? category : "", s.pending);
    const bool fits = n >= 0 && n <= kFullNameChars;
    if (!fits)
        DebugPrint("GroperParser: a material name of more than %d characters is left out\n", kFullNameChars);
    const GroperMaterialEntry* entry = nullptr;
    bool done = false;
    if (fits && adding)
    {
        entry = EndMaterial(s, fullName);
        done = entry != nullptr;
    }
    else if (fits)
    {
        entry = g_materials.Find(fullName);
        done = RemoveMaterial(s, fullName);
    }
    if (!observer)
        return;
    const char* names[GroperMaterial::kStages][GroperStage::kTextures];
    const char* regions[GroperMaterial::kStages];
    const int count = StagesParsed(s);
    for (int k = 0; k < count; ++k)
    {
        for (int i = 0; i < GroperStage::kTextures; ++i)
            names[k][i] = i < s.areas[k].nameCount ? s.areas[k].names[i] : "";
        regions[k] = s.areas[k].regionFlag ? s.areas[k].regionName : "";
    }
    // The event points into this stack frame and the static work areas, so it is valid during the
    // call and the observer must copy what it keeps. The entry is passed just after a successful
    // add; after a removal it may be gone.
    GroperParseEvent ev{fits ? fullName : "",
                        fits ? HashNameNoCase(fullName) : 0u,
                        adding,
                        done,
                        count,
                        done && adding ? entry : nullptr,
                        names,
                        regions};
    observer(context, ev);
}

} // namespace

int GroperParser::SkippedLines()
{
    return g_skippedLines;
}

// Has to come before the first ParseBuffer, which reads nothing without a heap.
void GroperParser::Init(IMemory* heap)
{
    g_heap = heap;
    g_skippedLines = 0;
    g_materials.Init(heap);
}

void GroperParser::Clear()
{
    // FreeEntry leaves the entry linked, so the walk can step on from it. The removed hook is not
    // called here.
    for (GroperMaterialEntry* e = g_materials.First(); e; e = ParticleHashList<GroperMaterial>::Next(e))
        FreeEntry(e);
    g_materials.Clear();
}

ParticleHashList<GroperMaterial>& GroperParser::Materials()
{
    return g_materials;
}

void GroperParser::SetRemovedHook(void (*hook)(GroperMaterialEntry*))
{
    g_removedHook = hook;
}

// Makes one pass over the buffer, driven by the first token of each line. The lines STONE, {, {,
// MAP ROCK, }, } leave the level at 0, 1, 2, 2, 1, 0 and close one material named STONE. Text
// after a brace on its line is ignored, and a material still open at the end of the buffer is
// neither added nor removed.
void GroperParser::ParseBuffer(const void* buffer, std::uint32_t size, bool adding,
                               GroperParseObserver observer, void* context)
{
    ParseState& s = g_state;
    s.buffer = static_cast<const char*>(buffer);
    s.size = buffer ? size : 0;
    s.at = 0;
    s.level = 0;
    s.dropping = false;
    s.pending[0] = '\0';
    s.stageIndex = 0;
    if (!g_heap)
        return;
    while (ReadLine(s))
    {
        Tokenise(s);
        if (s.tokenCount == 0)
            continue;
        const char* first = s.tokens[0];
        if (s.level == 0)
        {
            if (Is(first, "{"))
            {
                s.level = 1;
                s.stageIndex = 0;
            }
            else if (!Is(first, "}"))
                std::snprintf(s.pending, sizeof s.pending, "%s", first);
        }
        else if (s.level == 1)
        {
            if (Is(first, "{"))
            {
                s.level = 2;
                // Stages beyond the eighth are read to their "}" and dropped.
                s.dropping = s.stageIndex >= GroperMaterial::kStages;
                if (!s.dropping)
                {
                    // Areas are reused from one material to the next, so each is reset as its
                    // stage opens.
                    WorkArea& a = s.areas[s.stageIndex];
                    a.stage = GroperStage{};
                    a.nameCount = 0;
                    a.regionFlag = false;
                    a.regionName[0] = '\0';
                }
                // Raised after the area is chosen, so the keywords of this stage use stageIndex -
                // 1. Dropped stages count too, but their lines do not reach an area.
                ++s.stageIndex;
            }
            else if (Is(first, "}"))
            {
                s.level = 0;
                CloseMaterial(s, adding, observer, context);
            }
        }
        else if (Is(first, "}"))
            s.level = 1;
        else if (!Is(first, "{") && !s.dropping)
            StageKeyword(s, s.areas[s.stageIndex - 1]);
    }
}
