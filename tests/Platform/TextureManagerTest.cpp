// The texture manager on the null back end: files through the resource manager, placeholders,
// contexts and keys, ids, the internal textures and every refusal.
#include "Platform/pc/PlatformFixture.h"

#include "LowLevel/File.h"
#include "Platform/MaterialManager.h"
#include "Platform/ShapeFile.h"
#include "Platform/TextureManager.h"
#include "Resource/ResourceManager.h"
#include "datawriters/ShapeWriter.h"
#include "support/DebugPrintCapture.h"
#include "support/FilesTestDouble.h"

#include <algorithm>
#include <string>

using namespace host;

namespace
{

// Pixel i holds the low and the next byte of i, then 0x5A and 0xFF, so pixel 300 (0x12C) is 2C 01
// 5A FF. The pixels differ from each other up to 65536 of them, so a swapped row or a wrong level
// shows in a byte compare. A width or height of 0 gives an image without pixels.
ShapeRgbaImage Pattern(std::uint32_t w, std::uint32_t h)
{
    ShapeRgbaImage im;
    im.width = w;
    im.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i)
        im.rgba.insert(im.rgba.end(),
                       {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0x5A, 0xFF});
    return im;
}

// The last argument is the number of smaller levels after the first: Argb(64, 64, 2) loads as a
// texture of three levels, and 0 gives just the full-size one.
std::vector<std::uint8_t> Argb(std::uint32_t w, std::uint32_t h, std::uint32_t further)
{
    return ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, Pattern(w, h), further));
}

// Each test starts with an empty temporary folder as the data root, a null device and a running
// texture manager. A test writes files into the folder, registers names and mounts a category,
// then reads the outcome from the device's log, the captured messages and the texture bytes.
class TextureManager : public PlatformTest
{
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ResourceManager::Reset();
        ResourceManager::SetAllocator(&names);
        Host(GfxProfileBuilder::Standard());
        // The textures are counted by name: the frame goes straight into the back buffer.
        Screen().renderToTexture = 0;
        ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
        // Init needs the device made just above, since it creates the internal textures on it.
        // They take device names tex1 to tex4 and ids 0 to 3, which is why a test's first texture
        // is tex5 with id 4.
        ASSERT_TRUE(EngineTextureManager::Init(HeapManager::GetHeap(HEAP_RENDER)));
        // Clearing both records here leaves out what start-up logged, so tests can compare whole
        // lists and not just search them.
        gfx->clearLog();
        messages.clear();
    }
    void TearDown() override
    {
        // Materials go before textures: closing the texture manager while the material manager is
        // up reports a FATAL message, as LifecycleFaults shows.
        EngineMaterialManager::Close();
        EngineTextureManager::Close();
        ResourceManager::SetCategory(nullptr);
        ResourceManager::Reset();
        // The allocator is a member of this fixture and dies with it, so the resource manager must
        // let go of it here, after Reset has run with it still set.
        ResourceManager::SetAllocator(nullptr);
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        PlatformTest::TearDown();
    }
    FolderMount* Mount(const char* category, const char* name)
    {
        FolderMount* m = ResourceManager::MountFolder(category, name, &heap);
        // Waiting makes the load finish before the return, so a test can look at the log and the
        // texture straight after mounting.
        ResourceManager::WaitForLoads();
        return m;
    }
    void Unmount(FolderMount* m)
    {
        ResourceManager::UnmountFolder(m);
        ResourceManager::WaitForLoads();
    }
    std::vector<std::string> Creates() const
    {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        for (const std::string& l : gfx->log())
            if (l.rfind("createTexture", 0) == 0)
                out.push_back(l);
        return out;
    }
    // The device texture is looked up at each call because a load, an unmount or a reset puts
    // another one behind the same handle. Bytes kept from an earlier call stay as they were and
    // can be compared later.
    static std::vector<std::uint8_t> Level(TextureHandle t, std::uint32_t level = 0)
    {
        std::vector<std::uint8_t> out;
        NullGfx::readLevel(t->deviceTexture, level, out);
        return out;
    }

    FilesTempFolder folder;
    FilesTestMemory names;
    FilesTestMemory heap;
    DebugPrintCapture messages;
};

} // namespace

