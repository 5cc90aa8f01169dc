/*
 * Shows a challenge's time as text: each timer event is split into minutes, seconds and tenths,
 * formatted for the language in the data store, and set on the base text element.
 */
#include "Core/GameServices.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudFonts.h"
#include "HUD/HudKinds.h"
#include "HUD/HudServices.h"
#include "VELT/String/StringInserts.h"

HudClockText::HudClockText(std::uint32_t mask, float px, float py) : HudText(mask, px, py)
{
    SetText(std::string_view("00:00.000"));
}

void HudClockText::Subscribe()
{
    if (subscribed)
        return;
    subscribed = 1;
    HudText::Subscribe();
    Router::Subscribe<ChallengeTimerEvent>(this, &HudClockText::OnClock);
}

void HudClockText::Unsubscribe()
{
    if (!subscribed)
        return;
    subscribed = 0;
    Router::UnsubscribeObjectFromAll(this);
    HudText::Unsubscribe();
}

void HudClockText::OnClock(ChallengeTimerEvent* e)
{
    // The event carries a 64-bit millisecond count in two halves, the low one first.
    const std::uint64_t t = std::uint64_t(e->first) | std::uint64_t(e->second) << 32;
    const std::uint64_t m = t / 60000;
    const std::uint64_t s = (t - 60000 * m) / 1000;
    // Tenths are cut off, not rounded: 83456 gives 1 minute, 23 seconds and 456 / 100 = 4.
    const std::uint64_t d = (t - 1000 * (60 * m + s)) / 100;
    DataStoreService* store = Hud().DataStore();
    const std::uint32_t language =
        store && store->HasField(kHudLanguageField) ? store->GetU32(kHudLanguageField, 0) : 0;
    // A minute count above the int range would not survive the cast below, so the old text stays.
    if (m > 0x7FFFFFFF)
        return;
    char out[64];
    const int n = StringInserts::FormatTime(out, sizeof out, static_cast<int>(m), static_cast<int>(s),
                                            static_cast<int>(d), language);
    // Only a text that fits whole, with its terminator, replaces the shown one.
    if (n > 0 && n < kUnits)
        SetText(std::string_view(out, static_cast<std::size_t>(n)));
}
