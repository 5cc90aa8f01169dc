// The save file: what each failing file call leads to, reads that come short or long, save
// paths that are folders, FIFOs or links, free space at the limit, a missing save folder, the
// temporaries a killed save leaves, and damaged files of every kind.
#include "VELT/SaveTestSupport.h"

#include "Common/ByteOrder.h"
#include "Common/Random.h"
#include "VELT/MemCard/SaveFieldList.h"
#include "datawriters/SaveImageWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Block = std::vector<std::int32_t>;
using Kind = SaveFilesDouble::Kind;
namespace fs = std::filesystem;

// An image with slot 2 in use and 42 in its field 0xA20DAF5D. One byte is enough for the u32,
// since it is stored low byte first and the rest stays 0.
std::vector<std::uint8_t> GoodImage()
{
    SaveImageWriter w(kSaveFieldList, SaveFields());
    w.UseSlot(2);
    const std::uint8_t cards[] = {42};
    w.SetData(2, 0xA20DAF5D, cards);
    return w.Write();
}

// The first word of a dialog block is its message number; the list keeps the order in which the
// dialogs came up.
std::vector<int> Messages(const SaveCaller& caller)
{
    std::vector<int> out;
    for (const Block& b : caller.Dialogs())
        out.push_back(b[0]);
    return out;
}

// A folder rule that finds no folder: the empty result leaves the manager without a file path.
std::string NoFolder(const char*)
{
    return {};
}

} // namespace

TEST(SaveFiles, ASaveWritesTheImageByteForByte)
{
    SaveRig rig;
    rig.Open();
    // The current slot field in the store chooses the slot that a save fills, so it is set before
    // the run.
    rig.store.SetU32(CVELT_MemoryCardManager::kCurrentSlotField, 2, 0);
    rig.store.SetU32(0xA20DAF5D, 42, 0);
    ASSERT_TRUE(rig.Run(6));
    // A report is the pair {result, operation}; 0 is success.
    EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{0, 6}}));
    const std::vector<std::uint8_t> file = rig.FileBytes();
    // 20 header bytes and four slots of 8 summary bytes and 2096 record bytes: 20 + 4 * 2104 =
    // 8436. The size is asserted first because the comparison below runs for the file's length
    // over the image.
    ASSERT_EQ(file.size(), 8436u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), rig.manager.Image().begin()));
    struct stat st;
    ASSERT_EQ(::stat(rig.FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.folder.Path()), {}), 1) << "no temporary left";
}

TEST(SaveFiles, EachFailingCallGivesItsDialogAndARetrySucceeds)
{
    struct Case
    {
        // op is the number given to Run: 1 looks at free space, 3 deletes, 5 loads, 6 and 7 save,
        // and 12 asks whether a file is there. messages holds the dialogs in order.
        const char* what;
        int op;
        Kind kind;
        host::FilesReplaceStage stage;
        std::vector<int> messages;
        int result;
    };
    using S = host::FilesReplaceStage;
    // Each call fails once and works on the retry, so every result is 0. A failed folder sync
    // comes after the rename, when the new file is already in place, so only the closing message
    // 19 follows and no retry is asked for.
    const Case cases[] = {
        {"free space", 1, SaveFilesDouble::kSpace, S::None, {4}, 0},
        {"open", 5, SaveFilesDouble::kOpen, S::None, {6}, 0},
        {"read", 5, SaveFilesDouble::kRead, S::None, {6}, 0},
        {"the target's type", 6, SaveFilesDouble::kSpecial, S::None, {9, 19}, 0},
        {"create", 6, SaveFilesDouble::kReplace, S::Create, {8, 19}, 0},
        {"write", 6, SaveFilesDouble::kReplace, S::Write, {9, 19}, 0},
        {"sync", 6, SaveFilesDouble::kReplace, S::Sync, {9, 19}, 0},
        {"close", 7, SaveFilesDouble::kReplace, S::Close, {9, 19}, 0},
        {"rename", 6, SaveFilesDouble::kReplace, S::Rename, {9, 19}, 0},
        {"the folder's sync", 6, SaveFilesDouble::kReplace, S::FolderSync, {19}, 0},
        {"delete", 3, SaveFilesDouble::kDelete, S::None, {18, 5}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SaveRig rig;
        const std::vector<std::uint8_t> old = GoodImage();
        // An old file has to be there, or the load and delete cases would have nothing to work on.
        rig.WriteFile(old);
        rig.files.FailOnce(c.kind);
        // The stage says where inside the replacement the kReplace failure falls; the other kinds
        // leave it at None.
        rig.files.replaceStage = c.stage;
        // Answer 0 to a failure dialog means try again. A delete first asks with message 18, where
        // 1 means go on; its retry after message 5 does not ask 18 again.
        rig.caller.answers = c.op == 3 ? std::vector<int>{1, 0} : std::vector<int>{0};
        rig.Open();
        rig.store.SetU32(0xA20DAF5D, 7, 0);
        ASSERT_TRUE(rig.Run(c.op));
        EXPECT_EQ(Messages(rig.caller), c.messages);
        EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{c.result, c.op}}));
        if (c.op == 6 || c.op == 7)
        {
            // Bytes 16 to 19 of the header hold the current slot, which this test leaves at 0 in
            // the store.
            EXPECT_EQ(LoadLE32(&rig.FileBytes()[16]), 0u) << "the retry wrote the image, current slot 0";
        }
    }
    // A failed existence test counts as a file that is there: nothing replaces it unseen.
    SaveRig rig;
    rig.files.FailOnce(SaveFilesDouble::kExists);
    rig.Open();
    ASSERT_TRUE(rig.Run(12));
    EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{0, 12}}));
    // The failure is used up, so the second run sees the empty folder and reports 10, no file.
    ASSERT_TRUE(rig.Run(12));
    EXPECT_EQ(rig.caller.Reports().back(), (Block{10, 12}));
}

