/*
 * Decodes each connected port's packed state record, control by control, and spreads the values
 * over numbered channels as the binding table directs. Recount measures and checks the table;
 * Update then walks the source's control descriptors and hands each decoded control to Apply,
 * which searches the player's section and its includes for matching entries. Results go into a
 * byte block supplied by the caller, laid out as values, then valid bits, then presets. Everything
 * except the presets is rebuilt on every update, so a preset change shows from the next Update on.
 */
#include "Platform/InputMap.h"

#include "Platform/PadManager.h"

#include <cstdio>
#include <cstring>

namespace
{

bool EndsWalk(std::uint32_t e)
{
    // The masked test catches both markers at once: 0xFFFFFFFF & 0xF0F0F0F0 is 0xF0F0F0F0 as well.
    return (e & kMapSeparator) == kMapSeparator;
}

bool IsInclude(std::uint32_t e)
{
    // Both markers also start with the nibble F, so they have to be ruled out. 0xF0000002 passes
    // and includes section 2.
    return (e & 0xF0000000u) == 0xF0000000u && !EndsWalk(e);
}

bool SixteenBit(std::uint32_t type)
{
    return type == kControlTypeU16 || type == kControlTypeS16;
}

bool EightBit(std::uint32_t type)
{
    return type == kControlTypeU8 || type == kControlTypeS8 || type == kControlTypePressure;
}

// Some descriptor of the table has this id and this type.
bool HasForm(const std::uint32_t* table, std::uint32_t controls, std::uint32_t id, std::uint32_t type)
{
    for (std::uint32_t i = 0; i < controls; ++i)
        if ((table[i] & 0xFFFF) == id && (table[i] & kControlTypeMask) == type)
            return true;
    return false;
}

} // namespace

InputMap::InputMap(const char* name, std::uint8_t* storage, PadSource* source, const std::uint8_t* kinds,
                   const std::uint32_t* table, std::uint16_t channels, std::uint8_t players,
                   std::uint32_t capacity)
    : m_name(name), m_source(source), m_kinds(kinds), m_table(table), m_data(storage), m_players(players),
      m_channels(channels), m_capacity(capacity)
{
    // The caller owns the storage and must supply StorageBytes of it for the map's whole life.
    // Zeroing it also sets every preset to section 0.
    std::memset(m_data, 0, StorageBytes(channels, players));
    Recount();
}

void InputMap::Recount()
{
    m_entries = 0;
    m_active = true;
    // The capacity test comes first so that the table is not read past its end. Counting may reach
    // 256, one over the limit, which is how an overlong table is told from one of exactly 255
    // entries.
    while (static_cast<std::uint32_t>(m_entries) < m_capacity && m_entries <= kMaxEntries &&
           m_table[m_entries] != kMapEnd)
        ++m_entries;
    if (m_entries > kMaxEntries)
    {
        std::fprintf(stderr, "InputMap %s: table longer than %d entries; map inactive\n", m_name,
                     kMaxEntries);
        m_active = false;
        // With no entries left, the section searches have nothing to read in the refused table.
        m_entries = 0;
        return;
    }
    for (int s = 0; s < SectionCount(); ++s)
        if (IncludesLoop(s, 0))
        {
            std::fprintf(stderr, "InputMap %s: section includes loop; map inactive\n", m_name);
            m_active = false;
            return;
        }
}

int InputMap::SectionCount() const
{
    int sections = 1;
    for (int i = 0; i < m_entries; ++i)
        sections += m_table[i] == kMapSeparator ? 1 : 0;
    return sections;
}

int InputMap::SectionStart(int section) const
{
    if (section < 0)
        return -1;
    int i = 0;
    // Section k starts just after the k-th separator. A table with separators at 3 and 7 has
    // section 2 at entry 8; a separator as the last entry is followed by an empty but existing
    // section.
    for (int s = section; s > 0; ++i)
    {
        if (i >= m_entries)
            return -1;
        if (m_table[i] == kMapSeparator)
            --s;
    }
    return i <= m_entries ? i : -1;
}

// True when following the includes of a section comes back to a section already on the path
// (depth beyond the section count can only be a loop).
bool InputMap::IncludesLoop(int section, int depth) const
{
    // A path without repeats visits each section once at most. With two sections that include each
    // other, depth runs 0, 1, 2, and 3 exceeds the count of 2.
    if (depth > SectionCount())
        return true;
    const int start = SectionStart(section);
    if (start < 0)
        return false;
    for (int i = start; i < m_entries && !EndsWalk(m_table[i]); ++i)
        if (IsInclude(m_table[i]) && IncludesLoop(static_cast<int>(m_table[i] & 0xFFFF), depth + 1))
            return true;
    return false;
}

