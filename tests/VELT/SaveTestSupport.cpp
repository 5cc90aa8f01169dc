/*
 * Runs the save manager step by step against a scripted caller and a file double. A step first
 * hands over the answer left by the last dialog, then calls Update; during it the manager reaches
 * SaveCaller::Call, which records the block and picks the next answer, and the file double, which
 * counts each kind of operation and either fails it or passes it to the host. The manager is one
 * object shared by all tests, so the rig shuts it down on both ends of its life and then checks
 * that no memory or file was left behind.
 */
#include "VELT/SaveTestSupport.h"

#include "VELT/MemCard/SaveFieldList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{

// The folder rule is a plain function that cannot see the rig, so the path travels through this
// variable; it names the folder of the rig made last.
std::string g_folder;

std::string TestFolder(const char*)
{
    return g_folder;
}

} // namespace

void SaveCaller::Call(std::uint32_t layer, std::uint32_t function, std::span<const std::uint32_t> block)
{
    SaveCall c;
    // The length tells the two kinds apart: a dialog has 8 words (layer, message, four buttons,
    // default, count), a report 3 (layer, result, operation).
    c.dialog = block.size() == 8;
    c.layer = layer;
    c.function = function;
    // The cast brings back the sign, so an unused button sent as 0xFFFFFFFF is recorded as -1.
    for (std::size_t i = 1; i < block.size(); ++i)
        c.block.push_back(static_cast<std::int32_t>(block[i]));
    calls.push_back(c);
    // The last word is the button count. An answer of -1 goes to pending even when answering
    // inside, and Step takes that as no answer.
    if (c.dialog && c.block.back() > 0)
    {
        const int answer = NextAnswer();
        if (inside && answer >= 0)
            CVELT_MemoryCardManager::Get().DialogDone(answer);
        else
            pending = answer;
    }
    if (onCall)
        onCall(c);
}

int SaveCaller::NextAnswer()
{
    if (answers.empty())
        return -1;
    // With answers {0, 1} the dialogs get 0, 1, 1, 1 and so on.
    const int a = answers[next < answers.size() ? next : answers.size() - 1];
    ++next;
    return a;
}

std::vector<std::vector<std::int32_t>> SaveCaller::Dialogs() const
{
    std::vector<std::vector<std::int32_t>> out;
    for (const SaveCall& c : calls)
        if (c.dialog)
            out.push_back(c.block);
    return out;
}

std::vector<std::vector<std::int32_t>> SaveCaller::Reports() const
{
    std::vector<std::vector<std::int32_t>> out;
    for (const SaveCall& c : calls)
        if (!c.dialog)
            out.push_back(c.block);
    return out;
}

bool SaveFilesDouble::Fails(Kind kind)
{
    // The count runs from the double's creation and FailOnce does not reset it: after two calls of
    // a kind, only an n of 2 or more can still fail one.
    const int n = calls[kind]++;
    return failAt[kind] >= 0 && n == failAt[kind];
}

bool SaveFilesDouble::FreeSpace(const std::string& folder, std::uint64_t* bytes)
{
    if (Fails(kSpace))
        return false;
    if (space >= 0)
    {
        *bytes = static_cast<std::uint64_t>(space);
        return true;
    }
    return SaveFileOps::FreeSpace(folder, bytes);
}

host::FilesPresence SaveFilesDouble::Exists(const std::string& path)
{
    return Fails(kExists) ? existsAnswer : SaveFileOps::Exists(path);
}

int SaveFilesDouble::OpenRead(const std::string& path, std::uint64_t* size, bool* missing)
{
    // A failed open reports the file as present but unreadable, which is a different case from a
    // missing file.
    if (Fails(kOpen))
    {
        *missing = false;
        return -1;
    }
    if (memoryFile)
    {
        *size = memoryFile->size();
        *missing = false;
        ++openFds;
        return kMemoryFd;
    }
    const int fd = SaveFileOps::OpenRead(path, size, missing);
    openFds += fd >= 0;
    return fd;
}

