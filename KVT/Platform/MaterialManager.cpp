/*
 * Keeps a fixed table of reference-counted materials and turns their packed bit words into render
 * and texture stage states for PCStateCache. Registration builds a text key, looks it up in a hash
 * table and either counts up the record found or links a new one into its bucket, its layer list
 * and its texture's list. The setters change only the record; nothing reaches the cache until one
 * of the two apply functions is called. All of it shares the file-level state g, which Init must
 * fill after the texture manager is up and before any registration.
 */
#include "Host/AsciiText.h"
#include "Platform/MaterialManager.h"

#include "Host/GfxStates.h"
#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/MaterialManager_local.h"
#include "Platform/SceneHooks.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/PCScreenTextures.h"
#include "Platform/pc/PCStateCache.h"

#include <cstdio>
#include <cstring>

using namespace host;

namespace
{

constexpr const char* kSource = "Platform\\materialmanager";
// Held in currentBlend and currentAlpha when the cached states match no table record, so the next
// apply sends a full set.
constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
// The low ten bits of refCount, so a count runs up to 1023; the bits above must survive every
// change of it.
constexpr std::uint16_t kCountMask = 0x3FF;

// Node i belongs to handle i, so `next` is both a node index and a handle, with -1 ending the
// chain. `key` points at the same allocation as the record's key and is freed through the record.
struct HashNode
{
    char* key;
    EngineMaterial* record;
    std::int16_t next;
};

struct MaterialState
{
    bool started = false;
    IMemory* heap = nullptr;
    // Indexed by handle; null marks a handle not in use.
    EngineMaterial* table[kMaxMaterials] = {};
    // Entries from freeCursor upwards are the handles still free; those below it are stale.
    std::int16_t freeList[kMaxMaterials] = {};
    int freeCursor = 0; // handles taken from the free list
    // Each entry is the first handle of a chain. Zero is a real handle, so the zero fill here does
    // not mean empty: ResetTables has to write -1 first.
    std::int16_t buckets[256] = {};
    HashNode nodes[kMaxMaterials] = {};
    std::int16_t layers[kMaterialLayers] = {};
    bool saturated[kMaxMaterials] = {}; // count stopped at 1023: kept until Clean
    int count = 0;
    int highest = 0; // one past the highest handle in use
    MaterialHandle defaultHandle = 0;
    // The ids of the blend and alpha records last sent. Code that sends those states by another
    // path must update these too, or ApplyMaterial will skip states it needs.
    std::uint32_t currentBlend = kNoRecord;
    std::uint32_t currentAlpha = kNoRecord;
    std::uint32_t currentVertexProgram = 0;
    bool fog = false;
};

MaterialState g;

// Adds up the lower-cased characters and keeps the low byte: "ab" gives 97 + 98 = 195. Case is
// folded because the key comparison ignores case too, so equal keys must land in one bucket. Keys
// with the same characters in another order collide, and the chain walk sorts them out.
int KeyHash(const char* text)
{
    int sum = 0;
    for (const char* p = text; *p; ++p)
        sum += static_cast<signed char>(AsciiLower(*p));
    // The mask also brings a negative sum into 0..255, so the result is a valid bucket index.
    return sum & 0xFF;
}

// Empties the lists and makes every handle free, but neither frees records nor clears the table.
// Clean frees the records first, otherwise they would be lost.
void ResetTables()
{
    for (int i = 0; i < kMaxMaterials; ++i)
    {
        g.freeList[i] = static_cast<std::int16_t>(i);
        g.nodes[i] = HashNode{nullptr, nullptr, -1};
        g.saturated[i] = false;
    }
    g.freeCursor = 0;
    for (std::int16_t& b : g.buckets)
        b = -1;
    for (std::int16_t& l : g.layers)
        l = -1;
    g.count = 0;
    g.highest = 0;
}

// Removes h from a list linked through one of the record's fields; each handle passed is checked.
bool Unlink(std::int16_t& head, MaterialHandle h, std::int16_t EngineMaterial::*link)
{
    // `at` points at the link that leads to the current record, so removing the head and removing
    // a later entry are the same assignment.
    std::int16_t* at = &head;
    // The guard ends the walk after as many steps as there are handles, even if the links form a
    // ring.
    for (int guard = 0; *at != -1 && guard < kMaxMaterials; ++guard)
    {
        const std::int16_t cur = *at;
        if (cur < 0 || cur >= kMaxMaterials || !g.table[cur])
            return false;
        if (cur == h)
        {
            *at = g.table[cur]->*link;
            return true;
        }
        at = &(g.table[cur]->*link);
    }
    return false;
}

// Frees the memory and empties the table slot only. Unlinking, the free list and the count are
// left to Release, or to the full reset in Clean.
void FreeRecord(MaterialHandle h)
{
    EngineMaterial* m = g.table[h];
    g.heap->Free(m->key, kSource, __LINE__);
    m->sentinel = 0;
    g.heap->Free(m, kSource, __LINE__);
    g.table[h] = nullptr;
}

// Frees a material whose count reached 0, or the default material at Close.
bool Release(MaterialHandle h)
{
    EngineMaterial* m = g.table[h];
    // The bucket is found again from the record's own key, so this must come before FreeRecord.
    std::int16_t* at = &g.buckets[KeyHash(m->key)];
    while (*at != -1 && g.nodes[*at].record != m)
        at = &g.nodes[*at].next;
    // A record absent from its chain stops the release before anything has been changed.
    if (*at == -1)
        return false;
    *at = g.nodes[h].next;
    g.nodes[h] = HashNode{nullptr, nullptr, -1};
    Unlink(g.layers[m->layer], h, &EngineMaterial::nextInLayer);
    // The texture is checked first because its list heads can be reached only while the texture
    // handle is still valid.
    if (TextureHandleValid(m->texture) && m->texture->materialLists)
        Unlink(m->texture->materialLists[m->layer], h, &EngineMaterial::nextWithTexture);
    FreeRecord(h);
    // Only one step down, so `highest` is an upper bound and not exact. With handles 0, 1 and 2 in
    // use, releasing 1 leaves it at 3 and then releasing 2 makes it 2, although slot 1 is empty;
    // Lookup therefore tests the slot as well.
    if (h == g.highest - 1)
        --g.highest;
    // The handle goes back on top of the free list, so the next new material gets this same
    // number.
    g.freeList[--g.freeCursor] = h;
    --g.count;
    return true;
}

// True when the adapter's capabilities are unknown, when it has no colour write mask, or when the
// screen is 16 bits deep. The answer selects the table set in ResetStateCache.
bool FallbackBlend()
{
    const GfxCaps* caps = GetAdapterCaps();
    return !caps || !(caps->primitiveMiscCaps & kPrimitiveMiscCapsColorWriteEnable) ||
           PCDisplay::Screen().bitDepth == 16;
}

void Send(std::uint32_t state, std::uint32_t value)
{
    PCScreen::StateCache()->SetRenderState(state, value);
}

void SendStage(std::uint32_t state, std::uint32_t value)
{
    PCScreen::StateCache()->SetTextureStageState(0, state, value);
}

// The first match wins: a texture with device flag 29 clamps both axes whatever the material says,
// then border addressing, then the separate clamp bits for U and V. The border colour is white
// with zero alpha.
void SendAddressing(const EngineMaterial* m)
{
    if (TextureHandleValid(m->texture) && (m->texture->deviceFlags & (1u << 29)))
    {
        SendStage(kTssAddressU, kTaddressClamp);
        SendStage(kTssAddressV, kTaddressClamp);
    }
    else if (m->word4 & (1u << 13))
    {
        SendStage(kTssAddressU, kTaddressBorder);
        SendStage(kTssAddressV, kTaddressBorder);
        SendStage(kTssBorderColor, 0x00FFFFFFu);
    }
    else
    {
        SendStage(kTssAddressU, (m->word4 & 1) ? kTaddressClamp : kTaddressWrap);
        SendStage(kTssAddressV, (m->word4 & 2) ? kTaddressClamp : kTaddressWrap);
    }
}

// When on, the test passes where the reference 1 is greater than the stored value, and a pixel
// that also passes depth stores 1. A pixel starting at 0 is thus drawn once and rejected
// afterwards, until the stencil is cleared. When off, all the states are still sent, so nothing
// carries over from the previous material.
void SendStencil(const EngineMaterial* m)
{
    const bool on = (m->word4 & (1u << 12)) != 0;
    Send(kRsStencilEnable, on ? 1 : 0);
    Send(kRsStencilZFail, kStencilOpKeep);
    Send(kRsStencilPass, on ? kStencilOpReplace : kStencilOpKeep);
    Send(kRsStencilRef, on ? 1 : 0);
    Send(kRsStencilFunc, on ? kCmpGreater : kCmpAlways);
}

void SendFilters(const EngineMaterial* m)
{
    std::uint32_t f[3];
    // Fills f in the order magnify, minify, mip from the three filter bits.
    FilterModes(static_cast<int>((m->word4 >> 4) & 7), PCDisplay::Screen().mipMapEnable != 0, f);
    SendStage(kTssMagFilter, f[0]);
    SendStage(kTssMinFilter, f[1]);
    SendStage(kTssMipFilter, f[2]);
}

// Runs the handle check quietly for Get, with its messages for CheckHandle.
EngineMaterial* Lookup(MaterialHandle h, bool report)
{
    // The range test comes first because it guards the table index.
    if (h < 0 || h >= g.highest || !g.table[h])
    {
        if (report)
            DebugPrint("EngineMaterialManager::FATAL - INVALID MaterialHandle (handle=%d)\n", h);
        return nullptr;
    }
    if (g.table[h]->sentinel != kMaterialSentinel)
    {
        if (report)
            DebugPrint("EngineMaterialManager::FATAL - Attempt to use a Material that has been free'd or is "
                       "corrupt(Bad Sentinel) (handle =%d)\n",
                       h);
        return nullptr;
    }
    return g.table[h];
}

} // namespace

