/*
 * Keeps the engine's textures as reference-counted records found by name, and manages their ids,
 * palette slots and name contexts. A registration first looks for the name and adds a reference if
 * it exists; otherwise it takes an id, builds a record, links it into the hash table and has
 * PCScreen set up the image. Textures from files show a placeholder until a pooled request
 * delivers the data. UnRegister_Texture undoes this once the last reference is gone and no
 * material uses the texture. All of it works on g_textures, so Init must come first, and the
 * material manager must be closed before Close.
 */
#include "Host/AsciiText.h"
#include "Platform/TextureManager.h"

#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/MaterialManager.h"
#include "Platform/SceneHooks.h"
#include "Platform/TextureManager_local.h"
#include "Platform/pc/PCScreenTextures.h"
#include "Platform/pc/RenderRegion.h"
#include "Resource/ResourceManager.h"

#include <cstdio>
#include <cstring>
#include <string>

// The manager's whole state; Init and Close replace it as one value, so a new field is reset along
// with the rest.
TextureManagerState g_textures;

namespace
{

constexpr std::uint32_t kFlagRegionOwned = 1u << 1;
// A bit of the record's flags word: a texture that has it stays registered when its count falls to
// 0.
constexpr std::uint32_t kFlagKept = 1u << 28;
// This bit and the next belong to formatWord, not to flags.
constexpr std::uint32_t kFormatRegionTarget = 1u << 27;
constexpr std::uint32_t kFormatPalette = 1u << 29;

struct InternalImage
{
    const char* name;
    std::uint32_t side;
    std::uint32_t uploadFlags;
};

// Init uses the row number as the index into the internal arrays and compares it with kInternalNo,
// so the order must match the kInternal constants.
const InternalImage kInternal[4] = {
    {"InternalNoTexture", 8, 0x40000},
    {"InternalNullTexture", 32, 0xC0000},
    {"InternalInvalidTexture", 32, 0xC0000},
    {"InternalBadTexture", 32, 0xC0000},
};

// The copy comes from the manager's heap, includes the closing zero and is null when memory runs
// out. FreeTextureChain frees the name that NewRecord stores this way.
char* CopyText(const char* text, int line)
{
    const std::size_t n = std::strlen(text) + 1;
    auto* copy =
        static_cast<char*>(g_textures.heap->Alloc(static_cast<std::uint32_t>(n), kTextureSource, line));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// The name must not change while the record is linked, because HashRemove computes the bucket from
// it again.
void HashInsert(EngineTexture* t)
{
    const int b = TextureKeyHash(t->name);
    t->hashNext = g_textures.names[b];
    g_textures.names[b] = t;
}

bool HashRemove(EngineTexture* t)
{
    // Walks the links rather than the records, so removing the bucket's head needs no special
    // case.
    EngineTexture** at = &g_textures.names[TextureKeyHash(t->name)];
    for (; *at; at = &(*at)->hashNext)
        if (*at == t)
        {
            *at = t->hashNext;
            return true;
        }
    return false;
}

// Hands out the lowest free id, a set bit meaning taken: bit 5 of word 2 is id 2 * 32 + 5 = 69. Id
// 0 is valid too, so the return value is what tells success.
bool TakeId(std::uint16_t& id)
{
    for (int w = 0; w < EngineTextureManager::kIdWords; ++w)
    {
        if (g_textures.ids[w] == 0xFFFFFFFFu)
            continue;
        int bit = 0;
        while (g_textures.ids[w] & (1u << bit))
            ++bit;
        g_textures.ids[w] |= 1u << bit;
        id = static_cast<std::uint16_t>(w * 32 + bit);
        // Taking the lowest id first keeps ids close to the number of textures; a much larger one
        // hints at ids that were not given back. It is still handed out.
        if (id > g_textures.textureCount + 1)
            DebugPrint("EngineTextureManager::AllocateTextureID - WARNING - allocated id seems too large!\n");
        return true;
    }
    id = 0;
    return false;
}

// The checks every registration makes first; false when the manager is stopped.
bool RegisterChecks(const char* what)
{
    if (!g_textures.started)
    {
        DebugPrint("EngineTextureManager::FATAL EngineTextureManager is not initialised\n");
        return false;
    }
    // The two scene checks print a message but do not stop the registration; just a stopped
    // manager does.
    if (!Scene::Started())
        DebugPrint("EngineTextureManager::FATAL Scene has not been initialised\n");
    if (Scene::InFrame())
        DebugPrint("EngineTextureManager::FATAL %s() called between Begin and End Scene\n", what);
    return true;
}

// Builds a record that is not yet hashed, counted or referenced; those steps are left to the
// caller, who also keeps ownership of the id on failure.
EngineTexture* NewRecord(const char* name, std::uint16_t id, int position, int line)
{
    auto* t =
        static_cast<EngineTexture*>(g_textures.heap->Alloc(sizeof(EngineTexture), kTextureSource, line));
    if (!t)
    {
        DebugPrint("EngineTextureMem(): out of memory!\n");
        return nullptr;
    }
    std::memset(t, 0, sizeof *t);
    t->name = CopyText(name, line);
    if (!t->name)
    {
        g_textures.heap->Free(t, kTextureSource, line);
        DebugPrint("EngineTextureMem(): out of memory!\n");
        return nullptr;
    }
    t->sentinel = kTextureSentinel;
    // The low 3 bits of the chain position go to bits 20 to 22, so position 5 is stored as
    // 0x500000.
    t->formatWord = static_cast<std::uint32_t>(position & 7) << 20;
    t->id = id;
    t->uScale = 1.0f;
    t->vScale = 1.0f;
    // Slot 0 is a real slot, so the zero left by memset would not mean none.
    t->paletteSlot = -1;
    return t;
}

bool GiveMaterialLists(EngineTexture* t)
{
    t->materialLists = static_cast<std::int16_t*>(
        g_textures.heap->Alloc(kTextureMaterialLayers * sizeof(std::int16_t), kTextureSource, __LINE__));
    if (!t->materialLists)
        return false;
    // Each layer's entry is the head of a list of materials, and 0 is a possible material handle,
    // so empty has to be -1. On failure above, the record stays with the caller to free.
    for (int i = 0; i < kTextureMaterialLayers; ++i)
        t->materialLists[i] = -1;
    return true;
}

bool HasMaterials(const EngineTexture* t)
{
    // Records behind the first in a dynamic chain have no lists.
    if (!t->materialLists)
        return false;
    for (int i = 0; i < kTextureMaterialLayers; ++i)
        if (t->materialLists[i] != -1)
            return true;
    return false;
}

void ListMaterials(const EngineTexture* t)
{
    DebugPrint("EngineTextureManager::FATAL - UnRegister_Texture(%s) called when materials still exist!\n",
               t->name);
    for (int layer = 0; layer < kTextureMaterialLayers; ++layer)
    {
        // Limits the walk to kMaxMaterials steps, so a list that loops back on itself still ends.
        int guard = 0;
        for (MaterialHandle h = t->materialLists[layer]; h != -1 && guard < kMaxMaterials; ++guard)
        {
            const EngineMaterial* m = EngineMaterialManager::Get(h);
            if (!m)
                break;
            DebugPrint("EngineTextureManager:: Material Name = %s (texture name = %s)\n",
                       m->key ? m->key : "", t->name);
            h = m->nextWithTexture;
        }
    }
}

void FreeContexts()
{
    for (TextureContext*& head : g_textures.contexts)
    {
        while (head)
        {
            // Read before the free, since the link is inside the block being freed.
            TextureContext* next = head->next;
            g_textures.heap->Free(head, kTextureSource, __LINE__);
            head = next;
        }
    }
}

} // namespace

// Adds the lower-cased characters and keeps the low 8 bits, so "Ab" gives 97 + 98 = 195. Ignoring
// case is required because Find compares names without case; null text hashes to 0.
int TextureKeyHash(const char* text)
{
    int sum = 0;
    for (const char* p = text; p && *p; ++p)
        sum += static_cast<signed char>(AsciiLower(*p));
    return sum & 0xFF;
}

bool TextureHandleValid(TextureHandle t)
{
    // The silent counterpart of CheckTextureHandle. Null and TextureNone are ruled out before the
    // sentinel is read.
    return t && t != TextureNone() && t->sentinel == kTextureSentinel;
}

bool CheckTextureHandle(TextureHandle t)
{
    if (!t || t == TextureNone())
    {
        DebugPrint("EngineTextureManager::FATAL - INVALID TextureHandle \n");
        return false;
    }
    if (t->sentinel != kTextureSentinel)
    {
        DebugPrint(
            "EngineTextureManager::FATAL - Attempt to use a Texture that has been free'd or is corrupt(Bad "
            "Sentinel) (handle =%llX)\n",
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(t)));
        return false;
    }
    return true;
}

