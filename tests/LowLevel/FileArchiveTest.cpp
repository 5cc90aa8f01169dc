// ctest label: files
#include "LowLevel/File.h"

#include "datawriters/ArchiveWriter.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{

// Runs generated archives through the file library: well-formed ones of three kinds must open and
// serve their members, and damaged ones must be refused with a printed reason. The fixture points
// the data root at a temporary folder and starts the library there. Tests write an archive into
// that folder, register it with FILE_openbigfile and read members back as "archive|member".
// Printed messages collect in one list under a mutex, and the refusal checks look at its newest
// entry.
std::mutex g_printsLock;
std::vector<std::string> g_prints;

void CapturePrint(const char* text)
{
    const std::lock_guard<std::mutex> lock(g_printsLock);
    g_prints.emplace_back(text);
}

std::string LastPrint()
{
    // The returned string is copied while the lock is held, so the caller may use it while other
    // prints arrive.
    const std::lock_guard<std::mutex> lock(g_printsLock);
    return g_prints.empty() ? std::string() : g_prints.back();
}

std::vector<std::uint8_t> Text(const std::string& s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

class FileArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the library starts and removed after it stops, so messages from both
        // steps are captured too.
        FILE_setprinthook(CapturePrint);
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(32, 0, 32));
    }
    void TearDown() override
    {
        FILESYS_shutdown();
        FILE_setprinthook(nullptr);
        // The data root outlives the test, so it must stop pointing at the temporary folder, which
        // goes away with the fixture.
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
    }
    // Reads a whole file through the queue; "<missing>" when it does not open.
    std::string ReadFile(const char* path)
    {
        std::uint32_t file = 0;
        if (!FILE_open(path, 1, FILE_SYNCPRIORITY, &file))
            return "<missing>";
        const std::uint32_t size = FILE_getsize(file, FILE_SYNCPRIORITY);
        std::string out(size, '\0');
        // EXPECT rather than ASSERT, so a short read still reaches the close below. For an empty
        // member, size is 0 and the read must return 0.
        EXPECT_EQ(FILE_read(file, 0, out.data(), size, FILE_SYNCPRIORITY), size);
        FILE_close(file, FILE_SYNCPRIORITY);
        return out;
    }
    FilesTempFolder folder;
    FilesErrorCapture errors;
};

// The mixed case and the backslash give name folding something to match, and the empty member
// covers length 0. The malformed cases alter the entry of the last member, which holds 10 bytes.
const std::vector<ArchiveMember> kMembers = {
    {"Alpha.txt", Text("first member")}, {"empty.bin", {}}, {"Data\\MiXed.dat", Text("mixed case")}};

TEST_F(FileArchiveTest, EachKindOpensMembersByFoldedName)
{
    struct Case
    {
        const char* what;
        ArchiveOptions options;
    };
    std::vector<Case> cases;
    for (const std::string tail : {"", "V101abcd"})
    {
        // One object is changed step by step and copied into each case, so kinds 1 and 2 keep the
        // default width.
        ArchiveOptions o;
        o.tail = tail;
        o.kind = 1;
        cases.push_back({"kind 1", o});
        o.kind = 2;
        cases.push_back({"kind 2", o});
        o.kind = 3;
        o.width = 2;
        cases.push_back({"kind 3 width 2", o});
        o.width = 4;
        cases.push_back({"kind 3 width 4", o});
    }
    // Ids count down and are not reused after a release: the eight rounds get -1 to -8.
    std::int32_t expectedId = -1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.what) + (c.options.tail.empty() ? "" : " with tail"));
        folder.Write("arch.big", WriteArchive(kMembers, c.options));
        std::int32_t id = 0;
        ASSERT_TRUE(FILE_openbigfile("arch.big", 0, FILE_SYNCPRIORITY, &id));
        EXPECT_EQ(id, expectedId--);
        EXPECT_EQ(ReadFile("arch.big|ALPHA.TXT"), "first member");
        EXPECT_EQ(ReadFile("arch.big|empty.bin"), "");
        EXPECT_EQ(ReadFile("arch.big|data\\mixed.DAT"), "mixed case");
        EXPECT_EQ(ReadFile("arch.big|V101abcd"), "<missing>"); // the tail is no entry
        EXPECT_EQ(ReadFile("other.big|Alpha.txt"), "<missing>");
        // A plain name that is no file is looked up in every registered archive.
        EXPECT_EQ(ReadFile("data\\MIXED.dat"), "mixed case");
        EXPECT_TRUE(FILE_releasebigfile(id, FILE_SYNCPRIORITY));
        // The same name opened before the release, so this shows that the release took the archive
        // out of the lookup.
        EXPECT_EQ(ReadFile("arch.big|Alpha.txt"), "<missing>");
    }
    // One left registered: shutdown closes and frees it (checked by the asan build).
    std::int32_t id = 0;
    EXPECT_TRUE(FILE_openbigfile("arch.big", 0, FILE_SYNCPRIORITY, &id));
}

