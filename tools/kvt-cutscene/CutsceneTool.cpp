/*
 * Parses a cut-scene script and prints what the parser left in it, and holds the command table
 * that also offers the headless play command. RunTool picks a row of kCommands from the command
 * line. Its parse row leads to Parse, which reads the file, fills a CutsceneScript and hands it to
 * CutsceneToolPrintScript, while its play row leads to CutscenePlay. The help texts in the table
 * spell out the output line by line, so they and the format strings of CutsceneToolPrintScript
 * have to change together.
 */
#include "CutsceneTool.h"

#include "CutscenePlay.h"
#include "GameUpdate/CutSceneMgr/CutsceneScript.h"
#include "Memory/MallocMemory.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Null and empty texts both become "-", so each name=value pair keeps a visible value and a record
// still splits cleanly at its spaces.
const char* Text(const char* text)
{
    return (text && *text) ? text : "-";
}

// The operand can be indexed without a check because the command's row asks for exactly one.
// Nothing is printed unless the whole file was read.
int Parse(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    std::vector<std::uint8_t> bytes;
    // errno has to be used at once, before another library call can overwrite it.
    if (!tool::ReadWholeFile(path, &bytes))
        return tool::SystemError(path, errno);
    // Declared before the script that is built on it, so that it is destroyed after the script.
    MallocMemory memory;
    auto script = std::make_unique<CutsceneScript>(&memory);
    // The null last argument is the empty crowd cast that the help text mentions.
    script->ParseSections(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
    CutsceneToolPrintScript(*script, stdout);
    // The script goes while the memory it was given still exists. The order of the two
    // declarations would ensure the same at the closing brace, and this line keeps it true if they
    // are ever moved.
    script.reset();
    return tool::kExitOk;
}

// Only the play command uses these. An entry with a null second field is a plain switch, and the
// others take a value, whose form that field shows in the help.
const tool::Option kPlayOptions[] = {
    {"--code", "C", "play the coded cut-scene C (no NAME)"},
    {"--value", "V", "the caller's value, a side or team (default 0)"},
    {"--queue", "NAME2", "create a second cut-scene queued behind the first"},
    {"--test", nullptr, "create the instances in test mode (no fades near the end, no process types)"},
    {"--ticks", "N", "game ticks to run (default 480)"},
    {"--players", "1|2", "the number of players in the DataStore (default 1)"},
    {"--skip", "TICK", "player one presses the skip input in that tick; repeatable"},
    {"--trigger", "TICK:TEXT[:SOURCE[:ON]]",
     "raise a CS_ trigger before that tick (source 0, on 1); repeatable"},
    {"--cmd", "LINE", "run a command line before the cut-scene is created; repeatable"},
    {"--state", nullptr, "a slot line per occupied slot after each tick"},
};

// The two numbers in a row are the least and the greatest operand count. The play row allows one
// or two because NAME is left out when --code selects a coded cut-scene.
const tool::Command kCommands[] = {
    {"parse",
     "FILE",
     "parse a cut-scene script and print every field it set",
     {},
     1,
     1,
     Parse,
     "Runs the game's script parser over FILE (with an empty crowd cast) and prints:\n"
     "  script name=NAME duration=F speed=F fadein=F,F fadeout=F enddelay=F fov=F cut=F clip=F,F\n"
     "         timeout=N finaldelay=N pre=P post=Q flags=0xXXXXXXXX crowdbox=B hoop=F\n"
     "         goals=DEBUG,RELATIVE scorer=S debugcam=D,AX,AY offset=X,Y,Z reorient=X,Y,Z\n"
     "         reposition=X,Y,Z counts=CHARS,CAMERAS,FLYERS,PROPS,CROWD,SPECIALS roles=R\n"
     "  animset SLOT NAME                      (one per non-empty slot, in slot order)\n"
     "  character I name=NAME type=T motion=M team=C rel=R flags=0xXX node=N debugnode=D\n"
     "            model=NAME prop=NAME animset=NAME cloak=NAME reorient=X,Y,Z reposition=X,Y,Z\n"
     "  role I name=NAME character=C count=N mode=M speed=F specific=S other=O flags=0xXX anims=A|B|...\n"
     "(each record on one line). Floats print %.5f, angles in radians; an empty text prints '-'.\n"
     "anims lists the role's entries, '-' for an empty entry, nothing after '=' for no list."},
    {"play", "DATAROOT [NAME]",
     "play a cut-scene headless on DATAROOT's data and print its events tick by tick", kPlayOptions, 1, 2,
     CutscenePlay,
     "Starts as kvt-match describe does with the cut-scene manager in its slot, runs the --cmd lines,\n"
     "creates NAME (or the coded cut-scene --code) with the in-game controller, then per tick raises the\n"
     "tick's triggers, presses the skip input when asked, raises GameTickEvent (+42 ms) and runs two\n"
     "update steps and the resource system, waiting for the tick's loads. Standard output holds one\n"
     "line per event, in raise order:\n"
     "  tick=T fade dir=D secs=F restart=R\n"
     "  tick=T hud visible=V\n"
     "  tick=T cutscene phase=P name=NAME skipped=K\n"
     "  tick=T setup pos=X,Y,Z look=X,Y,Z up=X,Y,Z fov=F dist=F near=F far=F focus=D,R cut=C\n"
     "  tick=T mode mode=M flag=F\n"
     "  tick=T subtitle id=0xXXXXXXXX start=S\n"
     "  tick=T timescale=F\n"
     "  tick=T dof enable=E dist=F range=F\n"
     "  tick=T slot=S flags=0xXXXXXXXX timer=F          (with --state, after each tick)\n"
     "  end ticks=N active=A\n"
     "A cut-scene that abandons is a run (status 0); refused names print their CSMgr: line."},
};

const tool::ToolTable kTable = {
    "kvt-cutscene",
    "Checks cut-scene scripts: parses them as the game does and prints what was read.",
    kCommands,
};

} // namespace

