// Script reader: the line tokenizer shared by the game's text data files.
//
// The parser owns a ScriptReader (usually on its stack), points it at a file held whole in memory
// and calls ScriptReader_NextLine until it returns false. Each line becomes at most
// kScriptMaxTokens tokens, letters upper-cased, copied with their NULs into the reader's own
// kScriptTextSize-byte text; tokens and bytes that do not fit are dropped and the rest of the line
// is still consumed. Nothing is allocated or reported. Blanks and commas separate tokens; '<', '>',
// '=', '{' and '}' are tokens of their own; a quoted token keeps blanks and commas and ends at its
// closing quote or at the end of the line. There is no comment syntax.
//
// The accessors read the value tokens that start at token 2 ("KEYWORD = value ..."), and return
// their default when the line is too short. Numbers convert without regard to the locale: integers
// like atoi (saturating at the i32 range), floats like atof.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

constexpr std::uint32_t kScriptMaxTokens = 32;
constexpr std::uint32_t kScriptTextSize = 256;

// The tokens point into the reader's own text, so a copied reader's tokens still point into the
// original: keep one reader per file and read it in place.
struct ScriptReader
{
    const char* buffer;             // the file's bytes, not NUL-terminated
    std::uint32_t size;             // bytes in buffer
    std::uint32_t position;         // index of the next byte to read
    std::uint32_t tokenCount;       // tokens of the current line
    char* tokens[kScriptMaxTokens]; // start of each token in text
    char text[kScriptTextSize];     // the current line's tokens, each followed by a NUL
};

enum class ScriptCharClass
{
    EndOfLine, // 0x0A, 0x0D
    Quote,     // '"'
    Comma,     // ','
    Single,    // '<', '>', '=', '{', '}'
    Blank,     // 0x00..0x20 and 0x80..0xFF
    Word,      // every other byte
};

// Points the reader at `size` bytes and rewinds it; no line is read yet.
void ScriptReader_Begin(ScriptReader* reader, const void* data, std::uint32_t size);

// Reads the next line into the tokens. False only when the position is already at the end of the
// buffer (nothing read); an empty line gives true with a token count of 0.
bool ScriptReader_NextLine(ScriptReader* reader);

// Class of one byte.
ScriptCharClass ScriptReader_CharClass(std::uint8_t byte);

// Token `index` of the current line, or "" when the line has fewer tokens.
const char* ScriptReader_Token(const ScriptReader* reader, std::uint32_t index);

// Integer of token 2 is not 0; true when the line has fewer than 3 tokens.
bool ScriptReader_ArgBool(const ScriptReader* reader);

// Integer of token 2; 0 when the line has fewer than 3 tokens.
std::int32_t ScriptReader_ArgInt(const ScriptReader* reader);

// Float of token 2; 0.0 when the line has fewer than 3 tokens.
float ScriptReader_ArgFloat(const ScriptReader* reader);

// Floats of tokens 2..4 with w 0; all 0 when the line has fewer than 5 tokens.
Vec4 ScriptReader_ArgVec3(const ScriptReader* reader);

// Integers R, G, B, A of tokens 2..5 packed (A << 24) | (B << 16) | (G << 8) | R, not clamped;
// 0x80808080 when the line has fewer than 6 tokens.
std::uint32_t ScriptReader_ArgColourInt(const ScriptReader* reader);

// Floats of tokens 2..4 times 255, the low 8 bits of each as R, G, B, alpha 0x80;
// 0x80808080 when the line has fewer than 5 tokens.
std::uint32_t ScriptReader_ArgColour255(const ScriptReader* reader);

// Floats of tokens 2..5 times 128, clamped to 0..255, packed as a colour into *out, which is
// returned. R, G, B need 5 tokens and A needs 6; each missing channel is 0x80.
std::uint32_t* ScriptReader_ArgColourFloat(const ScriptReader* reader, std::uint32_t* out);

// Text-to-number conversions of the reader, usable alone: atoi-like (saturating) and atof-like,
// both independent of the locale. A null text gives 0.
std::int32_t Script_ParseInt(const char* text);
float Script_ParseFloat(const char* text);
