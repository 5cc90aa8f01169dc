/*
 * Turns the text of a cut-scene script into the settings, characters and roles of a
 * CutsceneScript. ParseSections resets the object and then reads line by line: a header line opens
 * a section, keyword lines fill fields through the keyword tables, and a closing brace commits the
 * entry under its header name. References between entries are resolved to indexes as their line is
 * read, so an entry has to be closed before another can name it. FinishParse runs last, to count
 * the kinds of character and hand their animation set files to the script's slots. Roles own heap
 * lists of animation names, taken from the allocator given to the script.
 */
#include "GameUpdate/CutSceneMgr/CutsceneScript.h"

#include "Common/KeywordTable.h"
#include "Common/ScriptReader.h"
#include "Host/AsciiText.h"
#include "Memory/IMemory.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace
{

constexpr float kTwoPi = 6.28318530717958647692f;

// Copies `text` into a field of `size` bytes, cut at the field.
void CopyText(char* field, std::size_t size, const char* text)
{
    // Null text gives an empty field. The n + 1 < size test keeps one byte for the terminator, so
    // "abcde" in a 4-byte field becomes "abc". The size must be at least 1, as the terminator is
    // written in every case.
    std::size_t n = 0;
    for (; text && text[n] && n + 1 < size; ++n)
        field[n] = text[n];
    field[n] = '\0';
}

template <std::size_t N> void CopyText(char (&field)[N], const char* text)
{
    CopyText(field, N, text);
}

// The count comes from the array type, so adding a keyword needs no second change.
template <std::size_t N> constexpr KeywordTable Table(const KeywordEntry (&entries)[N])
{
    return KeywordTable{static_cast<std::uint32_t>(N), entries};
}

enum SectionWord : std::int32_t
{
    kWordNull = 0,
    kWordOpen = 1,
    kWordClose = 2,
    kWordName = 3,
    kWordEquals = 4,
    kWordCutscene = 5,
    kWordCharacter = 6,
    kWordRole = 7,
};

constexpr KeywordEntry kSectionWords[] = {
    {kWordOpen, "<"},    {kWordClose, ">"},           {kWordName, "NAME"},
    {kWordEquals, "="},  {kWordCutscene, "CUTSCENE"}, {kWordCharacter, "CHARACTER"},
    {kWordRole, "ROLE"},
};

// These ids are the case numbers of the Cutscene switch in ParseSections, so both must change
// together. Ids 39 to 44 must stay consecutive and in this order, because the id minus 39 is used
// as the index into animSetNames.
constexpr KeywordEntry kCutsceneWords[] = {
    {1, "{"},
    {2, "}"},
    {3, "DEBUG_FLAG"},
    {4, "DEBUG_GOAL_IDX"},
    {5, "DURATION_SECS"},
    {6, "PLAYBACK_SPEED"},
    {7, "CAMERA_FOV"},
    {8, "CAMERA_CUT_DISTANCE"},
    {9, "CAMERA_NEAR_CLIP_DISTANCE"},
    {10, "CAMERA_FAR_CLIP_DISTANCE"},
    {11, "EVENT_FRAME_OFFSET"},
    {12, "REORIENT_ANGLES"},
    {13, "REPOSITION_OFFSET"},
    {14, "HOOP_HEIGHT"},
    {15, "PRE_PROCESS_TYPE"},
    {16, "POST_PROCESS_TYPE"},
    {17, "FADE_IN_INITIAL_SECS"},
    {18, "FADE_IN_FINAL_SECS"},
    {19, "FADE_OUT_SECS"},
    {20, "END_DELAY_SECS"},
    {21, "FINAL_DELAY_FRAMES"},
    {22, "LOAD_TIMEOUT_FRAMES"},
    {23, "STREAMING_ANIMS_ON"},
    {24, "STREAMING_ANIMS_FILE"},
    {25, "HEIGHT_RELATIVE_TO_GOAL_IDX"},
    {26, "USE_DEPTH_OF_FIELD_TRANSITIONS"},
    {27, "ADD_DOF_ITEM"},
    {28, "IS_INTERUPTABLE"},
    {29, "HIDE_BATS"},
    {30, "HIDE_GLINTET"},
    {31, "IGNORE_TEST_PROCESS_TYPE"},
    {32, "DEBUG_CAMERA_DISTANCE"},
    {33, "DEBUG_CAMERA_ANGLE_X"},
    {34, "DEBUG_CAMERA_ANGLE_Y"},
    {35, "RELOC_OFFSET_START"},
    {36, "RELOC_OFFSET_END"},
    {37, "RELOC_START_TO_END_DIST"},
    {38, "RELOC_ANCHOR_TYPE"},
    {39, "MED_SKELETON_ANIM_SET"},
    {40, "SMA_SKELETON_ANIM_SET"},
    {41, "CAM_SKELETON_ANIM_SET"},
    {42, "LBT_SKELETON_ANIM_SET"},
    {43, "GLT_SKELETON_ANIM_SET"},
    {44, "RMB_SKELETON_ANIM_SET"},
    {45, "CROWDBOX"},
    {46, "UPDATE_ACTOR_LOCATIONS"},
    {47, "SCORING_CHASER_IDX"},
};

// The ids are the case numbers of the Character switch in ParseSections. 15 and 16 fill the same
// model name field.
constexpr KeywordEntry kCharacterWords[] = {
    {1, "{"},
    {2, "}"},
    {3, "CHARACTER_TYPE"},
    {4, "MOTION_TYPE"},
    {5, "TEAMCODE_TYPE"},
    {6, "RELATIVE_CHARACTER"},
    {7, "CROWD_BOX_CHARACTER"},
    {8, "DEBUG_FLAG"},
    {9, "DEBUG_NODE"},
    {10, "DEBUG_NODE_NAME"},
    {11, "CLOAK_MOTION_NODE_NAME"},
    {12, "REPOSITION_OFFSET"},
    {13, "REORIENT_ANGLES"},
    {14, "SKELETON_NODE_INDEX"},
    {15, "GENERAL_FLYER_MODEL_NAME"},
    {16, "GENERAL_PROP_MODEL_NAME"},
    {17, "GENERAL_PROP_SKELETON_FILE"},
    {18, "GENERAL_PROP_ANIMSET_FILE"},
    {19, "DEBUG_CAMERA"},
    {20, "MODEL_PACKAGE_ALREADY_LOADED"},
};

// The ids are the case numbers of the role switch. 4 to 9 must stay consecutive: the list row and
// the number of rows needed are both worked out from them.
constexpr KeywordEntry kRoleWords[] = {
    {1, "{"},
    {2, "}"},
    {3, "CHARACTER"},
    {4, "ANIM_NAME"},
    {5, "ANIM_NAME2"},
    {6, "ANIM_NAME3"},
    {7, "ANIM_NAME4"},
    {8, "ANIM_NAME5"},
    {9, "ANIM_NAME6"},
    {10, "NUM_ANIMS"},
    {11, "LEFT_HANDED_ROLE"},
    {12, "ANIM_LOOPED"},
    {13, "ANIM_MODE"},
    {14, "PLAYBACK_SPEED"},
    {15, "SPECIFIC_ANIM_NUM"},
    {16, "OTHER_ROLE_NAME"},
};

// Scripts name a kind here, not a numbered member of it. The second supporter, the second
// commentator and the separate prop types have no keyword; ResolveCharacterType assigns them.
constexpr KeywordEntry kCharacterTypes[] = {
    {eGOAL_SCORER, "eGOAL_SCORER"},
    {eCONTROLLED_CHARACTER, "eCONTROLLED_CHARACTER"},
    {eCHASER, "eCHASER"},
    {eBEATER, "eBEATER"},
    {eSEEKER, "eSEEKER"},
    {eKEEPER, "eKEEPER"},
    {eCAMERA, "eCAMERA"},
    {eLOBBET, "eLOBBET"},
    {eGLINTET, "eGLINTET"},
    {eRAMBALL, "eRAMBALL"},
    {eGENERAL_MED_FLYER, "eGENERAL_MED_FLYER"},
    {eGENERAL_SMA_FLYER, "eGENERAL_SMA_FLYER"},
    {eGENERAL_PROP, "eGENERAL_PROP"},
    {eGENERAL_PROP_ANIM, "eGENERAL_PROP_ANIM"},
    {eCROWD_SUPPORTER, "eCROWD_SUPPORTER"},
    {eCROWD_COMMENTATOR, "eCROWD_COMMENTATOR"},
    {eREFEREE, "eREFEREE"},
    {eSPECIAL_CASE_1, "eSPECIAL_CASE_1"},
    {eSPECIAL_CASE_2, "eSPECIAL_CASE_2"},
};

constexpr KeywordEntry kProcessTypes[] = {
    {ePROCESS_NONE, "eNONE"},         {eGOAL_CELEBRATE, "eGOAL_CELEBRATE"},
    {eGOAL_SCORED, "eGOAL_SCORED"},   {eMATCH_START, "eMATCH_START"},
    {eMATCH_FINISH, "eMATCH_FINISH"}, {eFE_CUTSCENE_FINISH, "eFE_CUTSCENE_FINISH"},
    {eTACKLED, "eTACKLED"},
};

constexpr KeywordEntry kMotionTypes[] = {
    {eABSOLUTE, "eABSOLUTE"},
    {eTEAM_ABSOLUTE, "eTEAM_ABSOLUTE"},
    {eCHARACTER_RELATIVE, "eCHARACTER_RELATIVE"},
    {eAI_CONTROLLED, "eAI_CONTROLLED"},
    {eTOWARDS_GOAL, "eTOWARDS_GOAL"},
    {eAWAY_FROM_GOAL, "eAWAY_FROM_GOAL"},
    {eTOWARDS_LOBBET_HOLDER, "eTOWARDS_LOBBET_HOLDER"},
};

constexpr KeywordEntry kTeamCodes[] = {
    {eDEFAULT, "eDEFAULT"},     {eTEAM0, "eTEAM0"},           {eTEAM1, "eTEAM1"},
    {eTHIS_TEAM, "eTHIS_TEAM"}, {eOTHER_TEAM, "eOTHER_TEAM"},
};

constexpr KeywordEntry kAnimModes[] = {
    {eANIM_NONE, "eNONE"},      {eRANDOM, "eRANDOM"},
    {eALTERNATE, "eALTERNATE"}, {eFROM_OTHER_ROLE, "eFROM_OTHER_ROLE"},
    {eSPECIFIC, "eSPECIFIC"},
};

constexpr KeywordEntry kAnchorTypes[] = {
    {0, "eANCHOR_NONE"},
    {1, "eANCHOR_START"},
    {2, "eANCHOR_MID"},
    {3, "eANCHOR_END"},
};

// One table per context lets the same spelling carry different ids: DEBUG_FLAG is 3 in a cutscene
// section and 8 in a character section, and eNONE is both a process type and an animation mode.
constexpr KeywordTable kSectionTable = Table(kSectionWords);
constexpr KeywordTable kCutsceneTable = Table(kCutsceneWords);
constexpr KeywordTable kCharacterTable = Table(kCharacterWords);
constexpr KeywordTable kRoleTable = Table(kRoleWords);
constexpr KeywordTable kCharacterTypeTable = Table(kCharacterTypes);
constexpr KeywordTable kProcessTypeTable = Table(kProcessTypes);
constexpr KeywordTable kMotionTypeTable = Table(kMotionTypes);
constexpr KeywordTable kTeamCodeTable = Table(kTeamCodes);
constexpr KeywordTable kAnimModeTable = Table(kAnimModes);
constexpr KeywordTable kAnchorTable = Table(kAnchorTypes);

// The value forms of a keyword line: the value starts at token 2.
const char* ArgText(const ScriptReader& r)
{
    // A line without a value yields the word "NULL", not a null pointer or an empty string. A text
    // field therefore stores that word, and a lookup by name gives -1 unless an entry is really
    // called that.
    return r.tokenCount < 3 ? "NULL" : ScriptReader_Token(&r, 2);
}

std::int32_t ArgEnum(const ScriptReader& r, const KeywordTable& table)
{
    // A line without a value gives 0, which for the anchor table is eANCHOR_NONE.
    return r.tokenCount < 3 ? 0 : KeywordTable_Lookup(&table, ScriptReader_Token(&r, 2));
}

float Radians(float degrees)
{
    // Does not wrap, so the sign survives: 90 gives about 1.571 and -90 about -1.571.
    return degrees * (1.0f / 360.0f) * kTwoPi;
}

// Degrees to radians, wrapped once into [0, 2 pi).
float WrappedRadians(float degrees)
{
    // A single turn is added or taken away, which is enough for inputs from -360 up to, but not
    // including, 720 degrees: -90 becomes 270 (about 4.712) and 450 becomes 90.
    float a = Radians(degrees);
    if (a < 0.0f)
        a += kTwoPi;
    else if (a >= kTwoPi)
        a -= kTwoPi;
    return a;
}

Vec4 ArgAngles(const ScriptReader& r)
{
    const Vec4 d = ScriptReader_ArgVec3(&r);
    return Vec4{WrappedRadians(d.x), WrappedRadians(d.y), WrappedRadians(d.z), 0.0f};
}

// Passing false clears the bit, so a later line in a section can undo an earlier one. A reference
// cannot bind to a field of another width, hence one overload for each flag size.
void SetBit(std::uint32_t& flags, std::uint32_t bit, bool on)
{
    flags = on ? (flags | bit) : (flags & ~bit);
}

void SetBit(std::uint8_t& flags, std::uint8_t bit, bool on)
{
    // The bit operators promote to int, so the result is narrowed back explicitly.
    flags = static_cast<std::uint8_t>(on ? (flags | bit) : (flags & ~bit));
}

enum class Section
{
    Outside,
    Cutscene,
    Character,
    Role,
};

} // namespace

