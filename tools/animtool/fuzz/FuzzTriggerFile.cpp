// libFuzzer target: a trigger file through CFTriggerFile's load, bound to a small set on a
// control whose nodes the lists may name, then played across two layers so that the merged
// triggers are accepted, timed and fired. Nothing may read outside the input.
#include "GameUpdate/Animation/AnimSys/Code/AnimNodeArrayControl.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/TriggerFile.h"
#include "Memory/MallocMemory.h"
#include "datawriters/AnimSetWriter.h"

#include <string>
#include <vector>

namespace
{

// Passed to AnimSys_Init for each input; it sits at file scope so that one instance outlives every
// run in the process.
MallocMemory g_memory;

// Two animations "Walk" and "Run" of 30 and 45 frames over four named nodes.
const std::vector<std::uint8_t>& SetBytes()
{
    // Built on the first call and kept, so the set is the same for each input and only the trigger
    // file varies.
    static const std::vector<std::uint8_t> bytes = []
    {
        AnimSetDesc s;
        s.nodes = {"Root", "Hip", "Knee", "Foot"};
        s.hasNodeNames = true;
        for (const char* name : {"Walk", "Run"})
        {
            AnimDesc a;
            a.name = name;
            // The name's first letter picks the length, and the track's last key below takes the
            // same frame so that it spans the whole animation.
            a.lastFrame = name[0] == 'W' ? 30 : 45;
            a.groups[1].codec = kAnimCodecNoCompressFrameSafe3;
            a.groups[1].tracks.push_back({});
            // Node 1 is "Hip" in the list above.
            a.groups[1].tracks.back().node = 1;
            a.groups[1].tracks.back().keys = {{0, {0, 0, 0}}, {a.lastFrame, {1, 0, 0}}};
            s.anims.push_back(a);
        }
        std::vector<std::uint8_t> out;
        std::string error;
        AnimSetWrite(s, &out, &error);
        return out;
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    AnimSys_SetPrintHook([](const char*) {});
    if (!AnimSys_Init(&g_memory, 0))
        return 0;
    std::vector<std::uint8_t> file(data, data + size);
    CFTriggerFile* triggers = CFTriggerFile::LoadFromBytes(file, "fuzz.BTF");
    CFAnimSet* set = CFAnimSet::LoadFromBytes(SetBytes(), "fuzz.FAs");
    // The playback needs both; if either load gave null, only the teardown at the end runs.
    if (triggers && set)
    {
        static const char* const kNames[] = {"Root", "Hip", "Knee", "Foot"};
        AnimNodeArrayControl control(4);
        // The names follow the order of the set's node list, so index 1 is "Hip" on both sides.
        for (std::uint32_t i = 0; i < 4; ++i)
            control.GetNode(i)->name = kNames[i];
        control.state.CreateMasks(4);
        control.BindAnimSet(set, true);
        // The control already holds the set here, and the triggers are bound against that same
        // set.
        triggers->BindTo(&control, set);
        std::uint32_t low, high, c0, c1;
        control.state.CreateLayer(&low, control.triggerManager, "Low", kAnimNullHandle);
        control.state.CreateLayer(&high, control.triggerManager, "High", kAnimNullHandle);
        control.state.Layer(high)->mode = 2;
        control.state.Layer(high)->weight = 0.5f;
        control.state.Layer(low)->CreateChannel(&c0, "C");
        control.state.Layer(high)->CreateChannel(&c1, "C");
        control.PlayAnim(c0, control.FindAnim("Walk"), 0, 1.0f, nullptr, nullptr, "STOP");
        control.PlayAnim(c1, control.FindAnim("Run"), AnimEntry::kLoop, 1.0f, nullptr, nullptr, nullptr);
        // Twelve updates of 0.125 advance the clock by 1.5 in all. The low channel was started
        // with "STOP", so it is resumed after each update.
        for (int k = 0; k < 12; ++k)
        {
            control.Update(0.125f);
            control.ResumeChannel(c0);
        }
        // The control goes before the triggers and the set it was bound to are destroyed.
        control.Shutdown();
    }
    CFTriggerFile::Destroy(triggers);
    CFAnimSet::Destroy(set);
    AnimSys_Shutdown();
    return 0;
}
