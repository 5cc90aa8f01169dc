// The real DataStore in the game's tests: a store over a pool of its own for tests that run
// without the start-up, and a snapshot of every field taken during a run, since the store is
// closed (and forgets its fields) at shutdown.
#pragma once

#include "VELT/DataStore/DataStore.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class TestDataStore
{
public:
    TestDataStore() : m_pool(71680)
    {
        DataStore::Get().Open(m_pool.data(), static_cast<std::uint32_t>(m_pool.size()));
    }
    ~TestDataStore() { DataStore::Get().Close(); }
    TestDataStore(const TestDataStore&) = delete;
    TestDataStore& operator=(const TestDataStore&) = delete;

    // Declares a u32 field (once) and sets it.
    void Declare(std::uint32_t id, std::uint32_t value = 0)
    {
        DataStore::Get().AddField(id, 2, 1, 0);
        DataStore::Get().SetU32(id, value);
    }

private:
    std::vector<std::uint8_t> m_pool;
};

struct FieldValues
{
    std::map<std::uint32_t, std::uint32_t> values;
    bool taken = false;
    bool Has(std::uint32_t id) const { return values.count(id) != 0; }
    std::uint32_t operator()(std::uint32_t id) const
    {
        const auto it = values.find(id);
        return it == values.end() ? 0 : it->second;
    }
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t) const { return (*this)(id); }
    // Element 0 of every field, as the store holds them now.
    void Take()
    {
        values.clear();
        DataStore::Get().ForEachField([&](const DataStoreField& f)
                                      { values[f.id] = DataStore::Get().ReadU32(f.id, 0); });
        taken = true;
    }
};

// A frame hook that takes the snapshot at frame `at`, then calls `then` (when given).
inline std::function<void(int)> TakeFieldsAt(FieldValues& out, int at = 0, std::function<void(int)> then = {})
{
    return [&out, at, then](int frame)
    {
        if (frame == at)
            out.Take();
        if (then)
            then(frame);
    };
}
