/*
 * Brings the renderer up for one shape file and draws its first image, reading the file twice:
 * once directly, for the size the back buffer must have, and once through the resource manager,
 * for the texture that is drawn. Load comes before Draw, and its stages leave their results in
 * Impl, so the destructor can undo a load that stopped partway. Debug output is hooked for the
 * object's whole life, and the last message caught becomes the reason when the loader refuses the
 * file.
 */
#include "DrawShape.h"

#include "DrawScenes.h"
#include "Host/Files.h"
#include "datawriters/ImageFile.h"
#include "LowLevel/File.h"
#include "Memory/MallocMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/ShapeFile.h"
#include "Platform/TextureManager.h"
#include "Resource/ResourceManager.h"
#include "ToolMessages.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace drawtest
{

namespace
{

constexpr const char* kCategory = "drawtest";

// The loader's last message, for the refusal line.
std::string g_lastMessage;

void KeepMessage(const char* text)
{
    // Trailing newlines and spaces go so the text fits a one-line refusal: "bad size \n" is kept
    // as "bad size". A text of nothing else ends up empty, which Load takes as no message.
    g_lastMessage = text ? text : "";
    while (!g_lastMessage.empty() && (g_lastMessage.back() == '\n' || g_lastMessage.back() == ' '))
        g_lastMessage.pop_back();
}

} // namespace

struct ShapeRun::Impl
{
    MallocMemory memory;
    DrawDevice device;
    bool files = false;
    FolderMount* mount = nullptr;
    TextureHandle texture = nullptr;
    std::unique_ptr<ShapeScene> scene;
    DebugPrintHook previousHook = nullptr;
};

ShapeRun::ShapeRun() : m(std::make_unique<Impl>())
{
    m->previousHook = DebugPrintSetHook(KeepMessage);
}

ShapeRun::~ShapeRun()
{
    // The scene was built on the texture, so it goes first, and both go while the device is still
    // open.
    m->scene.reset();
    if (m->texture)
        EngineTextureManager::UnRegister_Texture(&m->texture);
    if (m->mount)
    {
        ResourceManager::UnmountFolder(m->mount);
        ResourceManager::WaitForLoads();
    }
    m->device.Close();
    if (m->files)
    {
        ResourceManager::SetCategory(nullptr);
        ResourceManager::Reset();
        // The allocator is a member of Impl, which is destroyed right after this body, so the
        // manager must let go of it here.
        ResourceManager::SetAllocator(nullptr);
        FILESYS_shutdown();
    }
    DebugPrintSetHook(m->previousHook);
}

bool ShapeRun::Load(const std::string& file, const DeviceOptions& options, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!ImageReadFile(file, bytes, error))
    {
        tool::FileError(file, error);
        // The message is already out; an empty reason tells the caller not to print another.
        error.clear();
        return false;
    }
    cSHAPEDescriptor d;
    g_lastMessage.clear();
    if (!cSHAPE::Load(bytes.data(), static_cast<std::uint32_t>(bytes.size()), d) || d.images == 0)
    {
        error = g_lastMessage.empty() ? "no image in the file" : g_lastMessage;
        return false;
    }
    DeviceOptions o = options;
    o.width = cSHAPE::ChunkWidth(d.Header(0));
    o.height = cSHAPE::ChunkHeight(d.Header(0));
    if (o.width <= 0 || o.height <= 0)
    {
        error = "the first image is empty";
        return false;
    }
    if (!m->device.Open(o, error))
    {
        tool::Failure(error);
        error.clear();
        return false;
    }

    // The file's folder, mounted under the data root above it.
    const std::filesystem::path path = std::filesystem::absolute(file).lexically_normal();
    const std::filesystem::path folder = path.parent_path();
    // For /data/shapes/a.fsh the root is /data, the mounted folder "shapes" and the texture name
    // "a".
    host::FilesSetDataRoot(folder.parent_path().string());
    if (!FILESYS_init(64, 0, 64))
    {
        tool::Failure("the file system could not be started");
        return false;
    }
    m->files = true;
    ResourceManager::Reset();
    ResourceManager::SetAllocator(&m->memory);
    ResourceManager::SetCategory(kCategory);
    m->texture = EngineTextureManager::Register_Texture(path.stem().string().c_str(), 0);
    g_lastMessage.clear();
    m->mount = ResourceManager::MountFolder(kCategory, folder.filename().string().c_str(), &m->memory);
    ResourceManager::WaitForLoads();
    // The image is drawn 1:1, so the loaded texture must have exactly the size the device was
    // opened with.
    if (!TextureHandleValid(m->texture) || m->texture->width != o.width || m->texture->height != o.height)
    {
        error = g_lastMessage.empty() ? "the texture manager did not load it" : g_lastMessage;
        return false;
    }
    m->scene = std::make_unique<ShapeScene>(m->texture, o.width, o.height);
    return true;
}

bool ShapeRun::Draw()
{
    return m->scene && m->scene->DrawFrame();
}

const DrawDevice& ShapeRun::Device() const
{
    return m->device;
}

} // namespace drawtest
