#include "Gameplay/Team/ControlStateSet.h"

namespace
{

CControlStateSet g_sets[2];
CControlStateSet* g_current = nullptr;

} // namespace

void CControlStateSet::MakeCurrent()
{
    g_current = this;
}

CControlStateSet* ControlStateSet_Get(std::int32_t index)
{
    return &g_sets[index == 1 ? 1 : 0];
}

CControlStateSet* ControlStateSet_Current()
{
    return g_current;
}