TEST_F(TextureManager, FileTextureThroughTheResourceManager)
{
    const std::vector<std::uint8_t> file = Argb(64, 64, 2);
    folder.Write("tex/check.fsh", file);
    ResourceManager::SetCategory("tex");
    // Registering before the folder is mounted gives a usable handle at once, with a 32x32
    // placeholder behind it. The request stays open until a mount can fill it.
    TextureHandle t = EngineTextureManager::Register_Texture("check", 0);
    ASSERT_TRUE(TextureHandleValid(t));
    EXPECT_EQ(Creates(), std::vector<std::string>{"createTexture tex5 32x32 levels 1 usage 0 fmt 25 pool 1"});
    const std::vector<std::uint8_t> placeholder = Level(t);
    EXPECT_EQ(placeholder[0], 0x80);
    EXPECT_EQ(placeholder[1], 0x00);

    FolderMount* m = Mount("tex", "tex");
    ASSERT_EQ(Creates().size(), 2u);
    EXPECT_EQ(Creates()[1], "createTexture tex6 64x64 levels 3 usage 0 fmt 21 pool 1");
    cSHAPEDescriptor d;
    ASSERT_TRUE(cSHAPE::Load(file.data(), static_cast<std::uint32_t>(file.size()), d));
    // The levels are 64, 32 and 16 pixels wide, so 16384, 4096 and 1024 bytes are compared with
    // the levels that the parser finds in the same file.
    for (std::uint32_t l = 0; l < 3; ++l)
    {
        const std::vector<std::uint8_t> level = Level(t, l);
        EXPECT_TRUE(std::equal(level.begin(), level.end(), d.image[0].levels[l])) << "level " << l;
    }
    // This three-bit field, bits 23 to 25, reads 3, the same number as the levels in the create
    // line for tex6.
    EXPECT_EQ((t->formatWord >> 23) & 7, 3u);

    Unmount(m);
    EXPECT_EQ(Level(t), placeholder) << "the null image is back";
    // The texture is not registered again: its request outlives the unmount and is filled by the
    // next mount.
    m = Mount("tex", "tex");
    // The placeholder has one level, so reading 4096 bytes from level 1 proves that the file's
    // image is in use.
    EXPECT_EQ(Level(t, 1).size(), 32u * 32 * 4) << "the file image is back";

    EngineTextureManager::DumpTextureList();
    // The list is not in id order, and the lines must match in sequence. The 1 before check is the
    // context id that forms part of the key; five textures are the four internal ones and this
    // one.
    const std::vector<std::string> want = {
        std::string(54, '-') + "\n",
        "------- Texture List Dump \n\n",
        "InternalNullTexture (id = 1) (refcount = 1)\n",
        "1check (id = 4) (refcount = 1)\n",
        "InternalNoTexture (id = 0) (refcount = 1)\n",
        "InternalInvalidTexture (id = 2) (refcount = 1)\n",
        "InternalBadTexture (id = 3) (refcount = 1)\n",
        "------- Textures Remaining = 5\n",
        std::string(54, '-') + "\n",
    };
    EXPECT_EQ(messages.lines(), want);
    // True means that the last reference went and the texture with it; the handle passed in is
    // then set to TextureNone.
    EXPECT_TRUE(EngineTextureManager::UnRegister_Texture(&t));
    EXPECT_EQ(t, TextureNone());
    Unmount(m);
}

