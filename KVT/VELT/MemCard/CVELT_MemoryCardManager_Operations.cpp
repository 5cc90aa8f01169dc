// The operations' state machine. Operation k has three states: 3k - 1 (start), 3k (work, in
// substeps) and 3k + 1 (report); state 1 is idle. Each Update runs one step of one state.
#include "VELT/MemCard/CVELT_MemoryCardManager.h"

#include "Memory/IMemory.h"
#include "VELT/MemCard/SaveFileOps.h"

#include <cstring>

namespace
{

// The answer values of a dialog's buttons: the first button 3, the second 4.
constexpr int kFirstButton = 3;
// Both values differ from 0, which Ask puts in the unused answer entries, so DialogDone can tell a
// real button from an empty one.
constexpr int kSecondButton = 4;

// The states therefore end at 3 * 15 + 1 = 46. The message table in WorkStep is indexed by
// operation number and has 16 entries to match.
constexpr int kLastOp = 15;

} // namespace

// Sets the start state and leaves the work to the next Update, so a script may call this from
// inside a step. Operation 4 goes to 3 * 4 - 1 = 11 and then through 12 and 13; operation 0 goes
// straight to 1.
void CVELT_MemoryCardManager::StartOperation(int op)
{
    // Tested before anything is touched, so a wrong number leaves the running operation as it was.
    if (op < 0 || op > kLastOp)
        return;
    // A dropped load gives its buffer back; nothing of the dropped operation is reported.
    FreeReadBuffer();
    m_waitingForAnswer = false;
    m_timer = 0;
    // Counted for operation 0 too: CallScript compares the number before and after a script call,
    // and so learns that its operation was cancelled or replaced meanwhile.
    ++m_serial;
    m_state = op == 0 ? 1 : 3 * op - 1;
}

void CVELT_MemoryCardManager::SetDialogFunction(std::uint32_t function, std::uint32_t layer)
{
    m_dialogFunction = function;
    m_dialogLayer = layer;
}

void CVELT_MemoryCardManager::SetReportFunction(std::uint32_t function, std::uint32_t layer)
{
    m_reportFunction = function;
    m_reportLayer = layer;
}

// Only records the button; the waiting step picks it up through Answered. Clearing the flag makes
// a second answer to the same question do nothing.
void CVELT_MemoryCardManager::DialogDone(int index)
{
    if (!m_waitingForAnswer || index < 0 || index > 1)
        return;
    const int value = m_answerValues[index];
    if (value != kFirstButton && value != kSecondButton)
        return;
    m_answerIndex = index;
    m_waitingForAnswer = false;
}

// An operation without questions takes three calls: operation 12 passes 35, 36 and 37, and the
// third call returns 0 unless the report's script starts something new. While closed, no step runs
// and the state stays where it is.
std::uint32_t CVELT_MemoryCardManager::Update()
{
    if (!m_isOpen)
        return 0;
    if (m_state >= 2 && m_state <= 3 * kLastOp + 1)
    {
        const int op = OpNumber();
        // The remainder picks the phase. State 17 gives 18: operation 6, remainder 0, start. State
        // 18 leaves 1, work, and state 19 leaves 2, report.
        switch ((m_state + 1) % 3)
        {
            case 0:
                StartStep(op);
                break;
            case 1:
                WorkStep(op);
                break;
            default:
                ReportStep(op);
                break;
        }
    }
    return m_state <= 1 ? 0 : 1;
}

int CVELT_MemoryCardManager::OpNumber() const
{
    return m_state >= 2 && m_state <= 3 * kLastOp + 1 ? (m_state + 1) / 3 : 0;
}

