/*
 * Holds animtool's entry point and its commands for set files: listing codecs, printing a set,
 * evaluating an animation at given times and writing a set from text. AnimToolMain joins these
 * with the commands of the other modules and lets RunTool pick one. Info and Decode read through a
 * Session, which mounts the file's folder, starts the animation library, loads the set and undoes
 * it all when it goes out of scope. Pack needs no Session: it goes from AnimSetDescParse through
 * AnimSetWrite to the output file. Library messages are sent to standard error so that standard
 * output carries only results.
 */
#include "AnimTool.h"

#include "AnimFlyer.h"
#include "AnimModel.h"
#include "AnimPlay.h"
#include "AnimSetText.h"
#include "AnimStream.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"
#include "datawriters/AnimSetWriter.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimNodeArrayControl.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/DecompressionManager.h"
#include "GameUpdate/Animation/AnimSys/Code/KeyCodecs.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "LowLevel/Print.h"
#include "Memory/IMemory.h"
#include "Resource/ResourceManager.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The library's allocator: malloc, counted.
class CountingMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        ++allocs;
        // malloc(0) may return null, which would look like a failed allocation, so an empty
        // request gets one byte.
        return std::malloc(size ? size : 1);
    }
    void Free(void* p, const char*, int) override
    {
        // Freeing null is not counted, so while malloc succeeds, allocs minus frees is the number
        // of blocks still held.
        if (p)
            ++frees;
        std::free(p);
    }
    std::uint64_t allocs = 0;
    std::uint64_t frees = 0;
};

// One allocator for the animation library and one for the resource manager, each with its own
// counts. Both are global and so outlive any Session.
CountingMemory g_library;
CountingMemory g_files;

