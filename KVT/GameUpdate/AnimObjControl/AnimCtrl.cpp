/*
 * Loads the animation tuning script and turns its lines into writes to the globals of
 * AnimCtrlValues.cpp. RequestFile submits one static request; its delivery passes through OnLoad
 * to OnFileLoaded, which keeps the text and calls Apply if a request is pending. Apply registers
 * the commands before it executes the text, so that the lines find them, and a line for a table
 * value ends in OnLiveCommand, which picks the table row by index. g_state and g_request carry
 * what is known between these steps, and both hold the buffer pointer.
 */
#include "GameUpdate/AnimObjControl/AnimCtrl.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "CLI/ConsoleOutput.h"
#include "Common/MathFunctions.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimMatchView.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "Resource/Loadset.h"
#include "Resource/ResourceManager.h"
#include "Resource/ResourceRequest.h"

#include <cfloat>
#include <span>

namespace
{

constexpr const char* kGroup = "AnimCtrl";

struct State
{
    // Set by RequestFile and SetPending, cleared once a delivery has been applied; a delivery that
    // finds it false is kept but not run.
    bool pending = false;
    bool registered = false; // the live commands, once per run
    // Borrowed from the delivery and not freed here; null again once the request is unloaded.
    void* buffer = nullptr;  // the delivered text
    std::uint32_t bufferSize = 0;
};

State g_state;

// The script's standing request: each delivery goes to AnimCtrl::OnFileLoaded.
class AnimCtrlRequest final : public ResourceRequest
{
public:
    void OnLoad(void* loaded, std::uint32_t loadedSize) override
    {
        AnimCtrl::OnFileLoaded(loaded, loadedSize);
    }
    bool OnUnload() override
    {
        // Both copies of the pointer are dropped, here and in g_state, so an Apply after the
        // unload still registers commands but has no text to run.
        data = nullptr;
        size = 0;
        g_state.buffer = nullptr;
        g_state.bufferSize = 0;
        return true;
    }
};

AnimCtrlRequest g_request;

// One argument of a viewer command.
struct ViewerArg
{
    const char* name;
    std::uint32_t type;
};

struct ViewerCommand
{
    const char* name;
    // Refers to one of the constant arrays below without owning it; commands with the same
    // arguments share an array.
    std::span<const ViewerArg> args;
};

constexpr ViewerArg kFloat[] = {{"Value", CLI_PARAM_FLOAT}};
constexpr ViewerArg kInt[] = {{"Value", CLI_PARAM_INT}};
constexpr ViewerArg kString[] = {{"Value", CLI_PARAM_STRING}};
constexpr ViewerArg kThrowCatch[] = {
    {"AnimName", CLI_PARAM_STRING},       {"ThrowCatchType", CLI_PARAM_STRING},
    {"TimeToActionMs", CLI_PARAM_INT},    {"LobbetSpeed", CLI_PARAM_FLOAT},
    {"UseIntentDir", CLI_PARAM_STRING},   {"EventPosOffsetX", CLI_PARAM_FLOAT},
    {"EventPosOffsetY", CLI_PARAM_FLOAT}, {"EventPosOffsetZ", CLI_PARAM_FLOAT},
};
constexpr ViewerArg kSpecial[] = {
    {"AnimName", CLI_PARAM_STRING},
    {"RotationProblem", CLI_PARAM_STRING},
    {"AutoLooped", CLI_PARAM_STRING},
    {"UseHeadTracking", CLI_PARAM_STRING},
};
constexpr ViewerArg kButtonName[] = {
    {"AnimNum", CLI_PARAM_INT}, {"AnimButton", CLI_PARAM_STRING}, {"AnimName", CLI_PARAM_STRING}};
constexpr ViewerArg kButtonCount[] = {{"AnimButton", CLI_PARAM_STRING}, {"NumAnims", CLI_PARAM_INT}};
constexpr ViewerArg kButtonSpeed[] = {{"AnimButton", CLI_PARAM_STRING}, {"PlaybackSpeed", CLI_PARAM_FLOAT}};
constexpr ViewerArg kButtonNaming[] = {{"AnimButton", CLI_PARAM_STRING}, {"UseAutoNaming", CLI_PARAM_STRING}};

// The stand-alone viewer's commands, which the same file may carry.
const ViewerCommand kViewer[] = {
    {"CAM_FOCUS_POS_X", kFloat},
    {"CAM_FOCUS_POS_Y", kFloat},
    {"CAM_FOCUS_POS_Z", kFloat},
    {"CAM_ORIENT_OFFSET_X", kFloat},
    {"CAM_ORIENT_OFFSET_Y", kFloat},
    {"CAM_ORIENT_OFFSET_Z", kFloat},
    {"CAM_Z_CLIP_DISTANCE", kFloat},
    {"CAM_FOV_DEGREES", kFloat},
    {"CAM_OFFSET_Y", kFloat},
    {"CAM_ROTATE_SPEED", kFloat},
    {"CAM_DISTANCE_SPEED", kFloat},
    {"CAM_DISTANCE_MIN", kFloat},
    {"CAM_DISTANCE_MAX", kFloat},
    {"CAM_DISTANCE_INITIAL", kFloat},
    {"MODEL_HEAD_MOTION_VECTOR_ANGLE_SPACING", kFloat},
    {"MODEL_HEAD_MOTION_VECTOR_LENGTH", kFloat},
    {"MODEL_EYE_VIEW_VECTOR_LENGTH", kFloat},
    {"MODEL_GENERAL_DEBUG_VECTOR_LENGTH", kFloat},
    {"VIEWER_OUTPUT_ANIM_TRACE_CHANNEL_NUM", kInt},
    {"CATCH_ANIM_OVERIDE_NUM", kInt},
    {"MODEL_ENABLE_ROTATION", kString},
    {"MODEL_ENABLE_TRANSLATION", kString},
    {"MODEL_ENABLE_ELEVATION", kString},
    {"MODEL_ENABLE_BANKING", kString},
    {"VIEWER_OUTPUT_ANIM_TRACE", kString},
    {"VIEWER_OUTPUT_EVENT_TRACE", kString},
    {"RENDER_HEAD_NODE_VECTORS", kString},
    {"RENDER_HEAD_NODE_VIEW_VECTORS", kString},
    {"MODEL_ENABLE_HEAD_LOOK_AT_THROW", kString},
    {"MODEL_ENABLE_SPINE_BANKING", kString},
    {"THROWING_TIMEOUT_ENABLED", kString},
    {"USE_SINGLE_THROW_ANIM", kString},
    {"RENDER_LOBBET", kString},
    {"USE_THROW_CATCH_TOGGLE", kString},
    {"MODEL_BASE_FILE_NAME", kString},
    {"ANIM_NAMES_FILE_NAME", kString},
    {"ANIM_NAME_FLYING_CYCLE", kString},
    {"ANIM_NAME_BOOSTING_CYCLE", kString},
    {"ANIM_NAME_FLYING_CYCLE_WITH_LOBBET", kString},
    {"ANIM_NAME_BOOSTING_CYCLE_WITH_LOBBET", kString},
    {"ANIM_NAME_THROW_PREWIND_START", kString},
    {"ANIM_NAME_THROW_PREWIND_CYCLE_PWR0", kString},
    {"ANIM_NAME_THROW_DIR0_PWR0", kString},
    {"ANIM_NAME_THROW_DIR1_PWR0", kString},
    {"ANIM_NAME_THROW_DIR2_PWR0", kString},
    {"ANIM_NAME_THROW_DIR3_PWR0", kString},
    {"ANIM_NAME_THROW_PREWIND_CYCLE_PWR1", kString},
    {"ANIM_NAME_THROW_DIR0_PWR1", kString},
    {"ANIM_NAME_THROW_DIR1_PWR1", kString},
    {"ANIM_NAME_THROW_DIR2_PWR1", kString},
    {"ANIM_NAME_THROW_DIR3_PWR1", kString},
    {"ANIM_NAME_CATCH_DIR0", kString},
    {"ANIM_NAME_CATCH_DIR1", kString},
    {"ANIM_NAME_CATCH_DIR2", kString},
    {"ANIM_NAME_CATCH_DIR3", kString},
    {"ANIM_NAME_CATCH_PREWIND_START", kString},
    {"MODEL_HEAD_NODE_NAME", kString},
    {"MODEL_HAND_NODE_NAME", kString},
    {"THROW_CATCH_TRANS_ANIM_INFO", kThrowCatch},
    {"SPECIAL_ANIM_INFO", kSpecial},
    {"BUTTON_ANIM_NAME", kButtonName},
    {"BUTTON_NUM_ANIMS", kButtonCount},
    {"BUTTON_ANIM_PLAYBACK_SPEED", kButtonSpeed},
    {"BUTTON_ANIM_USE_AUTO_NAMING", kButtonNaming},
};

// "YES" in any case (ASCII folding).
bool IsYes(const char* text)
{
    if (!text)
        return false;
    const char* yes = "yes";
    for (int i = 0; i < 3; ++i)
    {
        const char c = text[i];
        const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        // The terminator differs from each letter of "yes", so a shorter text ends here and
        // nothing past its end is read: "Ye" fails at index 2.
        if (folded != yes[i])
            return false;
    }
    // Rejects longer words that merely begin with yes, such as "yesterday".
    return text[3] == 0;
}

// A degree value in radians, kept within the float range.
float Radians(float degrees)
{
    const double r = static_cast<double>(degrees) * (2.0 * kMathPi) * (1.0 / 360.0);
    // An infinite input is cut to the largest float here, or to its negative below; a NaN fails
    // both tests and passes on.
    if (r > FLT_MAX)
        return FLT_MAX;
    if (r < -FLT_MAX)
        return -FLT_MAX;
    // The same float expression, in the same order, as Radians in AnimCtrlValues.cpp, so 90 gives
    // the same 1.5708 in both. The double above serves only the range tests.
    return degrees * (2.0f * kMathPi) * (1.0f / 360.0f);
}

// The live commands' handler: data is the value's index in the table. The registry calls it only
// with every argument parsed, so a short line changes nothing.
void OnLiveCommand(std::uintptr_t data, int count, CLIValue* values)
{
    const std::span<const AnimCtrlValue> table = AnimCtrlValues_Table();
    // Guards the table index before it is used, along with the one value that the cases below
    // read.
    if (data >= table.size() || count < 1 || !values)
        return;
    const AnimCtrlValue& v = table[data];
    const CLIValue& a = values[0];
    // The kind settles both the tag a value must carry and the type behind the untyped storage
    // pointer, so a table row with the wrong kind would write the wrong type. A value with another
    // tag leaves the storage as it was.
    switch (v.kind)
    {
        case AnimCtrlKind::Float:
            if (a.tag != CLI_TAG_FLOAT)
                return;
            // The flyer control divides every duration by the playback speed.
            if (v.storage == &ANIM_GLOBAL_PLAYBACK_SPEED && !(a.f > 0.0f))
            {
                // The test is written as !(a.f > 0), so zero, negative values and NaN all end here
                // and the old speed stays.
                ConsoleOutput::Printf("ANIM_GLOBAL_PLAYBACK_SPEED must be above 0\n");
                return;
            }
            *static_cast<float*>(v.storage) = a.f;
            return;
        case AnimCtrlKind::Degrees:
            // The file gives degrees and the storage holds radians: 45 is stored as about 0.7854.
            if (a.tag == CLI_TAG_FLOAT)
                *static_cast<float*>(v.storage) = Radians(a.f);
            return;
        case AnimCtrlKind::Int:
            if (a.tag == CLI_TAG_INT)
                *static_cast<int*>(v.storage) = a.i;
            return;
        case AnimCtrlKind::IntToFloat:
            // Read as a whole number but held as a float: 250 becomes 250.0f.
            if (a.tag == CLI_TAG_INT)
                *static_cast<float*>(v.storage) = static_cast<float>(a.i);
            return;
        case AnimCtrlKind::Switch:
            // Any text other than yes, a misspelling included, switches the flag off.
            if (a.tag == CLI_TAG_TEXT)
                *static_cast<std::uint8_t*>(v.storage) = IsYes(a.text) ? 1 : 0;
            return;
        case AnimCtrlKind::ForceVisible:
        {
            if (a.tag != CLI_TAG_TEXT)
                return;
            *static_cast<std::uint8_t*>(v.storage) = IsYes(a.text) ? 1 : 0;
            // The file arrives at the match object's start, before any mode: the bar waits
            // for a mode.
            AnimMatchView* view = AnimationObjectControl::Get().MatchView();
            // Without a view or a mode the flag above is still stored; only the bar is left alone.
            if (view && view->HasMode())
                view->AddToBar(0, 1.0f, 1);
            return;
        }
    }
}

void OnViewerCommand(std::uintptr_t, int, CLIValue*) {}

// Has to agree with the tags OnLiveCommand tests: if a kind asked for another type here, its case
// there would drop the value. Float and Degrees fall to the default.
std::uint32_t ArgumentType(AnimCtrlKind kind)
{
    switch (kind)
    {
        case AnimCtrlKind::Int:
        case AnimCtrlKind::IntToFloat:
            return CLI_PARAM_INT;
        case AnimCtrlKind::Switch:
        case AnimCtrlKind::ForceVisible:
            return CLI_PARAM_STRING;
        default:
            return CLI_PARAM_FLOAT;
    }
}

void RegisterLive(CLIRegistry& r, CLINode* group)
{
    const std::span<const AnimCtrlValue> table = AnimCtrlValues_Table();
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        // The row's index is the data that OnLiveCommand gets back, so both must read the same
        // table in the same order.
        CLINode* node = r.AddNode(group, table[i].name, i, OnLiveCommand);
        if (!node || node->args)
            continue;
        r.AddArgument(node, "Value", ArgumentType(table[i].kind), false);
        // This command takes a float after its text, of which OnLiveCommand reads only the text.
        if (table[i].kind == AnimCtrlKind::ForceVisible)
            r.AddArgument(node, "Value", CLI_PARAM_FLOAT, false);
    }
    // Bound straight to its float and absent from the table, so OnLiveCommand has no part in
    // setting it.
    CLINode* morph = r.AddVariable(group, "MorphTargetReduceAmount", &MorphTargetReduceAmount, CLIVarFloat);
    if (morph && !morph->args)
        r.AddArgument(morph, "Value", CLI_PARAM_FLOAT, true);
}

