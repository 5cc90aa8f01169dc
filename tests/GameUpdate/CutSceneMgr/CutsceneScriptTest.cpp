// The cut-scene script parser: defaults, value forms, sections, anim lists, type resolution and
// the crowd cast, on scripts written by CutsceneScriptWriter or by hand.
#include "GameUpdate/CutSceneMgr/CutsceneScript.h"

#include "datawriters/CutsceneScriptWriter.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{

// Fixture that parses text into one CutsceneScript whose blocks come from a counting allocator.
// Tests build the text by hand or through a layout, parse it and read the record back. The script
// is kept between parses, so each Parse must clear what the last one left, and a reference from an
// earlier call shows the newest result. After each test the script is destroyed and the allocator
// must have no live blocks.
class CutsceneScriptTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The script goes first, as its anim lists are still live blocks until it is destroyed;
        // counting before that would report them as leaks.
        script.reset();
        EXPECT_EQ(memory.Live(), 0u);
    }

    CutsceneScript& Parse(const std::string& text, const CrowdCast* cast = nullptr)
    {
        script->ParseSections(text.data(), static_cast<std::uint32_t>(text.size()), cast);
        return *script;
    }
    // The written text is a temporary that is gone when this returns, so the record has to hold
    // its own copies of the names and values the tests read afterwards.
    CutsceneScript& Parse(const CutsceneScriptLayout& layout, const CrowdCast* cast = nullptr)
    {
        return Parse(WriteCutsceneScript(layout), cast);
    }

    // Declared before the script, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse, so the allocator outlives its user.
    CoreCountingMemory memory;
    std::unique_ptr<CutsceneScript> script = std::make_unique<CutsceneScript>(&memory);
};

// Covers empty text, a key outside any section, headers without a body, a header with KEY in place
// of NAME and an unknown section kind. None may set a field: the 4 s duration is ignored and the
// name stays empty.
TEST_F(CutsceneScriptTest, EmptyFileAndStrayLinesGiveTheDefaultRecord)
{
    for (const char* text : {"", "\r\n\n", "# only a comment\nDURATION_SECS = 4\n< CUTSCENE NAME = X\n",
                             "< CUTSCENE NAME = X >\n", "< CUTSCENE KEY = X >\n{\nDURATION_SECS = 4\n}\n",
                             "< SCENE NAME = X >\n{\nDURATION_SECS = 4\n}\n"})
    {
        const CutsceneScript& s = Parse(text);
        EXPECT_STREQ(s.name, "") << text;
        EXPECT_EQ(s.characterCount, 0);
        EXPECT_EQ(s.roleCount, 0);
        EXPECT_EQ(s.loadTimeoutFrames, 240);
        EXPECT_FLOAT_EQ(s.playbackSpeed, 1.0f);
        EXPECT_FLOAT_EQ(s.fadeInInitial, 0.75f);
        EXPECT_FLOAT_EQ(s.fadeInFinal, 0.5f);
        EXPECT_FLOAT_EQ(s.fadeOut, 1.0f);
        EXPECT_FLOAT_EQ(s.cameraFov, 70.0f);
        EXPECT_FLOAT_EQ(s.duration, 0.0f) << text;
        EXPECT_EQ(s.debugGoalIndex, -1);
        EXPECT_EQ(s.flags, 0u);
    }
}