// Drops the image but leaves the record, its name and its request, so another image can be set up
// on the same handle.
void ReleaseTextureImage(EngineTexture* record)
{
    if (record->paletteBuffer)
        g_textures.heap->Free(record->paletteBuffer, kTextureSource, __LINE__);
    record->paletteBuffer = nullptr;
    PCScreen::ReleaseTextureObjects(record);
}

void SetInternalImage(EngineTexture* record, int which)
{
    TexturePixels px;
    px.count = 1;
    // The size is fixed at 32 x 32 x 2 = 2048 bytes, so which has to select one of the 32-sided
    // images.
    px.views[0] = {g_textures.internalPixels[which], 32 * 32 * 2};
    PCScreen::SetupTexture(record, 32, 2, 32, g_textures.internalPixels[which] ? &px : nullptr, 0, nullptr,
                           0x40000, 1);
}

// Frees a record and those linked behind it; null is accepted. It touches neither the hash table
// nor the id, so the caller must unlink the first record and return the id.
void FreeTextureChain(EngineTexture* first)
{
    for (EngineTexture* t = first; t;)
    {
        EngineTexture* next = t->next;
        ReleaseTextureImage(t);
        // The request was submitted with this record as its argument, so it is released while the
        // record still exists.
        if (t->request)
            ResourceManager::ReleasePooledRequest(&t->request);
        g_textures.heap->Free(t->name, kTextureSource, __LINE__);
        if (t->materialLists)
            g_textures.heap->Free(t->materialLists, kTextureSource, __LINE__);
        // Clearing the sentinel marks the record as dead for the handle checks.
        t->sentinel = 0;
        g_textures.heap->Free(t, kTextureSource, __LINE__);
        t = next;
    }
}

