/*
 * Recognises shape and model files by their first four bytes and turns a loaded model file into a
 * ModelImage that the renderer can draw from. Relocate walks the file twice with Walker, first to
 * check and count, then to fill tables in one heap block; it then groups shared vertex data,
 * creates the GPU buffers and links the image into a list. Find looks images up by the address of
 * their file data. The images keep spans into that data, so it must stay loaded and in place until
 * OnUnload releases the buffers and the block.
 */
#include "GameRender/Common/ModelFileTypes.h"

#include "Common/ByteReader.h"
#include "GameRender/Common/GameRender.h"
#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

namespace
{

constexpr std::uint32_t kAlignment = 128;
constexpr const char* kSource = "GameRender\\Common\\ModelFileTypes";
constexpr std::uint32_t kHeaderBytes = 16;
constexpr std::uint32_t kModelHeaderBytes = 112;
constexpr std::uint32_t kRecordBytes = 48; // groups, LOD entries, primitives
constexpr std::uint32_t kDrawDataBytes = 22;
constexpr std::uint32_t kMaterialBytes = 12;
constexpr std::uint32_t kMorphTableBytes = 8;
constexpr std::uint32_t kTargetBytes = 8;
constexpr std::uint32_t kSkippedVertexBytes = 16;

// Refuses null data and anything shorter than four bytes before comparing, so the callers need no
// check of their own.
bool StartsWith(const void* data, std::uint32_t size, const char* four)
{
    return data && size >= 4 && std::memcmp(data, four, 4) == 0;
}

// The braces matter: a braced list is evaluated left to right, so the floats are read in file
// order. Function call arguments would not promise that.
AABox ReadBox(ByteReader& r)
{
    AABox b;
    b.min = Vec4{r.F32(), r.F32(), r.F32(), r.F32()};
    b.max = Vec4{r.F32(), r.F32(), r.F32(), r.F32()};
    return b;
}

// Rounds up to the strictest ordinary alignment, so the next table in the block starts aligned.
// With an alignment of 16, 1 and 16 give 16, and 17 gives 32.
std::size_t Round(std::size_t n)
{
    constexpr std::size_t a = alignof(std::max_align_t);
    return (n + a - 1) / a * a;
}

// What the walk counts, and where the image's tables go in its block.
struct Counts
{
    std::uint32_t groups = 0, lods = 0, primitives = 0, materials = 0;
};

// One walk over the file in the order of its tables: group, LOD entry, primitive (draw data,
// morph table, skinning data), then the materials. Every record is read through a reader over
// exactly its bytes, so a record that leaves the file fails the walk. With an image, the walk also
// fills its tables (which the first walk has counted).
class Walker
{
public:
    Walker(const std::uint8_t* data, std::uint32_t size) : m_data(data), m_size(size), m_file(data, size) {}

