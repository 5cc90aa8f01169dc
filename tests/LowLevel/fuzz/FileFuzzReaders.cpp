// Fuzz targets of the file library's readers of outside data, one per FUZZ_READER:
//   1 archive: the input registered as an archive, then members opened by every name the input
//     holds and read whole; a member must read exactly the size it reports.
//   2 cache database: the input as the disk cache's "cache.dat", read at start, looked up, then
//     written back at shutdown.
//   3 cache list: the input as a list file queued against a small source folder, copied by the
//     cache's own thread.
// The data root is a folder inside a folder of its own; nothing may appear beside the root, so a
// name that escapes the cache folder is a finding.
#include "LowLevel/FCache.h"
#include "LowLevel/File.h"
#include "LowLevel/LowLevel.h"
#include "support/FilesTestDouble.h"

#include <chrono>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

struct Place
{
    FilesTempFolder outer;
    std::string root = outer.Path() + "/root";
    Place()
    {
        fs::create_directories(root + "/src/sub");
        std::ofstream(root + "/src/one.bin", std::ios::binary) << std::string(9000, 'a');
        std::ofstream(root + "/src/sub/two.bin", std::ios::binary) << "two";
        host::FilesSetDataRoot(root);
        FILE_setprinthook([](const char*) {});
        FCACHE_setprinthook([](const char*) {});
        g_lowLevelConfig.cacheFolder = "cache/";
        g_lowLevelConfig.cacheSourceFolder = "src/";
        g_lowLevelConfig.cacheSizeLimit = std::int64_t(1) << 30;
        g_lowLevelConfig.cacheFreeFloor = -1;
        if (!FILESYS_init(32, 0, 32))
            std::abort();
    }
    void Write(const std::string& name, const std::uint8_t* data, std::size_t size)
    {
        fs::create_directories(fs::path(root + "/" + name).parent_path());
        std::ofstream(root + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Only the root may be in the outer folder.
    void CheckNothingEscaped()
    {
        for (const auto& entry : fs::directory_iterator(outer.Path()))
            if (entry.path().filename() != "root")
                std::abort();
    }
};

Place& Here()
{
    static Place place;
    return place;
}

// Runs of printable bytes of 1 to 259 characters: the names an archive directory can hold.
[[maybe_unused]] std::vector<std::string> NamesIn(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> names;
    std::string run;
    for (std::size_t i = 0; i <= size && names.size() < 64; ++i)
    {
        if (i < size && data[i] >= 0x20 && data[i] < 0x7F && data[i] != '|')
            run += static_cast<char>(data[i]);
        else
        {
            if (!run.empty() && run.size() < 260)
                names.push_back(run);
            run.clear();
        }
    }
    return names;
}

[[maybe_unused]] void ReadWhole(const std::string& path)
{
    std::uint32_t file = 0;
    if (!FILE_open(path.c_str(), 1, FILE_SYNCPRIORITY, &file))
        return;
    const std::uint32_t size = FILE_getsize(file, FILE_SYNCPRIORITY);
    std::vector<std::uint8_t> bytes(size);
    if (FILE_read(file, 0, bytes.data(), size, FILE_SYNCPRIORITY) != size)
        std::abort();
    FILE_close(file, FILE_SYNCPRIORITY);
}

} // namespace

// Temporary trees go to memory where the machine has it: removing files from a disk costs far
// more than the readers do.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (::access("/dev/shm", W_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Place& place = Here();
#if FUZZ_READER == 1
    place.Write("a.big", data, size);
    std::int32_t id = 0;
    if (FILE_openbigfile("a.big", 0, FILE_SYNCPRIORITY, &id))
    {
        for (const std::string& name : NamesIn(data, size))
            ReadWhole("a.big|" + name);
        if (!FILE_releasebigfile(id, FILE_SYNCPRIORITY))
            std::abort();
    }
#elif FUZZ_READER == 2
    place.Write("cache/cache.dat", data, size);
    FCACHE_init();
    for (const std::string& name : NamesIn(data, size))
        FCACHE_lookup(name.c_str());
    FCACHE_shutdown();
    fs::remove_all(place.root + "/cache");
#else
    place.Write("list.txt", data, size);
    FCACHE_init();
    FCACHE_queuelist("list.txt");
    // Let the copy thread work through what was queued, briefly.
    for (int i = 0; i < 50 && FCACHE_queuedcount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FCACHE_shutdown();
    fs::remove_all(place.root + "/cache");
#endif
    place.CheckNothingEscaped();
    return 0;
}
