// animtool's skeleton and playback commands: pack-skeleton, pack-triggers, skeleton and play.
#include "AnimPlay.h"

#include "AnimFolder.h"

#include "ToolArgs.h"
#include "ToolFiles.h"
#include "ToolMessages.h"
#include "datawriters/SkeletonWriter.h"
#include "datawriters/TriggerFileWriter.h"

#include "CLI/CLIParamRegInfo.h"
#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/AnimTriggerDirector.h"
#include "EventSystem/AnimTriggerEvent.h"
#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimSys/AnimSetCache/AnimSetCache.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimTriggers.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/MallocMemory.h"
#include "Resource/ResourceManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// One heap serves the mounted folder, the event router, the trigger director and the command line
// registry. Being a file-level object, it outlives the locals of a command, including the cleanup
// at the end of Play.
MallocMemory g_memory;

// Nine significant digits are enough to read a printed float back to the same bits, so dumps can
// be compared exactly. The default step shows it: 1/24 prints as 0.0416666679.
std::string G(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// Commas go between values only, so n of 0 gives an empty string. Matrices are passed as their
// first element with n = 16, which relies on the rows lying next to each other.
std::string Join(const float* v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + G(v[i]);
    return s;
}

// Prints three components only; the fourth one that Vec3 carries is left out.
std::string V3(const Vec3& v)
{
    return G(v.x) + "," + G(v.y) + "," + G(v.z);
}

// Splits on white space after cutting the line at its first "#". A blank or comment-only line
// gives an empty vector, which the readers skip, while still counting the line for their messages.
// There is no quoting, so a name can hold neither a space nor a "#".
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> w;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// The bytes are taken as they are, with no conversion of encoding or line ends. Callers turn a
// false return into a message through errno, so nothing may run between the two that could change
// it.
bool ReadText(const std::string& file, std::string* text)
{
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(file, &bytes))
        return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
}

// The range test is written as a negated "inside" so that NaN, which fails both comparisons, is
// rejected along with infinities. The limit of 1e30 also keeps the cast within float range. On
// failure *out keeps its old value, which lets callers preset a default.
bool Float(const std::string& s, float* out)
{
    double d;
    if (!tool::ParseDouble(s, &d) || !(d >= -1e30 && d <= 1e30))
        return false;
    *out = static_cast<float>(d);
    return true;
}

// One line error of a description or script: "FILE:LINE: reason", status 2.
int LineError(const std::string& file, std::size_t line, const std::string& reason)
{
    return tool::Failure(file + ":" + std::to_string(line) + ": " + reason, tool::kExitUsage);
}

// Reached only after the whole description has been read and encoded, so a bad line leaves an
// existing output file as it was.
int WriteOut(const std::string& file, const std::vector<std::uint8_t>& bytes)
{
    if (!host::FilesAtomicReplace(file, bytes.data(), bytes.size()))
        return tool::SystemError(file, host::FilesLastError());
    return tool::kExitOk;
}

// ---- pack-skeleton, pack-triggers -----------------------------------------------------------