    // Checks the headers, then descends through the groups and reads the materials. A null image
    // only counts; otherwise the tables and m_lods must already have the sizes of an earlier
    // counting run. The counts restart at zero because they double as write positions in the
    // filling run. On failure it returns false with the reason set.
    bool Run(ModelImage* image, Counts& counts, std::string& reason)
    {
        m_image = image;
        counts = Counts{};
        ByteReader h = m_file.Sub(0, kHeaderBytes);
        // Steps over the four magic bytes, which Matches compares; the walk itself does not test
        // them.
        h.Skip(4);
        const std::uint32_t sizeWord = h.U32();
        const std::uint32_t modelAt = h.U32();
        m_geometry = h.U32();
        if (!h.Ok())
            return Fail(reason, "the file header is cut short");
        // Catches a truncated or padded file at once, before any offset in it is followed.
        if (sizeWord != m_size)
            return Fail(reason, "the size word " + std::to_string(sizeWord) + " differs from the file's " +
                                    std::to_string(m_size) + " bytes");
        if (!Inside(modelAt))
            return Fail(reason, "the model header offset lies outside the file");
        if (!Inside(m_geometry))
            return Fail(reason, "the geometry area offset lies outside the file");
        // The 112 bytes are 64 skipped, 32 of bounding box and 16 for the four count and offset
        // words.
        ByteReader m = m_file.Sub(modelAt, kModelHeaderBytes);
        m.Skip(64);
        const AABox box = ReadBox(m);
        const std::uint32_t groupCount = m.U32();
        const std::uint32_t groupAt = m.U32();
        const std::uint32_t materialCount = m.U32();
        const std::uint32_t materialAt = m.U32();
        if (!m.Ok())
            return Fail(reason, "the model header runs past the end of the file");
        if (!Inside(groupAt))
            return Fail(reason, "the mesh group table offset lies outside the file");
        if (!Inside(materialAt))
            return Fail(reason, "the material table offset lies outside the file");
        // The product is taken in size_t. With a 64-bit size_t, a count of 89478486 gives
        // 4294967328 bytes and fails, where a 32-bit product would wrap to 32 and pass.
        ByteReader groups = m_file.Sub(groupAt, std::size_t{kRecordBytes} * groupCount);
        if (!groups.Ok())
            return Fail(reason, "the mesh group table runs past the end of the file");
        if (m_image)
        {
            m_image->box = box;
            m_image->groupCount = groupCount;
            m_image->materialCount = materialCount;
        }
        for (std::uint32_t g = 0; g < groupCount; ++g)
            if (!Group(groups, g, counts, reason))
                return false;
        ByteReader materials = m_file.Sub(materialAt, std::size_t{kMaterialBytes} * materialCount);
        if (!materials.Ok())
            return Fail(reason, "the material table runs past the end of the file");
        for (std::uint32_t i = 0; i < materialCount; ++i)
        {
            const std::uint32_t nameAt = materials.U32();
            ModelImageMaterial mat;
            mat.measure = materials.F32();
            mat.layerOffset = materials.U8();
            mat.blendMode = materials.U8();
            mat.flags = materials.U8();
            mat.spare = materials.U8();
            if (!Inside(nameAt))
                return Fail(reason, "the name of material " + std::to_string(i) + " lies outside the file");
            // The reader spans from the name to the end of the file, so a name without a
            // terminator fails instead of reading on past the data.
            ByteReader name = m_file.Sub(nameAt, m_size - nameAt);
            mat.name = name.CString();
            if (!name.Ok())
                return Fail(reason, "the name of material " + std::to_string(i) + " has no end in the file");
            if (m_image)
                m_image->materials[i] = mat;
        }
        counts.materials = materialCount;
        return true;
    }

private:
    bool Fail(std::string& reason, const std::string& why)
    {
        reason = why;
        return false;
    }
    // A record's box: read by the filling walk, stepped over by the counting one.
    AABox Box(ByteReader& r) const
    {
        if (m_image)
            return ReadBox(r);
        // The same 32 bytes that ReadBox takes, so both runs leave the reader at the same place
        // and see the same fields after it.
        r.Skip(32);
        return AABox{};
    }
    // An offset names a place inside the file when it is above 0 and below the size.
    bool Inside(std::uint64_t offset) const { return offset > 0 && offset < m_size; }