TextureHandle EngineTextureMem(const char* name, std::uint32_t width, std::uint32_t height,
                               const void* pixels, std::uint32_t pixelBytes, std::uint32_t uploadFlags,
                               std::uint32_t formatCode)
{
    if (!g_textures.started || !name)
        return TextureNone();
    // An existing texture is returned as it is; the size, pixels and format passed in are ignored.
    if (TextureHandle existing = EngineTextureManager::Find(name))
    {
        ++existing->refCount;
        return existing;
    }
    std::uint16_t id = 0;
    if (!TakeId(id))
    {
        DebugPrint("EngineTextureManager::FATAL - out of texture ids\n");
        return TextureNone();
    }
    EngineTexture* t = NewRecord(name, id, 0, __LINE__);
    // Both allocations happen before the record is linked, so a failure can be undone by freeing
    // the record and returning the id.
    if (!t || !GiveMaterialLists(t))
    {
        if (t)
            FreeTextureChain(t);
        EngineTextureManager::FreeTextureID(id);
        return TextureNone();
    }
    HashInsert(t);
    ++g_textures.textureCount;
    TexturePixels px;
    px.count = 1;
    px.views[0] = {static_cast<const std::uint8_t*>(pixels), pixelBytes};
    PCScreen::SetupTexture(t, width, formatCode, height, pixels ? &px : nullptr, 0, nullptr, uploadFlags, 1);
    t->refCount = 1;
    return t;
}