int PackSkeleton(const tool::Args& args)
{
    // Needs one operand and a --out value: the operand is indexed and the option dereferenced
    // further down without a test. PackSkeletonChecked covers the option.
    const std::string& description = args.operands[0];
    std::string text;
    if (!ReadText(description, &text))
        return tool::SystemError(description, errno);
    SkeletonDesc desc;
    std::istringstream lines(text);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);)
    {
        ++n;
        std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        // The skeleton word belongs to the whole image, so the directive may stand anywhere; if it
        // is repeated, the last one wins.
        if (w[0] == "word")
        {
            std::uint64_t v;
            if (w.size() != 2 || !tool::ParseUnsigned(w[1], 0xFFFFFFFFu, &v))
                return LineError(description, n, "word takes one number 0..0xFFFFFFFF");
            desc.word = static_cast<std::uint32_t>(v);
            continue;
        }
        if (w[0] != "node")
            return LineError(description, n, "unknown directive \"" + w[0] + "\"");
        // The optional weights=N is taken off the end first, so that the word count below depends
        // only on the numbers given. For example "node hip - 0 1 0 weights=2" has 7 words and is
        // checked as 6.
        std::uint32_t weights = 0;
        if (w.size() > 2 && w.back().rfind("weights=", 0) == 0)
        {
            std::uint64_t c;
            if (!tool::ParseUnsigned(w.back().substr(8), 40, &c))
                return LineError(description, n, "weights=N takes 0..40");
            weights = static_cast<std::uint32_t>(c);
            w.pop_back();
        }
        // Six words give the translation, nine add the rotation and twelve add the scale; a partly
        // given triple is refused. The check also bounds the index into v below, whose last slot
        // belongs to word 11.
        if (w.size() != 6 && w.size() != 9 && w.size() != 12)
            return LineError(description, n, "node NAME PARENT TX TY TZ [RX RY RZ [SX SY SZ]] [weights=N]");
        SkeletonNodeDesc node;
        node.name = w[1];
        node.weights = weights;
        // A parent of "-" leaves the descriptor's default parent in place.
        if (w[2] != "-")
        {
            // Only nodes already read are searched, so a parent's index is lower than its child's
            // and no cycle can be described. The loop does not stop at a match: with duplicate
            // names the latest earlier node becomes the parent.
            node.parent = -1;
            for (std::size_t i = 0; i < desc.nodes.size(); ++i)
                if (desc.nodes[i].name == w[2])
                    node.parent = static_cast<int>(i);
            if (node.parent < 0)
                return LineError(description, n, "parent \"" + w[2] + "\" is not a node of an earlier line");
        }
        // Preset to no translation, no rotation and unit scale, so a short line overwrites just
        // its leading values. "node a - 1 2 3" ends as 1 2 3, 0 0 0, 1 1 1.
        float v[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
        for (std::size_t i = 3; i < w.size(); ++i)
            if (!Float(w[i], &v[i - 3]))
                return LineError(description, n, "\"" + w[i] + "\" is not a number");
        Matrix44 m;
        Matrix44_SetIdentity(m);
        Matrix44_SetRotationFromEuler(m, Vec3{v[3], v[4], v[5], 0.0f}, Vec3{v[6], v[7], v[8], 0.0f});
        // The translation goes into row 3 after the rotation and scale have been set, so that call
        // cannot overwrite it. Vectors are rows here: the fourth row moves, the fourth column does
        // not.
        m.m[3][0] = v[0];
        m.m[3][1] = v[1];
        m.m[3][2] = v[2];
        m.m[3][3] = 1.0f;
        std::memcpy(node.matrix, &m.m[0][0], sizeof node.matrix);
        desc.nodes.push_back(node);
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    // Rules that span the whole skeleton are left to the writer, so its error carries the file
    // name but no line.
    if (!SkeletonWrite(desc, &bytes, &error))
        return tool::Failure(description + ": " + error, tool::kExitUsage);
    return WriteOut(*args.Value("--out"), bytes);
}

int PackTriggers(const tool::Args& args)
{
    // Same shape as PackSkeleton, with the same need for one operand and a --out value. State
    // carries over between lines only through the last element of desc.entries.
    const std::string& description = args.operands[0];
    std::string text;
    if (!ReadText(description, &text))
        return tool::SystemError(description, errno);
    TriggerFileDesc desc;
    std::istringstream lines(text);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);)
    {
        ++n;
        const std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        if (w[0] == "entry")
        {
            if (w.size() != 2)
                return LineError(description, n, "entry ANIM|-");
            TriggerEntryDesc e;
            // "-" leaves the animation name unset in the descriptor rather than storing a dash.
            if (w[1] != "-")
                e.anim = w[1];
            desc.entries.push_back(e);
            continue;
        }
        if (w[0] != "list")
            return LineError(description, n, "unknown directive \"" + w[0] + "\"");
        // A list is attached to the entry read last, so there must be one. Without this test the
        // call to back() below would act on an empty vector.
        if (desc.entries.empty())
            return LineError(description, n, "a list needs an entry before it");
        // Four words are the verb, node, name and at least one time, so an empty list cannot be
        // written. "list - step 0.25 0.5" gives a list with no node, the name step and two times.
        if (w.size() < 4)
            return LineError(description, n, "list NODE|- NAME|- T...");
        AnimTriggerDesc list;
        if (w[1] != "-")
            list.node = w[1];
        if (w[2] != "-")
            list.name = w[2];
        for (std::size_t i = 3; i < w.size(); ++i)
        {
            float t;
            if (!Float(w[i], &t))
                return LineError(description, n, "\"" + w[i] + "\" is not a time in seconds");
            // Times are kept in the order of the line; they are neither sorted nor compared here.
            list.times.push_back(t);
        }
        desc.entries.back().lists.push_back(list);
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!TriggerFileWrite(desc, &bytes, &error))
        return tool::Failure(description + ": " + error, tool::kExitUsage);
    return WriteOut(*args.Value("--out"), bytes);
}

// "animtool: NAME: not found" or "...: refused", status 1.
int Unavailable(const Folder& folder, const std::string& shown, const std::string& file)
{
    // The resource request only tells that no data came. Asking the folder whether it holds the
    // file separates a missing file from one that was there but turned down.
    return tool::FileError(shown, folder.Holds(file) ? "refused" : "not found");
}

// ---- skeleton -----------------------------------------------------------------------------