    // Reads one 48-byte group record and everything below it. The shared counts act as cursors:
    // the LOD entries and primitives of all groups lie end to end in two tables, and each group or
    // LOD gets a pointer to its own stretch.
    bool Group(ByteReader& groups, std::uint32_t g, Counts& counts, std::string& reason)
    {
        const AABox box = Box(groups);
        const std::uint32_t lodCount = groups.U32();
        const std::uint32_t lodAt = groups.U32();
        // The skip completes the record (32 + 4 + 4 + 8 = 48 bytes), so the shared reader stands
        // at the next group when this one returns.
        groups.Skip(8);
        // Names are built only for a refusal, so a sound file formats none.
        const auto name = [g] { return "mesh group " + std::to_string(g); };
        if (!Inside(lodAt))
            return Fail(reason, "the LOD table of " + name() + " lies outside the file");
        ByteReader lods = m_file.Sub(lodAt, std::size_t{kRecordBytes} * lodCount);
        if (!lods.Ok())
            return Fail(reason, "the LOD table of " + name() + " runs past the end of the file");
        // Taken before counts.lods grows. If the first group has 2 LODs and the second 3, the
        // second one's table starts at entry 2 and the count ends at 5.
        ModelImageLod* lodTable = m_image ? m_lods + counts.lods : nullptr;
        if (m_image)
        {
            ModelImageGroup& out = m_image->groups[g];
            out.box = box;
            out.lodCount = lodCount;
            out.lods = lodTable;
        }
        counts.groups = g + 1;
        counts.lods += lodCount;
        for (std::uint32_t l = 0; l < lodCount; ++l)
        {
            lods.Skip(32);
            const std::uint32_t primitiveCount = lods.U32();
            lods.Skip(4);
            const std::uint32_t primitiveAt = lods.U32();
            lods.Skip(4);
            const auto lodName = [&name, l] { return "LOD " + std::to_string(l) + " of " + name(); };
            // Offset 0 is accepted only for a LOD without primitives; the reader made below then
            // covers no bytes.
            if (primitiveAt == 0 && primitiveCount != 0)
                return Fail(reason, "the primitive table of " + lodName() + " has no offset");
            if (primitiveAt != 0 && !Inside(primitiveAt))
                return Fail(reason, "the primitive table of " + lodName() + " lies outside the file");
            ByteReader prims = m_file.Sub(primitiveAt, std::size_t{kRecordBytes} * primitiveCount);
            if (!prims.Ok())
                return Fail(reason, "the primitive table of " + lodName() + " runs past the end of the file");
            if (lodTable)
            {
                lodTable[l].primitiveCount = primitiveCount;
                lodTable[l].primitives = m_image->primitives + counts.primitives;
            }
            for (std::uint32_t p = 0; p < primitiveCount; ++p)
            {
                ModelImagePrimitive* out = m_image ? m_image->primitives + counts.primitives : nullptr;
                if (!ReadPrimitive(prims, out, g, l, p, reason))
                    return false;
                // Advanced after the primitive is stored, so the next one takes the following
                // slot, across LODs and groups alike.
                ++counts.primitives;
            }
        }
        return true;
    }