// Writes one script line, then the animset, character and role lines in index order. It only reads
// the script, and characterCount and roleCount bound the loops, so they must not exceed what the
// arrays hold.
void CutsceneToolPrintScript(const CutsceneScript& s, std::FILE* out)
{
    // The arguments match the format purely by position. A new field needs its conversion, its
    // argument and its place in the parse help text at the same spot in all three.
    std::fprintf(
        out,
        "script name=%s duration=%.5f speed=%.5f fadein=%.5f,%.5f fadeout=%.5f enddelay=%.5f fov=%.5f "
        "cut=%.5f clip=%.5f,%.5f timeout=%d finaldelay=%d pre=%d post=%d flags=0x%08X crowdbox=%d "
        "hoop=%.5f goals=%d,%d scorer=%d debugcam=%.5f,%.5f,%.5f offset=%.5f,%.5f,%.5f "
        "reorient=%.5f,%.5f,%.5f reposition=%.5f,%.5f,%.5f counts=%d,%d,%d,%d,%d,%d roles=%d\n",
        Text(s.name), s.duration, s.playbackSpeed, s.fadeInInitial, s.fadeInFinal, s.fadeOut, s.endDelay,
        s.cameraFov, s.cameraCutDistance, s.cameraNearClip, s.cameraFarClip, s.loadTimeoutFrames,
        s.finalDelayFrames, s.preProcessType, s.postProcessType, s.flags, s.crowdBox, s.hoopHeight,
        s.debugGoalIndex, s.heightRelativeToGoalIndex, s.scoringChaserIndex, s.debugCameraDistance,
        s.debugCameraAngleX, s.debugCameraAngleY, s.eventFrameOffset.x, s.eventFrameOffset.y,
        s.eventFrameOffset.z, s.reorientAngles.x, s.reorientAngles.y, s.reorientAngles.z,
        s.repositionOffset.x, s.repositionOffset.y, s.repositionOffset.z, s.characterCount, s.cameraCount,
        s.generalFlyerCount, s.propCount, s.crowdCount, s.specialCount, s.roleCount);
    // Empty slots are skipped but the numbering is kept: with only slots 0 and 2 filled, the lines
    // read "animset 0" and "animset 2".
    for (std::int32_t slot = 0; slot < kCutsceneAnimSetSlots; ++slot)
        if (s.animSetNames[slot][0])
            std::fprintf(out, "animset %d %s\n", slot, s.animSetNames[slot]);
    for (std::int32_t i = 0; i < s.characterCount; ++i)
    {
        const CutsceneCharacter& c = s.characters[i];
        std::fprintf(
            out,
            "character %d name=%s type=%d motion=%d team=%d rel=%d flags=0x%02X node=%d debugnode=%d "
            "model=%s prop=%s animset=%s cloak=%s reorient=%.5f,%.5f,%.5f reposition=%.5f,%.5f,%.5f\n",
            i, Text(c.name), c.type, c.motionType, c.teamCode, c.relativeCharacter, c.flags,
            c.skeletonNodeIndex, c.debugNode, Text(c.modelName), Text(c.propSkeletonFile),
            Text(c.animSetFile), Text(c.cloakMotionNodeName), c.reorientAngles.x, c.reorientAngles.y,
            c.reorientAngles.z, c.repositionOffset.x, c.repositionOffset.y, c.repositionOffset.z);
    }
    for (std::int32_t i = 0; i < s.roleCount; ++i)
    {
        const CutsceneRole& r = s.roles[i];
        std::string anims;
        // Joins the entries with '|' and shows an empty one as "-", so positions survive: "run",
        // "" and "idle" give "run|-|idle". With animCount 0 the string stays empty and the line
        // ends in "anims=", which differs from the "anims=-" of a single empty entry.
        for (std::int32_t a = 0; a < r.animCount; ++a)
        {
            if (a)
                anims += '|';
            anims += Text(r.AnimName(a));
        }
        std::fprintf(
            out,
            "role %d name=%s character=%d count=%d mode=%d speed=%.5f specific=%d other=%d flags=0x%02X "
            "anims=%s\n",
            i, Text(r.name), r.character, r.animCount, r.animMode, r.playbackSpeed, r.specificAnim,
            r.otherRole, r.flags, anims.c_str());
    }
}

int CutsceneToolMain(int argc, char** argv)
{
    return tool::RunTool(kTable, argc, argv);
}
