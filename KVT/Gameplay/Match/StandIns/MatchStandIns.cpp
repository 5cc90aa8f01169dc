#include "Gameplay/Match/StandIns/MatchStandIns.h"

#include "Common/CameraView.h"
#include "Gameplay/Team/StandIns/SeekerCameraStandIn.h"

namespace
{

CutScenesStandIn g_cutScenes;
FrontEndRequestsStandIn g_frontEnd;
ViewConfig g_viewConfig; // one view
MatchServices g_services;

} // namespace

CutSceneInstance::~CutSceneInstance() = default;

MatchServices& MatchServicesInUse()
{
    if (!g_services.cutScenes)
        g_services.cutScenes = &g_cutScenes;
    if (!g_services.frontEnd)
        g_services.frontEnd = &g_frontEnd;
    if (!g_services.viewConfig)
        g_services.viewConfig = &g_viewConfig;
    if (!g_services.seekerCamera)
        g_services.seekerCamera = &SeekerCameraStandInInstance();
    return g_services;
}

void InstallMatchStandIns()
{
    g_viewConfig = ViewConfig{};
    g_cutScenes = CutScenesStandIn{};
    g_services =
        MatchServices{&g_cutScenes, nullptr, &g_frontEnd, &g_viewConfig, &SeekerCameraStandInInstance()};
}