// A repeated AddNode returns the node already there, while AddArgument appends: arguments go
// only to a node that has none, so every application leaves each command its own list.
void RegisterViewer(CLIRegistry& r, CLINode* group)
{
    for (const ViewerCommand& c : kViewer)
    {
        CLINode* node = r.AddNode(group, c.name, 0, OnViewerCommand);
        if (!node || node->args)
            continue;
        for (const ViewerArg& a : c.args)
            r.AddArgument(node, a.name, a.type, false);
    }
}

} // namespace

namespace AnimCtrl
{

void RequestFile()
{
    if (!ResourceManager::GetAllocator())
        return;
    LoadsetTable::Get().Load(LOADSET_ANIM_CONTROL);
    // Set before the submission, so that even a delivery made within SubmitRequest would be
    // applied.
    g_state.pending = true;
    // The one static request is reused, so an earlier submission has to be released before the
    // object is submitted again.
    if (g_request.submitted)
        ResourceManager::ReleaseFile(&g_request);
    g_request.submitted = 0;
    // Keeps an Apply that comes before the new delivery from running the old text.
    g_state.buffer = nullptr;
    g_state.bufferSize = 0;
    ResourceManager::SubmitRequest(&g_request, "CLI", "AnimCtrl.cli");
}

void ReleaseFile()
{
    if (g_request.submitted && ResourceManager::GetAllocator())
        ResourceManager::ReleaseFile(&g_request);
    // Cleared even when the resource manager could not be called, so a second call does nothing.
    g_request.submitted = 0;
}

void OnFileLoaded(void* data, std::uint32_t size)
{
    // Kept before the pending test, so a direct call of Apply later works on the latest delivery.
    g_state.buffer = data;
    g_state.bufferSize = size;
    g_request.data = data;
    g_request.size = size;
    if (!g_state.pending)
        return;
    Apply();
    g_state.pending = false;
}

void Apply()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* group = r.AddRoot(kGroup, 0, nullptr);
    // Leaves before the registered mark is set, so the next application still adds the live
    // commands.
    if (!group)
        return;
    if (!g_state.registered)
    {
        g_state.registered = true;
        RegisterLive(r, group);
    }
    RegisterViewer(r, group);
    // With no text delivered, an application only registers the commands.
    if (g_state.buffer && g_state.bufferSize)
        r.ExecuteBuffer(static_cast<char*>(g_state.buffer), g_state.bufferSize, &SilentErrorSink::Instance());
}

void SetPending()
{
    g_state.pending = true;
}

CLINode* Group()
{
    // The 8 matches the eight characters of kGroup and has to follow a change of that name.
    return CLINode::FindChild(CLIRegistry::Get().Root(), kGroup, 8);
}

void Reset()
{
    // Comes first because it needs the submitted mark and the old request. The tuned values
    // themselves stay as they are; AnimCtrlValues_Reset restores those.
    ReleaseFile();
    g_request.data = nullptr;
    g_request.size = 0;
    g_state = State{};
}

} // namespace AnimCtrl