// Clears what the previous operation left. A load gets its buffer and a save copies the DataStore
// into the image here, once, so a retry in WorkStep reuses the same buffer or writes the same
// image again.
void CVELT_MemoryCardManager::StartStep(int op)
{
    m_substep = 0;
    m_result = kResultDone;
    m_timer = 0;
    if (op == 4 || op == 5)
    {
        // Stands until Finish sets a real result; ReportStep takes over the buffer only at
        // kResultDone.
        m_result = -1;
        FreeReadBuffer();
        // When no buffer can be had, ReadFile returns Failed and the player gets question 6.
        m_readBuffer = m_memory
                           ? static_cast<std::uint8_t*>(m_memory->Alloc(m_totalSize, "Platform\\IMemory", 23))
                           : nullptr;
    }
    else if ((op == 6 || op == 7) && !WriteSlot())
    {
        // The slot named by the DataStore is not one of the image's: nothing to save.
        Finish(kResultDeclined);
        return;
    }
    m_state = 3 * op;
}

// Moves to the report state; the script is told in the next Update. It works from the start state
// as well as from the work state: 17 and 18 both give 19.
void CVELT_MemoryCardManager::Finish(int result)
{
    m_result = result;
    m_state = 3 * OpNumber() + 1;
}

// True once the count has gone below zero. From 96 it counts down to -1 in 97 calls that return
// false, and the 98th returns true.
bool CVELT_MemoryCardManager::Pause()
{
    if (m_timer < 0)
        return true;
    --m_timer;
    return false;
}

// Each case ends with its last script call, or sets what the next step does before making it:
// a call that starts another operation leaves nothing of this one to run.
void CVELT_MemoryCardManager::WorkStep(int op)
{
    SaveFileOps& files = m_files ? *m_files : SaveFileOps::Host();
    bool first = false;
    switch (op)
    {
        case 1: // free space, then existence
            if (m_substep == 0)
            {
                // Room comes first, so the file is looked for only once there is enough. A retry
                // returns to substep 0 and measures the space again.
                if (HasRoom())
                    Finish(FileExists() ? kResultDone : kResultNoFile);
                else
                {
                    m_substep = 1;
                    Ask(4, 1, 2, 0);
                }
            }
            else if (Answered(&first))
            {
                if (first)
                    m_substep = 0;
                else
                    Finish(kResultNoRoom);
            }
            return;
        case 3: // delete, confirmed
            if (m_substep == 0)
            {
                m_substep = 1;
                Ask(18, 16, 17, 0);
                return;
            }
            if (!Answered(&first))
                return;
            // The buttons change sides between the two questions. At the confirmation (substep 1)
            // the first button declines and the second deletes; after a failed delete (substep 2)
            // the first tries again, without a new confirmation, and the second declines.
            if (first == (m_substep == 1))
            {
                Finish(kResultDeclined);
                return;
            }
            if (!m_filePath.empty() && files.Delete(m_filePath))
                Finish(kResultDone);
            else
            {
                m_substep = 2;
                Ask(5, 1, 2, 0);
            }
            return;
        case 4: // load, deleting a damaged file when the player gives up
        case 5: // load, keeping it
            if (m_substep == 0)
            {
                // The read and the check touch the buffer alone; the image keeps its old contents
                // until ReportStep.
                const ReadOutcome read = ReadFile();
                if (read == ReadOutcome::Missing)
                    Finish(kResultNoFile);
                else if (read == ReadOutcome::Failed)
                {
                    m_substep = 1;
                    Ask(6, 1, 17, 0);
                }
                else if (VerifyImage(m_readBuffer) != 0)
                {
                    m_substep = 2;
                    Ask(7, 1, 17, 0);
                }
                else
                    Finish(kResultDone);
            }
            else if (Answered(&first))
            {
                if (first)
                    m_substep = 0;
                else if (m_substep == 1)
                    Finish(kResultDeclined);
                else
                {
                    // The outcome of the delete is not looked at: the result is kResultDamaged
                    // either way.
                    if (op == 4 && !m_filePath.empty())
                        files.Delete(m_filePath);
                    Finish(kResultDamaged);
                }
            }
            return;
        case 6: // save
        case 7:
            if (m_substep == 0)
            {
                host::FilesReplaceStage stage = host::FilesReplaceStage::Create;
                // No path is treated as a failure to create, which leads to message 8 and keeps an
                // empty string away from the file calls.
                if (m_filePath.empty())
                    stage = host::FilesReplaceStage::Create;
                else if (files.IsSpecial(m_filePath))
                    stage =
                        host::FilesReplaceStage::Write; // never written into: a folder, FIFO, device or link
                else
                    stage = files.Replace(m_filePath, m_image, m_totalSize);
                if (stage == host::FilesReplaceStage::None || stage == host::FilesReplaceStage::FolderSync)
                {
                    // The new file is in place (a failed folder sync can only bring the old one back).
                    m_substep = 2;
                    // This message has no buttons to wait for; the following steps count the timer
                    // down in Pause and then finish.
                    m_timer = kPauseSteps;
                    ShowDialog(19, -1, -1, -1, -1, -1, 0);
                }
                else
                {
                    m_substep = 1;
                    // A failure to create gives message 8; a failure at another stage, or a
                    // special file, gives 9.
                    Ask(stage == host::FilesReplaceStage::Create ? 8 : 9, 1, 2, 0);
                }
            }
            else if (m_substep == 1)
            {
                if (Answered(&first))
                {
                    if (first)
                        m_substep = 0;
                    else
                        Finish(kResultDeclined);
                }
            }
            else if (Pause())
                Finish(kResultDone);
            return;
        case 8:
        case 9:
        case 13:
        case 14:
        case 15: // questions: operation 8 reports 1 for the first button, the others for the second
            if (m_substep == 0)
            {
                // Operation 8 asks message 10, 9 asks 11, 13 asks 13, 14 asks 14 and 15 asks 20.
                // The zeros stand for operations that do not come here.
                static constexpr int kMessage[] = {0, 0, 0, 0, 0, 0, 0, 0, 10, 11, 0, 0, 0, 13, 14, 20};
                m_substep = 1;
                Ask(kMessage[op], 15, 16, 1);
            }
            else if (Answered(&first))
                Finish(first == (op == 8) ? 1 : 0);
            return;
        case 10: // a message, then a pause
            if (m_substep == 0)
            {
                m_substep = 1;
                m_timer = kPauseSteps;
                ShowDialog(12, -1, -1, -1, -1, -1, 0);
            }
            else if (Pause())
                Finish(kResultDone);
            return;
        case 12:
            // Unlike operation 1 this does not look at the free space, so it asks nothing.
            Finish(FileExists() ? kResultDone : kResultNoFile);
            return;
        default: // 2 and 11: nothing
            Finish(kResultDone);
            return;
    }
}

