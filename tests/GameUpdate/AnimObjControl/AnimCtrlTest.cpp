/*
 * Runs text through the AnimCtrl command group and checks what lands in the tuning globals.
 * Deliver hands a whole file to AnimCtrl::OnFileLoaded with a request pending, while single lines
 * go through registry.ExecuteString, which needs the group that a delivery registers. The
 * registry, the AnimCtrl state and the value globals outlive a single test, so the fixture resets
 * them before and after each one. TearDown then requires that the registry has given back every
 * block it took from the counting memory.
 */
#include "CLI/CLINode.h"
#include "CLI/CLIParamRegInfo.h"
#include "CLI/CLIRegistry.h"
#include "Common/MathFunctions.h"
#include "GameUpdate/AnimObjControl/AnimCtrl.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "SilentMatchView.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// A match view that only knows whether a mode runs and records the bar calls.
class BarView final : public SilentMatchView
{
public:
    bool HasMode() const override { return mode; }
    void AddToBar(std::int32_t team, float amount, std::uint8_t alsoMeters) override
    {
        // std::to_string prints a float with six decimals, so team 0, amount 1.0 and alsoMeters 1
        // are recorded as "0 1.000000 1".
        calls.push_back(std::to_string(team) + " " + std::to_string(amount) + " " +
                        std::to_string(alsoMeters));
    }

    bool mode = false;
    std::vector<std::string> calls;
};

class AnimCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The allocator has to be in place before the first delivery registers commands, because
        // TearDown counts what is still live in it.
        registry.SetAllocator(&memory);
        AnimCtrl::Reset();
        AnimCtrlValues_Reset();
    }
    void TearDown() override
    {
        // A view set by a test is a local of its body and is gone by now, so the pointer to it is
        // dropped before anything else runs.
        AnimationObjectControl::Get().SetMatchView(nullptr);
        AnimCtrl::Reset();
        AnimCtrlValues_Reset();
        // Reset runs while the allocator is still set, so the blocks go back to the memory they
        // came from. The live count means something only after that.
        registry.Reset();
        registry.SetAllocator(nullptr);
        EXPECT_EQ(memory.Live(), 0u);
    }
    // Delivers a text as the request does, with a request pending.
    void Deliver(const std::string& text)
    {
        texts.push_back(text);
        // OnFileLoaded ignores a text that arrives without a pending request, so the mark has to
        // come first.
        AnimCtrl::SetPending();
        AnimCtrl::OnFileLoaded(texts.back().data(), static_cast<std::uint32_t>(texts.back().size()));
    }
    // Counts the argument records registered for a command by walking its args list. The result -1
    // stands for a missing group or command, which keeps that apart from a command with no
    // arguments.
    static int Arguments(const char* command)
    {
        const CLINode* n = AnimCtrl::Group() ? CLINode::FindChild(AnimCtrl::Group(), command,
                                                                  static_cast<int>(std::strlen(command)))
                                             : nullptr;
        if (!n)
            return -1;
        int count = 0;
        for (const CLIParamRegInfo* p = n->args; p; p = p->next)
            ++count;
        return count;
    }

    CLIRegistry& registry = CLIRegistry::Get();
    CoreCountingMemory memory;
    CoreConsoleCapture console;
    std::vector<std::string> texts; // kept while the group may run them again
};

