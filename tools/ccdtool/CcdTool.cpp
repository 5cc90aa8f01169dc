// ccdtool: builds, lists, extracts and mounts .ccd packages, and runs the stream coder, through
// the game's own resource manager, file workers, package loader and decompressor.
#include "Common/NameHash.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/IMemory.h"
#include "Resource/PackageDecompressor.h"
#include "Resource/ResourceManager.h"
#include "datawriters/CcdEncoder.h"
#include "datawriters/PackageWriter.h"
#include "ToolCommand.h"
#include "ToolMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr int kOk = tool::kExitOk;

// Lends the C heap to the resource manager and its mounts through the game's memory interface. The
// name and the number passed with each call are ignored.
class MallocMemory final : public IMemory
{
public:
    // malloc(0) may return null, which a caller could take for a failed allocation, so an empty
    // request gets one byte.
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size ? size : 1); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

// A global, because the resource manager and the mounts are given its address and it has to
// outlive them.
MallocMemory g_memory;

int Usage(const std::string& message)
{
    return tool::UsageError(message);
}

int Refuse(const std::string& file, const std::string& reason)
{
    return tool::Refused(file, reason);
}

int SystemError(const std::string& file, int error)
{
    return tool::FileError(file, host::FilesErrorText(error));
}

// Starts from all ones and flips all bits of the result, the two inversions that zip's CRC-32
// uses.
std::uint32_t ZipCrc(const void* data, std::uint32_t size)
{
    return Crc32(data, size, 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
}

bool ParseMagic(const std::string& text, std::uint16_t* magic)
{
    // Three to six characters are "0x" and one to four digits, so the value is at most 0xFFFF and
    // the narrowing below loses nothing.
    if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    std::uint32_t v = 0;
    for (std::size_t i = 2; i < text.size(); ++i)
    {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // Digits come highest first: "0x1F" gives 1, then 1 * 16 + 15 = 31.
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    *magic = static_cast<std::uint16_t>(v);
    return true;
}

// Serves as a sort predicate. Names that fold the same are ordered by their bytes, so the result
// does not depend on the order in which the system listed them.
int FoldedLess(const std::string& a, const std::string& b)
{
    const int c = host::FilesCompareFolded(a, b);
    return c != 0 ? c < 0 : a < b;
}

// Reads DIR into a tree: per folder the files by folded name, then the sub-folders likewise.
bool ReadTree(const fs::path& dir, PackageTreeFolder* out, std::string* error)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // The error_code forms do not throw for a file system error; a failure ends the loop and is
    // reported just below, so a partly read folder is never packed.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    if (ec)
    {
        *error = dir.string() + ": " + ec.message();
        return false;
    }
    std::vector<std::string> files, folders;
    for (const fs::directory_entry& e : entries)
    {
        const std::string name = e.path().filename().string();
        // symlink_status looks at the link itself and status at what it points to. A link to a
        // file is packed with that file's contents, while a link to a folder is skipped, which
        // also keeps the recursion from running in a circle.
        const fs::file_status link = e.symlink_status(ec);
        const fs::file_status target = e.status(ec);
        if (fs::is_symlink(link))
        {
            if (fs::is_regular_file(target))
                files.push_back(name);
            else
                tool::Warning(e.path().string() + " skipped (link to something other than a file)");
        }
        else if (fs::is_regular_file(link))
            files.push_back(name);
        else if (fs::is_directory(link))
            folders.push_back(name);
        else
            tool::Warning(e.path().string() + " skipped (not a file or folder)");
    }
    // Directory iteration has no fixed order; sorting makes the same tree give the same sequence
    // of files and folders each time.
    std::sort(files.begin(), files.end(), FoldedLess);
    std::sort(folders.begin(), folders.end(), FoldedLess);
    for (const std::string& name : files)
    {
        if (name.find('\\') != std::string::npos)
        {
            *error = (dir / name).string() + ": name contains \"\\\"";
            return false;
        }
        PackageTreeFile f;
        f.name = name;
        if (!host::FilesReadAll((dir / name).string(), &f.data))
        {
            *error = (dir / name).string() + ": " + host::FilesErrorText(host::FilesLastError());
            return false;
        }
        // This is 2 to the power 32, the first size that a 32-bit size field cannot hold.
        if (f.data.size() >= 0x100000000ull)
        {
            *error = (dir / name).string() + ": file of 4 GiB or more";
            return false;
        }
        out->files.push_back(std::move(f));
    }
    for (const std::string& name : folders)
    {
        if (name.find('\\') != std::string::npos)
        {
            *error = (dir / name).string() + ": name contains \"\\\"";
            return false;
        }
        PackageTreeFolder sub;
        sub.name = name;
        // The failing level has already set *error with the full path, so it is passed up
        // unchanged.
        if (!ReadTree(dir / name, &sub, error))
            return false;
        out->folders.push_back(std::move(sub));
    }
    return true;
}

// Folders alone count as nothing, so a tree of empty folders gives 0 and Pack refuses it.
std::size_t CountFiles(const PackageTreeFolder& f)
{
    std::size_t n = f.files.size();
    for (const PackageTreeFolder& s : f.folders)
        n += CountFiles(s);
    return n;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& data)
{
    return host::FilesAtomicReplace(path, data.data(), data.size());
}

// Brings up the file library and the manager with the working directory as the data root.
std::string g_lastAlert;

// Alerts are held back, and a newer one replaces the last; Mount prints what is left once loading
// is over. Text on other channels goes straight to standard error.
void PrintHook(const char* channel, const char* text)
{
    if (std::strcmp(channel, "alert") == 0)
        g_lastAlert = text;
    else
        std::fprintf(stderr, "%s: %s", channel, text);
}

void StartLoader()
{
    // With the working directory as the data root, relative names on the command line are looked
    // up from where the tool was started.
    host::FilesSetDataRoot(host::FilesCurrentDirectory());
    FILESYS_init(64, 0, 64);
    ResourceManager::Reset();
    // The allocator and the print hook are set after the reset and before the first mount, so that
    // mounting already uses both.
    ResourceManager::SetAllocator(&g_memory);
    ResourceManager::SetPrintHook(PrintHook);
}

// The mount may be null when mounting failed; then only the file library is shut down. Otherwise
// the wait lets work started by the unmount finish while the file library is still up.
void StopLoader(FolderMount* mount)
{
    if (mount)
    {
        ResourceManager::UnmountFolder(mount);
        ResourceManager::WaitForLoads();
    }
    FILESYS_shutdown();
}

// The stream options pack and compress share.
bool StreamOptions(const tool::Args& args, CcdEncodeOptions* stream)
{
    stream->literalOnly = args.Has("--literal");
    const std::string* magic = args.Value("--magic");
    if (magic && !ParseMagic(*magic, &stream->magic))
    {
        // The message is printed here and the returned code dropped, so callers have to return
        // kExitUsage themselves.
        tool::BadValue("--magic", *magic, "a number 0xNNNN");
        return false;
    }
    return true;
}

int Pack(const tool::Args& args)
{
    CcdEncodeOptions stream;
    if (!StreamOptions(args, &stream))
        return tool::kExitUsage;
    const std::vector<std::string>& rest = args.operands;
    std::error_code ec;
    if (!fs::is_directory(rest[0], ec))
        return Refuse(rest[0], "not a folder");
    PackageTreeFolder root;
    std::string error;
    if (!ReadTree(rest[0], &root, &error))
        return Refuse(rest[0], error);
    if (CountFiles(root) == 0)
        return Refuse(rest[0], "no files to pack (the game loads no empty package)");
    PackageWriteOptions options;
    options.stream = stream;
    std::vector<std::uint8_t> out;
    // The package is built whole in memory and written last, so a refused tree leaves an existing
    // OUT.ccd as it was.
    if (!PackageWrite(root, options, &out, &error))
        return Refuse(rest[0], error);
    if (!WriteFile(rest[1], out))
        return SystemError(rest[1], host::FilesLastError());
    return kOk;
}

// The two members are independent: a bad result can come with a live mount, as when the loader
// refuses a package, so callers look at both when they clean up.
struct Loaded
{
    FolderMount* mount = nullptr;
    int result = kOk;
};

// Mounts FILE (without ".ccd") and checks the package loader's own outcome.
Loaded LoadPackage(const std::string& file)
{
    Loaded l;
    // A name of just ".ccd" is refused as well, since nothing would be left to mount.
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".ccd") != 0)
    {
        l.result = Usage("the package name must end in \".ccd\"");
        return l;
    }
    std::error_code ec;
    // Checked before StartLoader, so these early returns leave the file library down. Something
    // that exists but is no regular file is reported as a folder.
    if (!fs::is_regular_file(file, ec))
    {
        l.result = SystemError(file, fs::exists(file, ec) ? EISDIR : ENOENT);
        return l;
    }
    StartLoader();
    // MountFolder takes the name without the ending: "data.ccd" is mounted as "data".
    const std::string folder = file.substr(0, file.size() - 4);
    l.mount = ResourceManager::MountFolder("ccdtool", folder.c_str(), &g_memory);
    if (!l.mount)
    {
        l.result = Refuse(file, "cannot be mounted");
        return l;
    }
    ResourceManager::WaitForLoads();
    const cPackageLoaderCcd& ccd = l.mount->ccdLoader;
    // A mount alone proves little, because mounting falls back to a loose folder of the same name
    // or to nothing. The package loader's own status tells whether the package was read, and an
    // empty reason is reported as a missing file.
    if (ccd.Status() != cPackageLoader::kDone)
    {
        if (ccd.Reason()[0])
            l.result = Refuse(file, ccd.Reason());
        else
            l.result = SystemError(file, ENOENT);
    }
    return l;
}

