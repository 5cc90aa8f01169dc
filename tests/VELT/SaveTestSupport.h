// Fixtures of the save-game tests: the DataStore with the default save declarations, the save
// manager set up over a counting allocator and a temporary save folder, a script caller that
// records every call and answers dialogs from a script, and a file double that fails chosen calls.
#pragma once

#include "VELT/MemCard/CVELT_MemoryCardManager.h"
#include "VELT/MemCard/SaveFileOps.h"
#include "VELT/VeltTestSupport.h"
#include "datawriters/SaveFields.h"
#include "support/CoreTestMemory.h"
#include "support/FilesTestDouble.h"

#include <functional>
#include <string>
#include <vector>

// One script call as the manager made it.
struct SaveCall
{
    bool dialog = false; // else a report
    std::uint32_t layer = 0;
    std::uint32_t function = 0;
    std::vector<std::int32_t> block; // without the layer word
};

// Dialogs are answered from `answers` in turn (the last one repeats; -1 leaves a dialog
// unanswered), inside the call or at the next Step. Dialogs without buttons get no answer.
class SaveCaller final : public CVELT_MemoryCardManager::ScriptCaller
{
public:
    void Call(std::uint32_t layer, std::uint32_t function, std::span<const std::uint32_t> block) override;

    std::vector<SaveCall> calls;
    std::vector<int> answers;
    bool inside = false;
    // Run after the call is recorded (a dialog's answer inside the call comes first).
    std::function<void(const SaveCall&)> onCall;

    // The answer to give at the next step, -1 for none.
    int pending = -1;
    std::size_t next = 0;
    int NextAnswer();
    // The calls of one kind: {message, b1..b4, default, count} of each dialog, {result, op} of reports.
    std::vector<std::vector<std::int32_t>> Dialogs() const;
    std::vector<std::vector<std::int32_t>> Reports() const;
};

// SaveFileOps over the host that fails the n-th call (0-based) of a kind, or every call from it
// on when `failFrom`; shortens reads; reports any free space.
class SaveFilesDouble final : public SaveFileOps
{
public:
    enum Kind
    {
        kSpace,
        kExists,
        kOpen,
        kRead,
        kSpecial,
        kReplace,
        kDelete,
        kList,
        kKinds
    };
    bool FreeSpace(const std::string& folder, std::uint64_t* bytes) override;
    host::FilesPresence Exists(const std::string& path) override;
    int OpenRead(const std::string& path, std::uint64_t* size, bool* missing) override;
    long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) override;
    void CloseRead(int fd) override;
    bool IsSpecial(const std::string& path) override;
    host::FilesReplaceStage Replace(const std::string& path, const void* data, std::uint32_t size) override;
    bool Delete(const std::string& path) override;
    bool List(const std::string& folder, std::vector<std::string>* names) override;

    void FailOnce(Kind kind, int n = 0) { failAt[kind] = n; }
    int calls[kKinds] = {};
    int failAt[kKinds] = {-1, -1, -1, -1, -1, -1, -1, -1};
    host::FilesReplaceStage replaceStage = host::FilesReplaceStage::Write; // what a failed Replace says
    host::FilesPresence existsAnswer = host::FilesPresence::Unknown;       // what a failed Exists says
    long readLimit = -1;  // the most bytes one ReadAt gives; -1 no limit
    long readEndsAt = -1; // ReadAt gives 0 from this offset on; -1 never
    long long space = -1; // the free space reported; -1 the host's
    // When set, reads come from these bytes in place of the file (descriptor kMemoryFd).
    const std::vector<std::uint8_t>* memoryFile = nullptr;
    static constexpr int kMemoryFd = 1 << 20;
    int openFds = 0;

private:
    bool Fails(Kind kind);
};

// The manager over the default declarations, a counting allocator, a temporary save folder and
// a recording caller (dialog function 1 and report function 2 on layer 1). Shut down at the end.
class SaveRig
{
public:
    explicit SaveRig(bool declare = true);
    ~SaveRig();

    // Declares fields with DataStore::AddField.
    void Declare(const std::vector<SaveFieldDecl>& decls);
    // Sets the manager up and opens it.
    void Open();
    // One step: the pending answer first, then Update. The Update result.
    std::uint32_t Step();
    // Starts op and steps until it stands idle (at most `limit` steps); false when it did not.
    bool Run(int op, int limit = 1000);
    std::string FilePath() const { return folder.Path() + "/KVT"; }
    std::vector<std::uint8_t> FileBytes() const;
    void WriteFile(const std::vector<std::uint8_t>& bytes) const;

    VeltRig velt{false};
    DataStore& store = velt.store;
    CVELT_MemoryCardManager& manager = CVELT_MemoryCardManager::Get();
    CoreCountingMemory memory;
    FilesTempFolder folder;
    SaveCaller caller;
    SaveFilesDouble files;
};