int Skeleton(const tool::Args& args)
{
    const std::string& file = args.operands[0];
    // The error_code overloads keep the file tests from throwing. A path that exists but is no
    // regular file is reported as a directory, anything else as missing.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return tool::SystemError(file, fs::exists(file, ec) ? EISDIR : ENOENT);
    // Checked here whatever its name: the folder hands a file of another extension over unchecked.
    if (const int status = CheckSkeletonFile(file))
        return status;
    // Made absolute first because a bare "a.SKL" has an empty parent path, and the folder to mount
    // is taken from the parent.
    const fs::path path = fs::absolute(file, ec);
    Folder folder;
    if (!folder.Open(path.parent_path(), &g_memory))
        return tool::kExitFailed;
    KeepRequest request;
    ResourceManager::SubmitRequest(&request, "animation", path.filename().string().c_str());
    if (!request.data)
        return tool::Refused(file, "the animation folder did not deliver it");
    // Declared before the image so that any bytes placed here are destroyed after the view over
    // them.
    std::vector<std::uint8_t> own;
    const SkeletonImage image(GivenFileBytes(request, file, &own));
    std::printf("skeleton nodes=%u word=0x%08X\n", image.NodeCount(), image.Word());
    // Nodes may come back null. The count then drops to 0, which skips the node lines and is also
    // what FreeNodes is given, while the --find lines below still work from the image itself.
    AnimationNode** nodes = AnimationNode::CreateNodes(image);
    const std::uint32_t count = nodes ? image.NodeCount() : 0;
    // The image supplies local matrices; the world ones must be computed, starting at the root,
    // before the loop prints them.
    if (nodes)
        AnimationNode::UpdateWorldMatrices(nodes[0]);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const AnimationNode& n = *nodes[i];
        const std::string parent = n.parent ? std::to_string(n.parent->index) : "-";
        std::printf("node index=%u name=%s parent=%s weights=%u base=%u local=%s world=%s\n", n.index,
                    n.name ? n.name : "-", parent.c_str(), n.weightCount, n.weightBase,
                    Join(&n.local.m[0][0], 16).c_str(), Join(&n.world.m[0][0], 16).c_str());
    }
    // Walks the options in command line order, so each --find gives one line, repeated names
    // included.
    for (const auto& given : args.given)
    {
        if (std::string(given.option->name) != "--find")
            continue;
        std::string index = "-";
        SkeletonImage::Record rec;
        // The search works on offsets into the image, not on node indices, and 0 stands for no
        // match. The record at the offset has to be read to learn the index.
        const std::uint32_t at =
            image.HasTree() ? image.FindNode(image.RootOffset(), given.value.c_str()) : 0;
        if (at && image.ReadRecord(at, &rec))
            index = std::to_string(rec.index);
        std::printf("find name=%s index=%s\n", given.value.c_str(), index.c_str());
    }
    AnimationNode::FreeNodes(nodes, count);
    return tool::kExitOk;
}

// ---- play ---------------------------------------------------------------------------------

struct ChannelRef
{
    // Channel names are unique only within a layer, so script words are looked up by the pair. The
    // handle, which the control hands out, serves for every later call.
    std::string layer;
    std::string name;
    std::uint32_t handle;
};

// One checked tick line waiting for its tick. The verb is words[0], because the "@K" word has been
// removed.
struct Action
{
    std::size_t line;
    std::vector<std::string> words; // after "@K"
};

// Maps between the names used in the script and the handles of the control. Both lists are filled
// by the setup lines and stay unchanged once ticks start. It does not own the control.
struct Player
{
    AnimationModelControl* control = nullptr;
    std::vector<std::pair<std::string, std::uint32_t>> layers; // name, handle
    std::vector<ChannelRef> channels;

    // Turns a layer index back into its script name; "-" when no setup line made that layer.
    const char* LayerName(std::uint32_t index) const
    {
        for (const auto& l : layers)
            if (Handle_LayerIndex(l.second) == index)
                return l.first.c_str();
        return "-";
    }
    // Compares the upper 14 bits only, as the lower 18 carry the animation. Handles 0x00040005 and
    // 0x00040009 therefore name the same channel.
    const char* ChannelName(std::uint32_t handle) const
    {
        for (const ChannelRef& c : channels)
            if ((c.handle & 0xFFFC0000u) == (handle & 0xFFFC0000u))
                return c.name.c_str();
        return "-";
    }
    // Covers both an unknown handle and an animation that has no name, so the result can be
    // printed as it is.
    std::string AnimName(std::uint32_t handle) const
    {
        const CFModelAnim* a = control->GetAnim(handle);
        return a && a->name.Get() ? a->name.Get() : "-";
    }
    // The pointer aims into the vector and is good until the next layer is added. Null means there
    // is no such layer.
    const std::uint32_t* Layer(const std::string& name) const
    {
        for (const auto& l : layers)
            if (l.first == name)
                return &l.second;
        return nullptr;
    }
    const ChannelRef* Channel(const std::string& layer, const std::string& name) const
    {
        for (const ChannelRef& c : channels)
            if (c.layer == layer && c.name == name)
                return &c;
        return nullptr;
    }
};

Player* g_player = nullptr;

// End callback handed to PlayAnim, with the Player as its data. The handle packs channel and
// animation: the low 18 bits are kept and the upper 14 set to ones to get the handle form that
// GetAnim takes. So 0x00040005 is looked up as 0xFFFC0005.
void PrintCallback(void* data, std::uint32_t handle, std::uint32_t, std::uint32_t entryFlags)
{
    const Player& p = *static_cast<Player*>(data);
    std::printf("callback layer=%s channel=%s anim=%s flags=0x%08X\n", p.LayerName(Handle_LayerIndex(handle)),
                p.ChannelName(handle), p.AnimName((handle & 0x3FFFFu) | 0xFFFC0000u).c_str(), entryFlags);
}

// Needs no user data, hence the null given when subscribing. The router passes an untyped record,
// so this may be subscribed only to the channel of AnimTriggerEvent.
void PrintTrigger(void*, const void* record)
{
    const auto& e = *static_cast<const AnimTriggerEvent*>(record);
    std::printf("event trigger name=%s user=%d\n", e.name ? e.name : "-", e.userId);
}

// One printer for the three cue channels, told apart by the label in the template argument. It
// reads the record as an AnimCue, so only channels whose records can be read that way may use it.
template <const char* Kind> void PrintCue(void*, const void* record)
{
    const auto& e = *static_cast<const AnimCue*>(record);
    std::printf("event %s name=%s user=%d on=%u\n", Kind, e.name ? e.name : "-", e.userId, e.on);
}

