// The front end's calls into the libraries above it, filled with the landed systems. The slots
// left empty keep their least forms (FrontendCalls.h): cut-scenes, the flag renderer, the render
// components' switches, the tent's card material, the camera system's view flag, the
// application's mode word, force feedback and the animated models' plays and ramps.
#include "GameSystem/FrontendCallsInstall.h"

#include "Audio/GameAudio.h"
#include "GameSystem/GameUpdate.h"
#include "GameUpdate/CutSceneMgr/CSMgr.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Match/Pitch.h"
#include "MovieSystem/PC/MovieSystem.h"
#include "VELT/Script/FrontendCalls.h"

void InstallFrontendCalls()
{
    FrontendCalls& calls = FrontendCalls::Get();
    calls.playMovie = [](const char* fileName, bool skippable)
    { MovieSystem::StartMovie(fileName, skippable); };
    calls.startGameAudio = [] { GameAudio::Instance().Start(); };
    calls.setDefaultRules = [] { CNormalMatch::SetDefaultRules(&g_MatchRules); };
    calls.pitchScale = [] { return PitchScale; };
    calls.baseHoopHeight = [] { return CGameplay::Get().PlayHeight; };
    calls.challengeKind4 = [] { return g_MatchRules.ChallengeOn != 0 && g_MatchRules.ChallengeKind == 4; };
    calls.setPaused = [](bool paused) { GameUpdate::Get().SetPaused(paused); };
    calls.isPaused = [] { return GameUpdate::Get().paused != 0; };
    calls.anyCutsceneActive = [] { return GetCutSceneManager().IsAnyActive(); };
    calls.createIntroCutscene = [](const char* name, std::uint32_t value)
    { return GetCutSceneManager().StartFrontEndIntro(name, static_cast<std::int32_t>(value)); };
}