    // Checks one primitive with its draw data, indices, morph table and skinning offset, and with
    // a non-null out stores it. The checks are the same in both runs, so what passes while
    // counting passes while filling. The vertex data is only tested for its start here, because
    // its length depends on the largest index of all primitives that share it; Relocate checks the
    // end.
    bool ReadPrimitive(ByteReader& prims, ModelImagePrimitive* out, std::uint32_t g, std::uint32_t l,
                       std::uint32_t p, std::string& reason)
    {
        const auto name = [g, l, p]
        {
            return "primitive " + std::to_string(p) + " of LOD " + std::to_string(l) + " of mesh group " +
                   std::to_string(g);
        };
        const AABox box = Box(prims);
        const std::uint32_t drawAt = prims.U32();
        const std::uint32_t morphAt = prims.U32();
        const std::uint32_t skinAt = prims.U32();
        const std::uint16_t material = prims.U16();
        const std::uint16_t flags = prims.U16();
        if (!Inside(drawAt) || drawAt % 16 != 0)
            return Fail(reason,
                        "the draw data of " + name() + " lies outside the file or off a 16-byte boundary");
        ByteReader draw = m_file.Sub(drawAt, kDrawDataBytes);
        const std::uint32_t vertexOffset = draw.U32();
        const std::uint32_t indexOffset = draw.U32();
        const std::uint32_t format = draw.U32();
        draw.Skip(6);
        const std::uint16_t indexCount = draw.U16();
        std::uint32_t stride = draw.U8();
        if (!draw.Ok())
            return Fail(reason, "the draw data of " + name() + " runs past the end of the file");
        // A zero stride in the file means that it follows from the vertex format. If the format
        // gives none either, the primitive is refused below.
        if (stride == 0)
            stride = Scene::DeriveStride(format);
        // Added in 64 bits so that a large offset cannot wrap back into the file: 0x100 +
        // 0xFFFFFFF0 stays 0x1000000F0 and is refused, where 32 bits would give 0xF0.
        const std::uint64_t vertexAt = std::uint64_t{m_geometry} + vertexOffset;
        const std::uint64_t indexAt = std::uint64_t{m_geometry} + indexOffset;
        if (stride == 0)
            return Fail(reason, "the vertices of " + name() + " have no stride");
        // A triangle strip needs three indices for its first triangle; this also keeps the
        // indexCount - 2 below from going under 1.
        if (indexCount < 3)
            return Fail(reason, "the index list of " + name() + " holds fewer than 3 indices");
        if (!Inside(vertexAt))
            return Fail(reason, "the vertex data of " + name() + " lies outside the file");
        ByteReader indices = m_file.Sub(static_cast<std::size_t>(indexAt), 2u * indexCount);
        if (!Inside(indexAt) || !indices.Ok())
            return Fail(reason, "the index data of " + name() + " runs past the end of the file");
        // The index range matters only to the filling walk; the bytes were checked just above.
        std::uint16_t lowest = 0xFFFF, highest = 0;
        const std::uint8_t* list = m_data + indexAt;
        if (out)
            for (std::uint32_t i = 0; i < indexCount; ++i)
            {
                // Copied bytewise because the index list may start at an odd address. The file
                // stores indices low byte first, so on a big-endian machine 0x34 0x12 is put
                // together by hand as 0x1234.
                std::uint16_t v;
                if constexpr (std::endian::native == std::endian::little)
                    std::memcpy(&v, list + 2 * i, 2);
                else
                    v = static_cast<std::uint16_t>(list[2 * i] | (list[2 * i + 1] << 8));
                lowest = v < lowest ? v : lowest;
                highest = v > highest ? v : highest;
            }
        std::uint16_t firstWeight = 0;
        std::span<const std::uint8_t> targets;
        if (morphAt != 0)
        {
            if (!Inside(morphAt))
                return Fail(reason, "the morph table of " + name() + " lies outside the file");
            ByteReader morph = m_file.Sub(morphAt, kMorphTableBytes);
            firstWeight = morph.U16();
            const std::uint16_t targetCount = morph.U16();
            const std::uint32_t targetsAt = morph.U32();
            if (!morph.Ok())
                return Fail(reason, "the morph table of " + name() + " runs past the end of the file");
            if (!Inside(targetsAt))
                return Fail(reason, "the morph targets of " + name() + " lie outside the file");
            ByteReader entries = m_file.Sub(targetsAt, std::size_t{kTargetBytes} * targetCount);
            if (!entries.Ok())
                return Fail(reason, "the morph targets of " + name() + " run past the end of the file");
            // Points into the file and covers the raw 8-byte entries; the offsets inside them stay
            // relative to the start of the file.
            targets =
                std::span<const std::uint8_t>(m_data + targetsAt, std::size_t{kTargetBytes} * targetCount);
            for (std::uint32_t t = 0; t < targetCount; ++t)
            {
                const std::uint32_t dataAt = entries.U32();
                const std::uint32_t length = entries.U32();
                // Inside guarantees dataAt < m_size, so the subtraction cannot wrap, whereas
                // dataAt + length could. In a 1000-byte file, data at 900 may be 100 bytes long
                // but not 101. An entry with offset 0 is accepted whatever its length.
                if (dataAt != 0 && (!Inside(dataAt) || length > m_size - dataAt))
                    return Fail(reason, "morph target " + std::to_string(t) + " of " + name() +
                                            " runs past the end of the file");
            }
        }
        if (skinAt != 0 && !Inside(skinAt))
            return Fail(reason, "the skinning data of " + name() + " lies outside the file");
        if (!out)
            return true;
        out->box = box;
        out->material = material;
        out->flags = flags;
        out->firstWeight = firstWeight;
        out->morphTargets = targets;
        // No length for the skinning data is read here, so the span runs to the end of the file,
        // and its size says nothing about how much belongs to this primitive.
        if (skinAt != 0)
            out->skinning = std::span<const std::uint8_t>(m_data + skinAt, m_size - skinAt);
        ::Primitive& d = out->draw;
        d = ::Primitive{};
        d.format = format;
        d.indexCount = indexCount;
        // Each index after the second adds a triangle to a strip, so 5 indices make 3 triangles.
        d.primitiveCount = static_cast<std::uint16_t>(indexCount - 2);
        d.firstVertex = lowest;
        // Both ends count: indices from 4 to 9 cover 6 vertices.
        d.vertexCount = static_cast<std::uint16_t>(highest - lowest + 1);
        d.stride = static_cast<std::uint8_t>(stride);
        d.type = kPrimitiveTriangleStrip;
        d.indexData = std::span<const std::uint8_t>(m_data + indexAt, 2u * indexCount);
        // Grouped by vertex data below: the buffer's place for now, its handle once made.
        d.vertexBuffer = static_cast<std::uint32_t>(vertexAt);
        d.indexBuffer = highest; // the largest index, until the buffers are made
        return true;
    }

public:
    // Where the filling run puts the LOD entries. Relocate must set it before that run, as
    // ModelImage holds no pointer to the whole LOD table, only each group's part.
    ModelImageLod* m_lods = nullptr;

private:
    const std::uint8_t* m_data;
    std::uint32_t m_size;
    ByteReader m_file;
    std::uint32_t m_geometry = 0;
    ModelImage* m_image = nullptr;
};

// Releases what the primitives' handles name and marks the handles as none. Values from 0x10000 up
// are not handles, which lets it run on an image whose buffers were only partly made. It must not
// run while the fields still hold the file offset, largest index or table place that Relocate
// keeps in them for a time.
void ReleaseBuffers(ModelImage& image)
{
    for (std::uint32_t i = 0; i < image.primitiveCount; ++i)
    {
        Primitive& d = image.primitives[i].draw;
        if (d.vertexBuffer < 0x10000)
            Scene::ReleaseVertexBuffer(static_cast<int>(d.vertexBuffer));
        d.vertexBuffer = 0xFFFFFFFFu;
        if (d.indexBuffer < 0x10000)
            Scene::ReleaseIndexBuffer(static_cast<int>(d.indexBuffer));
        d.indexBuffer = 0xFFFFFFFFu;
    }
    for (std::uint32_t i = 0; i < image.vertexBufferCount; ++i)
        image.vertexBuffers[i].handle = -1;
}

} // namespace

