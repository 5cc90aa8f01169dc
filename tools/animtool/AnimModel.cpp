#include "AnimModel.h"

#include "AnimFolder.h"
#include "ToolArgs.h"
#include "ToolMessages.h"
#include "datawriters/ModelWriter.h"

#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Host/Files.h"
#include "Memory/MallocMemory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

MallocMemory g_memory;

// The nodes of a loaded image as the body writer takes them: parent indices, bind matrices
// and weight carriers. False with the reason when the image has no tree.
bool ModelFromImage(const SkeletonImage& image, ModelDesc* out, std::string* why)
{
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
    if (!fs::is_regular_file(file, ec))
        return tool::SystemError(file, fs::exists(file, ec) ? EISDIR : ENOENT);
    const fs::path path = fs::absolute(file, ec);
    std::vector<std::uint8_t> bytes;
    ModelFacts facts;
    {
        Folder folder;
        if (!folder.Open(path.parent_path(), &g_memory))
            return tool::kExitFailed;
        KeepRequest request;
        ResourceManager::SubmitRequest(&request, "animation", path.filename().string().c_str());
        if (!request.data)
            return tool::Refused(file, "not a skeleton image the handler accepts");
        const SkeletonImage image({static_cast<const std::uint8_t*>(request.data), request.size});
        ModelDesc desc;
        std::string why;
        if (!ModelFromImage(image, &desc, &why) || !ModelWrite(desc, &bytes, &facts, &why))
            return tool::Refused(file, why);
    }
    if (!host::FilesAtomicReplace(*outFile, bytes.data(), bytes.size()))
        return tool::SystemError(*outFile, host::FilesLastError());
    std::printf("model bones=%u vertices=%u indices=%u bytes=%u\n", facts.bones, facts.vertices,
                facts.indices, facts.bytes);
    return tool::kExitOk;
}

const tool::Option kModelOptions[] = {{"--out", "FILE.FPM", "the body to write"}};

const tool::Command kModelCommands[] = {
    {"model", "SKELETON.skl", "writes the skinned body (.FPM) of a skeleton, one box per bone", kModelOptions,
     1, 1, Model,
     "The skeleton loads through the game's skeleton handler from its folder. Prints\n"
     "\"model bones=B vertices=V indices=I bytes=S\", B the bones that got a box. A skeleton the\n"
     "handler refuses exits 1 and writes nothing."},
};

} // namespace

std::span<const tool::Command> AnimModelCommands()
{
    return kModelCommands;
}
