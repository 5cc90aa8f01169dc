// The save operations as a state machine: the dialogs and reports of each operation, answers
// given inside the dialog call or later, scripts that start or cancel operations from their calls,
// and the step-counted pauses.
#include "VELT/SaveTestSupport.h"

#include "datawriters/SaveImageWriter.h"
#include "VELT/MemCard/SaveFieldList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace
{

using Block = std::vector<std::int32_t>;

// Each message's block {message, button1..4, default, count}.
Block DialogOf(int message)
{
    // In each block -1 marks an unused button and the last number counts the used ones. Messages
    // 12 and 19 have no buttons, so SaveCaller gives them no answer. A message that is not listed
    // makes at() throw, which fails the test that asked for it.
    static const std::map<int, Block> kDialogs = {
        {4, {4, 1, 2, -1, -1, 0, 2}},      {5, {5, 1, 2, -1, -1, 0, 2}},     {6, {6, 1, 17, -1, -1, 0, 2}},
        {7, {7, 1, 17, -1, -1, 0, 2}},     {8, {8, 1, 2, -1, -1, 0, 2}},     {9, {9, 1, 2, -1, -1, 0, 2}},
        {10, {10, 15, 16, -1, -1, 1, 2}},  {11, {11, 15, 16, -1, -1, 1, 2}}, {13, {13, 15, 16, -1, -1, 1, 2}},
        {14, {14, 15, 16, -1, -1, 1, 2}},  {20, {20, 15, 16, -1, -1, 1, 2}}, {18, {18, 16, 17, -1, -1, 0, 2}},
        {12, {12, -1, -1, -1, -1, -1, 0}}, {19, {19, -1, -1, -1, -1, -1, 0}}};
    return kDialogs.at(message);
}

enum class File
{
    None,
    Good,
    Damaged,
};

// Builds the bytes of a save file over the default declarations with slot 1 in use; tests that
// need a damaged file flip a bit of the result.
std::vector<std::uint8_t> GoodImage()
{
    SaveImageWriter w(kSaveFieldList, SaveFields());
    w.UseSlot(1);
    return w.Write();
}

} // namespace

