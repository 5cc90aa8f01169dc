// ctest label: files
#include "Resource/ResourceTestFixture.h"

#include <cstdint>
#include <cstring>

namespace
{

class ResourceManagerTest : public ResourceTest
{
};

class CountingHandler : public FileTypeHandler
{
public:
    bool Matches(const void* data, std::uint32_t size) override
    {
        return magic.empty() || (size >= magic.size() && std::memcmp(data, magic.data(), magic.size()) == 0);
    }
    bool OnLoad(void*, std::uint32_t) override
    {
        ++loads;
        return accept;
    }
    void OnUnload(void*, std::uint32_t) override { ++unloads; }
    std::string magic;
    bool accept = true;
    int loads = 0;
    int unloads = 0;
};

TEST_F(ResourceManagerTest, NamesInternOnceIgnoringCase)
{
    NameNode* first = ResourceManager::InternName("Stadium");
    EXPECT_EQ(first, ResourceManager::InternName("stadium"));
    EXPECT_NE(ResourceManager::InternName("Stadium"), ResourceManager::InternName("Stadium2"));
    EXPECT_STREQ(ResourceManager::InternName("STADIUM")->text, "Stadium");
}

// Handlers: a record without a matching handler hides the file; no record or no extension hands
// it out unchanged; only the accepting handler hears OnUnload.
TEST_F(ResourceManagerTest, HandlersAndUnload)
{
    CountingHandler gro, groOther, fsh;
    gro.magic = "GRO1";
    groOther.magic = "GRO2";
    ResourceManager::RegisterFileType(".GRO", &gro, 0);
    ResourceManager::RegisterFileType(".gro", &groOther, 0);
    ResourceManager::RegisterFileType(".fsh", &fsh, 128);
    EXPECT_EQ(ResourceManager::GetFileAlignment("x.fsh"), 128u);
    EXPECT_EQ(ResourceManager::GetFileAlignment("x.gro.fsh"), 0u); // from the first dot
    EXPECT_EQ(ResourceManager::GetFileAlignment("x"), 0u);
    folder.Write("d/a.gro", "GRO1 data");
    folder.Write("d/b.gro", "GRO2 data");
    folder.Write("d/c.gro", "GRO3 data");
    folder.Write("d/plain", "no extension");
    folder.Write("d/t.txt", "text");
    folder.Write("d/s.fsh", "shape");
    RecordingRequest a, b, c, plain, t, s;
    Submit(a, "cat", "a.gro");
    Submit(b, "cat", "b.gro");
    Submit(c, "cat", "c.gro");
    Submit(plain, "cat", "plain");
    Submit(t, "cat", "t.txt");
    Submit(s, "cat", "s.fsh");
    FolderMount* m = MountAndWait("cat", "d");
    EXPECT_EQ(a.loads, 1);
    EXPECT_EQ(b.loads, 1);
    EXPECT_EQ(c.loads, 0); // no handler matched
    EXPECT_EQ(plain.contents, "no extension");
    EXPECT_EQ(t.contents, "text");
    ASSERT_EQ(s.loads, 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.data) % 128, 0u);
    EXPECT_EQ(gro.loads, 1);
    EXPECT_EQ(groOther.loads, 1);
    Unmount(m);
    EXPECT_EQ(gro.unloads, 1);
    EXPECT_EQ(groOther.unloads, 1);
    EXPECT_EQ(fsh.unloads, 1);

    // A file its handler refused is never handed out and is not told OnUnload.
    gro.accept = false;
    m = MountAndWait("cat", "d");
    EXPECT_EQ(a.loads, 1);
    Unmount(m);
    EXPECT_EQ(gro.unloads, 1);
    // A handler registered after the files loaded is not told about them.
    m = MountAndWait("cat", "d");
    CountingHandler late;
    ResourceManager::RegisterFileType(".txt", &late, 0);
    Unmount(m);
    EXPECT_EQ(late.unloads, 0);
}

