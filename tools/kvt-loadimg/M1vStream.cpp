/*
 * Moves one coded slice between an image with an 8-byte header and an MPEG elementary stream. Wrap
 * writes fixed headers through Bits and then copies the payload. Unwrap walks the start codes with
 * NextStartCode, checks the headers through a Reader and copies the slice's remaining bits behind
 * a new 8-byte header. Neither decodes a macroblock. The slice header takes 7 bits, so the payload
 * sits at a different bit offset in the two forms and is copied through bit writers, not as whole
 * bytes.
 */
#include "M1vStream.h"

#include "Common/ByteReader.h"

#include <cstring>

namespace
{

// Appends values most significant bit first. A new byte starts as zero, so Put has only the one
// bits to set.
class Bits
{
public:
    // Writes the low n bits of v and drops the higher ones: Put(6, 5) appends 00110.
    void Put(std::uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
        {
            if (used_ == 0)
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes.back() |= static_cast<std::uint8_t>(0x80 >> used_);
            used_ = (used_ + 1) & 7;
        }
    }
    void Align()
    {
        while (used_)
            Put(0, 1);
    }
    void StartCode(std::uint8_t code)
    {
        // A start code has to begin on a byte boundary, so an open byte is filled with zeros
        // first.
        Align();
        for (std::uint8_t b : {std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{1}, code})
            bytes.push_back(b);
    }
    std::vector<std::uint8_t> bytes;

private:
    // Bits taken in the last byte, 0..7; at 0 the next Put opens a new byte.
    int used_ = 0;
};

// A most-significant-bit-first reader over a byte range; reads past the end give zeros and fail.
class Reader
{
public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), bits_(n * 8) {}
    // The result holds the last 32 bits read, so a larger n, as in Unwrap's Get(62), only serves
    // to skip.
    std::uint32_t Get(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos_)
            v = (v << 1) | (pos_ < bits_ ? (p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u : 0u);
        return v;
    }
    bool Ok() const { return pos_ <= bits_; }
    std::size_t Position() const { return pos_; }

private:
    const std::uint8_t* p_;
    std::size_t bits_, pos_ = 0;
};

// The offset just past the next start-code prefix (00 00 01) at or after `from`, or 0 when none.
std::size_t NextStartCode(const std::vector<std::uint8_t>& s, std::size_t from)
{
    // The bound leaves room for a code byte after the prefix, so s[result] can be read. A real
    // result is at least 3, which frees 0 to mean none.
    for (std::size_t i = from; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
            return i + 3;
    return 0;
}

} // namespace

