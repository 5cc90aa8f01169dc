// Dynamic vertex and index pools, the staging blocks, the static buffer tables and the vertex
// shader registry.
#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/Scene.h"
#include "Platform/pc/Scene_local.h"

#include <algorithm>
#include <cstring>

using namespace host;

namespace
{

// Hands out vertex and index space for primitives on top of a graphics device. A caller reserves
// with ReserveVertices, either straight in a locked dynamic pool when the vertex count is known,
// or in the staging blocks, from which CommitVertices or EndQuads moves the data into pool space
// of the exact size. The single current reservation links these calls: it holds pointers to the
// write positions, so the writers advance a pool or staging block directly. Pools take data only
// between LockDynamicPools and UnlockDynamicPools. Static buffers are named by slot number and
// shaders by registry index, and nearly everything but the shaders hangs off g_buffers, which
// InitBufferTables must set first.
constexpr const char* kSource = "Platform\\pc\\buffers";
// A pool handle keeps class + 1 in two bits (16 and 17), so three classes is the most the encoding
// can carry.
constexpr int kClasses = 3;
constexpr int kPoolsPerClass = 16;
constexpr int kIndexPools = 16;
// Ascending order matters: the searches take the first class whose stride is large enough, so
// small vertices go to the small classes first. A stride of 12 starts at class 0, 24 starts at
// class 2, and anything above 256 matches no class and fails.
constexpr std::uint32_t kClassStride[kClasses] = {16, 20, 256};
// Default bytes of a new pool: 16384 vertices at full stride in the first two classes, 2048 in the
// third. A larger single request gets a pool of its own size instead.
constexpr std::uint32_t kClassSize[kClasses] = {0x40000, 0x50000, 0x80000};
// 131072 bytes hold 65536 16-bit indices, exactly the range that a primitive's 16-bit firstIndex
// can address.
constexpr std::uint32_t kIndexPoolMinimum = 0x20000;
// Must not exceed 65536: a static handle is the bare slot number, and a zero upper half is what
// tells it from a pool handle.
constexpr int kStaticSlots = 4096;
constexpr int kShaderEntries = 1024;
// Room for eight words per entry on average, end words included. Long declarations can therefore
// fill the store before the entry table is full.
constexpr int kTokenStoreWords = kShaderEntries * 8;
constexpr std::uint32_t kMaxDeclarationTokens = 64;

struct VertexPool
{
    std::uint32_t stride = 0; // the largest stride of its class
    std::uint32_t size = 0;
    GfxVertexBuffer* buffer = nullptr;
    // Next free byte. It moves only when a writer or a commit advances it through the reservation,
    // not when space is allocated.
    std::uint8_t* write = nullptr;
    std::uint8_t* base = nullptr; // locked base; null while unlocked
};

struct IndexPool
{
    std::uint32_t size = 0;
    GfxIndexBuffer* buffer = nullptr;
    std::uint8_t* write = nullptr;
    std::uint8_t* base = nullptr;
};

struct StaticSlot
{
    GfxBuffer* buffer = nullptr;
    const std::uint8_t* copy = nullptr; // system-memory copy of the contents, when recorded
    std::uint32_t copySize = 0;
};

// A fixed table with a stack of free slot numbers. Outside a call, free + live equals
// kStaticSlots; every path that pops a slot must either fill it or push it back.
struct StaticTable
{
    StaticSlot slots[kStaticSlots];
    std::int32_t stack[kStaticSlots];
    int free = 0; // entries on the stack
    int live = 0;
};

struct ShaderEntry
{
    std::uint32_t declaration = 0; // first word in the token store
    // Only the pointer is kept, and RecreateVertexShaders reads through it again, so the program
    // words must outlive the registry entry.
    const std::uint32_t* program = nullptr;
    // Device handle; 0 when the last attempt to recreate the shader failed.
    std::uint32_t handle = 0;
    std::uint32_t usage = 0;
};

// The current reservation: where vertices and indices go and how far they may.
struct Reservation
{
    Primitive* primitive = nullptr; // the primitive being staged (cleared once in a pool)
    Primitive* target = nullptr;    // the primitive the writes belong to
    std::uint32_t deviceFormat = 0;
    std::uint32_t stride = 0;
    std::uint32_t engineFormat = 0;
    // Bit 0 set means the primitive has no indices: no index space is reserved and the index
    // pointers stay null.
    std::uint32_t flags = 0;
    // Points at the owner's position (VertexPool::write or vertexStagingPos) rather than holding a
    // copy, so an advance here is at once an advance of the pool. Null means nothing may be
    // written.
    std::uint8_t** vertex = nullptr; // the staging or pool position
    // End of the reserved bytes, not of the pool, so a primitive cannot write more than it asked
    // for.
    std::uint8_t* vertexEnd = nullptr;
    std::uint8_t** index = nullptr;
    std::uint8_t* indexEnd = nullptr;
    // Set by FailReservation and kept until the reservation is cleared, so that the commit knows
    // to drop the primitive.
    bool failed = false;
};

struct Buffers
{
    bool ready = false;
    VertexPool vertexPools[kClasses][kPoolsPerClass];
    int vertexPoolCount[kClasses] = {};
    IndexPool indexPools[kIndexPools];
    int indexPoolCount = 0;
    std::uint8_t* vertexStaging = nullptr;
    std::uint8_t* indexStaging = nullptr;
    std::uint8_t* vertexStagingPos = nullptr;
    std::uint8_t* indexStagingPos = nullptr;
    StaticTable vertexTable;
    StaticTable indexTable;
    Reservation current;
    // A quad batch written straight into pools, past their write positions (which it leaves).
    struct PoolBatch
    {
        bool active = false;
        std::uint8_t* vertices = nullptr;
        std::uint8_t* indices = nullptr;
    } poolBatch;
};

// Null before InitBufferTables and after ReleaseAllBuffers, otherwise the address of g_storage.
// The functions here use it as their test for being initialised.
Buffers* g_buffers = nullptr;
Buffers g_storage;
ShaderEntry g_shaders[kShaderEntries];
int g_shaderCount = 0;
// Declarations are copied here back to back, each with its end word, so shaders can be recreated
// after the caller's array is gone.
std::uint32_t g_tokens[kTokenStoreWords];
std::uint32_t g_tokenCount = 0;

IMemory* Mem()
{
    return Scene::Memory();
}

void FillStack(StaticTable& t)
{
    // 4095 at the bottom, 0 on top: slot 0 goes first and freed slots come back first.
    for (int i = 0; i < kStaticSlots; ++i)
        t.stack[i] = kStaticSlots - 1 - i;
    t.free = kStaticSlots;
    t.live = 0;
    for (StaticSlot& s : t.slots)
        s = StaticSlot{};
}

// Maps the whole buffer and discards what it held. Returns null for a null buffer or a failed
// lock, which callers treat as a pool that cannot be used.
std::uint8_t* LockWhole(GfxBuffer* b)
{
    void* p = nullptr;
    if (!b || b->lock(0, 0, &p, kLockDiscard | kLockNoSysLock) != kGfxOk)
        return nullptr;
    return static_cast<std::uint8_t*>(p);
}

// Divides rather than masks, because strides need not be powers of two: 100 rounded to 24 gives
// 120. A multiple of 0 returns v unchanged.
std::uint32_t RoundUp(std::uint32_t v, std::uint32_t m)
{
    return m ? (v + m - 1) / m * m : v;
}

// The first pool of class c with room for need more vertex bytes at stride, its rounded write
// offset in *used; -1 when none has room.
int VertexPoolWithRoom(const Buffers& b, int c, std::uint32_t stride, std::uint32_t need, std::uint32_t* used)
{
    for (int p = 0; p < b.vertexPoolCount[c]; ++p)
    {
        const VertexPool& vp = b.vertexPools[c][p];
        // An unlocked pool, or one whose lock failed, has no memory to write to.
        if (!vp.base)
            continue;
        // Rounds to the stride asked for, not that of the class, because primitives of different
        // strides share a pool and the offset must be a whole number of vertices. After three
        // 12-byte vertices the write offset is 36; a 16-byte stride then starts at 48, which is
        // vertex 3.
        const std::uint32_t u = RoundUp(static_cast<std::uint32_t>(vp.write - vp.base), stride);
        // The 64-bit sum cannot wrap. The second test keeps vertex numbers within 16 bits: at a
        // stride of 4, a 0x40000-byte pool would hold 65536 vertices, so this limit stops it
        // before the size does. The stride must not be 0 here.
        if (static_cast<std::uint64_t>(u) + need <= vp.size && (u + need) / stride < 0xFFFF)
        {
            *used = u;
            return p;
        }
    }
    return -1;
}

// The first index pool with room for bytes more, or -1.
int IndexPoolWithRoom(const Buffers& b, std::uint32_t bytes)
{
    for (int p = 0; p < b.indexPoolCount; ++p)
    {
        const IndexPool& ip = b.indexPools[p];
        const std::uint32_t at = ip.base ? static_cast<std::uint32_t>(ip.write - ip.base) : 0;
        // Besides the room, the start must fit the primitive's 16-bit firstIndex: offset 0x20000
        // would be index 65536 and is refused even in a larger pool.
        if (ip.base && static_cast<std::uint64_t>(at) + bytes <= ip.size && at / 2 <= 0xFFFF)
            return p;
    }
    return -1;
}

// The pools AllocatePools would take for need vertex bytes and indexBytes of indices if it made
// none: false where it would make one (or finds nothing).
bool FindPools(std::uint32_t stride, std::uint32_t need, std::uint32_t indexBytes, VertexPool** vertexPool,
               std::uint32_t* used, IndexPool** indexPool)
{
    Buffers& b = *g_buffers;
    // Without a device AllocatePools cannot create a pool and goes on to the next class, so the
    // prediction has to do the same.
    const bool canCreate = PCScreen::Device() != nullptr;
    *vertexPool = nullptr;
    *indexPool = nullptr;
    for (int c = 0; c < kClasses && !*vertexPool; ++c)
    {
        if (kClassStride[c] < stride)
            continue;
        // This walk must stay in step with the one in AllocatePools. If the two chose differently,
        // a quad batch would be written in one place and committed in another more often than
        // needed.
        const int p = VertexPoolWithRoom(b, c, stride, need, used);
        if (p >= 0)
            *vertexPool = &b.vertexPools[c][p];
        else if (b.vertexPoolCount[c] < kPoolsPerClass && canCreate)
            return false;
    }
    if (!*vertexPool)
        return false;
    const int ip = IndexPoolWithRoom(b, indexBytes);
    if (ip < 0)
        return false;
    *indexPool = &b.indexPools[ip];
    return true;
}

// Pool space for n vertices and m indices of the current reservation (allocation of the pools).
bool AllocatePools(std::uint32_t n, std::uint32_t m, std::uint16_t* vertexBase, bool baseVertexOption)
{
    Buffers& b = *g_buffers;
    Reservation& r = b.current;
    Primitive* prim = r.target;
    GfxDevice* device = PCScreen::Device();
    const std::uint32_t stride = r.stride;
    if (!prim || stride == 0)
        return false;
    // Computed in 64 bits and capped, so the 32-bit sizes and offsets below cannot wrap.
    const std::uint64_t need64 = static_cast<std::uint64_t>(stride) * n;
    if (need64 > 0x7FFFFFFF)
        return false;
    const std::uint32_t need = static_cast<std::uint32_t>(need64);
    int cls = -1;
    int pool = -1;
    std::uint32_t used = 0;
    for (int c = 0; c < kClasses && cls < 0; ++c)
    {
        // A class with a larger stride is also acceptable, so the search moves up when the fitting
        // class has no room and cannot get another pool.
        if (kClassStride[c] < stride)
            continue;
        const int found = VertexPoolWithRoom(b, c, stride, need, &used);
        if (found >= 0)
        {
            cls = c;
            pool = found;
        }
        if (cls >= 0 || b.vertexPoolCount[c] >= kPoolsPerClass || !device)
            continue;
        // For example, 20000 vertices of 16 bytes need 320000 bytes, more than the 262144 of class
        // 0, so that pool is made 320000 bytes long.
        const std::uint32_t size = need > kClassSize[c] ? need : kClassSize[c];
        GfxVertexBuffer* vb = nullptr;
        if (device->createVertexBuffer(size, kUsageDynamic | kUsageWriteOnly | PCScreen::BufferUsage(), 0,
                                       kPoolDefault, &vb) != kGfxOk ||
            !vb)
            continue;
        // A new pool is locked at once because the current reservation is about to write into it.
        // One that cannot be locked is released and never counted.
        std::uint8_t* base = LockWhole(vb);
        if (!base)
        {
            vb->release();
            continue;
        }
        const int p = b.vertexPoolCount[c]++;
        b.vertexPools[c][p] = VertexPool{kClassStride[c], size, vb, base, base};
        cls = c;
        pool = p;
        used = 0;
    }
    if (cls < 0)
        return false;
    VertexPool& vp = b.vertexPools[cls][pool];
    // Skips the padding that brings the offset up to a whole vertex, which makes the division on
    // the next line exact.
    vp.write = vp.base + used;
    const std::uint32_t base = used / stride;
    std::uint32_t firstIndex = 0;
    int ipool = -1;
    if (!(r.flags & 1))
    {
        const std::uint32_t bytes = 2 * m;
        ipool = IndexPoolWithRoom(b, bytes);
        if (ipool < 0 && b.indexPoolCount < kIndexPools && device)
        {
            const std::uint32_t size = bytes > kIndexPoolMinimum ? bytes : kIndexPoolMinimum;
            GfxIndexBuffer* ib = nullptr;
            if (device->createIndexBuffer(size, kUsageDynamic | kUsageWriteOnly | PCScreen::BufferUsage(),
                                          kFormatIndex16, kPoolDefault, &ib) == kGfxOk &&
                ib)
            {
                if (std::uint8_t* ibase = LockWhole(ib))
                {
                    ipool = b.indexPoolCount++;
                    b.indexPools[ipool] = IndexPool{size, ib, ibase, ibase};
                }
                else
                    ib->release();
            }
        }
        // Returns before the primitive or the reservation's pointers are touched. The vertex pool
        // has lost only alignment padding, and any pool just created stays for later requests.
        if (ipool < 0)
            return false;
        firstIndex = static_cast<std::uint32_t>(b.indexPools[ipool].write - b.indexPools[ipool].base) / 2;
    }
    // Space is had: the primitive takes it.
    prim->vertexBuffer =
        (static_cast<std::uint32_t>(cls + 1) << 16) | (static_cast<std::uint32_t>(pool) << 18);
    // The space is not yet consumed: the pool's position moves only as the writers advance it
    // through this pointer. A reservation that is never written leaves its room to the next one.
    r.vertex = &vp.write;
    r.vertexEnd = vp.write + need;
    if (r.flags & 1)
    {
        // Without indices the primitive starts at its first vertex directly, so the base goes into
        // firstVertex.
        prim->indexBuffer = kNoIndexBuffer;
        prim->baseVertexIndex = 0;
        prim->firstVertex = base;
        r.index = nullptr;
        r.indexEnd = nullptr;
        if (vertexBase)
            *vertexBase = static_cast<std::uint16_t>(base);
        return true;
    }
    IndexPool& ip = b.indexPools[ipool];
    if (vertexBase)
        *vertexBase = static_cast<std::uint16_t>(base);
    r.index = &ip.write;
    r.indexEnd = ip.write + 2 * m;
    // Pool number + 1 in the upper half keeps the handle of pool 0 distinct from a static slot
    // number.
    prim->indexBuffer = static_cast<std::uint32_t>(ipool + 1) << 16;
    prim->firstIndex = static_cast<std::uint16_t>(firstIndex);
    // Staged indices count from 0, so the draw has to add the base. A direct reservation instead
    // returns the base through vertexBase, for the caller to add to the indices it writes, and
    // baseVertexIndex stays 0.
    if (baseVertexOption)
    {
        prim->baseVertexIndex = base;
        prim->firstVertex = 0;
    }
    else
        prim->firstVertex = base;
    return true;
}

void ClearReservation()
{
    if (g_buffers)
        g_buffers->current = Reservation{};
}

StaticTable* Table(bool index)
{
    if (!g_buffers)
        return nullptr;
    return index ? &g_buffers->indexTable : &g_buffers->vertexTable;
}

// Returns a slot number, which doubles as the handle, or -1 when the tables, the device, a free
// slot or the buffer itself cannot be had.
int CreateStatic(bool index, std::uint32_t size, bool dynamic)
{
    StaticTable* t = Table(index);
    GfxDevice* d = PCScreen::Device();
    if (!t || !d || t->free == 0)
        return -1;
    const int slot = t->stack[--t->free];
    t->stack[t->free] = -1;
    const std::uint32_t usage = (dynamic ? kUsageDynamic : 0) | PCScreen::BufferUsage();
    const std::uint32_t pool = dynamic ? kPoolDefault : kPoolManaged;
    GfxBuffer* made = nullptr;
    GfxResult r = kGfxFail;
    if (index)
    {
        GfxIndexBuffer* ib = nullptr;
        r = d->createIndexBuffer(size, usage, kFormatIndex16, pool, &ib);
        made = ib;
    }
    else
    {
        GfxVertexBuffer* vb = nullptr;
        r = d->createVertexBuffer(size, usage, 0, pool, &vb);
        made = vb;
    }
    t->slots[slot] = StaticSlot{};
    if (r != kGfxOk || !made)
    {
        // Puts the popped slot back; otherwise each failed creation would shrink the table by one.
        t->stack[t->free++] = slot;
        return -1;
    }
    t->slots[slot].buffer = made;
    ++t->live;
    return slot;
}

// The freed slot goes on top of the stack, so the next creation in the same table reuses it:
// release handle 7 and the next buffer is 7 again. Old copies of a handle must be dropped at
// release.
bool ReleaseStatic(bool index, int handle)
{
    StaticTable* t = Table(index);
    if (!t || handle < 0 || handle >= kStaticSlots || !t->slots[handle].buffer)
        return false;
    t->slots[handle].buffer->release();
    t->slots[handle] = StaticSlot{};
    t->stack[t->free++] = handle;
    --t->live;
    return true;
}

// Gives read access to a static or pool buffer. A recorded system-memory copy is preferred since
// it needs no lock; otherwise the buffer is locked read-only and out.locked tells EndRead to
// unlock it. On failure out.locked is not set, so EndRead has nothing to undo.
bool BeginRead(bool index, std::uint32_t handle, Scene::BufferRead& out)
{
    out = Scene::BufferRead{};
    out.index = index;
    out.handle = handle;
    if (!g_buffers)
        return false;
    GfxBuffer* buffer = nullptr;
    if ((handle >> 16) == 0)
    {
        if (handle >= kStaticSlots)
            return false;
        StaticSlot& s = Table(index)->slots[handle];
        if (s.copy)
        {
            out.bytes = s.copy;
            out.size = s.copySize;
            return true;
        }
        buffer = s.buffer;
    }
    else
        buffer = index ? static_cast<GfxBuffer*>(SceneLocal::ResolveIndexBuffer(handle))
                       : static_cast<GfxBuffer*>(SceneLocal::ResolveVertexBuffer(handle));
    if (!buffer)
        return false;
    void* p = nullptr;
    if (buffer->lock(0, 0, &p, kLockReadOnly) != kGfxOk || !p)
        return false;
    out.bytes = static_cast<const std::uint8_t*>(p);
    out.size = buffer->desc().size;
    out.locked = true;
    return true;
}

} // namespace