void EngineMaterialManager::Init(IMemory* heap)
{
    if (g.started)
    {
        DebugPrint("EngineMaterialManager::Init() called when already initialised!\n");
        return;
    }
    // The default material registered below is built on one of the texture manager's textures.
    if (!EngineTextureManager::Initialised())
    {
        DebugPrint("EngineMaterialManager::Init() - texture manager not initialised\n");
        return;
    }
    if (!heap)
    {
        DebugPrint("EngineMaterialManager::Init() heap passed was NULL\n");
        return;
    }
    g = MaterialState{};
    // Both fields must be set before Clean: it returns at once without a heap, and ResetStateCache
    // does so unless started.
    g.heap = heap;
    g.started = true;
    ResetTables();
    Clean();
    // Registration copies this value into the new record's region links. The first handle taken
    // from the fresh free list is 0, so the default material's links refer to itself.
    g.defaultHandle = 0;
    g.defaultHandle = Register_Material(EngineTextureManager::InvalidTexture(), 95, 0, kSource, __LINE__);
}

// Frees every material whatever its count. `started` is still true while Clean runs, so the state
// reset goes to the state cache, which must still exist at this point.
void EngineMaterialManager::Close()
{
    if (!g.started)
    {
        DebugPrint("EngineMaterialManager::Close() called before Init() !\n");
        return;
    }
    if (Lookup(g.defaultHandle, false))
        Release(g.defaultHandle);
    Clean();
    g = MaterialState{};
}