bool EngineTextureManager::Init(IMemory* heap)
{
    if (g_textures.started)
    {
        DebugPrint("EngineTextureManager::Init() called when already initialised!\n");
        return false;
    }
    g_textures = TextureManagerState{};
    // Here a set bit means a free slot, the opposite of the id words, so the cleared state would
    // offer no slots.
    for (std::uint32_t& w : g_textures.paletteSlots)
        w = 0xFFFFFFFFu;
    if (!heap)
    {
        DebugPrint("EngineTextureManager::Init() heap passed was NULL...\n");
        return false;
    }
    // The heap and the started flag must be set before the calls below, as Clean,
    // Set_ContextInPlace and EngineTextureMem return early without them.
    g_textures.heap = heap;
    g_textures.started = true;
    Clean();
    // The first context created after Clean gets id 0.
    Set_Context("");
    for (int i = 0; i < 4; ++i)
    {
        // Two bytes per pixel: 8 x 8 takes 128 bytes and 32 x 32 takes 2048.
        const std::uint32_t bytes = kInternal[i].side * kInternal[i].side * 2;
        void* block = heap->Alloc(bytes + 128, kTextureSource, __LINE__);
        g_textures.internalBlocks[i] = block;
        if (!block)
            continue;
        // Rounds the address up to a multiple of 128, for example 0x1010 to 0x1080, which the 128
        // spare bytes leave room for. The unrounded pointer stays in internalBlocks because Free
        // needs it.
        auto* aligned = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(block) + 127) &
                                                        ~std::uintptr_t{127});
        g_textures.internalPixels[i] = aligned;
        for (std::uint32_t p = 0; p < bytes; p += 2)
        {
            // 8 x 8 of 0xFF bytes; 32 x 32 of the 16-bit pixel 0x0080.
            aligned[p] = i == kInternalNo ? 0xFF : 0x80;
            aligned[p + 1] = i == kInternalNo ? 0xFF : 0x00;
        }
    }
    // Registered by name like other textures, so they occupy ids and hash entries and Clean frees
    // their records with the rest.
    for (int i = 0; i < 4; ++i)
        g_textures.internal[i] = EngineTextureMem(
            kInternal[i].name, kInternal[i].side, kInternal[i].side, g_textures.internalPixels[i],
            kInternal[i].side * kInternal[i].side * 2, kInternal[i].uploadFlags, 2);
    return true;
}

void EngineTextureManager::Close()
{
    if (!g_textures.started)
    {
        DebugPrint("EngineTextureManager::Close() called before Init() !\n");
        return;
    }
    if (EngineMaterialManager::Initialised())
    {
        DebugPrint(
            "EngineTextureManager::Close() - FATAL you must call EngineMaterialManager::Close() first! \n");
        // Its Clean writes into the textures: close it while they still exist.
        EngineMaterialManager::Close();
    }
    // Clean needs the heap pointer, so the state is wiped afterwards.
    Clean();
    g_textures = TextureManagerState{};
}

bool EngineTextureManager::Initialised()
{
    return g_textures.started;
}

IMemory* EngineTextureManager::Heap()
{
    return g_textures.heap;
}

void EngineTextureManager::Clean()
{
    if (!g_textures.heap)
        return;
    // Frees just the pixel blocks; the records of these textures are still in the hash table and
    // go in the loop below.
    for (int i = 0; i < 4; ++i)
    {
        if (g_textures.internalBlocks[i])
            g_textures.heap->Free(g_textures.internalBlocks[i], kTextureSource, __LINE__);
        g_textures.internalBlocks[i] = nullptr;
        g_textures.internalPixels[i] = nullptr;
        g_textures.internal[i] = nullptr;
    }
    FreeContexts();
    for (EngineTexture*& head : g_textures.names)
    {
        while (head)
        {
            EngineTexture* t = head;
            // The bucket moves on before the record is freed, because the link lies inside it.
            head = t->hashNext;
            if (!CheckTextureHandle(t))
                break;
            if (t->materialLists)
                for (int l = 0; l < kTextureMaterialLayers; ++l)
                    if (t->materialLists[l] != -1)
                        DebugPrint("EngineTextureManager::Clean() - FATAL materials still exist! (call "
                                   "MaterialManager::Clean() First!)\n");
            FreeTextureChain(t);
        }
    }
    for (EngineTexture*& head : g_textures.names)
        head = nullptr;
    // Ids are cleared as a whole here, since FreeTextureChain does not return them.
    for (std::uint32_t& w : g_textures.ids)
        w = 0;
    g_textures.textureCount = 0;
    g_textures.nextContextId = 0;
    g_textures.currentContextId = 0;
    g_textures.baseContext[0] = 0;
}

std::uint16_t EngineTextureManager::AllocateTextureID()
{
    std::uint16_t id = 0;
    TakeId(id);
    return id;
}

void EngineTextureManager::FreeTextureID(std::uint16_t id)
{
    // Id 69 is bit 5 of word 2. Freeing an id that was not taken prints a warning and leaves the
    // bit clear.
    std::uint32_t& w = g_textures.ids[id / 32];
    const std::uint32_t bit = 1u << (id % 32);
    if (!(w & bit))
        DebugPrint("EngineTextureManager::FreeTextureID - WARNING - ID wasn't allocated - %d?!\n", id);
    w &= ~bit;
}

void EngineTextureManager::FillIdsForTest(bool full)
{
    for (std::uint32_t& w : g_textures.ids)
        w = full ? 0xFFFFFFFFu : 0;
}

