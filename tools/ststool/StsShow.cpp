/*
 * Drives the string manager over a data folder and prints the answer to each step. StsShow brings
 * up heaps, file library, resources and a fixed string pool, opens the manager and asks for the
 * index. Run then takes over: it waits for the index, adds languages, declares fields, registers
 * dynamic strings, loads groups, fetches strings and gives them back. The manager, CoreResources
 * and DataStore are singletons reached through Get(), so their state outlives each helper here.
 * Once Run is reached, StsShow tears down whatever its result, and that order matters because the
 * pool memory belongs to a heap local to StsShow.
 */
#include "StsShow.h"

#include "StsTool.h"
#include "VsoSession.h"
#include "datawriters/StringSource.h"

#include "Common/NameHash.h"
#include "GameSystem/StandIns/CoreResources.h"
#include "Memory/CHeap.h"
#include "Memory/HeapManager.h"
#include "Memory/MallocMemory.h"
#include "Resource/Loadset.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/String/CVELT_StringManager.h"
#include "VELT/VeltStatus.h"
#include "ToolMessages.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Bytes handed to the manager as its pool. StsShowDetails spells the same number out in its text,
// so the two have to change together.
constexpr std::uint32_t kStringPool = 158720;
constexpr std::uint32_t kLanguageIndexLoadset = 107;

const tool::Option kShowOptions[] = {
    {"--language", "NAME", "the language made current first (default English)"},
    {"--then", "NAME", "switch to this language after the strings and show the held ones; repeatable"},
    {"--group", "NAME|ID", "a string group to load; repeatable"},
    {"--field", "ID:TYPE:COUNT:SIZE[=V,...]", "declare a DataStore field and set its elements; repeatable"},
    {"--dynamic", "ID=TEXT", "register a dynamic string; repeatable"},
};

// Serves the loadset table through ToolHeap and is also passed to the manager's Open. At file
// scope it outlives both uses.
MallocMemory g_malloc;

// The heap number is ignored, so every heap the loadset table asks for is this one.
IMemory* ToolHeap(int)
{
    return &g_malloc;
}

// The first character decides how the text is read. "12" gives id 12 and "Menu" gives the CRC-32
// of "Menu", but text starting with a digit never falls back to a hash when it fails to parse as a
// number. On false, *out is left as it was.
bool Key(const std::string& t, std::uint32_t* out)
{
    if (t.empty())
        return false;
    if (t[0] >= '0' && t[0] <= '9')
    {
        std::uint64_t v = 0;
        if (!tool::ParseUnsigned(t, 0xFFFFFFFFu, &v))
            return false;
        *out = static_cast<std::uint32_t>(v);
        return true;
    }
    *out = Crc32_Key(t.c_str());
    return true;
}

// Only ASCII a to z are raised, so "French" looks up LOADSET_LANGUAGE_FRENCH. The language id, in
// contrast, is hashed from the name exactly as typed.
std::uint32_t LanguageLoadset(const std::string& name)
{
    std::string key = "LOADSET_LANGUAGE_";
    for (char c : name)
        key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return CoreResources::Get().IndexOfKey(Crc32_Key(key.c_str()));
}

// Passing null inserts makes StsEscape leave braces single, as this is finished text.
void PrintText(const char* prefix, std::uint32_t id, std::u16string_view text)
{
    std::printf("%s 0x%08X text=\"%s\"\n", prefix, id, StsEscape(text, nullptr).c_str());
}

// One value of a field element: integers in SIZE bytes, or float bits for type 8.
bool ParseValue(const std::string& v, std::uint32_t type, std::uint64_t* bits)
{
    // Type 8 is read as a float only when the text shows it: "1.5" yields the bits 0x3FC00000. A
    // plain integer falls through to the code below and is stored as raw bits, so 1065353216 means
    // 1.0.
    if (type == 8 && (v.find_first_of(".eE") != std::string::npos || v == "nan" || v == "inf" || v == "-inf"))
    {
        float f = 0;
        if (v == "nan")
            f = std::nanf("");
        else if (v == "inf" || v == "-inf")
            f = v[0] == '-' ? -INFINITY : INFINITY;
        else
        {
            double d = 0;
            if (!tool::ParseDouble(v, &d))
                return false;
            f = static_cast<float>(d);
        }
        std::uint32_t u = 0;
        std::memcpy(&u, &f, sizeof u);
        *bits = u;
        return true;
    }
    // Signed is tried first so that negative numbers work: -1 becomes 64 one bits, which Field
    // later cuts to the element size. Numbers above INT64_MAX fail here and get a second chance as
    // unsigned.
    std::int64_t s = 0;
    if (!tool::ParseSigned(v, INT64_MIN + 1, INT64_MAX, &s))
    {
        std::uint64_t u = 0;
        if (!tool::ParseUnsigned(v, UINT64_MAX, &u))
            return false;
        *bits = u;
        return true;
    }
    *bits = static_cast<std::uint64_t>(s);
    return true;
}