bool EngineMaterialManager::Initialised()
{
    return g.started;
}

// Returns the shared handle of an equal triple with its count raised, or a new material with a
// count of 1. After Init, a failure gives the default handle without counting it, so the caller
// always gets a number it can pass on; before Init the result is -1.
MaterialHandle EngineMaterialManager::Register_Material(TextureHandle texture, int layer, std::uint32_t user,
                                                        const char* file, int line)
{
    if (!g.started)
    {
        DebugPrint("EngineMaterialManager::Register_Material() called before Init() !\n");
        return -1;
    }
    // Only a message: the registration still goes ahead.
    if (Scene::InFrame())
        DebugPrint("EngineMaterialManager::FATAL Register_Material() called between Begin and End Scene\n");
    if (!CheckTextureHandle(texture))
        return g.defaultHandle;
    if (layer < 0 || layer >= kMaterialLayers)
    {
        DebugPrint("EngineMaterialManager::FATAL - layer %d out of range (%s:%d)\n", layer, file ? file : "",
                   line);
        return g.defaultHandle;
    }
    char key[64];
    // Layer 5, a texture at address 1A40 hex and user 3 give "l5t1A40u3". The layer is already
    // known to be below 96, so the longest key is 32 characters and fits the buffer.
    std::snprintf(key, sizeof key, "l%dt%llXu%d", layer,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(texture)),
                  static_cast<int>(user));
    const int bucket = KeyHash(key);
    for (std::int16_t n = g.buckets[bucket]; n != -1; n = g.nodes[n].next)
    {
        if (!AsciiEqualNoCase(g.nodes[n].key, key))
            continue;
        EngineMaterial* m = g.nodes[n].record;
        // One more increment would carry into bit 10, which is not part of the count. The count
        // stays at 1023 and the flag stops UnRegister_Material from freeing a material whose real
        // number of users is no longer known.
        if ((m->refCount & kCountMask) == kCountMask)
        {
            DebugPrint("EngineMaterialManager::FATAL - reference count overflow (%s)\n", key);
            g.saturated[m->handle] = true;
        }
        else
            ++m->refCount;
        return m->handle;
    }
    // `count` and freeCursor move together, so this test also keeps the free list read below
    // within its array.
    if (g.count >= kMaxMaterials)
    {
        DebugPrint("EngineMaterialManager::FATAL Maximum Number of Materials exceeded\n");
        return g.defaultHandle;
    }
    const MaterialHandle h = g.freeList[g.freeCursor++];
    auto* m = static_cast<EngineMaterial*>(g.heap->Alloc(sizeof(EngineMaterial), kSource, __LINE__));
    const std::size_t keyBytes = std::strlen(key) + 1;
    char* keyCopy =
        m ? static_cast<char*>(g.heap->Alloc(static_cast<std::uint32_t>(keyBytes), kSource, __LINE__))
          : nullptr;
    // No list or table has been touched yet, so undoing a failed allocation means freeing the
    // record, if there is one, and stepping the cursor back.
    if (!m || !keyCopy)
    {
        if (m)
            g.heap->Free(m, kSource, __LINE__);
        g.freeList[--g.freeCursor] = h;
        return g.defaultHandle;
    }
    std::memcpy(keyCopy, key, keyBytes);
    std::memset(m, 0, sizeof *m);
    m->sentinel = kMaterialSentinel;
    // Bits 3 to 6: its own texture, fog and alpha blending start switched on.
    m->word1 = 0x78;
    m->word2 = 2;
    // Alpha test off, alpha function index 5, alpha reference 192, depth test on with function
    // index 2.
    m->word3 = (5u << 1) | (192u << 4) | (1u << 12) | (1u << 15) | (1u << 16) | (2u << 17);
    // Clamped on both axes, depth writes on, filter index 5, with stencil and border addressing
    // off.
    m->word4 = 0x3 | 0x4 | (5u << 4) | (1u << 3) | (1u << 9) | (1u << 11);
    m->mipCount = static_cast<std::uint8_t>((texture->formatWord >> 23) & 7);
    m->layer = static_cast<std::uint8_t>(layer);
    m->refCount = 1;
    m->texture = texture;
    m->textureId = texture->id;
    m->handle = h;
    m->key = keyCopy;
    for (int r = 0; r < kMaterialRegions; ++r)
        m->regionLinks[r] = g.defaultHandle;
    // Lookup rejects handles at or above `highest`, so it must rise before the new handle is used.
    if (h >= g.highest)
        g.highest = h + 1;
    // The new node takes the old head as its successor before the head is overwritten; the layer
    // and texture lists below are extended at the front in the same way.
    g.nodes[h] = HashNode{keyCopy, m, g.buckets[bucket]};
    g.buckets[bucket] = h;
    g.table[h] = m;
    m->nextInLayer = g.layers[layer];
    g.layers[layer] = h;
    if (texture->materialLists)
    {
        m->nextWithTexture = texture->materialLists[layer];
        texture->materialLists[layer] = h;
    }
    else
        m->nextWithTexture = -1;
    ++g.count;
    return h;
}

