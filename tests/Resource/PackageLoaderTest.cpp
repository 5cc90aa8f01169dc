// ctest label: files
#include "Resource/ResourceTestFixture.h"

#include "LowLevel/Print.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Three files in a single folder. Tests rely on the order and the count: patches address names and
// records by index 0 to 2, and a file count of 4 is one too many.
PackageTreeFolder SmallTree()
{
    return FlatTree({{"a.txt", "alpha alpha alpha alpha"}, {"b.bin", "bravo"}, {"c.cli", "echo charlie"}});
}

// Writes v with the low byte first: 60000 is 0xEA60 and becomes 60 EA 00 00. The caller must leave
// four bytes at that position, as the index is not checked.
void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class PackageLoaderTest : public ResourceTest
{
};

TEST_F(PackageLoaderTest, PackageWinsOverTheLooseFolder)
{
    WritePackage("pkg", SmallTree());
    folder.Write("pkg/loose.txt", "loose");
    // This request comes before the mount, so it has to wait and be served once the package
    // registers a.txt.
    RecordingRequest early;
    Submit(early, "cat", "a.txt");
    FolderMount* m = MountAndWait("cat", "pkg");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ccdLoader.Status(), cPackageLoader::kDone);
    // loose.txt is missing from the list, which shows that the folder beside the package was not
    // read.
    EXPECT_EQ(Registered(m), (std::vector<std::string>{"a.txt", "b.bin", "c.cli"}));
    EXPECT_EQ(early.contents, "alpha alpha alpha alpha");
    RecordingRequest late;
    Submit(late, "CAT", "B.BIN"); // names fold
    // Nothing waits between Submit and this check: a request for a file already registered is
    // served at once.
    EXPECT_EQ(late.loads, 1);
    EXPECT_EQ(late.contents, "bravo");
    Unmount(m);
    // Unmounting takes the data away from requests that hold it, and each must be told exactly
    // once.
    EXPECT_EQ(early.unloads, 1);
    EXPECT_EQ(heap.Live(), 0u);
}