ShapeFileHandler& ShapeFileHandler::Get()
{
    static ShapeFileHandler handler;
    return handler;
}

bool ShapeFileHandler::Matches(const void* data, std::uint32_t size)
{
    for (const char* magic : {"SHPS", "SHPX", "SHPI"})
        if (StartsWith(data, size, magic))
            return true;
    // "SHPG" as a big-endian word: its bytes in file order.
    return StartsWith(data, size, "SHPG");
}

ModelFileHandler& ModelFileHandler::Get()
{
    static ModelFileHandler handler;
    return handler;
}

bool ModelFileHandler::Matches(const void* data, std::uint32_t size)
{
    return StartsWith(data, size, "FPM1");
}

// A heap set on the handler takes precedence over the render heap. The result can differ between
// calls, so each image records the heap it came from.
IMemory* ModelFileHandler::Heap() const
{
    return m_heap ? m_heap : GameRender::RenderHeap();
}

// Keeps the reason, prints it and returns false, so that callers can refuse and return in one
// statement.
bool ModelFileHandler::Refuse(const std::string& reason)
{
    m_refusal = reason;
    DebugPrint("ModelFileHandler: refused: %s\n", reason.c_str());
    return false;
}

// Builds the image for one loaded file, or refuses it and keeps nothing. A primitive's
// vertexBuffer field changes meaning on the way: the file offset of its vertex data after the
// walk, then a place in the vertexBuffers table, and finally the buffer handle. indexBuffer
// likewise carries the largest index until the grouping loop has used it. The order of the loops
// below depends on this.
bool ModelFileHandler::Relocate(void* data, std::uint32_t size, void*, std::uint8_t)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!bytes)
        return Refuse("no data");
    Walker walker(bytes, size);
    Counts counts;
    std::string reason;
    // This run only checks and counts, so a malformed file is refused before anything is
    // allocated.
    if (!walker.Run(nullptr, counts, reason))
        return Refuse(reason);
    IMemory* heap = Heap();
    if (!heap)
        return Refuse("no heap for the model image");
    // One block: the image, then its groups, LOD entries, primitives, materials and vertex buffers
    // (at most one per primitive).
    const std::size_t groupsAt = Round(sizeof(ModelImage));
    const std::size_t lodsAt = groupsAt + Round(sizeof(ModelImageGroup) * counts.groups);
    const std::size_t primsAt = lodsAt + Round(sizeof(ModelImageLod) * counts.lods);
    const std::size_t materialsAt = primsAt + Round(sizeof(ModelImagePrimitive) * counts.primitives);
    const std::size_t buffersAt = materialsAt + Round(sizeof(ModelImageMaterial) * counts.materials);
    const std::size_t total = buffersAt + sizeof(ModelImageVertexBuffer) * counts.primitives;
    // Alloc is called with a 32-bit size; without this test the cast below would cut a larger
    // total down and the tables would overrun the block.
    if (total > 0xFFFFFFFFu)
        return Refuse("the model image is too large");
    auto* block =
        static_cast<std::uint8_t*>(heap->Alloc(static_cast<std::uint32_t>(total), kSource, __LINE__));
    if (!block)
        return Refuse("no memory for the model image");
    // The image sits at the very start of the block, so freeing the image pointer frees all its
    // tables too. No destructors run then, so these types must not own memory of their own.
    auto* image = new (block) ModelImage;
    image->file = bytes;
    image->size = size;
    image->heap = heap;
    image->groups = new (block + groupsAt) ModelImageGroup[counts.groups];
    auto* lods = new (block + lodsAt) ModelImageLod[counts.lods];
    image->primitives = new (block + primsAt) ModelImagePrimitive[counts.primitives];
    image->primitiveCount = counts.primitives;
    image->materials = new (block + materialsAt) ModelImageMaterial[counts.materials];
    image->vertexBuffers = new (block + buffersAt) ModelImageVertexBuffer[counts.primitives];
    walker.m_lods = lods;
    // The result is not read: this run repeats the checks that the first one passed, over the same
    // bytes.
    walker.Run(image, counts, reason);

    // The vertex data shared by primitives: one buffer per distinct place, its vertex count one
    // more than the largest index of all its primitives, its stride its first primitive's.
    for (std::uint32_t i = 0; i < image->primitiveCount; ++i)
    {
        Primitive& d = image->primitives[i].draw;
        const std::uint32_t source = d.vertexBuffer;
        const std::uint32_t highest = d.indexBuffer;
        std::uint32_t b = 0;
        while (b < image->vertexBufferCount && image->vertexBuffers[b].source != source)
            ++b;
        // The table has a slot for each primitive, and before primitive i at most i buffers exist,
        // so the slot one past the last used is still within it.
        ModelImageVertexBuffer& vb = image->vertexBuffers[b];
        if (b == image->vertexBufferCount)
        {
            ++image->vertexBufferCount;
            vb.source = source;
            vb.stride = d.stride;
        }
        // If two primitives share a place and reach up to indices 40 and 99, the buffer ends with
        // 100 vertices, enough for both whichever comes first.
        vb.vertices = highest + 1 > vb.vertices ? highest + 1 : vb.vertices;
        d.vertexBuffer = b; // the group's place until the buffers are made
        d.indexBuffer = kNoIndexBuffer;
    }
    for (std::uint32_t b = 0; b < image->vertexBufferCount; ++b)
    {
        const ModelImageVertexBuffer& vb = image->vertexBuffers[b];
        // The vertices start 16 bytes into the data, so 100 vertices of 32 bytes need 3216. The
        // 64-bit product cannot wrap, and vb.source is below the size, so neither can the
        // subtraction in the test.
        const std::uint64_t bytesNeeded = kSkippedVertexBytes + std::uint64_t{vb.stride} * vb.vertices;
        if (bytesNeeded > size - vb.source)
        {
            const std::string why = "vertex data " + std::to_string(b) + " (" + std::to_string(vb.vertices) +
                                    " vertices of " + std::to_string(vb.stride) +
                                    " bytes) runs past the end of the file";
            // No GPU buffers exist yet, so freeing the block is all the clean-up there is. The
            // message is built beforehand because it reads from that block.
            heap->Free(block, kSource, __LINE__);
            return Refuse(why);
        }
    }
    // Done only after the loop above has passed every buffer, so these spans stay inside the file.
    // Primitives that share a buffer get the same span.
    for (std::uint32_t i = 0; i < image->primitiveCount; ++i)
    {
        Primitive& d = image->primitives[i].draw;
        const ModelImageVertexBuffer& vb = image->vertexBuffers[d.vertexBuffer];
        d.vertexData = std::span<const std::uint8_t>(bytes + vb.source + kSkippedVertexBytes,
                                                     std::size_t{vb.stride} * vb.vertices);
    }

    // The buffers. A buffer that cannot be made or filled refuses the file; the ones made for it
    // before are released first, so a refused file holds none.
    std::string failure;
    for (std::uint32_t b = 0; b < image->vertexBufferCount && failure.empty(); ++b)
    {
        ModelImageVertexBuffer& vb = image->vertexBuffers[b];
        // Fits in 32 bits because the check above has shown it to be less than the file size.
        const std::uint32_t n = vb.stride * vb.vertices;
        vb.handle = Scene::CreateVertexBuffer(n, false);
        if (vb.handle < 0)
            failure = "vertex buffer " + std::to_string(b) + " cannot be created";
        else if (!Scene::FillVertexBuffer(vb.handle, bytes + vb.source + kSkippedVertexBytes, n))
        {
            DebugPrint("Failed to lock vertex buffer \n");
            failure = "vertex buffer " + std::to_string(b) + " cannot be locked";
        }
        else
            Scene::SetVertexBufferCopy(vb.handle, bytes + vb.source + kSkippedVertexBytes, n);
    }
    // Runs to the end even after a failure, because ReleaseBuffers finds the vertex buffers
    // through the primitives: each handle must reach them, or the buffers already made would be
    // lost.
    for (std::uint32_t i = 0; i < image->primitiveCount; ++i)
    {
        Primitive& d = image->primitives[i].draw;
        const int vb = image->vertexBuffers[d.vertexBuffer].handle;
        d.vertexBuffer = vb < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(vb);
        if (!failure.empty())
            continue;
        const std::uint32_t n = 2u * d.indexCount;
        const int ib = Scene::CreateIndexBuffer(n, false);
        if (ib < 0)
        {
            failure = "the index buffer of primitive " + std::to_string(i) + " cannot be created";
            continue;
        }
        // Stored before the fill, so that if the fill fails the new buffer is still released with
        // the others.
        d.indexBuffer = static_cast<std::uint32_t>(ib);
        if (!Scene::FillIndexBuffer(ib, d.indexData.data(), n))
        {
            DebugPrint("Failed to lock vertex buffer \n");
            failure = "the index buffer of primitive " + std::to_string(i) + " cannot be locked";
            continue;
        }
        Scene::SetIndexBufferCopy(ib, d.indexData.data(), n);
    }
    if (!failure.empty())
    {
        // Must come before the block is freed, as the handles to release are stored in it.
        ReleaseBuffers(*image);
        heap->Free(block, kSource, __LINE__);
        return Refuse(failure);
    }
    // Linked only now that nothing can fail any more, so Find does not return a half-built image.
    image->next = m_images;
    m_images = image;
    return true;
}

