/*
 * Describes the command line of audiotool as constant tables and hands them to the shared tool
 * runner. Option arrays are named by the command rows, the rows by kTable, and kTable by main, so
 * each table has to be defined before the one that uses it. A command row ties a name and its help
 * to a handler with an AudioTool prefix, and the work itself is done in those handlers. The long
 * help texts also set down the script grammar, the printed lines and the exit codes a user can
 * rely on.
 */
#include "AudioTool.h"
#include "ToolCommand.h"

namespace
{

// The words offered for --clock: "virtual" is the stepped clock of the option's help and "real" is
// real time. The voice options point at this array, so it has to stand before them.
const char* const kClocks[] = {"virtual", "real"};

// In an option row the second text names the value the option takes. Where it is nullptr, as for
// --stats or --doppler, the option is a plain switch without a value.
const tool::Option kHeapOptions[] = {
    {"--size", "BYTES", "library memory of BYTES on a 16-aligned block of its own"},
    {"--script", "FILE", "commands from FILE (default: standard input)"},
};

// A macro, because an array initialiser cannot take in the rows of another array. It ends without
// a comma so that it can stand alone in kMapOptions and be followed by a comma in kVoiceOptions; a
// comma at its end would leave two in a row there and break the build.
#define AUDIOTOOL_CATEGORY_OPTIONS                                                                           \
    {"--data", "DIR", "the data root (default .)"},                                                          \
        {"--root", "TEXT", "the library's root path (default Audio\\)"},                                     \
        {"--folder", "F", "the category's folder: F when absolute, else the root followed by F"},            \
        {"--name", "N",                                                                                      \
         "the category's name: the maps are the folder + N + \".map\", \"Bank.map\", \"SFX.map\""},          \
        {"--preloaded", "FILE", "register FILE from memory as a preloaded category in the folder F"},        \
        {"--suffix", "TEXT", "the bank file suffix before \".sdt\" (default empty)"},                        \
        {"--print-channels", "LIST", "print channels to switch on, as 1,2,... (default 0)"},                 \
    {                                                                                                        \
        "--stats", nullptr, "counters of the run at its end"                                                 \
    }

// The map command takes the category options and no others. A row added to the macro therefore
// shows up in both map and voice, and both handlers have to cope with it.
const tool::Option kMapOptions[] = {AUDIOTOOL_CATEGORY_OPTIONS};

// The category rows come first because a voice needs a registered category; the rest describe the
// voice, the listener and the output. Pitch counts 96 steps to the octave, so 96 doubles the
// frequency and 48 raises it by half an octave.
const tool::Option kVoiceOptions[] = {
    AUDIOTOOL_CATEGORY_OPTIONS,
    {"--sample", "N", "the sample to play (1-based)"},
    {"--bank", "K", "the bank of the map's bank list (default 1)"},
    {"--sequence", "N[@K],...", "samples played one after another through a library stream"},
    {"--out", "FILE.wav", "where the engine's output goes"},
    {"--volume", "F", "volume factor"},
    {"--pitch", "STEPS", "pitch in 1/96 octave"},
    {"--pan", "F", "non-positional with pan fraction F (0 left, 1 right)"},
    {"--position", "X,Y,Z", "positional at this point"},
    {"--velocity", "X,Y,Z", "the source's velocity"},
    {"--range", "MIN:MAX", "distance range (default 2:100)"},
    {"--doppler", nullptr, "Doppler shift from the velocities"},
    {"--listener", "X,Y,Z", "listener position (default the origin)"},
    {"--front", "X,Y,Z", "listener front (default 0,0,1)"},
    {"--top", "X,Y,Z", "listener top (default 0,1,0)"},
    {"--listener-velocity", "X,Y,Z", "listener velocity"},
    {"--seconds", "S", "output length (default the sample's length + 0.5 s; 5 s for a streamed bank)"},
    {"--rate", "HZ", "the engine's output rate (default 44100)"},
    {"--clock", "MODE", "the stepped clock or real time", nullptr, kClocks},
};

// The frame length is a multiple of 10 because the stepped clock moves 10 ms at a time: the
// default of 30 is three steps. Without --seconds, a script whose last command is at 4000 ms gives
// a session of 6 s.
const tool::Option kPlayOptions[] = {
    {"--data", "DIR", "the data root"},
    {"--root", "TEXT", "the library's root path (default Audio\\)"},
    {"--script", "FILE", "the session's commands"},
    {"--out", "FILE.wav", "where the engine's output goes, from the first frame"},
    {"--frame", "MS", "milliseconds between frames, a multiple of 10 (default 30)"},
    {"--seconds", "S", "session length (default the last command's time + 2 s)"},
    {"--rate", "HZ", "the engine's output rate (default 44100)"},
    {"--log", nullptr, "a line per frame, per change of a place holder's voice and per stream segment"},
    {"--stats", nullptr, "counters of the session at its end"},
};

// Frames are numbered from 1 and frame N runs at N times --frame, so with the default of 40 ms
// frame 25 falls at 1000 ms, and each frame renders four passes of 10 ms. The defaults stated in
// these help texts are applied in the handler, so a change has to be made in both places.
const tool::Option kGameOptions[] = {
    {"--data", "DIR", "the data root (kvt-mkdata's folder)"},
    {"--script", "FILE", "the script of events"},
    {"--out", "FILE.wav", "where the engine's output goes, from the first frame"},
    {"--frame", "MS", "milliseconds between frames, 10 to 100 (default 40)"},
    {"--seconds", "S", "session length (default the last line's time + 2 s)"},
    {"--rate", "HZ", "the engine's output rate (default 44100)"},
    {"--stadium", "NAME", "the stadium's folders (default Bren_Sum)"},
    {"--team1", "NAME", "the first team's folders (default Dunmarsh)"},
    {"--team2", "NAME", "the second team's folders (default England)"},
    {"--arg", "WORD", "a command-line word for GameAudio::Init (again for more)"},
    {"--log", nullptr, "a line per frame and per library call, desk change, listener and map slot"},
    {"--stats", nullptr, "counters of the run at its end"},
};

// A single option, which changes how the paths are resolved; the table and the paths themselves
// are operands of the command.
const tool::Option kFatOptions[] = {
    {"--speech", "BASE", "resolve as the speech table does, the data files below BASE"},
};

// Each row gives the name, the operand text, a summary, the options, the least and most operands,
// the handler and the long help. With 0 and 0 a command takes its input through options alone; fat
// needs a table and one path or more, so its least is 2 and -1 stands for no upper limit. The long
// help repeats formats that the handlers print and script words that their parsers accept, so a
// change to either has to be made here as well.
const tool::Command kCommands[] = {
    {"heap", "", "library memory driven by a script: alloc SIZE [top] [TAG], free N, stats, log",
     kHeapOptions, 0, 0, AudioToolHeap,
     "Script commands, one a line:\n"
     "  alloc SIZE [top] [TAG]  prints \"alloc N offset=O\" (O from the block's base) or \"alloc N null\"\n"
     "  free N                  frees allocation N (0-based, in script order); prints \"free N\"\n"
     "  stats                   prints \"stats free=F total=T requested=R allocs=A frees=E peak=P\"\n"
     "  log                     writes the memory log\n"
     "A size the heap refuses prints its assertion and exits 1."},
    {"map", "", "registers one category, waits until its banks have loaded, then dumps it", kMapOptions, 0, 0,
     AudioToolMap, "Exit 0 when registered, 1 when the registration failed (the reason on standard error)."},
    {"voice", "", "starts one voice (or one library stream) and renders the engine's output", kVoiceOptions,
     0, 0, AudioToolVoice,
     "Exit 1 when the registration failed or the start gave no voice (\"StartVoice failed\")."},
    {"play", "", "runs a scripted session through the audio body, one UpdateCommand per frame", kPlayOptions,
     0, 0, AudioToolPlay,
     "Script lines \"T COMMAND ARGS...\" (T: milliseconds of session time; '#' starts a comment);\n"
     "the commands due at a frame run in file order before its UpdateCommand:\n"
     "  register NAME FOLDER NAME2      TbAudioBody::RegisterCategory(FOLDER, NAME2), known as NAME\n"
     "  preload NAME FILE FOLDER        RegisterPreloadedCategoryCommand from FILE's bytes\n"
     "  unload NAME                     UnloadCategoryCommand\n"
     "  suffix TEXT                     SetSoundDataSuffixCommand\n"
     "  play VAR NAME SOUND [X,Y,Z] [flags=F] [prev=VAR2]   TbAudioBody::Play (request kind 0)\n"
     "  list VAR NAME:SOUND [NAME:SOUND]...                 TbAudioBody::Play (request kind 1)\n"
     "  position VAR X,Y,Z [VX,VY,VZ]   SetSoundPosition\n"
     "  control VAR ID VALUE            SetSoundControl\n"
     "  volume VAR SCALE                SetSoundVolumeCommand\n"
     "  pause VAR | resume VAR | stop VAR\n"
     "  listener INDEX COUNT X,Y,Z FX,FY,FZ TX,TY,TZ [VX,VY,VZ]   SetListener\n"
     "Each command prints one line: \"register NAME id=I\" (or \"failed\"), \"play VAR handle=0xHHHHHHHH\",\n"
     "\"list VAR handle=...\", else \"COMMAND ARG ok=0|1\". With --log: \"frame=N t=MS used=U audible=A\n"
     "voices=V started=S\", \"ph handle=... key=... voice=V state=...\" and \"segment handle=... sample=N\n"
     "bank_slot=S\". --stats ends with \"placeholders_peak=P voices_peak=V asserts=A allocs=X frees=Y\n"
     "leaks=L first_voice_frame=F\".\n"
     "Exit 0 after the session (stale handles and refused plays are results); 1 when the body could\n"
     "not be created or the script is unreadable; 2 on wrong use, a malformed script line included."},
    {"game", "", "runs the game audio system frame by frame on a script of match events", kGameOptions, 0, 0,
     AudioToolGame,
     "Brings up heaps, router, command tree, resource manager with loadsets 1, 2, 47 and 48, the match's\n"
     "event types and GameAudio (Init with \"audiotool\" and the --arg words, Start), waits for the loads,\n"
     "then runs frame N (from 1) at session time N x --frame: GameTickEvent with the game time (the\n"
     "session time less the time held), the script lines due, the resource step, GameAudio::Update and\n"
     "--frame ms of engine output in 10 ms passes. Script lines \"T WORD ARGS...\" ('#' a comment):\n"
     "  T EVENT [field=VALUE]...   raise EVENT; other fields are 0; player=K is an actor of side K:\n"
     "    GoalScoredEvent team score0 score1 kind replay    MatchStartEvent kind    MatchEndEvent\n"
     "    PauseEvent paused     PossessionEvent player won changed team     RamballHitEvent player\n"
     "    HudSoundEvent code word2     MatchResetEvent reset     MatchProgressEvent kind\n"
     "    MatchStageEvent stage substage     BallTouchEvent player interception\n"
     "    GlintetGrabEvent result player     CountdownEvent number     ChallengeStateEvent word0 state\n"
     "    ChallengeResultEvent word0     CutsceneStateEvent state     PlayStartEvent\n"
     "    ScoreCutsceneEvent word0 word1 word2     CutsceneInstanceEvent word1 word2\n"
     "    RenderCameraEvent position=X,Y,Z index     SpeechStreamEvent state     AudioNotifyEvent code\n"
     "    MixingDeskEvent word0\n"
     "  T cli TEXT...    one command line of the command tree\n"
     "  T pause 0|1      PauseEvent, as the scheduler raises it\n"
     "  T hold MS        game time stands still for the next MS ms of session time\n"
     "Each line prints \"line N T WORD\" when it runs. --log prints \"frame=N t=MS\" (session time) and\n"
     "then, in call order, \"play cue=NAME sound=ID slot=S map=M handle=0xHHHHHHHH\", \"stop cue=NAME\",\n"
     "\"volume cue=NAME value=V\", \"pause cue=NAME\", \"resume cue=NAME\", \"desk t=MS\" with\n"
     "\"chan NAME mixed=V\" for each channel that changed, \"listener index=I count=C pos=X,Y,Z\",\n"
     "\"slot S map=M\" and \"slot S unloaded\". --stats ends with \"frames=F profile=P mixcli=R cues=C\n"
     "channels=K nodes_free=N asserts=A allocs=X frees=Y leaks=L\".\n"
     "Exit 0 after the run; 1 for an unreadable file or a malformed script line (refused with its\n"
     "number, before the run); 2 on wrong use."},
    {"fat", "FILE.fat PATH...", "looks paths up in a bank table", kFatOptions, 2, -1, AudioToolFat,
     "Prints \"resolve path=PATH offset=O size=S\" (with --speech also \"data=FILE\") or \"resolve "
     "path=PATH\n"
     "none\" for each PATH. Exit 1 when the table is unreadable or refused."},
};

// The fields are filled by position: the two empty braces hold the places of fields this tool
// leaves empty, so that the closing text on assertions lands in the right one. Removing a pair
// would move that text into another field.
const tool::ToolTable kTable = {
    "audiotool",
    "Drives the audio library through its real code path on the null sound device, on the stepped\n"
    "clock (10 ms a step) or in real time, with the file library rooted at the data folder.",
    kCommands,
    {},
    {},
    "Assertions print their report on standard error and do not end the run.",
};

} // namespace

int main(int argc, char** argv)
{
    // The runner's result is the exit code of the process, so the codes promised in the help texts
    // are the ones a calling script sees.
    return tool::RunTool(kTable, argc, argv);
}