// Gives the index in animSetNames that a character type uses. Slots 0 to 5 follow the order of the
// six *_SKELETON_ANIM_SET keywords, with 0 also serving types that have no slot of their own;
// props start at 6 and crowd characters at 18.
std::int32_t CutsceneAnimSetSlotOfType(std::int32_t type)
{
    switch (type)
    {
        case eSEEKER:
        case eGENERAL_SMA_FLYER:
        case eSPECIAL_CASE_1:
            return 1;
        case eCAMERA:
            return 2;
        case eLOBBET:
            return 3;
        case eGLINTET:
            return 4;
        case eRAMBALL:
            return 5;
        default:
            break;
    }
    // The third prop, eFIRST_PROP + 2, lands in slot 8. Slots 6 to 17 leave room for twelve prop
    // types; a longer range would run into the crowd slots.
    if (type >= eFIRST_PROP && type <= eLAST_PROP)
        return 6 + (type - eFIRST_PROP);
    if (type >= eCROWD_SUPPORTER && type <= eCROWD_COMMENTATOR_2)
        return 18 + (type - eCROWD_SUPPORTER);
    return 0;
}

// Gives the values a character keeps when its section leaves a line out. A relativeCharacter of -1
// means none, which is also what FindCharacter returns for an unknown name.
void CutsceneCharacter::Reset()
{
    name[0] = debugNodeName[0] = modelName[0] = animSetFile[0] = cloakMotionNodeName[0] = '\0';
    CopyText(propSkeletonFile, "whistle_cutscenes.skl");
    type = -1;
    motionType = eABSOLUTE;
    teamCode = eDEFAULT;
    repositionOffset = Vec4{};
    reorientAngles = Vec4{};
    relativeCharacter = -1;
    debugNode = 0;
    skeletonNodeIndex = 2;
    // kCharNoSkeletonNode starts set and is cleared by a SKELETON_NODE_INDEX line, which tells the
    // default index 2 from a 2 written in the script.
    flags = kCharAnimSetLoaded | kCharAnimSetFromCutScenes | kCharNoSkeletonNode;
}

