#include "GameRender/Common/ParticleSystem/ParticleRender/ParticleRenderMaterial.h"

namespace
{

constexpr const char* kSource = "GameRender\\Common\\ParticleSystem\\ParticleRender\\ParticleRenderMaterial";
constexpr int kEngineBlend[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21};
constexpr std::uint32_t kDepthWriteBit = 1u << 2;

} // namespace

int ParticleEngineBlend(int value)
{
    return value >= 0 && value < 20 ? kEngineBlend[value] : 2;
}

void ParticleRenderMaterial::Build(const char* textureName, std::uint32_t stateIndex)
{
    // A block without a texture draws with the manager's own white texture, which is not registered.
    const bool named = textureName && textureName[0];
    texture = named ? EngineTextureManager::Register_Texture(textureName, 0xC0000)
                    : EngineTextureManager::NoTexture();
    textureRegistered = named;
    userKey = (alphaTestEnable ? 1u : 0u) | (static_cast<std::uint32_t>(alphaTestMode) & 1u) << 1 |
              (static_cast<std::uint32_t>(alphaTestFailMode) & 1u) << 2 |
              (destAlphaTestEnable ? 1u : 0u) << 3 | (zTestEnable ? 1u : 0u) << 4 |
              (zWriteEnable ? 1u : 0u) << 5 | (static_cast<std::uint32_t>(blendMode) & 31u) << 6 |
              (stateIndex & 0xFFFu) << 20;
    handle = EngineMaterialManager::Register_Material(texture, layer + 30, userKey, kSource, __LINE__);
    if (EngineMaterial* m = EngineMaterialManager::Get(handle))
    {
        if (zWriteEnable)
            m->word4 |= kDepthWriteBit;
        else
            m->word4 &= ~kDepthWriteBit;
    }
    EngineMaterialManager::Set_DepthAlphaState(handle, alphaTestEnable != 0, alphaTestMode, alphaTestValue,
                                               alphaTestFailMode, destAlphaTestEnable != 0, false,
                                               zTestEnable != 0, zTestMode);
    EngineMaterialManager::Set_BlendMode(handle, ParticleEngineBlend(blendMode));
    // The blend mode sets the write mask of its own kind (the keeping modes leave alpha alone); the
    // frame mask's channels are left unwritten on top of it, so the mask outlives the blend mode.
    if (const EngineMaterial* m = EngineMaterialManager::Get(handle))
        EngineMaterialManager::Set_ColourWriteMask(handle, m->colourWriteOff | frameMask);
}

void ParticleRenderMaterial::ReleaseBuilt()
{
    // One registration each: a file loaded twice built the same shared material twice, and its
    // other build keeps the handle valid.
    MaterialHandle h = handle;
    TextureHandle t = texture;
    if (h != -1)
        EngineMaterialManager::UnRegister_Material(&h);
    if (t && textureRegistered)
        EngineTextureManager::UnRegister_Texture(&t);
    if (!EngineMaterialManager::Get(handle))
    {
        handle = -1;
        texture = nullptr;
    }
}
