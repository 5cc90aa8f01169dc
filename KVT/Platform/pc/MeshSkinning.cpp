/*
 * Prepares vertex data on the CPU: it skins vertices by one matrix each, adds weighted
 * blend-target deltas, builds billboard corners, and copies vertices or indices into other
 * buffers. Both skinning paths share one loop that validates the job, resolves the bone list,
 * picks each vertex's matrix and hands it to a scalar or SSE transform. Skin and BillboardCorners
 * choose the path at run time. Buffers belong to the caller and are checked against their sizes,
 * except in the billboard functions, which work on fixed-size arguments.
 */
#include "Platform/pc/MeshSkinning.h"

#include "Common/ByteOrder.h"
#include "LowLevel/Cpu.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
// Without this macro the two Simd functions simply forward to their scalar versions, so callers
// need no platform checks.
#define KVT_MESH_SSE 1
#endif

namespace MeshSkinning
{

namespace
{

// Lives at namespace scope because the bone table and VertexMatrix hand out its address or a
// reference to it.
const Matrix44 kIdentity = Matrix44_Identity();

// How far ahead of the vertex being skinned the SSE path prefetches.
constexpr std::uint32_t kPrefetchAhead = 8;

// Bytes that count vertices stride apart need when the last one uses only `used` of its stride.
std::uint64_t SpanNeed(std::uint32_t count, std::uint32_t stride, std::uint32_t used)
{
    // For 3 vertices, a stride of 40 and 32 bytes used, this is 2 * 40 + 32 = 112. Zero is handled
    // apart because count - 1 would wrap, and the product is 64 bits wide so that it can't
    // overflow.
    return count == 0 ? 0 : static_cast<std::uint64_t>(count - 1) * stride + used;
}

// The matrices of the bone list's entries (palette[boneList[i]], identity when the byte lies
// outside the palette), counting the entries that fell back to identity.
std::uint32_t ResolveBoneList(const SkinningJob& job, const Matrix44* matrices[kMaxBoneListEntries])
{
    // Fills only as many pointers as the bone list has entries and leaves the rest unset. The
    // array holds kMaxBoneListEntries, so Validate must have accepted the job first. A bad entry
    // is counted once here, whether or not a vertex uses it.
    std::uint32_t bad = 0;
    for (std::size_t i = 0; i < job.boneList.size(); ++i)
    {
        const std::uint8_t index = job.boneList[i];
        if (index < job.palette.size())
            matrices[i] = &job.palette[index];
        else
        {
            matrices[i] = &kIdentity;
            ++bad;
        }
    }
    return bad;
}

// The matrix of one source vertex: its bone-list entry, or without a list its palette matrix.
const Matrix44& VertexMatrix(const SkinningJob& job, const Matrix44* const* bones, const std::uint8_t* vertex,
                             std::uint32_t& bad)
{
    // With a bone list the vertex byte indexes the list; without one the last byte of the vertex
    // indexes the palette directly. The size test also keeps the unset part of `bones` from being
    // read.
    if (!job.boneList.empty())
    {
        const std::uint8_t entry = vertex[kBoneByteOffset];
        if (entry < job.boneList.size())
            return *bones[entry];
    }
    else
    {
        const std::uint8_t index = vertex[job.stride - 1];
        if (index < job.palette.size())
            return job.palette[index];
    }
    // Reached when the vertex's own index is out of range. It counts once per vertex, on top of
    // the bad list entries already counted.
    ++bad;
    return kIdentity;
}

template <typename Transform> SkinningResult RunSkinning(const SkinningJob& job, Transform transform)
{
    SkinningResult result;
    // A rejected job returns before a byte of the output is written.
    if (!job.Validate())
        return result;
    const Matrix44* bones[kMaxBoneListEntries];
    result.identityUses = ResolveBoneList(job, bones);
    const std::uint8_t* src = job.source.data();
    std::uint8_t* dst = job.output.data();
    for (std::uint32_t i = 0; i < job.vertexCount; ++i, src += job.stride, dst += kSkinnedOutStride)
    {
        const Matrix44& m = VertexMatrix(job, bones, src, result.identityUses);
        transform(m, src, dst, i);
        // Copies the eight bytes of texture coordinates. This must follow the transform: the SSE
        // version's normal store covers bytes 12 to 27 and would otherwise destroy the first four
        // of them.
        std::memcpy(dst + 24, src + 24, 8);
    }
    result.ok = true;
    return result;
}

} // namespace

bool SkinningJob::Validate() const
{
    if (stride < kMinSkinnedStride || boneList.size() > kMaxBoneListEntries)
        return false;
    // The source needs a full stride even for the last vertex, since its final byte may be the
    // palette index. The output needs full vertices too, which leaves room for the 16-byte SSE
    // stores.
    return source.size() >= SpanNeed(vertexCount, stride, stride) &&
           output.size() >= static_cast<std::uint64_t>(vertexCount) * kSkinnedOutStride;
}

SkinningResult SkinScalar(const SkinningJob& job)
{
    return RunSkinning(job,
                       [](const Matrix44& matrix, const std::uint8_t* src, std::uint8_t* dst, std::uint32_t)
                       {
                           float p[3], n[3], op[3], on[3];
                           // memcpy lets the source sit at any alignment.
                           std::memcpy(p, src, 12);
                           std::memcpy(n, src + 12, 12);
                           const auto& m = matrix.m;
                           for (int k = 0; k < 3; ++k)
                           {
                               // Row-vector product with the translation in row 3. The brackets
                               // add the terms in the same order as the SSE path, so keep the two
                               // in step.
                               op[k] = ((p[0] * m[0][k] + p[1] * m[1][k]) + p[2] * m[2][k]) + m[3][k];
                               // Normals get no translation and are not renormalised, so a scaling
                               // matrix changes their length.
                               on[k] = (n[0] * m[0][k] + n[1] * m[1][k]) + n[2] * m[2][k];
                           }
                           std::memcpy(dst, op, 12);
                           std::memcpy(dst + 12, on, 12);
                       });
}

SkinningResult SkinSimd(const SkinningJob& job)
{
#ifdef KVT_MESH_SSE
    const std::uint8_t* base = job.source.data();
    const std::uint32_t stride = job.stride;
    const std::uint32_t count = job.vertexCount;
    return RunSkinning(
        job,
        [=](const Matrix44& matrix, const std::uint8_t* src, std::uint8_t* dst, std::uint32_t i)
        {
            // The bound keeps the prefetch address inside the source for the last eight vertices.
            if (i + kPrefetchAhead < count)
                _mm_prefetch(reinterpret_cast<const char*>(
                                 base + static_cast<std::size_t>(i + kPrefetchAhead) * stride),
                             _MM_HINT_T0);
            float p[3], n[3];
            std::memcpy(p, src, 12);
            std::memcpy(n, src + 12, 12);
            const __m128 r0 = _mm_loadu_ps(matrix.m[0]);
            const __m128 r1 = _mm_loadu_ps(matrix.m[1]);
            const __m128 r2 = _mm_loadu_ps(matrix.m[2]);
            const __m128 r3 = _mm_loadu_ps(matrix.m[3]);
            __m128 pos = _mm_mul_ps(_mm_set1_ps(p[0]), r0);
            pos = _mm_add_ps(pos, _mm_mul_ps(_mm_set1_ps(p[1]), r1));
            pos = _mm_add_ps(pos, _mm_mul_ps(_mm_set1_ps(p[2]), r2));
            pos = _mm_add_ps(pos, r3);
            __m128 nrm = _mm_mul_ps(_mm_set1_ps(n[0]), r0);
            nrm = _mm_add_ps(nrm, _mm_mul_ps(_mm_set1_ps(n[1]), r1));
            nrm = _mm_add_ps(nrm, _mm_mul_ps(_mm_set1_ps(n[2]), r2));
            // 16-byte stores inside the 32-byte output vertex: the normal's store overwrites the
            // position's fourth lane and the copied texture coordinates overwrite the normal's.
            _mm_storeu_ps(reinterpret_cast<float*>(dst), pos);
            _mm_storeu_ps(reinterpret_cast<float*>(dst + 12), nrm);
        });
#else
    return SkinScalar(job);
#endif
}

SkinningResult Skin(const SkinningJob& job)
{
    // Jobs without a bone list take the scalar path on any processor.
    if (!job.boneList.empty() && CPU_hassse())
        return SkinSimd(job);
    return SkinScalar(job);
}

BlendControl DecodeBlendControl(std::uint32_t word)
{
    // Offset in bits 0-19, stride in bits 20-25, count in bits 26-31: 0x0CC00064 is offset 100,
    // stride 12, count 3. Stride and count therefore reach 63 at most.
    return {word & 0xFFFFFu, (word >> 20) & 0x3Fu, word >> 26};
}

std::uint32_t EncodeBlendControl(std::uint32_t offset, std::uint32_t stride, std::uint32_t count)
{
    // Values too large for their field lose the upper bits; a count of 64 is encoded as 0.
    return (offset & 0xFFFFFu) | ((stride & 0x3Fu) << 20) | (count << 26);
}

BlendTargetResult ApplyBlendTarget(std::span<std::uint8_t> scratch, std::int64_t base,
                                   std::span<const std::uint8_t> stream, float weight)
{
    BlendTargetResult result;
    // The stream is read as whole 32-bit words, and one to three bytes left at the end are
    // ignored.
    const std::size_t words = stream.size() / 4;
    std::size_t at = 0;
    while (at < words)
    {
        const BlendControl group = DecodeBlendControl(LoadLE32(stream.data() + at * 4));
        ++at;
        // Signed, because base may be negative. With base 0, offset 24 and stride 32, a group of
        // two changes the floats at bytes 24 and 56.
        std::int64_t position = base + group.offset;
        for (std::uint32_t t = 0; t < group.count; ++t, position += group.stride)
        {
            // A group that promises more triples than the stream holds stops the whole run. Deltas
            // added before that point stay in the scratch buffer.
            if (at + 3 > words)
            {
                result.truncated = true;
                return result;
            }
            const std::uint8_t* triple = stream.data() + at * 4;
            // Advanced before the range check so that a skipped write still consumes its triple;
            // otherwise the next control word would be read from the wrong place.
            at += 3;
            if (position < 0 || position + 12 > static_cast<std::int64_t>(scratch.size()))
            {
                ++result.skippedWrites;
                continue;
            }
            float value[3];
            for (int k = 0; k < 3; ++k)
            {
                const std::uint32_t bits = LoadLE32(triple + k * 4);
                float delta;
                std::memcpy(&delta, &bits, 4);
                std::memcpy(&value[k], scratch.data() + position + k * 4, 4);
                // Adds to what is there, so several targets can be applied in turn to the same
                // scratch buffer. Applying one twice adds it twice.
                value[k] = value[k] + weight * delta;
            }
            std::memcpy(scratch.data() + position, value, 12);
        }
    }
    return result;
}

namespace
{

constexpr float kCornerX[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
constexpr float kCornerY[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
// Texture v runs against corner y: the corner at (-1, -1) gets (0, 4096) and the one at (1, 1)
// gets (4096, 0).
constexpr std::uint16_t kCornerU[4] = {0, 4096, 4096, 0};
constexpr std::uint16_t kCornerV[4] = {4096, 4096, 0, 0};

void CornerCoordinates(BillboardQuad& out)
{
    for (int k = 0; k < 4; ++k)
    {
        out.u[k] = kCornerU[k];
        out.v[k] = kCornerV[k];
    }
}

} // namespace

void BillboardCornersScalar(BillboardQuad& out, const Matrix44& view, const float position[3], float angle,
                            float halfSize)
{
    Matrix44 rotation, m;
    Matrix44_SetRotationZ(rotation, angle); // about the view axis
    // Rotating before the view matrix turns the quad in its own plane. Only rows 0 and 1 of the
    // product are used, since the corners have no depth, and the view's translation is ignored.
    // With an identity view, angle 0, half size 2 and position (5, 0, 0), corner 0 is (3, -2, 0).
    Matrix44_MultiplyScalar(rotation, view, m);
    for (int corner = 0; corner < 4; ++corner)
    {
        const float cx = kCornerX[corner] * halfSize;
        const float cy = kCornerY[corner] * halfSize;
        for (int k = 0; k < 3; ++k)
            out.position[corner][k] = (cx * m.m[0][k] + cy * m.m[1][k]) + position[k];
    }
    CornerCoordinates(out);
}

void BillboardCornersSimd(BillboardQuad& out, const Matrix44& view, const float position[3], float angle,
                          float halfSize)
{
#ifdef KVT_MESH_SSE
    Matrix44 rotation, m;
    Matrix44_SetRotationZ(rotation, angle); // about the view axis
    Matrix44_MultiplySimd(rotation, view, m);
    const __m128 r0 = _mm_loadu_ps(m.m[0]);
    const __m128 r1 = _mm_loadu_ps(m.m[1]);
    const __m128 p = _mm_set_ps(0.0f, position[2], position[1], position[0]);
    for (int corner = 0; corner < 4; ++corner)
    {
        const __m128 cx = _mm_set1_ps(kCornerX[corner] * halfSize);
        const __m128 cy = _mm_set1_ps(kCornerY[corner] * halfSize);
        const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, r0), _mm_mul_ps(cy, r1)), p);
        // Stored through a four-float buffer so that only 12 bytes reach the corner and the fourth
        // lane doesn't spill into what follows.
        float lanes[4];
        _mm_storeu_ps(lanes, r);
        std::memcpy(out.position[corner], lanes, 12);
    }
    CornerCoordinates(out);
#else
    BillboardCornersScalar(out, view, position, angle, halfSize);
#endif
}