// True means the material was really freed, and the caller's handle then becomes the default one.
// Dropping one of several registrations returns false and leaves the handle as it was, so false is
// not by itself an error.
bool EngineMaterialManager::UnRegister_Material(MaterialHandle* handle)
{
    if (Scene::InFrame())
        DebugPrint("EngineMaterialManager::FATAL UnRegister_Material() called between Begin and End Scene\n");
    if (!g.started || !handle)
        return false;
    const MaterialHandle h = *handle;
    // A slot that is already empty is refused quietly; other bad handles go on to Lookup and its
    // message.
    if (h >= 0 && h < kMaxMaterials && h < g.highest && !g.table[h])
        return false;
    EngineMaterial* m = Lookup(h, true);
    if (!m)
        return false;
    // Only Close frees the default material; a material whose count stopped at 1023 stays.
    if (h == g.defaultHandle || g.saturated[h])
        return false;
    // Lowers the low ten bits and keeps the upper six: 0x0403 becomes 0x0402.
    m->refCount = static_cast<std::uint16_t>((m->refCount & ~kCountMask) | ((m->refCount - 1) & kCountMask));
    if ((m->refCount & kCountMask) != 0)
        return false;
    if (!Release(h))
        return false;
    *handle = g.defaultHandle;
    return true;
}

