// Splines: closed flight routes of keys, each with a position, an orientation and a flags word,
// some with up to three alternative lanes beside stretches of the route.
//
// Every spline lives in one CSplineList: the built-in loop "SeekerStadiumLoop" first, then those
// of the .SSP files the resource manager hands to SplineFileHandler. A file is checked whole
// before any spline of it is made; each spline keeps its own copy of its keys, and the build
// rewrites the copy's flags, never the loaded bytes. The list also keeps every started path
// (SplinePath), so removing a spline moves the paths flying it onto the fallback spline.
// Everything runs on the main thread.
#pragma once

#include "Resource/ResourceManager.h"

#include <cstdint>
#include <string>

class IMemory;
class SplinePath;
class CSplineList;

// One key: 32 bytes, the record of the file.
struct SplineKey
{
    float x = 0.0f, y = 0.0f, z = 0.0f; // file units, y up
    std::uint32_t flags = 0;
    float qx = 0.0f, qy = 0.0f, qz = 0.0f, qw = 1.0f;
};
static_assert(sizeof(SplineKey) == 32);

// The fields of a key's flags word.
constexpr std::uint32_t kSplineKeyEnd = 1u;
inline std::uint32_t SplineKey_LaneCount(std::uint32_t flags)
{
    return (flags >> 4) & 3u;
}
inline std::uint32_t SplineKey_Span(std::uint32_t flags)
{
    return (flags >> 6) & 0x3FFu;
}
inline std::uint32_t SplineKey_LaneOffset(std::uint32_t flags)
{
    return flags >> 16;
}
// A key branches when it has lanes, a span and a lane offset.
inline bool SplineKey_Branches(std::uint32_t flags)
{
    return SplineKey_LaneCount(flags) != 0 && SplineKey_Span(flags) != 0 && SplineKey_LaneOffset(flags) != 0;
}

// One branching run of the route.
struct SplineSection
{
    std::uint32_t firstKey = 0;
    std::uint32_t lastKey = 0;
    std::uint32_t laneCount = 0;
    std::uint32_t sideMask = 0; // bit n: lane n starts to the left of the route
};

// The scale of the splines read from files (file units to world units); the seeker tuning owns it.
extern float g_SplineBaseScale;

class CSpline
{
public:
    // Copies the keys, builds lanes and sections and appends the spline to the list; null when
    // there are no keys or no memory.
    static CSpline* Create(const SplineKey* keys, std::uint32_t keyCount, CSplineList* list, float scale);

    void SetName(const char* text);
    // The key at a route index on a lane (0 the route); a negative index counts back from the
    // route's end, one at or past it reads key 0. Null only when the spline has no keys.
    const SplineKey* GetKey(std::int64_t index, std::uint32_t lane) const;
    // A time in keys wrapped into [0, keyCount), or into [-keyCount, 0) when below -keyCount;
    // times in [-keyCount, 0) stay; NaN and infinities give 0.
    float WrapTime(float t) const;
    // The route length in file units, the last key joined to key 0.
    float GetLength();

    char* name = nullptr;
    SplineKey* keys = nullptr;
    float length = 0.0f;
    SplineSection* sections = nullptr;
    const void* owner = nullptr; // the loaded file it was read from; null for the built-in loop
    std::uint32_t totalKeys = 0;
    std::uint32_t keyCount = 0; // route keys, up to the end key
    std::uint32_t sectionCount = 0;
    float scale = 1.0f;
    std::uint32_t startKey = 0; // added to a path's start time when it starts on this spline
    CSplineList* list = nullptr;
    IMemory* memory = nullptr; // the spline, its keys, name, sections and node came from here

private:
    friend class CSplineList;
    void Build();
};

// The mode-1 route of a stadium: shared by the part that started it and every path flying it,
// freed when the last lets go.
struct SplineRoute
{
    static SplineRoute* Create(IMemory* memory, std::uint32_t count);
    void AddRef() { ++refs; }
    void Release();

    IMemory* memory = nullptr;
    std::uint32_t refs = 0;
    std::uint32_t count = 0;
    CSpline** entries = nullptr; // count entries, stored after the record
};

class CSplineList
{
public:
    // Told after each removal, before the spline is freed, with the fallback the paths took.
    using RemoveHook = void (*)(CSpline* removed, CSpline* fallback);
    // Receives each refusal line ("SPLINES: FILE: refused: REASON").
    using ReportHook = void (*)(const char* text);

    CSplineList() = default;
    ~CSplineList();
    CSplineList(const CSplineList&) = delete;
    CSplineList& operator=(const CSplineList&) = delete;

    // The game's list.
    static CSplineList& Get();

    // Splines, names, sections and nodes come from here (the game's list: the GLOBAL heap); null
    // uses the C library's allocator.
    void SetMemory(IMemory* memory) { memory_ = memory; }
    IMemory* Memory() const;
    void SetRemoveHook(RemoveHook hook) { removeHook_ = hook; }
    static void SetReportHook(ReportHook hook);

    // The first named spline whose name equals the text byte for byte, or with partial contains
    // it (an empty text matching the first named spline); null for no text.
    CSpline* FindByName(const char* text, bool partial) const;
    // Checks a .SSP file whole and creates its splines (owner = data); false, with the reason and
    // no spline created, when the file breaks a rule.
    bool LoadFile(const void* data, std::uint32_t size, std::string* reason);
    // Removes the splines read from one file, moving their paths onto the head of the list.
    void RemoveByOwner(const void* owner);
    // Removes every spline, the built-in one too.
    void RemoveAll();

    // The spline at a place in list order, or null.
    CSpline* At(std::uint32_t index) const;

    // Registered paths (SplinePath::Start, Unregister).
    void Register(SplinePath* path);
    void Unregister(SplinePath* path);
    SplinePath* FirstPath() const { return paths_; }

    struct Node
    {
        CSpline* spline = nullptr;
        Node* next = nullptr;
    };
    std::uint32_t count = 0;
    Node* head = nullptr;

private:
    friend class CSpline;
    bool Append(CSpline* spline);
    void Remove(Node* node);
    static void Destroy(CSpline* spline);

    IMemory* memory_ = nullptr;
    RemoveHook removeHook_ = nullptr;
    SplinePath* paths_ = nullptr;
};

// Checks a .SSP file; the reason of the first rule it breaks, or "".
std::string SplineFile_Check(const void* data, std::uint32_t size);

// The .SSP file-type handler: loads a file's splines into its list, removes them on unload.
class SplineFileHandler final : public FileTypeHandler
{
public:
    explicit SplineFileHandler(CSplineList* list = nullptr) : list_(list) {}
    void SetList(CSplineList* list) { list_ = list; }
    CSplineList* List() const { return list_; }
    // A refused file is reported (SPLINES: FILE: refused: REASON) and accepted, as every file is.
    bool OnLoad(void* data, std::uint32_t size) override;
    void OnUnload(void* data, std::uint32_t size) override;
    // The file name OnLoad reports (the resource manager's file in hand, else this).
    void SetFileName(const char* name) { fileName_ = name; }

private:
    CSplineList* list_ = nullptr;
    const char* fileName_ = nullptr;
};