// Requests of a slot, newest first; the first folder that registers a file supplies it; a
// request holding on keeps the folder (and the queue) waiting.
TEST_F(ResourceManagerTest, SlotsFoldersAndRelease)
{
    folder.Write("one/f.txt", "one");
    folder.Write("two/f.txt", "two");
    RecordingRequest r1, r2;
    std::vector<RecordingRequest*> order;
    static std::vector<RecordingRequest*>* s_order;
    s_order = &order;
    r1.onLoad = r2.onLoad = [](RecordingRequest* r) { s_order->push_back(r); };
    Submit(r1, "cat", "f.txt");
    Submit(r2, "cat", "f.txt");
    FolderMount* one = MountAndWait("cat", "one");
    EXPECT_EQ(order, (std::vector<RecordingRequest*>{&r2, &r1}));
    FolderMount* two = MountAndWait("cat", "two");
    EXPECT_EQ(r1.contents, "one");
    RecordingRequest r3;
    Submit(r3, "other", "f.txt"); // another category sees nothing
    EXPECT_EQ(r3.loads, 0);

    r1.letGo = false;
    ResourceManager::UnmountFolder(one);
    for (int i = 0; i < 5; ++i)
        ResourceManager::Update();
    EXPECT_FALSE(ResourceManager::IsIdle());
    EXPECT_GE(r1.unloads, 2);
    r1.letGo = true;
    ResourceManager::WaitForLoads();
    // The slot waits for a new registration rather than taking the second folder's file.
    EXPECT_EQ(r1.loads, 1);
    FolderMount* again = MountAndWait("cat", "one");
    EXPECT_EQ(r1.loads, 2);
    EXPECT_EQ(r1.contents, "one");
    Unmount(again);
    Unmount(two);
    ResourceManager::ReleaseFile(&r1);
    ResourceManager::ReleaseFile(&r2);
    ResourceManager::ReleaseFile(&r3);
    EXPECT_EQ(heap.Live(), 0u);
}

// The release of a category's last folder with a mount of the same category queued behind it:
// the binding stays for the mount, which loads and serves its file.
TEST_F(ResourceManagerTest, ReleasingTheLastFolderKeepsTheBindingOfAQueuedMount)
{
    folder.Write("one/f.txt", "one");
    folder.Write("two/g.txt", "two");
    FolderMount* one = MountAndWait("cat", "one");
    ResourceManager::UnmountFolder(one);
    FolderMount* two = ResourceManager::MountFolder("cat", "two", &heap);
    ResourceManager::WaitForLoads();
    RecordingRequest r;
    Submit(r, "cat", "g.txt");
    EXPECT_EQ(r.contents, "two");
    ResourceManager::ReleaseFile(&r);
    Unmount(two);
    EXPECT_EQ(heap.Live(), 0u);
}

// A request submitted again, for its name in another case, for another name, or after a reset,
// holds the node that interning gives and is told that name's file; released again after its slot
// went to another name, it leaves that slot alone.
TEST_F(ResourceManagerTest, RequestsSubmittedAgainHoldTheirNamesNode)
{
    folder.Write("d/a.txt", "a");
    folder.Write("d/b.txt", "b");
    FolderMount* m = MountAndWait("cat", "d");
    RecordingRequest r, other;
    Submit(r, "cat", "a.txt");
    NameNode* a = r.fileName;
    Submit(r, "CAT", "A.TXT");
    EXPECT_EQ(r.fileName, a);
    EXPECT_EQ(r.category, ResourceManager::InternName("cat"));
    Submit(r, "cat", "b.txt");
    EXPECT_EQ(r.fileName, ResourceManager::InternName("b.txt"));
    EXPECT_EQ(r.contents, "b");
    EXPECT_EQ(r.loads, 3);
    ResourceManager::ReleaseFile(&r);
    Submit(other, "cat", "a.txt"); // takes the slot r had
    ResourceManager::ReleaseFile(&r);
    Unmount(m);
    EXPECT_EQ(other.unloads, 1);
    EXPECT_EQ(r.unloads, 0);
    ResourceManager::ReleaseFile(&other);

    NameNode* before = r.fileName;
    ResourceManager::Reset();
    ResourceManager::SetAllocator(&names);
    Submit(r, "cat", "b.txt");
    EXPECT_NE(r.fileName, before);
    EXPECT_EQ(r.fileName, ResourceManager::InternName("b.txt"));
    EXPECT_EQ(r.category, ResourceManager::InternName("cat"));
    ResourceManager::ReleaseFile(&r);
    EXPECT_EQ(heap.Live(), 0u);
}

// A request's OnLoad that submits and releases requests of the same slot: every request is told
// once, none twice, and nothing reads a freed slot.
TEST_F(ResourceManagerTest, RequestsChangingTheirSlotWhileTold)
{
    folder.Write("d/f.txt", "data");
    static RecordingRequest* s_victim;
    static RecordingRequest* s_extra;
    RecordingRequest self, victim, extra, last;
    s_victim = &victim;
    s_extra = &extra;
    Submit(victim, "cat", "f.txt");
    Submit(last, "cat", "f.txt");
    Submit(self, "cat", "f.txt"); // newest: told first
    self.onLoad = [](RecordingRequest* me)
    {
        ResourceManager::ReleaseFile(s_victim);
        ResourceManager::ReleaseFile(me);
        ResourceManager::SubmitRequest(s_extra, "cat", "f.txt");
    };
    FolderMount* m = MountAndWait("cat", "d");
    EXPECT_EQ(self.loads, 1);
    EXPECT_EQ(victim.loads, 0);
    EXPECT_EQ(last.loads, 1);
    EXPECT_EQ(extra.loads, 1); // told inside its own submit
    ResourceManager::ReleaseFile(&extra);
    ResourceManager::ReleaseFile(&last);
    // The slot is gone once its last request went, even from inside OnLoad.
    RecordingRequest lone;
    lone.onLoad = [](RecordingRequest* me) { ResourceManager::ReleaseFile(me); };
    Submit(lone, "cat", "f.txt");
    EXPECT_EQ(lone.loads, 1);
    Unmount(m);
}