void BillboardCorners(BillboardQuad& out, const Matrix44& view, const float position[3], float angle,
                      float halfSize)
{
    if (CPU_hassse())
        BillboardCornersSimd(out, view, position, angle, halfSize);
    else
        BillboardCornersScalar(out, view, position, angle, halfSize);
}

std::uint32_t ScaleColour(std::uint32_t argb, std::uint32_t scale)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const std::uint32_t channel = (argb >> shift) & 0xFFu;
        const std::uint32_t factor = (scale >> shift) & 0xFFu;
        // A factor of 128 leaves a channel unchanged: 200 scaled by 64 gives 100, and by 255 gives
        // 398, capped at 255. The cap also keeps a channel from carrying into the next one. Alpha
        // is scaled like the colours.
        out |= std::min<std::uint32_t>(255, channel * factor / 128) << shift;
    }
    return out;
}

std::uint32_t PackedVertexBytes(const VertexParts& parts)
{
    return (parts.position ? 12 : 0) + (parts.normal ? 12 : 0) + (parts.colour ? 4 : 0) + parts.texCoordBytes;
}

bool CopyScaledVertices(std::span<const std::uint8_t> source, std::uint32_t stride, std::uint32_t count,
                        const VertexParts& parts, std::uint32_t colourScale, std::span<std::uint8_t> output,
                        std::uint32_t outStride)
{
    const std::uint32_t packed = PackedVertexBytes(parts);
    // Both strides must hold the packed parts, but the last vertex needs only those bytes and not
    // its whole stride.
    if (stride < packed || outStride < packed || source.size() < SpanNeed(count, stride, packed) ||
        output.size() < SpanNeed(count, outStride, packed))
        return false;
    const std::uint8_t* src = source.data();
    std::uint8_t* dst = output.data();
    for (std::uint32_t i = 0; i < count; ++i, src += stride, dst += outStride)
    {
        // One offset serves source and output, so the parts must lie without gaps in the order
        // position, normal, colour, texture coordinates. Output bytes beyond the packed size are
        // left alone.
        std::uint32_t at = 0;
        if (parts.position)
        {
            std::memcpy(dst + at, src + at, 12);
            at += 12;
        }
        if (parts.normal)
        {
            std::memcpy(dst + at, src + at, 12);
            at += 12;
        }
        if (parts.colour)
        {
            std::uint32_t colour;
            std::memcpy(&colour, src + at, 4);
            colour = ScaleColour(colour, colourScale);
            std::memcpy(dst + at, &colour, 4);
            at += 4;
        }
        if (parts.texCoordBytes != 0)
            std::memcpy(dst + at, src + at, parts.texCoordBytes);
    }
    return true;
}

bool RebaseIndices(std::span<const std::uint8_t> source, std::uint32_t count, std::uint32_t sourceFirst,
                   std::uint32_t vertexCount, std::uint32_t outFirst, std::span<std::uint8_t> output)
{
    if (source.size() < static_cast<std::uint64_t>(count) * 2 ||
        output.size() < static_cast<std::uint64_t>(count) * 2)
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint16_t index;
        std::memcpy(&index, source.data() + i * 2, 2);
        // The lower bound is tested first, so the subtraction can't wrap. Indices already written
        // stay in the output when this fails, so the caller should discard them.
        if (index < sourceFirst || index - sourceFirst >= vertexCount)
            return false;
        // With sourceFirst 100 and outFirst 20, index 105 becomes 25. The result is cut to 16
        // bits, so outFirst + vertexCount has to stay within 65536.
        const auto rebased = static_cast<std::uint16_t>(index - sourceFirst + outFirst);
        std::memcpy(output.data() + i * 2, &rebased, 2);
    }
    return true;
}

} // namespace MeshSkinning
