/*
 * Builds closed spline routes from 32-byte keys, keeps them in an ordered list and fills that list
 * from spline files. A key array starts with the route, and keys after the route's end hold the
 * side lanes that branching route keys point to. Loading runs SplineFile_Check over the whole
 * file, then for each entry with keys copies them, calls Build to derive sections, lane marks and
 * length, appends the spline to the list and stamps it with the file's data pointer. Unloading
 * removes splines by that same pointer. Registered paths and the remove hook are told of a removal
 * before the spline is freed.
 */
#include "GameUpdate/Splines/CSpline.h"

#include "Common/ByteReader.h"
#include "Common/Matrix44.h"
#include "Common/Quat.h"
#include "GameUpdate/Splines/SplinePath.h"
#include "LowLevel/Print.h"
#include "Memory/MallocMemory.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// Copied into each spline as it is loaded, so a later change reaches only splines loaded after it.
float g_SplineBaseScale = 0.015f;

namespace
{

constexpr const char* kTag = "GameUpdate\\Splines\\CSpline";
constexpr std::uint32_t kMaxSplines = 255;
constexpr std::uint32_t kHeaderBytes = 16;
constexpr std::uint32_t kEntryBytes = 8;
// Key arrays are filled by copying count * 32 raw bytes, so SplineKey must keep exactly this size
// and the file's field order, with the flags at byte 12.
constexpr std::uint32_t kKeyBytes = 32;

// Serves splines that have no list, and lists that have no memory of their own.
MallocMemory g_malloc;

void PrintReport(const char* text)
{
    PRINT_print(PRINT_ALERT, "%s\n", text);
}

// One hook for the whole program; it is never null, so OnLoad can call it without a test.
CSplineList::ReportHook g_report = PrintReport;

// Route key count of a key array's flags: up to the first end bit, else all of them.
std::uint32_t RouteKeys(const std::uint32_t* flags, std::uint32_t total)
{
    // With 10 keys and the end bit first set on key 5, the route is 6 keys long and keys 6 to 9
    // are left for lanes.
    for (std::uint32_t i = 0; i < total; ++i)
        if (flags[i] != 0 && (flags[i] & kSplineKeyEnd) != 0)
            return i + 1;
    return total;
}

// The lane rules of one entry's keys: runs no longer than their span, lane keys inside the stored
// keys, after the route and each claimed once.
std::string CheckLanes(const std::vector<std::uint32_t>& flags)
{
    const std::uint32_t total = static_cast<std::uint32_t>(flags.size());
    const std::uint32_t route = RouteKeys(flags.data(), total);
    std::vector<std::uint8_t> claimed(total, 0);
    std::uint32_t i = 0;
    while (i < route)
    {
        if (!SplineKey_Branches(flags[i]))
        {
            ++i;
            continue;
        }
        // The first key of a run sets lane count, span and offset for the whole run; Build reads
        // them the same way.
        const std::uint32_t first = i;
        while (i < route && SplineKey_Branches(flags[i]))
            ++i;
        const std::uint32_t f = flags[first];
        const std::uint32_t lanes = SplineKey_LaneCount(f), span = SplineKey_Span(f),
                            offset = SplineKey_LaneOffset(f);
        // A run may be shorter than its span but not longer: with span 3, a run of 4 branching
        // keys is refused.
        if (i - first > span)
            return "branching run longer than its span";
        for (std::uint32_t lane = 0; lane < lanes; ++lane)
            for (std::uint32_t k = first; k < i; ++k)
            {
                // Must stay the same formula as in Build and GetKey. With span 3 and offset 6,
                // route keys 4 to 6 claim keys 10 to 12 for the first lane and 13 to 15 for the
                // second. The sum wraps at 65536, so a large offset can point backwards: key 20
                // with offset 65530 gives 14.
                const std::uint32_t at = (lane * span + k + offset) % 65536u;
                if (at >= total)
                    return "lane key past the stored keys";
                if (at < route)
                    return "lane keys overlap the route";
                if (claimed[at])
                    return "lane blocks overlap";
                claimed[at] = 1;
            }
    }
    return "";
}

Vec4 Position(const SplineKey& k)
{
    return Vec4{k.x, k.y, k.z, 0.0f};
}

} // namespace

