// kvt-match run's mode options: a kick-off played through the match object's cut-scene hooks
// as the in-game cut-scene controller plays it (--kickoff), and the mode's state and its hoops
// (--match).
#pragma once

#include <cstdio>
#include <string>

// The cut-scene --kickoff plays: none, the kick-off to a keeper, or a hand-over to team 0 or 1.
struct KickOffChoice
{
    enum Kind
    {
        kNone,
        kKeeper,
        kGive,
    } kind = kNone;
    int team = 0;
};

// "none", "keeper" or "give:T" with T 0 or 1; false with the reason.
bool ParseKickOff(const std::string& text, KickOffChoice* out, std::string* reason);
// Plays the choice's stand-in instance: the phase saved and cleared, then the cut-scene's start
// and end hooks with no tick between.
void PlayKickOff(const KickOffChoice& choice);
// One "match" line; with hoops, then a "hoop" line per active hoop.
void PrintMatchState(std::FILE* out, bool hoops);