int InputMap::FindSection(std::uint8_t player) const
{
    if (player >= m_players)
        return -1;
    return SectionStart(Preset(player));
}

std::uint32_t InputMap::ValidOffset(std::uint8_t player) const
{
    // The values fill the first 2nP bytes, then each player has (n >> 3) + 1 bytes of valid bits.
    // For 43 channels and 2 players, the bits start at 172 and 178 and the presets at 184.
    return 2u * m_channels * m_players + player * ((m_channels >> 3) + 1u);
}

bool InputMap::IsValid(std::uint8_t player, std::uint16_t channel) const
{
    if (player >= m_players || channel >= m_channels)
        return false;
    return (m_data[ValidOffset(player) + (channel >> 3)] >> (channel & 7)) & 1;
}

std::uint16_t InputMap::Value(std::uint8_t player, std::uint16_t channel) const
{
    if (player >= m_players || channel >= m_channels)
        return 0;
    const std::uint32_t at = 2u * (player * m_channels + channel);
    // Putting the value together from bytes keeps the storage little-endian on any host and needs
    // no alignment.
    return static_cast<std::uint16_t>(m_data[at] | m_data[at + 1] << 8);
}

std::uint8_t InputMap::Preset(std::uint8_t player) const
{
    if (player >= m_players)
        return 0;
    return m_data[ValidOffset(0) + m_players * ((m_channels >> 3) + 1u) + player];
}

void InputMap::SetPreset(std::uint8_t player, std::uint8_t preset)
{
    // The preset is not compared with the section count. One that names no section makes
    // FindSection return -1, and the player then gets no channels.
    if (player < m_players)
        m_data[ValidOffset(0) + m_players * ((m_channels >> 3) + 1u) + player] = preset;
}