bool EngineMaterialManager::CheckHandle(MaterialHandle h)
{
    return Lookup(h, true) != nullptr;
}

EngineMaterial* EngineMaterialManager::Get(MaterialHandle h)
{
    return Lookup(h, false);
}

// Frees all records whatever their counts, the default one included, so every handle given out
// before is dead. Init registers the default material after calling this.
void EngineMaterialManager::Clean()
{
    if (!g.heap)
        return;
    for (int h = 0; h < kMaxMaterials; ++h)
    {
        EngineMaterial* m = g.table[h];
        if (!m)
            continue;
        // The texture outlives its materials and its list heads hold their handles, so all the
        // heads are emptied before the records go.
        if (TextureHandleValid(m->texture) && m->texture->materialLists)
            for (int l = 0; l < kTextureMaterialLayers; ++l)
                m->texture->materialLists[l] = -1;
        FreeRecord(static_cast<MaterialHandle>(h));
    }
    ResetTables();
    ResetStateCache();
}

// Brings the state cache to a known baseline and forgets which records were sent. The blend and
// alpha tables are chosen here as well, so a change of bit depth affects them only once this has
// run.
void EngineMaterialManager::ResetStateCache()
{
    if (!g.started)
        return;
    Scene::ClearRegionLists();
    g.currentBlend = kNoRecord;
    g.currentAlpha = kNoRecord;
    LoadMaterialTables(FallbackBlend());
    // These values are sent directly and not from a table record, so the current ids must stay at
    // kNoRecord; otherwise ApplyMaterial could take an overwritten record as still in force.
    Send(kRsSrcBlend, kBlendOne);
    Send(kRsDestBlend, kBlendZero);
    Send(kRsAlphaBlendEnable, 0);
    Send(kRsWrap0, 0);
    Send(kRsWrap1, 0);
    Send(kRsWrap2, 0);
    Send(kRsWrap3, 0);
    SendStage(kTssColorOp, kTopModulate2x);
    SendStage(kTssColorArg1, kTaTexture);
    SendStage(kTssColorArg2, kTaDiffuse);
    SendStage(kTssAlphaOp, kTopModulate);
    SendStage(kTssAlphaArg1, kTaTexture);
    SendStage(kTssAlphaArg2, kTaDiffuse);
    Send(kRsAlphaFunc, kCmpAlways);
    g.currentBlend = kNoRecord;
    g.currentAlpha = kNoRecord;
}