// Malformed packages are refused with a reason on "alert" and the loose folder loads instead.
TEST_F(PackageLoaderTest, MalformedPackagesFallBack)
{
    // One way to spoil a package: setup changes the write options, and reason is a part of the
    // text the loader must give.
    struct Case
    {
        const char* name;
        std::function<void(PackageWriteOptions&)> setup;
        const char* reason;
    };
    const PackageTreeFolder tree = SmallTree();
    PackageLayout layout;
    {
        Bytes b;
        PackageWrite(tree, {}, &b, nullptr, &layout);
    }
    // Turns a function that edits the finished bytes into a setup step. It is captured by value
    // because the returned lambda outlives the parameter.
    auto patch = [](std::function<void(Bytes&, const PackageLayout&)> f)
    { return [f](PackageWriteOptions& o) { o.patch = f; }; };
    // Entries that set an option make the writer store a false field or another data section;
    // those using patch edit the finished bytes, with the layout telling where names, records and
    // nodes lie. Each package has one kind of damage, so the reason names the check that caught
    // it.
    std::vector<Case> cases = {
        {"under 32 bytes", patch([](Bytes& b, const PackageLayout&) { b.resize(20); }), "short header"},
        {"directory size 32769", [](PackageWriteOptions& o) { o.directorySize = 32769; }, "out of range"},
        {"directory size 39", [](PackageWriteOptions& o) { o.directorySize = 39; }, "out of range"},
        {"directory past the end",
         patch([](Bytes& b, const PackageLayout& l) { b.resize(l.directorySize - 5); }), "short directory"},
        {"file count 0", [](PackageWriteOptions& o) { o.fileCount = 0; }, "file count 0"},
        {"compressed 0", [](PackageWriteOptions& o) { o.compressed = 0; }, "not compressed"},
        {"count above the records", [](PackageWriteOptions& o) { o.fileCount = 4; }, "above"},
        {"name offset outside",
         patch([](Bytes& b, const PackageLayout& l) { Put32(b, l.recordOffsets[1], 60000); }),
         "bad file name"},
        {"name without NUL",
         patch([](Bytes& b, const PackageLayout& l)
               { std::memset(b.data() + l.nameOffsets[2], 'x', l.directorySize - l.nameOffsets[2]); }),
         "bad file name"},
        {"empty name", patch([](Bytes& b, const PackageLayout& l) { b[l.nameOffsets[0]] = 0; }),
         "bad file name"},
        {"name \".\"",
         patch([](Bytes& b, const PackageLayout& l) { std::memcpy(b.data() + l.nameOffsets[1], ".\0", 2); }),
         "bad file name"},
        {"name \"..\"",
         patch([](Bytes& b, const PackageLayout& l) { std::memcpy(b.data() + l.nameOffsets[1], "..\0", 3); }),
         "bad file name"},
        {"name with /", patch([](Bytes& b, const PackageLayout& l) { b[l.nameOffsets[0] + 1] = '/'; }),
         "bad file name"},
        {"node outside", patch([](Bytes& b, const PackageLayout&) { Put32(b, 36, 0x7FFFFFF0); }), "outside"},
        {"records outside",
         patch([](Bytes& b, const PackageLayout& l) { Put32(b, l.nodeOffsets[0] + 8, 0x10000000); }),
         "outside"},
        {"data shorter than its size",
         patch([](Bytes& b, const PackageLayout&) { b.erase(b.end() - 3, b.end()); }), "short data"},
        {"data size 0 with files", [](PackageWriteOptions& o) { o.dataSize = 0; }, "before the last file"},
        {"end command before the last file",
         [](PackageWriteOptions& o)
         { o.dataSection = CcdStreamBuilder().Header(0x15FB, 4).Literals(FilesBytes("abcd")).End().Bytes(); },
         "before the last file"},
        {"repeat beyond the data produced",
         [](PackageWriteOptions& o)
         {
             // Only four bytes exist when the repeat asks for offset 9, so its source would begin
             // five bytes before the data.
             o.dataSection =
                 CcdStreamBuilder().Header(0x15FB, 40).Literals(FilesBytes("abcd")).Copy2(5, 9).End().Bytes();
         },
         "repeat"},
    };
    folder.Write("pkg/loose.txt", "loose");
    for (const Case& c : cases)
    {
        PackageWriteOptions options;
        options.strict = false;
        c.setup(options);
        WritePackage("pkg", tree, options);
        // Created before the mount and anew for each case, so it sees the loader's messages and
        // the count below belongs to this package alone.
        FilesPrintCapture prints;
        FolderMount* m = MountAndWait("cat", "pkg");
        ASSERT_NE(m, nullptr) << c.name;
        // The package loader keeps its failed status and reason even though the mount goes on to
        // load the loose folder.
        EXPECT_EQ(m->ccdLoader.Status(), cPackageLoader::kFailed) << c.name;
        EXPECT_NE(std::string(m->ccdLoader.Reason()).find(c.reason), std::string::npos)
            << c.name << ": " << m->ccdLoader.Reason();
        EXPECT_EQ(Registered(m), std::vector<std::string>{"loose.txt"}) << c.name;
        const auto alerts = prints.On("alert");
        ASSERT_EQ(alerts.size(), 1u) << c.name;
        EXPECT_NE(alerts[0].find("pkg.ccd"), std::string::npos);
        // The mount must be gone before the heap is checked, since the loose file it loaded still
        // occupies memory until then.
        Unmount(m);
        EXPECT_EQ(heap.Live(), 0u) << c.name;
    }
}

// A node that links to itself or to an ancestor is refused without recursion.
TEST_F(PackageLoaderTest, NodeCyclesAreRefused)
{
    PackageTreeFolder tree = SmallTree();
    PackageTreeFolder sub = FlatTree({{"d.txt", "delta"}});
    sub.folders.push_back(FlatTree({{"e.txt", "echo"}}));
    sub.folders[0].name = "deeper";
    sub.name = "sub";
    // push_back stores a copy, so sub needs its name and its own sub-folder before this line;
    // later changes would not reach the tree.
    tree.folders.push_back(sub);
    // Node 1 is sub, the direct parent of "deeper", and node 0 is the root, two levels up. Either
    // link would send a plain walk round for ever.
    for (int target : {1, 0})
    {
        PackageWriteOptions options;
        options.patch = [target](Bytes& b, const PackageLayout& l)
        {
            // The link of "deeper" (third link) points back at sub (itself's parent) or the root.
            Put32(b, l.linkOffsets[2] + 4, l.nodeOffsets[target]);
        };
        WritePackage("pkg", tree, options);
        FilesPrintCapture prints;
        FolderMount* m = MountAndWait("cat", "pkg");
        EXPECT_EQ(m->ccdLoader.Status(), cPackageLoader::kFailed);
        EXPECT_STREQ(m->ccdLoader.Reason(), "folder node reached twice");
        Unmount(m);
    }
}