void InputMap::Store(std::uint8_t player, std::uint16_t channel, std::uint16_t value)
{
    // Store and SetValid do no range checks: Update limits the player and Apply the channel before
    // they are called.
    const std::uint32_t at = 2u * (player * m_channels + channel);
    m_data[at] = static_cast<std::uint8_t>(value);
    m_data[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void InputMap::SetValid(std::uint8_t player, std::uint16_t channel)
{
    m_data[ValidOffset(player) + (channel >> 3)] |= static_cast<std::uint8_t>(1u << (channel & 7));
}

bool InputMap::CanBind(std::uint32_t descriptor, std::uint8_t channelKind)
{
    return SixteenBit(descriptor & kControlTypeMask) == (channelKind == kChannelCentred);
}

void InputMap::Apply(int start, int depth, std::uint8_t player, std::uint32_t descriptor,
                     const std::uint32_t* table, std::uint32_t controls, std::uint32_t raw, bool hasValue,
                     bool bitSet)
{
    const std::uint32_t id = descriptor & 0xFFFF;
    const std::uint32_t type = descriptor & kControlTypeMask;
    for (int i = start; i >= 0 && i < m_entries; ++i)
    {
        const std::uint32_t e = m_table[i];
        if (EndsWalk(e))
            return;
        if (IsInclude(e))
        {
            // Recursion handles the included section, then the walk goes on after the include
            // entry. A missing section starts at -1, which ends the inner loop at once.
            if (depth < SectionCount())
                Apply(SectionStart(static_cast<int>(e & 0xFFFF)), depth + 1, player, descriptor, table,
                      controls, raw, hasValue, bitSet);
            continue;
        }
        // The walk does not stop at a match, so one control can feed several channels.
        if ((e >> 16) != id)
            continue;
        const std::uint16_t channel = static_cast<std::uint16_t>(e & 0xFFFF);
        if (channel >= m_channels)
            continue;
        const bool button = m_kinds[channel] & kChannelButton;
        if (type == kControlTypeBit)
        {
            // A control listed both as a bit and as a pressure sends the bit to button channels
            // and the pressure to the others. This test drops the bit for a non-button channel;
            // the one below drops the pressure for a button.
            if (!(!button && HasForm(table, controls, id, kControlTypePressure)) && bitSet)
                Store(player, channel, 0xFFFF);
        }
        else if (hasValue &&
                 !(type == kControlTypePressure && button && HasForm(table, controls, id, kControlTypeBit)))
        {
            std::uint32_t v = raw;
            // Only a channel that already got a control this update is merged. Otherwise its
            // cleared 0, almost as far from the centre as a value can be, would win most
            // comparisons by distance.
            if (IsValid(player, channel))
            {
                const std::uint32_t e0 = Value(player, channel);
                if (descriptor & kControlByDistance)
                {
                    // The value farther from the centre wins, so a centred stick does not mask a
                    // deflected one. With 0x9000 stored and 0x1000 arriving, the distances are
                    // 0x1001 and 0x6FFF, so 0x1000 is kept, where a plain maximum would keep
                    // 0x9000.
                    const int de = static_cast<int>(e0) - 0x7FFF;
                    const int dr = static_cast<int>(raw) - 0x7FFF;
                    v = (de < 0 ? -de : de) > (dr < 0 ? -dr : dr) ? e0 : raw;
                }
                else
                    v = e0 > raw ? e0 : raw;
            }
            Store(player, channel, static_cast<std::uint16_t>(v));
        }
        // Reached for a released bit too: bound but not pressed means valid with value 0.
        SetValid(player, channel);
    }
}

void InputMap::Update()
{
    // The length stops just short of the preset bytes. Clearing comes before the early return so
    // that an inactive map reports no valid channels.
    std::memset(m_data, 0, ValidOffset(0) + m_players * ((m_channels >> 3) + 1u));
    if (!m_active || !m_source)
        return;
    std::uint8_t ports = m_source->GetPortCount();
    // Ports beyond the map's players have no room in the storage; a one-player map reads port 0
    // only.
    if (ports > m_players)
        ports = m_players;
    const std::uint32_t stateSize = m_source->GetStateSize();
    for (std::uint8_t p = 0; p < ports; ++p)
    {
        if (!m_source->IsPortConnected(p))
            continue;
        const std::uint32_t* table = m_source->GetControlTable(p);
        const std::uint32_t controls = m_source->GetControlCount(p);
        const std::uint8_t* state = m_source->GetPortState(p);
        if (!table || !controls || !state)
            continue;
        const int section = FindSection(p);
        std::uint32_t pos = 0;
        std::uint32_t mask = 1;
        for (std::uint32_t i = 0; i < controls; ++i)
        {
            const std::uint32_t d = table[i];
            const std::uint32_t type = d & kControlTypeMask;
            const bool wide = SixteenBit(type);
            const bool narrow = EightBit(type) || type == kControlTypeS8;
            std::uint32_t at = pos;
            // Bits are packed eight to a byte, and a byte or word control starts on a fresh byte.
            // After three bits in byte 4, the mask is 8 and the next byte control is read from
            // byte 5.
            if ((wide || narrow) && mask != 1)
                at = pos + 1;
            const std::uint32_t size = wide ? 2 : narrow ? 1 : 0;
            // A control whose state lies past the record is skipped.
            const bool inside = type == kControlTypeBit ? pos < stateSize : at + size <= stateSize;
            if (inside && section >= 0)
            {
                std::uint32_t raw = 0;
                bool hasValue = true;
                bool bitSet = false;
                switch (type)
                {
                    case kControlTypeU16:
                        raw = static_cast<std::uint32_t>(state[at] | state[at + 1] << 8);
                        break;
                    case kControlTypeS16:
                        // Shifts the signed range to 0 .. 0xFFFF: -32768 becomes 0, 0 becomes
                        // 0x8000, 32767 becomes 0xFFFF.
                        raw = (static_cast<std::uint32_t>(state[at] | state[at + 1] << 8) + 0x8000) & 0xFFFF;
                        break;
                    case kControlTypeU8:
                    case kControlTypePressure:
                        // Multiplying by 0x101 repeats the byte, so 0xFF reaches the full 0xFFFF
                        // and 0x80 becomes 0x8080.
                        raw = state[at] * 0x101u;
                        break;
                    case kControlTypeS8:
                        raw =
                            static_cast<std::uint32_t>((static_cast<std::int8_t>(state[at]) + 0x7F) * 0x100) &
                            0xFFFF;
                        break;
                    case kControlTypeBit:
                        bitSet = (state[pos] & mask) != 0;
                        hasValue = false;
                        break;
                    default:
                        hasValue = false;
                        break;
                }
                // Done after scaling, so one formula serves every value type; bit controls are not
                // inverted.
                if (hasValue && (d & kControlInvert))
                    raw = 0xFFFF - raw;
                Apply(section, 0, p, d, table, controls, raw, hasValue, bitSet);
            }
            // The cursor moves on even when the control was skipped or the player has no section,
            // because each later position depends on it.
            if (wide || narrow)
            {
                pos = at + size;
                mask = 1;
            }
            else if (type == kControlTypeBit)
            {
                if (mask == 0x80)
                {
                    ++pos;
                    mask = 1;
                }
                else
                    mask <<= 1;
            }
        }
    }
}