int List(const tool::Args& args)
{
    Loaded l = LoadPackage(args.operands[0]);
    if (l.result == kOk)
    {
        const cPackageLoaderCcd& ccd = l.mount->ccdLoader;
        for (std::uint32_t i = 0; i < ccd.FileCount(); ++i)
        {
            // The table and PathOf share one index. Both belong to the mount, so they are used
            // before StopLoader.
            const FileEntry& e = ccd.Table()[i];
            std::printf("%s\t%u\t%08x\n", ccd.PathOf(i), e.size, ZipCrc(e.data, e.size));
        }
    }
    // The mount can be null although the loader was started, and LoadPackage can also return
    // before starting it; asking the file library covers both cases.
    if (l.mount || FILESYS_isinitialised())
        StopLoader(l.mount);
    return l.result;
}

int Extract(const tool::Args& args)
{
    const std::vector<std::string>& operands = args.operands;
    Loaded l = LoadPackage(operands[0]);
    int result = l.result;
    if (result == kOk)
    {
        const cPackageLoaderCcd& ccd = l.mount->ccdLoader;
        // All paths are checked before the first file is written, since a second file at the same
        // path would replace the first. The count is 0 at the first sight of a path and 1 at the
        // second, which stops the loop.
        std::map<std::string, int> seen;
        for (std::uint32_t i = 0; i < ccd.FileCount() && result == kOk; ++i)
            if (seen[ccd.PathOf(i)]++)
                result = Refuse(operands[0], std::string("two files at ") + ccd.PathOf(i));
        for (std::uint32_t i = 0; i < ccd.FileCount() && result == kOk; ++i)
        {
            const FileEntry& e = ccd.Table()[i];
            const fs::path target = fs::path(operands[1]) / ccd.PathOf(i);
            std::error_code ec;
            // A folder that already exists is no error here, so files sharing one need no special
            // case.
            fs::create_directories(target.parent_path(), ec);
            if (ec)
            {
                result = SystemError(target.parent_path().string(), ec.value());
                break;
            }
            // A failure ends the loop through its condition; files written before it stay on disk.
            if (!host::FilesAtomicReplace(target.string(), e.data, e.size))
                result = SystemError(target.string(), host::FilesLastError());
        }
    }
    if (l.mount || FILESYS_isinitialised())
        StopLoader(l.mount);
    return result;
}

