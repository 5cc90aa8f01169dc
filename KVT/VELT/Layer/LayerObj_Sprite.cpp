/*
 * Finds an image in the screen's resource tables, registers a material with the sprite's blend,
 * alpha and depth states, and draws both as a sprite record. Acquisition is lazy: Draw asks for it
 * when no material is marked as held, GetSize when there is no texture. Release goes back to that
 * starting state, so the next call acquires again. The material belongs to the sprite, while the
 * texture is only borrowed from its resource entry.
 */
#include "VELT/Layer/LayerObj_Sprite.h"

#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/Resource/CVELT_ResourceList.h"

#include <cstdio>

using namespace layerobj;

MaterialHandle RegisterLayerMaterial(TextureHandle texture, std::uint32_t order, const char* source,
                                     std::uint8_t blend, std::uint8_t alpha, std::uint8_t depthCompare,
                                     std::uint8_t depthTest, std::uint8_t textureFlag)
{
    if (!EngineMaterialManager::Initialised() || !TextureHandleValid(texture))
        return -1;
    // Orders past the last material layer all share that layer. The comparison is unsigned, so a
    // word such as 0xFFFFFFFF ends up there too and not at a negative layer.
    const int layer =
        order < static_cast<std::uint32_t>(kMaterialLayers) ? static_cast<int>(order) : kMaterialLayers - 1;
    const MaterialHandle m = EngineMaterialManager::Register_Material(texture, layer, texture->id, source, 0);
    if (m < 0)
        return m;
    EngineMaterialManager::Set_BlendMode(m, blend);
    EngineMaterialManager::Set_AlphaTest(m, alpha != 0);
    // One byte does two jobs: 0 turns the alpha test off, and another value turns it on and is
    // itself the alpha function.
    if (alpha != 0)
        EngineMaterialManager::Set_AlphaFunc(m, alpha);
    EngineMaterialManager::Set_ZFunc(m, depthCompare);
    EngineMaterialManager::Set_ZTest(m, depthTest != 0);
    // This bit sits on the texture and not on the material, so for a texture shared by several
    // sprites the last registration decides.
    if (textureFlag)
        texture->flags |= 1u << 2;
    else
        texture->flags &= ~(1u << 2);
    EngineMaterialManager::Set_TextureWrap(m, 3);
    return m;
}

TextureHandle FindLayerTexture(const CVELT_Layer* layer, std::uint32_t imageId)
{
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    CVELT_ResourceList* resources = manager ? manager->Resources() : nullptr;
    const CVELT_ResourceEntry* entry = resources ? resources->FindEntry(layer->Owner(), imageId) : nullptr;
    // An id can name another kind of resource, whose handle must not be cast to a texture.
    if (!entry || entry->type != CVELT_ResourceEntry::kTexture)
        return nullptr;
    auto* t = static_cast<TextureHandle>(entry->handle);
    return TextureHandleValid(t) ? t : nullptr;
}

CVELT_LayerObj_Sprite::~CVELT_LayerObj_Sprite()
{
    CVELT_LayerObj_Sprite::ReleaseResources();
}

void CVELT_LayerObj_Sprite::ReadKind(const std::uint32_t* w)
{
    imageId = w[0];
    drawOrder = w[1];
    blend = static_cast<std::uint8_t>(w[2]);
    alpha = static_cast<std::uint8_t>(w[3]);
    depthCompare = static_cast<std::uint8_t>(w[4]);
    depthTest = static_cast<std::uint8_t>(w[5]);
    textureFlag = static_cast<std::uint8_t>(w[6]);
    // The low 16 bits are taken as signed, so 0xFFFFFFF0 becomes -16.
    pivotX = static_cast<std::int16_t>(w[7]);
    pivotY = static_cast<std::int16_t>(w[8]);
    anchor = static_cast<std::int16_t>(w[9]);
}

float CVELT_LayerObj_Sprite::ImageWidth() const
{
    return TextureHandleValid(texture) ? static_cast<float>(texture->width) : 0.0f;
}

float CVELT_LayerObj_Sprite::ImageHeight() const
{
    return TextureHandleValid(texture) ? static_cast<float>(texture->height) : 0.0f;
}