// Named arrays because a string literal cannot be a template argument.
constexpr char kAudio[] = "audio";
constexpr char kParticle[] = "particle";
constexpr char kCs[] = "cs";

// Checks a tick line's words (after "@K"); empty when it is good.
std::string CheckAction(const Player& p, const std::vector<std::string>& w)
{
    // Checking at read time means a typing error on a late tick stops the run before the first
    // tick is printed. It also sets up what RunAction relies on: names that resolve and numbers
    // that parse.
    const std::string& verb = w[0];
    // Both helpers test the word count before indexing, so a line that is too short falls through
    // to its usage text.
    auto layerOk = [&](std::size_t i) { return w.size() > i && p.Layer(w[i]); };
    auto channelOk = [&](std::size_t i) { return w.size() > i + 1 && p.Channel(w[i], w[i + 1]); };
    // Receives parsed numbers only to prove that they parse; RunAction parses them again.
    float f;
    if (verb == "play")
    {
        if (!channelOk(1) || w.size() < 4)
            return "play LAYER CHANNEL ANIM [speed=S] [loop] [reverse] [hold] [separate] [stop=LIST]";
        // Looked up in the sets bound at this moment, which is why the sets are acquired before
        // the script is read.
        if (p.control->FindAnim(w[3].c_str()) == kAnimNullHandle)
            return "no bound set has an animation \"" + w[3] + "\"";
        for (std::size_t i = 4; i < w.size(); ++i)
        {
            const std::string& o = w[i];
            if (o == "loop" || o == "reverse" || o == "hold" || o == "separate")
                continue;
            if (o.rfind("speed=", 0) == 0 && Float(o.substr(6), &f))
                continue;
            // The list must hold at least one character after "stop="; its contents go to the
            // control unread.
            if (o.rfind("stop=", 0) == 0 && o.size() > 5)
                continue;
            return "unknown play option \"" + o + "\"";
        }
        return "";
    }
    if (verb == "flush" || verb == "resume")
        return channelOk(1) && w.size() == 3 ? "" : verb + " LAYER CHANNEL";
    if (verb == "weight")
        return layerOk(1) && w.size() == 3 && Float(w[2], &f) ? "" : "weight LAYER W";
    if (verb == "mode")
    {
        std::uint64_t m;
        return layerOk(1) && w.size() == 3 && tool::ParseUnsigned(w[2], 0xFFFFFFFFu, &m) ? ""
                                                                                         : "mode LAYER M";
    }
    if (verb == "seek")
        return channelOk(1) && (w.size() == 4 || (w.size() == 5 && w[4] == "triggers")) && Float(w[3], &f)
                   ? ""
                   : "seek LAYER CHANNEL FRAME [triggers]";
    // "end" is tested first, so it means the end even if a layer has that name.
    if (verb == "move")
        return layerOk(1) && w.size() == 3 && (w[2] == "end" || p.Layer(w[2])) ? "" : "move LAYER BEFORE|end";
    // The base name is not looked up here; an unknown one is simply ignored when the line runs.
    if (verb == "release")
        return w.size() == 2 ? "" : "release BASE";
    if (verb == "cutscene")
        return w.size() == 2 && (w[1] == "start" || w[1] == "end") ? "" : "cutscene start|end";
    return "unknown command \"" + verb + "\"";
}

// Precondition: CheckAction accepted these words against the same Player. The pointers from Layer
// and Channel are dereferenced and the parse results ignored on that ground.
void RunAction(Player& p, const std::vector<std::string>& w)
{
    AnimationModelControl& c = *p.control;
    const std::string& verb = w[0];
    float f = 0.0f;
    if (verb == "play")
    {
        std::uint32_t flags = 0;
        float speed = 1.0f;
        std::string stop;
        // Options start at word 4, after verb, layer, channel and animation. Flags add up in any
        // order; when speed= or stop= is repeated, the last one counts.
        for (std::size_t i = 4; i < w.size(); ++i)
        {
            const std::string& o = w[i];
            flags |= o == "loop" ? AnimEntry::kLoop : 0u;
            flags |= o == "reverse" ? AnimEntry::kReverse : 0u;
            flags |= o == "hold" ? AnimEntry::kHold : 0u;
            flags |= o == "separate" ? AnimEntry::kSeparateTriggers : 0u;
            if (o.rfind("speed=", 0) == 0)
                Float(o.substr(6), &speed);
            if (o.rfind("stop=", 0) == 0)
                stop = o.substr(5);
        }
        c.PlayAnim(p.Channel(w[1], w[2])->handle, c.FindAnim(w[3].c_str()), flags, speed, &PrintCallback, &p,
                   stop.empty() ? nullptr : stop.c_str());
    }
    else if (verb == "flush")
        c.FlushChannel(p.Channel(w[1], w[2])->handle);
    else if (verb == "resume")
        c.ResumeChannel(p.Channel(w[1], w[2])->handle);
    else if (verb == "weight")
    {
        // The weight is stored directly in the layer, so the control has to be told afterwards
        // with OnLayerWeightChanged.
        Float(w[2], &f);
        c.state.Layer(*p.Layer(w[1]))->weight = f;
        c.OnLayerWeightChanged(*p.Layer(w[1]));
    }
    else if (verb == "mode")
    {
        std::uint64_t m = 1;
        tool::ParseUnsigned(w[2], 0xFFFFFFFFu, &m);
        // As with the weight, the mode is a plain store, so the masks have to be recomputed after
        // it and not before.
        c.state.Layer(*p.Layer(w[1]))->mode = static_cast<std::uint32_t>(m);
        c.state.RecomputeMasks(&c);
    }
    else if (verb == "seek")
    {
        Float(w[3], &f);
        // The fifth word can only be "triggers" after the check, so the word count alone decides
        // the last argument.
        c.SetChannelTime(p.Channel(w[1], w[2])->handle, f, w.size() == 5);
    }
    else if (verb == "move")
        c.state.MoveLayer(c.triggerManager, *p.Layer(w[1]), w[2] == "end" ? kAnimNullHandle : *p.Layer(w[2]));
    else if (verb == "release")
    {
        // The script gives a base name while Release wants the set, so the cache is searched
        // first.
        if (AnimSetCacheEntry* e = AnimSetCache::Find(w[1].c_str()))
            AnimSetCache::Release(&c, e->set);
    }
    else if (verb == "cutscene")
    {
        CutSceneEvent e{};
        // A state of 1 means the cutscene ends and 0 that it starts.
        e.state = w[1] == "end" ? 1u : 0u;
        Router::Raise(e);
    }
}