TEST(SaveOperations, EachOperationAsksAndReportsAsItsTableSays)
{
    // One run of an operation: what lies on disk, the answers given, and what must come of it. An
    // answer is the index of a button, not its number: for message 18 with buttons 16 and 17,
    // answer 1 means button 17.
    struct Case
    {
        int op;
        File file;
        std::vector<int> answers;
        std::vector<int> messages; // the dialogs shown, in order
        int result;                // -2: no report
        bool fileAfter;
        long long space = -1;
    };
    // Operations that ask again show the same message once per answer: operation 1 with no free
    // space gets 0, shows message 4 a second time, gets 1 and reports 20. Operations 4 and 5
    // differ on a damaged file in what they leave behind: both report 14, but after 4 the file is
    // gone and after 5 it is still there.
    const Case cases[] = {
        {0, File::Good, {}, {}, -2, true},
        {1, File::None, {}, {}, 10, false},
        {1, File::Good, {}, {}, 0, true},
        {1, File::Good, {0, 1}, {4, 4}, 20, true, 0},
        {2, File::Good, {}, {}, 0, true},
        {3, File::Good, {0}, {18}, 1, true},
        {3, File::Good, {1}, {18}, 0, false},
        {3, File::None, {1, 1}, {18, 5}, 1, false},
        {3, File::None, {1, 0, 1}, {18, 5, 5}, 1, false},
        {4, File::None, {}, {}, 10, false},
        {4, File::Good, {}, {}, 0, true},
        {4, File::Damaged, {1}, {7}, 14, false},
        {4, File::Damaged, {0, 1}, {7, 7}, 14, false},
        {5, File::None, {}, {}, 10, false},
        {5, File::Good, {}, {}, 0, true},
        {5, File::Damaged, {1}, {7}, 14, true},
        {5, File::Damaged, {0, 1}, {7, 7}, 14, true},
        {6, File::None, {}, {19}, 0, true},
        {7, File::Damaged, {}, {19}, 0, true},
        {8, File::None, {0}, {10}, 1, false},
        {8, File::None, {1}, {10}, 0, false},
        {9, File::None, {0}, {11}, 0, false},
        {9, File::None, {1}, {11}, 1, false},
        {10, File::None, {}, {12}, 0, false},
        {11, File::None, {}, {}, 0, false},
        {12, File::None, {}, {}, 10, false},
        {12, File::Good, {}, {}, 0, true},
        {13, File::None, {0}, {13}, 0, false},
        {13, File::None, {1}, {13}, 1, false},
        {14, File::None, {0}, {14}, 0, false},
        {14, File::None, {1}, {14}, 1, false},
        {15, File::None, {0}, {20}, 0, false},
        {15, File::None, {1}, {20}, 1, false},
    };
    // The whole table runs twice, since an answer may arrive while the manager is still inside its
    // dialog call or before the next Update; both ways must give the same dialogs, report and
    // file.
    for (const bool inside : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "op " << c.op << " answers " << c.answers.size()
                                            << (inside ? " inside" : " after"));
            SaveRig rig;
            std::vector<std::uint8_t> bytes = GoodImage();
            // One flipped bit is enough for a load to take the file as damaged and show message 7.
            if (c.file == File::Damaged)
                bytes[100] ^= 1;
            if (c.file != File::None)
                rig.WriteFile(bytes);
            rig.files.space = c.space;
            rig.caller.answers = c.answers;
            rig.caller.inside = inside;
            rig.Open();
            ASSERT_TRUE(rig.Run(c.op));
            std::vector<Block> want;
            for (const int m : c.messages)
                want.push_back(DialogOf(m));
            EXPECT_EQ(rig.caller.Dialogs(), want);
            // Operation 0 only cancels, so it is the one row that must end without a report.
            if (c.result == -2)
                EXPECT_TRUE(rig.caller.Reports().empty());
            else
                EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{c.result, c.op}}));
            EXPECT_EQ(std::filesystem::exists(rig.FilePath()), c.fileAfter);
            // SaveRig::Open registers function 1 for dialogs and function 2 for reports, both on
            // layer 1, so a mix-up of the two shows here.
            for (const SaveCall& call : rig.caller.calls)
            {
                EXPECT_EQ(call.layer, 1u);
                EXPECT_EQ(call.function, call.dialog ? 1u : 2u);
            }
            EXPECT_EQ(rig.memory.Live(), 1u) << "the image alone";
        }
}

// An unknown number must not disturb the running operation, while 0 is a valid number that ends
// it. One step of operation 8 is not enough to show its dialog, so after the cancel no call at all
// may have been recorded.
TEST(SaveOperations, OperationsOutsideTheTableAreIgnored)
{
    SaveRig rig;
    rig.Open();
    rig.manager.StartOperation(8);
    ASSERT_EQ(rig.Step(), 1u);
    for (const int op : {16, -1, 100})
    {
        rig.manager.StartOperation(op);
        EXPECT_EQ(rig.manager.State(), 24) << op << ": operation 8 goes on";
    }
    rig.manager.StartOperation(0);
    EXPECT_EQ(rig.Step(), 0u);
    EXPECT_TRUE(rig.caller.calls.empty());
}

// Operation 9 shows message 11 with two buttons, so only 0 and 1 are answers. Index 2 is the first
// one past the count; -1 and the largest integer cover both far ends. A refused index must leave
// the dialog waiting, so that a proper answer still works afterwards.
TEST(SaveOperations, OnlyTheAnswersOfTheShownButtonsAreTaken)
{
    SaveRig rig;
    rig.Open();
    rig.manager.DialogDone(1); // no dialog yet: nothing is kept for the next one
    rig.manager.StartOperation(9);
    // No answers are scripted, so these steps bring up the dialog and then leave it open.
    for (int i = 0; i < 5; ++i)
        rig.Step();
    ASSERT_EQ(rig.caller.Dialogs().size(), 1u);
    for (const int index : {2, 3, 4, -1, 0x7FFFFFFF})
    {
        rig.manager.DialogDone(index);
        EXPECT_TRUE(rig.manager.WaitingForAnswer()) << index;
        rig.Step();
    }
    EXPECT_TRUE(rig.caller.Reports().empty());
    rig.manager.DialogDone(1);
    EXPECT_FALSE(rig.manager.WaitingForAnswer());
    // The report comes a step later than the answer: one step moves on from the dialog, the next
    // one makes the call.
    rig.Step();
    rig.Step();
    EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{1, 9}}));
}