TEST_F(AnimCtrlTest, EachKindOfCommandStoresItsArgumentAndShortOrWrongLinesChangeNothing)
{
    // A lambda without captures turns into the plain function pointer read, so globals of
    // different types can all be compared as float.
    struct Case
    {
        const char* line;
        float want;
        float (*read)();
    };
    // For a refused line the wanted value is the default. Angles are typed in degrees and held in
    // radians: 45 becomes 45 * 2 * pi / 360, about 0.785. A switch takes yes in any of the three
    // spellings tried, while TRUE, 1 and yesss leave it at 0.
    const Case cases[] = {
        {"BlendHairDamping 0.45", 0.45f, [] { return BlendHairDamping; }},
        {"MODEL_HEAD_TRACK_CHECK_SIDES_ANGLE 45", 45.0f * 2.0f * kMathPi / 360.0f,
         [] { return MODEL_HEAD_TRACK_CHECK_SIDES_ANGLE; }},
        {"CLOAK_ANIM_BLEND_TIME_MS 250", 250.0f, [] { return float(CLOAK_ANIM_BLEND_TIME_MS); }},
        {"FLYING_POSITION_EARLY_FADE_TIME_MS 300", 300.0f, [] { return FLYING_POSITION_EARLY_FADE_TIME_MS; }},
        {"MODEL_ENABLE_HEAD_TRACKING yes", 1.0f, [] { return float(MODEL_ENABLE_HEAD_TRACKING); }},
        {"MODEL_ENABLE_HEAD_TRACKING Yes", 1.0f, [] { return float(MODEL_ENABLE_HEAD_TRACKING); }},
        {"ENABLE_DEBUG_EVENT_TRACE YES", 1.0f, [] { return float(ENABLE_DEBUG_EVENT_TRACE); }},
        {"MODEL_ENABLE_HEAD_TRACKING TRUE", 0.0f, [] { return float(MODEL_ENABLE_HEAD_TRACKING); }},
        {"MODEL_ENABLE_HEAD_TRACKING 1", 0.0f, [] { return float(MODEL_ENABLE_HEAD_TRACKING); }},
        {"MODEL_ENABLE_HEAD_TRACKING yesss", 0.0f, [] { return float(MODEL_ENABLE_HEAD_TRACKING); }},
        // Too few arguments, or one of the wrong type: the registry refuses the line.
        {"BlendHairDamping", 0.3f, [] { return BlendHairDamping; }},
        {"CLOAK_ANIM_BLEND_TIME_MS 2.5", 100.0f, [] { return float(CLOAK_ANIM_BLEND_TIME_MS); }},
        {"GLINTET_FORCE_VISIBLE yes", 0.0f, [] { return float(GLINTET_FORCE_VISIBLE); }},
        {"MorphTargetReduceAmount 0.5", 0.5f, [] { return MorphTargetReduceAmount; }},
    };
    // A file that holds just a comment registers the commands without setting a value, and the
    // ExecuteString calls below rely on those commands.
    Deliver("# nothing but a comment\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Without a reset for each line, the 0.45 stored by the first case would still be there
        // when the short BlendHairDamping line expects the default 0.3.
        AnimCtrlValues_Reset();
        registry.ExecuteString((std::string("AnimCtrl.") + c.line).c_str(), &SilentErrorSink::Instance());
        EXPECT_FLOAT_EQ(c.read(), c.want);
    }
}

TEST_F(AnimCtrlTest, DegreeDefaultsAreHeldInRadiansAndViewerLinesChangeNothing)
{
    // SetUp has just restored the defaults: 25 degrees is held as about 0.436 and 500 degrees as
    // about 8.727.
    EXPECT_FLOAT_EQ(CLOAK_CONE_MAX_ANGLE_X, 25.0f * kMathPi / 180.0f);
    EXPECT_FLOAT_EQ(MODEL_HEAD_TRACK_MAX_ANG_VEL, 500.0f * kMathPi / 180.0f);
    EXPECT_FLOAT_EQ(MorphTargetReduceAmount, 1.0f / 24.0f);

    // Every value's bytes, before and after a file of viewer lines.
    auto snapshot = []
    {
        std::vector<std::uint8_t> bytes;
        for (const AnimCtrlValue& v : AnimCtrlValues_Table())
        {
            // Switch and ForceVisible values take one byte and the other kinds four. Reading four
            // bytes of a switch would run past its storage.
            const bool byte = v.kind == AnimCtrlKind::Switch || v.kind == AnimCtrlKind::ForceVisible;
            const auto* p = static_cast<const std::uint8_t*>(v.storage);
            bytes.insert(bytes.end(), p, p + (byte ? 1 : 4));
        }
        return bytes;
    };
    const std::vector<std::uint8_t> before = snapshot();
    // The text mixes both line endings and commands of one, eight and two arguments. None of them
    // may write to a value in the table.
    Deliver("AnimCtrl.CAM_FOV_DEGREES 60\r\n"
            "AnimCtrl.THROW_CATCH_TRANS_ANIM_INFO throw THROW 250 12.5 YES 0 0.5 1\r\n"
            "AnimCtrl.BUTTON_NUM_ANIMS A 3\n");
    EXPECT_EQ(snapshot(), before);
    // Pins the size of the table, so adding or removing a value means changing this number too.
    EXPECT_EQ(AnimCtrlValues_Table().size(), 84u);
}

TEST_F(AnimCtrlTest, APlaybackSpeedOfZeroOrLessIsRefusedAndTheOldOneKept)
{
    // Both 0 and -2 are refused with one printed line each, and the speed stays at its default of
    // 1.0.
    Deliver("AnimCtrl.ANIM_GLOBAL_PLAYBACK_SPEED 0\nAnimCtrl.ANIM_GLOBAL_PLAYBACK_SPEED -2\n");
    EXPECT_EQ(ANIM_GLOBAL_PLAYBACK_SPEED, 1.0f);
    EXPECT_EQ(console.text, "ANIM_GLOBAL_PLAYBACK_SPEED must be above 0\n"
                            "ANIM_GLOBAL_PLAYBACK_SPEED must be above 0\n");
    registry.ExecuteString("AnimCtrl.ANIM_GLOBAL_PLAYBACK_SPEED 1.5", &SilentErrorSink::Instance());
    EXPECT_EQ(ANIM_GLOBAL_PLAYBACK_SPEED, 1.5f);
}

