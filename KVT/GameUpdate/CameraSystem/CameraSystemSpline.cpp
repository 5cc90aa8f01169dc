/*
 * Decides which spline each flying path gets and keeps those choices valid when splines go away.
 * Startup readies the shared spline list: the loop, the file handler and the remove hook.
 * StartStadiumPath then hands a path either one spline or a route built from the list. OnRemove
 * patches chosenSpline and the route whenever the list drops a spline, and the command handlers
 * reach the same state through Get.
 */
#include "GameUpdate/CameraSystem/CameraSystemSpline.h"

#include "GameUpdate/Splines/SeekerStadiumLoopKeys.h"
#include "Gameplay/Team/SeekerCameraSource.h"
#include "Platform/DebugPrint.h"
#include "Resource/ResourceManager.h"

#include <cstring>

namespace
{

// A null or unnamed spline counts as no loop, so callers may pass a path's base without testing it
// first.
bool IsLoop(const CSpline* spline)
{
    return spline && spline->name && std::strcmp(spline->name, CameraSystemSpline::kLoopName) == 0;
}

void ReportOnDebugChannel(const char* text)
{
    DebugPrint("%s\n", text);
}

} // namespace

CameraSystemSpline& CameraSystemSpline::Get()
{
    static CameraSystemSpline part;
    return part;
}

void CameraSystemSpline::Startup()
{
    CSplineList& list = List();
    bool haveLoop = false;
    // Only a loop without an owner ends the search. One that has an owner does not stop the
    // built-in loop from being created.
    for (CSplineList::Node* n = list.head; n && !haveLoop; n = n->next)
        haveLoop = n->spline->owner == nullptr && IsLoop(n->spline);
    // The name must be set on the new spline: IsLoop goes by name alone, and an unnamed loop would
    // be picked as a stadium spline and enter the route.
    if (!haveLoop)
        if (CSpline* loop =
                CSpline::Create(kSeekerStadiumLoopKeys, kSeekerStadiumLoopKeyCount, &list, 0.015f))
            loop->SetName(kLoopName);
    handler_.SetList(&list);
    list.SetRemoveHook(OnRemove);
    CSplineList::SetReportHook(ReportOnDebugChannel);
    if (ResourceManager::GetAllocator())
        ResourceManager::RegisterFileType(".SSP", &handler_, 0);
}

void CameraSystemSpline::Reset()
{
    ReleaseSplineBlock();
    singleSpline = false;
    overrideActive = false;
    chosenSpline = nullptr;
}

void CameraSystemSpline::SetUpSplines()
{
    ReleaseSplineBlock();
    Startup();
}

void CameraSystemSpline::ReleaseSplineBlock()
{
    if (route)
        route->Release();
    // With the pointer cleared, a second call does nothing and RouteCount gives 0, so OnRemove has
    // no entries to visit.
    route = nullptr;
}

void CameraSystemSpline::ReleaseSplineList()
{
    List().RemoveAll();
}

void CameraSystemSpline::OnRemove(CSpline* removed, CSpline* fallback)
{
    CameraSystemSpline& part = Get();
    // A chosen spline that goes takes the choice with it.
    if (part.chosenSpline == removed)
    {
        part.chosenSpline = fallback;
        part.overrideActive = false;
    }
    // Entries are replaced in place and the count stays. A route A, B, C that loses B with
    // fallback A becomes A, A, C.
    for (std::uint32_t i = 0; i < part.RouteCount(); ++i)
        if (part.route->entries[i] == removed)
            part.route->entries[i] = fallback;
}

// Under an override this gives the pinned spline, otherwise the first in list order that is not
// the loop. Null means that only loops are left, and callers then look the loop up by name.
CSpline* CameraSystemSpline::GetStadiumSpline() const
{
    if (overrideActive)
        return chosenSpline;
    for (CSplineList::Node* n = List().head; n; n = n->next)
        if (!IsLoop(n->spline))
            return n->spline;
    return nullptr;
}

