/*
 * Reads numbers, byte ranges and strings from a block of memory through one cursor. Reads of a
 * known size go through Claim, which either advances the cursor or sets the sticky failure flag.
 * The typed getters build an unsigned value with ReadLE or ReadBE, then narrow it or reinterpret
 * its bits. CString, Seek and Sub make their own bounds checks, because they start from a
 * terminator or an absolute offset.
 */
#include "Common/ByteReader.h"

#include <bit>
#include <cstring>

// Null data forces the size to 0, so the reader is empty but not failed until something is read
// from it.
ByteReader::ByteReader(const void* data, std::size_t size)
    : data_(static_cast<const std::uint8_t*>(data)), size_(data != nullptr ? size : 0)
{
}

ByteReader::ByteReader(std::span<const std::uint8_t> data) : ByteReader(data.data(), data.size()) {}

// position_ never exceeds size_, so the subtraction cannot wrap. With size 10 and position 8, n =
// 2 succeeds and leaves 10; n = 3 fails and leaves 8.
bool ByteReader::Claim(std::size_t n, const std::uint8_t*& p)
{
    // n <= Remaining() is the whole check: nothing is added, so nothing can wrap.
    if (failed_ || n > size_ - position_)
    {
        failed_ = true;
        p = nullptr;
        return false;
    }
    p = data_ + position_;
    position_ += n;
    return true;
}

std::uint64_t ByteReader::ReadLE(std::size_t n)
{
    const std::uint8_t* p = nullptr;
    if (!Claim(n, p))
        return 0;
    std::uint64_t v = 0;
    // Runs from the last byte down so that the first ends up lowest: bytes 34 12 give 0x12, then
    // 0x1234.
    for (std::size_t i = n; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

std::uint64_t ByteReader::ReadBE(std::size_t n)
{
    const std::uint8_t* p = nullptr;
    if (!Claim(n, p))
        return 0;
    std::uint64_t v = 0;
    // Here the first byte ends up highest: bytes 12 34 give 0x1234. More than 8 bytes would shift
    // the leading ones out.
    for (std::size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

std::uint8_t ByteReader::U8()
{
    return static_cast<std::uint8_t>(ReadLE(1));
}
std::int8_t ByteReader::I8()
{
    return static_cast<std::int8_t>(U8());
}
std::uint16_t ByteReader::U16()
{
    return static_cast<std::uint16_t>(ReadLE(2));
}
std::int16_t ByteReader::I16()
{
    return static_cast<std::int16_t>(U16());
}
std::uint32_t ByteReader::U24()
{
    return static_cast<std::uint32_t>(ReadLE(3));
}
std::uint32_t ByteReader::U32()
{
    return static_cast<std::uint32_t>(ReadLE(4));
}
std::int32_t ByteReader::I32()
{
    return static_cast<std::int32_t>(U32());
}
std::uint64_t ByteReader::U64()
{
    return ReadLE(8);
}
std::int64_t ByteReader::I64()
{
    return static_cast<std::int64_t>(U64());
}
float ByteReader::F32()
{
    return std::bit_cast<float>(U32());
}
double ByteReader::F64()
{
    return std::bit_cast<double>(U64());
}

std::uint16_t ByteReader::U16BE()
{
    return static_cast<std::uint16_t>(ReadBE(2));
}
std::int16_t ByteReader::I16BE()
{
    return static_cast<std::int16_t>(U16BE());
}
std::uint32_t ByteReader::U24BE()
{
    return static_cast<std::uint32_t>(ReadBE(3));
}
std::uint32_t ByteReader::U32BE()
{
    return static_cast<std::uint32_t>(ReadBE(4));
}
std::int32_t ByteReader::I32BE()
{
    return static_cast<std::int32_t>(U32BE());
}
std::uint64_t ByteReader::U64BE()
{
    return ReadBE(8);
}
std::int64_t ByteReader::I64BE()
{
    return static_cast<std::int64_t>(U64BE());
}
float ByteReader::F32BE()
{
    return std::bit_cast<float>(U32BE());
}
double ByteReader::F64BE()
{
    return std::bit_cast<double>(U64BE());
}

bool ByteReader::Bytes(void* out, std::size_t n)
{
    const std::uint8_t* p = nullptr;
    if (!Claim(n, p))
    {
        // A null out is accepted: the bytes are then only skipped, or the failure only recorded.
        if (out != nullptr && n != 0)
            std::memset(out, 0, n);
        return false;
    }
    if (out != nullptr && n != 0)
        std::memcpy(out, p, n);
    return true;
}

std::span<const std::uint8_t> ByteReader::View(std::size_t n)
{
    const std::uint8_t* p = nullptr;
    if (!Claim(n, p))
        return {};
    return {p, n};
}

ByteReader ByteReader::Take(std::size_t n)
{
    const std::uint8_t* p = nullptr;
    if (!Claim(n, p))
    {
        // A default reader counts as good, so the flag is set by hand; otherwise the caller's Ok()
        // check on the sub-reader would pass.
        ByteReader failed;
        failed.failed_ = true;
        return failed;
    }
    return ByteReader(p, n);
}

ByteReader ByteReader::Sub(std::size_t offset, std::size_t length) const
{
    // offset <= size and length <= size - offset: the range is checked without an addition.
    if (failed_ || offset > size_ || length > size_ - offset)
    {
        ByteReader failed;
        failed.failed_ = true;
        return failed;
    }
    return ByteReader(data_ + offset, length);
}

bool ByteReader::Skip(std::size_t n)
{
    const std::uint8_t* p = nullptr;
    return Claim(n, p);
}

bool ByteReader::Seek(std::size_t position)
{
    // Even a valid position is refused after a failure, so seeking back cannot clear the error.
    if (failed_ || position > size_)
    {
        failed_ = true;
        return false;
    }
    position_ = position;
    return true;
}

std::string_view ByteReader::CString()
{
    if (failed_)
        return {};
    const std::size_t remaining = size_ - position_;
    // With nothing left, data_ may be null, so memchr is not called.
    const void* nul = remaining != 0 ? std::memchr(data_ + position_, 0, remaining) : nullptr;
    if (nul == nullptr)
    {
        failed_ = true;
        return {};
    }
    const auto* start = reinterpret_cast<const char*>(data_ + position_);
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (data_ + position_));
    // The extra 1 steps over the NUL: "ab" at position 4 returns length 2 and leaves position 7.
    position_ += length + 1;
    return {start, length};
}

std::string_view ByteReader::FixedString(std::size_t n)
{
    const std::uint8_t* p = nullptr;
    // A zero-length field succeeds but returns early, since p may be null for an empty reader.
    if (!Claim(n, p) || n == 0)
        return {};
    const void* nul = std::memchr(p, 0, n);
    // The cursor has already passed the whole field: "AB" padded with two NULs in a 4-byte field
    // gives length 2 but advances 4.
    const std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : n;
    return {reinterpret_cast<const char*>(p), length};
}
