/*
 * Implements two animtool commands over skeleton files, both loading through a Folder and sharing
 * one heap. The model command checks a skeleton, turns its nodes into a body description and
 * replaces the output file only once the whole body is built. The pose command creates one model
 * in the animation-object manager, steps it tick by tick, applies the options between the update
 * passes and the pose pass, and prints the poses an event subscriber caught. Each command reports
 * wrong use before it opens the folder.
 */
#include "AnimModel.h"

#include "AnimFolder.h"
#include "ToolArgs.h"
#include "ToolMessages.h"
#include "datawriters/ModelWriter.h"

#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Host/Files.h"
#include "Memory/MallocMemory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Has static lifetime, so it outlives the Folder and everything else the commands allocate from
// it.
MallocMemory g_memory;

// The nodes of a loaded image as the body writer takes them: parent indices, bind matrices
// and weight carriers. False with the reason when the image has no tree.
bool ModelFromImage(const SkeletonImage& image, ModelDesc* out, std::string* why)
{
    // Null has two causes, told apart by HasTree: an image with a tree can only have failed for
    // lack of memory.
    AnimationNode** nodes = AnimationNode::CreateNodes(image);
    if (!nodes)
    {
        *why = image.HasTree() ? "out of memory" : "the skeleton has no node tree";
        return false;
    }
    const std::uint32_t count = image.NodeCount();
    out->nodes.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        ModelBoneDesc& b = out->nodes[i];
        // Parents are stored as indices, with -1 for a root, so the description holds no pointer
        // into the nodes freed below.
        b.parent = nodes[i]->parent ? static_cast<int>(nodes[i]->parent->index) : -1;
        std::memcpy(b.local, &nodes[i]->bindPose.m[0][0], sizeof(b.local));
        b.carrier = nodes[i]->weightCount != 0;
    }
    AnimationNode::FreeNodes(nodes, count);
    return true;
}

int Model(const tool::Args& args)
{
    const std::string& file = args.operands[0];
    const std::string* outFile = args.Value("--out");
    if (!outFile)
        return tool::UsageError("model needs --out FILE.FPM");
    std::error_code ec;
    // A directory gives EISDIR and a missing path ENOENT, before any library is started.
    if (!fs::is_regular_file(file, ec))
        return tool::SystemError(file, fs::exists(file, ec) ? EISDIR : ENOENT);
    // Checked here whatever its name: the folder hands a file of another extension over unchecked.
    if (const int status = CheckSkeletonFile(file))
        return status;
    const fs::path path = fs::absolute(file, ec);
    std::vector<std::uint8_t> bytes;
    ModelFacts facts;
    {
        // The scope ends the request first and the folder after it, since locals are destroyed in
        // reverse order. Only bytes and facts are carried out to the write.
        Folder folder;
        if (!folder.Open(path.parent_path(), &g_memory))
            return tool::kExitFailed;
        KeepRequest request;
        ResourceManager::SubmitRequest(&request, "animation", path.filename().string().c_str());
        // The data is read straight after the submit with no wait between, so a request still
        // empty at this point counts as refused.
        if (!request.data)
            return tool::Refused(file, "not a skeleton image the handler accepts");
        // Declared before image because the span given to image may point into it.
        std::vector<std::uint8_t> own;
        const SkeletonImage image(GivenFileBytes(request, file, &own));
        ModelDesc desc;
        std::string why;
        // ModelWrite runs only if the nodes were read, so why holds the reason of whichever step
        // failed first.
        if (!ModelFromImage(image, &desc, &why) || !ModelWrite(desc, &bytes, &facts, &why))
            return tool::Refused(file, why);
    }
    // Reached only with a complete body, so a refusal above leaves an existing output file
    // untouched.
    if (!host::FilesAtomicReplace(*outFile, bytes.data(), bytes.size()))
        return tool::SystemError(*outFile, host::FilesLastError());
    std::printf("model bones=%u vertices=%u indices=%u bytes=%u\n", facts.bones, facts.vertices,
                facts.indices, facts.bytes);
    return tool::kExitOk;
}

// The shortest text that reads back as the same float (0.01f prints as 0.01, where %.9g would
// print 0.00999999978).
std::string G(float v)
{
    // The shortest form of a float is far below 40 characters (-1.17549435e-38 takes 15), which is
    // why the conversion's error code is not looked at.
    char text[40];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream ss(text);
    // An empty part in the middle is kept but a trailing one is not: "1,,2" gives three parts,
    // "1,2," gives two and an empty text gives none.
    for (std::string p; std::getline(ss, p, ',');)
        parts.push_back(p);
    return parts;
}