// Keywords and enum names are matched without regard to case, and an unknown enum name gives 0. An
// empty value does not keep the default: the load timeout becomes 0 and not 240, and the file name
// becomes the text NULL.
TEST_F(CutsceneScriptTest, CutsceneKeywordsSetTheirFields)
{
    CutsceneScriptLayout layout;
    layout.cutscene.name = "Score2";
    layout.cutscene.Set("duration_secs", "2.5")
        .Set("PLAYBACK_SPEED", "2")
        .Set("HOOP_HEIGHT", "12")
        .Set("IS_INTERUPTABLE", "")
        .Set("HIDE_BATS", "0")
        .Set("UPDATE_ACTOR_LOCATIONS", "7")
        .Set("POST_PROCESS_TYPE", "eMatch_Start")
        .Set("PRE_PROCESS_TYPE", "eBOGUS")
        .Set("RELOC_ANCHOR_TYPE", "eANCHOR_END")
        .Set("FINAL_DELAY_FRAMES", "3")
        .Set("LOAD_TIMEOUT_FRAMES", "")
        .Set("STREAMING_ANIMS_FILE", "")
        .Set("EVENT_FRAME_OFFSET", "1 2 3")
        .Set("REPOSITION_OFFSET", "1 2")
        .Set("REORIENT_ANGLES", "-90 0 450")
        .Set("DEBUG_CAMERA_ANGLE_X", "450")
        .Set("CAM_SKELETON_ANIM_SET", "cam_cutscenes.FAs")
        .Set("CROWDBOX", "1")
        .Set("SCORING_CHASER_IDX", "2")
        .Set("ADD_DOF_ITEM", "1 2 3");
    const CutsceneScript& s = Parse(layout);
    EXPECT_STREQ(s.name, "SCORE2");
    EXPECT_FLOAT_EQ(s.duration, 2.5f);
    EXPECT_FLOAT_EQ(s.playbackSpeed, 2.0f);
    EXPECT_FLOAT_EQ(s.hoopHeight, 12.0f);
    // Compared as a whole, so HIDE_BATS with the value 0 must add no bit. An empty value and 7
    // both switch their flags on, and HOOP_HEIGHT sets a flag besides storing its number.
    EXPECT_EQ(s.flags, kScriptHoopHeight | kScriptInterruptible | kScriptUpdateActorLocations);
    EXPECT_EQ(s.postProcessType, eMATCH_START);
    EXPECT_EQ(s.preProcessType, 0);
    EXPECT_EQ(s.relocAnchorType, 3);
    EXPECT_EQ(s.finalDelayFrames, 3);
    EXPECT_EQ(s.loadTimeoutFrames, 0);
    EXPECT_STREQ(s.streamingAnimsFile, "NULL");
    EXPECT_FLOAT_EQ(s.eventFrameOffset.z, 3.0f);
    EXPECT_FLOAT_EQ(s.repositionOffset.x, 0.0f); // fewer than three values give zero
    // Degrees become radians wrapped into one turn: -90 turns into 270, which is 4.712389, and 450
    // into 90, which is 1.570796. The debug camera angle is converted but keeps its full 450
    // degrees, 7.853982.
    EXPECT_NEAR(s.reorientAngles.x, 4.712389f, 1e-5f);
    EXPECT_FLOAT_EQ(s.reorientAngles.y, 0.0f);
    EXPECT_NEAR(s.reorientAngles.z, 1.570796f, 1e-5f);
    EXPECT_NEAR(s.debugCameraAngleX, 7.853982f, 1e-5f); // not wrapped
    EXPECT_STREQ(s.animSetNames[2], "CAM_CUTSCENES.FAS");
    EXPECT_EQ(s.crowdBox, 1);
    EXPECT_EQ(s.scoringChaserIndex, 2);
}

