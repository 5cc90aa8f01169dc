// CutsceneScript: one cut-scene's text script parsed into its settings, characters and roles.
//
// A cut-scene instance requests "NAME.txt" from the category "CutScenes" and, when it arrives,
// parses it with ParseSections into a record it owns (allocated from the manager's ANIMATION heap,
// as are the roles' anim name lists). Parsing never fails: unknown sections, keywords and stray
// lines are ignored and missing values take their defaults, so a file that defines nothing gives
// the default record. Texts longer than their fields are cut at the field.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

class IMemory;

constexpr std::int32_t kCutsceneMaxCharacters = 50;
constexpr std::int32_t kCutsceneMaxRoles = 50;
constexpr std::int32_t kCutsceneAnimSetSlots = 22;
constexpr std::int32_t kCutsceneMaxRoleAnims = 6;
constexpr std::int32_t kCutsceneTextSize = 64;     // names and files: 63 characters and the NUL
constexpr std::int32_t kCutsceneAnimSetSize = 128; // anim set names: 127 characters and the NUL
constexpr std::int32_t kCrowdCastPlaces = 5;

// Character types as the script names them; props, the second supporter and the second
// commentator are stored resolved (14..25, 27, 29).
enum CutsceneCharacterType : std::int32_t
{
    eGOAL_SCORER = 0,
    eCONTROLLED_CHARACTER = 1,
    eCHASER = 2,
    eBEATER = 3,
    eSEEKER = 4,
    eKEEPER = 5,
    eCAMERA = 6,
    eLOBBET = 7,
    eGLINTET = 8,
    eRAMBALL = 9,
    eGENERAL_MED_FLYER = 10,
    eGENERAL_SMA_FLYER = 11,
    eGENERAL_PROP = 12,
    eGENERAL_PROP_ANIM = 13,
    eFIRST_PROP = 14,
    eLAST_PROP = 25,
    eCROWD_SUPPORTER = 26,
    eCROWD_SUPPORTER_2 = 27,
    eCROWD_COMMENTATOR = 28,
    eCROWD_COMMENTATOR_2 = 29,
    eREFEREE = 30,
    eSPECIAL_CASE_1 = 31,
    eSPECIAL_CASE_2 = 32,
};

enum CutsceneProcessType : std::int32_t
{
    ePROCESS_NONE = 0,
    eGOAL_CELEBRATE = 1,
    eGOAL_SCORED = 2,
    eMATCH_START = 3,
    eMATCH_FINISH = 4,
    eFE_CUTSCENE_FINISH = 5,
    eTACKLED = 6,
};

enum CutsceneMotionType : std::int32_t
{
    eABSOLUTE = 0,
    eTEAM_ABSOLUTE = 1,
    eCHARACTER_RELATIVE = 2,
    eAI_CONTROLLED = 3,
    eTOWARDS_GOAL = 4,
    eAWAY_FROM_GOAL = 5,
    eTOWARDS_LOBBET_HOLDER = 6,
};

enum CutsceneTeamCode : std::int32_t
{
    eDEFAULT = 0,
    eTEAM0 = 1,
    eTEAM1 = 2,
    eTHIS_TEAM = 3,
    eOTHER_TEAM = 4,
};

enum CutsceneAnimMode : std::int32_t
{
    eANIM_NONE = 0,
    eRANDOM = 1,
    eALTERNATE = 2,
    eFROM_OTHER_ROLE = 3,
    eSPECIFIC = 4,
};

// Script flag bits.
constexpr std::uint32_t kScriptDebug = 1u << 0;
constexpr std::uint32_t kScriptStreaming = 1u << 1;
constexpr std::uint32_t kScriptDofTransitions = 1u << 2;
constexpr std::uint32_t kScriptInterruptible = 1u << 3;
constexpr std::uint32_t kScriptHideBats = 1u << 4;
constexpr std::uint32_t kScriptHideGlintet = 1u << 5;
constexpr std::uint32_t kScriptIgnoreTestProcess = 1u << 6;
constexpr std::uint32_t kScriptHoopHeight = 1u << 8;
constexpr std::uint32_t kScriptUpdateActorLocations = 1u << 9;

// Character flag bits.
constexpr std::uint8_t kCharDebug = 1u << 0;
constexpr std::uint8_t kCharDebugCamera = 1u << 1;
constexpr std::uint8_t kCharAnimSetLoaded = 1u << 2;
constexpr std::uint8_t kCharAnimSetFromCutScenes = 1u << 3;
constexpr std::uint8_t kCharModelPackageLoaded = 1u << 4;
constexpr std::uint8_t kCharNoSkeletonNode = 1u << 5;
constexpr std::uint8_t kCharAnimatedProp = 1u << 6;
constexpr std::uint8_t kCharCrowdBox = 1u << 7;

// Role flag bits.
constexpr std::uint8_t kRoleLooped = 1u << 0;
constexpr std::uint8_t kRoleLeftHanded = 1u << 1;