TEST_F(TextureManager, RefusedFilesKeepTheCurrentImage)
{
    ShapeModel indexed = ShapeWriter::SingleImage(0x7B, Pattern(16, 16), 0);
    indexed.entries[0].chunks.pop_back(); // an 8-bit image without its palette
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* message;
        bool bad; // replaced by the bad-size image
    };
    std::vector<std::uint8_t> tiny(16, 'x');
    std::vector<std::uint8_t> cut = Argb(64, 64, 0);
    // A 64x64 image needs 64 * 64 * 4 = 16384 bytes of pixels. Cutting the whole file to 200 bytes
    // leaves a start that can still be parsed but far too little data behind it.
    cut.resize(200);
    const Case kCases[] = {
        {"small", tiny, "Texture Seems to be Corrupt (filesize too small!) 1small", false},
        {"wide", Argb(100, 64, 0), "WARNING - 1wide has bad size(100 x 64) - replaced with NULL", true},
        {"flat", Argb(0, 64, 0), "WARNING - 1flat has bad size(0 x 64) - replaced with NULL", true},
        {"nopal", ShapeWriter::Serialise(indexed), "needs a palette", false},
        {"cut", cut, "needs 16384 bytes", false},
    };
    for (const Case& c : kCases)
        folder.Write(std::string("tex/") + c.name + ".fsh", c.file);
    ResourceManager::SetCategory("tex");
    std::vector<TextureHandle> handles;
    // All five are registered before the one mount below, so each has a placeholder in place when
    // its file is refused.
    for (const Case& c : kCases)
        handles.push_back(EngineTextureManager::Register_Texture(c.name, 0));
    FolderMount* m = Mount("tex", "tex");
    for (std::size_t i = 0; i < handles.size(); ++i)
    {
        SCOPED_TRACE(kCases[i].name);
        EXPECT_EQ(messages.count(kCases[i].message), 1);
        GfxSurfaceDesc desc;
        ASSERT_NE(handles[i]->deviceTexture, nullptr);
        handles[i]->deviceTexture->levelDesc(0, desc);
        // No file here declares a side of 32 (they use 16, 100, 0 and 64), so a width of 32 cannot
        // have come from a file.
        EXPECT_EQ(desc.width, 32u) << "placeholder or bad image, never the file's";
        EXPECT_EQ(handles[i]->width, 32u);
    }
    for (TextureHandle& h : handles)
        EngineTextureManager::UnRegister_Texture(&h);
    Unmount(m);
}

TEST_F(TextureManager, ContextsKeysAndSharing)
{
    // No category: a two-level folder part makes base + folder + "/" current.
    EngineTextureManager::Set_Context("Base/");
    TextureHandle a = EngineTextureManager::Register_Texture("Stad\\Pitch\\grass", 0);
    ASSERT_TRUE(TextureHandleValid(a));
    // The id must be read after Register_Texture, because registering a name with a folder part
    // changes the current context.
    const std::string key = std::to_string(EngineTextureManager::CurrentContextId()) + "Stad\\Pitch\\grass";
    EXPECT_EQ(std::string(a->name), key);
    EXPECT_EQ(std::string(a->request->fileName->text), "base/Stad\\Pitch\\grass.fsh");
    TextureHandle b = EngineTextureManager::Register_Texture("Stad\\Pitch\\GRASS", 0);
    EXPECT_EQ(a, b) << "names fold";
    EXPECT_EQ(a->refCount, 2u);
    // Two references were taken on one texture, so the first release only lowers the count and
    // returns false; the second one removes the texture.
    EXPECT_FALSE(EngineTextureManager::UnRegister_Texture(&b));
    EXPECT_TRUE(EngineTextureManager::UnRegister_Texture(&a));

    // A context that does not fit is refused; the old one stays.
    const std::int32_t before = EngineTextureManager::CurrentContextId();
    const std::string longText(300, 'c');
    EngineTextureManager::Set_Context(longText.c_str());
    EXPECT_EQ(EngineTextureManager::CurrentContextId(), before);
    EXPECT_EQ(messages.count("longer than"), 1);
    const std::string longName = std::string(260, 'f') + "/x";
    gfx->clearLog();
    EXPECT_EQ(EngineTextureManager::Register_Texture(longName.c_str(), 0), TextureNone());
    EXPECT_TRUE(Creates().empty()) << "nothing made, nothing requested";

    // Bytes above 0x7F hash into a bucket like any other.
    TextureHandle high = EngineTextureManager::Register_Texture("\xE9\xE9\xE9t\xFF", 0);
    EXPECT_TRUE(TextureHandleValid(high));
    EXPECT_EQ(EngineTextureManager::Find(high->name), high);
    EngineTextureManager::UnRegister_Texture(&high);
}

