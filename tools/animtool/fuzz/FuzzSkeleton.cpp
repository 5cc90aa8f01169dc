// libFuzzer target: a skeleton image through the ".SKL" handler's checks, then, for an image it
// takes, the node tree, its world matrices and a model control bound to it, posed by a short
// playback. Nothing may read outside the input or recurse without end.
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Memory/MallocMemory.h"

#include <vector>

namespace
{
MallocMemory g_memory;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    AnimSys_SetPrintHook([](const char*) {});
    if (!AnimSys_Init(&g_memory, 0))
        return 0;
    // A copy of exactly the input's size, so a read past its end is caught.
    std::vector<std::uint8_t> file(data, data + size);
    SkeletonImageHandler& handler = SkeletonImageHandler::Get();
    const auto n = static_cast<std::uint32_t>(file.size());
    if (handler.Matches(file.data(), n) && handler.Relocate(file.data(), n, file.data(), 0) &&
        handler.OnLoad(file.data(), n))
    {
        const SkeletonImage image(file);
        AnimationNode** nodes = AnimationNode::CreateNodes(image);
        if (nodes)
        {
            AnimationNode::UpdateWorldMatrices(nodes[0]);
            AnimationNode::FreeNodes(nodes, image.NodeCount());
        }
        image.FindNode(image.RootOffset(), "Head");
        AnimationModelControl control;
        if (control.BindSkeleton(image))
        {
            std::uint32_t layer, channel;
            control.state.CreateLayer(&layer, control.triggerManager, "L", kAnimNullHandle);
            control.state.Layer(layer)->CreateChannel(&channel, "C");
            control.Update(0.25f);
            AnimationNode::UpdateWorldMatrices(control.root);
        }
    }
    AnimSys_Shutdown();
    return 0;
}
