/*
 * Lays out and writes a static model image, and offers helpers that build triangle-strip geometry
 * for it. StaticModelWrite checks the description, flattens its primitives into one list, assigns
 * every offset in a first pass and then fills a zeroed buffer. The order of that flat list ties
 * the passes together: boxes, records, draw data and index lists all use the same primitive
 * number. Offsets in records count from the start of the file, while vertex and index offsets in
 * the draw data count from the geometry block. A change to the layout pass needs the same change
 * in the code that fills it.
 */
#include "datawriters/StaticModelWriter.h"

#include "Common/ByteOrder.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace
{

constexpr std::uint32_t kHeaderBytes = 16;
constexpr std::uint32_t kModelHeaderBytes = 112;
constexpr std::uint32_t kRecordBytes = 48;
constexpr std::uint32_t kMaterialBytes = 12;
constexpr std::uint32_t kDrawDataBytes = 32; // 22 read, padded to keep the next one aligned
// Zero bytes ahead of each vertex set. A set's stored offset points at them, not at its first
// vertex.
constexpr std::uint32_t kSkippedVertexBytes = 16;
constexpr std::uint32_t kStride = 32;

// Rounds up to a multiple of 16: 33 becomes 48, and 48 stays.
std::uint32_t Align16(std::uint32_t at)
{
    return (at + 15u) & ~15u;
}

void PutF32(std::vector<std::uint8_t>& out, std::size_t at, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    StoreLE32(out.data() + at, v);
}

// Bounding box that starts inside out, so the first point sets both ends and merging an untouched
// box changes nothing.
struct Box
{
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void Add(const StaticVertex& v)
    {
        const float p[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    void Add(const Box& b)
    {
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], b.lo[k]);
            hi[k] = std::max(hi[k], b.hi[k]);
        }
    }
    // Replaces the computed box with given values, low x, y, z and then high x, y, z. The first
    // value alone decides whether this happens; others that are missing count as 0.
    void Given(const std::optional<float> (&g)[6])
    {
        if (!g[0])
            return;
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = g[k].value_or(0.0f);
            hi[k] = g[3 + k].value_or(0.0f);
        }
    }
    void Put(std::vector<std::uint8_t>& out, std::size_t at) const
    {
        // A box that received no point is still inside out and is written as zeros, not as FLT_MAX
        // values. Low and high corners are 16 bytes apart, with the fourth word of each left zero.
        const bool empty = lo[0] > hi[0];
        for (int k = 0; k < 3; ++k)
        {
            PutF32(out, at + 4 * k, empty ? 0.0f : lo[k]);
            PutF32(out, at + 16 + 4 * k, empty ? 0.0f : hi[k]);
        }
    }
};

} // namespace