TEST(SaveOperations, ADialogWithoutAFunctionWaitsForItsAnswer)
{
    SaveRig rig;
    rig.Open();
    // This has to follow Open, which registers dialog function 1 and would overwrite the 0.
    rig.manager.SetDialogFunction(0, 1);
    rig.manager.StartOperation(13);
    // Update keeps returning 1 while the dialog is open; no step count ends the wait, only
    // DialogDone does.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(rig.Step(), 1u);
    rig.manager.DialogDone(0);
    rig.Step();
    rig.Step();
    EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{0, 13}}));
    EXPECT_EQ(rig.manager.State(), 1);
}

// Both operations show a message without buttons (19 and 12), so no answer can end them and the
// length comes from the timer alone: 1 + 1 + 97 + 1 + 1 = 101 steps. The limit of 1000 keeps a
// pause that never ends from hanging the test.
TEST(SaveOperations, PausesCountSteps)
{
    for (const int op : {6, 10})
    {
        SCOPED_TRACE(op);
        SaveRig rig;
        rig.Open();
        rig.manager.StartOperation(op);
        int steps = 0;
        while (rig.caller.Reports().empty() && steps < 1000)
        {
            rig.Step();
            ++steps;
        }
        // Start, work (the message), 97 steps of the timer from 96 to -1, the step that finds it
        // negative, the report.
        EXPECT_EQ(steps, 101);
        EXPECT_EQ(rig.manager.State(), 1);
    }
}

TEST(SaveOperations, AReportThatStartsASaveRunsIt)
{
    SaveRig rig;
    rig.WriteFile(GoodImage());
    rig.caller.onCall = [&](const SaveCall& c)
    {
        // A report block is {result, operation}, so this picks the report of operation 5 alone.
        // Without the test the report of operation 6 would start another 6, and so on without end.
        if (!c.dialog && c.block[1] == 5)
            rig.manager.StartOperation(6);
    };
    rig.Open();
    // The new operation starts inside the report call, before Update has returned, so Run sees no
    // idle step between the two and returns only after the save has finished as well.
    ASSERT_TRUE(rig.Run(5));
    EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{0, 5}, {0, 6}}));
    EXPECT_EQ(rig.caller.Dialogs(), std::vector<Block>{DialogOf(19)});
}

TEST(SaveOperations, ADialogCallThatStartsAnotherOperationEndsTheOldOne)
{
    // The failed write's dialog starts operation 2: the save does nothing more, so the answer
    // given inside the call is not taken as a retry and no save is reported.
    SaveRig rig;
    rig.files.FailOnce(SaveFilesDouble::kReplace);
    rig.caller.answers = {0};
    rig.caller.inside = true;
    // SaveCaller gives its answer before it runs this handler, so the manager holds answer 0 when
    // operation 2 replaces the save. That leftover answer must go with the old operation.
    rig.caller.onCall = [&](const SaveCall& c)
    {
        if (c.dialog && c.block[0] == 9)
            rig.manager.StartOperation(2);
    };
    rig.Open();
    rig.manager.StartOperation(6);
    // A retried save would need about a hundred steps for its pause, so 300 leave room for a wrong
    // second write or report to show up. The single Replace call below rules out the retry.
    for (int i = 0; i < 300; ++i)
        rig.Step();
    EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{0, 2}}));
    EXPECT_EQ(rig.caller.Dialogs(), std::vector<Block>{DialogOf(9)});
    EXPECT_EQ(rig.files.calls[SaveFilesDouble::kReplace], 1);
    EXPECT_FALSE(rig.manager.WaitingForAnswer());

    // A dialog call that cancels: nothing is reported and the manager stands idle.
    rig.caller.calls.clear();
    // The scripted answers are still in force: 0 repeats and is again given inside the call,
    // before this handler cancels the operation.
    rig.caller.onCall = [&](const SaveCall& c)
    {
        if (c.dialog)
            rig.manager.StartOperation(0);
    };
    rig.manager.StartOperation(8);
    for (int i = 0; i < 10; ++i)
        rig.Step();
    EXPECT_EQ(rig.caller.Dialogs().size(), 1u);
    EXPECT_TRUE(rig.caller.Reports().empty());
    EXPECT_EQ(rig.manager.State(), 1);
}

