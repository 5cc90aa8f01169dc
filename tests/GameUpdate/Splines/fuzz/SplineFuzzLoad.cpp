// Spline files through the checked reader: a file the check accepts is loaded, every spline is
// flown on each lane with both poses for a lap and a half, read at odd times and started behind
// itself, then the file is unloaded and the paths must have moved to the fallback.
#include "GameUpdate/Splines/CSpline.h"
#include "GameUpdate/Splines/SplinePath.h"
#include "Memory/MallocMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    // The buffer the resource manager would hold: exactly the file's bytes.
    std::vector<std::uint8_t> file(data, data + size);
    MallocMemory memory;
    CSplineList list;
    list.SetMemory(&memory);
    const SplineKey fallbackKeys[2] = {{0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 1}, {1.0f, 0.0f, 0.0f, 1, 0, 0, 0, 1}};
    CSpline* fallback = CSpline::Create(fallbackKeys, 2, &list, 1.0f);
    if (!list.LoadFile(file.empty() ? nullptr : file.data(), static_cast<std::uint32_t>(file.size()),
                       nullptr))
        return 0;
    // The first eight of the file's splines, so one input stays quick.
    std::vector<SplinePath> paths(2 * 4 * 8);
    std::size_t used = 0;
    for (CSplineList::Node* n = list.head->next; n && used < paths.size(); n = n->next)
        for (std::uint8_t lane = 0; lane < 4; ++lane)
            for (std::uint32_t flags : {2u, 4u})
            {
                SplinePath& p = paths[used++];
                p.Init(n->spline, flags, -3.5f, lane + 1, lane);
                p.speed = 0.75f;
                const std::uint32_t ticks = n->spline->keyCount * 3 / 2 + 2;
                for (std::uint32_t t = 0; t < ticks && t < 600; ++t)
                    p.Advance();
                Vec4 pos;
                Quat q;
                for (float t : {-1e9f, -0.5f, 0.5f, 1e9f})
                    p.Evaluate(t, &pos, &q);
                p.FindLevelSection(3, 0.2f, lane & 1);
                SplinePath behind;
                behind.StartFrom(&p, -7.0f, 2, lane);
                behind.Advance();
            }
    list.RemoveByOwner(file.data());
    for (std::size_t i = 0; i < used; ++i)
        if (paths[i].current != fallback)
            std::abort();
    return 0;
}
