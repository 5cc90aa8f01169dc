/*
 * Forces a small-ball release through a console command at a chosen tick and prints the ball's
 * flight state as one line. ParseRelease fills a request only when the whole text is valid, and
 * ApplyRelease does nothing unless the request was given and its tick has come.
 */
#include "GlintetOptions.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIErrorSink.h"
#include "Gameplay/Match/GlintetFlight.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchServices.h"

#include <cerrno>
#include <cstdlib>

namespace
{

// Adding positive zero turns an exact -0.0 into 0.0, which then prints without a sign.
double P(float f)
{
    return static_cast<double>(f + 0.0f);
}

// A decimal in 0..1 spanning the whole text.
bool ParseShare(const std::string& text, float* out)
{
    if (text.empty())
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    // The range test is written as a negated success, so NaN, which fails both comparisons, is
    // refused as well.
    if (end != begin + text.size() || errno != 0 || !(v >= 0.0 && v <= 1.0))
        return false;
    *out = static_cast<float>(v);
    return true;
}

} // namespace

// For "120:0.25,1" the colon is at 3 and the comma at 8, giving tick 120 and shares 0.25 and 1.
// The reason is filled in even on success, so only the return value tells the outcome.
bool ParseRelease(const std::string& text, ReleaseRequest* out, std::string* reason)
{
    *reason = "TICK:S0,S1 with TICK 1 or more and shares 0..1";
    const std::size_t colon = text.find(':');
    const std::size_t comma = text.find(',', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || comma == std::string::npos || colon == 0)
        return false;
    const std::string tick = text.substr(0, colon);
    // strtoull would accept blanks and a sign, and would wrap "-1" to a huge number, so anything
    // but digits is refused first.
    for (char c : tick)
        if (c < '0' || c > '9')
            return false;
    errno = 0;
    const unsigned long long t = std::strtoull(tick.c_str(), nullptr, 10);
    if (errno != 0 || t < 1 || tick.size() > 12)
        return false;
    ReleaseRequest r;
    if (!ParseShare(text.substr(colon + 1, comma - colon - 1), &r.share[0]) ||
        !ParseShare(text.substr(comma + 1), &r.share[1]))
        return false;
    r.given = true;
    r.tick = t;
    *out = r;
    return true;
}

void ApplyRelease(const ReleaseRequest& request, std::uint64_t tick)
{
    if (!request.given || request.tick != tick)
        return;
    char line[96];
    // Nine significant digits are enough for a float to survive the trip through text unchanged.
    std::snprintf(line, sizeof line, "Game.2Glintet %.9g %.9g", static_cast<double>(request.share[0]),
                  static_cast<double>(request.share[1]));
    CLIRegistry::Get().ExecuteString(line, &ConsoleErrorSink::Instance());
    if (CMatchMode* mode = g_pMatchMode)
        mode->AddToBar(0, 0.0f, 0);
}

void PrintGlintet(std::FILE* out)
{
    const CMatchMode* mode = g_pMatchMode;
    if (!mode)
        return;
    const GlintetFlight& f = mode->Flight;
    const GlintetGlobals& g = g_Glintet;
    const SplinePath& path = f.path;
    const int slot = f.trailIndex;
    // The index is checked before the ring is read; outside the ring, -1 is printed instead of an
    // entry.
    const float entry = slot >= 0 && slot < kGlintetTrailLength ? f.trailRing[slot] : -1.0f;
    std::fprintf(out,
                 "glintet state=%d released=%u step=%d anim=%d pathtime=%.5f offset=%.5f pos=%.5f,%.5f,%.5f "
                 "vel=%.5f,%.5f,%.5f steer=%.5f,%.5f,%.5f pace=%.5f paceclock=%d at=%.5f,%.5f,%.5f "
                 "trail=%d,%.5f\n",
                 f.lastState.release, f.released, g.releaseStep, g.flightAnimCountdown, P(path.time),
                 P(path.offset), P(f.position.x), P(f.position.y), P(f.position.z), P(f.velocity.x),
                 P(f.velocity.y), P(f.velocity.z), P(f.steerDir.x), P(f.steerDir.y), P(f.steerDir.z),
                 P(g.paceOffset), g.paceClock, P(path.position.x), P(path.position.y), P(path.position.z),
                 slot, P(entry));
}