// Passes the material to the state cache, skipping the blend and alpha groups when their record is
// already current. It does not ask the cache to apply anything, unlike ApplyMaterialFull. It can
// also change the record: the clamp and fog bits may be rewritten here.
void EngineMaterialManager::ApplyMaterial(EngineMaterial* m)
{
    if (!m || m->sentinel != kMaterialSentinel)
        return;
    if (m->vertexProgram != g.currentVertexProgram)
    {
        g.currentVertexProgram = m->vertexProgram;
        Scene::InvalidateVertexProgram();
    }
    Send(kRsZWriteEnable, (m->word4 >> 2) & 1);
    SendStage(kTssMipMapLodBias, m->mipBias);
    Send(kRsZBias, (m->word5 >> 26) & 15);
    Send(kRsAlphaRef, (m->word3 >> 4) & 0xFF);
    Send(kRsColorWriteEnable, ColourWriteEnable(m->colourWriteOff));
    const bool validTexture = TextureHandleValid(m->texture);
    // Texture flag 31 forces clamping by setting both bits in the record, so a wrap mode chosen by
    // Set_TextureWrap is overridden again at each apply.
    if (validTexture && (m->texture->deviceFlags & (1u << 31)))
        m->word4 |= 3;
    const MaterialBlendRecord& b = g_blendModes[m->word2 & 31];
    if (b.id != g.currentBlend)
    {
        Send(kRsWrap0, b.wrap[0]);
        Send(kRsWrap1, b.wrap[1]);
        Send(kRsWrap2, b.wrap[2]);
        Send(kRsWrap3, b.wrap[3]);
        Send(kRsBlendOp, b.blendOp);
        SendStage(kTssColorOp, b.colorOp);
        SendStage(kTssColorArg1, b.colorArg1);
        SendStage(kTssColorArg2, b.colorArg2);
        SendStage(kTssAlphaOp, b.alphaOp);
        SendStage(kTssAlphaArg1, b.alphaArg1);
        SendStage(kTssAlphaArg2, b.alphaArg2);
        Send(kRsSrcBlend, b.srcBlend);
        Send(kRsDestBlend, b.destBlend);
        Send(kRsAlphaBlendEnable, b.blendEnable);
        g.currentBlend = b.id;
    }
    const MaterialAlphaRecord& a = g_alphaFuncs[(m->word3 >> 1) & 7];
    if (a.id != g.currentAlpha)
    {
        Send(kRsAlphaFunc, a.func);
        g.currentAlpha = a.id;
    }
    // Must follow the blend record, which sends the same state: the material's own bit has the
    // last word. It stays outside the test above because two materials with one blend mode can
    // differ in this bit.
    Send(kRsAlphaBlendEnable, (m->word1 >> 6) & 1);
    Send(kRsAlphaTestEnable, m->word3 & 1);
    // The bit is cleared in the record, not just for this draw, so turning fog on later does not
    // bring it back for materials already applied.
    if (!g.fog)
        m->word1 &= ~(1u << 5);
    Send(kRsFogEnable, (m->word1 >> 5) & 1);
    if (!(m->word1 & (1u << 4)))
        PCScreen::BindTexture(EngineTextureManager::NoTexture());
    else if (validTexture)
        PCScreen::BindTexture(m->texture);
    SendAddressing(m);
    SendFilters(m);
    SendStage(kTssMaxAnisotropy, PCDisplay::Screen().mipMapEnable ? 4 : 0);
    Send(kRsZEnable, (m->word3 >> 16) & 1);
    Send(kRsZFunc, DepthFunction(static_cast<int>((m->word3 >> 17) & 7)));
    SendStencil(m);
}

