// Fuzz target: the input is a .ccd file, mounted through the resource manager with the real file
// workers and package loader (header, the directory walk, the streamed decode), then released.
// Beside it lies a loose folder of the same name, so a refused package falls back as in the game.
// A package that loads must register every file of its table with the contents of a one-piece
// decode of its data section; after the release the mount's heap must hold nothing. Leaks,
// overruns and hangs are the fuzzer's own findings.
#include "Host/Files.h"
#include "Common/ByteOrder.h"
#include "LowLevel/File.h"
#include "Memory/ArenaMemory.h"
#include "Memory/IMemory.h"
#include "Resource/PackageDecompressor.h"
#include "Resource/ResourceManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// The mount's heap: malloc with the bounds of a game heap (a directory may claim files of up to
// 4 GiB; a fixed heap refuses them and the loader must fail cleanly), counting live blocks.
class BoundedMemory final : public IMemory
{
public:
    static constexpr std::size_t kCapacity = 64u << 20;

    void* Alloc(std::uint32_t size, const char*, int) override
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (size > kCapacity - used_)
            return nullptr;
        void* p = std::malloc(size ? size : 1);
        if (p)
        {
            sizes_[p] = size;
            used_ += size;
        }
        return p;
    }
    void Free(void* p, const char*, int) override
    {
        if (!p)
            return;
        std::lock_guard<std::mutex> lock(lock_);
        const auto it = sizes_.find(p);
        if (it == sizes_.end())
            std::abort(); // not ours, or freed twice
        used_ -= it->second;
        sizes_.erase(it);
        std::free(p);
    }
    std::size_t Live()
    {
        std::lock_guard<std::mutex> lock(lock_);
        return sizes_.size();
    }

private:
    std::mutex lock_;
    std::unordered_map<void*, std::size_t> sizes_;
    std::size_t used_ = 0;
};

// Names and bindings: never freed by the manager, so an arena emptied before each input.
class Arena final : public ArenaMemory
{
public:
    Arena() : ArenaMemory(4u << 20) {}
};

std::string g_root; // removed at exit

struct Setup
{
    std::string root;
    BoundedMemory heap;
    Arena names;

    Setup()
    {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "ccd-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern + "/";
        std::filesystem::create_directory(root + "pkg");
        if (std::FILE* f = std::fopen((root + "pkg/loose.txt").c_str(), "wb"))
        {
            std::fputs("loose file", f);
            std::fclose(f);
        }
        host::FilesSetDataRoot(root);
        FILESYS_init(64, 0, 64);
        // libFuzzer ends with exit(): the workers must stop before the library's statics go.
        g_root = root;
        std::atexit(
            []
            {
                FILESYS_shutdown();
                std::error_code ec;
                std::filesystem::remove_all(g_root, ec);
            });
        ResourceManager::SetPrintHook([](const char*, const char*) {});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    std::FILE* f = std::fopen((setup.root + "pkg.ccd").c_str(), "wb");
    if (!f)
        std::abort();
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written)
        std::abort();

    ResourceManager::Reset();
    setup.names.Clear();
    ResourceManager::SetAllocator(&setup.names);
    FolderMount* mount = ResourceManager::MountFolder("fuzz", "pkg", &setup.heap);
    if (!mount)
        std::abort();
    ResourceManager::WaitForLoads();
    if (mount->ccdLoader.Status() == cPackageLoader::kDone)
    {
        // Every file registered, and their contents in table order are the data section decoded
        // in one piece (the loader fed it in chunks and split it into blocks).
        std::vector<const FileEntry*> files;
        for (const FileEntry* e = mount->files; e; e = e->next)
            files.insert(files.begin(), e);
        if (files.size() != mount->ccdLoader.FileCount())
            std::abort();
        std::vector<std::uint8_t> loaded;
        for (const FileEntry* e : files)
            loaded.insert(loaded.end(), static_cast<const std::uint8_t*>(e->data),
                          static_cast<const std::uint8_t*>(e->data) + e->size);
        // The loader stops reading once every file is written, so the data section may claim
        // more bytes than the file holds.
        const std::uint64_t directory = LoadLE32(data + 8);
        if (directory > size)
            std::abort();
        const std::uint64_t bytes = std::min<std::uint64_t>(LoadLE32(data + 16), size - directory);
        std::vector<std::uint8_t> decoded(loaded.size());
        PackageDecompressor d{};
        d.Reset();
        d.SetInput(data + directory, static_cast<std::uint32_t>(bytes));
        d.SetOutput(decoded.data(), static_cast<std::uint32_t>(decoded.size()));
        d.Run();
        if (d.outputWanted != 0 || decoded != loaded)
            std::abort();
    }
    ResourceManager::UnmountFolder(mount);
    ResourceManager::WaitForLoads();
    if (setup.heap.Live() != 0)
        std::abort();
    return 0;
}