void PrintTick(const Player& p, const std::vector<std::uint32_t>& nodes, bool world)
{
    AnimationModelControl& c = *p.control;
    for (const ChannelRef& ref : p.channels)
    {
        // The channel is looked up by handle on each tick. If it is gone, the line is still
        // printed with the preset values, so every tick has the same number of channel lines.
        const CIAnimChannel* ch = c.state.Channel(ref.handle);
        std::uint32_t count = 0, handle = kAnimNullHandle;
        float toEnd = 0.0f;
        if (ch)
            ch->GetStatus(&count, &toEnd, &handle, nullptr, nullptr);
        // An idle channel still has a cursor, but its time says nothing, so a dash is printed
        // unless an entry is present.
        const std::string time = ch && count ? G(ch->cursor.time) : "-";
        std::printf("channel layer=%s channel=%s count=%u anim=%s time=%s toend=%s\n", ref.layer.c_str(),
                    ref.name.c_str(), count, count ? p.AnimName(handle).c_str() : "-", time.c_str(),
                    G(toEnd).c_str());
    }
    for (std::uint32_t i : nodes)
    {
        const AnimationNode* n = c.GetNode(i);
        Vec3 r, t, s;
        n->GetRotation(r);
        n->GetTranslation(t);
        n->GetScale(s);
        std::printf("node=%u rot=%s trans=%s scale=%s\n", i, V3(r).c_str(), V3(t).c_str(), V3(s).c_str());
    }
    // Runs over the whole skeleton: --nodes does not limit the weight lines, and nodes without
    // weights print none.
    for (std::uint32_t i = 0; i < c.GetNodeCount(); ++i)
    {
        const AnimationNode* n = c.GetNode(i);
        if (n->weightCount)
            std::printf("weights node=%u values=%s\n", i,
                        Join(n->weights, static_cast<int>(n->weightCount)).c_str());
    }
    if (world)
    {
        // The update starts at the root whatever nodes are listed, since a node's world matrix
        // depends on its ancestors. It runs after the control's update and so uses this tick's
        // local pose.
        AnimationNode::UpdateWorldMatrices(c.root);
        for (std::uint32_t i : nodes)
            std::printf("world node=%u m=%s\n", i, Join(&c.GetNode(i)->world.m[0][0], 16).c_str());
    }
}

// The playback script: setup lines (layers and channels), then the tick lines, filed by tick into
// perTick (lines for ticks past its end are checked and dropped). Returns 0 or the line's error.
int ReadPlayScript(const std::string& scriptFile, const std::string& script, Player& p,
                   AnimationModelControl& control, std::vector<std::vector<Action>>& perTick)
{
    // The tick count comes from the size of perTick, which the caller must set beforehand. With 24
    // slots, a line for @24 is still checked but not stored.
    const std::uint64_t ticks = perTick.size();
    std::istringstream lines(script);
    std::size_t n = 0;
    bool ticking = false;
    for (std::string line; std::getline(lines, line);)
    {
        ++n;
        std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        // Indexing the first character is fine because Words does not return empty words.
        if (w[0][0] == '@')
        {
            std::uint64_t k;
            if (!tool::ParseUnsigned(w[0].substr(1), 1000000, &k) || w.size() < 2)
                return LineError(scriptFile, n, "a tick line is @K COMMAND ...");
            // Dropping "@K" puts the verb at index 0. "@3 play base main walk loop" becomes play,
            // base, main, walk, loop, with the options from index 4 on.
            w.erase(w.begin());
            if (const std::string why = CheckAction(p, w); !why.empty())
                return LineError(scriptFile, n, why);
            // From here on setup lines are refused. That keeps the layer and channel lists fixed
            // while tick lines are checked against them.
            ticking = true;
            // Lines of the same tick run in file order; the ticks themselves may appear in any
            // order.
            if (k < ticks)
                perTick[k].push_back({n, w});
            continue;
        }
        if (ticking)
            return LineError(scriptFile, n, "setup lines come before the tick lines");
        if (w[0] == "layer")
        {
            // Defaults for a layer line that gives only a name. Both values are parsed before the
            // layer is created, so a bad line adds nothing to the control.
            std::uint64_t mode = 1;
            float weight = 1.0f;
            if (w.size() < 2 || w.size() > 4 ||
                (w.size() > 2 && !tool::ParseUnsigned(w[2], 0xFFFFFFFFu, &mode)) ||
                (w.size() > 3 && !Float(w[3], &weight)))
                return LineError(scriptFile, n, "layer NAME [MODE [WEIGHT]]");
            // Names are the script's only way to address a layer, so a second one with the same
            // name could not be reached.
            if (p.Layer(w[1]))
                return LineError(scriptFile, n, "layer \"" + w[1] + "\" exists");
            std::uint32_t h;
            // The null handle in the place of a following layer is the same value that "move LAYER
            // end" passes.
            if (!control.state.CreateLayer(&h, control.triggerManager, w[1].c_str(), kAnimNullHandle))
                return LineError(scriptFile, n, "no room for another layer");
            control.state.Layer(h)->mode = static_cast<std::uint32_t>(mode);
            control.state.Layer(h)->weight = weight;
            p.layers.emplace_back(w[1], h);
        }
        else if (w[0] == "channel")
        {
            if (w.size() != 3 || !p.Layer(w[1]))
                return LineError(scriptFile, n, "channel LAYER NAME (after its layer line)");
            if (p.Channel(w[1], w[2]))
                return LineError(scriptFile, n, "channel \"" + w[2] + "\" exists");
            std::uint32_t h;
            // The layer is known to exist from the test above. The channel is recorded under layer
            // and name only after its creation succeeded.
            if (!control.state.Layer(*p.Layer(w[1]))->CreateChannel(&h, w[2].c_str()))
                return LineError(scriptFile, n, "no room for another channel");
            p.channels.push_back({w[1], w[2], h});
        }
        else
            return LineError(scriptFile, n, "unknown setup line \"" + w[0] + "\"");
    }
    return tool::kExitOk;
}

