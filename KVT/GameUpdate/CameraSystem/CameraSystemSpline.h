// CameraSystemSpline: which splines the small ball and the seekers fly in a stadium.
//
// By default the small ball's path flies the stadium's splines one after the other as a cyclic
// route, the built-in "SeekerStadiumLoop" left out; the Game.Glintet commands pin one spline
// instead. It owns the game's spline list set-up (the built-in loop and the .SSP handler) and is
// the match's MatchSplines. The route of the last start is a shared block: this part holds one
// reference and every path flying it holds its own.
#pragma once

#include "CLI/CLIValue.h"
#include "GameUpdate/Splines/CSpline.h"
#include "GameUpdate/Splines/SplinePath.h"
#include "Gameplay/Match/MatchServices.h"

#include <cstdint>

class CameraSystemSpline final : public MatchSplines
{
public:
    static constexpr const char* kLoopName = "SeekerStadiumLoop";

    static CameraSystemSpline& Get();

    // Creates the built-in loop when the list has none, points the handler at the list and
    // registers it for ".SSP" (once the resource manager can take it). Safe to call again.
    void Startup();
    // Back to the start state: route dropped, switches off (tests and tools).
    void Reset();

    // MatchSplines: a match's set-up and shutdown.
    void SetUpSplines() override;
    void ReleaseSplineBlock() override;
    void ReleaseSplineList() override;

    CSpline* GetStadiumSpline() const;
    void AssignBaseSpline(CSpline* spline);
    void StartStadiumPath(SplinePath& path, std::uint32_t userFlags, float time,
                          std::uint32_t lookahead) override;

    // Game.Glintet.SetSpline, RevertSpline and UseSingleSpline.
    static void SetSplineCommand(std::uintptr_t data, int count, CLIValue* values);
    static void RevertSplineCommand(std::uintptr_t data, int count, CLIValue* values);
    static void UseSingleSplineCommand(std::uintptr_t data, int count, CLIValue* values);

    CSplineList& List() const { return CSplineList::Get(); }
    SplineFileHandler& Handler() { return handler_; }

    bool singleSpline = false;
    bool overrideActive = false;
    CSpline* chosenSpline = nullptr;
    SplineRoute* route = nullptr; // this part's reference
    // routeList and routeCount of the last route start, as the route block holds them.
    CSpline** RouteList() const { return route ? route->entries : nullptr; }
    std::uint32_t RouteCount() const { return route ? route->count : 0; }

private:
    CameraSystemSpline() = default;
    static void OnRemove(CSpline* removed, CSpline* fallback);
    SplineFileHandler handler_;
};