namespace M1vStream
{

bool Wrap(const std::vector<std::uint8_t>& image, int width, int height, std::vector<std::uint8_t>& out,
          std::string& error)
{
    ByteReader r(image.data(), image.size());
    r.Skip(4);
    // The low 20 bits give the size of the whole image with its 8 header bytes, hence the lower
    // limit of 8 below.
    const std::uint32_t size = r.U32() & 0xFFFFF;
    if (!r.Ok() || size < 8 || size > image.size())
    {
        error = "not image data (its header size lies outside the file)";
        return false;
    }
    Bits b;
    b.StartCode(0xB3); // sequence header
    b.Put(static_cast<std::uint32_t>(width), 12);
    b.Put(static_cast<std::uint32_t>(height), 12);
    b.Put(1, 4);        // square pixels
    b.Put(3, 4);        // 25 pictures a second
    b.Put(0x3FFFF, 18); // variable bit rate
    b.Put(1, 1);
    b.Put(20, 10);     // vbv buffer size
    b.Put(0, 3);       // not constrained, default matrices
    b.StartCode(0xB8); // group of pictures at 00:00:00.00, closed
    b.Put(0, 13);
    b.Put(1, 1);
    b.Put(0, 12);
    b.Put(1, 1);
    b.Put(0, 1);
    b.StartCode(0x00); // picture: temporal reference 0, I, no vbv delay
    b.Put(0, 10);
    b.Put(1, 3);
    b.Put(0xFFFF, 16);
    b.Put(0, 1);
    b.StartCode(0x01); // slice 1: quantiser code 6, no extra information
    b.Put(6, 5);
    b.Put(0, 1);
    b.Put(1, 1); // the first macroblock's address increment
    // The slice header is 5 + 1 + 1 = 7 bits (00110, 0, 1), so the first payload byte gives its
    // top bit to the byte already open and its other seven to the next.
    for (std::size_t i = 8; i < size; ++i)
        b.Put(image[i], 8);
    b.StartCode(0xB7);
    out = std::move(b.bytes);
    return true;
}

bool Unwrap(const std::vector<std::uint8_t>& s, bool mpeg2, std::vector<std::uint8_t>& out,
            std::uint32_t& flags, std::string& error)
{
    bool sequence = false, picture = false, pictureExtension = false, altTable = false;
    std::size_t sliceStart = 0, sliceEnd = 0;
    for (std::size_t at = NextStartCode(s, 0); at && at < s.size(); at = NextStartCode(s, at))
    {
        const std::uint8_t code = s[at];
        Reader r(s.data() + at + 1, s.size() - at - 1);
        if (code == 0xB3)
        {
            // 12 + 12 + 4 + 4 + 18 + 1 + 10 + 1 = 62 bits come before the flag for a loaded intra
            // matrix.
            r.Get(62);
            if (r.Get(1))
            {
                error = "the sequence loads its own intra matrix";
                return false;
            }
            sequence = true;
        }
        else if (code == 0xB5 && picture)
        {
            // Identifier 8 is the picture coding extension; other extensions are passed over.
            if (r.Get(4) != 8)
                continue;
            r.Get(16);
            const std::uint32_t dcPrecision = r.Get(2), structure = r.Get(2);
            r.Get(1);
            const std::uint32_t framePredFrameDct = r.Get(1), concealment = r.Get(1), qScaleType = r.Get(1);
            altTable = r.Get(1) != 0;
            const std::uint32_t alternateScan = r.Get(1);
            if (dcPrecision != 0 || structure != 3 || !framePredFrameDct || concealment || qScaleType ||
                alternateScan)
            {
                error = "the picture is not a frame of DC precision 0, linear quantiser and zigzag scan";
                return false;
            }
            pictureExtension = true;
        }
        else if (code == 0x00)
        {
            if (picture)
            {
                error = "the stream holds more than one picture";
                return false;
            }
            r.Get(10);
            if (r.Get(3) != 1)
            {
                error = "the picture is not an I picture";
                return false;
            }
            picture = true;
        }
        else if (code >= 0x01 && code <= 0xAF && picture)
        {
            if (sliceStart)
            {
                error = "the picture has more than one slice";
                return false;
            }
            if (r.Get(5) != 6 || r.Get(1) != 0)
            {
                error = "the slice's quantiser code is not 6, or it carries extra information";
                return false;
            }
            if (r.Get(1) != 1)
            {
                error = "the slice's first macroblock does not follow at increment 1";
                return false;
            }
            // A bit offset past the code byte and the 7 header bits just read: at = 40 gives 41 *
            // 8 + 7 = 335.
            sliceStart = (at + 1) * 8 + 7;
            // NextStartCode answers past the 3-byte prefix, so the slice ends 3 bytes earlier:
            // next = 103 gives bit 800. With no further start code it runs to the end of the
            // stream.
            const std::size_t next = NextStartCode(s, at + 1);
            sliceEnd = next ? (next - 3) * 8 : s.size() * 8;
        }
    }
    if (!sequence || !picture || !sliceStart || (mpeg2 && !pictureExtension))
    {
        error = mpeg2 ? "no MPEG-2 I picture with one slice" : "no MPEG-1 I picture with one slice";
        return false;
    }
    // The picture coding extension exists only in MPEG-2, so its presence tells the two formats
    // apart.
    if (!mpeg2 && pictureExtension)
    {
        error = "an MPEG-2 stream (use --mpeg2)";
        return false;
    }
    // Reserves the 8 header bytes; the size goes into the last four once it is known, and the
    // first four stay zero.
    Bits b;
    for (int i = 0; i < 8; ++i)
        b.Put(0, 8);
    Reader r(s.data(), s.size());
    r.Get(static_cast<int>(0)); // position 0
    for (std::size_t i = 0; i < sliceStart; i += 32)
        r.Get(static_cast<int>(std::min<std::size_t>(32, sliceStart - i)));
    for (std::size_t i = sliceStart; i < sliceEnd; ++i)
        b.Put(r.Get(1), 1);
    // Bits 335 to 800 are 465 bits, padded here to 59 bytes; with the header, out holds 67.
    b.Align();
    out = std::move(b.bytes);
    if (out.size() > 0xFFFFF)
    {
        error = "the slice is larger than the header's 20-bit size";
        return false;
    }
    const std::uint32_t size = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    flags = mpeg2 ? (altTable ? 0xE : 0x6) : 0;
    return true;
}

} // namespace M1vStream