// The skeleton's node count, the sets the control holds and every animation of each.
void PrintSets(AnimationModelControl& control)
{
    std::printf("skeleton nodes=%u\n", control.GetNodeCount());
    for (std::uint32_t i = 0; i < control.m_apAnimSets.count; ++i)
    {
        // Slots can be empty. They are skipped but not closed up, so the index printed is the
        // position in the control's array.
        CIAnimSetBase* set = control.m_apAnimSets[i];
        if (!set)
            continue;
        const AnimSetCacheEntry* entry = nullptr;
        // The control knows the set only by pointer; its base name and bind count live in the
        // cache entry, so the cache list is searched for the same pointer.
        for (const AnimSetCacheEntry* e = AnimSetCache::First(); e; e = e->next)
            if (e->set == set)
                entry = e;
        std::printf("set base=%s index=%u bind=%u\n", entry ? entry->name : "-", i,
                    entry ? entry->bindCount : 0u);
    }
    for (std::uint32_t i = 0; i < control.m_apAnimSets.count; ++i)
    {
        CIAnimSetBase* set = control.m_apAnimSets[i];
        for (std::uint32_t j = 0; set && j < set->GetModelAnimCount(); ++j)
        {
            const CFModelAnim& a = *set->GetModelAnim(j);
            // The handle is found by name and not from i and j. Animations of the same name in two
            // sets therefore print the same handle, the one a play line would get.
            const std::uint32_t h = a.name.Get() ? control.FindAnim(a.name.Get()) : kAnimNullHandle;
            std::printf("anim set=%u index=%u name=%s handle=0x%08X first=%u last=%u rate=%s\n", i, j,
                        a.name.Get() ? a.name.Get() : "-", h, a.firstFrame, a.lastFrame,
                        G(a.frameRate).c_str());
        }
    }
}