// References are resolved by name, without regard to case, to the index of a section already read;
// a name that is not found gives -1. Quotes let a value keep its spaces and comma.
TEST_F(CutsceneScriptTest, CharactersAndRolesCountOnlyClosedSectionsAndFindEarlierNames)
{
    CutsceneScriptLayout layout;
    layout.cutscene.name = "A";
    layout.AddCharacter("Cam", "eCAMERA").Set("REPOSITION_OFFSET", "1 2 3").Set("SKELETON_NODE_INDEX", "0");
    layout.AddCharacter("Flyer", "eGENERAL_MED_FLYER")
        .Set("RELATIVE_CHARACTER", "cam")
        .Set("GENERAL_FLYER_MODEL_NAME", "\"a b, c\"")
        .Set("MOTION_TYPE", "eCHARACTER_RELATIVE")
        .Set("TEAMCODE_TYPE", "eOTHER_TEAM");
    layout.AddRole("CamRole", "CAM").Set("ANIM_NAME", "dolly");
    layout.AddRole("Other", "Nobody").Set("OTHER_ROLE_NAME", "camrole").Set("SPECIFIC_ANIM_NUM", "0");
    // The final true leaves out the closing brace, which makes this the open section that must not
    // be counted.
    layout.roles.push_back(CutsceneScriptSection{"Open", {{"CHARACTER", "Flyer"}, {"ANIM_NAME", "x"}}, true});
    const CutsceneScript& s = Parse(layout);
    ASSERT_EQ(s.characterCount, 2);
    EXPECT_EQ(s.cameraCount, 1);
    EXPECT_EQ(s.generalFlyerCount, 1);
    EXPECT_STREQ(s.characters[0].name, "CAM");
    EXPECT_FLOAT_EQ(s.characters[0].repositionOffset.z, 3.0f);
    EXPECT_EQ(s.characters[0].skeletonNodeIndex, 0);
    EXPECT_EQ(s.characters[0].flags, kCharAnimSetLoaded | kCharAnimSetFromCutScenes);
    EXPECT_EQ(s.characters[1].relativeCharacter, 0);
    EXPECT_STREQ(s.characters[1].modelName, "A B, C");
    EXPECT_EQ(s.characters[1].motionType, eCHARACTER_RELATIVE);
    EXPECT_EQ(s.characters[1].teamCode, eOTHER_TEAM);
    EXPECT_STREQ(s.characters[1].propSkeletonFile, "whistle_cutscenes.skl");
    // The third role never closes: it is not counted, though its lines filled the next record.
    ASSERT_EQ(s.roleCount, 2);
    EXPECT_EQ(s.roles[0].character, 0);
    EXPECT_STREQ(s.roles[0].AnimName(0), "DOLLY");
    EXPECT_EQ(s.roles[1].character, -1);
    EXPECT_EQ(s.roles[1].otherRole, 0);
    // The number 0 in the script is stored as -1, unlike SKELETON_NODE_INDEX above, where 0 stays
    // 0.
    EXPECT_EQ(s.roles[1].specificAnim, -1);
    // The record past the count did receive the open section's lines, yet FindRole does not find
    // it, so code walking the roles has to stop at roleCount.
    EXPECT_EQ(s.roles[2].character, 1);
    EXPECT_EQ(s.FindRole("open"), -1);
    EXPECT_EQ(s.FindCharacter("flyer"), 1);
}

// R names C before C exists and keeps -1, since references are not looked up again later. The one
// closing brace after R2 ends the character C, which is why C is counted and R2 is not.
TEST_F(CutsceneScriptTest, RoleBeforeAnyCharacterOrNamingAnOpenOneFindsNone)
{
    const CutsceneScript& s = Parse("< ROLE NAME = R >\nCHARACTER = C\n}\n"
                                    "< CHARACTER NAME = C >\nCHARACTER_TYPE = eCAMERA\n"
                                    "< ROLE NAME = R2 >\nCHARACTER = C\n}\n");
    // The second header sits inside the open character section and is ignored there.
    EXPECT_EQ(s.roleCount, 1);
    EXPECT_EQ(s.characterCount, 1);
    EXPECT_EQ(s.roles[0].character, -1);
}

TEST_F(CutsceneScriptTest, AnimListsGrowToTheirHighestEntryAndNeverShrink)
{
    struct Case
    {
        const char* lines;
        int count;
        const char* last;
    };
    // The list holds at most 6 entries. ANIM_NAME4 alone makes it 4 long and a later NUM_ANIMS of
    // 2 leaves it so; 9 is cut to 6 and -3 gives 0. ANIM_NAME6 without a value stores the text
    // NULL, and ANIM_NAME7 is no keyword, so it adds nothing.
    const Case cases[] = {
        {"ANIM_NAME4 = D\n", 4, "D"},
        {"ANIM_NAME4 = D\nNUM_ANIMS = 2\n", 4, "D"},
        {"NUM_ANIMS = 9\n", 6, ""},
        {"NUM_ANIMS = -3\n", 0, nullptr},
        {"ANIM_NAME2 = B\nANIM_NAME = A\nANIM_NAME6\n", 6, "NULL"},
        {"ANIM_NAME7 = G\n", 0, nullptr},
    };
    for (const Case& c : cases)
    {
        const CutsceneScript& s = Parse(std::string("< ROLE NAME = R >\n{\n") + c.lines + "}\n");
        ASSERT_EQ(s.roleCount, 1);
        EXPECT_EQ(s.roles[0].animCount, c.count) << c.lines;
        // A null last entry marks the cases with an empty list, where count - 1 would be index -1.
        if (c.last)
        {
            EXPECT_STREQ(s.roles[0].AnimName(c.count - 1), c.last) << c.lines;
        }
        // Entries below a first ANIM_NAME4 are empty.
        const bool fourFirst = std::string(c.lines).rfind("ANIM_NAME4", 0) == 0;
        for (int i = 0; fourFirst && i + 1 < c.count; ++i)
            EXPECT_STREQ(s.roles[0].AnimName(i), "");
        // Asking for the entry just past the end gives null and not an empty text, which tells a
        // missing entry from an unnamed one.
        EXPECT_EQ(s.roles[0].AnimName(c.count), nullptr);
    }
    // Parsing again frees the old lists.
    Parse("");
    EXPECT_EQ(memory.Live(), 0u);
}

