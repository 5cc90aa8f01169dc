// The small HUD element kinds: the challenge buttons, the plasma orbs and intro bursts of the top
// bar, the special-move panels, the score numerals, the countdown and the challenge clock.
//
// Durations in ms run on the time argument; counts "per update" count calls of Update, which the
// HUD makes once per rendered frame. A time that goes backwards gives a step of 0.
#pragma once

#include "HUD/HudDraw.h"
#include "HUD/HudText.h"

#include <cstdint>

struct BarChangeEvent;
struct BarFillEvent;
struct ChallengeCountdownEvent;
struct ChallengeProgressEvent;
struct ChallengeStartEvent;
struct ChallengeTimerEvent;
struct CutSceneEvent;
struct HudButtonEvent;
struct HudCueEvent;
struct ScoreEvent;
struct TeamControlEvent;

// now - last in ms, 0 when the time went backwards, capped at 2^31 - 1.
std::int32_t HudStep(std::uint64_t now, std::uint64_t last);

class HudChallengeButton final : public HudElement
{
public:
    HudChallengeButton(std::uint32_t mask, float px, float py, std::int32_t buttonIndex);

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    void OnMatchStart() override;
    const char* KindName() const override { return "HudChallengeButton"; }

    void OnChallengeStart(ChallengeStartEvent* e);
    void OnProgress(ChallengeProgressEvent* e);

    std::int32_t index = 0;
    std::int32_t targetState = 0;
    std::int32_t shownState = 0;
    std::int32_t pulseBase = -1;
    HudMaterial states[4];
    HudMaterial flashes[20];
    std::int32_t flashFrame = -1;
    float flashTimer = -1.0f;
    float pulseTimer = -1.0f;
    float pulseScale = 1.0f;
    std::uint64_t lastTime = 0;
    float brightness = 1.0f;
};

// Four orbs for one team: those below level brighten and animate, the others fade out. The class
// itself writes level only in Reset, so its owner sets it directly.
class HudPlasma final : public HudElement
{
public:
    HudPlasma(std::uint32_t mask, float px, float py, std::uint8_t teamIndex);

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    const char* KindName() const override { return "HudPlasma"; }
    void Reset();

    // 0 or 1, held to that by the constructor because it indexes the position table.
    std::uint8_t team = 0;
    // Number of orbs lit; 4 lights the whole row and a larger value changes nothing more.
    std::uint8_t level = 0;
    // Upper limit on the alpha each orb is drawn with, whatever its brightness.
    std::uint8_t alphaCap = 255;
    // Index into materials, 0 to 17; -1 until the orb is first lit, and such an orb is not drawn.
    std::int32_t frames[4] = {-1, -1, -1, -1};
    // Kept within 0 to 1; a step of 0.05 per update makes a full fade last about 20 updates.
    float brightness[4] = {};
    HudMaterial materials[18];
};

class HudIntroBurst final : public HudElement
{
public:
    static constexpr int kParticles = 30;
    // A default-constructed particle is a free one, so assigning Particle{} releases the slot.
    struct Particle
    {
        // Can lie in the future: the particle then holds its slot but is not drawn yet.
        std::int32_t startTime = -1;
        // -1 marks the slot free; seeding skips slots with another value.
        std::int32_t endTime = -1;
        // Both -1 until the first draw fixes them.
        float originX = -1.0f, originY = -1.0f;
        // Total displacement over the whole lifetime, not a speed per ms.
        float dx = 0.0f, dy = 0.0f;
        std::uint8_t alpha = 0;
    };

    HudIntroBurst(std::uint32_t mask, float px, float py);

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    const char* KindName() const override { return "HudIntroBurst"; }

    void Start(std::uint8_t burstSide, float startX, float startY, std::int32_t frames);
    void FreeParticles();
    // Stopped: not running, both counts -1, alpha cap 255, depth -1.
    void Stop();

    // 0 draws the burst texture unmirrored and negates the particles' angle; another value mirrors
    // the texture.
    std::uint8_t side = 0;
    std::uint8_t running = 0;
    // Counted down once per Update. It equals totalFrames just before the first Update of a run,
    // which is the cue to seed particles.
    std::int32_t framesLeft = -1;
    std::int32_t totalFrames = -1;
    std::uint8_t alphaCap = 255;
    float start[2] = {};
    float current[2] = {};
    // End point of the slide, in the same units as start. Start does not write it, so it must be
    // set from outside before the Updates that move the burst.
    float target[2] = {};
    // Passed on for the central quad; the particles are drawn without it.
    float depth = -1.0f;
    Particle particles[kParticles];
    HudMaterial burst;
    HudMaterial particle;
};

