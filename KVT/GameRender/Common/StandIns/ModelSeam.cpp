/*
 * Requests a model file for a slot and reads only its bounding box. ModelSeam_Load submits the
 * request, OnLoad checks the header and fills the bounds and radius, and ModelSeam_Unload releases
 * the request. The slot itself is the request object, so it must outlive the request. The draw and
 * mip bias calls do no work.
 */
#include "GameRender/Common/StandIns/ModelSeam.h"

#include "Common/ByteReader.h"
#include "Resource/ResourceManager.h"

#include <cmath>
#include <cstdio>

namespace
{

constexpr float kEmpty = 3.402823e38f;

// The box is inside out, with min above max, so it holds no point until real bounds replace it.
AABox EmptyBox()
{
    AABox b;
    b.min = Vec4{kEmpty, kEmpty, kEmpty, 0.0f};
    b.max = Vec4{-kEmpty, -kEmpty, -kEmpty, 0.0f};
    return b;
}

} // namespace

ModelSlot::ModelSlot() : m_bounds(EmptyBox()) {}

ModelSlot::~ModelSlot() = default;

void ModelSlot::Forget()
{
    m_loaded = false;
    m_bounds = EmptyBox();
    m_radius = 0.0f;
}

void ModelSlot::OnLoad(void* bytes, std::uint32_t length)
{
    Forget();
    data = bytes;
    size = length;
    // "FPM1", the file size, the model header's offset; the header's box at +64.
    ByteReader r(bytes, length);
    const std::uint32_t magic = r.U32();
    r.U32();
    const std::uint32_t header = r.U32();
    // Taking the full 112 header bytes first makes a truncated header fail even when the box
    // itself would fit.
    ByteReader box = r.Sub(header, 112).Sub(64, 32);
    float v[8];
    for (float& f : v)
        f = box.F32();
    if (!r.Ok() || !box.Ok() || magic != 0x314D5046u)
        return;
    // The box is two groups of four floats; v[3] and v[7] are skipped.
    m_bounds.min = Vec4{v[0], v[1], v[2], 0.0f};
    m_bounds.max = Vec4{v[4], v[5], v[6], 0.0f};
    const float dx = v[4] - v[0], dy = v[5] - v[1], dz = v[6] - v[2];
    // Half the diagonal: extents of 2, 3 and 6 give a length of 7 and a radius of 3.5.
    const float r2 = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    m_radius = std::isfinite(r2) ? r2 : 0.0f;
    m_loaded = true;
}

bool ModelSlot::OnUnload()
{
    Forget();
    data = nullptr;
    size = 0;
    return true;
}

void ModelSeam_Load(ModelSlot& slot, std::uint32_t flags, const char* name, const char* category,
                    std::int32_t actorId)
{
    ModelSeam_Unload(slot);
    slot.m_flags = flags & 0x1FFFFFFFu;
    slot.m_actorId = actorId;
    slot.hiSize = 0.5f;
    slot.lodSize = 0.25f;
    if (!name || !name[0] || !category)
        return;
    // snprintf returns the length it wanted, so a cut name is caught here: with the four-character
    // extension, 123 characters fit and 124 are refused, leaving the slot without a request.
    const int n = std::snprintf(slot.m_fileName, sizeof slot.m_fileName, "%s%s", name, ".FPM");
    if (n < 0 || n >= static_cast<int>(sizeof slot.m_fileName))
        return;
    ResourceManager::SubmitRequest(&slot, category, slot.m_fileName);
    slot.m_active = true;
}

void ModelSeam_Unload(ModelSlot& slot)
{
    // Only a submitted request is released, so unloading twice or before any load is harmless.
    if (slot.m_active)
        ResourceManager::ReleaseFile(&slot);
    slot.m_active = false;
    slot.Forget();
    slot.data = nullptr;
    slot.size = 0;
}

bool ModelSeam_DrawSkinned(const ModelSlot&, const Matrix44&, const Matrix44&, const RenderCamera&,
                           const LightSet*, std::uint32_t, const Matrix44*, const float*, const AABox&,
                           const Vec4*, std::uint32_t)
{
    return false;
}

int ModelSeam_ApplyMipBias(ModelSlot&, float)
{
    return 0;
}