namespace SceneLocal
{

GfxVertexBuffer* ResolveVertexBuffer(VertexBufferHandle handle)
{
    if (!g_buffers)
        return nullptr;
    if ((handle >> 16) == 0)
    {
        if (handle >= kStaticSlots)
            return nullptr;
        return static_cast<GfxVertexBuffer*>(g_buffers->vertexTable.slots[handle].buffer);
    }
    // Undoes the packing in AllocatePools: class 1, pool 3 is (2 << 16) | (3 << 18) = 0xE0000,
    // whose bits 16 and 17 give 2 - 1 = 1 and whose upper bits give 3. Class bits of 0 become -1
    // and are refused.
    const int cls = static_cast<int>((handle >> 16) & 3) - 1;
    const std::uint32_t pool = handle >> 18;
    if (cls < 0 || pool >= static_cast<std::uint32_t>(g_buffers->vertexPoolCount[cls]))
        return nullptr;
    return g_buffers->vertexPools[cls][pool].buffer;
}

GfxIndexBuffer* ResolveIndexBuffer(IndexBufferHandle handle)
{
    if (!g_buffers)
        return nullptr;
    if ((handle >> 16) == 0)
    {
        if (handle >= kStaticSlots)
            return nullptr;
        return static_cast<GfxIndexBuffer*>(g_buffers->indexTable.slots[handle].buffer);
    }
    const std::uint32_t pool = (handle >> 16) - 1;
    if (pool >= static_cast<std::uint32_t>(g_buffers->indexPoolCount))
        return nullptr;
    return g_buffers->indexPools[pool].buffer;
}

// Nulling the pointers makes VertexWrite and IndexWrite return null, so later writes are refused
// without checks of their own. The primitive and target stay set for the commit to find, and only
// the first failure is logged.
void FailReservation(const char* why)
{
    if (!g_buffers)
        return;
    Reservation& r = g_buffers->current;
    if (!r.failed)
        DebugPrint("Scene: %s; the primitive is not drawn\n", why);
    r.failed = true;
    if (r.target)
        r.target->primitiveCount = 0;
    r.vertex = nullptr;
    r.index = nullptr;
    r.vertexEnd = nullptr;
    r.indexEnd = nullptr;
}

Primitive* ReservationTarget()
{
    return g_buffers ? g_buffers->current.target : nullptr;
}

std::uint32_t ReservationEngineFormat()
{
    return g_buffers ? g_buffers->current.engineFormat : 0;
}

// For callers that wrote in place at VertexWrite. There is no bounds check, so they must compare
// with VertexWriteRoom before writing.
void AdvanceVertexWrite(std::uint32_t bytes)
{
    if (g_buffers && g_buffers->current.vertex)
        *g_buffers->current.vertex += bytes;
}

bool BufferTablesReady()
{
    return g_buffers != nullptr;
}

int ShaderRegistryCount()
{
    return g_shaderCount;
}

// Rewinds both counters, so shader indices given out earlier no longer mean anything and the token
// store fills again from its start.
void ReleaseVertexShaders()
{
    GfxDevice* d = PCScreen::Device();
    for (int i = 0; i < g_shaderCount; ++i)
        if (d && g_shaders[i].handle)
            d->deleteVertexShader(g_shaders[i].handle);
    g_shaderCount = 0;
    g_tokenCount = 0;
}

} // namespace SceneLocal

