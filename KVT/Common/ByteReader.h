// ByteReader: a bounded, read-only cursor over bytes in memory, used by every file format reader.
//
// Numbers are assembled byte by byte (little-endian unless the name ends in BE), never by casting a
// pointer into the data. Every bound is checked as "n <= Remaining()", so no offset + size can
// wrap. A read that does not fit returns 0 (or an empty view), moves nothing, touches nothing
// outside the data and sets the reader's error, which is sticky: once failed, every later read
// also returns 0 and Seek/Skip refuse, so a loader can read a whole header and check Ok() once.
//
// The reader does not own the bytes; they must outlive it and every view or sub-reader taken
// from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

class ByteReader
{
public:
    // An empty reader (size 0, not failed).
    ByteReader() = default;
    ByteReader(const void* data, std::size_t size);
    explicit ByteReader(std::span<const std::uint8_t> data);

    // Little-endian fields.
    std::uint8_t U8();
    std::int8_t I8();
    std::uint16_t U16();
    std::int16_t I16();
    std::uint32_t U24(); // three bytes
    std::uint32_t U32();
    std::int32_t I32();
    std::uint64_t U64();
    std::int64_t I64();
    float F32();  // IEEE single, bit pattern as U32
    double F64(); // IEEE double, bit pattern as U64

    // Big-endian fields.
    std::uint16_t U16BE();
    std::int16_t I16BE();
    std::uint32_t U24BE();
    std::uint32_t U32BE();
    std::int32_t I32BE();
    std::uint64_t U64BE();
    std::int64_t I64BE();
    float F32BE();
    double F64BE();

    // Copies the next n bytes to out and advances; on failure out's n bytes are zeroed.
    bool Bytes(void* out, std::size_t n);

    // The next n bytes in place, advancing; empty on failure.
    std::span<const std::uint8_t> View(std::size_t n);

    // The next n bytes as a reader of their own, advancing; a failed empty reader on failure
    // (which also fails this one).
    ByteReader Take(std::size_t n);

    // A reader over [offset, offset + length) of the whole data, independent of the position.
    // When the range does not lie inside the data, the result is an empty reader that has failed;
    // this reader is unchanged. A failed reader gives only failed sub-readers.
    ByteReader Sub(std::size_t offset, std::size_t length) const;

    // Advances n bytes.
    bool Skip(std::size_t n);

    // Moves to an absolute position; Size() itself is allowed (at the end).
    bool Seek(std::size_t position);

    // A NUL-terminated string starting at the position; the NUL must lie inside the data. Returns
    // the text without its NUL and advances past the NUL; empty and failed when there is no NUL.
    std::string_view CString();

    // A fixed field of n bytes: the text up to its first NUL, or all n bytes when it has none.
    // Always advances n bytes when they fit.
    std::string_view FixedString(std::size_t n);

    std::size_t Position() const { return position_; }
    std::size_t Size() const { return size_; }
    std::size_t Remaining() const { return size_ - position_; }
    bool AtEnd() const { return position_ == size_; }

    // Whether no read has failed so far.
    bool Ok() const { return !failed_; }
    bool Failed() const { return failed_; }

    // Marks the reader failed: for a format reader that finds a value it cannot accept.
    void Fail() { failed_ = true; }

    // All the bytes, whatever the position.
    std::span<const std::uint8_t> Data() const { return {data_, size_}; }

private:
    // Points p at the next n bytes and advances; false (failing the reader) when they do not fit.
    bool Claim(std::size_t n, const std::uint8_t*& p);
    std::uint64_t ReadLE(std::size_t n);
    std::uint64_t ReadBE(std::size_t n);

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    bool failed_ = false;
};
