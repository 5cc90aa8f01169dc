/*
 * Finds layer objects by the CRC-32 of their name and runs a native through its table row, packing
 * the argument words into bytes and returning its value and fault flag.
 */
#include "VELT/NativeTestSupport.h"

#include "Common/NameHash.h"

CVELT_LayerObj* ObjectNamed(CVELT_Layer* layer, const char* name)
{
    return layer ? layer->FindObjectById(Crc32_Key(name)) : nullptr;
}

NativeResult CallNative(const char* name, std::vector<std::uint32_t> words, ScriptSpace* space)
{
    const std::uint32_t id = velt::NativeIdOf(name);
    EXPECT_NE(id, 0u) << name;
    const NativeEntry* row = nullptr;
    for (const NativeEntry& e : FENatives::Table())
        if (e.id == id && e.kind == 0)
            row = &e;
    NativeResult r;
    if (!row || !row->function)
    {
        // An unknown name fails the test here, and the caller gets value 0, not faulted.
        ADD_FAILURE() << name << " has no function";
        return r;
    }
    std::vector<std::uint8_t> bytes(4 * words.size());
    // Words are packed low byte first on any host: 0x100 becomes 00 01 00 00.
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<std::uint8_t>(words[i] >> (8 * k));
    NativeCall c;
    c.words = bytes.data();
    c.count = static_cast<std::uint32_t>(words.size());
    c.space = space;
    c.nativeId = id;
    r.value = row->function(c);
    r.faulted = c.faulted;
    return r;
}