int Mount(const tool::Args& args)
{
    const std::string& folder = args.operands[0];
    StartLoader();
    FolderMount* mount = ResourceManager::MountFolder("ccdtool", folder.c_str(), &g_memory);
    if (!mount)
    {
        FILESYS_shutdown();
        return Refuse(folder, "cannot be mounted");
    }
    ResourceManager::WaitForLoads();
    // The hook only stored the alert, so it has to be printed here to be seen at all.
    if (!g_lastAlert.empty())
        std::fprintf(stderr, "%s", g_lastAlert.c_str());
    // A package that loaded wins over loose files, and "empty" stays when neither gave anything.
    // An empty mount still ends with exit code 0.
    const char* source = "empty";
    if (mount->ccdLoader.Status() == cPackageLoader::kDone)
        source = "package";
    else if (mount->files)
        source = "folder";
    std::printf("source: %s\n", source);
    std::vector<const FileEntry*> order;
    // The list is walked from its head and then reversed, so printing runs from its tail to its
    // head. The pointers lead into the mount and are good until StopLoader.
    for (const FileEntry* e = mount->files; e; e = e->next)
        order.push_back(e);
    std::reverse(order.begin(), order.end());
    for (const FileEntry* e : order)
        std::printf("%s\t%u\t%08x\n", e->name->text, e->size, ZipCrc(e->data, e->size));
    StopLoader(mount);
    return kOk;
}