TEST_F(TextureManager, IdsAndPaletteSlots)
{
    TextureHandle t[3];
    // The three chains get ids 4, 5 and 6, each chain holding two textures. Freeing the middle one
    // leaves a gap below the highest id, so the next registration must return 5 and not 7.
    for (int i = 0; i < 3; ++i)
        t[i] = EngineTextureManager::Register_DynamicTexture(("dyn" + std::to_string(i)).c_str(), 2);
    EXPECT_EQ(t[1]->id, 5);
    EXPECT_EQ(t[1]->next->id, 5) << "one id for a chain";
    EXPECT_TRUE(t[1]->next->frameFlags & 1);
    EXPECT_TRUE(EngineTextureManager::UnRegister_Texture(&t[1]));
    TextureHandle again = EngineTextureManager::Register_DynamicTexture("dyn9", 1);
    EXPECT_EQ(again->id, 5) << "lowest id first";
    EXPECT_EQ(EngineTextureManager::Register_DynamicTexture("none", 0), TextureNone());
    // This uses up the ids so that the next registration fails, and the matching call with false
    // gives them back. The empty create log shows that the refusal comes before a device texture
    // is made.
    EngineTextureManager::FillIdsForTest(true);
    messages.clear();
    gfx->clearLog();
    ResourceManager::SetCategory("tex");
    EXPECT_EQ(EngineTextureManager::Register_Texture("later", 0), TextureNone());
    EXPECT_TRUE(messages.has("EngineTextureManager::FATAL - out of texture ids\n"));
    EXPECT_TRUE(Creates().empty());
    EngineTextureManager::FillIdsForTest(false);

    int slots = 0;
    while (EngineTextureManager::AllocatePaletteSlot() != -1)
        ++slots;
    EXPECT_EQ(slots, 16384);
    // The slots are freed as 70, then 3, but come back as 3, then 70: the lowest free slot is
    // taken, whatever the order of freeing. With both taken again, the result is -1.
    EngineTextureManager::FreePaletteSlot(70);
    EngineTextureManager::FreePaletteSlot(3);
    EXPECT_EQ(EngineTextureManager::AllocatePaletteSlot(), 3);
    EXPECT_EQ(EngineTextureManager::AllocatePaletteSlot(), 70);
    EXPECT_EQ(EngineTextureManager::AllocatePaletteSlot(), -1);
}