// The five places of the crowd cast the manager keeps (supporters 0 and 1, commentators 2 and 3,
// the referee 4): a model name and a size (0 MED, 1 SMA, -1 none).
struct CrowdCastPlace
{
    char model[kCutsceneTextSize] = {};
    std::int32_t size = -1;
};

struct CrowdCast
{
    CrowdCastPlace places[kCrowdCastPlaces];
};

struct CutsceneCharacter
{
    virtual ~CutsceneCharacter() = default;
    void Reset();

    char name[kCutsceneTextSize];
    char debugNodeName[kCutsceneTextSize];
    char modelName[kCutsceneTextSize];
    char propSkeletonFile[kCutsceneTextSize];
    char animSetFile[kCutsceneTextSize];
    char cloakMotionNodeName[kCutsceneTextSize];
    std::int32_t type;
    std::int32_t motionType;
    std::int32_t teamCode;
    Vec4 repositionOffset;
    Vec4 reorientAngles; // radians
    std::int32_t relativeCharacter;
    std::int32_t debugNode;
    std::int32_t skeletonNodeIndex;
    std::uint8_t flags;
};

struct CutsceneRole
{
    CutsceneRole() = default;
    CutsceneRole(const CutsceneRole&) = delete;
    CutsceneRole& operator=(const CutsceneRole&) = delete;
    virtual ~CutsceneRole();

    // Frees the anim name list and puts the defaults back.
    void Reset();
    // Grows the anim name list to `count` entries (at most 6), keeping the entries it has and
    // clearing the new ones; it never shrinks. False when the heap refuses the block.
    bool GrowAnims(std::int32_t count);
    // Entry `index` of the anim name list, or null outside it.
    const char* AnimName(std::int32_t index) const;

    IMemory* memory = nullptr;
    char name[kCutsceneTextSize] = {};
    std::int32_t character = -1;
    std::int32_t animCount = 0;
    std::int32_t chosenAnim = 0;
    std::int32_t specificAnim = 0;
    std::int32_t otherRole = 0;
    std::int32_t animMode = eANIM_NONE;
    float playbackSpeed = 1.0f;
    char (*animNames)[kCutsceneTextSize] = nullptr; // animCount entries, or null
    std::uint8_t flags = 0;
};

class CutsceneScript
{
public:
    // The roles' anim name lists come from `memory` (the manager's ANIMATION heap).
    explicit CutsceneScript(IMemory* memory);
    CutsceneScript(const CutsceneScript&) = delete;
    CutsceneScript& operator=(const CutsceneScript&) = delete;
    virtual ~CutsceneScript();

    // The defaults of every field; the roles' lists are freed.
    void Reset();
    // Resets the record and reads the file's `size` bytes into it. Crowd characters take their
    // model and size from `cast` (null reads as an empty cast).
    void ParseSections(const void* data, std::uint32_t size, const CrowdCast* cast);
    // Index of a character or role whose section has closed, by name without regard to case; -1.
    std::int32_t FindCharacter(const char* name) const;
    std::int32_t FindRole(const char* name) const;

    char name[kCutsceneTextSize];
    char animSetNames[kCutsceneAnimSetSlots][kCutsceneAnimSetSize];
    char streamingAnimsFile[kCutsceneTextSize];
    std::int32_t characterCount;
    std::int32_t cameraCount;
    std::int32_t generalFlyerCount;
    std::int32_t propCount;
    std::int32_t crowdCount;
    std::int32_t specialCount;
    std::int32_t roleCount;
    std::int32_t heightRelativeToGoalIndex;
    std::int32_t debugGoalIndex;
    std::int32_t finalDelayFrames;
    std::int32_t loadTimeoutFrames;
    std::int32_t scoringChaserIndex;
    CutsceneCharacter characters[kCutsceneMaxCharacters];
    CutsceneRole roles[kCutsceneMaxRoles];
    std::int32_t preProcessType;
    std::int32_t postProcessType;
    std::int32_t relocAnchorType;
    float duration; // seconds
    float playbackSpeed;
    float fadeInInitial; // seconds
    float fadeInFinal;   // seconds
    float fadeOut;       // seconds
    float cameraFov;     // degrees
    float cameraCutDistance;
    float cameraNearClip;
    float cameraFarClip;
    float debugCameraDistance;
    float debugCameraAngleX; // radians
    float debugCameraAngleY; // radians
    float relocStartToEndDist;
    float hoopHeight;
    float endDelay; // seconds
    Vec4 eventFrameOffset;
    Vec4 reorientAngles; // radians
    Vec4 repositionOffset;
    Vec4 relocOffsetStart;
    Vec4 relocOffsetEnd;
    std::uint32_t flags;
    std::uint8_t crowdBox;

private:
    void ResolveCharacterType(CutsceneCharacter& character, std::int32_t type, const CrowdCast* cast);
    void FinishParse();

    IMemory* m_memory;
};

// Anim set slot of a resolved character type (0..21).
std::int32_t CutsceneAnimSetSlotOfType(std::int32_t type);