int Compress(const tool::Args& args)
{
    CcdEncodeOptions options;
    if (!StreamOptions(args, &options))
        return tool::kExitUsage;
    const std::vector<std::string>& rest = args.operands;
    std::vector<std::uint8_t> in, out;
    if (!host::FilesReadAll(rest[0], &in))
        return SystemError(rest[0], host::FilesLastError());
    std::string error;
    // Input and output are both held whole in memory, and OUT is touched only after the encoder
    // has succeeded.
    if (!CcdEncode(in, options, &out, &error))
        return Refuse(rest[0], error);
    if (!WriteFile(rest[1], out))
        return SystemError(rest[1], host::FilesLastError());
    return kOk;
}

// A regular file's bytes mapped read-only (a view over the page cache, no copy); other files, or a
// file the system will not map, read whole into memory.
class InputBytes
{
public:
    ~InputBytes()
    {
        // Only a mapping has to be given back by hand; bytes read into m_read free themselves.
        if (m_view)
            ::munmap(m_view, m_size);
    }
    // False with the file layer's last error set.
    bool Open(const std::string& path)
    {
        struct stat st;
        // An empty file cannot be mapped, as mmap refuses a length of 0, so it takes the reading
        // path below. So does a missing file, which lets FilesReadAll set the error that callers
        // report.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
            {
                const auto size = static_cast<std::size_t>(st.st_size);
                // The mapping stays valid after its descriptor is closed. MAP_POPULATE asks for
                // the pages to be read in at once instead of on first use.
                void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
                ::close(fd);
                if (view != MAP_FAILED)
                {
                    m_view = view;
                    m_size = size;
                    return true;
                }
            }
        }
        return host::FilesReadAll(path, &m_read);
    }
    const std::uint8_t* Data() const
    {
        // A non-null view decides for both Data and Size, so the two always describe the same
        // bytes.
        return m_view ? static_cast<const std::uint8_t*>(m_view) : m_read.data();
    }
    std::size_t Size() const { return m_view ? m_size : m_read.size(); }

private:
    void* m_view = nullptr;
    std::size_t m_size = 0;
    std::vector<std::uint8_t> m_read;
};

