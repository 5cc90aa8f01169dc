// savetool: runs the game's save manager over the real DataStore and the host file layer, with
// dialogs answered from the command line, and prints every dialog, answer and report, so saves
// can be made, damaged and checked from outside.
#pragma once

#include "VELT/MemCard/CVELT_MemoryCardManager.h"
#include "VELT/MemCard/SaveFileOps.h"
#include "datawriters/SaveFields.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

int SaveToolMain(int argc, char** argv);

namespace savetool
{

// One step of the command line, checked before anything runs.
struct Step
{
    std::string word;        // "set", "write", "op", ...
    std::uint32_t id = 0;    // set, bytes
    std::uint32_t index = 0; // set
    std::uint64_t value = 0; // set; write, read, clear, op, soak: the number
    std::vector<std::uint8_t> bytes;
};

// The file calls of the host with the first N calls of a stage failing.
class FailingFiles final : public SaveFileOps
{
public:
    enum Stage
    {
        kSpace,
        kExists,
        kOpen,
        kRead,
        kCreate,
        kWrite,
        kSync,
        kRename,
        kDelete,
        kStages
    };
    static const char* const kNames[kStages];

    bool FreeSpace(const std::string& folder, std::uint64_t* bytes) override;
    host::FilesPresence Exists(const std::string& path) override;
    int OpenRead(const std::string& path, std::uint64_t* size, bool* missing) override;
    long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) override;
    host::FilesReplaceStage Replace(const std::string& path, const void* data, std::uint32_t size) override;
    bool Delete(const std::string& path) override;

    // Calls of each stage that still fail; -1 for all.
    long long failing[kStages] = {};

private:
    bool Fails(Stage stage);
};

// The dialogs' answers and the output of every script call.
class ToolCaller final : public CVELT_MemoryCardManager::ScriptCaller
{
public:
    void Call(std::uint32_t layer, std::uint32_t function, std::span<const std::uint32_t> block) override;
    // Gives the pending answer, if any; then, while the dialog is still awaited, readies the next.
    void GiveAnswer();

    static constexpr int kNone = -0x7FFFFFFF - 1; // "-": the dialog stays unanswered

    std::map<int, std::vector<int>> answers; // message: indices in turn, the last repeating
    std::map<int, std::size_t> used;         // message: answers taken
    bool inside = false;
    int pending = kNone; // the answer for the next step
    int message = 0;     // of the dialog last shown
    int selected = 0;    // its default index
    bool reported = false;

private:
    // The next answer to the last dialog: from its list, else its default index.
    int Next();
};

// The run: the DataStore and the manager with their hooks, then the steps.
// declLines: the line of each declaration in fieldsFile ("" for the default declarations).
int Run(const std::vector<Step>& steps, const std::vector<SaveFieldDecl>& decls, ToolCaller& caller,
        std::uint32_t stepLimit, const std::string& fieldsFile, const std::vector<int>& declLines);

} // namespace savetool