long SaveFilesDouble::ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset)
{
    if (Fails(kRead))
        return -1;
    // Only the start of a read is compared with the limit, and the -1 default must be ruled out
    // before the unsigned cast.
    if (readEndsAt >= 0 && offset >= static_cast<std::uint64_t>(readEndsAt))
        return 0;
    if (readLimit >= 0 && count > static_cast<std::size_t>(readLimit))
        count = static_cast<std::size_t>(readLimit);
    if (fd == kMemoryFd)
    {
        // Checked before the subtraction below, which is unsigned and would wrap for an offset
        // past the end.
        if (offset >= memoryFile->size())
            return 0;
        const std::size_t n = std::min<std::size_t>(count, memoryFile->size() - offset);
        std::memcpy(buffer, memoryFile->data() + offset, n);
        return static_cast<long>(n);
    }
    return SaveFileOps::ReadAt(fd, buffer, count, offset);
}

void SaveFilesDouble::CloseRead(int fd)
{
    // Memory descriptors were counted by OpenRead too, but the host never opened them and must not
    // be asked to close them.
    --openFds;
    if (fd != kMemoryFd)
        SaveFileOps::CloseRead(fd);
}

bool SaveFilesDouble::IsSpecial(const std::string& path)
{
    return Fails(kSpecial) || SaveFileOps::IsSpecial(path);
}

host::FilesReplaceStage SaveFilesDouble::Replace(const std::string& path, const void* data,
                                                 std::uint32_t size)
{
    if (Fails(kReplace))
        return replaceStage;
    return SaveFileOps::Replace(path, data, size);
}

bool SaveFilesDouble::Delete(const std::string& path)
{
    // A chosen failure never reaches the host, so the file is still there afterwards.
    return !Fails(kDelete) && SaveFileOps::Delete(path);
}

bool SaveFilesDouble::List(const std::string& folder, std::vector<std::string>* names)
{
    return !Fails(kList) && SaveFileOps::List(folder, names);
}

SaveRig::SaveRig(bool declare)
{
    manager.Shutdown();
    if (declare)
        Declare(SaveFields());
    g_folder = folder.Path();
}

SaveRig::~SaveRig()
{
    // Shutdown comes before the checks, while the allocator and the file double it uses still
    // exist.
    manager.Shutdown();
    EXPECT_EQ(memory.Live(), 0u) << "the save manager left blocks allocated";
    EXPECT_EQ(files.openFds, 0) << "files left open";
}

void SaveRig::Declare(const std::vector<SaveFieldDecl>& decls)
{
    for (const SaveFieldDecl& d : decls)
        EXPECT_EQ(store.AddField(d.id, d.type, d.count, d.elementSize), 0u) << std::hex << d.id;
}

void SaveRig::Open()
{
    manager.SetUp(&memory, SaveFieldList(), 4);
    manager.SetGameNames("KVT");
    manager.SetFolderRule(TestFolder);
    manager.SetFileOps(&files);
    manager.SetScriptCaller(&caller);
    manager.SetDialogFunction(1, 1);
    manager.SetReportFunction(2, 1);
    manager.Open();
}

std::uint32_t SaveRig::Step()
{
    if (caller.pending >= 0)
    {
        const int answer = caller.pending;
        // Cleared first, so one answer is never handed over twice.
        caller.pending = -1;
        manager.DialogDone(answer);
    }
    return manager.Update();
}

bool SaveRig::Run(int op, int limit)
{
    manager.StartOperation(op);
    for (int i = 0; i < limit; ++i)
        if (Step() == 0)
            return true;
    return false;
}

std::vector<std::uint8_t> SaveRig::FileBytes() const
{
    std::ifstream f(FilePath(), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void SaveRig::WriteFile(const std::vector<std::uint8_t>& bytes) const
{
    std::ofstream f(FilePath(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
