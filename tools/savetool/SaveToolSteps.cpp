/*
 * Carries out the checked steps against the real DataStore and save manager and prints what
 * happens. Run builds the memory, declares the fields, opens the manager and then walks the steps,
 * returning at the first one that fails. During an operation it alternates between giving an
 * answer and calling Update, while the manager calls back into ToolCaller for dialogs and reports
 * and into FailingFiles for file access. ToolCaller's pending and reported members link the two
 * sides, so they are reset when an operation starts.
 */
#include "SaveTool.h"

#include "ToolMessages.h"

#include "Memory/CHeap.h"
#include "Memory/IMemory.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/MemCard/SaveFieldList.h"
#include "VELT/Script/ScriptSpace.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

namespace savetool
{
namespace
{

constexpr std::uint32_t kDataStorePool = 71680;
constexpr std::uint32_t kHeapBytes = 4u << 20;
// The field that "soak" changes before each save.
constexpr std::uint32_t kCards = 0xA20DAF5D;

// The manager's allocator: a CHeap of the tool's own, counting the blocks the manager holds.
class CountingMemory final : public IMemory
{
public:
    explicit CountingMemory(CHeap& heap) : m_heap(heap) {}
    void* Alloc(std::uint32_t size, const char* file, int line) override
    {
        void* p = m_heap.Alloc(size, file, line);
        // A failed allocation is not recorded, so the counts cover only blocks really handed out.
        if (p)
            m_live[p] = size;
        return p;
    }
    void Free(void* p, const char* file, int line) override
    {
        // Erasing a pointer that is not in the map does nothing, so the counts stay right for a
        // null.
        m_live.erase(p);
        m_heap.Free(p, file, line);
    }
    std::uint32_t Blocks() const { return static_cast<std::uint32_t>(m_live.size()); }
    // The sum of the sizes asked for, without whatever the heap adds to them.
    std::uint32_t Bytes() const
    {
        std::uint32_t n = 0;
        for (const auto& [p, size] : m_live)
            n += size;
        return n;
    }

private:
    CHeap& m_heap;
    std::map<void*, std::uint32_t> m_live;
};

// Two lower-case digits a byte, high half first: 0x3F becomes "3f".
std::string Hex(const std::uint8_t* p, std::size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
    {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

} // namespace

// Must follow the order of Stage, because ParseFail uses the index of a name as the stage.
const char* const FailingFiles::kNames[kStages] = {"space", "exists", "open",   "read",  "create",
                                                   "write", "sync",   "rename", "delete"};

// Uses up one failure per call: a count of 2 fails two calls and lets the third through, while -1
// is not lowered and so fails them all. EIO is stored as the last error, so that a caller asking
// for the reason finds one.
bool FailingFiles::Fails(Stage stage)
{
    long long& n = failing[stage];
    if (n == 0)
        return false;
    if (n > 0)
        --n;
    host::FilesSetLastError(EIO);
    return true;
}

bool FailingFiles::FreeSpace(const std::string& folder, std::uint64_t* bytes)
{
    return !Fails(kSpace) && SaveFileOps::FreeSpace(folder, bytes);
}

host::FilesPresence FailingFiles::Exists(const std::string& path)
{
    // The forced failure answers Unknown, which claims neither that the file is there nor that it
    // is not.
    return Fails(kExists) ? host::FilesPresence::Unknown : SaveFileOps::Exists(path);
}

int FailingFiles::OpenRead(const std::string& path, std::uint64_t* size, bool* missing)
{
    // missing is set to false so that the failure reads as an error and not as an absent file.
    if (Fails(kOpen))
    {
        *missing = false;
        return -1;
    }
    return SaveFileOps::OpenRead(path, size, missing);
}

long FailingFiles::ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset)
{
    return Fails(kRead) ? -1 : SaveFileOps::ReadAt(fd, buffer, count, offset);
}

host::FilesReplaceStage FailingFiles::Replace(const std::string& path, const void* data, std::uint32_t size)
{
    // The stages in the order the replacement meets them; a failing one leaves the file as it was.
    if (Fails(kCreate))
        return host::FilesReplaceStage::Create;
    // A stage is counted only when the earlier ones pass. With create:1 and write:1 the first call
    // fails at create, the second at write, and the third reaches the real replacement.
    if (Fails(kWrite))
        return host::FilesReplaceStage::Write;
    if (Fails(kSync))
        return host::FilesReplaceStage::Sync;
    if (Fails(kRename))
        return host::FilesReplaceStage::Rename;
    return SaveFileOps::Replace(path, data, size);
}

bool FailingFiles::Delete(const std::string& path)
{
    return !Fails(kDelete) && SaveFileOps::Delete(path);
}

// The manager's way out to the script, told apart by block length alone: three words are a report,
// and a longer block is a dialog, of which words 1 to 7 are read.
void ToolCaller::Call(std::uint32_t, std::uint32_t, std::span<const std::uint32_t> block)
{
    // Three neighbouring states belong to one operation: states 17, 18 and 19 all give 6.
    const int op = static_cast<int>(CVELT_MemoryCardManager::Get().State() + 1) / 3;
    if (block.size() == 3)
    {
        std::printf("report op=%d result=%d\n", static_cast<int>(block[2]), static_cast<int>(block[1]));
        reported = true;
        return;
    }
    const auto w = [&](std::size_t i) { return static_cast<int>(block[i]); };
    std::printf("dialog op=%d message=%d buttons=%d,%d,%d,%d default=%d count=%d\n", op, w(1), w(2), w(3),
                w(4), w(5), w(6), w(7));
    // A dialog with a count of 0 or less is printed but gets no answer, and the answer state stays
    // as it was.
    if (w(7) <= 0)
        return;
    message = w(1);
    selected = w(6);
    // Chosen now but normally given by the next turn of the operation loop; with --answer-inside
    // it goes back before this call returns.
    pending = Next();
    if (inside)
        GiveAnswer();
}

int ToolCaller::Next()
{
    const auto it = answers.find(message);
    if (it == answers.end())
        return selected;
    // Counted per message for the whole run, not per operation. The list 1,0 answers 1, then 0,
    // then 0 again each further time.
    std::size_t& n = used[message];
    const int a = it->second[n < it->second.size() ? n : it->second.size() - 1];
    ++n;
    return a;
}

void ToolCaller::GiveAnswer()
{
    if (pending == kNone)
        return;
    CVELT_MemoryCardManager& m = CVELT_MemoryCardManager::Get();
    std::printf("answer %d\n", pending);
    m.DialogDone(pending);
    // If the manager still waits, the same dialog gets its next answer; otherwise pending is
    // cleared so that the old one is not given twice.
    pending = m.WaitingForAnswer() ? Next() : kNone;
}

int Run(const std::vector<Step>& steps, const std::vector<SaveFieldDecl>& decls, ToolCaller& caller,
        std::uint32_t stepLimit, const std::string& fieldsFile, const std::vector<int>& declLines)
{
    CHeap heap;
    if (!heap.Open(kHeapBytes, "savetool"))
        return tool::Failure("no memory");
    CountingMemory memory(heap);
    const auto pool = std::make_unique<std::uint8_t[]>(kDataStorePool);
    const auto space = std::make_unique<ScriptSpace>();
    DataStore& store = DataStore::Get();
    store.Open(pool.get(), kDataStorePool, *space);
    // Declared last, so its destructor runs first on every return below: the manager shuts down
    // while its heap and the store still exist, and the store closes while its pool does.
    struct Closer
    {
        DataStore& store;
        ~Closer()
        {
            CVELT_MemoryCardManager::Get().Shutdown();
            store.Close();
        }
    } closer{store};

    for (std::size_t i = 0; i < decls.size(); ++i)
    {
        const SaveFieldDecl& d = decls[i];
        // AddField returns 0 for an accepted field; any other result ends the run.
        if (store.AddField(d.id, d.type, d.count, d.elementSize) == 0)
            continue;
        char id[16];
        std::snprintf(id, sizeof id, "0x%08X", d.id);
        // declLines is empty for the default declarations, so it is indexed only when a file was
        // given.
        return fieldsFile.empty() ? tool::Failure(std::string("refused: ") + id)
                                  : tool::Refused(fieldsFile + ":" + std::to_string(declLines[i]), id);
    }

    CVELT_MemoryCardManager& m = CVELT_MemoryCardManager::Get();
    // Passing the counting allocator here is what lets the "memory" step show the manager's
    // blocks.
    m.SetUp(&memory, SaveFieldList(), CVELT_MemoryCardManager::kSlots);
    m.Open();
    if (!m.IsOpen())
        return tool::Failure("the save manager did not open");
    m.SetDialogFunction(1, 1);
    m.SetReportFunction(2, 1);

    // Runs op to its report and idle; false after "unfinished".
    const auto operation = [&](int op) -> bool
    {
        // Whatever answer an earlier operation left over is dropped, so it cannot reach a dialog
        // of this one.
        m.StartOperation(op);
        caller.pending = ToolCaller::kNone;
        caller.reported = false;
        for (std::uint32_t n = 0; n < stepLimit; ++n)
        {
            caller.GiveAnswer();
            // A return of 0 ends the operation as finished.
            if (m.Update() == 0)
                return true;
            // Reached when "-" was chosen for the dialog. It counts as success and leaves the
            // dialog open, so that a later step such as "cancel" can act on it.
            if (m.WaitingForAnswer() && caller.pending == ToolCaller::kNone)
            {
                std::printf("waiting op=%d message=%d\n", (m.State() + 1) / 3, caller.message);
                return true;
            }
        }
        std::printf("unfinished op=%d state=%d\n", (m.State() + 1) / 3, m.State());
        return false;
    };
    static const std::map<std::string, int> kOps = {{"check", 1}, {"delete", 3}, {"load-delete", 4},
                                                    {"load", 5},  {"save", 6},   {"exists", 12}};

    for (const Step& s : steps)
    {
        // The narrowed number serves the numbered steps; "set" uses the full s.value.
        const std::uint32_t n = static_cast<std::uint32_t>(s.value);
        if (s.word == "set" || s.word == "bytes")
        {
            const DataStoreField* f = store.FindField(s.id);
            char id[16];
            std::snprintf(id, sizeof id, "0x%08X", s.id);
            if (!f)
                return tool::Failure(s.word + ": no field " + id);
            if (s.word == "bytes")
            {
                if (s.bytes.size() > f->bytes)
                    return tool::Failure(std::string("bytes: more bytes than field ") + id + " holds");
                // Zeroed first, so short data leaves no old bytes behind: 0a in a field of four
                // bytes gives 0a 00 00 00.
                std::fill(f->data, f->data + f->bytes, 0);
                std::copy(s.bytes.begin(), s.bytes.end(), f->data);
                continue;
            }
            std::uint8_t* e = store.Element(s.id, s.index, f->elementSize);
            if (!e)
                return tool::Failure("set: no element " + std::to_string(s.index) + " in field " + id);
            // Stores the value lowest byte first: 0x1234 in four bytes gives 34 12 00 00, and 300
            // in one byte keeps just 44. The test on b fills longer elements with 0 and avoids a
            // shift by 64 or more, which is undefined.
            for (std::uint32_t b = 0; b < f->elementSize; ++b)
                e[b] = b < 8 ? static_cast<std::uint8_t>(s.value >> (8 * b)) : 0;
        }
        else if (s.word == "write")
        {
            // WriteSlot takes no slot number, so the field has to be set before the call. A
            // refusal is printed and does not end the run.
            store.SetU32(CVELT_MemoryCardManager::kCurrentSlotField, n, 0);
            const bool ok = m.WriteSlot();
            m.PublishSummaries();
            std::printf("write slot=%u %s\n", n, ok ? "ok" : "refused");
        }
        else if (s.word == "read")
            std::printf("read slot=%u result=%u\n", n, m.ReadSlot(n));
        else if (s.word == "clear")
        {
            m.ClearSlot(n);
            std::printf("clear slot=%u\n", n);
        }
        else if (s.word == "op" || kOps.count(s.word))
        {
            if (!operation(s.word == "op" ? static_cast<int>(n) : kOps.at(s.word)))
                return tool::kExitFailed;
        }
        else if (s.word == "cancel")
        {
            m.StartOperation(0);
            caller.pending = ToolCaller::kNone;
            std::printf("idle\n");
        }
        else if (s.word == "soak")
        {
            for (std::uint32_t i = 1; i <= n; ++i)
            {
                // A new value each round makes the data of one save differ from the last.
                store.SetU32(kCards, i, 0);
                m.WriteSlot();
                caller.reported = false;
                if (!operation(6))
                    return tool::kExitFailed;
                // operation also returns true when a dialog is left waiting, so a result of 0 is
                // not enough; a report must have come in too.
                if (m.Result() != 0 || !caller.reported)
                    return tool::Failure("soak: save " + std::to_string(i) + " reported " +
                                         std::to_string(m.Result()));
                std::printf("saved %u\n", i);
                // Flushed at once, so the lines show how many saves were finished even if the
                // process is killed.
                std::fflush(stdout);
            }
        }
        else if (s.word == "dump")
            store.ForEachField(
                [](const DataStoreField& f)
                {
                    std::printf("field 0x%08X type=%u count=%u size=%u bytes=%s\n", f.id, f.type, f.count,
                                f.elementSize, Hex(f.data, f.bytes).c_str());
                });
        else if (s.word == "fields")
            for (const SaveFieldDecl& d : decls)
                std::printf("0x%08X %u %u %u\n", d.id, d.type, d.count, d.elementSize);
        else if (s.word == "summary")
        {
            // Slots count from 1 here, but from 0 in the "image" step.
            for (std::uint32_t slot = 1; slot <= CVELT_MemoryCardManager::kSlots; ++slot)
            {
                const std::vector<std::uint32_t> k = SaveSummaryKeys(slot);
                const auto v = [&](std::size_t i) { return store.ReadU32(k[i], 0); };
                std::printf("summary %02u SCards=%u House=%u HousePosition=0x%08X HouseCup=%u Exhibition=%u "
                            "ExhibitionPosition=0x%08X Counter=%u\n",
                            slot, v(0), v(1), v(2), v(3), v(4), v(5), v(6));
            }
            std::printf("current %u\n", store.ReadU32(CVELT_MemoryCardManager::kCurrentSlotField, 0));
        }
        else if (s.word == "image")
        {
            const std::span<const std::uint8_t> image = m.Image();
            const auto word = [&](std::size_t at)
            {
                // Joins four bytes, lowest first: 01 02 00 00 gives 513. The top byte is widened
                // to unsigned before the shift, since as an int a value of 0x80 or more would not
                // fit.
                return static_cast<std::uint32_t>(image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
                                                  static_cast<std::uint32_t>(image[at + 3]) << 24);
            };
            std::printf("image size=%zu slots=%u signature=0x%08X slot_bytes=%u current=%u checksum=0x%08X "
                        "valid=%u\n",
                        image.size(), word(4), word(8), word(12), word(16), word(0),
                        m.VerifyImage(image.data()) == 0 ? 1u : 0u);
            for (std::uint32_t slot = 0; slot < CVELT_MemoryCardManager::kSlots; ++slot)
            {
                // Five words of header take 20 bytes; each slot then has 8 summary bytes followed
                // by its data. With SlotBytes at 100, slot 2 starts at 20 + 2 * 108 = 236.
                const std::uint8_t* p = image.data() + 20 + slot * (8 + m.SlotBytes());
                std::printf("slot %u summary=%02x %02x %02x %02x %02x %02x %02x %02x\n", slot, p[0], p[1],
                            p[2], p[3], p[4], p[5], p[6], p[7]);
            }
        }
        else if (s.word == "memory")
            std::printf("memory blocks=%u bytes=%u\n", memory.Blocks(), memory.Bytes());
    }
    return tool::kExitOk;
}

} // namespace savetool