// Order matters throughout: arguments and script text are read before anything is mounted, the
// skeleton is bound before sets are acquired, and the sets are in place before script lines are
// checked. Needs --skeleton and --script, which PlayChecked makes sure of.
int Play(const tool::Args& args)
{
    const std::string& dir = args.operands[0];
    std::uint64_t ticks = 24, user = 1;
    // The default step is 1/24 second, so the default 24 ticks cover about one second.
    float dt = 0.0416666679f, audioOffset = 0.0f;
    if (const std::string* v = args.Value("--ticks"); v && !tool::ParseUnsigned(*v, 1000000, &ticks))
        return tool::BadValue("--ticks", *v, "a tick count 0..1000000");
    if (const std::string* v = args.Value("--dt"); v && (!Float(*v, &dt) || dt < 0.0f || dt > 3600.0f))
        return tool::BadValue("--dt", *v, "seconds 0..3600");
    if (const std::string* v = args.Value("--user"); v && !tool::ParseUnsigned(*v, 0x7FFFFFFF, &user))
        return tool::BadValue("--user", *v, "an id 0..2147483647");
    // The parse only validates the value here; the variable itself is set further down from the
    // option's own text.
    if (const std::string* v = args.Value("--audio-offset"); v && !Float(*v, &audioOffset))
        return tool::BadValue("--audio-offset", *v, "seconds");
    std::error_code ec;
    // Accepts either a loose directory or an archive named by adding ".ccd" to the operand.
    if (!fs::is_directory(dir, ec) && !fs::is_regular_file(dir + ".ccd", ec))
        return tool::SystemError(dir, ENOENT);
    const std::string& scriptFile = *args.Value("--script");
    std::string script;
    if (!ReadText(scriptFile, &script))
        return tool::SystemError(scriptFile, errno);

    Folder folder;
    if (!folder.Open(dir, &g_memory))
        return tool::kExitFailed;
    const std::string& skeletonName = *args.Value("--skeleton");
    // Declared before the control, so the request and its data are released after it; the image
    // reads straight from these bytes.
    KeepRequest skeleton;
    ResourceManager::SubmitRequest(&skeleton, "animation", skeletonName.c_str());
    if (!skeleton.data)
        return Unavailable(folder, skeletonName, skeletonName);
    const SkeletonImage image({static_cast<const std::uint8_t*>(skeleton.data), skeleton.size});
    auto control = std::make_unique<AnimationModelControl>();
    if (!control->BindSkeleton(image))
        return tool::FileError(skeletonName, "refused");
    control->userId = static_cast<std::int32_t>(user);

    // The router needs its allocator before event types are registered, and a type's channel must
    // exist before anything subscribes to it.
    Router::SetAllocator(&g_memory);
    Router::RegisterEventType<AnimTriggerEvent, AnimTriggerEventChannel>();
    Router::RegisterEventType<CutSceneEvent>();
    Router::RegisterEventType<CutsceneTriggerEvent>();
    AnimTriggerDirector& director = AnimTriggerDirector::Get();
    director.Init(&g_memory);
    director.Subscribe();
    Router::Subscribe(EventType<AnimTriggerEvent>::channel, nullptr, &PrintTrigger);
    Router::Subscribe(EventType<AnimAudioTriggerEvent>::channel, nullptr, &PrintCue<kAudio>);
    Router::Subscribe(EventType<AnimParticleTriggerEvent>::channel, nullptr, &PrintCue<kParticle>);
    Router::Subscribe(EventType<CutsceneTriggerEvent>::channel, nullptr, &PrintCue<kCs>);
    // Undoes the setup on every return from here on, a refused set or a bad script line included.
    // It holds references so that it can reset Play's own control pointer, and being declared
    // later than the folder and the skeleton request it runs while both still exist.
    struct Cleanup
    {
        std::unique_ptr<AnimationModelControl>& control;
        AnimTriggerDirector& director;
        ~Cleanup()
        {
            // Sets leave the control before it goes; the control before the library.
            AnimSetCache::ReleaseAll();
            control.reset();
            director.Unsubscribe();
            director.Shutdown();
            Router::Shutdown();
            CLIRegistry::Get().Reset();
        }
    } cleanup{control, director};

    CLIRegistry& cli = CLIRegistry::Get();
    cli.SetAllocator(&g_memory);
    CLINode* anim = cli.AddRoot("Anim", 0, nullptr);
    // Binds the console name Anim.AudioTriggerOffset to the address of the animation system's own
    // float, so a console line writes straight into it.
    CLINode* offset = cli.AddVariable(anim, "AudioTriggerOffset", &AnimSys_AudioTriggerOffset(), CLIVarFloat);
    cli.AddArgument(offset, "Value", CLI_PARAM_FLOAT, true);
    // Sets a known start value, so a run without --audio-offset uses zero.
    AnimSys_AudioTriggerOffset() = 0.0f;
    if (args.Value("--audio-offset"))
    {
        // Goes through the console instead of assigning the float, so the registered variable is
        // exercised as well. An option value of 0.25 gives the line "Anim.AudioTriggerOffset 0.25"
        // with a line end.
        std::string line = "Anim.AudioTriggerOffset " + *args.Value("--audio-offset") + "\n";
        cli.ExecuteBuffer(line.data(), static_cast<std::uint32_t>(line.size()), nullptr);
    }
    const bool mapping = !args.Has("--no-mapping");
    // Sets are acquired in command line order, and the first failure ends the run. Sets already
    // acquired are released by the cleanup.
    for (const auto& given : args.given)
        if (std::string(given.option->name) == "--set" &&
            !AnimSetCache::Acquire(given.value.c_str(), control.get(), mapping))
            return Unavailable(folder, given.value, given.value + ".FAs");

    Player p;
    p.control = control.get();
    g_player = &p;
    // Setup lines, then tick lines.
    std::vector<std::vector<Action>> perTick(ticks);
    if (const int status = ReadPlayScript(scriptFile, script, p, *control, perTick); status != tool::kExitOk)
        return status;

    std::vector<std::uint32_t> nodes;
    if (const std::string* list = args.Value("--nodes"))
    {
        // The order and any repeats are kept: "2,0,2" prints node 2, then 0, then 2 again on each
        // tick. An index outside the skeleton rejects the whole list before anything is printed.
        std::istringstream in(*list);
        for (std::string item; std::getline(in, item, ',');)
        {
            std::uint64_t i;
            if (!tool::ParseUnsigned(item, 0xFFFF, &i) || i >= control->GetNodeCount())
                return tool::BadValue("--nodes", *list, "node indices I,J,... of the skeleton");
            nodes.push_back(static_cast<std::uint32_t>(i));
        }
    }
    else
        for (std::uint32_t i = 0; i < control->GetNodeCount(); ++i)
            nodes.push_back(i);

    PrintSets(*control);
    const bool world = args.Has("--world");
    for (std::uint64_t k = 0; k < ticks; ++k)
    {
        std::printf("tick=%llu\n", static_cast<unsigned long long>(k));
        // The actions come before the update, so they already affect the pose of their own tick.
        // What is printed under tick=0 is the state after one step, not the start pose.
        for (const Action& a : perTick[k])
            RunAction(p, a.words);
        control->Update(dt);
        PrintTick(p, nodes, world);
    }
    g_player = nullptr;
    std::fflush(stdout);
    return tool::kExitOk;
}