// Takes the image for this file out of the list and releases it; data without an image is ignored.
// Walking by the address of the link lets the first entry be removed in the same way as a later
// one.
void ModelFileHandler::OnUnload(void* data, std::uint32_t)
{
    for (ModelImage** at = &m_images; *at; at = &(*at)->next)
        if ((*at)->file == data)
        {
            ModelImage* image = *at;
            *at = image->next;
            ReleaseBuffers(*image);
            // Goes back to the heap recorded at load, since Heap() may return another one by now.
            image->heap->Free(image, kSource, __LINE__);
            return;
        }
}

// Compares addresses, not contents, so it wants the same pointer that Relocate was given. Null
// means that the file was refused, already unloaded or not a model. The pointer is good until
// OnUnload for that file.
const ModelImage* ModelFileHandler::Find(const void* data) const
{
    for (const ModelImage* i = m_images; i; i = i->next)
        if (i->file == data)
            return i;
    return nullptr;
}

ModelImage* ModelFileHandler::FindMutable(const void* data)
{
    for (ModelImage* i = m_images; i; i = i->next)
        if (i->file == data)
            return i;
    return nullptr;
}

int ModelFileHandler::LiveImages() const
{
    int n = 0;
    for (const ModelImage* i = m_images; i; i = i->next)
        ++n;
    return n;
}

// The registered handlers are static objects, so the pointers handed over here stay valid after
// this returns.
void RegisterModelFileTypes()
{
    ResourceManager::RegisterFileType(".FPM", &ModelFileHandler::Get(), kAlignment);
    ResourceManager::RegisterFileType(".fsh", &ShapeFileHandler::Get(), kAlignment);
}