// A bare keyword is not the same as an absent one. The debug goal index becomes 0 although an
// untouched record has -1, a bare flag is switched on, and a bare character type becomes
// eGOAL_SCORER.
TEST_F(CutsceneScriptTest, KeywordAloneTakesTheDefaultOfItsValueForm)
{
    const CutsceneScript& s =
        Parse("< CUTSCENE NAME = A >\nDEBUG_FLAG\nDEBUG_GOAL_IDX\nSTREAMING_ANIMS_FILE\n"
              "POST_PROCESS_TYPE\n}\n"
              "< CHARACTER NAME = C >\nCHARACTER_TYPE\nDEBUG_NODE_NAME\n}\n");
    EXPECT_EQ(s.flags, kScriptDebug);
    EXPECT_EQ(s.debugGoalIndex, 0);
    EXPECT_STREQ(s.streamingAnimsFile, "NULL");
    EXPECT_EQ(s.postProcessType, 0);
    EXPECT_EQ(s.characters[0].type, eGOAL_SCORER);
    EXPECT_STREQ(s.characters[0].debugNodeName, "NULL");
}

// Prop i takes type eFIRST_PROP + i and anim set slot 6 + i, so twelve props fill slots 6 to 17.
// The thirteenth is still counted but shares the last type, and its file replaces PROP11.FAS in
// slot 17.
TEST_F(CutsceneScriptTest, PropsResolveToTheirSlotsAndTheThirteenthSharesTheLast)
{
    CutsceneScriptLayout layout;
    for (int i = 0; i < 13; ++i)
        layout.AddCharacter("P" + std::to_string(i), i == 1 ? "eGENERAL_PROP_ANIM" : "eGENERAL_PROP")
            .Set("GENERAL_PROP_ANIMSET_FILE", "prop" + std::to_string(i) + ".FAs");
    const CutsceneScript& s = Parse(layout);
    ASSERT_EQ(s.characterCount, 13);
    EXPECT_EQ(s.propCount, 13);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(s.characters[i].type, eFIRST_PROP + i);
    EXPECT_EQ(s.characters[12].type, eLAST_PROP);
    EXPECT_TRUE(s.characters[1].flags & kCharAnimatedProp);
    EXPECT_FALSE(s.characters[0].flags & kCharAnimatedProp);
    EXPECT_STREQ(s.animSetNames[6], "PROP0.FAS");
    EXPECT_STREQ(s.animSetNames[17], "PROP12.FAS");
}