// Parses the whole option before touching the store, so a malformed one changes nothing. For
// example, "5:8:2:4=1.5,2.5" declares field 5 with type 8, count 2 and size 4, then sets its
// elements to 0x3FC00000 and 0x40200000. Only bad syntax gives an error code.
int Field(const std::string& option)
{
    const std::size_t eq = option.find('=');
    // Without '=', eq is npos and the whole option becomes the shape.
    const std::string shape = option.substr(0, eq);
    std::vector<std::string> parts;
    // Empty parts are kept, so "5::2:4" still has four parts and its empty type goes to the number
    // parser. For the last part, colon is npos and substr clamps the length to the end.
    for (std::size_t at = 0;;)
    {
        const std::size_t colon = shape.find(':', at);
        parts.push_back(shape.substr(at, colon - at));
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    std::uint32_t id = 0;
    std::uint64_t type = 0, count = 0, size = 0;
    if (parts.size() != 4 || !Key(parts[0], &id) || !tool::ParseUnsigned(parts[1], 0xFFFFFFFFu, &type) ||
        !tool::ParseUnsigned(parts[2], 0xFFFFFFFFu, &count) ||
        !tool::ParseUnsigned(parts[3], 0xFFFFFFFFu, &size))
        return tool::BadValue("--field", option, "ID:TYPE:COUNT:SIZE[=V,...]");
    std::vector<std::uint64_t> values;
    if (eq != std::string::npos)
        for (std::size_t at = eq + 1;;)
        {
            const std::size_t comma = option.find(',', at);
            std::uint64_t bits = 0;
            if (!ParseValue(option.substr(at, comma - at), static_cast<std::uint32_t>(type), &bits))
                return tool::BadValue("--field", option, "numbers after '='");
            values.push_back(bits);
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
    DataStore& store = DataStore::Get();
    const DataStoreField* field = nullptr;
    const std::uint32_t status =
        store.AddField(id, static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(count),
                       static_cast<std::uint32_t>(size), &field);
    // A refusal by the store is a result to show, not a usage error, so it is printed and Run
    // carries on.
    if (status != velt::kOk || !field)
    {
        std::printf("field 0x%08X status=0x%08X\n", id, status);
        return tool::kExitOk;
    }
    // Each value goes out low byte first: 258 in a 2-byte element is stored as 02 01. Elements
    // wider than 8 bytes have only their first 8 written, and values for which the store returns
    // no element are dropped.
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        std::uint8_t bytes[8] = {};
        for (int b = 0; b < 8; ++b)
            bytes[b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
        if (std::uint8_t* element = store.Element(id, static_cast<std::uint32_t>(i), field->elementSize))
            std::memcpy(element, bytes, field->elementSize < 8 ? field->elementSize : 8);
    }
    return tool::kExitOk;
}

// Ties a fetched string's handle to its id, so the same handle can be read again after each
// language switch. Run releases each one once.
struct Held
{
    std::uint32_t id;
    std::uint32_t handle;
};

// The load value is what LoadGroup answered at once, while the state is read after the wait. A
// group can thus show an accepted load and still be refused when its data arrives.
void PrintGroupState(CVELT_StringManager& m, std::uint32_t id, std::uint32_t load)
{
    const CVELT_StringManager::GroupInfo g = m.GroupState(id);
    // The longest text, "refused:0x" and eight digits, takes 19 bytes with its terminator.
    char state[32];
    switch (g.state)
    {
        case CVELT_StringManager::GroupStatus::None:
            std::snprintf(state, sizeof state, "none");
            break;
        case CVELT_StringManager::GroupStatus::Pending:
            std::snprintf(state, sizeof state, "pending");
            break;
        case CVELT_StringManager::GroupStatus::Arrived:
            std::snprintf(state, sizeof state, "arrived");
            break;
        case CVELT_StringManager::GroupStatus::Refused:
            std::snprintf(state, sizeof state, "refused:0x%08X", g.status);
            break;
    }
    std::printf("group 0x%08X load=0x%08X state=%s\n", id, load, state);
}

// Hashes the name the same way as Run does for AddLanguage; the two must agree for the manager to
// find the language.
void SwitchTo(CVELT_StringManager& m, const std::string& name)
{
    const std::uint32_t id = Crc32_Key(name.c_str());
    std::printf("language 0x%08X status=0x%08X\n", id, m.SetLanguage(id));
}

// Everything after the set-up, with the manager open and the index asked for.
int Run(const tool::Args& args, CVELT_StringManager& m)
{
    CoreResources& res = CoreResources::Get();
    // StsShow has already asked for the index. The wait lets the loads finish before HasIndex is
    // read.
    res.LoadLoadset(kLanguageIndexLoadset);
    res.WaitForLoads();
    // When there is neither an index nor a recorded status, kStringNoIndex stands in, so that the
    // gap is not printed as status 0.
    const std::uint32_t indexStatus = m.HasIndex()      ? 0
                                      : m.IndexStatus() ? m.IndexStatus()
                                                        : velt::kStringNoIndex;
    std::printf("index status=0x%08X strings=%u groups=%u\n", indexStatus, m.StringCount(), m.GroupCount());
    if (indexStatus != 0)
        return tool::kExitFailed;

    // Languages in command-line order; the first --language is made current.
    std::string first;
    // Both options feed one list, because a language must be added before a later --then can
    // switch to it. "--then French --language German" adds French, then German, and starts in
    // German. "--then French" alone gets English put in front and starts there.
    std::vector<std::string> languages;
    for (const tool::Args::Given& g : args.given)
        if (std::strcmp(g.option->name, "--language") == 0 || std::strcmp(g.option->name, "--then") == 0)
        {
            if (first.empty() && std::strcmp(g.option->name, "--language") == 0)
                first = g.value;
            languages.push_back(g.value);
        }
    if (first.empty())
    {
        first = "English";
        languages.insert(languages.begin(), first);
    }
    for (const std::string& l : languages)
        m.AddLanguage(Crc32_Key(l.c_str()), l.c_str(), LanguageLoadset(l));
    SwitchTo(m, first);

    // Fields are declared before any string is fetched, so that inserts can find them. A nonzero
    // result ends Run, and StsShow still closes the manager.
    for (const tool::Args::Given& g : args.given)
        if (std::strcmp(g.option->name, "--field") == 0)
            if (const int status = Field(g.value))
                return status;
    for (const tool::Args::Given& g : args.given)
        if (std::strcmp(g.option->name, "--dynamic") == 0)
        {
            // Splitting at the first '=' lets the text contain more of them: "1=a=b" registers
            // "a=b" under id 1.
            const std::size_t eq = g.value.find('=');
            std::uint32_t id = 0;
            StringTableText text;
            std::string message;
            if (eq == std::string::npos || !Key(g.value.substr(0, eq), &id) ||
                !StringSourceText(g.value.substr(eq + 1), false, &text, &message))
                return tool::BadValue("--dynamic", g.value, "ID=TEXT");
            std::printf("dynamic 0x%08X status=0x%08X\n", id,
                        m.RegisterDynamicString(id, text.units.c_str()));
        }

    // A group given twice has two entries, so it is loaded twice and unloaded once per successful
    // load.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> groups; // id, load status
    for (const tool::Args::Given& g : args.given)
        if (std::strcmp(g.option->name, "--group") == 0)
        {
            std::uint32_t id = 0;
            if (!Key(g.value, &id))
                return tool::BadValue("--group", g.value, "a name or an id");
            groups.push_back({id, m.LoadGroup(id)});
        }
    // All groups are requested before this single wait; their states are only read after it.
    res.WaitForLoads();
    for (const auto& [id, load] : groups)
        PrintGroupState(m, id, load);
    // Taken with groups loaded but before the fetches below. Comparing it with the last line shows
    // what the releases and unloads gave back.
    std::printf("pool free=%u\n", m.Heap().FreeBytes());

    std::vector<Held> held;
    // Operand 0 is the data folder, so the strings start at 1.
    for (std::size_t i = 1; i < args.operands.size(); ++i)
    {
        const std::string& s = args.operands[i];
        // The last colon splits off the slot offset: "Menu:2" is the id of "Menu" with n = 2. With
        // no colon, the whole operand is the key and n stays 0.
        const std::size_t colon = s.rfind(':');
        std::uint32_t id = 0;
        std::int64_t n = 0;
        if (!Key(s.substr(0, colon), &id) ||
            (colon != std::string::npos &&
             !tool::ParseSigned(s.substr(colon + 1), INT64_MIN + 1, INT64_MAX, &n)))
            return tool::UsageError("bad STRING '" + s + "'");
        std::uint32_t handle = 0;
        const std::uint32_t status = m.GetString(id, n, &handle);
        std::printf("string 0x%08X status=0x%08X", id, status);
        // Only successful fetches are held. A failed one prints its status, is not shown again
        // after a switch and has nothing to release.
        if (status == velt::kOk)
        {
            std::printf(" text=\"%s\"", StsEscape(m.Text(handle), nullptr).c_str());
            held.push_back({id, handle});
        }
        std::printf("\n");
    }

    for (const tool::Args::Given& g : args.given)
        if (std::strcmp(g.option->name, "--then") == 0)
        {
            SwitchTo(m, g.value);
            // The handles are reused, not fetched again, which shows how held strings follow the
            // switch. Shows is asked first because a handle may have no text in the new language.
            for (const Held& h : held)
                if (!m.Shows(h.handle))
                    std::printf("held 0x%08X none\n", h.id);
                else
                    PrintText("held", h.id, m.Text(h.handle));
        }

    // Strings go back before the groups they may come from are unloaded.
    for (const Held& h : held)
        m.ReleaseString(h.handle);
    for (const auto& [id, load] : groups)
        if (load == velt::kOk)
            m.UnloadGroup(id, false);
    std::printf("pool free=%u\n", m.Heap().FreeBytes());
    return tool::kExitOk;
}

} // namespace

// Called while kCommands in StsTool.cpp is being initialised, as is StsShowDetails, so neither may
// depend on globals that need run-time initialisation.
std::span<const tool::Option> StsShowOptions()
{
    return kShowOptions;
}

const char* StsShowDetails()
{
    return "Brings up the file library and the resource manager over DATADIR with the game's loadset\n"
           "table, the DataStore and the string manager with its 158,720-byte pool, loads the index\n"
           "(\"INDEX.SDX\" in \"Languages\") and prints \"index status=...\" (exit 1 when it is not 0).\n"
           "Then adds each --language and --then NAME (id: the CRC-32 of NAME, loadset\n"
           "LOADSET_LANGUAGE_<NAME>), makes the --language current, declares the fields, registers\n"
           "the dynamic strings, loads the groups and prints their states and \"pool free=N\".\n"
           "Each STRING (an id or a name, :N for the N-th slot after it) is acquired and printed;\n"
           "each --then switches the language and prints the held strings. Every string is released\n"
           "and every group unloaded before the last \"pool free=N\".";
}

// Index and group codes for the same fault share their words. Any unlisted status, even 0, reads
// as "refused", so ask only after a failure.
const char* StsStatusText(std::uint32_t status)
{
    switch (status)
    {
        case velt::kStringIndexNoData:
        case velt::kStringGroupNoData:
            return "no data";
        case velt::kStringIndexSizeZero:
        case velt::kStringGroupSizeZero:
            return "empty file";
        case velt::kStringIndexVersion:
        case velt::kStringGroupVersion:
            return "version is not 1.1";
        case velt::kStringStampMismatch:
            return "stamp unlike the index's";
        case velt::kStringMalformed:
            return "malformed: counts, records or names past the end";
        case velt::kStringNoSlotMemory:
            return "no memory for the slots";
        default:
            return "refused";
    }
}

int StsShow(const tool::Args& args)
{
    const std::string& folder = args.operands[0];
    std::error_code ec;
    // The error_code overload does not throw; a missing folder ends up here as well.
    if (!std::filesystem::is_directory(folder, ec))
        return tool::FileError(folder, "not a folder");
    std::string root = std::filesystem::absolute(folder).string();
    if (root.back() != '/')
        root += '/';
    HeapManager::Get().Init();
    LoadsetTable::SetHeapResolver(ToolHeap);
    int status = tool::kExitFailed;
    {
        // This block makes the session and the pool heap end before the resolver is cleared and
        // the heap manager shut down.
        VsoSession session;
        if (!session.Start(VsoNatives::None, root))
            return tool::Failure("cannot start the file library");
        CoreResources::Get().Reset();
        CHeap pools;
        void* pool = pools.Open(kStringPool + 1024, "ststool pools") ? pools.Alloc(kStringPool, "ststool", 1)
                                                                     : nullptr;
        CVELT_StringManager& m = CVELT_StringManager::Get();
        m.Open(pool, kStringPool, &g_malloc, session.Space());
        m.SetResources(&CoreResources::Get());
        m.RegisterDefaultInserts();
        m.LoadIndex("Languages", "INDEX.SDX");
        // The result is kept, not returned at once, so that the teardown below follows every way
        // out of Run.
        status = Run(args, m);
        m.Close();
        m.SetResources(nullptr);
        CoreResources::Get().UnloadLoadset(kLanguageIndexLoadset);
        // Matches the languages Run added. English follows separately because Run falls back to it
        // when no --language is given.
        for (const tool::Args::Given& g : args.given)
            if (std::strcmp(g.option->name, "--language") == 0 || std::strcmp(g.option->name, "--then") == 0)
                CoreResources::Get().UnloadLoadset(LanguageLoadset(g.value));
        CoreResources::Get().UnloadLoadset(LanguageLoadset("English"));
        // Lets the unloads finish before the pool is freed. The pool is a block of pools, so it
        // must be freed after the manager closes and before pools.Close.
        CoreResources::Get().WaitForLoads();
        pools.Free(pool, "ststool", 2);
        pools.Close();
    }
    LoadsetTable::SetHeapResolver(nullptr);
    HeapManager::Get().Shutdown();
    return status;
}