// Sub-folder files register by their own names; the loose loader of the same tree takes only the
// top-level files.
TEST_F(PackageLoaderTest, NestedPackagesAndTrailingData)
{
    PackageTreeFolder tree = FlatTree({{"top.txt", "top"}});
    // empty.dat has no bytes in the data section, but it must still be registered as a file.
    PackageTreeFolder sub = FlatTree({{"inner.txt", "inner"}, {"empty.dat", ""}});
    sub.name = "Sub";
    tree.folders.push_back(sub);
    PackageWriteOptions options;
    options.trailingBytes = 40 * 1024;
    WritePackage("pkg", tree, options);
    FolderMount* m = MountAndWait("cat", "pkg");
    EXPECT_EQ(m->ccdLoader.Status(), cPackageLoader::kDone);
    // Files of the top folder come first, then those of Sub, and the names carry no folder part.
    EXPECT_EQ(Registered(m), (std::vector<std::string>{"top.txt", "inner.txt", "empty.dat"}));
    // The folder is not lost: index 1, the second file, still gives its path inside the package,
    // joined with a forward slash.
    EXPECT_STREQ(m->ccdLoader.PathOf(1), "Sub/inner.txt");
    Unmount(m);

    folder.Write("loose/top.txt", "top");
    folder.Write("loose/Sub/inner.txt", "inner");
    // The package loader registered inner.txt from the same kind of tree; the loose loader must
    // leave it out.
    m = MountAndWait("cat", "loose");
    EXPECT_EQ(Registered(m), std::vector<std::string>{"top.txt"});
    Unmount(m);
    EXPECT_EQ(heap.Live(), 0u);
}

// The first file reaches its request while later chunks are still held at the gate.
TEST_F(PackageLoaderTest, FilesArriveWhileTheDataStreams)
{
    FilesTestDouble fs;
    fs.SetUnit(1 << 20);
    Bytes noise;
    std::uint32_t x = 1;
    for (int i = 0; i < 100 * 1024; ++i)
    {
        x = x * 214013u + 2531011u;
        noise.push_back(static_cast<std::uint8_t>(x >> 16));
    }
    PackageTreeFolder tree = FlatTree({{"first.txt", "the first file"}});
    tree.files.push_back({"noise.bin", noise});
    PackageWriteOptions options;
    // Without copies the noise takes at least its 102,400 bytes in the stream, so the data needs
    // more than one chunk and a later one can be held back.
    options.stream.literalOnly = true;
    WritePackage("pkg", tree, options);
    RecordingRequest first, second;
    Submit(first, "cat", "first.txt");
    Submit(second, "cat", "noise.bin");
    // The gate is closed before mounting, so that even the first read is caught and the steps
    // below can be counted from zero.
    fs.CloseGate();
    // The mount is started without waiting, because a wait for its loads could not finish while
    // the gate holds the reads.
    FolderMount* m = ResourceManager::MountFolder("cat", "pkg", &heap);
    // Header, directory and the first data chunk pass; the second chunk stays held. A package that
    // could not be written (a full disk) never reaches the gate: fail instead of waiting for ever.
    const auto heldBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int passed = 0;
    for (; passed < 3; ++passed)
    {
        // Update has to keep running here: the loader needs it to get from one finished read to
        // asking for the next.
        while (!fs.WaitHeldFor(1) && std::chrono::steady_clock::now() < heldBy)
            ResourceManager::Update();
        if (std::chrono::steady_clock::now() >= heldBy)
            break;
        fs.Step();
    }
    if (passed < 3)
    {
        // FAIL leaves the function, so everything is wound up first. The gate opens before the
        // wait, which would otherwise hang on a held read, and the unmount comes while both
        // requests still exist.
        fs.OpenGate();
        ResourceManager::WaitForLoads();
        Unmount(m);
        FAIL() << "read " << passed << " never reached the gate";
    }
    // A fresh limit of 30 seconds, independent of the one for the gate. Decoding and delivery may
    // need several updates after the chunk has been read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (first.loads == 0 && std::chrono::steady_clock::now() < deadline)
    {
        ResourceManager::Update();
        std::this_thread::yield();
    }
    EXPECT_EQ(first.loads, 1);
    EXPECT_EQ(first.contents, "the first file");
    // Together with the checks above this shows streaming: one file is complete while the other
    // still lacks data behind the gate.
    EXPECT_EQ(second.loads, 0);
    fs.OpenGate();
    ResourceManager::WaitForLoads();
    EXPECT_EQ(second.loads, 1);
    EXPECT_EQ(second.size, noise.size());
    // The noise crosses chunk boundaries, so a byte lost or doubled where two chunks meet would
    // show up here.
    EXPECT_EQ(std::memcmp(second.data, noise.data(), noise.size()), 0);
    Unmount(m);
}