// The role owns its list and returns it to the allocator it came from, so that allocator has to
// outlive the role.
CutsceneRole::~CutsceneRole()
{
    IMemoryFree(memory, animNames);
}

// The allocator pointer is left alone, since GrowAnims needs it again on the next parse. Pointers
// obtained from AnimName are invalid after this.
void CutsceneRole::Reset()
{
    if (animNames)
        memory->Free(animNames, "GameUpdate\\CutSceneMgr\\CutsceneScript", __LINE__);
    animNames = nullptr;
    name[0] = '\0';
    character = -1;
    animCount = 0;
    chosenAnim = 0;
    specificAnim = 0;
    otherRole = 0;
    animMode = eANIM_NONE;
    playbackSpeed = 1.0f;
    flags = 0;
}

// Makes the list at least count rows long, up to kCutsceneMaxRoleAnims, and never shortens it.
// True means the rows up to the clamped count exist, so the maximum has to be at least 6 for
// ANIM_NAME6 to have a row. On false the old list is unchanged. A list that grows moves, which
// invalidates pointers from AnimName.
bool CutsceneRole::GrowAnims(std::int32_t count)
{
    if (count > kCutsceneMaxRoleAnims)
        count = kCutsceneMaxRoleAnims;
    // Zero and negative counts, which NUM_ANIMS can pass in, also end here, so the unsigned casts
    // below see positive numbers.
    if (count <= animCount)
        return true;
    if (!memory)
        return false;
    auto* list = static_cast<char(*)[kCutsceneTextSize]>(
        memory->Alloc(static_cast<std::uint32_t>(count) * kCutsceneTextSize,
                      "GameUpdate\\CutSceneMgr\\CutsceneScript", __LINE__));
    if (!list)
        return false;
    // Rows that no line has filled read as empty strings. A role whose first line is ANIM_NAME3
    // gets three rows, the first two empty.
    std::memset(list, 0, static_cast<std::size_t>(count) * kCutsceneTextSize);
    if (animNames)
    {
        // The length is taken from the old animCount, as the old list has no more rows than that.
        // It must be copied before it is freed and before the count changes.
        std::memcpy(list, animNames, static_cast<std::size_t>(animCount) * kCutsceneTextSize);
        memory->Free(animNames, "GameUpdate\\CutSceneMgr\\CutsceneScript", __LINE__);
    }
    animNames = list;
    animCount = count;
    return true;
}