std::int32_t EngineTextureManager::AllocatePaletteSlot()
{
    // Words before the hint have no free slot, so the search starts there; bit 3 of word 1 is slot
    // 35.
    for (int w = g_textures.paletteHint; w < kPaletteWords; ++w)
    {
        if (!g_textures.paletteSlots[w])
            continue;
        int bit = 0;
        while (!(g_textures.paletteSlots[w] & (1u << bit)))
            ++bit;
        g_textures.paletteSlots[w] &= ~(1u << bit);
        // Moves the hint past words that are now used up. It reaches kPaletteWords when nothing is
        // free, and the next call then goes straight to -1.
        int hint = w;
        while (hint < kPaletteWords && !g_textures.paletteSlots[hint])
            ++hint;
        g_textures.paletteHint = hint;
        return w * 32 + bit;
    }
    return -1;
}

void EngineTextureManager::FreePaletteSlot(std::int32_t slot)
{
    // Records without a palette slot hold -1, which is ignored here.
    if (slot < 0 || slot >= kPaletteWords * 32)
        return;
    g_textures.paletteSlots[slot / 32] |= 1u << (slot % 32);
    // Lowers the hint to the freed word, otherwise the search would miss this slot.
    if (slot / 32 < g_textures.paletteHint)
        g_textures.paletteHint = slot / 32;
}

void EngineTextureManager::Set_Context(const char* text)
{
    if (!text)
        return;
    // Text of exactly kContextName characters is accepted; longer text leaves the current context
    // as it was.
    if (std::strlen(text) > static_cast<std::size_t>(kContextName))
    {
        DebugPrint(
            "EngineTextureManager::Set_Context - FATAL context \"%.32s...\" is longer than %d characters\n",
            text, kContextName);
        return;
    }
    // memmove permits text to be baseContext itself. The call below then lower-cases the stored
    // copy, not the caller's text.
    std::memmove(g_textures.baseContext, text, std::strlen(text) + 1);
    Set_ContextInPlace(g_textures.baseContext);
}

// Makes the context named by text current, creating it if needed. It lower-cases text where it
// stands, so the caller must pass a writable buffer.
void EngineTextureManager::Set_ContextInPlace(char* text)
{
    if (!text || !g_textures.started)
        return;
    if (std::strlen(text) > static_cast<std::size_t>(kContextName))
    {
        DebugPrint("EngineTextureManager::Set_ContextInPlace - FATAL context \"%.32s...\" is longer than %d "
                   "characters\n",
                   text, kContextName);
        return;
    }
    AsciiLowerInPlace(text);
    const int b = TextureKeyHash(text);
    // A plain strcmp is enough because stored names were lower-cased before they were copied.
    for (TextureContext* c = g_textures.contexts[b]; c; c = c->next)
        if (std::strcmp(c->name, text) == 0)
        {
            g_textures.currentContextId = c->id;
            return;
        }
    auto* c = static_cast<TextureContext*>(
        g_textures.heap->Alloc(sizeof(TextureContext), kTextureSource, __LINE__));
    if (!c)
        return;
    std::memcpy(c->name, text, std::strlen(text) + 1);
    // Ids count upwards and contexts are freed by Clean alone, so an id keeps its meaning until
    // then.
    c->id = g_textures.nextContextId++;
    c->next = g_textures.contexts[b];
    g_textures.contexts[b] = c;
    g_textures.currentContextId = c->id;
}

std::int32_t EngineTextureManager::CurrentContextId()
{
    return g_textures.currentContextId;
}

// Ignores case, adds no reference and returns null, not TextureNone, when the name is unknown.
TextureHandle EngineTextureManager::Find(const char* key)
{
    if (!key)
        return nullptr;
    for (EngineTexture* t = g_textures.names[TextureKeyHash(key)]; t; t = t->hashNext)
        if (AsciiEqualNoCase(t->name, key))
            return t;
    return nullptr;
}

