/*
 * Holds the tunable numbers and flags of the rider animation as plain globals, with a table that
 * ties a command name and a kind to the address of each. AnimCtrl.cpp registers one command per
 * row and writes through the row's pointer, so other code can simply read the globals. At start-up
 * the defaults are copied out through the same table, and AnimCtrlValues_Reset copies them back.
 * MorphTargetReduceAmount has no row and is saved and restored by hand. A new value needs a
 * definition and a row whose kind fits its type, since the pointer is untyped.
 */
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"

#include "Common/MathFunctions.h"

#include <cstring>

namespace
{
// Degree defaults are held in radians, converted as the group's commands convert a value, so a
// file giving the defaults changes nothing.
constexpr float Radians(float degrees)
{
    // Keeps the order of operations of Radians in AnimCtrl.cpp, because another order could round
    // differently and a file's default would then no longer match. For example, 90 * 2 pi / 360 is
    // about 1.5708.
    return degrees * (2.0f * kMathPi) * (1.0f / 360.0f);
}
} // namespace

// The values from here on have constant initialisers, so they are in place before the constructor
// of g_defaults reads them.
float BlendHairSwishValueUD = 22.5f;
float BlendHairSwishValueLR = 15.0f;
float BlendHairDamping = 0.3f;
float BlendBroomSwishValueUD = 3.0f;
float BlendBroomSwishValueLR = 5.0f;
float BlendBroomDamping = 0.6f;
float MODEL_OFFSET_Y = -1.0f;
// The LOBBET, BAT and BAT_CONTACT offsets all start at -20, 10, 0 but are separate variables with
// separate commands: changing one set leaves the other two alone.
float LOBBET_POS_OFFSET_X = -20.0f;
float LOBBET_POS_OFFSET_Y = 10.0f;
float LOBBET_POS_OFFSET_Z = 0.0f;
float BAT_POS_OFFSET_X = -20.0f;
float BAT_POS_OFFSET_Y = 10.0f;
float BAT_POS_OFFSET_Z = 0.0f;
float BAT_CONTACT_POS_OFFSET_X = -20.0f;
float BAT_CONTACT_POS_OFFSET_Y = 10.0f;
float BAT_CONTACT_POS_OFFSET_Z = 0.0f;
float MODEL_HEAD_LOOK_AHEAD_FACTOR = 1.0f;
// Held in radians, about 8.727 for 500 degrees. Code that assigns it directly has to convert
// first, while a script line gives plain degrees.
float MODEL_HEAD_TRACK_MAX_ANG_VEL = Radians(500.0f);
float HEAD_TURN_SPEED_FACTOR_DEFAULT = 1.0f;
float HEAD_TURN_SPEED_FACTOR_SLOW = 1.0f;
float HEAD_TURN_SPEED_FACTOR_FAST = 1.0f;
float HEAD_TURN_SPEED_FACTOR_INCR = 1.0f;
float THROW_COMPLETE_HEAD_STARE_TIME_RND_FACTOR = 0.25f;
float MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY = 0.5f;
float MODEL_HEAD_TRACK_CHECK_SIDES_ANGLE = Radians(90.0f);
// The eight limits that follow are plus or minus 45 degrees, held as about 0.7854 radians. Each
// bound has its own command, so a script that narrows a range has to name both ends.
float MODEL_HEAD_MOTION_ANGLE_X_MIN = Radians(-45.0f);
float MODEL_HEAD_MOTION_ANGLE_X_MAX = Radians(45.0f);
float MODEL_HEAD_MOTION_ANGLE_Y_MIN = Radians(-45.0f);
float MODEL_HEAD_MOTION_ANGLE_Y_MAX = Radians(45.0f);
float MODEL_EYE_VIEW_ANGLE_X_MIN = Radians(-45.0f);
float MODEL_EYE_VIEW_ANGLE_X_MAX = Radians(45.0f);
float MODEL_EYE_VIEW_ANGLE_Y_MIN = Radians(-45.0f);
float MODEL_EYE_VIEW_ANGLE_Y_MAX = Radians(45.0f);
float MODEL_HEAD_TRACK_DETECT_DISTANCE = 1000.0f;
float MODEL_HEAD_TRACK_OBJECT_VEL_FACTOR = 1.0f;
// Has to stay above 0 because durations are divided by it. OnLiveCommand recognises this variable
// by its address and refuses other values; code that assigns it directly has to keep the rule
// itself.
float ANIM_GLOBAL_PLAYBACK_SPEED = 1.0f;
float FLYING_POSITION_BLEND_FACTOR_OVERRIDE = 1.0f;
float FLYING_POSITION_BLEND_FACTOR_VELOCITY = 1.0f;
float BANKING_BLEND_FACTOR_VELOCITY = 1.0f;
float MODEL_HEAD_ROLL_FACTOR = 1.0f;
float ANIM_COORD_SCALING_FACTOR = 0.001f;
float MIN_BRAKING_VEL_FACTOR = 0.2f;
float MAX_BRAKING_VEL_FACTOR = 0.8f;
float MIN_BRAKING_DECCEL = -0.5f;
// Starts at the same 0.2 and 0.8 as the braking pair above, yet is tuned separately from it.
float FLYING_POSITION_BLEND_FACTOR_MIN_VEL_FACTOR = 0.2f;
float FLYING_POSITION_BLEND_FACTOR_MAX_VEL_FACTOR = 0.8f;
float FLYING_POSITION_BLEND_FACTOR_VELOCITY_SCALER = 4.0f;
float FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER = 0.9f;
float BRAKE_ANIM_BLEND_OUT_FACTOR = 1.0f;
float GLINTET_TO_CAMERA_DIST = 0.75f;
float GLINTET_TO_CAMERA_OFFSET_X = 0.28f;
float GLINTET_TO_CAMERA_OFFSET_Y = 0.35f;
float BOOST_VEL_FACTOR = 1.0f;
float BANKING_ROLL_FACTOR = 1.5f;
// The X cone is lopsided, -10 to 25 degrees or about -0.1745 to 0.4363 radians, while the Y cone
// is even, 70 degrees or about 1.2217 radians to either side.
float CLOAK_CONE_MIN_ANGLE_X = Radians(-10.0f);
float CLOAK_CONE_MAX_ANGLE_X = Radians(25.0f);
float CLOAK_CONE_MIN_ANGLE_Y = Radians(-70.0f);
float CLOAK_CONE_MAX_ANGLE_Y = Radians(70.0f);
float CLOAK_MIN_PLAYBACK_SPEED = 1.0f;
float CLOAK_MAX_PLAYBACK_SPEED = 2.0f;
float CLOAK_DRAG_FACTOR = 0.9f;
float CLOAK_RECENTERING_FACTOR = 0.01f;
float CLOAK_MAX_ANGLE_VEL = Radians(10.0f);
float CLOAK_BRAKING_ADDED_CONE_ANGLE_X = Radians(30.0f);
// Holds radians despite its name: the default of 1 degree is stored as about 0.01745. Its row has
// the kind Degrees, so the command still takes degrees.
float CLOAK_TAIL_SEPARATION_DEGREES = Radians(1.0f);
// Zero is the same in both units; the conversion stays so that a new default can be written in
// degrees like its neighbours.
float CLOAK_REST_POS_OFFSET_ANGLE_X = Radians(0.0f);
// The int values have the kind Int and are stored as given. Turning one into a float means
// changing its row to IntToFloat, or the handler would write an int's bits into it.
int THROWING_TIMEOUT_MS = 1000;
int ANIM_EVENT_BLEND_TIME_MS = 500;
int ANIM_FLYING_POS_BLEND_TIME_MS = 500;
int BRAKE_ANIM_BLEND_TIME_MS = 500;
int LOBBET_SPECIAL_ANIM_BLEND_TIME_MS = 400;
int CHASER_SPECIAL_ANIM_BLEND_TIME_MS = 300;
int THROW_COMPLETE_HEAD_STARE_TIME_MS = 2000;
int MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS0 = 1000;
int MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS1 = 1000;
int DEBUG_EVENT_TRACE_CHANNEL_NUM = -1;
int DEBUG_ANIM_TRACE_CHANNEL_NUM = -1;
// The one time among these that is a float, hence the kind IntToFloat: a script still gives a
// whole number, and 250 arrives as 250.0f.
float FLYING_POSITION_EARLY_FADE_TIME_MS = 250.0f;
int CLOAK_ANIM_BLEND_TIME_MS = 100;
// The flags are single bytes, which the command handler sets to 0 or 1. Defaults::Size counts on
// that width.
std::uint8_t ENABLE_DEBUG_EVENT_TRACE = 0;
std::uint8_t ENABLE_DEBUG_ANIM_TRACE = 0;
std::uint8_t MODEL_ENABLE_HEAD_TRACKING = 1;
std::uint8_t MODEL_ENABLE_HEAD_BANKING = 1;
// Has a kind of its own because its command may also add to the match bar; assigning the variable
// directly sets the flag alone.
std::uint8_t GLINTET_FORCE_VISIBLE = 0;
// About 0.04167. It has no row below, so code that walks the table misses it.
float MorphTargetReduceAmount = 1.0f / 24.0f;

