// Bounded bit readers and the variable-length code tables that the movie decoders and the
// loading-screen image decoder share.
//
// A reader is made over a view taken from the ByteReader of a chunk payload. It never looks outside
// that view: bits past the end read as zeros and set the end flag, so a cut stream ends cleanly. Two
// byte orders: MPEG streams are plain bytes, most significant bit first; the intra-frame codec packs
// its bits into 32-bit little-endian words, each word most significant bit first.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

template <bool kWords> class MovieBitReaderT
{
public:
    MovieBitReaderT() { Refill(0); }
    explicit MovieBitReaderT(std::span<const std::uint8_t> data)
        : data_(data.data()), bits_(kWords ? (data.size() / 4) * 32 : data.size() * 8)
    {
        Refill(0);
    }

    // The next n bits (0..32) without consuming them; zeros past the end.
    std::uint32_t Show(int n) const
    {
        if ((pos_ >> 3) - cacheByte_ > 3)
            Refill(pos_ >> 3);
        const unsigned bit = static_cast<unsigned>(pos_ - cacheByte_ * 8); // 0..31
        return static_cast<std::uint32_t>(((cache_ << bit) >> 1) >> (63 - n));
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
    // Moves to bit `bit` (forward or back; past the end reads zeros).
    void SeekBit(std::size_t bit) { pos_ = bit; }
    std::size_t SizeBits() const { return bits_; }
    // The bytes read (SizeBits() / 8 of them, in the reader's byte order).
    const std::uint8_t* Data() const { return data_; }

private:
    // Loads the eight bytes from `byte` on (the word reader: from the word holding it) into the
    // cache, most significant first; bytes past the end are zeros.
    void Refill(std::size_t byte) const
    {
        if constexpr (kWords)
            byte &= ~std::size_t{3};
        cacheByte_ = byte;
        const std::size_t size = bits_ / 8;
        std::uint64_t v = 0;
        if (byte <= size && size - byte >= 8)
        {
            if constexpr (kWords)
            {
                std::uint32_t w[2];
                std::memcpy(w, data_ + byte, 8);
                v = (std::uint64_t{LittleWord(w[0])} << 32) | LittleWord(w[1]);
            }
            else
            {
                std::memcpy(&v, data_ + byte, 8);
                v = BigEndian(v);
            }
        }
        else
            for (std::size_t i = 0; i < 8; ++i)
                v = (v << 8) | Byte(byte + i);
        cache_ = v;
    }
    static std::uint64_t BigEndian(std::uint64_t v)
    {
        if constexpr (std::endian::native == std::endian::little)
            return __builtin_bswap64(v);
        else
            return v;
    }
    static std::uint32_t LittleWord(std::uint32_t v)
    {
        if constexpr (std::endian::native == std::endian::little)
            return v;
        else
            return __builtin_bswap32(v);
    }
    std::uint8_t Byte(std::size_t i) const
    {
        if (i >= bits_ / 8)
            return 0;
        if constexpr (kWords)
            return data_[(i & ~std::size_t{3}) + 3 - (i & 3)];
        else
            return data_[i];
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t bits_ = 0;
    std::size_t pos_ = 0;
    mutable std::uint64_t cache_ = 0; // bytes cacheByte_ .. cacheByte_ + 7, first byte highest
    mutable std::size_t cacheByte_ = 0;
};

using MovieByteBits = MovieBitReaderT<false>;
using MovieWordBits = MovieBitReaderT<true>;

// A byte reader's bits for a coefficient loop: the unread bits left-aligned in a 64-bit window,
// reloaded from the data when fewer than 32 remain in it, so a look is one shift. Past the end of the
// data the bits are zeros, as in the reader. Kept as a local next to a MovieByteBits so its state
// lives in registers; SeekBit(Position()) hands the position back.
class MovieWindowBits
{
public:
    explicit MovieWindowBits(const MovieByteBits& b)
        : data_(b.Data()), bytes_(b.SizeBits() / 8), end_(b.SizeBits()), pos_(b.Position())
    {
        Load();
    }
    // The next n bits (0..32).
    std::uint32_t Show(int n)
    {
        if (valid_ < 32)
            Load();
        return static_cast<std::uint32_t>((window_ >> 1) >> (63 - n));
    }
    // Consumes n bits (at most the 32 of the last look).
    void Skip(int n)
    {
        window_ <<= n;
        valid_ -= n;
        pos_ += static_cast<std::size_t>(n);
    }
    std::uint32_t Get(int n)
    {
        const std::uint32_t v = Show(n);
        Skip(n);
        return v;
    }
    std::uint32_t Get1() { return Get(1); }
    bool Ended() const { return pos_ > end_; }
    std::size_t Position() const { return pos_; }

private:
    void Load()
    {
        const std::size_t byte = pos_ >> 3;
        std::uint64_t v = 0;
        if (byte < bytes_ && bytes_ - byte >= 8)
        {
            std::memcpy(&v, data_ + byte, 8);
            if constexpr (std::endian::native == std::endian::little)
                v = __builtin_bswap64(v);
        }
        else
            for (std::size_t i = 0; i < 8; ++i)
                v = (v << 8) | (byte + i < bytes_ ? data_[byte + i] : 0u);
        const int skip = static_cast<int>(pos_ & 7);
        window_ = v << skip;
        valid_ = 64 - skip;
    }

    const std::uint8_t* data_;
    std::size_t bytes_, end_, pos_;
    std::uint64_t window_ = 0;
    int valid_ = 0;
};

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
// The code list of a coefficient table (one: intra_vlc_format 1), for writers that code with it.
std::span<const MovieVlcCode> MovieDctCodeList(bool tableOne);

// The coefficient tables for decoding a code and its sign from one look at 32 bits. Codes whose
// first six bits are not all zero are at most nine bits long and are found by those nine bits;
// the rest by the ten bits after the six zeros. Built from the 16-bit tables above.
constexpr std::uint8_t kDctRunEnd = 64, kDctRunEscape = 65, kDctRunInvalid = 66;
struct MovieDctCode
{
    std::uint8_t run;    // 0..31, or one of the kDctRun values above
    std::uint8_t length; // of the code, without its sign bit
    std::int16_t level;  // magnitude
};
struct MovieDctCodes
{
    MovieDctCode top[512];
    MovieDctCode low[1024];
};
// Coefficient table zero or one (thread-safe, built on first use).
const MovieDctCodes& MovieDctLookup(bool tableOne);

// What MovieDctRead found.
enum class MovieDct
{
    Coefficient, // run, level (magnitude, 0 for an escaped zero) and sign set
    EndOfBlock,
    Invalid // no code matches; nothing consumed
};
// Reads one coefficient code with its sign, or an escape (six bits of run, then an 8-bit MPEG-1
// level with its 0 and 128 extensions, or with kMpeg2 a 12-bit two's-complement level), from one
// look at 32 bits.
template <bool kMpeg2, class Window>
inline MovieDct MovieDctRead(Window& r, const MovieDctCodes& codes, int* run, int* level, bool* negative)
{
    const std::uint32_t w = r.Show(32);
    const MovieDctCode& e = w >= 0x04000000u ? codes.top[w >> 23] : codes.low[(w >> 16) & 1023];
    if (e.run < kDctRunEnd)
    {
        *run = e.run;
        *level = e.level;
        *negative = (w >> (31 - e.length)) & 1;
        r.Skip(e.length + 1);
        return MovieDct::Coefficient;
    }
    if (e.run == kDctRunEnd)
    {
        r.Skip(e.length);
        return MovieDct::EndOfBlock;
    }
    if (e.run != kDctRunEscape)
        return MovieDct::Invalid;
    // Six bits of escape code, six of run, then the level.
    *run = static_cast<int>((w >> 20) & 63);
    int v;
    if constexpr (kMpeg2)
    {
        v = static_cast<int>((w >> 8) & 0xFFF);
        if (v & 0x800)
            v -= 4096;
        r.Skip(24);
    }
    else
    {
        const int b = static_cast<int>((w >> 12) & 0xFF);
        if (b == 0 || b == 128)
        {
            v = static_cast<int>((w >> 4) & 0xFF) - (b ? 256 : 0);
            r.Skip(28);
        }
        else
        {
            v = static_cast<std::int8_t>(b);
            r.Skip(20);
        }
    }
    *negative = v < 0;
    *level = v < 0 ? -v : v;
    return MovieDct::Coefficient;
}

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