TEST_F(AnimCtrlTest, ARepeatedApplicationLeavesEveryCommandItsOwnArguments)
{
    const std::string file = "AnimCtrl.THROW_CATCH_TRANS_ANIM_INFO a B 1 2.0 YES 0 0 0\n"
                             "AnimCtrl.MODEL_OFFSET_Y -2\n";
    // Each round delivers the same file over the group that the round before left behind. If
    // argument records were added again each time, the eight-argument command would show 16 in the
    // second round.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        // Back to the default, so the -2 checked below can come only from this round's delivery.
        MODEL_OFFSET_Y = -1.0f;
        Deliver(file);
        EXPECT_EQ(MODEL_OFFSET_Y, -2.0f);
        EXPECT_EQ(Arguments("THROW_CATCH_TRANS_ANIM_INFO"), 8);
        EXPECT_EQ(Arguments("CAM_FOV_DEGREES"), 1);
        EXPECT_EQ(Arguments("BUTTON_ANIM_NAME"), 3);
        EXPECT_EQ(Arguments("GLINTET_FORCE_VISIBLE"), 2);
        EXPECT_EQ(Arguments("MODEL_OFFSET_Y"), 1);
        EXPECT_EQ(Arguments("MorphTargetReduceAmount"), 1);
        // The eight-argument line still runs as a whole command.
        EXPECT_TRUE(registry.ExecuteString("AnimCtrl.THROW_CATCH_TRANS_ANIM_INFO a B 1 2.0 YES 0 0 0",
                                           &SilentErrorSink::Instance()));
    }
}

TEST_F(AnimCtrlTest, ADeliveryIsAppliedOnlyWhileARequestIsPending)
{
    std::string text = "AnimCtrl.MODEL_OFFSET_Y -3\n";
    // SetPending was not called, so the whole text is dropped: no group appears and the offset
    // keeps its default of -1.
    AnimCtrl::OnFileLoaded(text.data(), static_cast<std::uint32_t>(text.size()));
    EXPECT_EQ(AnimCtrl::Group(), nullptr) << "not applied: nothing registered";
    EXPECT_EQ(MODEL_OFFSET_Y, -1.0f);
    Deliver("AnimCtrl.MODEL_OFFSET_Y -4\n");
    EXPECT_EQ(MODEL_OFFSET_Y, -4.0f);
    // A second arrival (a remount) without a new request keeps the values set since.
    MODEL_OFFSET_Y = -5.0f;
    // Deliver above used up its pending mark, so this -4 must not replace the -5 set by hand.
    std::string again = "AnimCtrl.MODEL_OFFSET_Y -4\n";
    AnimCtrl::OnFileLoaded(again.data(), static_cast<std::uint32_t>(again.size()));
    EXPECT_EQ(MODEL_OFFSET_Y, -5.0f);
}

TEST_F(AnimCtrlTest, ForcingTheSmallBallVisibleFillsTeamZerosBarOnlyWhileAModeRuns)
{
    Deliver("AnimCtrl.GLINTET_FORCE_VISIBLE yes 1\n");
    EXPECT_EQ(GLINTET_FORCE_VISIBLE, 1) << "no view: the switch alone";

    BarView view;
    AnimationObjectControl::Get().SetMatchView(&view);
    // The view is known now, but HasMode answers false: the switch goes back to 0 and the bar is
    // left alone.
    registry.ExecuteString("AnimCtrl.GLINTET_FORCE_VISIBLE no 1", &SilentErrorSink::Instance());
    EXPECT_EQ(GLINTET_FORCE_VISIBLE, 0);
    EXPECT_TRUE(view.calls.empty()) << "a view without a mode";
    view.mode = true;
    registry.ExecuteString("AnimCtrl.GLINTET_FORCE_VISIBLE YES 0.25", &SilentErrorSink::Instance());
    EXPECT_EQ(GLINTET_FORCE_VISIBLE, 1);
    // The line asks for 0.25, yet the recorded amount is 1.0, so the typed number does not reach
    // the bar. Exactly one call is recorded, for team 0 and with alsoMeters set.
    EXPECT_EQ(view.calls, std::vector<std::string>{"0 1.000000 1"});
}

} // namespace