// Stopped managers, counts at 0, materials that keep their texture, and Close in the wrong order.
TEST_F(TextureManager, LifecycleFaults)
{
    TextureHandle t = EngineTextureManager::Register_Texture("kept", 0);
    EngineMaterialManager::Init(HeapManager::GetHeap(HEAP_RENDER));
    MaterialHandle m = EngineMaterialManager::Register_Material(t, 3, 0, __FILE__, __LINE__);
    messages.clear();
    // The count drops to 0, but the material still uses the texture, so the call returns false and
    // both the texture and the handle stay. A second call must leave the count at 0.
    EXPECT_FALSE(EngineTextureManager::UnRegister_Texture(&t));
    EXPECT_TRUE(messages.has(
        "EngineTextureManager::FATAL - UnRegister_Texture(0kept) called when materials still exist!\n"));
    EXPECT_EQ(messages.count("Material Name = l3t"), 1);
    EXPECT_EQ(t->refCount, 0u);
    EXPECT_FALSE(EngineTextureManager::UnRegister_Texture(&t)) << "at 0 the count does not wrap";
    EXPECT_EQ(t->refCount, 0u);
    EXPECT_TRUE(TextureHandleValid(t));

    // Closing the texture manager first closes the materials before their textures go.
    messages.clear();
    // From here on t and m belong to managers that are down, so the rest of the test must not use
    // them.
    EngineTextureManager::Close();
    EXPECT_TRUE(messages.has(
        "EngineTextureManager::Close() - FATAL you must call EngineMaterialManager::Close() first! \n"));
    EXPECT_FALSE(EngineMaterialManager::Initialised());
    EXPECT_EQ(messages.count("materials still exist"), 0);
    (void)m;

    messages.clear();
    EXPECT_EQ(EngineTextureManager::Register_Texture("x", 0), TextureNone());
    EXPECT_TRUE(messages.has("EngineTextureManager::FATAL EngineTextureManager is not initialised\n"));
    EngineMaterialManager::Init(HeapManager::GetHeap(HEAP_RENDER));
    EXPECT_TRUE(messages.has("EngineMaterialManager::Init() - texture manager not initialised\n"));
    EXPECT_FALSE(EngineMaterialManager::Initialised());
    MaterialHandle none = EngineMaterialManager::Register_Material(nullptr, 0, 0, __FILE__, __LINE__);
    EXPECT_EQ(none, -1);
    EXPECT_TRUE(messages.has("EngineMaterialManager::Register_Material() called before Init() !\n"));

    // Up and down again from the start state.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(EngineTextureManager::Init(HeapManager::GetHeap(HEAP_RENDER)));
        // Four is the internal textures alone, so each round starts without leftovers from the one
        // before.
        EXPECT_EQ(EngineTextureManager::TextureCount(), 4);
        EngineTextureManager::Close();
    }
    // The manager is left running, as SetUp left it, for TearDown to close.
    ASSERT_TRUE(EngineTextureManager::Init(HeapManager::GetHeap(HEAP_RENDER)));
}

TEST_F(TextureManager, ResetReloadsFileTextures)
{
    folder.Write("tex/check.fsh", Argb(16, 16, 0));
    ResourceManager::SetCategory("tex");
    TextureHandle t = EngineTextureManager::Register_Texture("check", 0);
    FolderMount* m = Mount("tex", "tex");
    gfx->clearLog();
    // The two entries serve the two BeginScene calls below: the first finds the device lost and
    // fails, the second finds it ready for a reset, resets it and goes on.
    gfx->profile().lossScript = {kGfxDeviceLost, kGfxDeviceNotReset};
    EXPECT_FALSE(PCScreen::BeginScene());
    EXPECT_TRUE(PCScreen::BeginScene());
    PCScreen::EndScene();
    EXPECT_EQ(Creates(), std::vector<std::string>{"createTexture tex7 16x16 levels 1 usage 0 fmt 21 pool 1"})
        << "ReloadAll made the file texture again";
    EXPECT_NE(std::find(gfx->log().begin(), gfx->log().end(), "release tex6 0"), gfx->log().end());

    // A DEFAULT-pool render-target texture blocks the reset until it is released.
    GfxTexture* rt = nullptr;
    // This texture is made directly on the device, so the texture manager does not know of it and
    // cannot release it ahead of the reset. Only the release below lets BeginScene succeed.
    ASSERT_EQ(
        PCScreen::Device()->createTexture(64, 64, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolDefault, &rt),
        kGfxOk);
    gfx->forceDeviceLoss();
    EXPECT_FALSE(PCScreen::BeginScene());
    EXPECT_FALSE(PCScreen::BeginScene());
    EXPECT_FALSE(PCScreen::BeginScene()) << "retried each frame";
    rt->release();
    EXPECT_TRUE(PCScreen::BeginScene());
    PCScreen::EndScene();
    EngineTextureManager::UnRegister_Texture(&t);
    Unmount(m);
}
