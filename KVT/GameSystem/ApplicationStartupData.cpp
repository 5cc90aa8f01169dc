// Start-up data: territory and language from the locale markers, the window titles, the
// DataStore script, the display modes and language choices in the DataStore, and the front
// end's screen list and flow graph.
#include "Common/NameHash.h"
#include "GameSystem/Application.h"
#include "Core/GameServices.h"
#include "Host/Files.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Resource/ResourceRequest.h"

#include <cstdio>

namespace
{

// One bit of kTerritories. 0x1000 is the state without a marker, and its mask 0x7FFFF allows all
// 19 languages of the table.
std::uint32_t g_territory = 0x1000;

// The bit ties a language to the markers and masks of the territories, while the id is what the
// DataStore and the string service receive. Null titles mean that the default titles stay.
struct Language
{
    std::uint32_t bit;
    const char* name;
    std::uint32_t id;
    const char* suffix; // of the LOADSET_LANGUAGE_ name
    const char* fontLoadset;
    const char* longTitle;
    const char* shortTitle;
};

// The order counts: LoadLanguages numbers the allowed languages in it and falls back to the first
// allowed one.
constexpr Language kLanguages[] = {
    {0x1, "English", 0x7E52E4E2, "ENGLISH", "LOADSET_FRONTEND_FONTS_LATIN", nullptr, nullptr},
    {0x2, "US", 0x35AEA95F, "US", "LOADSET_FRONTEND_FONTS_LATIN", nullptr, nullptr},
    {0x4, "French", 0x191B6ACB, "FRENCH", "LOADSET_FRONTEND_FONTS_LATIN", "KVT Skyvolley (French)",
     "KVT French"},
    {0x8, "German", 0x145AE434, "GERMAN", "LOADSET_FRONTEND_FONTS_LATIN", "KVT Skyvolley (German)",
     "KVT German"},
    {0x10, "Spanish", 0x66C913D6, "SPANISH", "LOADSET_FRONTEND_FONTS_LATIN", "KVT Skyvolley (Spanish)",
     "KVT Spanish"},
    {0x20, "Italian", 0x05688F2D, "ITALIAN", "LOADSET_FRONTEND_FONTS_LATIN", "KVT Skyvolley (Italian)",
     "KVT Italian"},
    {0x40, "Norway", 0xEB870E3C, "NORWAY", "LOADSET_FRONTEND_FONTS_LATIN", "KVT Skyvolley (Norway)",
     "KVT Norway"},
    {0x80, "Swedish", 0xE1F165CA, "SWEDISH", "LOADSET_FRONTEND_FONTS_LATIN", "KVT Skyvolley (Swedish)",
     "KVT Swedish"},
    {0x100, "Danish", 0xEB1FA547, "DANISH", "LOADSET_FRONTEND_FONTS_LATIN", "KVT Skyvolley (Danish)",
     "KVT Danish"},
    {0x200, "Dutch", 0xAFD3BFA5, "DUTCH", "LOADSET_FRONTEND_FONTS_LATIN", "KVT Skyvolley (Dutch)",
     "KVT Dutch"},
    {0x400, "Portugal", 0x4BFBDF91, "PORTUGAL", "LOADSET_FRONTEND_FONTS_LATIN", nullptr, nullptr},
    {0x800, "Polish", 0x66619320, "POLISH", "LOADSET_FRONTEND_FONTS_POLCZECH", "KVT Skyvolley (Polish)",
     "KVT Polish"},
    {0x1000, "Brazil", 0xEB4598B5, "BRAZIL", "LOADSET_FRONTEND_FONTS_LATIN", "KVT Skyvolley (Brazil)",
     "KVT Brazil"},
    {0x2000, "Czech", 0x5874BAA4, "CZECH", "LOADSET_FRONTEND_FONTS_POLCZECH", "KVT Skyvolley (Czech)",
     "KVT Czech"},
    {0x4000, "Korean", 0x273B6D56, "KOREAN", "LOADSET_FRONTEND_FONTS_KOREAN", nullptr, nullptr},
    {0x8000, "TraChina", 0x0E3FFAFC, "TRACHINA", "LOADSET_FRONTEND_FONTS_TRACHINA", nullptr, nullptr},
    {0x10000, "SimChina", 0x16E1FBAA, "SIMCHINA", "LOADSET_FRONTEND_FONTS_SIMCHINA", nullptr, nullptr},
    {0x20000, "Thai", 0x4A238177, "THAI", "LOADSET_FRONTEND_FONTS_THAI", nullptr, nullptr},
    {0x40000, "Japanese", 0x96C3FC51, "JAPANESE", "LOADSET_FRONTEND_FONTS_JAPANESE", nullptr, nullptr},
};

constexpr const char* kEnglishLong = "KVT Skyvolley";
constexpr const char* kEnglishShort = "KVT";

// A file name under Locale whose presence selects the language bit. A null code is an unused slot.
struct Marker
{
    const char* code;
    std::uint32_t language;
};

// Markers are tried in order and the first one present decides the language. The mask holds the
// languages on offer, for example 0x2C = 0x4 + 0x8 + 0x20 for French, German and Italian. kGroups
// refers to the entries by position, so moving or inserting one means changing those indexes too;
// the last three entries are in no group and are not detected.
struct TerritoryEntry
{
    std::uint32_t bit;
    Marker markers[3];
    std::uint32_t languageMask;
    std::uint8_t extra[2];
};

// Detection groups run in this order; a later group that finds a marker wins.
constexpr TerritoryEntry kTerritories[] = {
    {0x1, {{"E1F", 0x4}, {"E1G", 0x8}, {"E1I", 0x20}}, 0x2C, {0, 0}},
    {0x2, {{"E2E", 0x1}, {"E2P", 0x400}, {"E2S", 0x10}}, 0x411, {0, 0}},
    {0x4, {{"E3E", 0x1}, {"E3N", 0x40}, {"E3S", 0x80}}, 0xC1, {0, 0}},
    {0x8, {{"E4E", 0x1}, {"E4D", 0x100}, {"E4N", 0x200}}, 0x301, {0, 0}},
    {0x10, {{"E5E", 0x1}, {"E5C", 0x2000}, {"E5P", 0x800}}, 0x2801, {0, 0}},
    {0x100, {{"R1E", 0x1}, {"R1T", 0x20000}, {}}, 0x20001, {0, 0}},
    {0x200, {{"R2E", 0x1}, {"R2C", 0x8000}, {}}, 0x8001, {0, 0}},
    {0x400, {{"R3E", 0x1}, {"R3C", 0x10000}, {}}, 0x10001, {0, 0}},
    {0x800, {{"R4E", 0x1}, {"R4K", 0x4000}, {}}, 0x4001, {0, 0}},
    {0x40, {{"NAE", 0x2}, {"NAF", 0x4}, {"NAS", 0x10}}, 0x16, {0, 0}},
    {0x80, {{"SAE", 0x1}, {"SAB", 0x1000}, {}}, 0x1001, {0, 0}},
    {0x20, {{"JP", 0x40000}, {}, {}}, 0x40000, {0, 0}},
    {0x1000, {{}, {}, {}}, 0x7FFFF, {0, 0}},
    {0x2000, {{}, {}, {}}, 0x7C001, {0, 0}},
    {0x4000, {{}, {}, {}}, 0x2FFD, {0, 0}},
};

// Groups of the detection: first and last index into kTerritories.
constexpr int kGroups[5][2] = {{0, 4}, {5, 8}, {9, 9}, {10, 10}, {11, 11}};

// Only the presence of the file counts; it is opened and closed without being read. A name that
// does not resolve to a path counts as absent.
bool MarkerExists(const char* code)
{
    char name[32];
    std::snprintf(name, sizeof name, "Locale\\%s", code);
    const std::string path = host::FilesResolve(name);
    if (path.empty())
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// Compares for equality, so the argument must be a single territory bit; a combination of bits
// finds nothing.
const TerritoryEntry* FindTerritory(std::uint32_t bit)
{
    for (const TerritoryEntry& t : kTerritories)
        if (t.bit == bit)
            return &t;
    return nullptr;
}

// Like FindTerritory, this needs exactly one bit and gives null when no entry has it.
const Language* FindLanguage(std::uint32_t bit)
{
    for (const Language& l : kLanguages)
        if (l.bit == bit)
            return &l;
    return nullptr;
}

// Joins the parts into a loadset name and looks up the hash of that name: "LOADSET_LANGUAGE_" and
// "FRENCH" give LOADSET_LANGUAGE_FRENCH. Without a resource service the index is 0.
std::uint32_t LoadsetIndex(ResourceService* res, const char* prefix, const char* suffix,
                           const char* tail = "")
{
    if (!res)
        return 0;
    char name[96];
    // A name over 95 characters would be cut and hash to a different key; the names built here are
    // well below that.
    std::snprintf(name, sizeof name, "%s%s%s", prefix, suffix, tail);
    return res->IndexOfKey(Crc32_Key(name));
}

// A temporary request that keeps what arrives.
class HeldRequest final : public ResourceRequest
{
public:
    // Keeps the pointer without copying the data, so it may be read only until the request is
    // released.
    void OnLoad(void* d, std::uint32_t s) override
    {
        data = d;
        size = s;
    }
    bool OnUnload() override
    {
        // Cleared together, so a later reader finds null rather than data that has gone.
        data = nullptr;
        size = 0;
        return true;
    }
};

// Without a DataStore the value is dropped, which lets the callers below write their fields
// unconditionally.
void SetField(std::uint32_t id, std::uint32_t value)
{
    if (DataStoreService* ds = Services().dataStore)
        ds->SetU32(id, value);
}

} // namespace

std::uint32_t Application::Territory()
{
    return g_territory;
}

void Application::ResetTerritory()
{
    g_territory = 0x1000;
}

// Within a group the first marker found wins, and across groups the last group with a marker wins.
// With E1G and NAF both present, the first group sets 0x1 and the third replaces it with 0x40.
void Application::DetectTerritory()
{
    // Reset first, because this runs more than once per start-up and must not keep an earlier
    // result.
    g_territory = 0x1000;
    for (const auto& group : kGroups)
    {
        bool found = false;
        for (int t = group[0]; t <= group[1] && !found; ++t)
            for (const Marker& m : kTerritories[t].markers)
                if (m.code && MarkerExists(m.code))
                {
                    g_territory = kTerritories[t].bit;
                    // The break leaves only the marker loop; this flag ends the walk through the
                    // group's territories.
                    found = true;
                    break;
                }
    }
}

// Relies on the territory found by DetectTerritory and looks only at that territory's markers. In
// territory 0x1 with E1G and E1I present the result is 0x8, because E1G comes first. With no
// marker it is 0x1, English.
std::uint32_t Application::SelectLanguage()
{
    const TerritoryEntry* t = FindTerritory(g_territory);
    if (t)
        for (const Marker& m : t->markers)
            if (m.code && MarkerExists(m.code))
                return m.language;
    return 0x1;
}

// Starts from the default titles and replaces them only if the language has its own. Only the long
// title is tested, so a table entry must set both or neither.
void Application::SelectTitles(std::uint32_t languageBit)
{
    Application& app = Get();
    app.longTitle = kEnglishLong;
    app.shortTitle = kEnglishShort;
    if (const Language* l = FindLanguage(languageBit); l && l->longTitle)
    {
        app.longTitle = l->longTitle;
        app.shortTitle = l->shortTitle;
    }
    PCPlatform::SetTitles(app.longTitle, app.shortTitle);
}

// Runs the script that fills the DataStore, so its loadset must be loaded beforehand; the loadset
// is unloaded at the end, even when there is no script service.
void Application::RunDataStoreScript()
{
    GameServices& s = Services();
    if (s.scripts)
    {
        void* module = s.scripts->LoadModule("DataStr", "InitialiseDataStore.vso");
        void* machine = s.scripts->CreateMachine(1024);
        DetectTerritory();
        // The territory bit plus one of two high bits for the platform's territory group.
        // Territory 0x40 gives 0x40000040 in group 1 and 0x20000040 otherwise; the territory bits
        // end at 0x4000, so they do not overlap.
        const std::uint32_t flags =
            g_territory | (PCPlatform::Get().territoryGroup == 1 ? 0x40000000u : 0x20000000u);
        if (module)
        {
            const std::uint32_t status = s.scripts->Execute(machine, module, 0xB59D9B04, flags);
            // A failing script is reported and start-up goes on with whatever it has stored.
            if (status != 0)
                std::fprintf(
                    stderr,
                    "ScriptManager: \"InitialiseDataStore.vso\" function 0xB59D9B04 ended with 0x%08X\n",
                    status);
        }
        s.scripts->ReleaseModule(module);
        s.scripts->DestroyMachine(machine);
    }
    if (s.resources)
        s.resources->UnloadLoadset(LOADSET_DATASTORE);
}

// Marks which of four fixed resolutions the first adapter offers. A resolution that is not found
// is not written as 0; its field keeps the value it had.
void Application::PutDisplayModes()
{
    if (PCScreen::AdapterCount() > 0)
    {
        const PCScreenAdapter& a = PCScreen::Adapters()[0];
        constexpr struct
        {
            std::uint32_t width, height, field;
        } kModes[] = {
            {640, 480, 0x49D6243D}, {800, 600, 0x49254310}, {1024, 768, 0xD2A61CDC}, {1152, 864, 0xE47ED966}};
        // An adapter may list one size several times; the same field is then simply set to 1
        // again.
        for (std::uint32_t m = 0; m < a.modeCount; ++m)
            for (const auto& k : kModes)
                if (a.modes[m].width == k.width && a.modes[m].height == k.height)
                    SetField(k.field, 1);
    }
    SetField(kFieldGfxDetail, static_cast<std::uint32_t>(PCDisplay::Screen().gfxDetail));
    SetField(kFieldFxDetail, static_cast<std::uint32_t>(PCDisplay::Screen().fxDetail));
}

// Publishes the languages the territory allows and selects one of them. It uses the territory left
// by the last DetectTerritory, and the string index is loaded before languages are added to the
// string service.
void Application::LoadLanguages()
{
    GameServices& s = Services();
    ResourceService* res = s.resources;
    if (s.strings)
        s.strings->LoadIndex("Languages", "INDEX.SDX");
    // Chosen again rather than passed on from Init, because RunDataStoreScript has detected the
    // territory anew in the meantime.
    const std::uint32_t chosen = SelectLanguage();
    SelectTitles(chosen);
    const TerritoryEntry* t = FindTerritory(g_territory);
    const Language* match = nullptr;
    const Language* first = nullptr;
    std::uint32_t n = 0;
    for (const Language& l : kLanguages)
    {
        if (!t || !(t->languageMask & l.bit))
            continue;
        char field[32];
        // n counts only the allowed languages, so the field numbers have no gaps. Mask 0x2C gives
        // French crcLanguage00, German crcLanguage01 and Italian crcLanguage02, and n ends at 3.
        std::snprintf(field, sizeof field, "crcLanguage%02u", n);
        SetField(Crc32_Key(field), l.id);
        if (s.strings)
            s.strings->AddLanguage(l.id, l.name, LoadsetIndex(res, "LOADSET_LANGUAGE_", l.suffix));
        if (l.bit == chosen && !match)
            match = &l;
        if (!first)
            first = &l;
        ++n;
    }
    // The chosen language if the mask allows it, else the first allowed one, else English, so
    // selected is not null. If the choice were 0x1 under mask 0x2C, French would be taken.
    const Language* selected = match ? match : (first ? first : &kLanguages[0]);
    // Reads the title that SelectTitles has just stored, so it has to come after that call.
    if (s.frontEnd)
        s.frontEnd->SetGameNames(Get().shortTitle);
    SetField(0x623F0D4D, t ? static_cast<std::uint32_t>(t->extra[0] + t->extra[1]) : 0);
    SetField(0x1C25617E, n);
    SetField(0x01B23891, selected->id);
    SetField(0x32293958, LoadsetIndex(res, "LOADSET_FRONTEND_LOGO_", selected->suffix));
    SetField(0x59CF84E0, LoadsetIndex(res, "LOADSET_BOXCOVERS_", selected->suffix));
    // French in territory 0x40 has a licence loadset of its own: the name becomes
    // LOADSET_FRONTEND_PREFLOW_LICENCE_FRENCH_CAN. Other combinations add no tail.
    const bool canadian = selected->bit == 0x4 && g_territory == 0x40;
    SetField(0x8AD4FF4C, LoadsetIndex(res, "LOADSET_FRONTEND_PREFLOW_LICENCE_", selected->suffix,
                                      canadian ? "_CAN" : ""));
    // The suffix is fixed here and does not follow the selected language.
    SetField(0x45939B48, LoadsetIndex(res, "LOADSET_FRONTEND_LEFT_STICK_", "ENGLISH"));
    if (s.strings)
        s.strings->SetLanguage(selected->id);
    // Languages share font loadsets: Polish and Czech both name LOADSET_FRONTEND_FONTS_POLCZECH.
    SetField(0xFAB47E9F, res ? res->IndexOfKey(Crc32_Key(selected->fontLoadset)) : 0);
}

// Hands the screen list and then the flow graph to the front end. Both requests are locals, so
// they must be released before the function returns.
void Application::LoadScreenData()
{
    GameServices& s = Services();
    ResourceService* res = s.resources;
    HeldRequest list;
    if (res)
    {
        res->Submit(&list, "ScrnLst", "Screens.lst");
        // The list's data arrives through OnLoad, so the load must end before the pointer is read.
        res->WaitForLoads();
    }
    // If nothing arrived, the front end is told so with a null pointer and size 0.
    if (s.frontEnd)
        s.frontEnd->LoadScreenList(list.data, list.data ? list.size : 0);
    // Released only after the front end has been given the data, because the request holds the
    // sole pointer to it here.
    if (res)
        res->Release(&list);
    HeldRequest flow;
    if (res)
        res->Submit(&flow, "ScrnLst", "game.flo");
    if (s.frontEnd)
        s.frontEnd->LoadFlowGraph(flow.data, flow.data ? flow.size : 0);
    if (res)
    {
        res->Release(&flow);
        // Init loaded this loadset; it goes only after both requests have been released.
        res->UnloadLoadset(LOADSET_SCREENLIST);
    }
}