void CameraSystemSpline::AssignBaseSpline(CSpline* spline)
{
    if (!spline)
        return;
    SeekerCameraSource* source = MatchServicesInUse().seekerCamera;
    if (!source)
        return;
    if (SplinePath* ball = source->SmallBallPath())
        ball->base = spline;
    for (std::int32_t team = 0; team < 2; ++team)
        if (SplinePath* seeker = source->SeekerPath(team))
            if (!IsLoop(seeker->base))
                seeker->base = spline;
}

void CameraSystemSpline::StartStadiumPath(SplinePath& path, std::uint32_t userFlags, float time,
                                          std::uint32_t lookahead)
{
    CSplineList& list = List();
    if (singleSpline)
    {
        chosenSpline = GetStadiumSpline();
        // The loop is the last resort. The lookup can fail too, hence the null test before
        // startKey is written.
        if (!chosenSpline)
            chosenSpline = list.FindByName(kLoopName, false);
        if (chosenSpline)
            chosenSpline->startKey = 0;
        path.Init(chosenSpline, userFlags, time, lookahead, 0);
        return;
    }
    ReleaseSplineBlock();
    // The count includes the loop. A list of just the loop ends here and flies it; the loop plus
    // one stadium spline counts 2 and becomes a route of one entry.
    if (list.count == 1)
    {
        chosenSpline = GetStadiumSpline();
        if (!chosenSpline)
            chosenSpline = list.FindByName(kLoopName, false);
        if (chosenSpline)
            chosenSpline->startKey = 0;
        path.Init(chosenSpline, userFlags, time, lookahead, 0);
        return;
    }
    // The route holds the entries actually filled: every spline named like the loop is left out.
    std::uint32_t count = 0;
    // Counted first because the route is created at its final size. The filling pass must use the
    // same test, or entries would be left unset or written past the end.
    for (CSplineList::Node* n = list.head; n; n = n->next)
        if (!IsLoop(n->spline))
            ++count;
    path.offset = 0.0f;
    path.onBranch = path.prevOnBranch = 0;
    if (count == 0)
        return;
    route = SplineRoute::Create(list.Memory(), count);
    if (!route)
        return;
    std::uint32_t at = 0;
    for (CSplineList::Node* n = list.head; n; n = n->next)
        if (!IsLoop(n->spline))
            route->entries[at++] = n->spline;
    path.StartRoute(route, userFlags, time, lookahead);
}

void CameraSystemSpline::SetSplineCommand(std::uintptr_t, int count, CLIValue* values)
{
    CameraSystemSpline& part = Get();
    if (count != 1 || !values || values[0].tag != CLI_TAG_TEXT || !part.singleSpline)
        return;
    CSpline* spline = part.List().FindByName(values[0].text ? values[0].text : "", true);
    if (!spline)
        return;
    // An unknown name returns before this point, so the earlier choice stands.
    part.chosenSpline = spline;
    part.overrideActive = true;
    part.AssignBaseSpline(spline);
}

void CameraSystemSpline::RevertSplineCommand(std::uintptr_t, int, CLIValue*)
{
    CameraSystemSpline& part = Get();
    if (!part.singleSpline)
        return;
    // Must be cleared before GetStadiumSpline runs, which would otherwise return the pinned spline
    // again.
    part.overrideActive = false;
    part.chosenSpline = part.GetStadiumSpline();
    if (!part.chosenSpline)
        part.chosenSpline = part.List().FindByName(kLoopName, false);
    part.AssignBaseSpline(part.chosenSpline);
}

// Only flips the switch. Paths already flying are left alone until the next StartStadiumPath reads
// it.
void CameraSystemSpline::UseSingleSplineCommand(std::uintptr_t, int count, CLIValue* values)
{
    if (count == 1 && values && values[0].tag == CLI_TAG_BOOL)
        Get().singleSpline = values[0].b != 0;
}
