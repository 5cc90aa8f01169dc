// CVELT_MemoryCardManager: the save games. A list of DataStore fields is copied into one of four
// slots of a save image in memory; the image goes whole to one file in the save folder, is read
// back and checked (checksum, layout signature, header words), and the slots' summaries are
// published as DataStore fields for the load and save menus.
//
// Every action on the file is an operation (1 to 15) run as a state machine, one step per
// front-end frame (Update). Questions go to the player through the scripts' dialog function and
// come back through DialogDone; every operation ends by calling the scripts' report function with
// its result. Script calls run inside the step; a call that starts or cancels an operation ends
// the step there.
//
// One static instance. SetUp takes the allocator, the field list and the slot count; Open takes
// the image once and finds the save folder; Shutdown gives everything back (tests, end of run).
// The save file is replaced atomically, so a crash leaves the old file or the new one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class IMemory;
class SaveFileOps;

class CVELT_MemoryCardManager
{
public:
    // The layer handle (as scripts see layers, 0 for none) and the function id of a script call,
    // with its parameter block: {layer, message, button1..4, default, count} for a dialog,
    // {layer, result, op} for a report.
    class ScriptCaller
    {
    public:
        virtual void Call(std::uint32_t layer, std::uint32_t function,
                          std::span<const std::uint32_t> block) = 0;

    protected:
        ~ScriptCaller() = default;
    };

    static constexpr std::uint32_t kSlots = 4;
    static constexpr std::uint32_t kSummaryBytes = 8;
    static constexpr std::uint32_t kHeaderBytes = 20;
    static constexpr std::uint32_t kChecksumSeed = 0x4B565431; // "KVT1" read as a big-endian word
    static constexpr std::uint32_t kCurrentSlotField = 0xB2A0CFB4;
    static constexpr int kPauseSteps = 96;

    // Results handed to the report function.
    static constexpr int kResultDone = 0;
    static constexpr int kResultDeclined = 1;
    static constexpr int kResultNoFile = 10;
    static constexpr int kResultDamaged = 14;
    static constexpr int kResultNoRoom = 20;

    static CVELT_MemoryCardManager& Get();

    // The allocator of the image and the read buffer, the saved field ids (ended by 0 or by the
    // span's end) and the slot count; 0. A new allocator gives the old image back first.
    std::uint32_t SetUp(IMemory* memory, std::span<const std::uint32_t> fields, std::uint32_t slots);
    // Takes the image (once), finds the save folder, removes temporaries a killed save left, and
    // stands idle. An image that cannot be allocated leaves the manager closed.
    void Open();
    // Marks the manager closed; the image and the paths stay.
    void Close();
    // One step of the running operation while open: 0 when idle afterwards, 1 otherwise.
    std::uint32_t Update();
    // Frees the image and the read buffer and restores the start state, hooks included.
    void Shutdown();

    // Operation 0 to 15 (0: back to idle); others are ignored. A running operation is dropped
    // without a report, its read buffer freed.
    void StartOperation(int op);
    void SetDialogFunction(std::uint32_t function, std::uint32_t layer);
    void SetReportFunction(std::uint32_t function, std::uint32_t layer);
    // The player's button, 0 or 1, while a dialog is awaited; anything else is ignored.
    void DialogDone(int index);

    // Fills the slot named by field 0xB2A0CFB4 from the DataStore; false (nothing written) for a
    // slot outside 0..3 or no image.
    bool WriteSlot();
    // Empties a slot's summary, makes it current, zeroes the checksum and publishes.
    void ClearSlot(std::uint32_t slot);
    // 1 when the slot is empty or outside 0..3, 0 when its records were read into the DataStore.
    std::uint32_t ReadSlot(std::uint32_t slot);
    // The slots' summaries as DataStore fields, then field 0xB2A0CFB4 := the current slot.
    void PublishSummaries();
    // 1 when an image of totalSize bytes fails its checksum, layout or header checks, else 0.
    std::uint32_t VerifyImage(const std::uint8_t* buffer) const;

    // fileName and saveName from the short title, each cut to 31 characters.
    void SetGameNames(const char* shortTitle);
    // saveName := the low bytes of a localized string's shown text; empty when it cannot be had.
    void SetSaveName(std::uint32_t stringId);
    // The save folder by the folder rule, the file in it, and the file's size.
    void InitSavePaths();

