// InputMap: turns the controls of a pad source into numbered channels per player, by a binding
// table with sections (presets). Each channel ends a poll with a 16-bit value and a valid bit.
//
// Table entries: 0xFFFFFFFF ends the table, 0xF0F0F0F0 ends a section, 0xF000xxxx (not a
// separator) includes section xxxx, anything else binds control id (entry >> 16) to channel
// (entry & 0xFFFF). Storage per map: values u16 [P][n], valid bits [P][(n >> 3) + 1], presets
// u8 [P]; (2n + (n >> 3) + 2) x P bytes, kept little-endian.
//
// A table longer than 255 entries or whose includes loop is refused at construction with one
// line on standard error: that map produces nothing. No entry past `capacity` is read; a table
// without a terminator inside it ends there. Bindings to channels past n and presets or
// includes naming a missing section bind nothing.
#pragma once

#include <cstdint>

class PadSource;

// Channel kinds: bit 0 is a button channel; 2 is a centred axis.
constexpr std::uint8_t kChannelHalf = 0;
constexpr std::uint8_t kChannelButton = 1;
constexpr std::uint8_t kChannelCentred = 2;

// Control descriptor type bits.
constexpr std::uint32_t kControlTypeU16 = 0x010000;
constexpr std::uint32_t kControlTypeS16 = 0x020000;
constexpr std::uint32_t kControlTypeU8 = 0x040000;
constexpr std::uint32_t kControlTypeS8 = 0x080000;
constexpr std::uint32_t kControlTypePressure = 0x100000;
constexpr std::uint32_t kControlTypeBit = 0x200000;
constexpr std::uint32_t kControlTypeMask = 0x3F0000;
constexpr std::uint32_t kControlInvert = 0x400000;
constexpr std::uint32_t kControlByDistance = 0x800000;

constexpr std::uint32_t kMapEnd = 0xFFFFFFFFu;
constexpr std::uint32_t kMapSeparator = 0xF0F0F0F0u;

class InputMap
{
public:
    static constexpr int kMaxEntries = 255;

    static constexpr std::uint32_t StorageBytes(std::uint32_t n, std::uint32_t players)
    {
        return (2 * n + (n >> 3) + 2) * players;
    }

    InputMap(const char* name, std::uint8_t* storage, PadSource* source, const std::uint8_t* kinds,
             const std::uint32_t* table, std::uint16_t channels, std::uint8_t players,
             std::uint32_t capacity = kMaxEntries + 1);

    void Update();
    // Entry index where the player's section starts; -1 when the preset names no section.
    int FindSection(std::uint8_t player) const;
    bool IsValid(std::uint8_t player, std::uint16_t channel) const;
    std::uint16_t Value(std::uint8_t player, std::uint16_t channel) const;
    std::uint8_t Preset(std::uint8_t player) const;
    void SetPreset(std::uint8_t player, std::uint8_t preset);
    // Sections of the table (separators before the end, plus one).
    int SectionCount() const;
    std::uint16_t Channels() const { return m_channels; }
    std::uint8_t Players() const { return m_players; }
    std::uint8_t Kind(std::uint16_t channel) const { return channel < m_channels ? m_kinds[channel] : 0; }
    bool Active() const { return m_active; }
    const char* Name() const { return m_name; }
    // The table in use (the player-controls map reads the working key map).
    const std::uint32_t* Table() const { return m_table; }
    // Re-checks the table (after the key map it reads was replaced).
    void Recount();

    // The front end's rebinding rule: a 16-bit control goes to a centred channel, others not.
    static bool CanBind(std::uint32_t descriptor, std::uint8_t channelKind);

private:
    int SectionStart(int section) const;
    bool IncludesLoop(int section, int depth) const;
    void Apply(int start, int depth, std::uint8_t player, std::uint32_t descriptor,
               const std::uint32_t* table, std::uint32_t controls, std::uint32_t raw, bool hasValue,
               bool bitSet);
    void Store(std::uint8_t player, std::uint16_t channel, std::uint16_t value);
    void SetValid(std::uint8_t player, std::uint16_t channel);
    std::uint32_t ValidOffset(std::uint8_t player) const;

    const char* m_name;
    PadSource* m_source;
    const std::uint8_t* m_kinds;
    const std::uint32_t* m_table;
    std::uint8_t* m_data;
    std::uint8_t m_players;
    std::uint16_t m_channels;
    std::uint32_t m_capacity;
    int m_entries = 0;
    bool m_active = true;
};