TextureHandle EngineTextureManager::Register_Texture(const char* name, std::uint32_t loadFlags)
{
    if (!RegisterChecks("Register_Texture"))
        return TextureNone();
    if (!name)
    {
        DebugPrint("EngineTextureManager::FATAL Register_Texture() called with NULL texture name\n");
        return TextureNone();
    }
    // Ends at the last separator of either kind, so "ui/hud/bar" has the folder part "ui/hud".
    const char* slash = nullptr;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            slash = p;
    const char* category = ResourceManager::CurrentCategory();
    std::string context;
    if (category)
        context.append(category).append("/");
    // The context is the category, the base context and the folder, in that order; without a
    // folder the base context is left out of it.
    if (slash)
        context.append(g_textures.baseContext)
            .append(name, static_cast<std::size_t>(slash - name))
            .append("/");
    // Checked before the copy below, whose buffer holds kContextName characters and the zero.
    if (context.size() > static_cast<std::size_t>(kContextName))
    {
        DebugPrint("EngineTextureManager::FATAL Register_Texture(%.64s) context of %zu characters is longer "
                   "than %d\n",
                   name, context.size(), kContextName);
        return TextureNone();
    }
    // With neither category nor folder the context set last stays in force. A context chosen here
    // also remains current after the call.
    if (category || slash)
    {
        char text[kContextName + 1];
        std::memcpy(text, context.c_str(), context.size() + 1);
        Set_ContextInPlace(text);
    }
    // The context id goes in front of the full name: in context 3, "ui/bar" gets the key
    // "3ui/bar". The same name in two contexts therefore gives two textures.
    const std::string key = std::to_string(g_textures.currentContextId) + name;
    if (TextureHandle existing = Find(key.c_str()))
    {
        ++existing->refCount;
        return existing;
    }
    // The null image stands in until the file arrives, so the handle can be used at once.
    TextureHandle t = EngineTextureMem(key.c_str(), 32, 32, g_textures.internalPixels[kInternalNull],
                                       32 * 32 * 2, 0x40000, 2);
    if (!TextureHandleValid(t))
        return TextureNone();
    t->loadFlags = loadFlags;
    // The path is made from the base context and the name; the category is not part of it.
    const std::string file = std::string(g_textures.baseContext) + name + ".fsh";
    // When no request can be submitted the handle is still returned and goes on showing the
    // placeholder.
    if (!ResourceManager::SubmitPooledRequest(&t->request, file.c_str(), &On_Register_Texture_Load,
                                              &On_Register_Texture_UnLoad, t))
        DebugPrint("EngineTextureManager::Register_Texture - WARNING no file request free for %s\n",
                   file.c_str());
    return t;
}

TextureHandle EngineTextureManager::Register_RenderTargetTexture(const char* baseName, const void* pixels,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t formatCode,
                                                                 std::uint32_t uploadFlags)
{
    if (!RegisterChecks("Register_RenderTargetTexture"))
        return TextureNone();
    char tail[64];
    // Address and size form the name, such as a hex address followed by _256_128, so registering
    // the same buffer at the same size again shares the texture.
    std::snprintf(tail, sizeof tail, "%llX_%u_%u",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pixels)), width, height);
    const std::string name = std::string(baseName ? baseName : "") + tail;
    return EngineTextureMem(name.c_str(), width, height, pixels,
                            PCScreen::LevelSize(width, formatCode, height, uploadFlags), uploadFlags,
                            formatCode);
}

TextureHandle EngineTextureManager::Register_RenderTargetTexture(const char* baseName, const void* pixels,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t formatCode,
                                                                 std::uint32_t uploadFlags,
                                                                 const TexturePalette* palette,
                                                                 std::uint32_t paletteCode)
{
    if (!RegisterChecks("Register_RenderTargetTexture"))
        return TextureNone();
    char tail[64];
    std::snprintf(tail, sizeof tail, "%llX_%u_%u",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pixels)), width, height);
    const std::string name = std::string(baseName ? baseName : "") + tail;
    // Repeats the steps of EngineTextureMem because the palette must be ready before SetupTexture
    // is called.
    if (TextureHandle existing = Find(name.c_str()))
    {
        ++existing->refCount;
        return existing;
    }
    std::uint16_t id = 0;
    if (!TakeId(id))
    {
        DebugPrint("EngineTextureManager::FATAL - out of texture ids\n");
        return TextureNone();
    }
    EngineTexture* t = NewRecord(name.c_str(), id, 0, __LINE__);
    if (!t || !GiveMaterialLists(t))
    {
        if (t)
            FreeTextureChain(t);
        FreeTextureID(id);
        return TextureNone();
    }
    HashInsert(t);
    ++g_textures.textureCount;
    TexturePalette copy;
    // The entries are copied to the manager's heap so that the record does not depend on the
    // caller's palette. If that allocation fails, the texture is set up without a palette.
    if (palette && palette->entries && palette->size)
    {
        auto* block =
            static_cast<std::uint8_t*>(g_textures.heap->Alloc(palette->size, kTextureSource, __LINE__));
        if (block)
        {
            std::memcpy(block, palette->entries, palette->size);
            copy = {block, palette->size};
        }
    }
    TexturePixels px;
    px.count = 1;
    px.views[0] = {static_cast<const std::uint8_t*>(pixels),
                   PCScreen::LevelSize(width, formatCode, height, uploadFlags)};
    PCScreen::SetupTexture(t, width, formatCode, height, pixels ? &px : nullptr, paletteCode,
                           copy.entries ? &copy : nullptr, uploadFlags, 1);
    // If SetupTexture kept the copy as paletteBuffer, the record owns it and ReleaseTextureImage
    // frees it; otherwise it is freed here.
    if (copy.entries && t->paletteBuffer != copy.entries)
        g_textures.heap->Free(const_cast<std::uint8_t*>(copy.entries), kTextureSource, __LINE__);
    // The pixels belong to the caller, so the record drops its pointer to them unless bit 20 of
    // flags is set.
    if (t->pixels == pixels && !(t->flags & (1u << 20)))
        t->pixels = nullptr;
    t->refCount = 1;
    return t;
}