// ---- CSpline ----

namespace
{

// Allocates a spline holding a copy of count keys read from bytes.
CSpline* NewSpline(const void* bytes, std::uint32_t count, CSplineList* list, float scale)
{
    // The chosen memory is stored in the spline, and its name, sections, list node and final free
    // all go through it.
    IMemory* memory = list ? list->Memory() : &g_malloc;
    // The upper bound keeps count * 32 within 32 bits. Refusing zero keys matters to Build, which
    // indexes totalKeys - 1.
    if (!bytes || count == 0 || count > 0xFFFFFFFFu / kKeyBytes)
        return nullptr;
    void* block = memory->Alloc(sizeof(CSpline), kTag, __LINE__);
    void* keys = block ? memory->Alloc(count * kKeyBytes, kTag, __LINE__) : nullptr;
    if (!keys)
    {
        memory->Free(block, kTag, __LINE__);
        return nullptr;
    }
    CSpline* spline = new (block) CSpline();
    spline->keys = static_cast<SplineKey*>(keys);
    std::memcpy(spline->keys, bytes, std::size_t(count) * kKeyBytes);
    spline->totalKeys = spline->keyCount = count;
    spline->scale = scale;
    spline->list = list;
    spline->memory = memory;
    return spline;
}

} // namespace

// The keys are copied, so the caller keeps its array. With a list, the spline belongs to that
// list; without one it belongs to the caller, who frees it with CSplineList::Destroy. Null means
// no keys or no memory, and nothing is left behind.
CSpline* CSpline::Create(const SplineKey* keys, std::uint32_t keyCount, CSplineList* list, float scale)
{
    CSpline* spline = NewSpline(keys, keyCount, list, scale);
    if (!spline)
        return nullptr;
    spline->Build();
    if (list && !list->Append(spline))
    {
        CSplineList::Destroy(spline);
        return nullptr;
    }
    return spline;
}

