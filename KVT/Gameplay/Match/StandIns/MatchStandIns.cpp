#include "Gameplay/Match/StandIns/MatchStandIns.h"

namespace
{

CutScenesStandIn g_cutScenes;
SplinesStandIn g_splines;
FrontEndRequestsStandIn g_frontEnd;
MatchServices g_services;

} // namespace

CutSceneInstance::~CutSceneInstance() = default;

MatchServices& MatchServicesInUse()
{
    if (!g_services.cutScenes)
        g_services.cutScenes = &g_cutScenes;
    if (!g_services.splines)
        g_services.splines = &g_splines;
    if (!g_services.frontEnd)
        g_services.frontEnd = &g_frontEnd;
    return g_services;
}

void InstallMatchStandIns()
{
    g_services = MatchServices{&g_cutScenes, &g_splines, &g_frontEnd};
}
