// Bounded bit readers and the variable-length code tables the two video decoders share.
//
// A reader is made over a view taken from the ByteReader of a chunk payload. It never looks outside
// that view: bits past the end read as zeros and set the end flag, so a cut stream ends cleanly. Two
// byte orders: MPEG streams are plain bytes, most significant bit first; the intra-frame codec packs
// its bits into 32-bit little-endian words, each word most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

template <bool kWords> class MovieBitReaderT
{
public:
    MovieBitReaderT() = default;
    explicit MovieBitReaderT(std::span<const std::uint8_t> data)
        : data_(data.data()), bits_(kWords ? (data.size() / 4) * 32 : data.size() * 8)
    {
    }

    // The next n bits (1..32) without consuming them; zeros past the end.
    std::uint32_t Show(int n) const
    {
        std::uint64_t v = 0;
        const std::size_t first = pos_ >> 3;
        for (std::size_t i = 0; i < 5; ++i)
            v = (v << 8) | Byte(first + i);
        const int bit = static_cast<int>(pos_ & 7);
        return static_cast<std::uint32_t>((v >> (40 - bit - n)) & ((std::uint64_t{1} << n) - 1));
    }
    void Skip(int n) { pos_ += static_cast<std::size_t>(n); }
    std::uint32_t Get(int n)
    {
        const std::uint32_t v = Show(n);
        Skip(n);
        return v;
    }
    std::uint32_t Get1() { return Get(1); }
    // True once a read has gone past the last bit.
    bool Ended() const { return pos_ > bits_; }
    // Bits not yet consumed (0 once ended).
    std::size_t Left() const { return pos_ >= bits_ ? 0 : bits_ - pos_; }
    std::size_t Position() const { return pos_; }
    void ByteAlign() { pos_ = (pos_ + 7) & ~std::size_t{7}; }
    std::size_t BytePosition() const { return pos_ >> 3; }
    void SeekByte(std::size_t byte) { pos_ = byte * 8; }
    std::size_t SizeBits() const { return bits_; }

private:
    std::uint8_t Byte(std::size_t i) const
    {
        if (i * 8 >= bits_)
            return 0;
        if constexpr (kWords)
            return data_[(i & ~std::size_t{3}) + 3 - (i & 3)];
        else
            return data_[i];
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t bits_ = 0;
    std::size_t pos_ = 0;
};

using MovieByteBits = MovieBitReaderT<false>;
using MovieWordBits = MovieBitReaderT<true>;

// One look-up slot: the code's value and its length in bits (0: no code starts with these bits).
struct MovieVlc
{
    std::int16_t value;
    std::uint8_t length;
};

// A decoding table over `bits` bits built from codes written as strings of '0' and '1'.
struct MovieVlcCode
{
    const char* code;
    int value;
};
struct MovieVlcTable
{
    int bits = 0;
    const MovieVlc* slots = nullptr;
    // Decodes one code; false (nothing consumed) when no code matches.
    template <class Reader> bool Read(Reader& r, int* value) const
    {
        const MovieVlc& e = slots[r.Show(bits)];
        if (e.length == 0)
            return false;
        r.Skip(e.length);
        *value = e.value;
        return true;
    }
};

// DCT coefficient codes: run in bits 0..5 and level in bits 6.. of the value (the sign bit that follows
// a code is not part of it), or one of these.
constexpr int kDctEndOfBlock = -1;
constexpr int kDctEscape = -2;
constexpr int DctRun(int value)
{
    return value & 63;
}
constexpr int DctLevel(int value)
{
    return value >> 6;
}

// The tables, built once on first use (thread-safe).
struct MovieVlcTables
{
    MovieVlcTable dcLuma;   // dct_dc_size_luminance
    MovieVlcTable dcChroma; // dct_dc_size_chrominance
    MovieVlcTable dctZero;  // coefficient table zero, "10" the end of block ("11" is run 0 level 1)
    MovieVlcTable dctOne;   // coefficient table one (intra_vlc_format 1)
    MovieVlcTable mbaInc;   // macroblock_address_increment; 34 escape, 35 stuffing
    MovieVlcTable mbTypeI, mbTypeP, mbTypeB;
    MovieVlcTable cbp;        // coded_block_pattern
    MovieVlcTable motionCode; // magnitude 0..16 (the sign bit follows nonzero codes)
    MovieVlcTable dmvector;   // -1, 0, 1
};
const MovieVlcTables& MovieVlcs();

constexpr int kMbaEscape = 34;
constexpr int kMbaStuffing = 35;

// macroblock_type flags.
constexpr int kMbQuant = 16;
constexpr int kMbForward = 8;
constexpr int kMbBackward = 4;
constexpr int kMbPattern = 2;
constexpr int kMbIntra = 1;

// Scans: position in scan order -> raster index (row * 8 + column).
extern const std::uint8_t kMovZigzag[64];
extern const std::uint8_t kMovAlternateScan[64];
// The default intra quantiser matrix, raster order.
extern const std::uint8_t kMovDefaultIntraMatrix[64];
// quantiser_scale for q_scale_type 1, by quantiser_scale_code.
extern const std::uint8_t kMovNonLinearQuant[32];