// Loaded bytes reach the image only here, after ReadFile and VerifyImage have passed, so a load
// that fails or is dropped leaves the image alone. The summaries are published before the report,
// so the script called by it finds the new ones.
void CVELT_MemoryCardManager::ReportStep(int op)
{
    if (op == 4 || op == 5)
    {
        if (m_result == kResultDone && m_readBuffer && m_image)
        {
            std::memcpy(m_image, m_readBuffer, m_totalSize);
            PublishSummaries();
        }
        FreeReadBuffer();
    }
    // False means the script started or cancelled an operation inside the call. m_state then
    // belongs to that one, and setting 1 here would drop it.
    if (ReportResult(m_result))
        m_state = 1;
}

bool CVELT_MemoryCardManager::ShowDialog(int message, int b1, int b2, int b3, int b4, int selected, int count)
{
    const std::uint32_t block[] = {m_dialogLayer,
                                   static_cast<std::uint32_t>(message),
                                   static_cast<std::uint32_t>(b1),
                                   static_cast<std::uint32_t>(b2),
                                   static_cast<std::uint32_t>(b3),
                                   static_cast<std::uint32_t>(b4),
                                   static_cast<std::uint32_t>(selected),
                                   static_cast<std::uint32_t>(count)};
    return CallScript(m_dialogLayer, m_dialogFunction, block);
}