// An index outside the list gives null, while a row that exists but was never filled gives an
// empty string; callers may meet both.
const char* CutsceneRole::AnimName(std::int32_t index) const
{
    return (animNames && index >= 0 && index < animCount) ? animNames[index] : nullptr;
}

// Roles get the allocator here because GrowAnims fails without one, and Reset does not set it.
CutsceneScript::CutsceneScript(IMemory* memory) : m_memory(memory)
{
    for (CutsceneRole& role : roles)
        role.memory = memory;
    Reset();
}

// Each role's own destructor frees its list, so nothing is left to do here.
CutsceneScript::~CutsceneScript() = default;

// Puts back the value of every setting that a script may leave out, and frees the roles' lists.
// ParseSections relies on it for zero counts, since entries are appended at the counts and
// FinishParse adds to the totals.
void CutsceneScript::Reset()
{
    name[0] = '\0';
    for (auto& slot : animSetNames)
        slot[0] = '\0';
    streamingAnimsFile[0] = '\0';
    characterCount = cameraCount = generalFlyerCount = propCount = crowdCount = specialCount = roleCount = 0;
    heightRelativeToGoalIndex = -1;
    debugGoalIndex = -1;
    finalDelayFrames = 0;
    loadTimeoutFrames = 240;
    scoringChaserIndex = -1;
    for (CutsceneCharacter& c : characters)
        c.Reset();
    for (CutsceneRole& r : roles)
        r.Reset();
    preProcessType = postProcessType = ePROCESS_NONE;
    relocAnchorType = 0;
    duration = 0.0f;
    playbackSpeed = 1.0f;
    fadeInInitial = 0.75f;
    fadeInFinal = 0.5f;
    fadeOut = 1.0f;
    cameraFov = 70.0f;
    cameraCutDistance = 10.0f;
    cameraNearClip = 0.25f;
    cameraFarClip = 1000.0f;
    debugCameraDistance = 5.0f;
    debugCameraAngleX = debugCameraAngleY = 0.0f;
    relocStartToEndDist = 0.0f;
    hoopHeight = 0.0f;
    endDelay = 0.0f;
    eventFrameOffset = reorientAngles = repositionOffset = relocOffsetStart = relocOffsetEnd = Vec4{};
    flags = 0;
    crowdBox = 0;
}