// Characters take cast places by kind: the first two supporters get SUPA and SUPB, and the third
// shares SUPB's place. Size 1 picks the small skeleton set, while 0 and -1 pick the medium one.
// The special case has no place in the cast and keeps empty names.
TEST_F(CutsceneScriptTest, CrowdCharactersTakeTheCastsModelsAndSkeletonSets)
{
    CrowdCast cast;
    const char* models[] = {"SUPA", "SUPB", "CMA", "CMB", "REF"};
    const int sizes[] = {1, 0, -1, 1, 0};
    for (int i = 0; i < kCrowdCastPlaces; ++i)
    {
        std::snprintf(cast.places[i].model, sizeof cast.places[i].model, "%s", models[i]);
        cast.places[i].size = sizes[i];
    }
    CutsceneScriptLayout layout;
    layout.cutscene.name = "Crowd1";
    layout.cutscene.Set("MED_SKELETON_ANIM_SET", "med.FAs").Set("SMA_SKELETON_ANIM_SET", "sma.FAs");
    layout.AddCharacter("S1", "eCROWD_SUPPORTER");
    layout.AddCharacter("S2", "eCROWD_SUPPORTER");
    layout.AddCharacter("S3", "eCROWD_SUPPORTER");
    layout.AddCharacter("C1", "eCROWD_COMMENTATOR");
    layout.AddCharacter("C2", "eCROWD_COMMENTATOR");
    layout.AddCharacter("Ref", "eREFEREE");
    layout.AddCharacter("Sp", "eSPECIAL_CASE_2");
    const CutsceneScript& s = Parse(layout, &cast);
    const int types[] = {26, 27, 27, 28, 29, 30, 32};
    const char* files[] = {"SMA.FAS", "MED.FAS", "MED.FAS", "MED.FAS", "SMA.FAS", "MED.FAS", ""};
    const char* expectModels[] = {"SUPA", "SUPB", "SUPB", "CMA", "CMB", "REF", ""};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(s.characters[i].type, types[i]) << i;
        EXPECT_STREQ(s.characters[i].animSetFile, files[i]) << i;
        EXPECT_STREQ(s.characters[i].modelName, expectModels[i]) << i;
    }
    EXPECT_EQ(s.crowdCount, 6);
    EXPECT_EQ(s.specialCount, 1);
    // For these supporters and commentators the slot is the type less 8, so 26 goes to slot 18 and
    // 29 to slot 21. The referee, type 30, uses slot 0 instead, as do special cases and the
    // invalid type -1.
    EXPECT_STREQ(s.animSetNames[18], "SMA.FAS");
    EXPECT_STREQ(s.animSetNames[19], "MED.FAS");
    EXPECT_STREQ(s.animSetNames[21], "SMA.FAS");
    EXPECT_STREQ(s.animSetNames[0], "MED.FAS"); // the referee's
    EXPECT_EQ(CutsceneAnimSetSlotOfType(eSEEKER), 1);
    EXPECT_EQ(CutsceneAnimSetSlotOfType(eRAMBALL), 5);
    EXPECT_EQ(CutsceneAnimSetSlotOfType(eSPECIAL_CASE_2), 0);
    EXPECT_EQ(CutsceneAnimSetSlotOfType(-1), 0);
}

// Sections beyond the 50th of a kind are ignored, but parsing goes on, so the cut-scene section
// after them is still read. Names are cut to 63 characters and anim set names to 127.
TEST_F(CutsceneScriptTest, FullTablesIgnoreFurtherSectionsAndLongTextsAreCut)
{
    std::string text;
    for (int i = 0; i < 52; ++i)
        text += "< CHARACTER NAME = C" + std::to_string(i) + " >\nCHARACTER_TYPE = eCHASER\n}\n" +
                "< ROLE NAME = R" + std::to_string(i) + " >\nANIM_NAME = " + std::string(100, 'x') + "\n}\n";
    text += "< CUTSCENE NAME = " + std::string(90, 'n') +
            " >\nSTREAMING_ANIMS_FILE = " + std::string(200, 'f') +
            "\nMED_SKELETON_ANIM_SET = " + std::string(200, 'm') + "\n}\n";
    const CutsceneScript& s = Parse(text);
    EXPECT_EQ(s.characterCount, kCutsceneMaxCharacters);
    EXPECT_EQ(s.roleCount, kCutsceneMaxRoles);
    EXPECT_EQ(std::string(s.name), std::string(63, 'N'));
    EXPECT_EQ(std::string(s.streamingAnimsFile), std::string(63, 'F'));
    EXPECT_EQ(std::string(s.animSetNames[0]), std::string(127, 'M'));
    EXPECT_EQ(std::string(s.roles[49].AnimName(0)), std::string(63, 'X'));
    // The lines of the ignored 51st sections were stray lines, not written anywhere.
    EXPECT_EQ(s.FindCharacter("C50"), -1);
}

TEST_F(CutsceneScriptTest, RefusedAnimListBlockLeavesTheRoleAsItWas)
{
    // Set once the fixture has built the script, so the refusal meets the block for the anim list.
    // The role is still closed and counted, only its list stays empty, and a count of 0 keeps
    // readers off entries that were never allocated.
    memory.failAll = true;
    const CutsceneScript& s = Parse("< ROLE NAME = R >\nANIM_NAME3 = C\n}\n");
    EXPECT_EQ(s.roleCount, 1);
    EXPECT_EQ(s.roles[0].animCount, 0);
    EXPECT_EQ(s.roles[0].AnimName(0), nullptr);
}

} // namespace
