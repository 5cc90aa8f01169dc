// libFuzzer target: an animation set file through CSerialiser::Open + Reconstruct (the
// library's in-memory load), then every animation evaluated, weighted and flagged at a few
// times. Nothing may read outside the input or the library's own buffers.
#include "GameUpdate/Animation/AnimSys/Code/AnimNodeArrayControl.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "Memory/IMemory.h"

#include <cstdlib>
#include <vector>

namespace
{

class MallocMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size ? size : 1); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

MallocMemory g_memory;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    AnimSys_SetPrintHook([](const char*) {});
    if (!AnimSys_Init(&g_memory, 0))
        return 0;
    // The file is copied so a read past its end lands outside an exact-size allocation.
    std::vector<std::uint8_t> file(data, data + size);
    CFAnimSet* set = CFAnimSet::LoadFromBytes(file, "fuzz.FAs");
    if (set)
    {
        std::vector<Vec3> r(256), t(256), s(256);
        NodeBitSet* visible = NodeBitSet_New(256);
        AnimNodeArrayControl control(8);
        for (std::uint32_t n = 0; n < 8; ++n)
            control.GetNode(n)->SetWeightCount(2);
        for (std::uint32_t a = 0; a < set->GetModelAnimCount(); ++a)
            for (float time : {0.0f, 0.5f, 7.25f, 255.5f, 70000.0f})
            {
                const CFModelAnim* anim = set->GetModelAnim(a);
                AnimSys_ClearNodeWritten();
                anim->Evaluate(r, t, s, visible, {}, time, kBlendReplace, {}, nullptr, nullptr, nullptr,
                               nullptr);
                anim->ResetWeights(&control, {});
                anim->ApplyWeightKeys(&control, {}, time, kBlendReplace, 1.0f, nullptr,
                                      set->GetDataVersion());
                anim->ReportFlagKeys(&control, time);
                Vec3 v;
                anim->GetRootMotion(0.0f, time, false, v);
            }
        NodeBitSet_Delete(visible);
        CFAnimSet::Destroy(set);
    }
    AnimSys_Shutdown();
    return 0;
}