// Searches the committed characters, ignoring case, and the first of two equal names wins. The
// character being parsed is not yet counted, so a reference to itself or to a later one gives -1.
std::int32_t CutsceneScript::FindCharacter(const char* text) const
{
    for (std::int32_t i = 0; i < characterCount; ++i)
        if (AsciiEqualNoCase(characters[i].name, text))
            return i;
    return -1;
}

// Follows the same rules as FindCharacter: roles still open or further down the file are not
// found.
std::int32_t CutsceneScript::FindRole(const char* text) const
{
    for (std::int32_t i = 0; i < roleCount; ++i)
        if (AsciiEqualNoCase(roles[i].name, text))
            return i;
    return -1;
}

// Replaces the kind named in the script with a distinct type, then fills in the crowd cast's model
// where one applies. With any earlier supporter a new one becomes eCROWD_SUPPORTER_2, so a third
// shares the type of the second; commentators work the same way.
void CutsceneScript::ResolveCharacterType(CutsceneCharacter& character, std::int32_t type,
                                          const CrowdCast* cast)
{
    // Props, supporters and commentators count the earlier ones of their kind.
    auto countEarlier = [this](std::int32_t lo, std::int32_t hi)
    {
        // The character being resolved sits at characters[characterCount], outside the loop, so a
        // repeated CHARACTER_TYPE line does not count itself.
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < characterCount; ++i)
            if (characters[i].type >= lo && characters[i].type <= hi)
                ++n;
        return n;
    };
    if (type == eGENERAL_PROP || type == eGENERAL_PROP_ANIM)
    {
        // Recorded before type is overwritten, because the numbered prop type no longer tells an
        // animated prop from a plain one. With two props already committed the next becomes
        // eFIRST_PROP + 2; once the range is used up, further props share eLAST_PROP.
        SetBit(character.flags, kCharAnimatedProp, type == eGENERAL_PROP_ANIM);
        type = eFIRST_PROP + countEarlier(eFIRST_PROP, eLAST_PROP);
        if (type > eLAST_PROP)
            type = eLAST_PROP;
    }
    else if (type == eCROWD_SUPPORTER)
        type = countEarlier(eCROWD_SUPPORTER, eCROWD_SUPPORTER_2) ? eCROWD_SUPPORTER_2 : eCROWD_SUPPORTER;
    else if (type == eCROWD_COMMENTATOR)
        type = countEarlier(eCROWD_COMMENTATOR, eCROWD_COMMENTATOR_2) ? eCROWD_COMMENTATOR_2
                                                                      : eCROWD_COMMENTATOR;
    character.type = type;

    // The cast's places are indexed from eCROWD_SUPPORTER, so they have to cover the types up to
    // eREFEREE in enum order. A null cast is replaced by a default-built one.
    if (type >= eCROWD_SUPPORTER && type <= eREFEREE)
    {
        static const CrowdCast kEmptyCast{};
        const CrowdCastPlace& place = (cast ? cast : &kEmptyCast)->places[type - eCROWD_SUPPORTER];
        CopyText(character.modelName, place.model);
        // Copies the file name as it stands at this moment, so the cutscene section with its
        // animation set lines must come before these characters. Size 1 takes slot 1, and other
        // sizes take slot 0. Model or animation set lines further down the character's section
        // overwrite what is set here.
        CopyText(character.animSetFile, animSetNames[place.size == 1 ? 1 : 0]);
    }
}