TEST_F(FileArchiveTest, MalformedArchivesAreRefused)
{
    struct Case
    {
        const char* what;
        ArchiveOptions options;
        const char* reason;
    };
    ArchiveOptions headerTooBig;
    headerTooBig.headerSize = 100000;
    ArchiveOptions headerTooSmall;
    headerTooSmall.headerSize = 3;
    ArchiveOptions memberOutside;
    memberOutside.lastSize = 1000;
    ArchiveOptions offsetOutside;
    // With the member's 10 bytes this ends at 0xFFFFFFFA, so the sum still fits in 32 bits and
    // lies far past the end of the file.
    offsetOutside.lastOffset = 0xFFFFFFF0u;
    ArchiveOptions unterminated;
    unterminated.unterminatedLastName = true;
    ArchiveOptions width5;
    width5.kind = 3;
    // '5' and '0' are the nearest digits on either side of the accepted 1 to 4.
    width5.widthDigit = '5';
    ArchiveOptions width0;
    width0.kind = 3;
    width0.widthDigit = '0';
    ArchiveOptions kind1Outside;
    kind1Outside.kind = 1;
    kind1Outside.lastSize = 0xFFFFFF;
    const Case cases[] = {
        {"header larger than the file", headerTooBig, "header larger than the file"},
        {"header smaller than its fields", headerTooSmall, "header smaller than its fields"},
        {"member size past the end", memberOutside, "member outside the archive"},
        {"member offset past the end", offsetOutside, "member outside the archive"},
        {"kind 1 member past the end", kind1Outside, "member outside the archive"},
        {"name without terminator", unterminated, "name not terminated inside the header"},
        {"kind 3 width 5", width5, "field width not 1 to 4"},
        {"kind 3 width 0", width0, "field width not 1 to 4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        folder.Write("bad.big", WriteArchive(kMembers, c.options));
        std::int32_t id = 0;
        EXPECT_FALSE(FILE_openbigfile("bad.big", 0, FILE_SYNCPRIORITY, &id));
        EXPECT_EQ(id, 0);
        EXPECT_NE(LastPrint().find(std::string("bad.big refused: ") + c.reason), std::string::npos)
            << LastPrint();
        // A refused archive must not stay registered, so even its undamaged first member cannot be
        // opened.
        EXPECT_EQ(ReadFile("bad.big|Alpha.txt"), "<missing>");
    }
    folder.Write("junk.big", Text("PK\3\4 not an archive"));
    std::int32_t id = 0;
    EXPECT_FALSE(FILE_openbigfile("junk.big", 0, FILE_SYNCPRIORITY, &id));
    EXPECT_NE(LastPrint().find("unknown kind"), std::string::npos);
    // An empty file cannot be mapped: refused, nothing left open.
    folder.Write("empty.big", std::vector<std::uint8_t>{});
    EXPECT_FALSE(FILE_openbigfile("empty.big", 0, FILE_SYNCPRIORITY, &id));
    EXPECT_NE(LastPrint().find("could not be mapped"), std::string::npos);
    EXPECT_FALSE(FILE_openbigfile("absent.big", 0, FILE_SYNCPRIORITY, &id));
}

} // namespace