// Sends the material's states without comparing record ids, then has the cache apply them at once,
// so the device is ready for a draw when this returns.
void EngineMaterialManager::ApplyMaterialFull(EngineMaterial* m)
{
    if (!m || m->sentinel != kMaterialSentinel)
        return;
    Scene::InvalidateVertexProgram();
    host::GfxTexture* device = nullptr;
    const bool validTexture = TextureHandleValid(m->texture);
    if (!validTexture || !(m->word1 & (1u << 4)))
    {
        if (TextureHandleValid(EngineTextureManager::NoTexture()))
            device = EngineTextureManager::NoTexture()->deviceTexture;
    }
    else
    {
        // A palette slot of -1 means the texture has none; otherwise its palette is made current
        // on the device.
        if (m->texture->paletteSlot != -1 && PCScreen::Device())
            PCScreen::Device()->setCurrentTexturePalette(static_cast<std::uint32_t>(m->texture->paletteSlot));
        device = m->texture->deviceTexture;
    }
    PCScreen::StateCache()->SetTexture(0, device);
    SendFilters(m);
    SendStage(kTssMipMapLodBias, m->mipBias);
    Send(kRsZWriteEnable, (m->word4 >> 2) & 1);
    Send(kRsZEnable, (m->word3 >> 16) & 1);
    Send(kRsZFunc, DepthFunction(static_cast<int>((m->word3 >> 17) & 7)));
    if (m->word4 & (1u << 13))
    {
        SendStage(kTssAddressU, kTaddressBorder);
        SendStage(kTssAddressV, kTaddressBorder);
        SendStage(kTssBorderColor, 0x00FFFFFFu);
    }
    else
    {
        SendStage(kTssAddressU, (m->word4 & 1) ? kTaddressClamp : kTaddressWrap);
        SendStage(kTssAddressV, (m->word4 & 2) ? kTaddressClamp : kTaddressWrap);
    }
    if (!g.fog)
        m->word1 &= ~(1u << 5);
    Send(kRsFogEnable, (m->word1 >> 5) & 1);
    Send(kRsAlphaRef, (m->word3 >> 4) & 0xFF);
    Send(kRsZBias, (m->word5 >> 26) & 15);
    Send(kRsColorWriteEnable, ColourWriteEnable(m->colourWriteOff));
    const MaterialBlendRecord& b = g_blendModes[m->word2 & 31];
    Send(kRsSrcBlend, b.srcBlend);
    Send(kRsDestBlend, b.destBlend);
    Send(kRsAlphaBlendEnable, b.blendEnable);
    for (int w = 0; w < 4; ++w)
        Send(kRsWrap0 + static_cast<std::uint32_t>(w), b.wrap[w]);
    SendStage(kTssColorOp, b.colorOp);
    SendStage(kTssColorArg1, b.colorArg1);
    SendStage(kTssColorArg2, b.colorArg2);
    SendStage(kTssAlphaOp, b.alphaOp);
    SendStage(kTssAlphaArg1, b.alphaArg1);
    SendStage(kTssAlphaArg2, b.alphaArg2);
    // Recording the ids lets a following ApplyMaterial skip these groups correctly.
    g.currentBlend = b.id;
    const MaterialAlphaRecord& a = g_alphaFuncs[(m->word3 >> 1) & 7];
    Send(kRsAlphaFunc, a.func);
    g.currentAlpha = a.id;
    // Sent after the blend record's own enable value so that the material's bit wins, as in
    // ApplyMaterial.
    Send(kRsAlphaBlendEnable, (m->word1 >> 6) & 1);
    Send(kRsAlphaTestEnable, m->word3 & 1);
    SendStencil(m);
    if (Scene::UsesVertexPrograms())
        Scene::UploadConstants();
    PCStateCache* cache = PCScreen::StateCache();
    cache->ApplyTextures();
    cache->ApplyTextureStageStates();
    cache->ApplyRenderStates();
}

// Sets more than the mode: blending, the destination alpha mode and the colour write field are all
// derived from it. Set_AlphaBlend and Set_ColourWriteMask must therefore be called after this one
// to have a lasting effect. Only the low five bits count, so 33 acts as 1.
void EngineMaterialManager::Set_BlendMode(MaterialHandle h, int mode)
{
    EngineMaterial* m = Lookup(h, true);
    if (!m)
        return;
    mode &= 31;
    m->word2 = (m->word2 & ~31u) | static_cast<std::uint32_t>(mode);
    // Modes 1 and 14 switch blending off; the others switch it on.
    if (mode == 1 || mode == 14)
        m->word1 &= ~(1u << 6);
    else
        m->word1 |= 1u << 6;
    m->destAlphaMode = BlendModeUsesDestAlpha(mode) ? 1 : 0;
    m->colourWriteOff = BlendModeWriteMask(mode);
}

// The index is cut to three bits, so 9 is stored as 1 and cannot spill into the neighbouring
// flags.
void EngineMaterialManager::Set_FilterMode(MaterialHandle h, int index)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->word4 = (m->word4 & ~(7u << 4)) | (static_cast<std::uint32_t>(index & 7) << 4);
}

void EngineMaterialManager::Set_ZFunc(MaterialHandle h, int index)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->word3 = (m->word3 & ~(7u << 17)) | (static_cast<std::uint32_t>(index & 7) << 17);
}

// Switching on leaves the compare function alone. After an off it remains ALWAYS until Set_ZFunc
// or Set_DepthAlphaState chooses another.
void EngineMaterialManager::Set_ZTest(MaterialHandle h, bool on)
{
    EngineMaterial* m = Lookup(h, true);
    if (!m)
        return;
    // Depth testing stays on; off means the compare ALWAYS.
    m->word3 |= 1u << 16;
    if (!on)
        m->word3 = (m->word3 & ~(7u << 17)) | (1u << 17);
}

void EngineMaterialManager::Set_Flag200(MaterialHandle h, bool on)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->word4 = on ? m->word4 | (1u << 9) : m->word4 & ~(1u << 9);
}

