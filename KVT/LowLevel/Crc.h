// Table-driven CRC engines shared by the name keys and the disk cache's checksums.
//
// Each engine continues a running register over `length` bytes and returns the new register; none
// inverts before or after (callers apply their own conventions). The tables are built at compile
// time; inputs of eight bytes or more run eight bytes a step (slicing-by-8), the rest a byte a
// step. The reflected CRC-32 folds 64 bytes a step with the carry-less multiply where the processor
// has it (decided once) and the input is long enough. Every path gives the same bits, whatever the
// data's alignment.
#pragma once

#include <cstddef>
#include <cstdint>

// Reflected CRC-32, polynomial 0xEDB88320 (least significant bit first), by the fastest path.
std::uint32_t CRC_reflected32(std::uint32_t crc, const void* data, std::size_t length);

// The reflected CRC-32's paths, for comparing them: a byte a step, eight bytes a step, and folding
// (which is the eight-byte path where the processor lacks the carry-less multiply).
enum class CrcPath
{
    Bytes,
    Sliced,
    Folded,
};
std::uint32_t CRC_reflected32path(CrcPath path, std::uint32_t crc, const void* data, std::size_t length);

// Direct CRC-32, polynomial 0x04C11DB7 (most significant bit first): each byte is folded into the
// register's top, register = (register << 8) XOR table[(register >> 24) XOR byte].
std::uint32_t CRC_direct32(std::uint32_t crc, const void* data, std::size_t length);

// Reflected CRC-16, polynomial 0xA001.
std::uint16_t CRC_reflected16(std::uint16_t crc, const void* data, std::size_t length);

// Entry `index` (0..255) of the one-byte reflected CRC-32 table.
std::uint32_t CRC_reflected32entry(std::uint8_t index);