// Four move buttons for one team. The event handlers set masks and timers, Update advances them,
// and Render only reads them.
class HudMovePanel final : public HudElement
{
public:
    // Timers are in ms and idle at exactly -1, which Update compares for equality, so an expired
    // timer must be set back to -1 and not left at another negative value.
    struct Slot
    {
        // Non-zero limits the button's alpha to 128.
        std::uint8_t dimmed = 0;
        // 1 while the bounce moves the button, which also switches it to its second texture.
        std::int32_t bouncing = 0;
        // Runs before the bounce, and the button stays hidden until it ends.
        float waitTimer = -1.0f;
        float bounceTimer = -1.0f;
        float bounceOffset = 0.0f;
        // 1 picks the second 20 animation frames, another value the first 20.
        std::int32_t animKind = 0;
        // Holds its value until the bounce is over, then plays 20 frames in 1000 ms.
        float animTimer = -1.0f;
        std::int32_t animFrame = -1;
        // Keeps a button on screen for a while after its bit in availableMask has been cleared.
        float flashTimer = -1.0f;
        std::uint64_t lastTime = 0;
    };

    HudMovePanel(std::uint32_t mask, float px, float py, std::int32_t teamIndex);

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    const char* KindName() const override { return "HudMovePanel"; }
    void Reset();

    void OnBars(BarFillEvent* e);
    void OnSlots(HudButtonEvent* e);
    void OnCutscene(CutSceneEvent* e);
    void OnMode(HudCueEvent* e);

    std::int32_t team = 0;
    std::uint8_t alpha = 255;
    // Bit i is set while move i is available; incoming masks are compared with it to find gains
    // and losses.
    std::uint32_t availableMask = 0;
    // Holds back the animations of the four slots. It drops by one per slot visited, so 72 lasts
    // 18 updates.
    std::int32_t delay = 0;
    std::int32_t hudMode = -1;
    // One flag shared by the four slots, so moves gained together make one sound.
    std::uint8_t soundPlayed = 1;
    Slot slots[4];
    // 0 to 3 are the resting textures of slots 0 to 3, 4 to 7 the ones shown while bouncing.
    HudMaterial buttons[8];
    HudMaterial frames[40];
};

// Three digits for one team's score. A new score waits in pendingScore and replaces the shown one
// when its bounce ends.
class HudScoreNumerals final : public HudElement
{
public:
    HudScoreNumerals(std::uint32_t mask, float px, float py, std::int32_t teamIndex);

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    void OnMatchStart() override;
    const char* KindName() const override { return "HudScoreNumerals"; }

    void OnScore(ScoreEvent* e);
    void OnReset(TeamControlEvent* e);
    void OnCutscene(CutSceneEvent* e);
    void OnMode(HudCueEvent* e);
    void OnProgress(BarChangeEvent* e);

    std::int32_t team = 0;
    // Updates left before a bounce may start or go on.
    std::int32_t delay = 0;
    // -1 when no change is waiting.
    std::int32_t pendingScore = -1;
    float bounceOffset = 0.0f;
    // Counts updates, not ms, from 8 down; -1 means no bounce is running.
    float bounceTimer = -1.0f;
    std::uint8_t alpha = 255;
    std::int32_t hudMode = -1;
    // Blocks new bounces without dropping the pending score.
    std::uint8_t suppressed = 0;
    HudMaterial digits[10];
};

// The score each team's numerals show.
extern std::int32_t g_hudDisplayedScore[2];

class HudCountdownText final : public HudText
{
public:
    HudCountdownText(std::uint32_t mask, float px, float py);

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    const char* KindName() const override { return "HudCountdownText"; }

    void OnCountdown(ChallengeCountdownEvent* e);

    std::int32_t value = -1;
    float popTimer = -1.0f;
    float shockTimer = -1.0f;
    float popScale = 0.0f;
    float popAlpha = 0.0f;
    float shockFade = 0.0f;
    std::int32_t shockFrame = -1;
    std::uint64_t lastTime = 0;
    HudMaterial shock[19];
};

class HudClockText final : public HudText
{
public:
    HudClockText(std::uint32_t mask, float px, float py);

    void Subscribe() override;
    void Unsubscribe() override;
    const char* KindName() const override { return "HudClockText"; }

    void OnClock(ChallengeTimerEvent* e);
};