void CVELT_LayerObj_Sprite::GetSize(float out[4])
{
    if (flags & kFixedSize)
        return CVELT_LayerObj::GetSize(out);
    // The size may be asked for before the first draw, so the texture is fetched here. An image
    // that is not found gives 0 by 0.
    if (!texture)
        AcquireResources();
    out[0] = ImageWidth();
    out[1] = ImageHeight();
    out[2] = out[3] = 0.0f;
}

std::uint32_t CVELT_LayerObj_Sprite::AcquireResources()
{
    // The old material has to be unregistered before its handle is overwritten below.
    ReleaseResources();
    texture = FindLayerTexture(layer, imageId);
    if (!texture)
        return 0;
    // Anchor bit 2 replaces the stored pivot by minus half the image size: a width of 64 gives
    // -32, and so does 65, since the division cuts towards zero.
    if (anchor & 2)
    {
        pivotX = static_cast<std::int16_t>(-static_cast<int>(texture->width) / 2);
        pivotY = static_cast<std::int16_t>(-static_cast<int>(texture->height) / 2);
    }
    material = RegisterLayerMaterial(texture, drawOrder, "VELT\\Layer\\LayerObj_Sprite", blend, alpha,
                                     depthCompare, depthTest, textureFlag);
    // Set even if the registration returned -1, so Draw does not try again each time. A missing
    // texture returns earlier and leaves it false, so that lookup is repeated.
    hasMaterial = true;
    return 0;
}

std::uint32_t CVELT_LayerObj_Sprite::ReleaseResources()
{
    if (hasMaterial && material >= 0 && EngineMaterialManager::Initialised())
        EngineMaterialManager::UnRegister_Material(&material);
    material = -1;
    hasMaterial = false;
    texture = nullptr;
    return 0;
}

void CVELT_LayerObj_Sprite::ApplyAnchor(float v[4])
{
    if (!(anchor & 3))
        return;
    float sx = 1.0f, sy = 1.0f;
    // The pivot is in image pixels, so a fixed size scales it: a 64-wide image drawn at 128 has
    // scale 2, and a pivot of -32 moves it by -64. Without an image size the scale stays 1, which
    // avoids a division by zero.
    if ((flags & kFixedSize) && ImageWidth() > 0.0f && ImageHeight() > 0.0f)
    {
        sx = static_cast<float>(fixedWidth) / ImageWidth();
        sy = static_cast<float>(fixedHeight) / ImageHeight();
    }
    v[0] += static_cast<float>(pivotX) * sx;
    v[1] += static_cast<float>(pivotY) * sy;
}

std::uint32_t CVELT_LayerObj_Sprite::Draw(const CVELT_DrawState& state)
{
    if (!hasMaterial)
        AcquireResources();
    if (!texture)
        return 0;
    CVELT_LayerDrawList* list = DrawList();
    CVELT_DrawSprite* s = list ? list->AddSprite() : nullptr;
    if (!s)
        return 0;
    s->id = id;
    s->x = state.position[0];
    s->y = state.position[1];
    s->z = state.position[2];
    s->unused0 = 0;
    s->shape[0] = state.rotation[0];
    s->shape[1] = state.rotation[1];
    s->rotation = state.rotation[2];
    for (int i = 0; i < 4; ++i)
        s->colour[i] = state.colour[i];
    s->carried = drawOrder;
    s->material = material;
    // The same choice as in GetSize, so the drawn and the reported size agree.
    const bool fixed = (flags & kFixedSize) != 0;
    s->width = fixed ? static_cast<float>(fixedWidth) : ImageWidth();
    s->height = fixed ? static_cast<float>(fixedHeight) : ImageHeight();
    s->flags = flags;
    s->lightMapId = layer ? layer->id : 0;
    return 0;
}

int CVELT_LayerObj_Sprite::DescribeKind(char* out, int room) const
{
    return std::snprintf(
        out, static_cast<std::size_t>(room),
        "image=0x%08X,order=%u,blend=%u,alpha=%u,zfunc=%u,ztest=%u,texflag=%u,pivot=%d,%d,anchor=%d", imageId,
        drawOrder, blend, alpha, depthCompare, depthTest, textureFlag, pivotX, pivotY, anchor);
}