// Mounting and at once unmounting a damaged package frees everything and writes nothing freed.
TEST_F(PackageLoaderTest, DamagedPackageReleasesEverything)
{
    PackageWriteOptions options;
    // The last two bytes are missing, so the header and directory are intact and the damage lies
    // at the end of the data.
    options.patch = [](Bytes& b, const PackageLayout&) { b.erase(b.end() - 2, b.end()); };
    WritePackage("pkg", SmallTree(), options);
    // The count is taken before the mount, so the comparison at the end covers whatever mounting
    // and unmounting allocate.
    const std::size_t before = heap.Live();
    FilesPrintCapture prints;
    FolderMount* m = ResourceManager::MountFolder("cat", "pkg", &heap);
    // The unmount may arrive while reads are still under way. The blocks they write into have to
    // outlive them, so the heap is only checked after WaitForLoads; m is not used again.
    ResourceManager::UnmountFolder(m);
    ResourceManager::WaitForLoads();
    EXPECT_EQ(heap.Live(), before);
    EXPECT_FALSE(heap.sawBadFree);
}

// A heap that cannot hold the blocks: the loaders free what they took and report it.
TEST_F(PackageLoaderTest, HeapExhaustion)
{
    WritePackage("pkg", SmallTree());
    folder.Write("pkg/loose.txt", "loose");
    // Each value stops the loaders at another stage, so the release of partly taken memory is
    // tried with different amounts in hand.
    for (long failFrom : {1L, 2L, 3L})
    {
        FilesTestMemory small;
        small.FailFrom(failFrom);
        FilesPrintCapture prints;
        // Mounted directly to pass this round's own heap. The heap is local to the loop body, so
        // the mount has to be gone before the round ends.
        FolderMount* m = ResourceManager::MountFolder("cat", "pkg", &small);
        ResourceManager::WaitForLoads();
        ASSERT_NE(m, nullptr);
        // Loading counts as over even when memory ran out; a mount left in a pending state would
        // keep its user waiting.
        EXPECT_EQ(m->state, FolderMount::kLoaded);
        EXPECT_FALSE(prints.On("alert").empty());
        small.FailFrom(-1);
        Unmount(m);
        EXPECT_EQ(small.Live(), 0u);
    }
}

// An unreadable loose file is left out with a message; the files after it still load. A file
// that cannot be opened stops the loader.
TEST_F(PackageLoaderTest, UnreadableLooseFiles)
{
    FilesTestDouble fs;
    folder.Write("dir/a.txt", "a");
    folder.Write("dir/bad.txt", "bad");
    folder.Write("dir/c.txt", "c");
    // Only reading bad.txt fails. It lies between a.txt and c.txt, so c.txt arriving shows that
    // the loader went on past it.
    fs.FailRead("bad.txt");
    FilesPrintCapture prints;
    FolderMount* m = MountAndWait("cat", "dir");
    EXPECT_EQ(m->dirLoader.Status(), cPackageLoader::kDone);
    EXPECT_EQ(Registered(m), (std::vector<std::string>{"a.txt", "c.txt"}));
    ASSERT_EQ(prints.On("file").size(), 1u);
    EXPECT_NE(prints.On("file")[0].find("bad.txt"), std::string::npos);
    Unmount(m);

    // The earlier read failure still applies; now c.txt cannot be opened either, which ends the
    // loader with a failure instead of a skipped file.
    fs.FailOpen("c.txt");
    m = MountAndWait("cat", "dir");
    EXPECT_EQ(m->dirLoader.Status(), cPackageLoader::kFailed);
    // A file registered before the loader stopped stays available.
    EXPECT_EQ(Registered(m), std::vector<std::string>{"a.txt"});
    Unmount(m);
    EXPECT_EQ(heap.Live(), 0u);
}