// Meant to run once, on the fresh copy NewSpline made: it rewrites the key flags and overwrites
// the sections pointer without freeing an earlier array.
void CSpline::Build()
{
    // 1. The route ends at the first key with the end bit, else at the last key, which gets it.
    std::vector<std::uint32_t> flags(totalKeys);
    for (std::uint32_t i = 0; i < totalKeys; ++i)
        flags[i] = keys[i].flags;
    keyCount = RouteKeys(flags.data(), totalKeys);
    if (keyCount == totalKeys)
        keys[totalKeys - 1].flags |= kSplineKeyEnd;
    // 2. Runs of consecutive branching route keys.
    sectionCount = 0;
    for (std::uint32_t i = 0; i < keyCount; ++i)
        if (SplineKey_Branches(keys[i].flags) && (i == 0 || !SplineKey_Branches(keys[i - 1].flags)))
            ++sectionCount;
    // 3. Keys after the route start unmarked.
    for (std::uint32_t i = keyCount; i < totalKeys; ++i)
        keys[i].flags = 0;
    // 4.
    sections = nullptr;
    if (sectionCount != 0)
    {
        void* block = memory->Alloc(sectionCount * sizeof(SplineSection), kTag, __LINE__);
        // If this allocation fails, sections stays null while sectionCount keeps its value, so
        // readers must test the pointer. Lane keys are still marked below.
        if (block)
            sections = new (block) SplineSection[sectionCount];
    }
    // 5. Open a section at each run, mark its lane keys. A run longer than its span would open
    // more sections than were counted: its extra keys get no section and mark no lane keys.
    std::uint32_t left = 0, opened = 0;
    SplineSection* open = nullptr;
    bool inSection = false;
    std::uint32_t lanes = 0, span = 0, offset = 0;
    for (std::uint32_t i = 0; i < keyCount; ++i)
    {
        const std::uint32_t f = keys[i].flags;
        if (!SplineKey_Branches(f))
        {
            // Plain route keys keep only their low four bits; from bit 4 up is where lane keys
            // carry their marks.
            keys[i].flags = f & 0xFu;
            if (inSection && open && i > 0)
                open->lastKey = i - 1; // the run ended before its span
            inSection = false;
            open = nullptr;
            left = 0;
            continue;
        }
        // left counts the span's keys still to come; zero means this key starts a new section.
        if (left == 0)
        {
            if (opened >= sectionCount)
                continue;
            lanes = SplineKey_LaneCount(f);
            span = SplineKey_Span(f);
            offset = SplineKey_LaneOffset(f);
            left = span;
            inSection = true;
            open = sections ? &sections[opened] : nullptr;
            ++opened;
            if (open)
            {
                *open = SplineSection{i, i, lanes, 0};
                // The key before the branch gives the viewpoint for the side test; a branch at key
                // 0 uses itself.
                const SplineKey& before = keys[i == 0 ? 0 : i - 1];
                Matrix44 m;
                Quat_ToMatrix44(m, Quat{before.qx, before.qy, before.qz, before.qw});
                for (std::uint32_t lane = 1; lane <= lanes; ++lane)
                {
                    Vec4 d = Position(*GetKey(i, lane));
                    d = Vec4{d.x - before.x, d.y - before.y, d.z - before.z, 0.0f};
                    Vec3_NormaliseInPlace(d);
                    // Only the sign counts: a lane whose first key lies on the negative side of
                    // the previous key's first matrix row gets its bit. Lanes count from 1 here,
                    // so lane 2 sets bit 1 << 2 and bit 0 stays clear.
                    if (d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2] < 0.0f)
                        open->sideMask |= 1u << lane;
                }
            }
        }
        --left;
        if (left == 0)
        {
            if (open)
                open->lastKey = i;
            inSection = false;
        }
        for (std::uint32_t lane = 0; lane < lanes; ++lane)
        {
            const std::uint32_t at = (lane * span + i + offset) % 65536u;
            // The mark holds the lane number from bit 4 and the keys left in the span from bit 6;
            // the span's last key also gets the end bit. The first lane's first key in a span of 3
            // gets 16 + 128 = 144. Marks are at least 16, so a key already marked keeps its first
            // mark.
            if (at < totalKeys && (keys[at].flags == 0 || keys[at].flags == 1))
                keys[at].flags = ((lane + 1) << 4) | (left << 6) | (left == 0 ? kSplineKeyEnd : 0u);
        }
        if (left == 0)
            open = nullptr;
    }
    // 6.
    length = 0.0f;
    // GetLength takes zero as not yet measured, so the reset above makes it measure now.
    GetLength();
}

// The old name is freed before the text is read, so text must not point into it. Null or empty
// text, or a failed allocation, leaves the spline unnamed, and FindByName then passes over it.
void CSpline::SetName(const char* text)
{
    if (name)
        memory->Free(name, kTag, __LINE__);
    name = nullptr;
    if (!text || !*text)
        return;
    const std::size_t n = std::strlen(text);
    if (n >= 0xFFFFFFFFu)
        return;
    name = static_cast<char*>(memory->Alloc(static_cast<std::uint32_t>(n + 1), kTag, __LINE__));
    if (name)
        std::memcpy(name, text, n + 1);
}

