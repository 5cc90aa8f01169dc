/*
 * Builds the script from a constant table: one comment line first, then one line per table row in
 * table order, then two viewer lines. The values are kept as text, not numbers, so they come out
 * character for character and no float formatting can alter them. No state is kept, so repeated
 * calls give the same list.
 */
#include "datawriters/AnimCtrlScript.h"

namespace
{

// Command and argument, at the game's defaults.
const char* const kLines[][2] = {
    {"BlendHairSwishValueUD", "22.5"},
    {"BlendHairSwishValueLR", "15.0"},
    {"BlendHairDamping", "0.3"},
    {"BlendBroomSwishValueUD", "3.0"},
    {"BlendBroomSwishValueLR", "5.0"},
    {"BlendBroomDamping", "0.6"},
    {"MODEL_OFFSET_Y", "-1.0"},
    {"MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY", "0.5"},
    {"MODEL_HEAD_TRACK_DETECT_DISTANCE", "1000.0"},
    {"ANIM_GLOBAL_PLAYBACK_SPEED", "1.0"},
    {"FLYING_POSITION_BLEND_FACTOR_OVERRIDE", "1.0"},
    {"FLYING_POSITION_BLEND_FACTOR_VELOCITY", "1.0"},
    {"BANKING_BLEND_FACTOR_VELOCITY", "1.0"},
    {"ANIM_COORD_SCALING_FACTOR", "0.001"},
    {"MIN_BRAKING_VEL_FACTOR", "0.2"},
    {"MIN_BRAKING_DECCEL", "-0.5"},
    {"FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER", "0.9"},
    {"BOOST_VEL_FACTOR", "1.0"},
    {"BANKING_ROLL_FACTOR", "1.5"},
    {"CLOAK_CONE_MIN_ANGLE_X", "-10"},
    {"CLOAK_CONE_MAX_ANGLE_X", "25"},
    {"CLOAK_CONE_MIN_ANGLE_Y", "-70"},
    {"CLOAK_CONE_MAX_ANGLE_Y", "70"},
    {"CLOAK_DRAG_FACTOR", "0.9"},
    {"CLOAK_RECENTERING_FACTOR", "0.01"},
    {"CLOAK_MAX_ANGLE_VEL", "10"},
    {"CLOAK_TAIL_SEPARATION_DEGREES", "1"},
    {"CLOAK_REST_POS_OFFSET_ANGLE_X", "0"},
    {"ANIM_EVENT_BLEND_TIME_MS", "500"},
    {"CHASER_SPECIAL_ANIM_BLEND_TIME_MS", "300"},
    {"MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS0", "1000"},
    {"MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS1", "1000"},
    {"FLYING_POSITION_EARLY_FADE_TIME_MS", "250"},
    {"CLOAK_ANIM_BLEND_TIME_MS", "100"},
    {"MODEL_ENABLE_HEAD_TRACKING", "YES"},
};

} // namespace

std::vector<std::string> AnimCtrlScriptLines()
{
    std::vector<std::string> lines = {
        "# Rider animation tuning of the default data set, every value at its default"};
    // The row {"BlendHairDamping", "0.3"} becomes "AnimCtrl.BlendHairDamping 0.3". The std::string
    // at the front makes each + a string append; two plain character pointers cannot be added.
    for (const auto& line : kLines)
        lines.push_back(std::string("AnimCtrl.") + line[0] + " " + line[1]);
    // Lines of the stand-alone viewer, accepted by the game.
    lines.push_back("AnimCtrl.CAM_FOV_DEGREES 60");
    // The command's arguments sit in one literal, so their order and single spaces go out as
    // typed.
    lines.push_back("AnimCtrl.THROW_CATCH_TRANS_ANIM_INFO throw_soft THROW 250 12.5 YES 0.0 0.5 1.0");
    return lines;
}