// Returns false with a reason before *out or *facts is touched. error and facts may be null, but
// out may not.
bool StaticModelWrite(const StaticModelDesc& desc, std::vector<std::uint8_t>* out, StaticModelFacts* facts,
                      std::string* error)
{
    auto fail = [&](const std::string& why)
    {
        if (error)
            *error = why;
        return false;
    };
    // Indices are 16 bits wide, so 65536 vertices is the most a strip can address.
    for (const auto& set : desc.vertexSets)
        if (set.size() > 0x10000)
            return fail("a vertex set of more than 65536 vertices");
    // Primitives in group, then level, then list order. The pointers refer into desc, which must
    // stay unchanged during the call.
    std::vector<const StaticPrimitiveDesc*> prims;
    std::uint32_t lodCount = 0;
    for (const StaticGroupDesc& g : desc.groups)
        for (const StaticLodDesc& l : g.lods)
        {
            ++lodCount;
            for (const StaticPrimitiveDesc& p : l.primitives)
            {
                if (p.vertexSet < 0 || p.vertexSet >= static_cast<int>(desc.vertexSets.size()))
                    return fail("a primitive names vertex set " + std::to_string(p.vertexSet) +
                                ", which is missing");
                prims.push_back(&p);
            }
        }
    const auto groupCount = static_cast<std::uint32_t>(desc.groups.size());
    const auto primCount = static_cast<std::uint32_t>(prims.size());
    const auto materialCount = static_cast<std::uint32_t>(desc.materials.size());

    // Layout.
    const std::uint32_t modelAt = kHeaderBytes;
    // Record tables follow one another, so their places depend on counts alone. One group, one
    // level and one primitive put them at 128, 176 and 224, with materials at 272.
    const std::uint32_t groupAt = modelAt + kModelHeaderBytes;
    const std::uint32_t lodAt = groupAt + kRecordBytes * groupCount;
    const std::uint32_t primAt = lodAt + kRecordBytes * lodCount;
    const std::uint32_t materialAt = primAt + kRecordBytes * primCount;
    std::uint32_t at = materialAt + kMaterialBytes * materialCount;
    std::vector<std::uint32_t> nameAt;
    for (const StaticMaterialDesc& m : desc.materials)
    {
        nameAt.push_back(at);
        at += static_cast<std::uint32_t>(m.name.size()) + 1;
    }
    // Zero means that the primitive has no such block; no real block can start there, as the file
    // header does.
    std::vector<std::uint32_t> morphAt(primCount, 0), targetsAt(primCount, 0), skinAt(primCount, 0);
    std::vector<std::vector<std::uint32_t>> targetDataAt(primCount);
    for (std::uint32_t i = 0; i < primCount; ++i)
    {
        const StaticPrimitiveDesc& p = *prims[i];
        if (!p.morphs.empty())
        {
            // An 8-byte morph head, then 8 bytes per target, then the targets' data back to back.
            // The data is reserved by length and stays zero; a target without data gets offset 0
            // and no space.
            morphAt[i] = Align16(at);
            targetsAt[i] = morphAt[i] + 8;
            at = targetsAt[i] + 8 * static_cast<std::uint32_t>(p.morphs.size());
            for (const StaticMorphTarget& t : p.morphs)
            {
                targetDataAt[i].push_back(t.noData ? 0 : at);
                at += t.noData ? 0 : t.length;
            }
        }
        if (p.skinning)
        {
            skinAt[i] = Align16(at);
            at = skinAt[i] + 16;
        }
    }
    std::vector<std::uint32_t> drawAt(primCount);
    at = Align16(at);
    for (std::uint32_t i = 0; i < primCount; ++i)
    {
        // The skew moves the first draw record alone, while the others keep their places. The
        // geometry start allows for it, so even a lone skewed record ends before the geometry.
        drawAt[i] = at + (i == 0 ? desc.drawDataSkew : 0);
        at += kDrawDataBytes;
    }
    const std::uint32_t geometryAt = Align16(at + desc.drawDataSkew);
    std::vector<std::uint32_t> setAt;
    at = geometryAt;
    for (const auto& set : desc.vertexSets)
    {
        // Relative to the geometry block: a first set of 3 vertices sits at 0 and takes 16 + 96 =
        // 112 bytes, so the next is at 112.
        setAt.push_back(at - geometryAt);
        at += kSkippedVertexBytes + kStride * static_cast<std::uint32_t>(set.size());
    }
    std::vector<std::uint32_t> indexAt;
    for (const StaticPrimitiveDesc* p : prims)
    {
        // Index lists follow the vertex sets without padding, two bytes per index, one list per
        // primitive even when sets are shared.
        indexAt.push_back(at - geometryAt);
        at += 2 * static_cast<std::uint32_t>(p->indices.size());
    }
    const std::uint32_t size = at;

    std::vector<std::uint8_t> b(size + desc.extraBytes, 0);
    std::memcpy(b.data(), "FPM1", 4);
    // The size word leaves out extraBytes, so those become trailing bytes beyond the stated size.
    // rawSizeWord replaces the value altogether.
    StoreLE32(&b[4], desc.rawSizeWord.value_or(size));
    StoreLE32(&b[8], modelAt);
    StoreLE32(&b[12], geometryAt);

    // Boxes of primitives, groups and the model.
    std::vector<Box> primBoxes(primCount);
    for (std::uint32_t i = 0; i < primCount; ++i)
    {
        const auto& set = desc.vertexSets[static_cast<std::size_t>(prims[i]->vertexSet)];
        // An index beyond the set is still written to the index list but skipped here, as there is
        // no vertex to read for the box.
        for (std::uint16_t x : prims[i]->indices)
            if (x < set.size())
                primBoxes[i].Add(set[x]);
        // Applied before the groups are summed up, so a given primitive box also shapes its
        // group's box and the model's.
        primBoxes[i].Given(prims[i]->box);
    }
    Box modelBox;
    // p and l run on across groups in the order of the flat list, which is what makes the offsets
    // below hit the right primitive and level records.
    std::uint32_t p = 0, l = 0;
    for (std::uint32_t g = 0; g < groupCount; ++g)
    {
        const StaticGroupDesc& group = desc.groups[g];
        Box groupBox;
        const std::uint32_t firstLod = l;
        for (const StaticLodDesc& lod : group.lods)
        {
            const std::uint32_t lodRecord = lodAt + kRecordBytes * l;
            StoreLE32(&b[lodRecord + 32], static_cast<std::uint32_t>(lod.primitives.size()));
            StoreLE32(&b[lodRecord + 40], lod.primitives.empty() ? 0 : primAt + kRecordBytes * p);
            for (std::size_t k = 0; k < lod.primitives.size(); ++k, ++p)
                groupBox.Add(primBoxes[p]);
            ++l;
        }
        const std::uint32_t record = groupAt + kRecordBytes * g;
        groupBox.Put(b, record);
        StoreLE32(&b[record + 32], static_cast<std::uint32_t>(group.lods.size()));
        // A group without levels still gets an offset, the place where the next group's levels
        // would begin; its count of 0 says there are none.
        StoreLE32(&b[record + 36], lodAt + kRecordBytes * firstLod);
        modelBox.Add(groupBox);
    }
    // Comes after all groups are merged so that a given model box wins over the computed one.
    modelBox.Given(desc.box);
    modelBox.Put(b, modelAt + 64);
    StoreLE32(&b[modelAt + 96], groupCount);
    StoreLE32(&b[modelAt + 100], groupAt);
    StoreLE32(&b[modelAt + 104], materialCount);
    StoreLE32(&b[modelAt + 108], materialAt);

    for (std::uint32_t i = 0; i < primCount; ++i)
    {
        const StaticPrimitiveDesc& d = *prims[i];
        const std::uint32_t record = primAt + kRecordBytes * i;
        primBoxes[i].Put(b, record);
        StoreLE32(&b[record + 32], drawAt[i]);
        StoreLE32(&b[record + 36], morphAt[i]);
        StoreLE32(&b[record + 40], skinAt[i]);
        StoreLE16(&b[record + 44], d.material);
        StoreLE16(&b[record + 46], d.flags);
        if (morphAt[i])
        {
            StoreLE16(&b[morphAt[i] + 2], static_cast<std::uint32_t>(d.morphs.size()));
            StoreLE32(&b[morphAt[i] + 4], targetsAt[i]);
            for (std::size_t t = 0; t < d.morphs.size(); ++t)
            {
                StoreLE32(&b[targetsAt[i] + 8 * t], targetDataAt[i][t]);
                StoreLE32(&b[targetsAt[i] + 8 * t + 4], d.morphs[t].noData ? 0 : d.morphs[t].length);
            }
        }
        const std::uint32_t draw = drawAt[i];
        StoreLE32(&b[draw], setAt[static_cast<std::size_t>(d.vertexSet)]);
        StoreLE32(&b[draw + 4], indexAt[i]);
        StoreLE32(&b[draw + 8], d.format);
        // The count field has 16 bits, so a strip must stay within 65535 indices, joining indices
        // included.
        StoreLE16(&b[draw + 18], static_cast<std::uint32_t>(d.indices.size()));
        // Stored as given, while the vertices below are laid out kStride bytes apart whatever it
        // says.
        b[draw + 20] = d.storedStride;
        for (std::size_t k = 0; k < d.indices.size(); ++k)
            StoreLE16(&b[geometryAt + indexAt[i] + 2 * k], d.indices[k]);
    }
    for (std::uint32_t m = 0; m < materialCount; ++m)
    {
        const StaticMaterialDesc& d = desc.materials[m];
        const std::uint32_t record = materialAt + kMaterialBytes * m;
        StoreLE32(&b[record], nameAt[m]);
        PutF32(b, record + 4, d.measure);
        b[record + 8] = d.layerOffset;
        b[record + 9] = d.blendMode;
        b[record + 10] = d.flags;
        // Copies the terminator too, which the layout pass counted with the + 1.
        std::memcpy(&b[nameAt[m]], d.name.c_str(), d.name.size() + 1);
    }
    for (std::size_t s = 0; s < desc.vertexSets.size(); ++s)
    {
        const auto& set = desc.vertexSets[s];
        for (std::size_t v = 0; v < set.size(); ++v)
        {
            const StaticVertex& x = set[v];
            const std::size_t va = geometryAt + setAt[s] + kSkippedVertexBytes + kStride * v;
            // Position, normal and texture coordinates: eight floats, exactly the 32 bytes of
            // kStride.
            const float f[8] = {x.x, x.y, x.z, x.nx, x.ny, x.nz, x.u, x.v};
            for (int k = 0; k < 8; ++k)
                PutF32(b, va + 4 * k, f[k]);
        }
    }
    // Must come before the move below, since it reads the size of b.
    if (facts)
        *facts = {static_cast<std::uint32_t>(b.size()), primCount, drawAt};
    *out = std::move(b);
    return true;
}

