/*
 * Holds the two state sets, the two computer records and the pointers that tell running states
 * which set and context they belong to. A run installs the pointers, updates one root, which works
 * down its own chain, and puts the old pointers back on the way out.
 */
#include "Gameplay/Team/ControlStateSet.h"

CControlStateSet* g_CurrentControlSet = nullptr;
ControlContext* g_ControlContext = nullptr;
std::int32_t g_VolleyRequestDelay = 1;

namespace
{

CControlStateSet g_sets[2];
TeamAiRecord g_aiRecords[2];

// Restores the two run pointers on leaving a scope, so a run leaves them as it found them.
class RunScope
{
public:
    RunScope(CControlStateSet* set, ControlContext* context)
        : savedSet(g_CurrentControlSet), savedContext(g_ControlContext)
    {
        g_CurrentControlSet = set;
        // EnterRoots passes null, so whatever context is already in place stays visible to the
        // Enter calls.
        if (context)
            g_ControlContext = context;
    }
    ~RunScope()
    {
        g_CurrentControlSet = savedSet;
        g_ControlContext = savedContext;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    CControlStateSet* savedSet;
    ControlContext* savedContext;
};

} // namespace

CControlStateSet::CControlStateSet()
{
    // Position decides the id: GetState(13) reads entry 12, so s13 must stay thirteenth for the
    // computer root to be found.
    CControlState* states[kStates] = {&s1,  &s2,  &s3,  &s4,  &s5,  &s6,  &s7,  &s8,  &s9,  &s10, &s11, &s12,
                                      &s13, &s14, &s15, &s16, &s17, &s18, &s19, &s20, &s21, &s22, &s23, &s24,
                                      &s25, &s26, &s27, &s28, &s29, &s30, &s31, &s32, &s33, &s34, &s35, &s36,
                                      &s37, &s38, &s39, &s40, &s41, &s42, &s43, &s44, &s45};
    for (std::int32_t i = 0; i < kStates; ++i)
        table[i] = states[i];
}

CControlState* CControlStateSet::GetState(std::int32_t id) const
{
    if (id < 1 || id > kStates)
        return nullptr;
    return table[id - 1];
}

void CControlStateSet::EnterRoots()
{
    RunScope scope(this, nullptr);
    if (CControlState* root = GetState(1))
        root->Enter();
    if (CControlState* root = GetState(13))
        root->Enter();
}

void CControlStateSet::Run(ControlContext& context, bool useNew)
{
    RunScope scope(this, &context);
    // Written before the Update, so a state that asks LastRoot during the run gets the current
    // root. With aiControlled 0 the result is 1 even when useNew is set.
    lastRoot = useNew && aiControlled ? 13 : 1;
    if (CControlState* root = GetState(lastRoot))
        root->Update();
}

CControlStateSet* ControlStateSet_Get(std::int32_t index)
{
    return &g_sets[index == 1 ? 1 : 0];
}

TeamAiRecord* TeamAiRecord_Get(std::int32_t index)
{
    return &g_aiRecords[index == 1 ? 1 : 0];
}

void TeamAiRecord_ResetAll()
{
    g_aiRecords[0] = TeamAiRecord{};
    g_aiRecords[1] = TeamAiRecord{};
    g_VolleyRequestDelay = 1;
}