TEST(SaveOperations, CancellingALoadFreesItsBufferAndReportsNothing)
{
    SaveRig rig;
    std::vector<std::uint8_t> bytes = GoodImage();
    bytes[100] ^= 1;
    rig.WriteFile(bytes);
    rig.Open();
    // Three rounds show that every cancel gives the buffer back and that a cancelled load can be
    // started again; a buffer lost per round would raise the count to 2, 3 and 4 after the
    // cancels.
    for (int round = 0; round < 3; ++round)
    {
        rig.manager.StartOperation(5);
        for (int i = 0; i < 5; ++i)
            rig.Step();
        ASSERT_TRUE(rig.manager.WaitingForAnswer());
        EXPECT_EQ(rig.memory.Live(), 2u) << "the image and the read buffer";
        rig.manager.StartOperation(0);
        EXPECT_EQ(rig.memory.Live(), 1u) << "the image alone";
        EXPECT_FALSE(rig.manager.WaitingForAnswer());
        EXPECT_EQ(rig.Step(), 0u);
    }
    EXPECT_TRUE(rig.caller.Reports().empty());
    // A load dropped for another load also gives its buffer back.
    rig.manager.StartOperation(5);
    rig.Step();
    rig.manager.StartOperation(4);
    rig.Step();
    // These are the image and the buffer of the second load; keeping the first buffer too would
    // make three. The load is left unfinished, so the rig's destructor also checks that Shutdown
    // frees a buffer in use.
    EXPECT_EQ(rig.memory.Live(), 2u);
}

TEST(SaveOperations, ASaveOfASlotOutsideTheImageReportsOneAndWritesNothing)
{
    SaveRig rig;
    rig.Open();
    // The slot is read from the data store when the save runs. With 4 the image is not filled, so
    // the operation reports 1 before it shows message 19 or touches the file.
    rig.store.SetU32(CVELT_MemoryCardManager::kCurrentSlotField, 4, 0);
    ASSERT_TRUE(rig.Run(6));
    EXPECT_TRUE(rig.caller.Dialogs().empty());
    EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{1, 6}}));
    EXPECT_FALSE(std::filesystem::exists(rig.FilePath()));
}

TEST(SaveOperations, AnImageThatCannotBeAllocatedLeavesTheManagerClosed)
{
    SaveRig rig;
    rig.memory.failAll = true;
    // Capturing has to begin before Open, because Open itself prints the message.
    testing::internal::CaptureStderr();
    rig.Open();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CVELT_MemoryCardManager::Open: no memory for the save image; saves are off\n");
    EXPECT_FALSE(rig.manager.IsOpen());
    EXPECT_TRUE(rig.manager.Image().empty());
    // Slot 0 is a valid slot, so the refusals that follow come from the closed manager and not
    // from the slot number.
    rig.store.SetU32(CVELT_MemoryCardManager::kCurrentSlotField, 0, 0);
    EXPECT_FALSE(rig.manager.WriteSlot());
    EXPECT_EQ(rig.manager.ReadSlot(0), 1u);
    // There is no result to check here; the call must simply return without an image to clear.
    rig.manager.ClearSlot(0);
    rig.manager.StartOperation(6);
    EXPECT_EQ(rig.Step(), 0u);
    EXPECT_TRUE(rig.caller.calls.empty());
    rig.memory.failAll = false;
    rig.manager.Open();
    EXPECT_TRUE(rig.manager.IsOpen()) << "a later Open tries again";
}

TEST(SaveOperations, AFailedReadBufferMakesTheReadFail)
{
    SaveRig rig;
    rig.WriteFile(GoodImage());
    rig.Open();
    // Memory fails only after Open, so the image exists and the read buffer is the allocation that
    // is refused. The load then shows message 6 and reports 1, apart from message 7 and result 14
    // of a damaged file.
    rig.memory.failAll = true;
    rig.caller.answers = {1};
    ASSERT_TRUE(rig.Run(5));
    EXPECT_EQ(rig.caller.Dialogs(), std::vector<Block>{DialogOf(6)});
    EXPECT_EQ(rig.caller.Reports(), (std::vector<Block>{{1, 5}}));
    rig.memory.failAll = false;
}
