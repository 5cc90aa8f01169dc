// ccdtool checked from outside: exit status, standard output and standard error.
#include "datawriters/CcdEncoder.h"
#include "datawriters/PackageWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The status comes from the shell that ran the tool: -1 means the shell itself did not exit
// normally, while a tool killed by a signal shows as a status above 128.
struct ToolRun
{
    int status;
    std::string out;
    std::string err;
};

// A file that is missing or cannot be opened reads as an empty string, so comparing with "" does
// not prove that the file exists.
std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CcdTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so it needs a writable buffer of its own, not a
        // literal.
        std::string pattern = (fs::temp_directory_path() / "ccdtool-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(dir); }

    // The arguments reach the shell unquoted, so it splits them at spaces and a name with special
    // characters must bring its own quotes. The cd makes relative names resolve in the test's
    // folder and keeps messages short enough to compare exactly. Each run overwrites out.txt and
    // err.txt; the returned copies stay valid.
    ToolRun Tool(const std::string& args)
    {
        const std::string cmd =
            "cd '" + dir.string() + "' && '" CCDTOOL_PATH "' " + args + " >out.txt 2>err.txt";
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir / "out.txt"), Slurp(dir / "err.txt")};
    }

    void Write(const std::string& name, const Bytes& data)
    {
        // Creating the parents lets a name such as "bad/loose.txt" make its folder too.
        fs::create_directories((dir / name).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the bytes are written
        // out before the next tool run starts.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    fs::path dir;
};

Bytes B(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The expected listings depend on these lengths: 17 bytes for a.txt, 5 for b.txt and 7 for c.txt,
// 29 in all. The patches below also pick names and links by index, so adding or reordering entries
// can move them to another target.
PackageTreeFolder Tree()
{
    PackageTreeFolder root;
    root.files.push_back({"a.txt", B("alpha alpha alpha")});
    root.files.push_back({"b.txt", B("bravo")});
    PackageTreeFolder sub;
    sub.name = "sub";
    sub.files.push_back({"c.txt", B("charlie")});
    root.folders.push_back(sub);
    return root;
}

// Stores v low byte first: 99999 (0x1869F) becomes 9F 86 01 00. The caller must make sure that
// four bytes exist at that position.
void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Each case gives a package one defect, then expects list and extract to refuse it and mount to
// fall back to the loose folder.
TEST_F(CcdTool, MalformedPackagesAreRefused)
{
    struct Case
    {
        // The name is more than a label: the loop compares it to choose a larger tree for one
        // case, so rename it in both places.
        const char* name;
        std::function<void(PackageWriteOptions&)> setup;
    };
    // Turns a byte edit into a setup function. The edit is captured by value because the setup
    // runs after this call has returned.
    auto patch = [](std::function<void(Bytes&, const PackageLayout&)> f)
    { return [f](PackageWriteOptions& o) { o.patch = f; }; };
    const std::vector<Case> cases = {
        {"under 32 bytes", patch([](Bytes& b, const PackageLayout&) { b.resize(20); })},
        {"directory size 32769", [](PackageWriteOptions& o) { o.directorySize = 32769; }},
        {"directory size 39", [](PackageWriteOptions& o) { o.directorySize = 39; }},
        {"directory past the end",
         patch([](Bytes& b, const PackageLayout& l) { b.resize(l.directorySize - 1); })},
        {"file count 0", [](PackageWriteOptions& o) { o.fileCount = 0; }},
        {"compressed 0", [](PackageWriteOptions& o) { o.compressed = 0; }},
        {"count above the records", [](PackageWriteOptions& o) { o.fileCount = 9; }},
        {"offset outside",
         patch([](Bytes& b, const PackageLayout& l) { Put32(b, l.recordOffsets[0], 99999); })},
        {"name without NUL",
         patch([](Bytes& b, const PackageLayout& l)
               { std::memset(b.data() + l.nameOffsets[2], 'x', l.directorySize - l.nameOffsets[2]); })},
        {"empty name", patch([](Bytes& b, const PackageLayout& l) { b[l.nameOffsets[0]] = 0; })},
        {"dot name",
         patch([](Bytes& b, const PackageLayout& l) { std::memcpy(b.data() + l.nameOffsets[0], ".\0", 2); })},
        {"dot-dot folder", patch(
                               [](Bytes& b, const PackageLayout& l)
                               {
                                   // The folder's name is found through its link, whose first two
                                   // bytes hold the name's position, low byte first: 34 01 would
                                   // mean 0x134.
                                   const std::uint32_t name =
                                       b[l.linkOffsets[1]] | (b[l.linkOffsets[1] + 1] << 8);
                                   // Two dots and a NUL cover exactly the three letters of "sub",
                                   // so no neighbouring name changes.
                                   std::memcpy(b.data() + name, "..\0", 3);
                               })},
        {"slash in a name", patch([](Bytes& b, const PackageLayout& l) { b[l.nameOffsets[1]] = '/'; })},
        {"node links to itself",
         patch([](Bytes& b, const PackageLayout& l) { Put32(b, l.linkOffsets[1] + 4, l.nodeOffsets[0]); })},
        {"data shorter than its size", patch([](Bytes& b, const PackageLayout&) { b.pop_back(); })},
        {"end command before the last file", [](PackageWriteOptions& o)
         { o.dataSection = CcdStreamBuilder().Header(0x15FB, 4).Literals(B("abcd")).End().Bytes(); }},
        {"data size 0", [](PackageWriteOptions& o) { o.dataSize = 0; }},
        {"offset beyond the data",
         [](PackageWriteOptions& o) {
             // Only 4 bytes have been produced when the copy reaches back 100. The stream's 4 + 30
             // bytes stay below the 40 it claims, so the size is not at fault.
             o.dataSection =
                 CcdStreamBuilder().Header(0x15FB, 40).Literals(B("abcd")).Copy3(30, 100).End().Bytes();
         }},
        {"offset above 16384",
         [](PackageWriteOptions& o)
         {
             // The literals give 180 * 100 = 18000 bytes of history, so an offset of 16385 still
             // points at written data and only the offset limit can refuse it. The total of 19000
             // also stays under the claimed 20000.
             CcdStreamBuilder s;
             s.Header(0x15FB, 20000);
             for (int i = 0; i < 180; ++i)
                 s.Literals(Bytes(100, 'z'));
             s.Copy4(1000, 16385).End();
             o.dataSection = s.Bytes();
         }},
    };
    for (const Case& c : cases)
    {
        PackageWriteOptions options;
        options.strict = false;
        c.setup(options);
        Bytes bytes;
        // The far repeat must come before the last file is complete.
        PackageTreeFolder tree = Tree();
        // The usual 29 bytes would be complete within the first literals. With 40000 more, files
        // are still unfinished when the copy comes at byte 18000.
        if (std::strcmp(c.name, "offset above 16384") == 0)
            tree.files.push_back({"big.bin", Bytes(40000, 'z')});
        ASSERT_TRUE(PackageWrite(tree, options, &bytes));
        Write("bad.ccd", bytes);
        for (const char* command : {"list bad.ccd", "extract bad.ccd outdir"})
        {
            const ToolRun r = Tool(command);
            EXPECT_EQ(r.status, 1) << c.name << ": " << command;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; the reason that follows may be worded freely.
            EXPECT_EQ(r.err.rfind("ccdtool: bad.ccd: refused: ", 0), 0u) << c.name << ": " << r.err;
            EXPECT_EQ(r.out, "") << c.name;
        }
        // The folder is not cleared between cases, so a file left by one case also fails the later
        // ones.
        EXPECT_FALSE(fs::exists(dir / "outdir" / "a.txt")) << c.name;
        // The game goes on with the loose folder.
        Write("bad/loose.txt", B("x"));
        // The name has no extension, so it can stand for both bad.ccd and the folder bad. A
        // refused package is reported on standard error but does not fail the command.
        const ToolRun m = Tool("mount bad");
        EXPECT_EQ(m.status, 0);
        // Files the package completed before it failed stay registered beside the loose ones.
        EXPECT_EQ(m.out.rfind("source: folder\n", 0), 0u) << c.name << ": " << m.out;
        EXPECT_NE(m.out.find("loose.txt\t1\t"), std::string::npos) << c.name << ": " << m.out;
        EXPECT_NE(m.err.find("refused"), std::string::npos) << c.name;
        fs::remove_all(dir / "bad");
    }
}

TEST_F(CcdTool, ListExtractAndTrailingData)
{
    PackageWriteOptions options;
    // These 40960 extra bytes after the package must not make it invalid.
    options.trailingBytes = 40 * 1024;
    Bytes bytes;
    ASSERT_TRUE(PackageWrite(Tree(), options, &bytes));
    Write("p.ccd", bytes);
    ToolRun r = Tool("list p.ccd");
    EXPECT_EQ(r.status, 0) << r.err;
    // The compared text is 9 characters long: 5 for the name, 2 for the size and 2 tabs.
    EXPECT_EQ(r.out.substr(0, 9), "a.txt\t17\t");
    EXPECT_NE(r.out.find("\nsub/c.txt\t7\t"), std::string::npos);
    r = Tool("extract p.ccd out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(dir / "out/sub/c.txt"), "charlie");
    // Mounting registers own names only.
    r = Tool("mount p");
    EXPECT_EQ(r.out.rfind("source: package\na.txt\t17\t", 0), 0u) << r.out;
    // The leading newline ties the match to the start of a line, so "sub/c.txt" would not pass.
    EXPECT_NE(r.out.find("\nc.txt\t7\t"), std::string::npos);

    // Two files at one path: list shows both, extract refuses.
    PackageTreeFolder twin;
    twin.files.push_back({"same.txt", B("one")});
    twin.files.push_back({"same.txt", B("two")});
    ASSERT_TRUE(PackageWrite(twin, {}, &bytes));
    Write("twin.ccd", bytes);
    r = Tool("list twin.ccd");
    EXPECT_EQ(r.status, 0);
    // The listing has one line per file and no heading, so two newlines mean two files.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    r = Tool("extract twin.ccd out2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("ccdtool: twin.ccd: refused: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out2" / "same.txt"));
}

// Status 2 stands for a wrong command line, 1 for a failure with the files themselves.
TEST_F(CcdTool, UsageAndStreams)
{
    EXPECT_EQ(Tool("--help").status, 0);
    EXPECT_EQ(Tool("").status, 2);
    EXPECT_EQ(Tool("frobnicate").status, 2);
    EXPECT_EQ(Tool("list").status, 2);
    EXPECT_EQ(Tool("list p.zip").status, 2);
    // Neither a nor b exists, so getting 2 and not 1 shows that option values are checked before
    // the files matter.
    EXPECT_EQ(Tool("decompress --chunk 0 a b").status, 2);
    EXPECT_EQ(Tool("decompress --chunk 32769 a b").status, 2);
    EXPECT_EQ(Tool("decompress --block 0 a b").status, 2);
    EXPECT_EQ(Tool("pack --magic zz a b.ccd").status, 2);
    ToolRun r = Tool("list missing.ccd");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ccdtool: missing.ccd: No such file or directory\n");
    fs::create_directories(dir / "empty");
    r = Tool("pack empty e.ccd");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "e.ccd"));
    Write("bs/a\\b.txt", B("x"));
    EXPECT_EQ(Tool("pack bs bs.ccd").status, 1);

    // Streams: round trip with every magic kind and the literal mode; a bad offset is refused.
    Bytes text;
    // A 20-byte phrase repeats, but every 97th byte is raised by one: byte 0 turns from 't' to
    // 'u', byte 97 from 'o' to 'p'. This gives long repeats with breaks at shifting places.
    for (int i = 0; i < 5000; ++i)
        text.push_back(static_cast<std::uint8_t>("the quick brown fox "[i % 20] + (i % 97 == 0)));
    Write("t.bin", text);
    for (const char* options : {"", "--literal", "--magic 0x11FB", "--magic 0x1234"})
    {
        // A failed compress must end the test here, or decompress would read the t.z of the round
        // before.
        ASSERT_EQ(Tool(std::string("compress ") + options + " t.bin t.z").status, 0) << options;
        // Such small pieces make the decoder stop and resume inside commands and copies.
        r = Tool("decompress --chunk 3 --block 5 t.z t.out");
        EXPECT_EQ(r.status, 0) << options << r.err;
        EXPECT_EQ(Slurp(dir / "t.out"), std::string(text.begin(), text.end())) << options;
    }
    // With 4 bytes written, an offset of 5 reaches one byte before the start; the total of 4 + 4
    // matches the claimed 8.
    Write("bad.z", CcdStreamBuilder().Header(0x15FB, 8).Literals(B("abcd")).Copy2(4, 5).End().Bytes());
    r = Tool("decompress bad.z bad.out");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("ccdtool: bad.z: refused: ", 0), 0u);
    // Without an end command, the stream breaks off after 4 of its 8 bytes.
    Write("cut.z", CcdStreamBuilder().Header(0x15FB, 8).Literals(B("abcd")).Bytes());
    EXPECT_EQ(Tool("decompress cut.z cut.out").status, 1);
    // This stream ends properly but yields 4 bytes where 9 are claimed, which earns only a
    // warning.
    Write("size.z", CcdStreamBuilder().Header(0x15FB, 9).Literals(B("abcd")).End().Bytes());
    r = Tool("decompress size.z size.out");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("warning"), std::string::npos);
}

} // namespace