namespace Scene
{

void InitBufferTables()
{
    if (g_buffers)
        return;
    // Destroying and rebuilding the object in its static storage resets every field after an
    // earlier ReleaseAllBuffers, without a heap allocation for the large tables.
    g_storage.~Buffers();
    Buffers* b = new (&g_storage) Buffers();
    IMemory* mem = Mem();
    // A failed allocation is tolerated here; ReserveVertices then refuses staged primitives, while
    // direct pool reservations still work.
    b->vertexStaging =
        static_cast<std::uint8_t*>(mem ? mem->Alloc(kVertexStagingBytes, kSource, 60) : nullptr);
    b->indexStaging = static_cast<std::uint8_t*>(mem ? mem->Alloc(kIndexStagingBytes, kSource, 61) : nullptr);
    FillStack(b->vertexTable);
    FillStack(b->indexTable);
    b->ready = true;
    // Set last, so the tables are complete before anything can see them.
    g_buffers = b;
}

bool ReserveVertices(int, std::uint16_t* vertexBase, Primitive* primitive, std::uint32_t vertexCount,
                     std::uint32_t indexCount, std::uint32_t flags, std::uint32_t engineFormat)
{
    if (!g_buffers || !primitive)
        return false;
    Buffers& b = *g_buffers;
    Reservation& r = b.current;
    // Replaces whatever reservation was current. There is only one, so a staged primitive must be
    // committed before the next is reserved.
    r = Reservation{};
    std::uint32_t device = 0;
    std::uint32_t stride = 0;
    ToDeviceFormat(engineFormat, device, stride);
    primitive->format = device;
    primitive->stride = static_cast<std::uint8_t>(stride);
    primitive->primitiveCount = 0;
    primitive->indexCount = 0;
    primitive->baseVertexIndex = 0;
    r.primitive = primitive;
    r.target = primitive;
    r.deviceFormat = device;
    r.stride = stride;
    r.engineFormat = engineFormat;
    r.flags = flags;
    // A known vertex count goes straight to a pool, and 0 means the size is unknown and the data
    // is staged.
    if (vertexCount != 0)
    {
        // With no staged primitive recorded, a later CommitVertices returns at once and leaves the
        // data where it was written.
        r.primitive = nullptr;
        if (!AllocatePools(vertexCount, indexCount, vertexBase, false))
        {
            SceneLocal::FailReservation("no pool space for the primitive's vertices or indices");
            return false;
        }
        return true;
    }
    if (!b.vertexStaging || !b.indexStaging)
    {
        SceneLocal::FailReservation("no staging blocks");
        return false;
    }
    // Staging is rewound for each primitive; the data of an uncommitted one is overwritten.
    b.vertexStagingPos = b.vertexStaging;
    r.vertex = &b.vertexStagingPos;
    r.vertexEnd = b.vertexStaging + kVertexStagingBytes;
    if (!(flags & 1))
    {
        b.indexStagingPos = b.indexStaging;
        r.index = &b.indexStagingPos;
        r.indexEnd = b.indexStaging + kIndexStagingBytes;
        if (vertexBase)
            *vertexBase = 0;
    }
    return true;
}

// Moves the staged primitive into pool space of its exact size; its bytes are read from vertices
// and indices (the staging blocks, or where a quad batch wrote them).
void CommitFrom(const std::uint8_t* vertices, const std::uint8_t* indices)
{
    Buffers& b = *g_buffers;
    Reservation& r = b.current;
    Primitive* prim = r.primitive;
    if (!prim)
        return;
    // The failure was already reported. The primitive is left drawing nothing and the reservation
    // is closed.
    if (r.failed)
    {
        prim->primitiveCount = 0;
        ClearReservation();
        return;
    }
    // Sizes come from the primitive's counts, not from how far the write positions moved, so the
    // counts must be final before the commit.
    const std::uint32_t vbytes = r.stride * prim->vertexCount;
    const std::uint32_t ibytes = 2u * prim->indexCount;
    // Counts larger than the staging blocks are refused before any copy, which would otherwise
    // read past the end of a block.
    if (vbytes > kVertexStagingBytes || ibytes > kIndexStagingBytes ||
        !AllocatePools(prim->vertexCount, prim->indexCount, nullptr, true))
    {
        SceneLocal::FailReservation("no pool space for the primitive's vertices or indices");
        ClearReservation();
        return;
    }
    // When a quad batch is given the very place it was written to, source and destination are the
    // same range, which memcpy does not permit.
    std::memmove(*r.vertex, vertices, vbytes);
    *r.vertex += vbytes & ~3u;
    if (!(r.flags & 1) && r.index)
    {
        std::memmove(*r.index, indices, ibytes);
        *r.index += ibytes;
    }
    ClearReservation();
}

void CommitVertices()
{
    if (g_buffers)
        CommitFrom(g_buffers->vertexStaging, g_buffers->indexStaging);
}

// Sets up a batch whose quads are written in place, four vertices and six indices each. If the
// pools already have room for maxQuads the batch writes there and EndQuads need not move it;
// otherwise it writes to staging. Either way the pool positions stay put until EndQuads.
void BeginQuads(QuadBatch& batch, std::uint32_t maxQuads)
{
    batch = QuadBatch{};
    PrimitiveBuilder builder;
    BeginPrimitive(builder, kEnginePosition | kEngineColour | kEnginePackedTexCoords);
    if (!builder.primitive || !g_buffers)
        return;
    Buffers& b = *g_buffers;
    b.poolBatch = Buffers::PoolBatch{};
    batch.primitive = builder.primitive;
    batch.stride = CurrentStride();
    std::uint8_t* staging = VertexWrite();
    std::uint16_t* stagingIndices = IndexWrite();
    if (!staging || !stagingIndices || batch.stride == 0)
        return; // the reservation failed: every quad is refused as a built one is
    // As many quads as the staging blocks hold: a longer primitive fails there as a built one does.
    const std::uint32_t fits = std::min(IndexWriteRoom() / 6, VertexWriteRoom() / (4 * batch.stride));
    VertexPool* vp = nullptr;
    IndexPool* ip = nullptr;
    std::uint32_t used = 0;
    // Sized for the largest batch: 100 quads at a stride of 24 ask for 9600 vertex bytes and 1200
    // index bytes. A maxQuads of 0 or above the staging limit goes to staging.
    if (maxQuads > 0 && maxQuads <= fits &&
        FindPools(batch.stride, 4 * batch.stride * maxQuads, 12 * maxQuads, &vp, &used, &ip))
    {
        b.poolBatch = {true, vp->base + used, ip->write};
        batch.vertices = vp->base + used;
        batch.indices = reinterpret_cast<std::uint16_t*>(ip->write);
        batch.room = maxQuads;
        batch.inPool = true;
        return;
    }
    batch.vertices = staging;
    batch.indices = stagingIndices;
    batch.room = fits;
}

void QuadBatchFull(QuadBatch& batch)
{
    // A batch that no longer owns the reservation must not fail somebody else's primitive.
    if (batch.primitive && SceneLocal::ReservationTarget() == batch.primitive)
        SceneLocal::FailReservation("the primitive outgrows its staging blocks");
}

// Writes the counts first, because CommitFrom derives the copy sizes from them: 10 quads give 40
// vertices, 60 indices and 20 triangles.
void EndQuads(QuadBatch& batch)
{
    if (!batch.primitive || !g_buffers)
        return;
    Buffers& b = *g_buffers;
    Reservation& r = b.current;
    Primitive* prim = batch.primitive;
    if (r.target == prim)
    {
        // A failed primitive keeps the counts of the quads written before it and draws nothing.
        prim->vertexCount = static_cast<std::uint16_t>(4 * batch.quads);
        prim->indexCount = static_cast<std::uint16_t>(6 * batch.quads);
        prim->primitiveCount = r.failed ? 0 : static_cast<std::uint16_t>(2 * batch.quads);
    }
    // Copied and cleared before the commit, so a later batch cannot pick up stale pool pointers.
    const Buffers::PoolBatch pool = b.poolBatch;
    b.poolBatch = Buffers::PoolBatch{};
    // The exact space a staged primitive of these quads takes: where they were written unless an
    // earlier pool has room for the quads written, where they move.
    if (pool.active)
        CommitFrom(pool.vertices, pool.indices);
    else
        CommitFrom(b.vertexStaging, b.indexStaging);
}

std::uint8_t* VertexWrite()
{
    if (!g_buffers || !g_buffers->current.vertex)
        return nullptr;
    return *g_buffers->current.vertex;
}

// In bytes, whereas IndexWriteRoom counts 16-bit indices. Both give 0 when there is no reservation
// or it has failed.
std::uint32_t VertexWriteRoom()
{
    std::uint8_t* w = VertexWrite();
    return w ? static_cast<std::uint32_t>(g_buffers->current.vertexEnd - w) : 0;
}

std::uint16_t* IndexWrite()
{
    if (!g_buffers || !g_buffers->current.index)
        return nullptr;
    return reinterpret_cast<std::uint16_t*>(*g_buffers->current.index);
}

std::uint32_t IndexWriteRoom()
{
    if (!IndexWrite())
        return 0;
    return static_cast<std::uint32_t>(g_buffers->current.indexEnd - *g_buffers->current.index) / 2;
}

// All or nothing: a block that does not fit is not partly written, and the whole primitive is
// failed so that it cannot be drawn incomplete.
bool WriteVertexBytes(const void* bytes, std::uint32_t size)
{
    std::uint8_t* w = VertexWrite();
    if (!w || size > VertexWriteRoom())
    {
        if (g_buffers && g_buffers->current.target)
            SceneLocal::FailReservation("vertices do not fit their block");
        return false;
    }
    std::memcpy(w, bytes, size);
    *g_buffers->current.vertex += size;
    return true;
}

bool WriteIndices(const std::uint16_t* indices, std::uint32_t count)
{
    std::uint16_t* w = IndexWrite();
    if (!w || count > IndexWriteRoom())
    {
        if (g_buffers && g_buffers->current.target)
            SceneLocal::FailReservation("indices do not fit their block");
        return false;
    }
    std::memcpy(w, indices, 2 * static_cast<std::size_t>(count));
    *g_buffers->current.index += 2 * count;
    return true;
}

std::uint32_t CurrentDeviceFormat()
{
    return g_buffers ? g_buffers->current.deviceFormat : 0;
}

std::uint32_t CurrentStride()
{
    return g_buffers ? g_buffers->current.stride : 0;
}

// Starts a new round of filling. Every pool is rewound to its base, even one that was still
// locked, so primitives placed earlier lose their data as new ones arrive. A pool that fails to
// lock keeps a null base and is passed over by the searches.
void LockDynamicPools()
{
    if (!g_buffers)
        return;
    Buffers& b = *g_buffers;
    for (int c = 0; c < kClasses; ++c)
        for (int p = 0; p < b.vertexPoolCount[c]; ++p)
        {
            VertexPool& vp = b.vertexPools[c][p];
            if (!vp.base)
                vp.base = LockWhole(vp.buffer);
            vp.write = vp.base;
        }
    for (int p = 0; p < b.indexPoolCount; ++p)
    {
        IndexPool& ip = b.indexPools[p];
        if (!ip.base)
            ip.base = LockWhole(ip.buffer);
        ip.write = ip.base;
    }
}

// The null bases stop allocation until the next LockDynamicPools.
void UnlockDynamicPools()
{
    if (!g_buffers)
        return;
    Buffers& b = *g_buffers;
    for (int c = 0; c < kClasses; ++c)
        for (int p = 0; p < b.vertexPoolCount[c]; ++p)
        {
            VertexPool& vp = b.vertexPools[c][p];
            if (vp.base && vp.buffer)
                vp.buffer->unlock();
            vp.base = nullptr;
            vp.write = nullptr;
        }
    for (int p = 0; p < b.indexPoolCount; ++p)
    {
        IndexPool& ip = b.indexPools[p];
        if (ip.base && ip.buffer)
            ip.buffer->unlock();
        ip.base = nullptr;
        ip.write = nullptr;
    }
    // The reservation may hold positions in memory that has just been unlocked.
    ClearReservation();
}

void ReleaseDynamicPools()
{
    if (!g_buffers)
        return;
    Buffers& b = *g_buffers;
    // Buffers have to be unlocked before they are released.
    UnlockDynamicPools();
    for (int c = 0; c < kClasses; ++c)
    {
        for (int p = 0; p < b.vertexPoolCount[c]; ++p)
        {
            if (b.vertexPools[c][p].buffer)
                b.vertexPools[c][p].buffer->release();
            b.vertexPools[c][p] = VertexPool{};
        }
        b.vertexPoolCount[c] = 0;
    }
    for (int p = 0; p < b.indexPoolCount; ++p)
    {
        if (b.indexPools[p].buffer)
            b.indexPools[p].buffer->release();
        b.indexPools[p] = IndexPool{};
    }
    b.indexPoolCount = 0;
    // These may refer to pools just released; left set, they could be taken for buffers still
    // bound.
    SceneLocal::S().currentVertexBuffer = nullptr;
    SceneLocal::S().currentIndexBuffer = nullptr;
}

void ReleaseAllBuffers()
{
    if (!g_buffers)
        return;
    // The static slots go first while g_buffers is still set, since ReleaseStatic does nothing
    // without it. Empty slots are simply refused.
    for (int i = 0; i < kStaticSlots; ++i)
    {
        ReleaseStatic(true, i);
        ReleaseStatic(false, i);
    }
    ReleaseDynamicPools();
    IMemory* mem = Mem();
    if (mem)
    {
        mem->Free(g_buffers->vertexStaging, kSource, 300);
        mem->Free(g_buffers->indexStaging, kSource, 301);
    }
    SceneLocal::ReleaseVertexShaders();
    g_buffers = nullptr;
}

int CreateVertexBuffer(std::uint32_t size, bool dynamic)
{
    return CreateStatic(false, size, dynamic);
}

bool ReleaseVertexBuffer(int handle)
{
    return ReleaseStatic(false, handle);
}

int CreateIndexBuffer(std::uint32_t size, bool dynamic)
{
    return CreateStatic(true, size, dynamic);
}

bool ReleaseIndexBuffer(int handle)
{
    return ReleaseStatic(true, handle);
}

// Records the pointer without copying, so the data must stay valid until it is replaced or the
// buffer is released. BeginRead then serves reads from it; null data removes the record.
void SetVertexBufferCopy(int handle, const void* data, std::uint32_t size)
{
    StaticTable* t = Table(false);
    if (t && handle >= 0 && handle < kStaticSlots && t->slots[handle].buffer)
    {
        t->slots[handle].copy = static_cast<const std::uint8_t*>(data);
        t->slots[handle].copySize = data ? size : 0;
    }
}

// The same ownership rule holds for index data: the caller's memory is read directly by
// BeginIndexRead.
void SetIndexBufferCopy(int handle, const void* data, std::uint32_t size)
{
    StaticTable* t = Table(true);
    if (t && handle >= 0 && handle < kStaticSlots && t->slots[handle].buffer)
    {
        t->slots[handle].copy = static_cast<const std::uint8_t*>(data);
        t->slots[handle].copySize = data ? size : 0;
    }
}

namespace
{

// Copies at most the buffer's own size, so surplus input is dropped. A recorded copy is not
// updated here, and reads keep using it until the caller records another.
bool FillStatic(bool index, int handle, const void* data, std::uint32_t size)
{
    StaticTable* t = Table(index);
    if (!t || handle < 0 || handle >= kStaticSlots || !t->slots[handle].buffer)
        return false;
    GfxBuffer* b = t->slots[handle].buffer;
    void* p = nullptr;
    if (b->lock(0, 0, &p, 0) != kGfxOk || !p)
        return false;
    std::memcpy(p, data, std::min<std::uint32_t>(size, b->desc().size));
    b->unlock();
    return true;
}

} // namespace

bool FillVertexBuffer(int handle, const void* data, std::uint32_t size)
{
    return FillStatic(false, handle, data, size);
}

bool FillIndexBuffer(int handle, const void* data, std::uint32_t size)
{
    return FillStatic(true, handle, data, size);
}

int LiveVertexBuffers()
{
    const StaticTable* t = Table(false);
    return t ? t->live : 0;
}

int LiveIndexBuffers()
{
    const StaticTable* t = Table(true);
    return t ? t->live : 0;
}

bool BeginVertexRead(VertexBufferHandle handle, BufferRead& out)
{
    return BeginRead(false, handle, out);
}

bool BeginIndexRead(IndexBufferHandle handle, BufferRead& out)
{
    return BeginRead(true, handle, out);
}

// Finds the buffer again by its handle, so that buffer must not be released while a read is open.
// The reset at the end makes a second call harmless.
void EndRead(BufferRead& read)
{
    if (read.locked)
    {
        GfxBuffer* b = read.index ? static_cast<GfxBuffer*>(SceneLocal::ResolveIndexBuffer(read.handle))
                                  : static_cast<GfxBuffer*>(SceneLocal::ResolveVertexBuffer(read.handle));
        if (b)
            b->unlock();
    }
    read = BufferRead{};
}

int CreateVertexShader(const std::uint32_t* declaration, const std::uint32_t* program, std::uint32_t usage)
{
    GfxDevice* d = PCScreen::Device();
    if (!d || !declaration || !program || g_shaderCount >= kShaderEntries)
        return 0;
    std::uint32_t n = 0;
    // The scan is bounded, so the end word 0xFFFFFFFF must be among the first 64 words; a
    // declaration without it there is refused.
    while (n < kMaxDeclarationTokens && declaration[n] != 0xFFFFFFFFu)
        ++n;
    // The + 1 is the end word, which is stored too: five tokens take six words, and the next
    // declaration starts six further on.
    if (n == kMaxDeclarationTokens || g_tokenCount + n + 1 > kTokenStoreWords)
        return 0;
    const std::uint32_t at = g_tokenCount;
    std::memcpy(g_tokens + at, declaration, 4 * static_cast<std::size_t>(n + 1));
    std::uint32_t handle = 0;
    if (d->createVertexShader(g_tokens + at, program, &handle, usage | PCScreen::BufferUsage()) != kGfxOk ||
        handle == 0)
        return 0;
    // Counted only once the device has accepted the shader, so the words of a failed attempt are
    // overwritten by the next one.
    g_tokenCount += n + 1;
    const int index = g_shaderCount++;
    g_shaders[index] = ShaderEntry{at, program, handle, usage};
    return index;
}

// Makes every registered shader again from the stored declaration and program. Registry indices
// stay the same while device handles change, so callers should keep the index and ask
// VertexShaderHandle for the current handle.
void RecreateVertexShaders()
{
    GfxDevice* d = PCScreen::Device();
    if (!d)
        return;
    for (int i = 0; i < g_shaderCount; ++i)
    {
        ShaderEntry& e = g_shaders[i];
        if (e.handle)
            d->deleteVertexShader(e.handle);
        // Cleared before the attempt, so that after a failure the entry reads as 0 rather than as
        // a deleted handle.
        e.handle = 0;
        std::uint32_t handle = 0;
        if (d->createVertexShader(g_tokens + e.declaration, e.program, &handle,
                                  e.usage | PCScreen::BufferUsage()) == kGfxOk)
            e.handle = handle;
    }
}

std::uint32_t VertexShaderHandle(int index)
{
    if (index < 0 || index >= g_shaderCount)
        return 0;
    return g_shaders[index].handle;
}

} // namespace Scene