const tool::Option kPackSkeletonOptions[] = {{"--out", "FILE.SKL", "the skeleton image to write"}};
const tool::Option kPackTriggersOptions[] = {{"--out", "FILE.BTF", "the trigger file to write"}};
const tool::Option kSkeletonOptions[] = {
    {"--find", "NAME", "finds a node by name from the root (repeatable)"}};
// Options without a value name are plain switches, read with Has; the others carry a value. None
// of them is marked as required here, so PlayChecked tests for the two that are.
const tool::Option kPlayOptions[] = {
    {"--skeleton", "NAME.SKL", "the skeleton image in DIR"},
    {"--set", "BASE", "an animation set BASE.FAs of DIR, acquired in order (repeatable)"},
    {"--script", "FILE", "the playback script"},
    {"--dt", "SECONDS", "the step of each tick (default 0.0416666679)"},
    {"--ticks", "N", "the number of ticks (default 24)"},
    {"--user", "ID", "the control's user id (default 1)"},
    {"--nodes", "I,J,...", "the nodes printed (default all)"},
    {"--world", nullptr, "also prints world matrices"},
    {"--no-mapping", nullptr, "binds the sets without node mappings"},
    {"--audio-offset", "SECONDS", "sets Anim.AudioTriggerOffset before the sets are acquired"},
};

// Turns a missing --out into a usage error before the description is even opened. The pack
// functions dereference the option, so they must be reached through here.
int NeedOut(const tool::Args& args, int (*run)(const tool::Args&), const char* what)
{
    if (!args.Value("--out"))
        return tool::UsageError(std::string(what) + " needs --out FILE");
    return run(args);
}

int PackSkeletonChecked(const tool::Args& args)
{
    return NeedOut(args, PackSkeleton, "pack-skeleton");
}

int PackTriggersChecked(const tool::Args& args)
{
    return NeedOut(args, PackTriggers, "pack-triggers");
}

// Guards the two options that Play dereferences without a test.
int PlayChecked(const tool::Args& args)
{
    if (!args.Value("--skeleton") || !args.Value("--script"))
        return tool::UsageError("play needs --skeleton NAME.SKL and --script FILE");
    return Play(args);
}

// Commands with required options are entered through their checking wrapper; Skeleton has none and
// is listed directly. The help texts state the script syntax and exit codes, so they have to
// change together with the parsers above.
const tool::Command kPlayCommands[] = {
    {"pack-skeleton", "SPEC", "writes a skeleton image from a text description", kPackSkeletonOptions, 1, 1,
     PackSkeletonChecked,
     "SPEC: one directive per line (\"#\" starts a comment): word N (the skeleton word, default 0);\n"
     "node NAME PARENT TX TY TZ [RX RY RZ [SX SY SZ]] [weights=N], PARENT a node of an earlier line\n"
     "or \"-\"; the local matrix is the rotation from the Euler angles scaled per row (default 0 0 0\n"
     "and 1 1 1) with row 3 = (TX, TY, TZ, 1). Indices in line order; children and siblings chained\n"
     "in line order. A line error exits 2 with SPEC:LINE: reason."},
    {"pack-triggers", "SPEC", "writes a trigger file from a text description", kPackTriggersOptions, 1, 1,
     PackTriggersChecked,
     "SPEC: entry ANIM|- starts an entry; list NODE|- NAME|- T... adds a trigger list of the\n"
     "current entry, times in seconds. A line error exits 2 with SPEC:LINE: reason."},
    {"skeleton", "FILE.SKL", "the nodes of a skeleton image at its bind pose", kSkeletonOptions, 1, 1,
     Skeleton,
     "Prints \"skeleton nodes=N word=0xW\", then per node its index, name, parent, weight count and\n"
     "base, local and world matrices (rows first), then \"find name=NAME index=I|-\" per --find.\n"
     "A file the skeleton handler refuses exits 1."},
    {"play", "DIR", "runs a control with layers over ticks from a script and prints the pose", kPlayOptions,
     1, 1, PlayChecked,
     "DIR is a loose folder or DIR.ccd, mounted as \"animation\". Script (\"#\" comments), setup lines\n"
     "first: layer NAME [MODE [WEIGHT]]; channel LAYER NAME. Tick lines: @K play LAYER CHANNEL ANIM\n"
     "[speed=S] [loop] [reverse] [hold] [separate] [stop=LIST]; @K flush|resume LAYER CHANNEL;\n"
     "@K weight LAYER W; @K mode LAYER M; @K seek LAYER CHANNEL FRAME [triggers];\n"
     "@K move LAYER BEFORE|end; @K release BASE; @K cutscene start|end. Each tick prints tick=K,\n"
     "runs its lines, updates the control by --dt and prints the channels and nodes; events and\n"
     "end callbacks print as they happen. A bad line exits 2 with FILE:LINE: reason; a skeleton or\n"
     "set that is missing or refused exits 1."},
};

} // namespace

// The span refers to a constant array with static lifetime, so the caller may keep it.
std::span<const tool::Command> AnimPlayCommands()
{
    return kPlayCommands;
}