TEST(SaveFiles, ReadsTakeExactlyTheImagesBytes)
{
    struct Case
    {
        const char* what;
        // limit is the most bytes one read gives, and endsAt the offset where reading stops as if
        // the file ended there; -1 turns either off.
        long limit, endsAt;
        int extra; // bytes added to (or cut from) the file
        std::vector<int> messages;
        int result;
    };
    // In the second case four reads of 1000 bytes reach 4000 and then nothing more comes, which is
    // short of 8436. The longer file has 8536 bytes, of which the last 100 are ignored.
    const Case cases[] = {
        {"reads of 100 bytes at a time", 100, -1, 0, {}, 0},
        {"a read that ends early", 1000, 4000, 0, {6}, 1},
        {"a longer file", -1, -1, 100, {}, 0},
        {"a file one byte short", -1, -1, -1, {6}, 1},
        {"an empty file", -1, -1, -8436, {6}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SaveRig rig;
        std::vector<std::uint8_t> bytes = GoodImage();
        // A negative extra wraps in the unsigned sum and still gives the right size: 8436 - 1 =
        // 8435. The fill byte is used only when the file grows.
        bytes.resize(bytes.size() + c.extra, 0xEE);
        rig.WriteFile(bytes);
        rig.files.readLimit = c.limit;
        rig.files.readEndsAt = c.endsAt;
        // Answer 1 gives up. A retry would meet the same short file again.
        rig.caller.answers = {1};
        rig.Open();
        ASSERT_TRUE(rig.Run(5));
        EXPECT_EQ(Messages(rig.caller), c.messages);
        EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{c.result, 5}}));
        if (c.result == 0)
        {
            // Loading brings in the image; ReadSlot then moves one slot's records into the store
            // and returns 0 on success.
            EXPECT_EQ(rig.manager.ReadSlot(2), 0u);
            EXPECT_EQ(rig.store.GetU32(0xA20DAF5D, 0), 42u);
        }
    }
}

TEST(SaveFiles, ASavePathThatIsNoRegularFileIsNeitherReadNorWritten)
{
    struct Case
    {
        const char* what;
        // It returns void because ASSERT_EQ leaves the function with a bare return; a failure
        // there ends only the lambda and not the test.
        void (*make)(const std::string& path, const std::string& folder);
    };
    const Case cases[] = {
        {"a folder", [](const std::string& p, const std::string&) { fs::create_directory(p); }},
        {"a FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"a link to a file",
         [](const std::string& p, const std::string& folder)
         {
             const std::vector<std::uint8_t> image = GoodImage();
             std::ofstream(folder + "/real", std::ios::binary)
                 .write(reinterpret_cast<const char*>(image.data()),
                        static_cast<std::streamsize>(image.size()));
             fs::create_symlink(folder + "/real", p);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SaveRig rig;
        c.make(rig.FilePath(), rig.folder.Path());
        // symlink_status looks at the link itself. A rename onto the path would turn the link into
        // a regular file, and the comparison after the save would show it.
        const fs::file_type type = fs::symlink_status(rig.FilePath()).type();
        rig.caller.answers = {1};
        rig.Open();
        ASSERT_TRUE(rig.Run(6));
        EXPECT_EQ(Messages(rig.caller), std::vector<int>{9});
        EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{1, 6}}));
        EXPECT_EQ(fs::symlink_status(rig.FilePath()).type(), type) << "left as it was";
        // Drops the dialogs and reports of the save, so the lists below hold those of the load
        // alone.
        rig.caller.calls.clear();
        ASSERT_TRUE(rig.Run(5));
        if (type == fs::file_type::symlink)
        {
            EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{0, 5}})) << "a link is read";
        }
        else
        {
            EXPECT_EQ(Messages(rig.caller), std::vector<int>{6});
            EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{1, 5}}));
        }
    }
}