// Names that differ only in case are one game name: the folder reads the first listed, by its own
// name, says so once, and drops the rest.
TEST_F(PackageLoaderTest, LooseNamesThatDifferOnlyInCaseAreReadOnceWithOneLine)
{
    // The two contents differ in length as well as in text, so taking the name from one file and
    // the size or data from the other would be noticed.
    folder.Write("dir/a.SKL", "upper");
    folder.Write("dir/a.skl", "lower case");
    folder.Write("dir/B.txt", "b1");
    folder.Write("dir/b.TXT", "b2");
    folder.Write("dir/c.txt", "c");
    FilesPrintCapture prints;
    RecordingRequest a, b;
    FolderMount* m = MountAndWait("cat", "dir");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->dirLoader.Status(), cPackageLoader::kDone);
    Submit(a, "cat", "a.skl");
    Submit(b, "cat", "b.txt");
    EXPECT_EQ(a.contents, "upper") << "the first listed";
    EXPECT_EQ(b.contents, "b1");
    // Five files on disk fold into three names: one each for the a, b and c files.
    EXPECT_EQ(Registered(m).size(), 3u);
    // Two pairs collide but only one line appears: it names the first pair and counts the other as
    // "1 more".
    ASSERT_EQ(prints.On("alert").size(), 1u);
    EXPECT_NE(prints.On("alert")[0].find("dir: a.SKL and a.skl differ only in case; a.SKL is read (1 more"),
              std::string::npos)
        << prints.On("alert")[0];
    EXPECT_TRUE(prints.On("file").empty()) << "nothing failed to read";
    Unmount(m);
    EXPECT_EQ(heap.Live(), 0u);
}