// N comma-separated floats of an option; false after the wrong-use line.
bool Floats(const tool::Args& args, const char* option, std::size_t n, const char* wants, float* out)
{
    const std::string* text = args.Value(option);
    // An absent option counts as success and leaves out untouched, so a caller must have preset it
    // or must test for the option before reading it.
    if (!text)
        return true;
    const std::vector<std::string> parts = Split(*text);
    bool ok = parts.size() == n;
    for (std::size_t i = 0; ok && i < n; ++i)
    {
        double d = 0.0;
        // The range test keeps the narrowing to float from overflowing, and it also rejects NaN,
        // for which both comparisons are false.
        ok = tool::ParseDouble(parts[i], &d) && d >= -1e30 && d <= 1e30;
        out[i] = static_cast<float>(d);
    }
    if (!ok)
        tool::BadValue(option, *text, wants);
    return ok;
}

// The poses raised while a tick runs.
struct PoseCatcher
{
    // Copies the record, so it can be printed after the event is gone.
    void OnPose(AnimPoseEvent* e) { records.push_back(e->record); }
    std::vector<AnimPoseRecord> records;
};

void PrintPose(std::uint32_t tick, const AnimPoseRecord& r, const AnimationModel& model)
{
    std::printf(
        "pose %u nodes=%u radius=0x%08X weights=%d factor=%s actor=%u visible=%u box=%s,%s,%s,%s,%s,%s\n",
        tick, r.nodeCount, r.radius, r.weightCount, G(r.playbackFactor).c_str(), r.actorId, r.visible,
        G(r.box.min.x).c_str(), G(r.box.min.y).c_str(), G(r.box.min.z).c_str(), G(r.box.max.x).c_str(),
        G(r.box.max.y).c_str(), G(r.box.max.z).c_str());
    const AnimationModelControl* c = model.control;
    // The heading prints the record's own node count, while this limit keeps the loop inside the
    // fixed array.
    const std::uint32_t n = std::min<std::uint32_t>(r.nodeCount, AnimPoseRecord::kMaxNodes);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // Nodes that carry weights get no line, and the others keep their index: if only node 1 of
        // three has weights, the lines are numbered 0 and 2.
        if (c && i < c->nodeCount && c->nodes[i]->weightCount > 0)
            continue;
        const AnimPoseNode& p = r.nodes[i];
        std::printf("pose %u %u %s %s %s %s %s %s %s\n", tick, i, G(p.position.x).c_str(),
                    G(p.position.y).c_str(), G(p.position.z).c_str(), G(p.rotation.x).c_str(),
                    G(p.rotation.y).c_str(), G(p.rotation.z).c_str(), G(p.rotation.w).c_str());
    }
    for (std::int32_t j = 0; j < r.weightCount && j < AnimPoseRecord::kMaxWeights; ++j)
        std::printf("weight %u %d %s\n", tick, j, G(r.weights[j]).c_str());
}