TEST(SaveFiles, FreeSpaceOfExactlyTheFileSizeIsRoom)
{
    for (const long long space : {8436LL, 8435LL})
    {
        SCOPED_TRACE(space);
        SaveRig rig;
        rig.files.space = space;
        rig.caller.answers = {1};
        rig.Open();
        ASSERT_TRUE(rig.Run(1));
        // There is no save file here, so enough room gives 10. One byte less brings up the free
        // space dialog, and giving up on it reports 20.
        EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{space == 8436 ? 10 : 20, 1}}));
    }
}

TEST(SaveFiles, WithoutASaveFolderNothingIsTouched)
{
    SaveRig rig;
    rig.Open();
    rig.manager.SetFolderRule(NoFolder);
    // The rule was changed after Open, so the paths have to be worked out again before it counts.
    rig.manager.InitSavePaths();
    EXPECT_EQ(rig.manager.FilePath(), "");
    rig.caller.answers = {1};
    for (const int op : {1, 12, 5, 6, 3})
        ASSERT_TRUE(rig.Run(op)) << op;
    // Operation 1 shows 4, 6 shows 8, and 3 shows 18 and then 5. The existence test and the load
    // show nothing and report 10, as for a file that is not there.
    EXPECT_EQ(Messages(rig.caller), (std::vector<int>{4, 8, 18, 5}));
    EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{20, 1}, {10, 12}, {10, 5}, {1, 6}, {1, 3}}));
    // The counts are not reset in this test, so even Open may not have made one of these calls.
    for (const int kind : {SaveFilesDouble::kExists, SaveFilesDouble::kOpen, SaveFilesDouble::kReplace,
                           SaveFilesDouble::kDelete, SaveFilesDouble::kSpace})
        EXPECT_EQ(rig.files.calls[kind], 0) << kind;
}

TEST(SaveFiles, TheGamesFolderRuleNamesTheFolderAfterTheTitle)
{
    SaveRig rig;
    // Stands in for the user's data folder, so the game's own rule does not create folders among
    // real saves.
    FilesTempFolder data;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    rig.Open();
    // nullptr brings back the game's own rule.
    rig.manager.SetFolderRule(nullptr);
    rig.manager.SetGameNames("Skyvolley Cup");
    rig.manager.InitSavePaths();
    // The title names both the folder and the file inside it.
    const std::string folder = data.Path() + "/Corvane Games Saves/Skyvolley Cup";
    EXPECT_EQ(rig.manager.FolderPath(), folder);
    EXPECT_EQ(rig.manager.FilePath(), folder + "/Skyvolley Cup");
    EXPECT_TRUE(fs::is_directory(folder));
    rig.manager.SetGameNames("");
    rig.manager.InitSavePaths();
    EXPECT_EQ(rig.manager.FilePath(), data.Path() + "/Corvane Games Saves/KVT/KVT");
    // The environment belongs to the whole process, and later tests would otherwise see this
    // folder. The checks above are EXPECT and not ASSERT, so a failure still gets here.
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(SaveFiles, OpenRemovesTheTemporariesAKilledSaveLeft)
{
    SaveRig rig;
    const std::string f = rig.folder.Path();
    // Only the save's own name with .tmp and exactly six characters counts as a leftover. Suffixes
    // of five and seven, another file's temporary and the save itself stay.
    for (const char* name :
         {"KVT.tmpA1b2C3", "KVT.tmpzzzzzz", "KVT.tmp12345", "KVT.tmp1234567", "Other.tmpabcdef", "KVT"})
        std::ofstream(f + "/" + name) << "x";
    rig.Open();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(f))
        left.push_back(e.path().filename().string());
    // A directory is listed in no particular order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"KVT", "KVT.tmp12345", "KVT.tmp1234567", "Other.tmpabcdef"}));
}