void EngineMaterialManager::Set_UseTexture(MaterialHandle h, bool on)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->word1 = on ? m->word1 | (1u << 4) : m->word1 & ~(1u << 4);
}

void EngineMaterialManager::Set_AlphaBlend(MaterialHandle h, bool on)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->word1 = on ? m->word1 | (1u << 6) : m->word1 & ~(1u << 6);
}

// The argument's bits ask for wrapping while the record's bits ask for clamping, so they are
// inverted. A wrap of 1 stores 2: U wraps and V clamps.
void EngineMaterialManager::Set_TextureWrap(MaterialHandle h, int wrap)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->word4 = (m->word4 & ~3u) | ((wrap & 1) ? 0u : 1u) | ((wrap & 2) ? 0u : 2u);
}

// The bits name what is held back, not what is written: 0 leaves all channels on, and 0x00FFFFFF
// stops colour but not alpha.
void EngineMaterialManager::Set_ColourWriteMask(MaterialHandle h, std::uint32_t mask)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->colourWriteOff = mask;
}

void EngineMaterialManager::Set_AlphaTest(MaterialHandle h, bool on)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->word3 = on ? m->word3 | 1u : m->word3 & ~1u;
}

void EngineMaterialManager::Set_AlphaFunc(MaterialHandle h, int index)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->word3 = (m->word3 & ~(7u << 1)) | (static_cast<std::uint32_t>(index & 7) << 1);
}

// Replaces bits 0 to 19 of word3 in one go and keeps the rest. Alpha test on, function 5,
// reference 128, the three reserved arguments zero, and depth test on with function 2 give 0x5080B
// in those bits.
void EngineMaterialManager::Set_DepthAlphaState(MaterialHandle h, bool alphaTest, int alphaFunc, int alphaRef,
                                                int bits12, bool bit14, bool bit15, bool depthTest,
                                                int depthFunc)
{
    EngineMaterial* m = Lookup(h, true);
    if (!m)
        return;
    std::uint32_t w = m->word3 & ~0xFFFFFu;
    w |= alphaTest ? 1u : 0u;
    w |= static_cast<std::uint32_t>(alphaFunc & 7) << 1;
    w |= static_cast<std::uint32_t>(alphaRef & 0xFF) << 4;
    w |= static_cast<std::uint32_t>(bits12 & 3) << 12;
    w |= bit14 ? 1u << 14 : 0u;
    w |= bit15 ? 1u << 15 : 0u;
    // Depth testing stays enabled here too; a false depthTest selects function index 1, as in
    // Set_ZTest.
    w |= 1u << 16;
    w |= static_cast<std::uint32_t>(depthTest ? (depthFunc & 7) : 1) << 17;
    m->word3 = w;
}

void EngineMaterialManager::Set_Value20(MaterialHandle h, std::uint32_t value)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->valueA = value;
}

void EngineMaterialManager::Set_Value34(MaterialHandle h, std::uint32_t value)
{
    if (EngineMaterial* m = Lookup(h, true))
        m->valueB = value;
}

MaterialHandle EngineMaterialManager::DefaultHandle()
{
    return g.defaultHandle;
}

int EngineMaterialManager::Count()
{
    return g.count;
}

// The most recently registered material of the layer, from which nextInLayer leads to the older
// ones; -1 for a layer out of range.
MaterialHandle EngineMaterialManager::LayerHead(int layer)
{
    return layer >= 0 && layer < kMaterialLayers ? g.layers[layer] : -1;
}

// Takes effect when a material is next applied; states already sent are not touched.
void EngineMaterialManager::SetFog(bool on)
{
    g.fog = on;
}

void EngineMaterialManager::RefreshMipCount(TextureHandle texture)
{
    if (!g.started || !TextureHandleValid(texture) || !texture->materialLists)
        return;
    const auto mips = static_cast<std::uint8_t>((texture->formatWord >> 23) & 7);
    for (int l = 0; l < kTextureMaterialLayers; ++l)
    {
        int guard = 0;
        for (MaterialHandle h = texture->materialLists[l]; h != -1 && guard < kMaxMaterials; ++guard)
        {
            EngineMaterial* m = Lookup(h, false);
            // The link to the next material is inside the record, so a bad handle ends this
            // layer's walk and the next layer carries on.
            if (!m)
                break;
            m->mipCount = mips;
            h = m->nextWithTexture;
        }
    }
}