int Pose(const tool::Args& args)
{
    const fs::path path = fs::absolute(fs::path(args.operands[0]));
    const fs::path folderPath = path.parent_path();
    std::error_code ec;
    fs::path ccd = folderPath;
    // Appends to the whole name instead of replacing an extension, so data/rider.v2 is looked for
    // as data/rider.v2.ccd. Only the folder or its .ccd is tested here; a bad skeleton shows up
    // later as bound=0.
    ccd += ".ccd";
    if (!fs::is_directory(folderPath, ec) && !fs::is_regular_file(ccd, ec))
        return tool::SystemError(args.operands[0], ENOENT);

    std::int32_t type = AnimationObjectControl::kProp;
    if (const std::string* t = args.Value("--type"))
        type = *t == "match"
                   ? AnimationObjectControl::kMatchFlyer
                   : (*t == "scene" ? AnimationObjectControl::kSceneFlyer : AnimationObjectControl::kProp);
    const std::string* anims = args.Value("--anims");
    const std::string* play = args.Value("--play");
    if (play && !anims)
        return tool::UsageError("--play needs --anims NAME.FAs");
    // Parsed as 64-bit but limited to what a 32-bit signed value holds, so the later casts lose
    // nothing.
    std::int64_t role = 0, actor = 0;
    if (args.Value("--role") && !tool::ParseSigned(*args.Value("--role"), -2147483647, 2147483647, &role))
        return tool::BadValue("--role", *args.Value("--role"), "a whole number");
    if (args.Value("--actor") && !tool::ParseSigned(*args.Value("--actor"), -1, 2147483647, &actor))
        return tool::BadValue("--actor", *args.Value("--actor"), "an actor id, -1 or more");
    // Only step has a default. The three arrays stay uninitialized without their option, so each
    // use below is guarded by the same args.Value test.
    float world[16], position[3], facing[3], step = AnimationObjectControl::kDefaultStep;
    if (!Floats(args, "--world", 16, "16 numbers M00,...,M33", world) ||
        !Floats(args, "--root-position", 3, "X,Y,Z", position) ||
        !Floats(args, "--root-facing", 3, "X,Y,Z", facing) ||
        !Floats(args, "--step", 1, "a step in ms", &step))
        return tool::kExitUsage;
    std::uint64_t ticks = 1;
    if (args.Value("--ticks") &&
        (!tool::ParseUnsigned(*args.Value("--ticks"), 1000000, &ticks) || ticks == 0))
        return tool::BadValue("--ticks", *args.Value("--ticks"), "1..1000000");
    std::vector<std::uint64_t> at;
    if (const std::string* list = args.Value("--at"))
        for (const std::string& k : Split(*list))
        {
            std::uint64_t v = 0;
            // The tick count is the upper limit, so --ticks has to be parsed first: with --ticks
            // 10, the list 3,11 is refused. Order and duplicates do not matter, as the list is
            // only searched.
            if (!tool::ParseUnsigned(k, ticks, &v) || v == 0)
                return tool::BadValue("--at", *list, "ticks K[,K...] from 1 to --ticks");
            at.push_back(v);
        }
    if (at.empty())
        at.push_back(ticks);

    Folder folder;
    if (!folder.Open(folderPath, &g_memory))
        return tool::kExitFailed;
    // The router gets its allocator and the event type before the subscription, and the
    // subscription is in place before the manager can raise a pose.
    Router::SetAllocator(&g_memory);
    Router::RegisterEventType<AnimPoseEvent>();
    PoseCatcher catcher;
    Router::Subscribe<AnimPoseEvent>(&catcher, &PoseCatcher::OnPose);
    AnimationObjectControl& manager = AnimationObjectControl::Get();
    manager.Init(&g_memory);
    manager.SetDefaultStep(step);
    const std::string skeleton = path.filename().string();
    // Both category names must match the one Folder::Open mounts. If no model comes back, the loop
    // does not run but the teardown still does.
    AnimationModel* model = manager.CreateModel(type, skeleton.c_str(), anims ? anims->c_str() : nullptr,
                                                "animation", "animation", false);
    bool played = false;
    for (std::uint64_t k = 1; k <= ticks && model; ++k)
    {
        // Cleared every tick, so what is printed at a tick was raised during that tick.
        catcher.records.clear();
        manager.UpdatePhase1();
        manager.UpdatePhase2();
        // The options are set again on every bound tick, after both update passes and before the
        // pose pass, so that this tick's pose is built with them.
        if (model->IsBound())
        {
            if (args.Value("--actor"))
                model->SetActorId(static_cast<std::int32_t>(actor));
            // The IsProp test is what makes the cast to PropModel valid; for match and scene
            // models --role and --world have no effect.
            if (args.Value("--role") && model->IsProp())
                static_cast<PropModel*>(model)->propRole = static_cast<std::int32_t>(role);
            if (args.Value("--world") && model->IsProp())
            {
                Matrix44 m;
                std::memcpy(&m.m[0][0], world, sizeof(world));
                static_cast<PropModel*>(model)->SetWorldMatrix(m);
            }
            if (args.Value("--root-position"))
                model->SetRootPosition(Vec3{position[0], position[1], position[2], 0.0f});
            if (args.Value("--root-facing"))
                model->SetRootFacing(Vec3{facing[0], facing[1], facing[2], 0.0f});
            // Issued once, at the first bound tick: a model bound at tick 3 starts the animation
            // there, and later ticks do not restart it.
            if (play && !played)
                model->PlayAnim(play->c_str(), 1, 1.0f, 0.0f, nullptr);
            played = true;
        }
        manager.UpdatePoses();
        // Unlisted ticks still run in full: --ticks 10 --at 3,7 advances the model ten times and
        // prints two blocks.
        if (std::find(at.begin(), at.end(), k) == at.end())
            continue;
        const bool bound = model->IsBound();
        std::printf("tick %llu bound=%d ready=%d\n", static_cast<unsigned long long>(k), bound ? 1 : 0,
                    model->IsReady() ? 1 : 0);
        if (!bound || !model->control)
            continue;
        for (std::uint32_t i = 0; i < model->control->nodeCount; ++i)
        {
            Matrix44 m;
            model->GetNodeWorldMatrix(static_cast<std::int32_t>(i), m);
            std::string line = "world " + std::to_string(k) + " " + std::to_string(i);
            // Walks the matrix as 16 consecutive floats, row by row, the same order --world takes.
            for (int e = 0; e < 16; ++e)
                line += " " + G((&m.m[0][0])[e]);
            std::printf("%s\n", line.c_str());
        }
        // Publishes by hand only if the pose pass raised nothing this tick, so a pose is not
        // printed twice. The event lands in the catcher, and the loop below prints it like any
        // other.
        if (catcher.records.empty() && args.Has("--publish"))
        {
            AABox box;
            AABox_Reset(box);
            std::uint32_t radius = 0;
            model->GetBoundsRadius(radius);
            model->GetBounds(box);
            model->control->PublishPose(static_cast<std::uint32_t>(model->actorId), box, radius,
                                        model->IsVisible(), manager.MatchView());
        }
        for (const AnimPoseRecord& r : catcher.records)
            PrintPose(static_cast<std::uint32_t>(k), r, *model);
    }
    std::fflush(stdout);
    // The manager goes first, while the catcher is still subscribed and the router still up. The
    // folder comes last, when its destructor runs on return.
    manager.Shutdown();
    Router::Unsubscribe<AnimPoseEvent>(&catcher, &PoseCatcher::OnPose);
    Router::Shutdown();
    return tool::kExitOk;
}

