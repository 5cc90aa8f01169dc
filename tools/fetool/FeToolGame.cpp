// fetool game: the "Game" commands run through the command tree on a DataStore of their fields.
#include "FeTool.h"

#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "Memory/MallocMemory.h"
#include "Resource/Loadset.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Debug/VeltGameCommands.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace
{

// One DataStore field as AddField takes it. In this table types 0, 1 and 2 are the u8, u16 and u32
// fields and leave elementSize at 0; only the record field, type 9, gives a size. So 0x1527016B
// holds 15 x 2 = 30 bytes and 0xF82CEE20 holds 4 x 180 = 720.
struct FieldShape
{
    std::uint32_t id;
    std::uint32_t type;
    std::uint32_t count;
    std::uint32_t elementSize;
};

// The fields the commands write, in the shapes the other parts of the game give them.
constexpr FieldShape kFields[] = {
    {0xA20DAF5D, 2, 1, 0}, {0x7E267095, 2, 1, 0},  {0xAA3DAE20, 2, 1, 0},  {0xF732BDBD, 2, 1, 0},
    {0x69AFAA29, 2, 1, 0}, {0x1527016B, 1, 15, 0}, {0xACFE6233, 1, 15, 0}, {0xF82CEE20, 9, 4, 180},
    {0xE687334F, 0, 1, 0}, {0xA703801F, 0, 1, 0},  {0x55F1A816, 0, 1, 0},  {0x136EA64F, 0, 1, 0},
    {0xC1F55188, 0, 1, 0}, {0x1B333803, 0, 1, 0},
};

std::uint32_t GameLoadsets(void*, std::uint32_t key)
{
    return static_cast<std::uint32_t>(LoadsetTable::IndexOfKey(key));
}

// Collects what the command tree refuses as lines at the end of the caller's string. It holds a
// reference, so that string must outlive the sink.
class WarningSink final : public CLIErrorSink
{
public:
    explicit WarningSink(std::string& err) : m_err(err) {}
    void UnrecognisedCommand(const char* text) override
    {
        m_err += std::string("unrecognised command: ") + text + "\n";
    }
    void BadParams(const char* text) override { m_err += std::string("bad parameters: ") + text + "\n"; }

private:
    std::string& m_err;
};

} // namespace

bool FeToolGame(const std::vector<std::string>& lines, const std::vector<std::uint32_t>& without,
                std::string& out, std::string& err)
{
    constexpr std::uint32_t kPool = 71680;
    // The empty parentheses zero the pool. It is freed when the function returns, so the store has
    // to be closed before that.
    std::unique_ptr<std::uint8_t[]> pool(new std::uint8_t[kPool]());
    DataStore& ds = DataStore::Get();
    if (ds.Open(pool.get(), kPool) != 0)
    {
        err += "the DataStore could not be opened\n";
        return false;
    }
    // A field named in without is simply never added, so the commands run against a store that
    // lacks it.
    for (const FieldShape& f : kFields)
        if (std::find(without.begin(), without.end(), f.id) == without.end())
            ds.AddField(f.id, f.type, f.count, f.elementSize);

    MallocMemory memory;
    CLIRegistry& registry = CLIRegistry::Get();
    // The registry is shared by the whole process, so the allocator found here is put back at the
    // end.
    IMemory* const previous = registry.GetAllocator();
    registry.SetAllocator(&memory);
    LoadsetTable::Get().Init();
    VeltGameCommands::Register(GameLoadsets, nullptr);
    WarningSink sink(err);
    // Each line runs whatever became of the one before it; a refusal only reaches err through the
    // sink.
    for (const std::string& line : lines)
        registry.ExecuteString(line.c_str(), &sink);
    // Reset comes before the old allocator returns, so what was registered with the local memory
    // is released while that memory is still the registry's.
    registry.Reset();
    registry.SetAllocator(previous);

    // Goes by the table and not by the store, so the output order is fixed. Fields left out by
    // without are not found and print no line.
    for (const FieldShape& f : kFields)
    {
        const DataStoreField* field = ds.FindField(f.id);
        if (!field)
            continue;
        char head[40];
        std::snprintf(head, sizeof head, "field 0x%08X bytes=", f.id);
        out += head;
        for (std::uint32_t i = 0; i < field->bytes; ++i)
        {
            char hex[3];
            // Bytes print in the order they are stored: on a little-endian machine a u32 holding 1
            // shows as 01000000. The buffer holds the two digits and the terminator.
            std::snprintf(hex, sizeof hex, "%02x", field->data[i]);
            out += hex;
        }
        out += "\n";
    }
    // The fields' bytes have been copied into out by now, so nothing returned depends on the store
    // or its pool.
    ds.Close();
    return true;
}
