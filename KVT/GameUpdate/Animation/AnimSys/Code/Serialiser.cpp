/*
 * Turns a packed file into two views: a mapped block left in place in the file's bytes, and a
 * stream block copied into an owned buffer. Opening by name fetches the bytes and hands them to
 * the in-memory path, which drops the previous stream, checks the header, takes the mapped block
 * and then copies the stream that follows it. The buffer, its size and the reader over it change
 * together, so values can be read only after an open that found a stream block.
 */
#include "GameUpdate/Animation/AnimSys/Code/Serialiser.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"

#include <cstdio>
#include <cstring>

namespace
{

std::string Format(const char* format, std::uint32_t a, std::uint32_t b = 0)
{
    // snprintf cuts text that would not fit, and ignores b when the format names only one value.
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Whether a (format version, sub-version) pair is accepted for a requested type.
bool VersionAccepted(std::uint32_t requested, std::uint32_t version, std::uint32_t sub)
{
    // The version rule hangs on the type the caller asked for: 0x400 needs 1/0, while 0x040 needs
    // 5/0.
    return ((requested & 0x001) && version == 54 && sub == 4) ||
           ((requested & 0x03E) && version == 40 && sub == 5) ||
           ((requested & 0x040) && version == 5 && sub == 0) ||
           ((requested & 0x400) && version == 1 && sub == 0);
}

void SetReason(std::string* reason, std::string text)
{
    if (reason)
        *reason = std::move(text);
}

} // namespace

bool CSerialiser::CheckHeader(ByteReader& file, std::uint32_t requestedType, SerialiserHeader& h,
                              std::string* reason)
{
    if (file.Remaining() < kSerialiserHeaderBytes)
    {
        SetReason(reason, Format("header needs 28 bytes, the file has %u",
                                 static_cast<std::uint32_t>(file.Remaining())));
        return false;
    }
    // The order of these reads is the file layout. Seven u32 values make exactly the 28 bytes
    // tested above, so none of them can run short.
    h.magic = file.U32();
    h.typeFlags = file.U32();
    h.formatVersion = file.U32();
    h.dataVersion = file.U32();
    h.subVersion = file.U32();
    h.streamSize = file.U32();
    h.mappedSize = file.U32();
    if (h.magic != kSerialiserMagic)
    {
        SetReason(reason, Format("wrong magic 0x%08X", h.magic));
        return false;
    }
    // Bits outside the mask 0x47F don't matter: 0x1400 passes as 0x400, but 0x440 is refused
    // because bit 0x040 is inside the mask.
    if ((h.typeFlags & kSerialiserTypeMask) != (requestedType & kSerialiserTypeMask))
    {
        SetReason(reason, Format("type flags 0x%04X are not of type 0x%04X", h.typeFlags, requestedType));
        return false;
    }
    if (!VersionAccepted(requestedType, h.formatVersion, h.subVersion))
    {
        SetReason(reason, Format("format version %u/%u is not accepted", h.formatVersion, h.subVersion));
        return false;
    }
    return true;
}

bool CSerialiser::OpenBytes(std::span<const std::uint8_t> bytes, std::uint32_t requestedType,
                            std::span<const std::uint8_t>* mapped, std::string* reason)
{
    if (mapped)
        *mapped = {};
    ReleaseStream();
    ByteReader file(bytes);
    SerialiserHeader h;
    if (!CheckHeader(file, requestedType, h, reason))
        return false;
    // The mapped block must be taken before the stream, because viewing it also moves the reader
    // to where the stream starts.
    if (h.mappedSize != 0)
    {
        const std::span<const std::uint8_t> block = file.View(h.mappedSize);
        if (file.Failed())
        {
            SetReason(reason,
                      Format("mapped block of %u bytes runs past the end of the file (%u left)", h.mappedSize,
                             static_cast<std::uint32_t>(bytes.size() - kSerialiserHeaderBytes)));
            return false;
        }
        if (mapped)
            *mapped = block;
    }
    // A file without a stream block still opens. The reader then stays empty, so a loader that
    // expects values fails on its first read.
    if (h.streamSize != 0)
    {
        flags |= 1u;
        dataVersion = h.dataVersion;
        if (!LoadFromFile(file, h.streamSize))
        {
            SetReason(reason, Format("stream block of %u bytes runs past the end of the file (%u left)",
                                     h.streamSize, static_cast<std::uint32_t>(file.Remaining())));
            return false;
        }
    }
    return true;
}

bool CSerialiser::Open(const char* name, std::uint32_t requestedType, std::span<const std::uint8_t>* mapped,
                       AnimFileRequest* request, std::string* reason)
{
    if (mapped)
        *mapped = {};
    // Cleared first so that an empty reason after a failure means the file was missing;
    // CFTriggerFile::Load relies on this.
    SetReason(reason, "");
    const void* data = nullptr;
    std::uint32_t size = 0;
    if (request)
    {
        request->Submit(AnimSys_GetFileCategory(), name);
        data = request->data;
        size = request->size;
    }
    else
        AnimSys_FetchFile(name, &data, &size);
    if (!data)
    {
        if (request)
            request->Release();
        return false;
    }
    // A local view is used because the request's fate depends on whether a mapped block exists,
    // even if the caller passed no pointer for it.
    std::span<const std::uint8_t> block;
    const bool ok = OpenBytes({static_cast<const std::uint8_t*>(data), size}, requestedType, &block, reason);
    // The request stands only while the set uses bytes of the file in place.
    if (request && (!ok || block.empty()))
        request->Release();
    // OpenBytes can fill the block and then fail on the stream, so the view is passed on only
    // after full success.
    if (mapped && ok)
        *mapped = block;
    return ok;
}

bool CSerialiser::LoadFromFile(ByteReader& file, std::uint32_t n)
{
    ReleaseStream();
    if (n == 0 || file.Remaining() < n)
        return false;
    // Summed in 64 bits: n = 0xFFFFFFFF gives 0x100000000 and is refused, where a 32-bit sum would
    // wrap to 0.
    const std::uint64_t withZero = std::uint64_t(n) + 1;
    if (withZero > 0xFFFFFFFFu || !m_aStream.Grow(AnimMemTag_Use("CSerialiser_LoadFromFile_m_aStream"),
                                                  static_cast<std::uint32_t>(withZero)))
        return false;
    if (!file.Bytes(m_aStream.data, n))
    {
        ReleaseStream();
        return false;
    }
    // The zero sits just past the reader's range: for n = 12 the array counts 13 bytes and the
    // reader sees 12.
    m_aStream.data[n] = 0;
    m_aStream.count = static_cast<std::uint32_t>(withZero);
    streamSize = n;
    m_reader = ByteReader(m_aStream.data, n);
    return true;
}

// The reader is reset too, since it points into the freed buffer. Strings returned as views into
// the stream end here as well.
void CSerialiser::ReleaseStream()
{
    m_aStream.Destroy();
    streamSize = 0;
    m_reader = ByteReader();
}

std::string_view CSerialiser::ReadOptionalString(bool* present)
{
    const bool has = m_reader.U8() != 0;
    // Settled before the text is read, so present can be true although the string then fails;
    // callers must test Failed() before using the result.
    if (present)
        *present = has && m_reader.Ok();
    if (!has)
        return {};
    return m_reader.CString();
}