// Negative indices wrap, but indices past the end do not: with 5 route keys, -1 gives key 4, while
// 5 and 8 both give key 0. Lane 0 is the route itself. A lane the key does not have, or one stored
// past the keys, falls back to the route key, so null comes back only for a spline without keys.
const SplineKey* CSpline::GetKey(std::int64_t index, std::uint32_t lane) const
{
    if (keyCount == 0)
        return nullptr;
    const std::int64_t n = keyCount;
    std::uint32_t k = 0;
    if (index < 0)
        k = static_cast<std::uint32_t>((index % n + n) % n);
    else if (index < n)
        k = static_cast<std::uint32_t>(index);
    const std::uint32_t f = keys[k].flags;
    if (lane == 0 || !SplineKey_Branches(f) || lane > SplineKey_LaneCount(f))
        return &keys[k];
    // Lanes count from 1 here, hence lane - 1: index 5, lane 2, span 3 and offset 6 give 3 + 6 + 5
    // = 14.
    const std::uint32_t at = ((lane - 1) * SplineKey_Span(f) + SplineKey_LaneOffset(f) + k) % 65536u;
    return at < totalKeys ? &keys[at] : &keys[k];
}

// Keeps the sign of the time: results lie in [-n, n) for n route keys. With n = 4, 9.5 becomes
// 1.5, -3 stays -3, -9 becomes -1 and -8 becomes -4 rather than 0. Times that are not finite give
// 0.
float CSpline::WrapTime(float t) const
{
    if (!std::isfinite(t) || keyCount == 0)
        return 0.0f;
    const double n = keyCount;
    const float nf = static_cast<float>(keyCount);
    if (t >= 0.0f)
    {
        const float r = static_cast<float>(std::fmod(double(t), n));
        return r < nf ? r : 0.0f; // rounding to float may reach n
    }
    if (double(t) >= -n)
        return t;
    double r = std::fmod(double(t), n); // in (-n, 0]
    if (r == 0.0)
        r = -n;
    const float f = static_cast<float>(r);
    return f < 0.0f ? f : -nf;
}