// Every truncation and 2,000 single-byte changes of a small package load or are refused, never
// crash, hang or leak; changes of the bytes the loader does not read change nothing.
TEST_F(PackageLoaderTest, Mutations)
{
    const PackageTreeFolder tree = SmallTree();
    Bytes good;
    ASSERT_TRUE(PackageWrite(tree, {}, &good));
    FilesPrintCapture prints;
    // Mounts the given bytes as a package and returns whether it loaded, with the contents of its
    // files. The list stays empty after a refusal, so two results can be compared as a whole.
    auto load = [&](const Bytes& bytes)
    {
        folder.Write("pkg.ccd", bytes);
        FolderMount* m = MountAndWait("cat", "pkg");
        const bool loaded = m->ccdLoader.Status() == cPackageLoader::kDone;
        std::vector<std::string> contents;
        // The contents are copied into strings here because the table and its data go away with
        // the unmount below.
        if (loaded)
            for (std::uint32_t i = 0; i < m->ccdLoader.FileCount(); ++i)
                contents.emplace_back(static_cast<const char*>(m->ccdLoader.Table()[i].data),
                                      m->ccdLoader.Table()[i].size);
        Unmount(m);
        EXPECT_EQ(heap.Live(), 0u);
        return std::make_pair(loaded, contents);
    };
    const auto reference = load(good);
    ASSERT_TRUE(reference.first);
    // The full length is left out, so every file tried lacks at least its last byte, and length 0
    // is an empty file.
    for (std::size_t n = 0; n < good.size(); ++n)
    {
        const auto r = load(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
        EXPECT_FALSE(r.first) << "truncated to " << n;
    }
    // A fixed seed gives the same positions and masks in every run, so a failure can be repeated.
    std::uint32_t x = 1;
    auto next = [&]
    {
        x = x * 214013u + 2531011u;
        return (x >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 2000; ++i)
    {
        Bytes bad = good;
        const std::size_t at = next() % bad.size();
        // The mask runs from 1 to 255, so the result always differs from the intact file in
        // exactly one byte.
        bad[at] = static_cast<std::uint8_t>(bad[at] ^ (1 + next() % 255));
        const auto r = load(bad);
        // Bytes 0 to 7 and 24 to 31 are the ones the loader ignores, so the result must equal the
        // reference. A change elsewhere may be refused or may load with other contents; there only
        // the unmount and the empty heap inside load are checked.
        if (at < 8 || (at >= 24 && at < 32))
        {
            EXPECT_EQ(r, reference) << "byte " << at;
        }
    }
}

// Channel prints through the low-level console device, with "file" enabled as PRINT_CHANNEL
// would; the module starts again from the environment afterwards.
class PrintChannelCapture
{
public:
    PrintChannelCapture()
    {
        // The list is shared by all captures, so lines from an earlier one are dropped first.
        Prints().clear();
        const char* was = std::getenv("PRINT_CHANNEL");
        m_had = was != nullptr;
        // The text is copied, because setenv below may invalidate the pointer that getenv
        // returned.
        if (was)
            m_was = was;
        // The order matters: the module is shut down, the variable set, and only then is it
        // started, so that it reads the new value. The output function goes in last and the
        // previous one is kept for the destructor.
        PRINT_shutdown();
        setenv("PRINT_CHANNEL", "file", 1);
        PRINT_init();
        m_previous = PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, Output);
    }
    ~PrintChannelCapture()
    {
        PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, m_previous);
        // A variable that was not set is removed again instead of being left empty, since the two
        // are different states for a reader of the environment.
        if (m_had)
            setenv("PRINT_CHANNEL", m_was.c_str(), 1);
        else
            unsetenv("PRINT_CHANNEL");
        PRINT_shutdown();
    }
    // The device takes a plain function without an object, so the lines go into this static list.
    // Two captures at once would therefore mix their output.
    static std::vector<std::pair<int, std::string>>& Prints()
    {
        static std::vector<std::pair<int, std::string>> prints;
        return prints;
    }

private:
    static void Output(int channel, const char* text) { Prints().emplace_back(channel, text); }
    PRINT_OUTPUT m_previous = nullptr;
    bool m_had = false;
    std::string m_was;
};

// Without a hook the loaders' texts reach the game's print channels: a refused package on
// "alert", an unreadable loose file on "file".
TEST_F(PackageLoaderTest, MessagesUseThePrintChannels)
{
    FilesTestDouble fs;
    // 20 bytes are too few for the 32-byte header, so the package is refused and the loader turns
    // to the loose folder.
    folder.Write("pkg.ccd", Bytes(20, 0));
    folder.Write("pkg/a.txt", "a");
    folder.Write("pkg/bad.txt", "bad");
    fs.FailRead("bad.txt");
    PrintChannelCapture capture;
    FolderMount* m = MountAndWait("cat", "pkg");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Registered(m), std::vector<std::string>{"a.txt"});
    // Copied into a string before the unmount, because the text belongs to the loader inside the
    // mount.
    const std::string reason = m->ccdLoader.Reason();
    EXPECT_EQ(reason, "short header");
    Unmount(m);
    std::vector<std::pair<int, std::string>> lines;
    // Other channels may print during the mount too; only the two under test are kept, in the
    // order they arrived.
    for (const auto& [channel, text] : PrintChannelCapture::Prints())
        if (channel == PRINT_ALERT || channel == PRINT_FILE)
            lines.emplace_back(channel, text);
    ASSERT_EQ(lines.size(), 2u);
    // The refusal comes first because the loose folder is read only after the package has failed.
    EXPECT_EQ(lines[0].first, PRINT_ALERT);
    EXPECT_EQ(lines[0].second, "pkg.ccd refused: " + reason + "\n");
    EXPECT_EQ(lines[1].first, PRINT_FILE);
    // bad.txt holds three bytes and its read delivers none, hence "0 of 3". The message joins
    // folder and file with a backslash.
    EXPECT_NE(lines[1].second.find("pkg\\bad.txt: read 0 of 3 bytes, left out"), std::string::npos);
}

} // namespace
