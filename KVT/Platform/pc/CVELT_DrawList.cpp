// The draw list's start state and its copy, which keeps an empty layer list pointing to itself.
#include "Platform/pc/CVELT_DrawList.h"

#include "Platform/MaterialManager.h"

#include <cstdint>

// The records' own initialisers leave their materials at -1; only the sprites and the camera are
// moved to the default handle here, while texts and the card keep -1.
CVELT_DrawList::CVELT_DrawList()
{
    const MaterialHandle none = EngineMaterialManager::DefaultHandle();
    for (CVELT_DrawSprite& s : sprites)
        s.material = none;
    camera[0].material = none;
    camera[0].cameraId = 0xFFFFFFFFu;
    layerListHead = &layerListHead;
}

CVELT_DrawList::CVELT_DrawList(const CVELT_DrawList& other)
{
    *this = other;
}

// Written out member by member, so a field added to the struct must be added here too or copies
// will lose it.
CVELT_DrawList& CVELT_DrawList::operator=(const CVELT_DrawList& other)
{
    if (this == &other)
        return *this;
    for (int i = 0; i < kSprites; ++i)
        sprites[i] = other.sprites[i];
    for (int i = 0; i < kTexts; ++i)
        texts[i] = other.texts[i];
    for (int i = 0; i < kModels; ++i)
        models[i] = other.models[i];
    for (int i = 0; i < kLightMaps; ++i)
        lightMaps[i] = other.lightMaps[i];
    for (int i = 0; i < kFurther; ++i)
        further[i] = other.further[i];
    for (int i = 0; i < kPuppets; ++i)
        puppets[i] = other.puppets[i];
    camera[0] = other.camera[0];
    lights = other.lights;
    spriteCount = other.spriteCount;
    textCount = other.textCount;
    modelCount = other.modelCount;
    lightMapCount = other.lightMapCount;
    furtherCount = other.furtherCount;
    puppetCount = other.puppetCount;
    cameraCount = other.cameraCount;
    carried = other.carried;
    for (int i = 0; i < kLayerDescs; ++i)
        layerDescs[i] = other.layerDescs[i];
    // Copied as it stands, an empty list's head would point into the source list; it is turned to
    // this object's own head instead. A head that points elsewhere is copied unchanged.
    layerListHead = other.layerListHead == &other.layerListHead ? &layerListHead : other.layerListHead;
    layerListCount = other.layerListCount;
    followed = other.followed;
    cameraView = other.cameraView;
    card = other.card;
    cardCount = other.cardCount;
    return *this;
}

// Clears only the object pointer: the record keeps its place and puppetCount stays the same. The
// addresses are compared as integers, because < on pointers into unrelated objects has no
// specified result.
int CVELT_ForgetPuppetObjects(CVELT_DrawList& list, const void* begin, const void* end)
{
    const auto from = reinterpret_cast<std::uintptr_t>(begin), to = reinterpret_cast<std::uintptr_t>(end);
    int changed = 0;
    const int count = CVELT_ClampCount(list.puppetCount, CVELT_DrawList::kPuppets);
    for (int i = 0; i < count; ++i)
    {
        const auto at = reinterpret_cast<std::uintptr_t>(list.puppets[i].object);
        // The end is excluded, so an object lying directly after the destroyed block keeps its
        // pointer.
        if (list.puppets[i].object && at >= from && at < to)
        {
            list.puppets[i].object = nullptr;
            ++changed;
        }
    }
    return changed;
}