// The values offered for --type. Pose compares these names itself and treats whatever is not match
// or scene as prop, so a new kind needs a branch there too.
const char* const kTypes[] = {"prop", "match", "scene"};

const tool::Option kPoseOptions[] = {
    {"--anims", "NAME.FAs", "the model's animation set in FOLDER (default none)"},
    {"--play", "ANIM", "plays ANIM looping once the model is bound (needs --anims)"},
    {"--type", "KIND", "the model: prop, match or scene (default prop)", nullptr, kTypes},
    {"--role", "N", "the prop's role"},
    {"--actor", "N", "the model's actor id"},
    {"--world", "M00,...,M33", "the prop's world matrix (rows)"},
    {"--root-position", "X,Y,Z", "the root node's position"},
    {"--root-facing", "X,Y,Z", "the root node's facing direction"},
    {"--step", "MS", "the step of each tick (default 1000/24)"},
    {"--ticks", "N", "the number of ticks (default 1)"},
    {"--at", "K[,K...]", "the ticks printed (default the last)"},
    {"--publish", nullptr, "publishes the pose at the printed ticks as the pose pass would"},
};

const tool::Option kModelOptions[] = {{"--out", "FILE.FPM", "the body to write"}};

// Each command takes exactly one operand, which Model and Pose rely on when they read operands[0]
// without a check.
const tool::Command kModelCommands[] = {
    {"model", "SKELETON.skl", "writes the skinned body (.FPM) of a skeleton, one box per bone", kModelOptions,
     1, 1, Model,
     "The skeleton loads through the game's skeleton handler from its folder. Prints\n"
     "\"model bones=B vertices=V indices=I bytes=S\", B the bones that got a box. A skeleton the\n"
     "handler refuses exits 1 and writes nothing."},
    {"pose", "FOLDER/NAME.skl",
     "runs one model of the animation-object manager over ticks and prints its pose", kPoseOptions, 1, 1,
     Pose,
     "FOLDER (FOLDER.ccd, else the loose folder) is mounted as \"animation\". Each tick runs both update\n"
     "passes at --step, then, once the model is bound, sets its actor id, role, world matrix, root\n"
     "position and facing (those given; --play at the first such tick), then the pose pass. At each\n"
     "tick of --at: tick K bound=0|1 ready=0|1; when bound, world K I with 16 values per node; for a\n"
     "pose raised (or made by --publish): pose K nodes=N radius=0xR weights=W factor=F actor=A\n"
     "visible=V box=X0,Y0,Z0,X1,Y1,Z1, then pose K I PX PY PZ QX QY QZ QW per node without weights\n"
     "and weight K J V per weight. A skeleton the handler refuses stays bound=0."},
};

} // namespace

std::span<const tool::Command> AnimModelCommands()
{
    // The span refers to a static table, so it stays valid for the whole run.
    return kModelCommands;
}