// Adds to the totals instead of setting them, so it must run once per Reset.
void CutsceneScript::FinishParse()
{
    for (std::int32_t i = 0; i < characterCount; ++i)
    {
        const CutsceneCharacter& c = characters[i];
        // These types carry their own animation set file, which is copied to the slot of their
        // type. When two characters share a type, such as eLAST_PROP, the later one's file stays.
        if (c.type >= eFIRST_PROP && c.type <= eREFEREE)
            CopyText(animSetNames[CutsceneAnimSetSlotOfType(c.type)], c.animSetFile);
        // The tests are exclusive, so a character adds to one total at most; chasers, keepers and
        // the balls add to none.
        if (c.type == eCAMERA)
            ++cameraCount;
        else if (c.type == eGENERAL_MED_FLYER || c.type == eGENERAL_SMA_FLYER)
            ++generalFlyerCount;
        else if (c.type >= eFIRST_PROP && c.type <= eLAST_PROP)
            ++propCount;
        else if (c.type == eSPECIAL_CASE_1 || c.type == eSPECIAL_CASE_2)
            ++specialCount;
        else if (c.type >= eCROWD_SUPPORTER && c.type <= eREFEREE)
            ++crowdCount;
    }
}

// Reports no errors: unknown words and malformed headers are skipped, and null data leaves the
// defaults. An entry whose closing brace is missing is not counted.
void CutsceneScript::ParseSections(const void* data, std::uint32_t size, const CrowdCast* cast)
{
    Reset();
    ScriptReader reader;
    ScriptReader_Begin(&reader, data, data ? size : 0);
    Section section = Section::Outside;
    // Lives outside the loop because the name stands on the header line but is stored when the
    // closing brace is reached, many lines later.
    char headerName[kCutsceneTextSize] = {};

    while (ScriptReader_NextLine(&reader))
    {
        const ScriptReader& r = reader;
        if (r.tokenCount == 0 || r.tokens[0][0] == '#')
            continue;
        const char* word = ScriptReader_Token(&r, 0);

        if (section == Section::Outside)
        {
            // A header has the form < CHARACTER NAME = Foo >: six tokens, with the section word at
            // 1 and the name at 4. Lines between sections that do not fit are passed over.
            if (r.tokenCount < 6 || KeywordTable_Lookup(&kSectionTable, word) != kWordOpen ||
                KeywordTable_Lookup(&kSectionTable, ScriptReader_Token(&r, 2)) != kWordName ||
                KeywordTable_Lookup(&kSectionTable, ScriptReader_Token(&r, 3)) != kWordEquals ||
                KeywordTable_Lookup(&kSectionTable, ScriptReader_Token(&r, 5)) != kWordClose)
                continue;
            switch (KeywordTable_Lookup(&kSectionTable, ScriptReader_Token(&r, 1)))
            {
                case kWordCutscene:
                    section = Section::Cutscene;
                    break;
                case kWordCharacter:
                    // When the table is full the section stays Outside, so the lines of the extra
                    // character fail the header test and are ignored. This check also keeps
                    // characters[characterCount] in range below.
                    if (characterCount < kCutsceneMaxCharacters)
                        section = Section::Character;
                    break;
                case kWordRole:
                    // The same limit for roles; it guards the roles[roleCount] access further
                    // down.
                    if (roleCount < kCutsceneMaxRoles)
                        section = Section::Role;
                    break;
                default:
                    break;
            }
            CopyText(headerName, ScriptReader_Token(&r, 4));
            continue;
        }

        if (section == Section::Cutscene)
        {
            switch (KeywordTable_Lookup(&kCutsceneTable, word))
            {
                case 2:
                    CopyText(name, headerName);
                    section = Section::Outside;
                    break;
                case 3:
                    SetBit(flags, kScriptDebug, ScriptReader_ArgBool(&r));
                    break;
                case 4:
                    debugGoalIndex = ScriptReader_ArgInt(&r);
                    break;
                case 5:
                    duration = ScriptReader_ArgFloat(&r);
                    break;
                case 6:
                    playbackSpeed = ScriptReader_ArgFloat(&r);
                    break;
                case 7:
                    cameraFov = ScriptReader_ArgFloat(&r);
                    break;
                case 8:
                    cameraCutDistance = ScriptReader_ArgFloat(&r);
                    break;
                case 9:
                    cameraNearClip = ScriptReader_ArgFloat(&r);
                    break;
                case 10:
                    cameraFarClip = ScriptReader_ArgFloat(&r);
                    break;
                case 11:
                    eventFrameOffset = ScriptReader_ArgVec3(&r);
                    break;
                case 12:
                    reorientAngles = ArgAngles(r);
                    break;
                case 13:
                    repositionOffset = ScriptReader_ArgVec3(&r);
                    break;
                case 14:
                    hoopHeight = ScriptReader_ArgFloat(&r);
                    // Tells a height written as 0 from the default of 0.
                    flags |= kScriptHoopHeight;
                    break;
                case 15:
                    preProcessType = ArgEnum(r, kProcessTypeTable);
                    break;
                case 16:
                    postProcessType = ArgEnum(r, kProcessTypeTable);
                    break;
                case 17:
                    fadeInInitial = ScriptReader_ArgFloat(&r);
                    break;
                case 18:
                    fadeInFinal = ScriptReader_ArgFloat(&r);
                    break;
                case 19:
                    fadeOut = ScriptReader_ArgFloat(&r);
                    break;
                case 20:
                    endDelay = ScriptReader_ArgFloat(&r);
                    break;
                case 21:
                    finalDelayFrames = ScriptReader_ArgInt(&r);
                    break;
                case 22:
                    loadTimeoutFrames = ScriptReader_ArgInt(&r);
                    break;
                case 23:
                    SetBit(flags, kScriptStreaming, ScriptReader_ArgBool(&r));
                    break;
                case 24:
                    CopyText(streamingAnimsFile, ArgText(r));
                    break;
                case 25:
                    heightRelativeToGoalIndex = ScriptReader_ArgInt(&r);
                    break;
                case 26:
                    SetBit(flags, kScriptDofTransitions, ScriptReader_ArgBool(&r));
                    break;
                case 28:
                    SetBit(flags, kScriptInterruptible, ScriptReader_ArgBool(&r));
                    break;
                case 29:
                    SetBit(flags, kScriptHideBats, ScriptReader_ArgBool(&r));
                    break;
                case 30:
                    SetBit(flags, kScriptHideGlintet, ScriptReader_ArgBool(&r));
                    break;
                case 31:
                    SetBit(flags, kScriptIgnoreTestProcess, ScriptReader_ArgBool(&r));
                    break;
                case 32:
                    debugCameraDistance = ScriptReader_ArgFloat(&r);
                    break;
                case 33:
                    // Debug camera angles keep their sign, unlike the reorient angles, which are
                    // wrapped to a positive turn: -30 stays at about -0.524.
                    debugCameraAngleX = Radians(ScriptReader_ArgFloat(&r));
                    break;
                case 34:
                    debugCameraAngleY = Radians(ScriptReader_ArgFloat(&r));
                    break;
                case 35:
                    relocOffsetStart = ScriptReader_ArgVec3(&r);
                    break;
                case 36:
                    relocOffsetEnd = ScriptReader_ArgVec3(&r);
                    break;
                case 37:
                    relocStartToEndDist = ScriptReader_ArgFloat(&r);
                    break;
                case 38:
                    relocAnchorType = ArgEnum(r, kAnchorTable);
                    break;
                case 39:
                case 40:
                case 41:
                case 42:
                case 43:
                case 44:
                    // CAM_SKELETON_ANIM_SET has id 41 and goes to slot 2, the one
                    // CutsceneAnimSetSlotOfType gives for eCAMERA.
                    CopyText(animSetNames[KeywordTable_Lookup(&kCutsceneTable, word) - 39], ArgText(r));
                    break;
                case 45:
                    crowdBox = ScriptReader_ArgBool(&r) ? 1 : 0;
                    break;
                case 46:
                    SetBit(flags, kScriptUpdateActorLocations, ScriptReader_ArgBool(&r));
                    break;
                case 47:
                    scoringChaserIndex = ScriptReader_ArgInt(&r);
                    break;
                default: // "{", ADD_DOF_ITEM and unknown words
                    break;
            }
            continue;
        }

        if (section == Section::Character)
        {
            // The open character is filled in place, one past the committed ones, and becomes
            // visible to searches when the closing brace raises characterCount.
            CutsceneCharacter& c = characters[characterCount];
            switch (KeywordTable_Lookup(&kCharacterTable, word))
            {
                case 2:
                    CopyText(c.name, headerName);
                    ++characterCount;
                    section = Section::Outside;
                    break;
                case 3:
                    // Depends on the characters committed so far and on the animation set names
                    // already read, so the order of sections in the script affects the result.
                    ResolveCharacterType(c, ArgEnum(r, kCharacterTypeTable), cast);
                    break;
                case 4:
                    c.motionType = ArgEnum(r, kMotionTypeTable);
                    break;
                case 5:
                    c.teamCode = ArgEnum(r, kTeamCodeTable);
                    break;
                case 6:
                    // Gives -1 unless the named character's section has already been closed.
                    c.relativeCharacter = FindCharacter(ArgText(r));
                    break;
                case 7:
                    SetBit(c.flags, kCharCrowdBox, ScriptReader_ArgBool(&r));
                    break;
                case 8:
                    SetBit(c.flags, kCharDebug, ScriptReader_ArgBool(&r));
                    break;
                case 9:
                    c.debugNode = ScriptReader_ArgInt(&r);
                    break;
                case 10:
                    CopyText(c.debugNodeName, ArgText(r));
                    break;
                case 11:
                    CopyText(c.cloakMotionNodeName, ArgText(r));
                    break;
                case 12:
                    c.repositionOffset = ScriptReader_ArgVec3(&r);
                    break;
                case 13:
                    c.reorientAngles = ArgAngles(r);
                    break;
                case 14:
                    c.skeletonNodeIndex = ScriptReader_ArgInt(&r);
                    c.flags &= static_cast<std::uint8_t>(~kCharNoSkeletonNode);
                    break;
                case 15:
                case 16:
                    CopyText(c.modelName, ArgText(r));
                    break;
                case 17:
                    CopyText(c.propSkeletonFile, ArgText(r));
                    break;
                case 18:
                    CopyText(c.animSetFile, ArgText(r));
                    break;
                case 19:
                    SetBit(c.flags, kCharDebugCamera, ScriptReader_ArgBool(&r));
                    break;
                case 20:
                    SetBit(c.flags, kCharModelPackageLoaded, ScriptReader_ArgBool(&r));
                    break;
                default:
                    break;
            }
            continue;
        }

        // The other sections have all moved on to the next line by now, so what remains belongs to
        // a role. Like a character, it is filled in place and counted at its closing brace.
        CutsceneRole& role = roles[roleCount];
        const std::int32_t id = KeywordTable_Lookup(&kRoleTable, word);
        switch (id)
        {
            case 2:
                CopyText(role.name, headerName);
                ++roleCount;
                section = Section::Outside;
                break;
            case 3:
                role.character = FindCharacter(ArgText(r));
                break;
            case 4:
            case 5:
            case 6:
            case 7:
            case 8:
            case 9:
                // ANIM_NAME has id 4 and needs one row, row 0; ANIM_NAME6 has id 9 and needs six,
                // row 5. If the list cannot grow, the name is dropped and parsing goes on.
                if (role.GrowAnims(id - 3))
                    CopyText(role.animNames[id - 4], kCutsceneTextSize, ArgText(r));
                break;
            case 10:
                // Reserves rows without limiting them: a number below the rows already present
                // changes nothing, and a larger one adds empty rows that count in animCount.
                role.GrowAnims(ScriptReader_ArgInt(&r));
                break;
            case 11:
                SetBit(role.flags, kRoleLeftHanded, ScriptReader_ArgBool(&r));
                break;
            case 12:
                SetBit(role.flags, kRoleLooped, ScriptReader_ArgBool(&r));
                break;
            case 13:
                role.animMode = ArgEnum(r, kAnimModeTable);
                break;
            case 14:
                role.playbackSpeed = ScriptReader_ArgFloat(&r);
                break;
            case 15:
            {
                // Counted from 1 in the file; the saturated lowest value stays as it is.
                const std::int32_t number = ScriptReader_ArgInt(&r);
                // A 1 in the script becomes 0, the first row of the list. The lowest value is left
                // out because subtracting from it would overflow, which is undefined for signed
                // integers. The number is not checked against the list here; AnimName returns null
                // when it does not fit.
                role.specificAnim = number == INT32_MIN ? number : number - 1;
                break;
            }
            case 16:
                // An unknown or later role gives -1, while a role without this line keeps the 0
                // set by Reset.
                role.otherRole = FindRole(ArgText(r));
                break;
            default:
                break;
        }
    }
    // Has to wait for the end of the input, when characterCount is final and later lines can no
    // longer change a character's animation set file.
    FinishParse();
}