// Opens the wait for one of two buttons. With no dialog function or layer set nothing is shown,
// and the wait lasts until DialogDone or StartOperation ends it.
bool CVELT_MemoryCardManager::Ask(int message, int b1, int b2, int selected)
{
    m_answerValues[0] = kFirstButton;
    m_answerValues[1] = kSecondButton;
    m_answerValues[2] = 0;
    m_answerValues[3] = 0;
    // Set before the call, so an answer given inside it counts.
    m_waitingForAnswer = true;
    return ShowDialog(message, b1, b2, -1, -1, selected, 2);
}

// Polled once per step while a question is open; *first is written only when the answer is in.
bool CVELT_MemoryCardManager::Answered(bool* first)
{
    if (m_waitingForAnswer)
        return false;
    *first = m_answerValues[m_answerIndex & 1] == kFirstButton;
    return true;
}

bool CVELT_MemoryCardManager::ReportResult(int result)
{
    const std::uint32_t block[] = {m_reportLayer, static_cast<std::uint32_t>(result),
                                   static_cast<std::uint32_t>(OpNumber())};
    return CallScript(m_reportLayer, m_reportFunction, block);
}

// True when the calling operation is still the current one. A missing function or layer counts as
// a finished call, so an operation reaches idle even with no report function set.
bool CVELT_MemoryCardManager::CallScript(std::uint32_t layer, std::uint32_t function,
                                         std::span<const std::uint32_t> block)
{
    if (function == 0 || layer == 0)
        return true;
    const std::uint32_t serial = m_serial;
    (m_caller ? *m_caller : static_cast<ScriptCaller&>(LayerScriptCaller::Get()))
        .Call(layer, function, block);
    return m_serial == serial;
}

bool CVELT_MemoryCardManager::HasRoom()
{
    if (m_folderPath.empty())
        return false;
    SaveFileOps& files = m_files ? *m_files : SaveFileOps::Host();
    std::uint64_t bytes = 0;
    // Space that cannot be learnt counts as no room; exactly m_fileSize free bytes are enough.
    return files.FreeSpace(m_folderPath, &bytes) && bytes >= m_fileSize;
}

bool CVELT_MemoryCardManager::FileExists()
{
    if (m_filePath.empty())
        return false;
    SaveFileOps& files = m_files ? *m_files : SaveFileOps::Host();
    // A file that cannot be looked at counts as there, so no later save replaces it unseen.
    return files.Exists(m_filePath) != host::FilesPresence::No;
}

// Fills the buffer StartStep allocated. Only an absent file or an empty path is Missing; another
// failure to open is Failed, so the player is asked instead of being told there is no file.
CVELT_MemoryCardManager::ReadOutcome CVELT_MemoryCardManager::ReadFile()
{
    if (m_filePath.empty())
        return ReadOutcome::Missing;
    SaveFileOps& files = m_files ? *m_files : SaveFileOps::Host();
    std::uint64_t size = 0;
    bool missing = false;
    const int fd = files.OpenRead(m_filePath, &size, &missing);
    if (fd < 0)
        return missing ? ReadOutcome::Missing : ReadOutcome::Failed;
    // Exactly totalSize bytes: a shorter file fails, a longer one gives its first totalSize.
    std::uint32_t done = 0;
    if (m_readBuffer && size >= m_totalSize)
        while (done < m_totalSize)
        {
            // A read may come back short, so each goes on behind the last: with 100 of 300 bytes
            // in, the next asks for 200 at offset 100. An end, an error or a count above the
            // request stops the loop with done too small.
            const long n = files.ReadAt(fd, m_readBuffer + done, m_totalSize - done, done);
            if (n <= 0 || static_cast<unsigned long>(n) > m_totalSize - done)
                break;
            done += static_cast<std::uint32_t>(n);
        }
    // Reached after failed reads too, so the descriptor is given back in each case.
    files.CloseRead(fd);
    return m_readBuffer && size >= m_totalSize && done == m_totalSize ? ReadOutcome::Done
                                                                      : ReadOutcome::Failed;
}