namespace
{

// A row's position is the number its command carries, and the commands are registered in this
// order. The name is a separate string that nothing ties to the variable, so a renamed variable
// keeps its command until the string is changed too. The kind must fit the variable: Float,
// Degrees and IntToFloat for a float, Int for an int, Switch and ForceVisible for a byte.
const AnimCtrlValue kValues[] = {
    {"BlendHairSwishValueUD", AnimCtrlKind::Float, &BlendHairSwishValueUD},
    {"BlendHairSwishValueLR", AnimCtrlKind::Float, &BlendHairSwishValueLR},
    {"BlendHairDamping", AnimCtrlKind::Float, &BlendHairDamping},
    {"BlendBroomSwishValueUD", AnimCtrlKind::Float, &BlendBroomSwishValueUD},
    {"BlendBroomSwishValueLR", AnimCtrlKind::Float, &BlendBroomSwishValueLR},
    {"BlendBroomDamping", AnimCtrlKind::Float, &BlendBroomDamping},
    {"MODEL_OFFSET_Y", AnimCtrlKind::Float, &MODEL_OFFSET_Y},
    {"LOBBET_POS_OFFSET_X", AnimCtrlKind::Float, &LOBBET_POS_OFFSET_X},
    {"LOBBET_POS_OFFSET_Y", AnimCtrlKind::Float, &LOBBET_POS_OFFSET_Y},
    {"LOBBET_POS_OFFSET_Z", AnimCtrlKind::Float, &LOBBET_POS_OFFSET_Z},
    {"BAT_POS_OFFSET_X", AnimCtrlKind::Float, &BAT_POS_OFFSET_X},
    {"BAT_POS_OFFSET_Y", AnimCtrlKind::Float, &BAT_POS_OFFSET_Y},
    {"BAT_POS_OFFSET_Z", AnimCtrlKind::Float, &BAT_POS_OFFSET_Z},
    {"BAT_CONTACT_POS_OFFSET_X", AnimCtrlKind::Float, &BAT_CONTACT_POS_OFFSET_X},
    {"BAT_CONTACT_POS_OFFSET_Y", AnimCtrlKind::Float, &BAT_CONTACT_POS_OFFSET_Y},
    {"BAT_CONTACT_POS_OFFSET_Z", AnimCtrlKind::Float, &BAT_CONTACT_POS_OFFSET_Z},
    {"MODEL_HEAD_LOOK_AHEAD_FACTOR", AnimCtrlKind::Float, &MODEL_HEAD_LOOK_AHEAD_FACTOR},
    {"MODEL_HEAD_TRACK_MAX_ANG_VEL", AnimCtrlKind::Degrees, &MODEL_HEAD_TRACK_MAX_ANG_VEL},
    {"HEAD_TURN_SPEED_FACTOR_DEFAULT", AnimCtrlKind::Float, &HEAD_TURN_SPEED_FACTOR_DEFAULT},
    {"HEAD_TURN_SPEED_FACTOR_SLOW", AnimCtrlKind::Float, &HEAD_TURN_SPEED_FACTOR_SLOW},
    {"HEAD_TURN_SPEED_FACTOR_FAST", AnimCtrlKind::Float, &HEAD_TURN_SPEED_FACTOR_FAST},
    {"HEAD_TURN_SPEED_FACTOR_INCR", AnimCtrlKind::Float, &HEAD_TURN_SPEED_FACTOR_INCR},
    {"THROW_COMPLETE_HEAD_STARE_TIME_RND_FACTOR", AnimCtrlKind::Float,
     &THROW_COMPLETE_HEAD_STARE_TIME_RND_FACTOR},
    {"MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY", AnimCtrlKind::Float,
     &MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY},
    {"MODEL_HEAD_TRACK_CHECK_SIDES_ANGLE", AnimCtrlKind::Degrees, &MODEL_HEAD_TRACK_CHECK_SIDES_ANGLE},
    {"MODEL_HEAD_MOTION_ANGLE_X_MIN", AnimCtrlKind::Degrees, &MODEL_HEAD_MOTION_ANGLE_X_MIN},
    {"MODEL_HEAD_MOTION_ANGLE_X_MAX", AnimCtrlKind::Degrees, &MODEL_HEAD_MOTION_ANGLE_X_MAX},
    {"MODEL_HEAD_MOTION_ANGLE_Y_MIN", AnimCtrlKind::Degrees, &MODEL_HEAD_MOTION_ANGLE_Y_MIN},
    {"MODEL_HEAD_MOTION_ANGLE_Y_MAX", AnimCtrlKind::Degrees, &MODEL_HEAD_MOTION_ANGLE_Y_MAX},
    {"MODEL_EYE_VIEW_ANGLE_X_MIN", AnimCtrlKind::Degrees, &MODEL_EYE_VIEW_ANGLE_X_MIN},
    {"MODEL_EYE_VIEW_ANGLE_X_MAX", AnimCtrlKind::Degrees, &MODEL_EYE_VIEW_ANGLE_X_MAX},
    {"MODEL_EYE_VIEW_ANGLE_Y_MIN", AnimCtrlKind::Degrees, &MODEL_EYE_VIEW_ANGLE_Y_MIN},
    {"MODEL_EYE_VIEW_ANGLE_Y_MAX", AnimCtrlKind::Degrees, &MODEL_EYE_VIEW_ANGLE_Y_MAX},
    {"MODEL_HEAD_TRACK_DETECT_DISTANCE", AnimCtrlKind::Float, &MODEL_HEAD_TRACK_DETECT_DISTANCE},
    {"MODEL_HEAD_TRACK_OBJECT_VEL_FACTOR", AnimCtrlKind::Float, &MODEL_HEAD_TRACK_OBJECT_VEL_FACTOR},
    {"ANIM_GLOBAL_PLAYBACK_SPEED", AnimCtrlKind::Float, &ANIM_GLOBAL_PLAYBACK_SPEED},
    {"FLYING_POSITION_BLEND_FACTOR_OVERRIDE", AnimCtrlKind::Float, &FLYING_POSITION_BLEND_FACTOR_OVERRIDE},
    {"FLYING_POSITION_BLEND_FACTOR_VELOCITY", AnimCtrlKind::Float, &FLYING_POSITION_BLEND_FACTOR_VELOCITY},
    {"BANKING_BLEND_FACTOR_VELOCITY", AnimCtrlKind::Float, &BANKING_BLEND_FACTOR_VELOCITY},
    {"MODEL_HEAD_ROLL_FACTOR", AnimCtrlKind::Float, &MODEL_HEAD_ROLL_FACTOR},
    {"ANIM_COORD_SCALING_FACTOR", AnimCtrlKind::Float, &ANIM_COORD_SCALING_FACTOR},
    {"MIN_BRAKING_VEL_FACTOR", AnimCtrlKind::Float, &MIN_BRAKING_VEL_FACTOR},
    {"MAX_BRAKING_VEL_FACTOR", AnimCtrlKind::Float, &MAX_BRAKING_VEL_FACTOR},
    {"MIN_BRAKING_DECCEL", AnimCtrlKind::Float, &MIN_BRAKING_DECCEL},
    {"FLYING_POSITION_BLEND_FACTOR_MIN_VEL_FACTOR", AnimCtrlKind::Float,
     &FLYING_POSITION_BLEND_FACTOR_MIN_VEL_FACTOR},
    {"FLYING_POSITION_BLEND_FACTOR_MAX_VEL_FACTOR", AnimCtrlKind::Float,
     &FLYING_POSITION_BLEND_FACTOR_MAX_VEL_FACTOR},
    {"FLYING_POSITION_BLEND_FACTOR_VELOCITY_SCALER", AnimCtrlKind::Float,
     &FLYING_POSITION_BLEND_FACTOR_VELOCITY_SCALER},
    {"FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER", AnimCtrlKind::Float,
     &FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER},
    {"BRAKE_ANIM_BLEND_OUT_FACTOR", AnimCtrlKind::Float, &BRAKE_ANIM_BLEND_OUT_FACTOR},
    {"GLINTET_TO_CAMERA_DIST", AnimCtrlKind::Float, &GLINTET_TO_CAMERA_DIST},
    {"GLINTET_TO_CAMERA_OFFSET_X", AnimCtrlKind::Float, &GLINTET_TO_CAMERA_OFFSET_X},
    {"GLINTET_TO_CAMERA_OFFSET_Y", AnimCtrlKind::Float, &GLINTET_TO_CAMERA_OFFSET_Y},
    {"BOOST_VEL_FACTOR", AnimCtrlKind::Float, &BOOST_VEL_FACTOR},
    {"BANKING_ROLL_FACTOR", AnimCtrlKind::Float, &BANKING_ROLL_FACTOR},
    {"CLOAK_CONE_MIN_ANGLE_X", AnimCtrlKind::Degrees, &CLOAK_CONE_MIN_ANGLE_X},
    {"CLOAK_CONE_MAX_ANGLE_X", AnimCtrlKind::Degrees, &CLOAK_CONE_MAX_ANGLE_X},
    {"CLOAK_CONE_MIN_ANGLE_Y", AnimCtrlKind::Degrees, &CLOAK_CONE_MIN_ANGLE_Y},
    {"CLOAK_CONE_MAX_ANGLE_Y", AnimCtrlKind::Degrees, &CLOAK_CONE_MAX_ANGLE_Y},
    {"CLOAK_MIN_PLAYBACK_SPEED", AnimCtrlKind::Float, &CLOAK_MIN_PLAYBACK_SPEED},
    {"CLOAK_MAX_PLAYBACK_SPEED", AnimCtrlKind::Float, &CLOAK_MAX_PLAYBACK_SPEED},
    {"CLOAK_DRAG_FACTOR", AnimCtrlKind::Float, &CLOAK_DRAG_FACTOR},
    {"CLOAK_RECENTERING_FACTOR", AnimCtrlKind::Float, &CLOAK_RECENTERING_FACTOR},
    {"CLOAK_MAX_ANGLE_VEL", AnimCtrlKind::Degrees, &CLOAK_MAX_ANGLE_VEL},
    {"CLOAK_BRAKING_ADDED_CONE_ANGLE_X", AnimCtrlKind::Degrees, &CLOAK_BRAKING_ADDED_CONE_ANGLE_X},
    {"CLOAK_TAIL_SEPARATION_DEGREES", AnimCtrlKind::Degrees, &CLOAK_TAIL_SEPARATION_DEGREES},
    {"CLOAK_REST_POS_OFFSET_ANGLE_X", AnimCtrlKind::Degrees, &CLOAK_REST_POS_OFFSET_ANGLE_X},
    {"THROWING_TIMEOUT_MS", AnimCtrlKind::Int, &THROWING_TIMEOUT_MS},
    {"ANIM_EVENT_BLEND_TIME_MS", AnimCtrlKind::Int, &ANIM_EVENT_BLEND_TIME_MS},
    {"ANIM_FLYING_POS_BLEND_TIME_MS", AnimCtrlKind::Int, &ANIM_FLYING_POS_BLEND_TIME_MS},
    {"BRAKE_ANIM_BLEND_TIME_MS", AnimCtrlKind::Int, &BRAKE_ANIM_BLEND_TIME_MS},
    {"LOBBET_SPECIAL_ANIM_BLEND_TIME_MS", AnimCtrlKind::Int, &LOBBET_SPECIAL_ANIM_BLEND_TIME_MS},
    {"CHASER_SPECIAL_ANIM_BLEND_TIME_MS", AnimCtrlKind::Int, &CHASER_SPECIAL_ANIM_BLEND_TIME_MS},
    {"THROW_COMPLETE_HEAD_STARE_TIME_MS", AnimCtrlKind::Int, &THROW_COMPLETE_HEAD_STARE_TIME_MS},
    {"MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS0", AnimCtrlKind::Int, &MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS0},
    {"MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS1", AnimCtrlKind::Int, &MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS1},
    {"DEBUG_EVENT_TRACE_CHANNEL_NUM", AnimCtrlKind::Int, &DEBUG_EVENT_TRACE_CHANNEL_NUM},
    {"DEBUG_ANIM_TRACE_CHANNEL_NUM", AnimCtrlKind::Int, &DEBUG_ANIM_TRACE_CHANNEL_NUM},
    {"FLYING_POSITION_EARLY_FADE_TIME_MS", AnimCtrlKind::IntToFloat, &FLYING_POSITION_EARLY_FADE_TIME_MS},
    {"CLOAK_ANIM_BLEND_TIME_MS", AnimCtrlKind::Int, &CLOAK_ANIM_BLEND_TIME_MS},
    {"ENABLE_DEBUG_EVENT_TRACE", AnimCtrlKind::Switch, &ENABLE_DEBUG_EVENT_TRACE},
    {"ENABLE_DEBUG_ANIM_TRACE", AnimCtrlKind::Switch, &ENABLE_DEBUG_ANIM_TRACE},
    {"MODEL_ENABLE_HEAD_TRACKING", AnimCtrlKind::Switch, &MODEL_ENABLE_HEAD_TRACKING},
    {"MODEL_ENABLE_HEAD_BANKING", AnimCtrlKind::Switch, &MODEL_ENABLE_HEAD_BANKING},
    {"GLINTET_FORCE_VISIBLE", AnimCtrlKind::ForceVisible, &GLINTET_FORCE_VISIBLE},
};

// Taken from the table itself, so a new row is saved and restored with no further change.
constexpr std::size_t kCount = sizeof kValues / sizeof kValues[0];

// Every value as the program started, taken after the constant initialisers above have run.
struct Defaults
{
    Defaults()
    {
        // Copies raw bytes rather than typed values, so floats, ints and flags share one array and
        // come back bit for bit.
        for (std::size_t i = 0; i < kCount; ++i)
            std::memcpy(words[i], kValues[i].storage, Size(kValues[i].kind));
        // Saved by hand, as the loop sees only table rows.
        morph = MorphTargetReduceAmount;
    }
    static std::size_t Size(AnimCtrlKind k)
    {
        // Four bytes fit the float and int rows, one byte the flags. Copying four bytes for a flag
        // would read its neighbours here and overwrite them in AnimCtrlValues_Reset.
        return k == AnimCtrlKind::Switch || k == AnimCtrlKind::ForceVisible ? 1 : 4;
    }
    // One slot of four bytes per row, at the row's index; a flag uses only the first byte and the
    // rest stay 0.
    unsigned char words[kCount][4] = {};
    float morph = 0.0f;
};

// Built during start-up, after kValues, which stands above it in the same file. A reset called
// from another file's static initialiser could run before this and would copy back zeros.
const Defaults g_defaults;

} // namespace

std::span<const AnimCtrlValue> AnimCtrlValues_Table()
{
    // The span views the static array, so it stays valid for the whole run and callers need not
    // copy it.
    return kValues;
}

// Writes the start values straight into the globals without running any command, so the match bar
// is not touched and the registered commands stay as they are.
void AnimCtrlValues_Reset()
{
    // Uses the same index and size as the constructor of Defaults, so each row gets back exactly
    // the bytes that were saved from it.
    for (std::size_t i = 0; i < kCount; ++i)
        std::memcpy(kValues[i].storage, g_defaults.words[i], Defaults::Size(kValues[i].kind));
    MorphTargetReduceAmount = g_defaults.morph;
}
