// ScreenTable: the screen list "Screens.lst" read into one 24,576-byte block.
//
// The list names every front-end screen, the loadsets it needs and the script modules that make up
// its layers. Parse fills the block from both ends: entry records from the start, their strings
// from the end. The entries are native records (pointers are real pointers), so a table that fits
// is read whole and one that does not is refused, never cut.
//
// Tokens: blanks are the bytes 9 to 13 and 32; a double quote switches quoting on or off and is not
// part of the token; keywords ("EOF", "LOADSETS", "LAYERS", "Reload") are compared without regard
// to case. Nothing is read past the size given; a NUL byte is an ordinary byte.
//
//   file    := screen* "EOF"
//   screen  := name "{" item* "}"
//   item    := "LOADSETS" "{" name* "}" | "LAYERS" "{" ( "}" | layer ( sep layer )* "}" ) | other
//   layer   := number category file ( "Reload" | "NoReload" )
//
// Refusals (the table stays empty): a token longer than 255 bytes, a table larger than the block.
// A text without "EOF" keeps the screens read so far (one cut before its "}" is dropped); a name
// listed twice keeps its first screen. Both print one warning through FlowWarn.
#pragma once

#include "GameFlow/FlowArray.h"

#include <cstdint>
#include <string>

class IMemory;

struct LayerEntry
{
    LayerEntry* next = nullptr; // in file order
    std::int32_t number = 0;    // kept, not used by the screens
    const char* category = "";
    const char* fileName = "";
    std::uint8_t reload = 0; // 1 for "Reload", else 0
};

struct ScreenEntry
{
    ScreenEntry* next = nullptr; // in file order
    std::uint32_t nameId = 0;    // CRC-32 of the name as written
    const char* name = "";
    LayerEntry* layers = nullptr;
    std::uint32_t layerCount = 0;
    FlowArray<std::uint32_t> loadsets{16};      // loadset indices
    FlowArray<std::uint32_t> fieldLoadsets{16}; // DataStore field ids whose value is a loadset index
};

class ScreenTable
{
public:
    static constexpr std::uint32_t kBlockBytes = 24576;
    static constexpr std::uint32_t kMaxToken = 255;

    // The loadset index of a name key (CRC-32 of the loadset's name); 0 when none.
    using LoadsetLookup = std::uint32_t (*)(void* user, std::uint32_t key);

    ScreenTable() = default;
    ~ScreenTable() { Clear(); }
    ScreenTable(const ScreenTable&) = delete;
    ScreenTable& operator=(const ScreenTable&) = delete;

    // Replaces the table with the list in [text, text + size); the block and the loadset arrays
    // come from heap. False when the list is refused or the block cannot be allocated, with the
    // reason in *reason when given; the table is then empty.
    bool Parse(const void* text, std::uint32_t size, IMemory* heap, LoadsetLookup lookup, void* user,
               std::string* reason = nullptr);
    // Forgets every entry and returns the block.
    void Clear();

    const ScreenEntry* First() const { return m_first; }
    ScreenEntry* Find(std::uint32_t nameId) const;
    std::uint32_t Count() const { return m_count; }
    // Bytes of the block in use by entries and strings.
    std::uint32_t BytesUsed() const { return m_front + (kBlockBytes - m_back); }

private:
    friend class ScreenListParser;

    std::uint8_t* m_block = nullptr;
    IMemory* m_heap = nullptr;
    ScreenEntry* m_first = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_front = 0;          // next free byte for records
    std::uint32_t m_back = kBlockBytes; // strings begin here
};