int Decompress(const tool::Args& args)
{
    std::uint64_t chunk = 32768, blockSize = 65536;
    // The parser enforces the upper bound; zero needs its own test, because a chunk of 0 bytes
    // would never move the offset and the loop would not end.
    if (const std::string* v = args.Value("--chunk");
        v && (!tool::ParseUnsigned(*v, 32768, &chunk) || chunk == 0))
        return tool::BadValue("--chunk", *v, "a number from 1 to 32768");
    if (const std::string* v = args.Value("--block");
        v && (!tool::ParseUnsigned(*v, 0x7FFFFFFF, &blockSize) || blockSize == 0))
        return tool::BadValue("--block", *v, "a number from 1 to 2147483647");
    const std::vector<std::string>& rest = args.operands;
    InputBytes in;
    if (!in.Open(rest[0]))
        return SystemError(rest[0], host::FilesLastError());

    PackageDecompressor d;
    d.Reset();
    // Each output block is written out as soon as it is full, from the one block buffer, into the
    // replacement of OUT: no buffer of the whole output, and OUT is untouched unless all went well.
    const std::size_t block = static_cast<std::size_t>(blockSize);
    // The block may be close to 2 GiB, so the allocation returns null instead of throwing and the
    // failure gets a message of its own.
    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[block]);
    if (!buffer)
        return tool::Failure("no memory for an output block of " + std::to_string(block) + " bytes");
    host::FilesReplacement out;
    if (!out.Open(rest[1]))
        return SystemError(rest[1], host::FilesLastError());
    std::uint64_t produced = 0;
    d.SetOutput(buffer.get(), static_cast<std::uint32_t>(block));
    std::size_t offset = 0;
    while (!d.Ended() && !d.Failed())
    {
        // Reached only while the decoder still wants input, so running out of bytes here means
        // that the stream was cut short.
        if (offset >= in.Size())
            return Refuse(rest[0], "stream ends before its end command");
        // The unconsumed input and the next chunk lie side by side in the file's bytes already.
        const std::size_t n = std::min<std::size_t>(chunk, in.Size() - offset);
        // The pointer steps back over the bytes the decoder left unread. With chunks of 32768 and
        // 3 bytes left over, the second feed starts at 32765 and is 32771 bytes long.
        d.SetInput(in.Data() + offset - d.available, static_cast<std::uint32_t>(d.available + n));
        offset += n;
        // One chunk can fill several blocks, so Run is repeated until it returns false. A full
        // block is written and the buffer handed back before that result is acted on, so none is
        // lost when both happen at once.
        while (true)
        {
            const bool full = d.Run();
            if (d.outputWanted == 0)
            {
                if (!out.Write(buffer.get(), block))
                    return SystemError(rest[1], host::FilesLastError());
                produced += block;
                d.SetOutput(buffer.get(), static_cast<std::uint32_t>(block));
            }
            if (!full)
                break;
        }
        if (d.Failed())
            return Refuse(rest[0], "repeat reaches before the data produced or beyond the window");
    }
    // What the last block holds is its size less the room still free. For 70000 bytes in blocks of
    // 65536, one full block is written, 61072 bytes stay free and 4464 are left to write. A stream
    // that ends exactly on a block boundary leaves 0.
    const std::size_t last = block - d.outputWanted;
    if (!out.Write(buffer.get(), last))
        return SystemError(rest[1], host::FilesLastError());
    produced += last;
    // A wrong size field is only warned about; the output is kept and committed all the same.
    if (d.totalSize != produced)
        tool::Warning("size field " + std::to_string(d.totalSize) + " differs from the " +
                      std::to_string(produced) + " bytes produced");
    // OUT is replaced only at this point; each earlier return leaves the replacement uncommitted.
    if (!out.Commit())
        return SystemError(rest[1], host::FilesLastError());
    return kOk;
}

// Used by both pack and compress, which read them through StreamOptions; a row added here needs
// handling there.
const tool::Option kStreamOptions[] = {
    {"--literal", nullptr, "store literals only, no repeats"},
    {"--magic", "0xNNNN", "the stream header's magic (default 0x15FB)"},
};
const tool::Option kDecompressOptions[] = {
    {"--chunk", "N", "feed the input in chunks of N bytes (1-32768, default 32768)"},
    {"--block", "N", "decode into output blocks of N bytes (default 65536)"},
};

// The least and most operands are equal in each row, so the handlers index operands[0] and
// operands[1] without checking the count themselves.
const tool::Command kCommands[] = {
    {"pack", "DIR OUT.ccd", "packs the files under DIR (per folder: files by folded name, then sub-folders)",
     kStreamOptions, 2, 2, Pack},
    {"list",
     "FILE.ccd",
     "one line per file: path inside the package, tab, size, tab, CRC-32 (8 hex digits)",
     {},
     1,
     1,
     List},
    {"extract",
     "FILE.ccd OUTDIR",
     "writes each file under OUTDIR (created when missing) at its path inside",
     {},
     2,
     2,
     Extract},
    {"mount",
     "FOLDER",
     "mounts FOLDER as the game does (FOLDER.ccd, else the loose folder, else empty); prints the "
     "source, then each registered file as list does",
     {},
     1,
     1,
     Mount},
    {"compress", "IN OUT", "writes IN as one stream with header", kStreamOptions, 2, 2, Compress},
    {"decompress", "IN OUT", "decodes a stream fed in chunks into output blocks", kDecompressOptions, 2, 2,
     Decompress},
};

const tool::ToolTable kTool = {
    "ccdtool",
    "Builds, lists, extracts and mounts .ccd packages, and runs the stream coder, through the game's own\n"
    "resource manager, file workers, package loader and decompressor.",
    kCommands,
};

} // namespace

int main(int argc, char** argv)
{
    return tool::RunTool(kTool, argc, argv);
}