TEST(SaveFiles, DamagedFilesAreRefusedWithoutTouchingTheImage)
{
    // Mutants of a written save file: flipped bytes, cuts, extensions, rewritten header words,
    // summary bytes and record headers; half of them get a correct checksum so they reach the
    // slot walks. Each is loaded, then every slot is read.
    std::vector<std::uint8_t> base;
    {
        SaveRig rig;
        rig.Open();
        // Slots 0 and 2 are filled while 1 and 3 stay empty, so the mutants have both kinds.
        for (std::uint32_t slot = 0; slot < 4; slot += 2)
        {
            rig.store.SetU32(CVELT_MemoryCardManager::kCurrentSlotField, slot, 0);
            rig.store.SetU32(0xA20DAF5D, 10 + slot, 0);
            ASSERT_TRUE(rig.manager.WriteSlot());
        }
        base.assign(rig.manager.Image().begin(), rig.manager.Image().end());
    }
    const std::uint32_t s = 2096, slotSize = 8 + s;
    // The random state is shared; it is kept here and put back at the end. The fixed seed makes
    // every run try the same mutants.
    const std::uint32_t state = Random_State();
    Random_Seed(2026);
    struct
    {
        // The cast keeps the shifts and remainders below unsigned.
        std::uint32_t Next() { return static_cast<std::uint32_t>(Random_Next()); }
    } random;
    SaveRig rig;
    rig.caller.answers = {1};
    rig.Open();
    int loaded = 0;
    for (int i = 0; i < 2000; ++i)
    {
        std::vector<std::uint8_t> m = base;
        const std::uint32_t kind = random.Next() % 6;
        // Always below the size of the image, so it is a valid index, and a cut at it always
        // shortens the file, down to 0 bytes at the least.
        const std::uint32_t at = (random.Next() << 15 | random.Next()) % m.size();
        const std::uint32_t word = random.Next() << 17 ^ random.Next() << 2 ^ random.Next();
        switch (kind)
        {
            case 0: // flipped bytes
                // One to eight bytes, 977 apart. The furthest two lie 7 * 977 = 6839 apart, less
                // than the image's 8436, so no byte is hit twice, and a mask of 1 to 255 always
                // changes it.
                for (std::uint32_t n = random.Next() % 8 + 1; n > 0; --n)
                    m[(at + n * 977) % m.size()] ^= static_cast<std::uint8_t>(1 + random.Next() % 255);
                break;
            case 1: // cut
                m.resize(at);
                break;
            case 2: // extended
                m.resize(m.size() + random.Next() % 5000, static_cast<std::uint8_t>(word));
                break;
            case 3: // a header word
                // One of the four words after the checksum. Half the time it gets a small value
                // from 0 to 7, which can pass for a slot number or count.
                StoreLE32(&m[4 + 4 * (random.Next() % 4)], random.Next() % 2 ? word : word % 8);
                break;
            case 4: // a summary byte
                m[20 + (random.Next() % 4) * slotSize + random.Next() % 8] = static_cast<std::uint8_t>(word);
                break;
            default: // a record's header word
            {
                const std::uint32_t slot = random.Next() % 4;
                std::uint32_t r = 20 + slot * slotSize + 8, skip = random.Next() % 38;
                // Steps over whole records: a 12-byte header and count times element size, rounded
                // up to 4. A single u32 takes (12 + 4 + 3) & ~3 = 16 bytes.
                while (skip-- > 0 && r + 12 < 20 + (slot + 1) * slotSize)
                    r += (12 + LoadLE16(&m[r + 8]) * LoadLE16(&m[r + 10]) + 3) & ~3u;
                // The walk may stop at the very end of slot 3, which is the end of the image,
                // where no header fits.
                if (r + 12 <= m.size())
                    StoreLE32(&m[r + 4 * (random.Next() % 3)], random.Next() % 2 ? word : word & 0xFFFF);
                break;
            }
        }
        // This comes after the damage, because the checksum has to cover the changed bytes.
        if (i % 2 && m.size() >= 4)
            StoreLE32(m.data(), SaveImageWriter::Checksum(m));
        // Reads now come from m, which lives for one round only, so the pointer is set anew each
        // time and cleared after the loop.
        rig.files.memoryFile = &m;
        rig.caller.calls.clear();
        ASSERT_TRUE(rig.Run(5));
        const Block report = rig.caller.Reports().at(0);
        ASSERT_TRUE(report[0] == 0 || report[0] == 1 || report[0] == 14) << report[0];
        if (report[0] == 0)
        {
            ++loaded;
            EXPECT_EQ(rig.manager.VerifyImage(rig.manager.Image().data()), 0u);
        }
        // The results are left unchecked: over damaged records the walk only has to come back,
        // also after a refused load.
        for (std::uint32_t slot = 0; slot < 4; ++slot)
            rig.manager.ReadSlot(slot);
    }
    rig.files.memoryFile = nullptr;
    Random_Seed(state);
    // Without this the test could pass with nearly every mutant turned away before its records are
    // walked.
    EXPECT_GT(loaded, 100) << "the slot walks were reached";
}