// Creates count linked records that share one name and id. The first alone is hashed, counted,
// referenced and given material lists; the images come later, for instance from Set_TexturePixels.
TextureHandle EngineTextureManager::Register_DynamicTexture(const char* name, int count)
{
    if (!RegisterChecks("Register_DynamicTexture"))
        return TextureNone();
    if (!name)
        return TextureNone();
    if (TextureHandle existing = Find(name))
    {
        ++existing->refCount;
        return existing;
    }
    if (count < 1)
    {
        DebugPrint("EngineTextureManager::Register_DynamicTexture(%s) - FATAL chain of %d textures\n", name,
                   count);
        return TextureNone();
    }
    std::uint16_t id = 0;
    if (!TakeId(id))
    {
        DebugPrint("EngineTextureManager::FATAL - out of texture ids\n");
        return TextureNone();
    }
    EngineTexture* first = nullptr;
    EngineTexture* last = nullptr;
    for (int i = 0; i < count; ++i)
    {
        EngineTexture* t = NewRecord(name, id, i, __LINE__);
        if (!t || (i == 0 && !GiveMaterialLists(t)))
        {
            // This record is not linked to the chain yet, so it is freed on its own before the
            // records built so far.
            if (t)
                FreeTextureChain(t);
            FreeTextureChain(first);
            FreeTextureID(id);
            return TextureNone();
        }
        // Bit 0 stays set until Set_TexturePixels or AttachRegionTarget gives the record an image.
        t->frameFlags |= 1;
        if (last)
            last->next = t;
        else
            first = t;
        last = t;
    }
    HashInsert(first);
    ++g_textures.textureCount;
    first->refCount = 1;
    return first;
}

void EngineTextureManager::Set_TexturePixels(TextureHandle chain, int region, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t formatCode,
                                             const float* scales, std::uint8_t value)
{
    if (!CheckTextureHandle(chain))
        return;
    RenderRegion* r = RenderRegions::Get(region);
    if (!r)
    {
        DebugPrint("EngineTextureManager::Set_TexturePixels(%s) - FATAL no render region %d\n", chain->name,
                   region);
        return;
    }
    // Sides halve from record to record: a chain started at 256 x 128 goes on with 128 x 64 and 64
    // x 32.
    for (EngineTexture* t = chain; t; t = t->next)
    {
        t->flags |= kFlagRegionOwned;
        t->frameFlags &= ~1u;
        PCScreen::SetupTexture(t, width, formatCode, height, nullptr, 0, nullptr, 0x40000, 1);
        // Scales from the caller take precedence over the region's own, and the same pair applies
        // to the whole chain.
        t->uScale = scales ? scales[0] : r->scaleX;
        t->vScale = scales ? scales[1] : r->scaleY;
        t->region = r;
        t->kindPrefix = value;
        t->formatWord &= ~kFormatPalette;
        width /= 2;
        height /= 2;
    }
}

