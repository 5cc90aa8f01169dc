// libFuzzer target: serialized DataStore field records read one after another into a store that
// already holds a few fields, then every field read back. Nothing may read outside the input.
#include "Common/ByteReader.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/ScriptSpace.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto space = std::make_unique<ScriptSpace>();
    std::vector<std::uint8_t> pool(71680);
    DataStore& store = DataStore::Get();
    store.Open(pool.data(), static_cast<std::uint32_t>(pool.size()), *space);
    store.AddField(0x01B23891, 2, 1, 0);
    store.AddField(0x1527016B, 1, 15, 0);
    store.AddField(0xACFE6233, 0, 3, 0);
    std::vector<std::uint8_t> bytes(data, data + size);
    ByteReader reader(bytes);
    while (!reader.AtEnd() && store.ReadField(reader) != 0)
    {
    }
    std::uint32_t sum = 0;
    store.ForEachField(
        [&](const DataStoreField& f)
        {
            for (std::uint32_t i = 0; i <= f.count; ++i)
                sum += store.GetU8(f.id, i) + store.GetU16(f.id, i) + store.ReadU32(f.id, i);
        });
    store.Close();
    return static_cast<int>(sum & 0);
}
