// CSerialiser: the container shared by animation sets (".FAs") and trigger files (".BTF"), and
// the bounded reader of its stream block.
//
// A file is a 28-byte header {magic 0xD9CE785F, type flags, format version, data version,
// format sub-version, stream size, mapped size}, the mapped block (used in place: key data,
// addressed by offsets from the block's start) and the stream block (copied here with one
// terminating zero and read front to back). Every stream read is bounded by streamSize; a read
// past it fails the serialiser, and the failure is sticky, so a loader checks once per object.
#pragma once

#include "Common/ByteReader.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImD.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class AnimFileRequest;

constexpr std::uint32_t kSerialiserMagic = 0xD9CE785Fu;
constexpr std::uint32_t kSerialiserHeaderBytes = 28;
constexpr std::uint32_t kSerialiserTypeMask = 0x47F;
constexpr std::uint32_t kFileTypeAnimSet = 0x040;
constexpr std::uint32_t kFileTypeTriggers = 0x400;

struct SerialiserHeader
{
    std::uint32_t magic = 0;
    std::uint32_t typeFlags = 0;
    std::uint32_t formatVersion = 0;
    std::uint32_t dataVersion = 0;
    std::uint32_t subVersion = 0;
    std::uint32_t streamSize = 0;
    std::uint32_t mappedSize = 0;
};

class CSerialiser
{
public:
    CSerialiser() : m_aStream(1) {}
    CSerialiser(const CSerialiser&) = delete;
    CSerialiser& operator=(const CSerialiser&) = delete;

    // Reads and checks the header for a requested type; false with the reason when it fails.
    static bool CheckHeader(ByteReader& file, std::uint32_t requestedType, SerialiserHeader& header,
                            std::string* reason);

    // Fetches `name` of the AnimSys category and checks its header; takes the mapped block in
    // place and copies the stream block. With `request`, the file is fetched through it and
    // the request stays standing while a mapped block is taken (the caller owns it); without,
    // the fetch is released at once. False (reason set, no stream kept) on failure; a missing
    // file leaves the reason empty.
    bool Open(const char* name, std::uint32_t requestedType, std::span<const std::uint8_t>* mapped,
              AnimFileRequest* request, std::string* reason);
    // The same over bytes in memory (tests, tools, fuzzing).
    bool OpenBytes(std::span<const std::uint8_t> file, std::uint32_t requestedType,
                   std::span<const std::uint8_t>* mapped, std::string* reason);

    // Copies n bytes from the file reader as the stream (plus a zero byte). False, with nothing
    // kept, when n is 0, the reader holds fewer bytes or the allocation fails.
    bool LoadFromFile(ByteReader& file, std::uint32_t n);
    // Frees the stream.
    void ReleaseStream();
    // Reads the stream again from its start.
    void Rewind() { m_reader = ByteReader(m_aStream.data, streamSize); }

    // Stream values; each fails the serialiser (sticky) at the end of the stream.
    std::uint8_t ReadU8() { return m_reader.U8(); }
    std::uint32_t ReadU32() { return m_reader.U32(); }
    float ReadF32() { return m_reader.F32(); }
    // A u32 of which a 16-bit field keeps the low half.
    std::uint16_t ReadU16Field() { return static_cast<std::uint16_t>(m_reader.U32()); }
    // The bytes up to a zero byte that lies inside the stream (the terminating zero after the
    // stream does not count); empty and failed otherwise.
    std::string_view ReadInlineString() { return m_reader.CString(); }
    // A u8 presence flag, then an inline string; present is false for a zero flag.
    std::string_view ReadOptionalString(bool* present);

    bool Failed() const { return m_reader.Failed(); }
    void Fail() { m_reader.Fail(); }
    std::uint32_t BytesLeft() const { return static_cast<std::uint32_t>(m_reader.Remaining()); }
    ByteReader& Reader() { return m_reader; }

    std::uint32_t flags = 0; // bit 0: a stream block was read (dataVersion is valid)
    FlexArrayImD<std::uint8_t> m_aStream;
    std::uint32_t streamSize = 0;
    std::uint32_t dataVersion = 0;

private:
    ByteReader m_reader;
};