bool EngineTextureManager::AttachRegionTarget(TextureHandle texture, int region, std::uint32_t flags)
{
    if (!CheckTextureHandle(texture))
        return false;
    RenderRegion* r = RenderRegions::Get(region);
    if (!r)
    {
        DebugPrint("EngineTextureManager::AttachRegionTarget(%s) - FATAL no render region %d\n",
                   texture->name, region);
        return false;
    }
    texture->formatWord |= kFormatRegionTarget;
    const std::uint32_t w = static_cast<std::uint32_t>(r->width);
    const std::uint32_t h = static_cast<std::uint32_t>(r->height);
    // With bit 0 of flags clear the texture takes the region's format and is linked to it; with
    // the bit set it gets format 0x1B and its region pointer is left alone.
    if (!(flags & 1))
    {
        PCScreen::SetupTexture(texture, w, r->textureFormat, h, nullptr, 0, nullptr, 0, 1);
        texture->region = r;
    }
    else
        PCScreen::SetupTexture(texture, w, 0x1B, h, nullptr, 0, nullptr, 0x200000, 1);
    texture->frameFlags &= ~1u;
    // Stored as left, top, right and bottom: a 320 x 240 region at 16, 8 gives 16, 8, 336, 248.
    texture->regionRect[0] = static_cast<std::uint16_t>(r->x);
    texture->regionRect[1] = static_cast<std::uint16_t>(r->y);
    texture->regionRect[2] = static_cast<std::uint16_t>(r->x + r->width);
    texture->regionRect[3] = static_cast<std::uint16_t>(r->y + r->height);
    return true;
}

// Returns true when the texture was actually freed, and then sets the caller's handle to
// TextureNone. Giving back one of several references returns false and leaves the handle
// unchanged.
bool EngineTextureManager::UnRegister_Texture(TextureHandle* handle)
{
    if (Scene::InFrame())
        DebugPrint("EngineTextureManager::FATAL UnRegister_Texture() called between Begin and End Scene\n");
    if (!handle || !*handle || *handle == TextureNone())
        return false;
    EngineTexture* t = *handle;
    if (!CheckTextureHandle(t))
        return false;
    // Tested before the decrement, which would otherwise go below 0.
    if (t->refCount == 0)
    {
        // Kept for its materials or by its flag: the count stays at 0.
        if (HasMaterials(t))
            ListMaterials(t);
        else
            DebugPrint("EngineTextureManager::FATAL - UnRegister_Texture(%s) reference count is already 0\n",
                       t->name);
        return false;
    }
    if (--t->refCount != 0 || (t->flags & kFlagKept))
        return false;
    // Materials still refer to the record, so it stays hashed with a count of 0. Registering the
    // same name later finds it and raises the count to 1 again.
    if (HasMaterials(t))
    {
        ListMaterials(t);
        return false;
    }
    // Must come before FreeTextureChain, since unlinking needs the name and the next step needs
    // the id.
    if (!HashRemove(t))
        DebugPrint("EngineTextureManager::FATAL - UnRegister_Texture(%s) Hash_RemoveEntry failed!\n",
                   t->name);
    FreeTextureID(t->id);
    FreeTextureChain(t);
    --g_textures.textureCount;
    *handle = TextureNone();
    return true;
}

void EngineTextureManager::DumpTextureList()
{
    const char* dashes = "------------------------------------------------------\n";
    DebugPrint("%s", dashes);
    DebugPrint("------- Texture List Dump \n\n");
    // Goes bucket by bucket, so the order follows the hash, not registration. Textures kept at a
    // count of 0 are listed as well.
    for (EngineTexture* head : g_textures.names)
        for (EngineTexture* t = head; t; t = t->hashNext)
            DebugPrint("%s (id = %d) (refcount = %d)\n", t->name, t->id, static_cast<int>(t->refCount));
    DebugPrint("------- Textures Remaining = %d\n", g_textures.textureCount);
    DebugPrint("%s", dashes);
}

// This and the next three return handles made by Init without adding a reference, so callers
// should not unregister them.
TextureHandle EngineTextureManager::NoTexture()
{
    return g_textures.internal[kInternalNo];
}
TextureHandle EngineTextureManager::NullTexture()
{
    return g_textures.internal[kInternalNull];
}
TextureHandle EngineTextureManager::InvalidTexture()
{
    return g_textures.internal[kInternalInvalid];
}
TextureHandle EngineTextureManager::BadTexture()
{
    return g_textures.internal[kInternalBad];
}
int EngineTextureManager::TextureCount()
{
    return g_textures.textureCount;
}
