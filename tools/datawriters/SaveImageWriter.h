// SaveImageWriter: save images for fixtures, laid out as the save manager lays them out for a
// field list and its declarations: a 20-byte header {checksum, slot count 4, layout signature,
// slot bytes S, current slot}, then four slots of an 8-byte summary and S bytes of records.
//
// Slots start empty (zero summary, zero records); UseSlot fills one as a save of zeroed fields
// would, SetData gives a field's bytes in a used slot. Raw controls overwrite any header word,
// summary byte or byte of the image after the layout; the checksum is computed with the seed
// at Write unless SetChecksum fixed it.
#pragma once

#include "datawriters/SaveFields.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class SaveImageWriter
{
public:
    static constexpr std::uint32_t kSeed = 0x4B565431;
    static constexpr std::uint32_t kSlots = 4;

    // list: the saved ids (a 0 ends it); decls: the DataStore's declarations.
    SaveImageWriter(std::span<const std::uint32_t> list, std::span<const SaveFieldDecl> decls);

    std::uint32_t SlotBytes() const { return m_slotBytes; }
    std::uint32_t Signature() const { return m_signature; }
    std::uint32_t TotalSize() const { return 20 + kSlots * (8 + m_slotBytes); }
    // Offset of a slot's summary, and of its records (8 bytes later).
    std::uint32_t SlotAt(std::uint32_t slot) const { return 20 + slot * (8 + m_slotBytes); }

    // Summary bytes {1, 0, ..., 0, 1} and one record per declared listed id, zero data.
    void UseSlot(std::uint32_t slot);
    // The data of a field's record in a used slot (bytes past the field's size are dropped);
    // false when the slot holds no record of that id.
    bool SetData(std::uint32_t slot, std::uint32_t id, std::span<const std::uint8_t> bytes);
    void SetSummary(std::uint32_t slot, std::uint32_t index, std::uint8_t value);
    // Header words by byte offset (4 slot count, 8 signature, 12 S, 16 current slot).
    void SetWord(std::uint32_t offset, std::uint32_t value);
    // Bytes at an offset of the image; bytes past its end are dropped.
    void SetBytes(std::uint32_t offset, std::span<const std::uint8_t> bytes);
    void SetChecksum(std::uint32_t value) { m_checksum = value; }

    std::vector<std::uint8_t> Write() const;

    // The checksum of a whole image: CRC-32 of bytes 4 onward, from the seed.
    static std::uint32_t Checksum(std::span<const std::uint8_t> image);

private:
    const SaveFieldDecl* Find(std::uint32_t id) const;

    std::vector<std::uint32_t> m_list;
    std::vector<SaveFieldDecl> m_decls;
    std::uint32_t m_slotBytes = 0;
    std::uint32_t m_signature = 0;
    std::vector<std::uint8_t> m_image;
    std::optional<std::uint32_t> m_checksum;
};
