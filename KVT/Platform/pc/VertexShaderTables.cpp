// The vertex-program tables: the 14 declarations as device tokens, the function blobs of our 43
// programs, and the table of (set, variant, declaration) combinations the game draws with.
#include "Platform/pc/Scene_local.h"

#include <array>

namespace
{

constexpr std::uint32_t kStream0 = 0x20000000u;
constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
constexpr std::uint32_t kFloat2 = 1;
constexpr std::uint32_t kFloat3 = 2;
constexpr std::uint32_t kFloat4 = 3;
constexpr std::uint32_t kColour = 4; // B, G, R, A bytes, normalised
constexpr std::uint32_t kShort2 = 6; // signed, not normalised

constexpr std::uint32_t Reg(std::uint32_t reg, std::uint32_t type)
{
    return 0x40000000u | (type << 16) | reg;
}

// Variants the draw path selects (the others are never chosen).
constexpr bool Selectable(int variant)
{
    return variant != 1 && variant != 11 && variant != 14;
}

// Declarations of each set's slotted formats: set 0 draws vertices with a colour, set 1 without.
constexpr bool SlotOfSet(int set, int declaration)
{
    constexpr int kSet0[] = {0, 1, 2, 3, 8, 9};
    constexpr int kSet1[] = {4, 5, 6, 7, 10, 11};
    for (int d : set == 0 ? kSet0 : kSet1)
        if (d == declaration)
            return true;
    return false;
}

// The usage table: every combination the selection can reach (the 16 selectable variants of each
// slotted declaration in its own set, 192), and beside them the remaining variants of those
// declarations, every variant of declarations 12 and 13 in both sets, and in the other set
// variants 0, 4 and 16 of each slotted declaration and variant 8 of declaration 0: 341 in all.
constexpr std::array<std::uint8_t, SceneLocal::kCombinations> MakeUsage()
{
    std::array<std::uint8_t, SceneLocal::kCombinations> t{};
    for (int set = 0; set < SceneLocal::kSets; ++set)
        for (int v = 0; v < SceneLocal::kVariants; ++v)
            for (int d = 0; d < SceneLocal::kDeclarations; ++d)
            {
                const bool own = d < 12 && SlotOfSet(set, d);
                const bool other = d < 12 && !own;
                bool used = own || d >= 12;
                if (other)
                    used = v == 0 || v == 4 || v == 16 || (v == 8 && d == 0);
                t[static_cast<std::size_t>((set * SceneLocal::kVariants + v) * SceneLocal::kDeclarations +
                                           d)] = used ? 1 : 0;
            }
    return t;
}

constexpr std::array<std::uint8_t, SceneLocal::kCombinations> kUsage = MakeUsage();

constexpr int CountUsed()
{
    int n = 0;
    for (std::uint8_t b : kUsage)
        n += b;
    return n;
}
static_assert(CountUsed() == 341);

constexpr int CountReachable()
{
    int n = 0;
    for (int set = 0; set < SceneLocal::kSets; ++set)
        for (int v = 0; v < SceneLocal::kVariants; ++v)
            for (int d = 0; d < 12; ++d)
                if (Selectable(v) && SlotOfSet(set, d))
                    n += kUsage[static_cast<std::size_t>(
                        (set * SceneLocal::kVariants + v) * SceneLocal::kDeclarations + d)];
    return n;
}
static_assert(CountReachable() == 192);

struct DeclarationTable
{
    std::uint32_t tokens[SceneLocal::kDeclarations][SceneLocal::kDeclarationWords];
};

constexpr DeclarationTable kShippedDeclarations = {{
    {kStream0, Reg(0, kFloat3), Reg(1, kColour), Reg(2, kColour), Reg(3, kShort2), kEnd},
    {kStream0, Reg(0, kFloat3), Reg(1, kColour), Reg(2, kColour), Reg(3, kFloat2), kEnd},
    {kStream0, Reg(0, kFloat3), Reg(1, kFloat3), Reg(2, kColour), Reg(3, kShort2), kEnd},
    {kStream0, Reg(0, kFloat3), Reg(1, kFloat3), Reg(2, kColour), Reg(3, kFloat2), kEnd},
    {kStream0, Reg(0, kFloat3), Reg(1, kColour), Reg(3, kShort2), kEnd, 0},
    {kStream0, Reg(0, kFloat3), Reg(1, kColour), Reg(3, kFloat2), kEnd, 0},
    {kStream0, Reg(0, kFloat3), Reg(1, kFloat3), Reg(3, kShort2), kEnd, 0},
    {kStream0, Reg(0, kFloat3), Reg(1, kFloat3), Reg(3, kFloat2), kEnd, 0},
    {kStream0, Reg(0, kFloat3), Reg(2, kColour), Reg(3, kShort2), kEnd, 0},
    {kStream0, Reg(0, kFloat3), Reg(2, kColour), Reg(3, kFloat2), kEnd, 0},
    {kStream0, Reg(0, kFloat3), Reg(3, kShort2), kEnd, 0, 0},
    {kStream0, Reg(0, kFloat3), Reg(3, kFloat2), kEnd, 0, 0},
    {kStream0, Reg(0, kFloat3), Reg(2, kColour), kEnd, 0, 0},
    {kStream0, Reg(0, kFloat4), Reg(2, kColour), Reg(3, kFloat2), kEnd, 0},
}};

DeclarationTable g_declarations = kShippedDeclarations;

} // namespace

namespace SceneLocal
{

std::uint32_t (&g_declarationTokens)[kDeclarations][kDeclarationWords] = g_declarations.tokens;

const std::uint8_t* UsageTable()
{
    return kUsage.data();
}

const std::uint32_t kFixedDeclarations[kFixedShaders][kDeclarationWords] = {
    {kStream0, Reg(0, kFloat3), Reg(2, kColour), kEnd, 0, 0},
    {kStream0, Reg(0, kFloat3), Reg(1, kColour), Reg(2, kColour), Reg(3, kShort2), kEnd},
    {kStream0, Reg(0, kFloat4), Reg(1, kColour), Reg(2, kFloat2), kEnd, 0},
    {kStream0, Reg(0, kFloat3), Reg(3, kShort2), kEnd, 0, 0},
    {kStream0, Reg(0, kFloat3), Reg(3, kShort2), kEnd, 0, 0},
};

void ResetDeclarations()
{
    g_declarations = kShippedDeclarations;
}

const std::uint32_t* Program(std::uint32_t programId)
{
    static const std::array<std::array<std::uint32_t, 3>, kPrograms> kBlobs = []
    {
        std::array<std::array<std::uint32_t, 3>, kPrograms> b{};
        for (std::uint32_t i = 0; i < kPrograms; ++i)
            b[i] = {kProgramVersion, i, kProgramEnd};
        return b;
    }();
    return programId < kPrograms ? kBlobs[programId].data() : nullptr;
}

} // namespace SceneLocal
