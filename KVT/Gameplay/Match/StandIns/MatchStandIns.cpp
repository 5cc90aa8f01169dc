#include "Gameplay/Match/StandIns/MatchStandIns.h"

#include "Common/CameraView.h"

namespace
{

CutScenesStandIn g_cutScenes;
SplinesStandIn g_splines;
FrontEndRequestsStandIn g_frontEnd;
ViewConfig g_viewConfig; // one view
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
    if (!g_services.viewConfig)
        g_services.viewConfig = &g_viewConfig;
    return g_services;
}

void InstallMatchStandIns()
{
    g_viewConfig = ViewConfig{};
    g_cutScenes = CutScenesStandIn{};
    g_services = MatchServices{&g_cutScenes, &g_splines, &g_frontEnd, &g_viewConfig};
}