// The attribute makes the compiler check the arguments against the format, as it does for printf.
void Out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Out(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

// Nine significant digits are enough to read the same float back, so two different floats never
// print alike.
std::string G(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string V3(float x, float y, float z)
{
    return G(x) + "," + G(y) + "," + G(z);
}

std::string V3(const Vec3& v)
{
    return V3(v.x, v.y, v.z);
}

const char* OrDash(const char* s)
{
    return s ? s : "-";
}

void LibraryText(const char* text)
{
    std::fputs(text, stderr);
}

// The library's text while a set loads: a refusal's reason is in the tool's own line instead.
std::string g_loadText;

// Appends, because one load may print in several calls. Open empties the text before each load.
void KeepLoadText(const char* text)
{
    g_loadText += text;
}

// The library over the file's folder, mounted as a loose folder under "animation".
class Session
{
public:
    ~Session()
    {
        // Takes down in the reverse order of Open: the set while the library still runs, then the
        // library, the mount and the file system. The checks let it run after an Open that stopped
        // halfway.
        if (set)
            CFAnimSet::Destroy(set);
        // The shutdown's exit-function count is the library's bookkeeping, not news about the
        // file: it would follow the tool's own last line.
        AnimSys_SetPrintHook([](const char*) {});
        AnimSys_Shutdown();
        if (mount)
        {
            ResourceManager::UnmountFolder(mount);
            // Waits for the resource manager before the file system beneath it is shut down.
            ResourceManager::WaitForLoads();
        }
        if (files)
            FILESYS_shutdown();
        AnimSys_SetPrintHook(nullptr);
    }

    // Loads FILE; the tool's exit status when it cannot.
    int Open(const std::string& file)
    {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            return tool::SystemError(file, fs::exists(file, ec) ? EISDIR : ENOENT);
        const fs::path path = fs::absolute(file, ec);
        const fs::path folder = path.parent_path();
        // The data root is the parent of the file's folder, and the mount names just that folder.
        // For /a/sets/hero.FAs the root is /a, the mounted folder is "sets" and the set is loaded
        // as "hero.FAs".
        host::FilesSetDataRoot(folder.parent_path().string());
        files = FILESYS_init(64, 0, 64);
        ResourceManager::Reset();
        ResourceManager::SetAllocator(&g_files);
        mount = ResourceManager::MountFolder("animation", folder.filename().string().c_str(), &g_files);
        ResourceManager::WaitForLoads();
        AnimSys_SetPrintHook(LibraryText);
        if (!AnimSys_Init(&g_library, 0))
            return tool::Failure("the animation library cannot start");
        AnimSys_SetFileCategory("animation");
        // Starts as missing, so a load that fails without a refusal ends in "cannot be loaded".
        CFAnimSet::LoadStatus status = CFAnimSet::LoadStatus::kMissing;
        std::string why;
        g_loadText.clear();
        // Text printed during the load is held back until the outcome is known. On a refusal it is
        // dropped, as the tool's line carries the reason; otherwise it is passed on to standard
        // error below.
        AnimSys_SetPrintHook(KeepLoadText);
        set = CFAnimSet::Load(path.filename().string().c_str(), &status, &why);
        AnimSys_SetPrintHook(LibraryText);
        if (status == CFAnimSet::LoadStatus::kRefused && !set)
            return tool::Refused(file, why.empty() ? "not an animation set the library accepts" : why);
        std::fputs(g_loadText.c_str(), stderr);
        return set ? tool::kExitOk : tool::FileError(file, "cannot be loaded");
    }

    // Owned by the session and destroyed with it, so references into the set must not outlive the
    // session. Null until Open returns kExitOk.
    CFAnimSet* set = nullptr;

private:
    bool files = false;
    FolderMount* mount = nullptr;
};

// Compares ids, since a loaded group keeps only the id. The result is either a constant name or
// the caller's buffer, which must hold 16 bytes and live as long as the result is used.
const char* CodecText(std::uint32_t id, char* buffer)
{
    for (const char* name :
         {kCodecNoCompress3, kCodecNoCompressFrameSafe3, kCodecCEDHAT3, kCodecCEDHAT32, kCodecStreamed3})
        if (AnimSys_CodecId(name) == id)
            return name;
    std::snprintf(buffer, 16, "0x%08X", id);
    return buffer;
}

void PrintMask(const NodeBitSet* m, const char* kind)
{
    // An absent mask prints no line, while a mask with no bit set prints nodes=-, so the two can
    // be told apart.
    if (!m)
        return;
    std::string nodes;
    for (std::uint32_t i = 0; i < m->bitCount; ++i)
        if (m->Test(i))
            nodes += (nodes.empty() ? "" : ",") + std::to_string(i);
    Out("mask kind=%s bits=%u nodes=%s\n", kind, m->bitCount, nodes.empty() ? "-" : nodes.c_str());
}

void PrintTrack(std::uint32_t codec, std::uint32_t node, const KeyTrack& t)
{
    // These tracks have their keys in a separate stream, so only the slot, the frame count and the
    // static value can be printed.
    if (codec == AnimSys_CodecId(kCodecStreamed3))
    {
        Out("track node=%u slot=%u frames=%u static=%s\n", node, t.streamSlot, t.frameCount,
            V3(t.staticValue).c_str());
        return;
    }
    const bool ints = codec == AnimSys_CodecId(kCodecCEDHAT3) || codec == AnimSys_CodecId(kCodecCEDHAT32);
    std::string keys;
    for (std::uint32_t k = 0; k < t.keyCount; ++k)
    {
        // Without a frame table, key k belongs to frame k. Otherwise the table holds one byte or
        // two bytes per key, depending on frameWidth.
        const std::uint32_t frame =
            t.frames ? (t.frameWidth == 1 ? t.frames[k] : KeyTrack_U16(t.frames + 2 * k)) : k;
        std::string value;
        if (ints)
        {
            // Three 16-bit integers, 6 bytes per key, so key 2 starts at byte 12. They print as
            // stored; the scale is on the group line.
            const std::uint8_t* p = t.keys + 6 * k;
            value = std::to_string(KeyTrack_I16(p)) + "," + std::to_string(KeyTrack_I16(p + 2)) + "," +
                    std::to_string(KeyTrack_I16(p + 4));
        }
        else
        {
            // Three floats, 12 bytes per key, so key 2 starts at byte 24.
            const std::uint8_t* p = t.keys + 12 * k;
            value = V3(KeyTrack_F32(p), KeyTrack_F32(p + 4), KeyTrack_F32(p + 8));
        }
        // Keys are parted by ";" because "," already parts the components.
        keys += (k ? ";" : "") + std::to_string(frame) + ":" + value;
    }
    Out("track node=%u keys=%s", node, keys.c_str());
    if (codec == AnimSys_CodecId(kCodecCEDHAT32))
        Out(" frames16=%d", t.frameWidth == 2 ? 1 : 0);
    Out("\n");
}

// Prints the list in the form the flag directive of a description takes: "0:1,30:0", or "-" for an
// empty one.
std::string FlagKeys(std::uint16_t n, const std::uint8_t* values, const std::uint8_t* frames)
{
    if (n == 0)
        return "-";
    std::string s;
    for (std::uint32_t k = 0; k < n; ++k)
        s += (k ? "," : "") + std::to_string(KeyTrack_U16(frames + 2 * k)) + ":" + std::to_string(values[k]);
    return s;
}

void PrintAnim(const CFAnimSet& set, std::uint32_t index)
{
    // The reference requires index to be below the set's animation count; Info's loop sees to
    // that.
    const CFModelAnim& a = *set.GetModelAnim(index);
    Vec3 total;
    a.GetTotalRootMotion(total);
    // Bit 0 of the flags marks static root motion, and is read only when there is root motion at
    // all.
    const char* root = !a.HasRootMotion() ? "none" : (a.rootMotion.flags & 1u) ? "static" : "keys";
    Out("anim index=%u name=%s first=%u last=%u rate=%s streamed=%d bounds=%s,%s root=%s total=%s\n", index,
        OrDash(a.name.Get()), a.firstFrame, a.lastFrame, G(a.frameRate).c_str(), a.weightsStreamed ? 1 : 0,
        V3(a.boundsMin).c_str(), V3(a.boundsMax).c_str(), root, V3(total).c_str());
    // Indexed by mask kind, so it needs a name for each of the kMaskKinds kinds, in the same
    // order.
    static const char* const kMasks[] = {"rotation", "translation", "scale", "any", "weights", "flags"};
    for (int k = 0; k < kMaskKinds; ++k)
        PrintMask(a.masks.sets[k], kMasks[k]);
    static const char* const kGroups[] = {"rotation", "translation", "scale"};
    for (int g = 0; g < kGroupCount; ++g)
    {
        const KeyTrackGroup& group = a.groups[g];
        // One buffer per group is enough, as its text is printed at once.
        char buffer[16];
        Out("group kind=%s codec=%s tracks=%u scale=%s\n", kGroups[g], CodecText(group.codecId, buffer),
            group.TrackCount(), G(a.quant[g].scale).c_str());
        for (std::uint32_t i = 0; i < group.TrackCount(); ++i)
            PrintTrack(group.codecId, group.nodeIndices.data[i], group.tracks[i]);
    }
    for (std::uint32_t i = 0; i < a.m_aTriggerLists.count; ++i)
    {
        const TriggerList& t = *a.m_aTriggerLists[i];
        // The list head carries the first time itself; the linked nodes hold only the later ones.
        std::string times = G(t.time);
        for (const TriggerNode* n = t.next; n; n = n->next)
            times += "," + G(n->time);
        Out("trigger node=%s name=%s times=%s\n", OrDash(t.node.Get()), OrDash(t.name.Get()), times.c_str());
    }
    for (const VisibilityEntry& v : a.visibilityTracks)
    {
        std::string frames;
        for (std::uint32_t k = 0; k < v.keyCount; ++k)
            frames += (k ? "," : "") + std::to_string(KeyTrack_U16(v.frames + 2 * k));
        Out("visibility node=%u frames=%s\n", v.node, frames.empty() ? "-" : frames.c_str());
    }
    for (const WeightEntry& e : a.weightTracks)
        for (std::uint32_t i = 0; i < e.itemCount; ++i)
        {
            // An entry owns a run of the shared item array: firstItem 4 with itemCount 2 means
            // items 4 and 5.
            const WeightItem& it = a.weightItems[e.firstItem + i];
            if (a.weightsStreamed)
            {
                Out("weight node=%u index=%u slot=%u frames=%u\n", e.node, it.index, it.slot, it.frameCount);
                continue;
            }
            std::string keys;
            for (std::uint32_t k = 0; k < it.keyCount; ++k)
            {
                std::string item;
                // From version 10 values are bytes, with the frames in a table of their own, one
                // or two bytes wide. Earlier versions use 8-byte records of a 32-bit frame and a
                // float, so key 3 has its frame at byte 24 and its value at byte 28.
                if (a.dataVersion >= 10)
                    item =
                        std::to_string(it.frameWidth == 1 ? it.frames[k] : KeyTrack_U16(it.frames + 2 * k)) +
                        ":" + std::to_string(it.keys[k]);
                else
                    item = std::to_string(KeyTrack_U32(it.keys + 8 * k)) + ":" +
                           G(KeyTrack_F32(it.keys + 8 * k + 4));
                keys += (k ? "," : "") + item;
            }
            Out("weight node=%u index=%u keys=%s\n", e.node, it.index, keys.empty() ? "-" : keys.c_str());
        }
    for (const FlagEntry& f : a.flagTracks)
        Out("flag node=%u ida=%u keysa=%s idb=%u keysb=%s\n", f.node, f.idA,
            FlagKeys(f.countA, f.valuesA, f.framesA).c_str(), f.idB,
            FlagKeys(f.countB, f.valuesB, f.framesB).c_str());
    if (a.HasRootMotion())
    {
        std::string keys;
        for (std::uint32_t k = 0; k < a.rootMotion.keyCount; ++k)
        {
            // Each key takes 16 bytes: a 32-bit frame, then X, Y and Z as floats at offsets 4, 8
            // and 12.
            const std::uint8_t* p = a.rootMotion.keys + 16 * k;
            keys += (k ? ";" : "") + std::to_string(KeyTrack_U32(p)) + ":" +
                    V3(KeyTrack_F32(p + 4), KeyTrack_F32(p + 8), KeyTrack_F32(p + 12));
        }
        Out("root static=%d keys=%s\n", (a.rootMotion.flags & 1u) ? 1 : 0, keys.c_str());
    }
}

int Info(const tool::Args& args)
{
    Session session;
    // A nonzero status has already been reported by Open. Returning it here runs the session's
    // destructor, which cleans up what was started.
    if (const int status = session.Open(args.operands[0]))
        return status;
    const CFAnimSet& set = *session.set;
    Vec3 sv;
    set.GetSetVector(sv);
    // A set without a name table counts as having no nodes, so the loop below never touches the
    // null pointer.
    const std::uint32_t nodes = set.m_paNodeNames ? set.m_paNodeNames->count : 0;
    Out("set name=%s version=%u anims=%u nodes=%u setvector=%s\n", OrDash(set.name.Get()),
        set.GetDataVersion(), set.GetModelAnimCount(), nodes, V3(sv).c_str());
    for (std::uint32_t i = 0; i < nodes; ++i)
        Out("node index=%u name=%s\n", i, OrDash((*set.m_paNodeNames)[i].Get()));
    for (std::uint32_t i = 0; i < set.GetModelAnimCount(); ++i)
        PrintAnim(set, i);
    return tool::kExitOk;
}

// 1 + the highest node any group or list of the animation names, at most 256.
std::uint32_t NodesUsed(const CFModelAnim& a)
{
    // Keeps the highest node plus one, so that 0 can mean "no node": nodes 0 and 17 give 18.
    std::uint32_t m = 0;
    auto use = [&m](std::uint32_t n) { m = std::max(m, n + 1); };
    for (const KeyTrackGroup& g : a.groups)
        for (std::uint32_t i = 0; i < g.TrackCount(); ++i)
            use(g.nodeIndices.data[i]);
    for (const VisibilityEntry& v : a.visibilityTracks)
        use(v.node);
    for (const WeightEntry& w : a.weightTracks)
        use(w.node);
    for (const FlagEntry& f : a.flagTracks)
        use(f.node);
    // Lists can name nodes beyond the table. The limit keeps Decode's loop within its arrays of
    // kAnimMaxNodes values.
    return std::min<std::uint32_t>(m, kAnimMaxNodes);
}

// Evaluates one animation at each time and prints all it drives. It reads --anim and --times
// without a null check, so it must be entered through DecodeChecked. The options are checked
// before the library is started.
int Decode(const tool::Args& args)
{
    const std::string& animText = *args.Value("--anim");
    std::vector<float> times;
    for (std::size_t start = 0;;)
    {
        const std::size_t comma = args.Value("--times")->find(',', start);
        // For the last item comma is npos, and the length passed is then longer than the text
        // left, so substr takes the rest. "0,7.5" gives "0" and then "7.5".
        const std::string item = args.Value("--times")->substr(start, comma - start);
        double t;
        if (!tool::ParseDouble(item, &t) || t < 0.0 || t > 1e9)
            return tool::BadValue("--times", *args.Value("--times"), "times T[,T...] in frames, 0 or more");
        times.push_back(static_cast<float>(t));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // 0 stands for "not given", which is why a typed 0 is refused.
    std::uint64_t nodesWanted = 0;
    if (const std::string* n = args.Value("--nodes"))
        if (!tool::ParseUnsigned(*n, kAnimMaxNodes, &nodesWanted) || nodesWanted == 0)
            return tool::BadValue("--nodes", *n, "a node count 1..256");

    Session session;
    if (const int status = session.Open(args.operands[0]))
        return status;
    const CFAnimSet& set = *session.set;
    std::uint32_t index = 0;
    // "#3" picks the fourth animation by index, which also reaches animations without a name. A
    // name that itself begins with "#" can therefore be picked only by index.
    if (!animText.empty() && animText[0] == '#')
    {
        std::uint64_t i;
        if (!tool::ParseUnsigned(animText.substr(1), 0xFFFFFFFFu, &i) || i >= set.GetModelAnimCount())
            return tool::UsageError("--anim " + animText + ": " + args.operands[0] +
                                    " has no such model animation");
        index = static_cast<std::uint32_t>(i);
    }
    else if (!set.FindModelAnimByName(animText.c_str(), &index))
        return tool::UsageError("--anim " + animText + ": " + args.operands[0] +
                                " has no model animation of that name");
    const CFModelAnim& a = *set.GetModelAnim(index);
    const std::uint32_t m = nodesWanted ? static_cast<std::uint32_t>(nodesWanted) : NodesUsed(a);

    // The tool's control: 256 nodes, each carrying 1 + its highest weight index.
    AnimNodeArrayControl control(kAnimMaxNodes);
    for (const WeightEntry& e : a.weightTracks)
        for (std::uint32_t i = 0; i < e.itemCount; ++i)
        {
            AnimationNode* node = control.GetNode(e.node);
            // Weight index 5 needs six weights. The count is only ever raised, so items 0, 5 and 2
            // leave the node with six, whatever their order.
            const std::uint32_t want = a.weightItems[e.firstItem + i].index + 1u;
            if (node && node->GetWeightCount() < want)
            {
                node->SetWeightCount(want);
            }
        }
    // Rotation, translation and scale values by node, in the same order as the animation's groups.
    std::vector<Vec3> out[3];
    NodeBitSet* visible = NodeBitSet_New(kAnimMaxNodes);
    Out("anim index=%u name=%s\n", index, OrDash(a.name.Get()));
    const float one[] = {1.0f};
    for (float t : times)
    {
        // Every time starts from zeroed values, cleared written marks and all nodes visible, so
        // its lines do not depend on the time evaluated before it.
        for (auto& o : out)
            o.assign(kAnimMaxNodes, Vec3{});
        AnimSys_ClearNodeWritten();
        if (visible)
            visible->SetAll();
        a.Evaluate(out[0], out[1], out[2], visible, {}, t, kBlendReplace, one, nullptr, nullptr, nullptr,
                   nullptr);
        Out("t=%s\n", G(t).c_str());
        for (std::uint32_t n = 0; n < m; ++n)
        {
            std::string cols[3];
            for (int g = 0; g < 3; ++g)
            {
                // A node without a track in this group prints "-", because its zeroed value would
                // look like a real result.
                bool has = false;
                for (std::uint32_t i = 0; i < a.groups[g].TrackCount(); ++i)
                    has = has || a.groups[g].nodeIndices.data[i] == n;
                cols[g] = has ? V3(out[g][n]) : "-";
            }
            Out("node=%u rotation=%s translation=%s scale=%s visible=%d\n", n, cols[0].c_str(),
                cols[1].c_str(), cols[2].c_str(), visible && visible->Test(n) ? 1 : 0);
        }
        // The reset comes first so that a weight from the previous time cannot show up in this
        // one.
        a.ResetWeights(&control, {});
        a.ApplyWeightKeys(&control, {}, t, kBlendReplace, 1.0f, nullptr, set.GetDataVersion());
        for (const WeightEntry& e : a.weightTracks)
            for (std::uint32_t i = 0; i < e.itemCount; ++i)
            {
                const WeightItem& it = a.weightItems[e.firstItem + i];
                AnimationNode* node = control.GetNode(e.node);
                // Null when the control has no such node or weight; the line is still printed,
                // with "-" as its value.
                const float* w = node ? node->GetWeight(it.index) : nullptr;
                Out("weight node=%u index=%u value=%s\n", e.node, it.index, w ? G(*w).c_str() : "-");
            }
        // Emptied so that the loop below prints only what ReportFlagKeys adds for this time.
        control.flags.clear();
        a.ReportFlagKeys(&control, t);
        for (const auto& f : control.flags)
            if (f.isByte)
                Out("flag node=%u id=%u byte=%u\n", f.node, f.id, f.byte);
            else
                Out("flag node=%u id=%u value=%s\n", f.node, f.id, G(f.value).c_str());
        if (a.HasRootMotion())
        {
            Vec3 r;
            // Asked from frame 0 each time, not from the previous time in the list, so the order
            // of --times does not matter.
            a.GetRootMotion(0.0f, t, false, r);
            Out("root=%s\n", V3(r).c_str());
        }
    }
    NodeBitSet_Delete(visible);
    return tool::kExitOk;
}

int Pack(const tool::Args& args)
{
    const std::string& specFile = args.operands[0];
    std::vector<std::uint8_t> source;
    if (!tool::ReadWholeFile(specFile, &source))
        return tool::SystemError(specFile, errno);
    const std::string text(source.begin(), source.end());
    AnimSetDesc desc;
    std::string error;
    // The parser's error already begins with the line number, so it follows the colon directly and
    // reads SPEC:LINE: reason. The writer's error below has no line and gets a blank.
    if (!AnimSetDescParse(text, &desc, &error))
        return tool::Failure(specFile + ":" + error, tool::kExitUsage);
    std::vector<std::uint8_t> bytes;
    if (!AnimSetWrite(desc, &bytes, &error))
        return tool::Failure(specFile + ": " + error, tool::kExitUsage);
    const std::string& outFile = *args.Value("--out");
    // Reached only when the whole set has been built in memory, so a faulty description leaves an
    // existing output file as it was.
    if (!host::FilesAtomicReplace(outFile, bytes.data(), bytes.size()))
        return tool::SystemError(outFile, host::FilesLastError());
    return tool::kExitOk;
}

int Codecs(const tool::Args& args)
{
    // Ids for given names are printed without starting the library; only the registry listing
    // below needs it running.
    if (!args.operands.empty())
    {
        for (const std::string& name : args.operands)
            Out("id=0x%08X name=%s\n", AnimSys_CodecId(name.c_str()), name.c_str());
        return tool::kExitOk;
    }
    AnimSys_SetPrintHook(LibraryText);
    if (!AnimSys_Init(&g_library, 0))
        return tool::Failure("the animation library cannot start");
    std::uint32_t i = 0;
    for (const DecompressorInfo& r : CDecompressionManager::Records())
    {
        // Room for the hexadecimal form, which CodecText uses for an id that matches none of its
        // names.
        char buffer[16];
        Out("index=%u id=0x%08X name=%s\n", i++, r.id, CodecText(r.id, buffer));
    }
    AnimSys_Shutdown();
    AnimSys_SetPrintHook(nullptr);
    return tool::kExitOk;
}

const tool::Option kDecodeOptions[] = {
    {"--anim", "NAME|#INDEX", "the model animation, by name (any case) or index"},
    {"--times", "T[,T...]", "evaluation times in frames, in order"},
    {"--nodes", "N", "print nodes 0..N-1 (default: 1 + the highest node the animation names)"},
};
const tool::Option kPackOptions[] = {
    {"--out", "FILE.FAs", "the set file to write"},
};

// Turns a missing option into a usage error before Decode dereferences both values.
int DecodeChecked(const tool::Args& args)
{
    if (!args.Value("--anim") || !args.Value("--times"))
        return tool::UsageError("decode needs --anim and --times");
    return Decode(args);
}

// Pack reads --out only after parsing and building the set, so its absence is caught here first.
int PackChecked(const tool::Args& args)
{
    if (!args.Value("--out"))
        return tool::UsageError("pack needs --out FILE.FAs");
    return Pack(args);
}

// The two numbers after the options are the fewest and the most operands, with -1 for no limit.
// Info, Decode, Pack and AnimStream read operands[0] without a check and rely on the 1 here.
const tool::Command kCommands[] = {
    {"codecs", "[NAME...]", "the codec registry in record order, or the id of each NAME", {}, 0, -1, Codecs},
    {"info", "FILE.FAs", "every field of a set, as the library loaded it", {}, 1, 1, Info},
    {"decode", "FILE.FAs", "evaluates one model animation at each time", kDecodeOptions, 1, 1, DecodeChecked},
    {"pack", "SPEC", "writes a set from a text description", kPackOptions, 1, 1, PackChecked,
     "SPEC: one directive per line (\"#\" starts a comment): version V, set NAME, node NAME,\n"
     "setvector X Y Z, anim NAME FIRST LAST RATE, group KIND CODEC [SCALE], track NODE F:X,Y,Z ...,\n"
     "stream NODE SLOT FRAMES X,Y,Z, visibility NODE F ..., weight NODE INDEX F:B ...,\n"
     "weightstream NODE INDEX SLOT FRAMES, flag NODE IDA KEYSA IDB KEYSB, root static|keys F:X,Y,Z ...,\n"
     "trigger NODE NAME T ..., bounds X0 Y0 Z0 X1 Y1 Z1. A line error exits 2 with SPEC:LINE: reason."},
    {"pack-stream", "", "writes a streamed animation (SFA0) with the pattern key (s, r, 1000 s + r)",
     kPackStreamOptions, 0, 0, AnimPackStream, "Prints: stream slots=N frames=F start=D record=R bytes=S."},
    {"stream", "FILE.sfa", "seeks a streamed animation to each time and prints its window", kStreamOptions, 1,
     1, AnimStream,
     "For each time: time T ok=0|1 first=W next=N reads=R seeks=S, then for each slot and frames\n"
     "trunc(T) and trunc(T) + 1: slot S frame K record REC X Y Z, or slot S frame K none.\n"
     "A header the reader refuses exits 1 before any time line."},
};

} // namespace

int AnimToolMain(int argc, char** argv)
{
    // The game code's messages (a folder's warnings among them) go to standard error; standard
    // output is the command's result.
    PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, [](int, const char* text) { std::fputs(text, stderr); });
    // The table takes a single list, so the commands of all modules are copied into one, with
    // those of this file first. The vector has to live until RunTool returns.
    std::vector<tool::Command> commands(std::begin(kCommands), std::end(kCommands));
    for (const tool::Command& c : AnimPlayCommands())
        commands.push_back(c);
    for (const tool::Command& c : AnimModelCommands())
        commands.push_back(c);
    for (const tool::Command& c : AnimFlyerCommands())
        commands.push_back(c);
    const tool::ToolTable table = {
        "animtool",
        "Packs animation sets (.FAs), skeleton images (.SKL) and trigger files (.BTF) from text\n"
        "descriptions, lists and decodes them through the animation library's own load paths, and\n"
        "plays sets on a skeleton. Numbers print with %.9g; \"-\" stands for none.",
        commands,
    };
    return tool::RunTool(table, argc, argv);
}