// Appends a quad as strip corners a, b, c, d, giving triangles a b c and b c d. A second quad
// after 0 1 2 3 adds 3 4 and then 4 5 6 7; the repeats form triangles without area. The set may
// hold at most 65532 vertices beforehand, or the new indices no longer fit 16 bits.
void StaticAddQuadStrip(std::vector<StaticVertex>& set, std::vector<std::uint16_t>& strip,
                        const StaticVertex& a, const StaticVertex& b, const StaticVertex& c,
                        const StaticVertex& d)
{
    const auto first = static_cast<std::uint16_t>(set.size());
    set.push_back(a);
    set.push_back(b);
    set.push_back(c);
    set.push_back(d);
    if (!strip.empty())
    {
        // Join with repeated indices so that the quad starts at an even place: its two
        // triangles keep the winding of the first.
        strip.push_back(strip.back());
        strip.push_back(first);
        if (strip.size() % 2 != 0)
            strip.push_back(first);
    }
    for (std::uint16_t k = 0; k < 4; ++k)
        strip.push_back(static_cast<std::uint16_t>(first + k));
}

// Corners are not shared between faces, since each face has its own normal: a box adds 24 vertices
// and, to an empty strip, 4 + 5 * 6 = 34 indices.
void StaticAddBox(std::vector<StaticVertex>& set, std::vector<std::uint16_t>& strip, const float lo[3],
                  const float hi[3])
{
    // Each face: its normal axis and sign, and the two axes its corners run along.
    struct Face
    {
        int axis;
        float sign;
        int a, b;
    };
    // In each row the direction of a crossed with that of b points against the outward normal, so
    // all six faces wind the same way. Swapping a and b in a row would flip that face.
    const Face faces[6] = {{0, 1, 2, 1},  {0, -1, 1, 2}, {1, 1, 0, 2},
                           {1, -1, 2, 0}, {2, 1, 1, 0},  {2, -1, 0, 1}};
    for (const Face& f : faces)
    {
        StaticVertex v[4];
        // Bit 0 of c picks the end along a and bit 1 the end along b, which is the corner order a
        // strip needs. The same bits serve as texture coordinates.
        for (int c = 0; c < 4; ++c)
        {
            float p[3];
            p[f.axis] = f.sign > 0 ? hi[f.axis] : lo[f.axis];
            p[f.a] = (c & 1) ? hi[f.a] : lo[f.a];
            p[f.b] = (c & 2) ? hi[f.b] : lo[f.b];
            float n[3] = {0, 0, 0};
            n[f.axis] = f.sign;
            v[c] = StaticVertex{
                p[0], p[1], p[2], n[0], n[1], n[2], (c & 1) ? 1.0f : 0.0f, (c & 2) ? 1.0f : 0.0f};
        }
        StaticAddQuadStrip(set, strip, v[0], v[1], v[2], v[3]);
    }
}