// Sums straight distances between route keys, including the one from the last key back to key 0;
// lane keys and scale play no part. Keys at (0,0,0), (3,0,0) and (3,4,0) give 3 + 4 + 5 = 12. The
// result is cached, so moving a key afterwards needs length set to zero first.
float CSpline::GetLength()
{
    if (length != 0.0f || keyCount == 0)
        return length;
    double sum = 0.0;
    for (std::uint32_t i = 0; i < keyCount; ++i)
    {
        const SplineKey& a = keys[i];
        const SplineKey& b = keys[i + 1 < keyCount ? i + 1 : 0];
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
        sum += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    length = static_cast<float>(sum);
    return length;
}

// ---- SplineRoute ----

SplineRoute* SplineRoute::Create(IMemory* memory, std::uint32_t count)
{
    // The count limit keeps the byte size below well within 32 bits.
    if (!memory || count > 0xFFFFu)
        return nullptr;
    void* block = memory->Alloc(static_cast<std::uint32_t>(sizeof(SplineRoute) + count * sizeof(CSpline*)),
                                kTag, __LINE__);
    if (!block)
        return nullptr;
    SplineRoute* route = new (block) SplineRoute();
    route->memory = memory;
    route->refs = 1;
    route->count = count;
    // The pointer array lies in the same block, right behind the object, so one Free releases
    // both.
    route->entries = reinterpret_cast<CSpline**>(route + 1);
    for (std::uint32_t i = 0; i < count; ++i)
        route->entries[i] = nullptr;
    return route;
}

// The creator holds the first reference. The last release frees the route only, not the splines
// its entries point to.
void SplineRoute::Release()
{
    if (refs == 0 || --refs != 0)
        return;
    // Read before the destructor runs, because the pointer is a member of the object being
    // destroyed.
    IMemory* m = memory;
    this->~SplineRoute();
    m->Free(this, kTag, __LINE__);
}

// ---- CSplineList ----

CSplineList::~CSplineList()
{
    // Splines go first, while the paths are still registered, so that Remove can take each spline
    // out of them. The loop below relies on Unregister taking the path off paths_.
    RemoveAll();
    while (paths_)
        paths_->Unregister();
}

CSplineList& CSplineList::Get()
{
    // Never destroyed: paths and files may still refer to it while the program exits.
    static CSplineList* list = new CSplineList();
    return *list;
}

IMemory* CSplineList::Memory() const
{
    return memory_ ? memory_ : &g_malloc;
}

void CSplineList::SetReportHook(ReportHook hook)
{
    g_report = hook ? hook : PrintReport;
}

// Returns the earliest match in list order, so of two splines with the same name the one appended
// first wins. A partial search for an empty text matches the first named spline.
CSpline* CSplineList::FindByName(const char* text, bool partial) const
{
    if (!text)
        return nullptr;
    for (Node* n = head; n; n = n->next)
    {
        const char* name = n->spline->name;
        if (!name)
            continue;
        if (partial ? std::strstr(name, text) != nullptr : std::strcmp(name, text) == 0)
            return n->spline;
    }
    return nullptr;
}

CSpline* CSplineList::At(std::uint32_t index) const
{
    Node* n = head;
    for (; n && index > 0; --index)
        n = n->next;
    return n ? n->spline : nullptr;
}

// Adds at the tail, so At and FindByName follow the order of loading. On false the spline still
// belongs to the caller.
bool CSplineList::Append(CSpline* spline)
{
    // The node comes from the spline's memory, not the list's, because Remove frees it there.
    void* block = spline->memory->Alloc(sizeof(Node), kTag, __LINE__);
    if (!block)
        return false;
    Node* node = new (block) Node{spline, nullptr};
    Node** at = &head;
    while (*at)
        at = &(*at)->next;
    *at = node;
    ++count;
    return true;
}

// Frees the spline without touching any list or path, so one that is in a list must go through
// Remove instead.
void CSplineList::Destroy(CSpline* spline)
{
    IMemory* m = spline->memory;
    m->Free(spline->sections, kTag, __LINE__);
    m->Free(spline->name, kTag, __LINE__);
    m->Free(spline->keys, kTag, __LINE__);
    spline->~CSpline();
    m->Free(spline, kTag, __LINE__);
}

// Users of the spline are moved to the list's first spline, or to null when the first one is
// itself being removed, even if others follow.
void CSplineList::Remove(Node* node)
{
    CSpline* spline = node->spline;
    CSpline* fallback = head != node ? head->spline : nullptr;
    // Paths and hook are served while the spline is still intact and linked, so they may read it
    // during the change.
    for (SplinePath* p = paths_; p; p = p->registryNext)
        p->ReplaceSpline(spline, fallback);
    if (removeHook_)
        removeHook_(spline, fallback);
    for (Node** at = &head; *at; at = &(*at)->next)
        if (*at == node)
        {
            *at = node->next;
            break;
        }
    --count;
    // Kept in a local because the node is freed after the spline that names its memory is gone.
    IMemory* m = spline->memory;
    Destroy(spline);
    m->Free(node, kTag, __LINE__);
}

void CSplineList::RemoveByOwner(const void* owner)
{
    if (!owner)
        return;
    Node* n = head;
    while (n)
    {
        // Read ahead because Remove frees n. The remove hook must therefore not remove further
        // splines during this walk.
        Node* next = n->next;
        if (n->spline->owner == owner)
            Remove(n);
        n = next;
    }
}

void CSplineList::RemoveAll()
{
    // Taking the head each time means the fallback is null, so paths are not handed a spline that
    // is about to go as well.
    while (head)
        Remove(head);
}

// A path has a single registryNext link and can be in one list only, so it leaves its old list
// before joining this one.
void CSplineList::Register(SplinePath* path)
{
    if (path->registry == this)
        return;
    if (path->registry)
        path->registry->Unregister(path);
    path->registry = this;
    path->registryNext = paths_;
    paths_ = path;
}

void CSplineList::Unregister(SplinePath* path)
{
    if (path->registry != this)
        return;
    for (SplinePath** at = &paths_; *at; at = &(*at)->registryNext)
        if (*at == path)
        {
            *at = path->registryNext;
            break;
        }
    path->registry = nullptr;
    path->registryNext = nullptr;
}

// ---- The file ----

std::string SplineFile_Check(const void* data, std::uint32_t size)
{
    if (!data || size < kHeaderBytes)
        return "shorter than 16 bytes";
    ByteReader file(data, size);
    file.Seek(8);
    const std::uint32_t count = file.U32();
    if (count > kMaxSplines)
        return "more than 255 splines";
    ByteReader table = file.Sub(kHeaderBytes, std::size_t(count) * 4);
    if (table.Failed())
        return "entry table outside the file";
    for (std::uint32_t e = 0; e < count; ++e)
    {
        const std::string which = "entry " + std::to_string(e);
        const std::uint32_t at = table.U32();
        ByteReader entry = file.Sub(at, kEntryBytes);
        if (entry.Failed())
            return which + " outside the file";
        const std::uint32_t nameAt = entry.U32();
        const std::uint32_t keys = entry.U32();
        ByteReader body = file.Sub(std::size_t(at) + kEntryBytes, std::size_t(keys) * kKeyBytes);
        if (body.Failed())
            return which + ": keys outside the file";
        ByteReader name = file.Sub(nameAt, nameAt < size ? size - nameAt : 0);
        if (name.Failed() || nameAt >= size)
            return which + ": name outside the file";
        name.CString();
        if (name.Failed())
            return which + ": name without its NUL";
        // An entry without keys is valid, though its name must still be sound; LoadFile skips it.
        if (keys == 0)
            continue;
        // Sized only after the keys were found to lie inside the file, so a false count cannot ask
        // for a huge array.
        std::vector<std::uint32_t> flags(keys);
        for (std::uint32_t k = 0; k < keys; ++k)
        {
            body.Seek(std::size_t(k) * kKeyBytes + 12);
            flags[k] = body.U32();
        }
        const std::string lanes = CheckLanes(flags);
        if (!lanes.empty())
            return which + ": " + lanes;
    }
    return "";
}

// The whole file is checked before the first spline is made, so a refused file adds nothing.
// Running out of memory skips just the entry concerned and the result is still true.
bool CSplineList::LoadFile(const void* data, std::uint32_t size, std::string* reason)
{
    const std::string why = SplineFile_Check(data, size);
    if (reason)
        *reason = why;
    if (!why.empty())
        return false;
    ByteReader file(data, size);
    file.Seek(8);
    const std::uint32_t count = file.U32();
    ByteReader table = file.Sub(kHeaderBytes, std::size_t(count) * 4);
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t e = 0; e < count; ++e)
    {
        const std::uint32_t at = table.U32();
        ByteReader entry = file.Sub(at, kEntryBytes);
        const std::uint32_t nameAt = entry.U32();
        const std::uint32_t keys = entry.U32();
        if (keys == 0)
            continue;
        CSpline* spline = NewSpline(bytes + at + kEntryBytes, keys, this, g_SplineBaseScale);
        if (!spline)
            continue;
        spline->Build();
        if (!Append(spline))
        {
            Destroy(spline);
            continue;
        }
        // Named after Append, since an entry that could not be listed needs no name. Keys and name
        // are copies; data serves afterwards only as the owner mark for RemoveByOwner.
        spline->SetName(reinterpret_cast<const char*>(bytes + nameAt));
        spline->owner = data;
    }
    return true;
}

// ---- The handler ----

bool SplineFileHandler::OnLoad(void* data, std::uint32_t size)
{
    if (!list_)
        return true;
    std::string reason;
    if (!list_->LoadFile(data, size, &reason))
    {
        // The resource manager's name for the file is preferred, then the handler's own, then a
        // question mark; the report is cut at 511 characters.
        const char* name = ResourceManager::HandingOver();
        if (!name)
            name = fileName_ ? fileName_ : "?";
        char text[512];
        std::snprintf(text, sizeof text, "SPLINES: %s: refused: %s", name, reason.c_str());
        g_report(text);
    }
    return true;
}

void SplineFileHandler::OnUnload(void* data, std::uint32_t)
{
    // Needs the same pointer OnLoad was given, since that is what marks the file's splines.
    if (list_ && data)
        list_->RemoveByOwner(data);
}