TEST_F(ResourceManagerTest, PoolsRunOut)
{
    FilesPrintCapture prints;
    std::vector<RecordingRequest> requests(ResourceManager::kSlotPool + 1);
    for (std::size_t i = 0; i < requests.size(); ++i)
        Submit(requests[i], "cat", ("f" + std::to_string(i)).c_str());
    ASSERT_EQ(prints.On("resource").size(), 1u);
    EXPECT_NE(prints.On("resource")[0].find("no free file slot"), std::string::npos);
    for (RecordingRequest& r : requests)
        ResourceManager::ReleaseFile(&r);

    // Submitting into an existing category allocates nothing.
    RecordingRequest warm, cold;
    Submit(warm, "cat", "warm.txt");
    const std::size_t before = names.Allocations();
    Submit(cold, "cat", "warm.txt");
    EXPECT_EQ(names.Allocations(), before);

    std::vector<PooledFileRequest*> pooled(ResourceManager::kRequestPool + 1, nullptr);
    ResourceManager::SetCategory("pool");
    int taken = 0;
    for (PooledFileRequest*& p : pooled)
        taken += ResourceManager::SubmitPooledRequest(&p, "x.txt", nullptr, nullptr, nullptr);
    EXPECT_EQ(taken, ResourceManager::kRequestPool);
    EXPECT_EQ(pooled.back(), nullptr);
    for (PooledFileRequest*& p : pooled)
        EXPECT_TRUE(ResourceManager::ReleasePooledRequest(&p));

    // Operation records: a mount without one is refused and frees its memory.
    std::vector<void*> records;
    while (void* r = ResourceManager::TakeOperationRecord())
        records.push_back(r);
    EXPECT_EQ(records.size(), static_cast<std::size_t>(ResourceManager::kOperationPool));
    EXPECT_EQ(ResourceManager::MountFolder("cat", "d", &heap), nullptr);
    EXPECT_EQ(heap.Live(), 0u);
    for (void* r : records)
        ResourceManager::GiveOperationRecord(r);
}

} // namespace

// New slots find their file by name among every mounted folder: the newest mount that holds it
// wins, a released mount no longer supplies new slots, and categories never see each other's
// files, also with hundreds of files and names in the tables.
TEST_F(ResourceManagerTest, NewSlotsFindTheNewestMountsFile)
{
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 600; ++i)
        many.push_back({"file" + std::to_string(i) + ".dat", "many" + std::to_string(i)});
    many.push_back({"f.txt", "many"});
    WritePackage("many", FlatTree(many));
    folder.Write("a/f.txt", "a");
    folder.Write("b/f.txt", "b");
    folder.Write("c/f.txt", "c");
    FolderMount* lots = MountAndWait("cat", "many");
    FolderMount* a = MountAndWait("cat", "a");
    FolderMount* b = MountAndWait("cat", "b");
    FolderMount* other = MountAndWait("other", "c");
    auto fresh = [&](const char* category, const char* name)
    {
        RecordingRequest r;
        Submit(r, category, name);
        ResourceManager::ReleaseFile(&r);
        return r.loads ? r.contents : std::string("(none)");
    };
    EXPECT_EQ(fresh("cat", "f.txt"), "b");
    EXPECT_EQ(fresh("other", "f.txt"), "c");
    EXPECT_EQ(fresh("other", "file7.dat"), "(none)");
    for (int i = 0; i < 600; i += 37)
        EXPECT_EQ(fresh("cat", ("FILE" + std::to_string(i) + ".DAT").c_str()), "many" + std::to_string(i));
    Unmount(b);
    EXPECT_EQ(fresh("cat", "f.txt"), "a");
    FolderMount* c = MountAndWait("cat", "c");
    EXPECT_EQ(fresh("cat", "f.txt"), "c");
    Unmount(c);
    Unmount(a);
    EXPECT_EQ(fresh("cat", "f.txt"), "many");
    Unmount(lots);
    EXPECT_EQ(fresh("cat", "f.txt"), "(none)");
    Unmount(other);
    EXPECT_EQ(heap.Live(), 0u);
}