    // Hooks; null restores the default (the host file layer, the layers' caller, the game's rule).
    void SetFileOps(SaveFileOps* ops);
    void SetScriptCaller(ScriptCaller* caller);
    void SetFolderRule(std::string (*rule)(const char* title));

    bool IsOpen() const { return m_isOpen; }
    int State() const { return m_state; }
    int Result() const { return m_result; }
    bool WaitingForAnswer() const { return m_waitingForAnswer; }
    const char* FileName() const { return m_fileName; }
    const char* SaveName() const { return m_saveName; }
    const std::string& FolderPath() const { return m_folderPath; }
    const std::string& FilePath() const { return m_filePath; }
    std::uint32_t FileSize() const { return m_fileSize; }
    IMemory* Memory() const { return m_memory; }
    std::uint32_t Slots() const { return m_slotCount; }
    std::span<const std::uint32_t> Fields() const { return m_fields; }
    // The image in memory (empty before Open) and its layout.
    std::span<const std::uint8_t> Image() const;
    std::uint32_t SlotBytes() const { return m_slotBytes; }
    std::uint32_t Signature() const { return m_signature; }
    // S and the layout signature the DataStore's declarations give the field list now.
    void Layout(std::uint32_t* slotBytes, std::uint32_t* signature) const;

private:
    bool AllocateImage();
    void FreeReadBuffer();
    std::uint32_t Checksum(const std::uint8_t* buffer) const;
    void StoreChecksum();

    // The state machine (CVELT_MemoryCardManager_Operations.cpp).
    int OpNumber() const;
    void StartStep(int op);
    void WorkStep(int op);
    void ReportStep(int op);
    bool ShowDialog(int message, int b1, int b2, int b3, int b4, int selected, int count);
    bool Ask(int message, int b1, int b2, int selected);
    bool Answered(bool* first);
    bool ReportResult(int result);
    bool CallScript(std::uint32_t layer, std::uint32_t function, std::span<const std::uint32_t> block);
    void Finish(int result);
    bool Pause();
    bool HasRoom();
    bool FileExists();
    enum class ReadOutcome
    {
        Done,
        Missing,
        Failed,
    };
    ReadOutcome ReadFile();
    void RemoveStaleTemporaries();

    int m_state = 0;
    int m_result = 0;
    std::uint8_t* m_readBuffer = nullptr;
    int m_timer = 0; // steps left in a message pause
    bool m_waitingForAnswer = false;
    int m_answerIndex = 0;
    int m_substep = 0;
    bool m_isOpen = false;
    std::uint32_t m_serial = 0; // counts StartOperation calls, so a step sees a script's restart
    IMemory* m_memory = nullptr;
    std::string m_folderPath;
    std::string m_filePath;
    std::uint32_t m_fileSize = 0;
    std::uint32_t m_dialogFunction = 0;
    std::uint32_t m_dialogLayer = 0;
    std::uint32_t m_reportFunction = 0;
    std::uint32_t m_reportLayer = 0;
    // The image: totalSize bytes at m_image, 128-byte aligned inside m_allocation.
    std::uint32_t m_totalSize = 0;
    std::uint8_t* m_image = nullptr;
    void* m_allocation = nullptr;
    IMemory* m_imageMemory = nullptr;
    std::uint32_t m_slotBytes = 0; // S: the records of one slot
    std::uint32_t m_signature = 0;
    char m_fileName[32] = {};
    char m_saveName[32] = {};
    std::span<const std::uint32_t> m_fields;
    std::uint32_t m_slotCount = 0;
    int m_answerValues[4] = {};
    SaveFileOps* m_files = nullptr;
    ScriptCaller* m_caller = nullptr;
    std::string (*m_folderRule)(const char* title) = nullptr;
};

// The game's script caller: the layer word is the handle of the object the scripts named when they
// set the function; the function runs on that object's layer module with the block. A stale
// handle runs nothing.
class LayerScriptCaller final : public CVELT_MemoryCardManager::ScriptCaller
{
public:
    static LayerScriptCaller& Get();
    void Call(std::uint32_t layer, std::uint32_t function, std::span<const std::uint32_t> block) override;
};
