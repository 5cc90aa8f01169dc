/*
 * Holds a texture and a material for one card from the reading of its kind words until release,
 * and passes both to a card record at draw time. The material is registered on the texture, so it
 * is made second and given up first. Draw does not acquire them again: after a release the record
 * carries a null texture and material -1.
 */
#include "VELT/Layer/LayerObj_SkyvolleyCard.h"

#include "VELT/Layer/LayerDrawList.h"

#include <cstdio>

using namespace layerobj;

CVELT_LayerObj_SkyvolleyCard::~CVELT_LayerObj_SkyvolleyCard()
{
    CVELT_LayerObj_SkyvolleyCard::ReleaseResources();
}

void CVELT_LayerObj_SkyvolleyCard::ReadKind(const std::uint32_t* w)
{
    cardWidth = w[0];
    cardHeight = w[1];
    number = w[2];
    // The size starts at 128 by 128 whatever the card's own width and height words say, though a
    // later SIZE property can replace it. The parser ORs the stream's flags onto these, so both
    // bits stay set.
    flags |= kFixedSize | kClip4;
    fixedWidth = 128;
    fixedHeight = 128;
    if (EngineTextureManager::Initialised())
    {
        TextureHandle t = EngineTextureManager::Register_DynamicTexture("Skyvolley Card", 1);
        texture = TextureHandleValid(t) ? t : nullptr;
    }
    if (texture && EngineMaterialManager::Initialised())
        material = EngineMaterialManager::Register_Material(texture, 50, 0x0BADF00D,
                                                            "VELT\\Layer\\LayerObj_SkyvolleyCard", 0);
}

std::uint32_t CVELT_LayerObj_SkyvolleyCard::ReleaseResources()
{
    if (material >= 0 && EngineMaterialManager::Initialised())
        EngineMaterialManager::UnRegister_Material(&material);
    // The handles are reset even when a manager is already down, so a second call, such as the
    // destructor's, finds nothing to release.
    material = -1;
    if (texture && EngineTextureManager::Initialised())
        EngineTextureManager::UnRegister_Texture(&texture);
    texture = nullptr;
    return 0;
}

std::uint32_t CVELT_LayerObj_SkyvolleyCard::Draw(const CVELT_DrawState& state)
{
    CVELT_LayerDrawList* list = DrawList();
    CVELT_DrawCard* c = list ? list->AddCard() : nullptr;
    if (!c)
        return 0;
    c->id = id;
    c->x = state.position[0];
    c->y = state.position[1];
    c->z = state.position[2];
    c->w = state.position[3];
    for (int i = 0; i < 3; ++i)
        c->rotation[i] = state.rotation[i];
    c->texture = texture;
    c->material = material;
    c->orientation = orientation;
    c->useQuat = useOrientation;
    c->number = number;
    return 0;
}

int CVELT_LayerObj_SkyvolleyCard::DescribeKind(char* out, int room) const
{
    return std::snprintf(out, static_cast<std::size_t>(room), "card=%u,%u,number=%u", cardWidth, cardHeight,
                         number);
}
