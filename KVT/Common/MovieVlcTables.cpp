// The code tables of MPEG-1 and MPEG-2 video, written as bit strings and expanded into look-up tables.
#include "Common/MovieBits.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Decodes the variable-length codes through flat arrays: the next bits of the stream, taken as a
// number, index a slot that gives both the value and how many bits to consume. Build expands a
// list of bit strings into such an array, and Built owns the arrays for the life of the program.
// MovieVlcs creates them at its first call. MovieDctLookup then condenses the two 16-bit
// coefficient tables into smaller pairs, calling MovieVlcs itself, so callers need no set-up
// order. The scan orders and quantiser tables are plain constants.
const std::uint8_t kMovZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                     12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                     35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                     58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Both scan tables turn a position in the coded order into a raster index, row * 8 + column.
// Position 2 is index 8 (row 1, column 0) in the zigzag but 16 (row 2, column 0) here, because
// this order runs down the columns sooner, which suits interlaced pictures. Each must hold every
// index from 0 to 63 once; a repeated index would leave another coefficient without a position.
const std::uint8_t kMovAlternateScan[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                            41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                            51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                            53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// Stored in raster order, not in scan order. The source lines do not match matrix rows: entries 0
// to 7 are the first row, entry 8 (16) starts the second, and entry 63 (83) is the highest
// frequency in both directions.
const std::uint8_t kMovDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Maps the five-bit quantiser scale code of MPEG-2 to a scale when the non-linear scale is
// selected. Steps grow with the code: 1 up to scale 8, 2 up to 24, 4 up to 56 and 8 up to 112.
// Code 17, for example, gives 28.
const std::uint8_t kMovNonLinearQuant[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10, 12,
                                             14, 16, 18, 20, 22, 24, 28, 32, 36,  40, 44,
                                             48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

namespace
{
// Packs a run of zeros and the level after it into one table value. The run must stay below 64 or
// it would spill into the level; the largest in these lists is 31. Levels are magnitudes, as the
// sign is a separate bit after the code in the stream.
constexpr int RL(int run, int level)
{
    // RL(2, 1) is 2 | 64 = 66. DctEntry takes the pair apart again through DctRun and DctLevel, so
    // those must match this layout.
    return run | (level << 6);
}

// The value is the number of bits of the DC difference that follow the code; 0 means that no such
// bits follow. The codes fill all 512 slots of the nine-bit table, so no bit pattern is invalid
// here.
const MovieVlcCode kDcLuma[] = {{"100", 0},     {"00", 1},       {"01", 2},         {"101", 3},
                                {"110", 4},     {"1110", 5},     {"11110", 6},      {"111110", 7},
                                {"1111110", 8}, {"11111110", 9}, {"111111110", 10}, {"111111111", 11}};

// Same meaning as the luma list, with codes up to ten bits. These too fill their table completely,
// leaving no invalid pattern among the 1024 slots.
const MovieVlcCode kDcChroma[] = {{"00", 0},       {"01", 1},        {"10", 2},          {"110", 3},
                                  {"1110", 4},     {"11110", 5},     {"111110", 6},      {"1111110", 7},
                                  {"11111110", 8}, {"111111110", 9}, {"1111111110", 10}, {"1111111111", 11}};

// Codes 14 to 16 bits long, shared by both coefficient tables.
#define KVT_DCT_LONG_CODES                                                                                   \
    {"00000000011111", RL(0, 16)}, {"00000000011110", RL(0, 17)}, {"00000000011101", RL(0, 18)},             \
        {"00000000011100", RL(0, 19)}, {"00000000011011", RL(0, 20)}, {"00000000011010", RL(0, 21)},         \
        {"00000000011001", RL(0, 22)}, {"00000000011000", RL(0, 23)}, {"00000000010111", RL(0, 24)},         \
        {"00000000010110", RL(0, 25)}, {"00000000010101", RL(0, 26)}, {"00000000010100", RL(0, 27)},         \
        {"00000000010011", RL(0, 28)}, {"00000000010010", RL(0, 29)}, {"00000000010001", RL(0, 30)},         \
        {"00000000010000", RL(0, 31)}, {"000000000011000", RL(0, 32)}, {"000000000010111", RL(0, 33)},       \
        {"000000000010110", RL(0, 34)}, {"000000000010101", RL(0, 35)}, {"000000000010100", RL(0, 36)},      \
        {"000000000010011", RL(0, 37)}, {"000000000010010", RL(0, 38)}, {"000000000010001", RL(0, 39)},      \
        {"000000000010000", RL(0, 40)}, {"000000000011111", RL(1, 8)}, {"000000000011110", RL(1, 9)},        \
        {"000000000011101", RL(1, 10)}, {"000000000011100", RL(1, 11)}, {"000000000011011", RL(1, 12)},      \
        {"000000000011010", RL(1, 13)}, {"000000000011001", RL(1, 14)}, {"0000000000010011", RL(1, 15)},     \
        {"0000000000010010", RL(1, 16)}, {"0000000000010001", RL(1, 17)}, {"0000000000010000", RL(1, 18)},   \
        {"0000000000010100", RL(6, 3)}, {"0000000000011010", RL(11, 2)}, {"0000000000011001", RL(12, 2)},    \
        {"0000000000011000", RL(13, 2)}, {"0000000000010111", RL(14, 2)}, {"0000000000010110", RL(15, 2)},   \
        {"0000000000010101", RL(16, 2)}, {"0000000000011111", RL(27, 1)}, {"0000000000011110", RL(28, 1)},   \
        {"0000000000011101", RL(29, 1)}, {"0000000000011100", RL(30, 1)},                                    \
    {                                                                                                        \
        "0000000000011011", RL(31, 1)                                                                        \
    }

// In a non-intra block the first coefficient may be coded as "1" for run 0, level 1, since a block
// cannot begin with its end. That short form is absent here: it is a prefix of "10" and "11" and
// would make Build abort. The reader of the first coefficient has to treat it separately.
const MovieVlcCode kDctZero[] = {{"10", kDctEndOfBlock},
                                 {"11", RL(0, 1)},
                                 {"011", RL(1, 1)},
                                 {"0100", RL(0, 2)},
                                 {"0101", RL(2, 1)},
                                 {"00101", RL(0, 3)},
                                 {"00111", RL(3, 1)},
                                 {"00110", RL(4, 1)},
                                 {"000110", RL(1, 2)},
                                 {"000111", RL(5, 1)},
                                 {"000101", RL(6, 1)},
                                 {"000100", RL(7, 1)},
                                 {"0000110", RL(0, 4)},
                                 {"0000100", RL(2, 2)},
                                 {"0000111", RL(8, 1)},
                                 {"0000101", RL(9, 1)},
                                 {"000001", kDctEscape},
                                 {"00100110", RL(0, 5)},
                                 {"00100001", RL(0, 6)},
                                 {"00100101", RL(1, 3)},
                                 {"00100100", RL(3, 2)},
                                 {"00100111", RL(10, 1)},
                                 {"00100011", RL(11, 1)},
                                 {"00100010", RL(12, 1)},
                                 {"00100000", RL(13, 1)},
                                 {"0000001010", RL(0, 7)},
                                 {"0000001100", RL(1, 4)},
                                 {"0000001011", RL(2, 3)},
                                 {"0000001111", RL(4, 2)},
                                 {"0000001001", RL(5, 2)},
                                 {"0000001110", RL(14, 1)},
                                 {"0000001101", RL(15, 1)},
                                 {"0000001000", RL(16, 1)},
                                 {"000000011101", RL(0, 8)},
                                 {"000000011000", RL(0, 9)},
                                 {"000000010011", RL(0, 10)},
                                 {"000000010000", RL(0, 11)},
                                 {"000000011011", RL(1, 5)},
                                 {"000000010100", RL(2, 4)},
                                 {"000000011100", RL(3, 3)},
                                 {"000000010010", RL(4, 3)},
                                 {"000000011110", RL(6, 2)},
                                 {"000000010101", RL(7, 2)},
                                 {"000000010001", RL(8, 2)},
                                 {"000000011111", RL(17, 1)},
                                 {"000000011010", RL(18, 1)},
                                 {"000000011001", RL(19, 1)},
                                 {"000000010111", RL(20, 1)},
                                 {"000000010110", RL(21, 1)},
                                 {"0000000011010", RL(0, 12)},
                                 {"0000000011001", RL(0, 13)},
                                 {"0000000011000", RL(0, 14)},
                                 {"0000000010111", RL(0, 15)},
                                 {"0000000010110", RL(1, 6)},
                                 {"0000000010101", RL(1, 7)},
                                 {"0000000010100", RL(2, 5)},
                                 {"0000000010011", RL(3, 4)},
                                 {"0000000010010", RL(5, 3)},
                                 {"0000000010001", RL(9, 2)},
                                 {"0000000010000", RL(10, 2)},
                                 {"0000000011111", RL(22, 1)},
                                 {"0000000011110", RL(23, 1)},
                                 {"0000000011101", RL(24, 1)},
                                 {"0000000011100", RL(25, 1)},
                                 {"0000000011011", RL(26, 1)},
                                 KVT_DCT_LONG_CODES};

// The alternative list that MPEG-2 can select for intra blocks. It favours large levels without a
// run: RL(0, 15) takes 8 bits here against 13 in kDctZero, while the end of block grows from 2
// bits to 4. A block decoded with the wrong list therefore loses its place in the stream.
const MovieVlcCode kDctOne[] = {{"0110", kDctEndOfBlock},
                                {"10", RL(0, 1)},
                                {"010", RL(1, 1)},
                                {"110", RL(0, 2)},
                                {"00101", RL(2, 1)},
                                {"0111", RL(0, 3)},
                                {"00111", RL(3, 1)},
                                {"000110", RL(4, 1)},
                                {"00110", RL(1, 2)},
                                {"000111", RL(5, 1)},
                                {"0000110", RL(6, 1)},
                                {"0000100", RL(7, 1)},
                                {"11100", RL(0, 4)},
                                {"0000111", RL(2, 2)},
                                {"0000101", RL(8, 1)},
                                {"1111000", RL(9, 1)},
                                {"000001", kDctEscape},
                                {"11101", RL(0, 5)},
                                {"000101", RL(0, 6)},
                                {"1111001", RL(1, 3)},
                                {"00100110", RL(3, 2)},
                                {"1111010", RL(10, 1)},
                                {"00100001", RL(11, 1)},
                                {"00100101", RL(12, 1)},
                                {"00100100", RL(13, 1)},
                                {"000100", RL(0, 7)},
                                {"00100111", RL(1, 4)},
                                {"11111100", RL(2, 3)},
                                {"11111101", RL(4, 2)},
                                {"000000100", RL(5, 2)},
                                {"000000101", RL(14, 1)},
                                {"000000111", RL(15, 1)},
                                {"0000001101", RL(16, 1)},
                                {"1111011", RL(0, 8)},
                                {"1111100", RL(0, 9)},
                                {"00100011", RL(0, 10)},
                                {"00100010", RL(0, 11)},
                                {"00100000", RL(1, 5)},
                                {"0000001100", RL(2, 4)},
                                {"000000011100", RL(3, 3)},
                                {"000000010010", RL(4, 3)},
                                {"000000011110", RL(6, 2)},
                                {"000000010101", RL(7, 2)},
                                {"000000010001", RL(8, 2)},
                                {"000000011111", RL(17, 1)},
                                {"000000011010", RL(18, 1)},
                                {"000000011001", RL(19, 1)},
                                {"000000010111", RL(20, 1)},
                                {"000000010110", RL(21, 1)},
                                {"11111010", RL(0, 12)},
                                {"11111011", RL(0, 13)},
                                {"11111110", RL(0, 14)},
                                {"11111111", RL(0, 15)},
                                {"0000000010110", RL(1, 6)},
                                {"0000000010101", RL(1, 7)},
                                {"0000000010100", RL(2, 5)},
                                {"0000000010011", RL(3, 4)},
                                {"0000000010010", RL(5, 3)},
                                {"0000000010001", RL(9, 2)},
                                {"0000000010000", RL(10, 2)},
                                {"0000000011111", RL(22, 1)},
                                {"0000000011110", RL(23, 1)},
                                {"0000000011101", RL(24, 1)},
                                {"0000000011100", RL(25, 1)},
                                {"0000000011011", RL(26, 1)},
                                KVT_DCT_LONG_CODES};
#undef KVT_DCT_LONG_CODES

// Distance to the next coded macroblock, 1 to 33 in one code. Each escape adds 33 and another code
// follows, so a distance of 40 is the escape and then "00010" for 7. Stuffing carries no distance
// and is skipped; it belongs to MPEG-1. Both special values must differ from 1 to 33 for the
// reader to tell them apart.
const MovieVlcCode kMbaInc[] = {{"1", 1},
                                {"011", 2},
                                {"010", 3},
                                {"0011", 4},
                                {"0010", 5},
                                {"00011", 6},
                                {"00010", 7},
                                {"0000111", 8},
                                {"0000110", 9},
                                {"00001011", 10},
                                {"00001010", 11},
                                {"00001001", 12},
                                {"00001000", 13},
                                {"00000111", 14},
                                {"00000110", 15},
                                {"0000010111", 16},
                                {"0000010110", 17},
                                {"0000010101", 18},
                                {"0000010100", 19},
                                {"0000010011", 20},
                                {"0000010010", 21},
                                {"00000100011", 22},
                                {"00000100010", 23},
                                {"00000100001", 24},
                                {"00000100000", 25},
                                {"00000011111", 26},
                                {"00000011110", 27},
                                {"00000011101", 28},
                                {"00000011100", 29},
                                {"00000011011", 30},
                                {"00000011010", 31},
                                {"00000011001", 32},
                                {"00000011000", 33},
                                {"00000001000", kMbaEscape},
                                {"00000001111", kMbaStuffing}};

// The macroblock type values are sets of flags joined with |. With only "1" and "01" in use, the
// two-bit table keeps slot 0 empty, so "00" reads as invalid.
const MovieVlcCode kMbTypeI[] = {{"1", kMbIntra}, {"01", kMbQuant | kMbIntra}};
// Pattern without forward means coefficients but no motion vector in the stream; forward without
// pattern means a vector but no coefficients. Six zero bits match no code.
const MovieVlcCode kMbTypeP[] = {{"1", kMbForward | kMbPattern},
                                 {"01", kMbPattern},
                                 {"001", kMbForward},
                                 {"00011", kMbIntra},
                                 {"00010", kMbQuant | kMbForward | kMbPattern},
                                 {"00001", kMbQuant | kMbPattern},
                                 {"000001", kMbQuant | kMbIntra}};
// The direction flags say which vectors follow. In all three type lists the quantiser flag stands
// only beside pattern or intra, because a new quantiser scale matters only when coefficients
// follow.
const MovieVlcCode kMbTypeB[] = {{"10", kMbForward | kMbBackward},
                                 {"11", kMbForward | kMbBackward | kMbPattern},
                                 {"010", kMbBackward},
                                 {"011", kMbBackward | kMbPattern},
                                 {"0010", kMbForward},
                                 {"0011", kMbForward | kMbPattern},
                                 {"00011", kMbIntra},
                                 {"00010", kMbQuant | kMbForward | kMbBackward | kMbPattern},
                                 {"000011", kMbQuant | kMbForward | kMbPattern},
                                 {"000010", kMbQuant | kMbBackward | kMbPattern},
                                 {"000001", kMbQuant | kMbIntra}};

// The value is a six-bit mask with one bit per block, the highest for the first luma block. The
// shortest code stands for 60, binary 111100: all four luma blocks and neither chroma block.
// Pattern 0 is meant for the MPEG-2 chroma formats with more than six blocks, whose further
// pattern bits follow. Nine zero bits are the one invalid pattern.
const MovieVlcCode kCbp[] = {
    {"111", 60},       {"1101", 4},       {"1100", 8},       {"1011", 16},      {"1010", 32},
    {"10011", 12},     {"10010", 48},     {"10001", 20},     {"10000", 40},     {"01111", 28},
    {"01110", 44},     {"01101", 52},     {"01100", 56},     {"01011", 1},      {"01010", 61},
    {"01001", 2},      {"01000", 62},     {"001111", 24},    {"001110", 36},    {"001101", 3},
    {"001100", 63},    {"0010111", 5},    {"0010110", 9},    {"0010101", 17},   {"0010100", 33},
    {"0010011", 6},    {"0010010", 10},   {"0010001", 18},   {"0010000", 34},   {"00011111", 7},
    {"00011110", 11},  {"00011101", 19},  {"00011100", 35},  {"00011011", 13},  {"00011010", 49},
    {"00011001", 21},  {"00011000", 41},  {"00010111", 14},  {"00010110", 50},  {"00010101", 22},
    {"00010100", 42},  {"00010011", 15},  {"00010010", 51},  {"00010001", 23},  {"00010000", 43},
    {"00001111", 25},  {"00001110", 37},  {"00001101", 26},  {"00001100", 38},  {"00001011", 29},
    {"00001010", 45},  {"00001001", 53},  {"00001000", 57},  {"00000111", 30},  {"00000110", 46},
    {"00000101", 54},  {"00000100", 58},  {"000000111", 31}, {"000000110", 47}, {"000000101", 55},
    {"000000100", 59}, {"000000011", 27}, {"000000010", 39}, {"000000001", 0}};

// Only magnitudes from 0 to 16 are listed. For a nonzero one the sign is the next bit in the
// stream, which the length in the table does not include. The ten-bit patterns below 12 match no
// code and stay invalid.
const MovieVlcCode kMotionCode[] = {
    {"1", 0},           {"01", 1},          {"001", 2},         {"0001", 3},        {"000011", 4},
    {"0000101", 5},     {"0000100", 6},     {"0000011", 7},     {"000001011", 8},   {"000001010", 9},
    {"000001001", 10},  {"0000010001", 11}, {"0000010000", 12}, {"0000001111", 13}, {"0000001110", 14},
    {"0000001101", 15}, {"0000001100", 16}};

// Small correction to a vector in dual-prime prediction. Unlike the motion codes, these include
// the sign, so the stored value has to be a signed type.
const MovieVlcCode kDmvector[] = {{"0", 0}, {"10", 1}, {"11", -1}};

// Fills store with one slot for each pattern of the longest code's width and returns a table that
// points into it. The caller must keep store alive and unchanged for as long as the table is used.
// The array is taken by reference so that its size is deduced from the list.
template <std::size_t N> MovieVlcTable Build(const MovieVlcCode (&codes)[N], std::vector<MovieVlc>& store)
{
    // The index width comes from the list itself, so adding a longer code widens the table, and
    // each further bit doubles its size.
    int bits = 0;
    for (const MovieVlcCode& c : codes)
        bits = std::max(bits, static_cast<int>(std::strlen(c.code)));
    // Length 0 marks a slot that no code has claimed. The clash test below relies on it while
    // filling, and decoding relies on it later to detect invalid bits.
    store.assign(std::size_t{1} << bits, MovieVlc{0, 0});
    for (const MovieVlcCode& c : codes)
    {
        const int len = static_cast<int>(std::strlen(c.code));
        // The first character becomes the highest bit, matching the order in which bits arrive.
        // Any character other than '1' counts as a zero.
        std::uint32_t v = 0;
        for (int i = 0; i < len; ++i)
            v = (v << 1) | (c.code[i] == '1' ? 1u : 0u);
        // A code shorter than the index owns every slot that begins with it, whatever the
        // remaining bits are. In kDcLuma, nine bits wide, "01" gives v = 1, first = 128 and count
        // = 128, so slots 128 to 255 all return value 2 and length 2. A code of full width owns
        // one slot.
        const std::uint32_t first = v << (bits - len), count = 1u << (bits - len);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // This works in either order of the list, since whichever code comes second meets the
            // slot already taken; a repeated code is caught too. A code left out of a list is not
            // noticed here: its slots just keep length 0.
            if (store[first + i].length != 0)
                std::abort(); // two codes share a prefix: the table above is mistyped
            // The narrowing fits the packed pairs: the largest is RL(0, 40), which is 2560, and no
            // code is longer than 16 bits.
            store[first + i] = MovieVlc{static_cast<std::int16_t>(c.value), static_cast<std::uint8_t>(len)};
        }
    }
    return MovieVlcTable{bits, store.data()};
}

// Keeps the slot arrays together with the tables that point into them. A copy would have tables
// still pointing at the arrays of the first object, so the single instance is handed out by
// reference.
struct Built
{
    // One array for each list. Sharing an index between two tables would overwrite the first one's
    // slots and could free the memory it points to.
    std::vector<MovieVlc> store[11];
    MovieVlcTables tables;
    Built()
    {
        tables.dcLuma = Build(kDcLuma, store[0]);
        tables.dcChroma = Build(kDcChroma, store[1]);
        // The shared long codes make both coefficient tables 16 bits wide, 65536 slots each.
        // BuildDct depends on that width.
        tables.dctZero = Build(kDctZero, store[2]);
        tables.dctOne = Build(kDctOne, store[3]);
        tables.mbaInc = Build(kMbaInc, store[4]);
        tables.mbTypeI = Build(kMbTypeI, store[5]);
        tables.mbTypeP = Build(kMbTypeP, store[6]);
        tables.mbTypeB = Build(kMbTypeB, store[7]);
        tables.cbp = Build(kCbp, store[8]);
        tables.motionCode = Build(kMotionCode, store[9]);
        tables.dmvector = Build(kDmvector, store[10]);
    }
};
} // namespace

// Gives access to the expanded tables, building all of them at the first call. The reference stays
// valid until static objects are destroyed at exit.
const MovieVlcTables& MovieVlcs()
{
    // A local static is initialised once, even with several threads calling, and it is ready
    // whenever another initialiser needs it, as DctLookups does.
    static const Built built;
    return built.tables;
}

// Gives the bit strings themselves rather than the expanded slots, including the end-of-block and
// escape entries, whose values are not run and level pairs. The span refers to a static array, so
// nothing has to be freed.
std::span<const MovieVlcCode> MovieDctCodeList(bool tableOne)
{
    if (tableOne)
        return kDctOne;
    return kDctZero;
}

namespace
{
// Converts a general slot into one with the run and level already separated, which spares that
// work for each coefficient. The run field doubles as a marker for the end of block, the escape
// and invalid bits, so one test of it finds the special cases.
MovieDctCode DctEntry(const MovieVlc& v)
{
    // Must come first: an empty slot also holds the value 0, and only its length tells it from a
    // real entry.
    if (v.length == 0)
        return MovieDctCode{kDctRunInvalid, 0, 0};
    // The special values have to be caught before unpacking, which would turn them into a
    // meaningless pair. The length is kept because the reader still has to step over the code.
    if (v.value == kDctEndOfBlock)
        return MovieDctCode{kDctRunEnd, v.length, 0};
    // The run and level of an escape follow the code as fixed-length fields, so the length here
    // covers only the six-bit prefix.
    if (v.value == kDctEscape)
        return MovieDctCode{kDctRunEscape, v.length, 0};
    // For "0101" the stored 66 becomes run 2 and level 1, with length 4. The level is still
    // without its sign.
    return MovieDctCode{static_cast<std::uint8_t>(DctRun(v.value)), v.length,
                        static_cast<std::int16_t>(DctLevel(v.value))};
}

// Replaces 65536 slots by 512 + 1024 entries. A reader takes the next 16 bits: if they are 1024 or
// more, their upper nine bits index top; otherwise the first six bits are zero and the value
// itself indexes low.
void BuildDct(const MovieVlcTable& table, MovieDctCodes& out)
{
    // The shift by 7 and the bound of 1024 below are right only for a 16-bit index.
    if (table.bits != 16)
        std::abort(); // the coefficient codes are at most 16 bits long
    // Each i stands for the first nine bits, and i << 7 is the slot where the other seven are
    // zero. For a code of nine bits or fewer, all 128 slots sharing that beginning are equal, so
    // one represents them. "0100" appears at i = 128 to 159.
    for (int i = 0; i < 512; ++i)
    {
        out.top[i] = DctEntry(table.slots[i << 7]);
        // Entries below 8 are exempt because low answers for them. At i = 1 the slot is 128, which
        // holds the 13-bit code of RL(10, 2), yet other codes share the same nine bits.
        if (i >= 8 && out.top[i].length > 9)
            std::abort(); // a long code not starting with six zeros: the look-up above misses it
    }
    // Here all 16 bits count, so no two codes are merged. The halves meet exactly: the escape
    // "000001" starts at slot 1024, just past low, and is found in top at 8 to 15.
    for (int i = 0; i < 1024; ++i)
        out.low[i] = DctEntry(table.slots[i]);
}

// Holds converted copies of the entries, so decoding with them no longer touches the large tables.
struct DctLookups
{
    MovieDctCodes zero, one;
    DctLookups()
    {
        // Asking MovieVlcs for the source tables here makes sure they exist first, whichever
        // public function the program calls first.
        BuildDct(MovieVlcs().dctZero, zero);
        BuildDct(MovieVlcs().dctOne, one);
    }
};
} // namespace

// Returns the compact form of the same list that MovieDctCodeList names for the same flag: true
// for kDctOne, false for kDctZero.
const MovieDctCodes& MovieDctLookup(bool tableOne)
{
    // Both lookups are built together at the first call, whichever is asked for; later calls only
    // pick one.
    static const DctLookups lookups;
    return tableOne ? lookups.one : lookups.zero;
}
