// GameInput: once per input poll, the pad manager reads the devices, the five input maps turn
// them into channels, and the channels become the plain records the game reads: per player the
// 80-byte control record and the menu record, the any-key flags, player 0's key-sequence history
// and debug-camera record. It also owns the command Input.GamePreset.
#pragma once

#include "Core/GameServices.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Flags are 0 or 1; padding is always 0, so a record with no input is all zero bytes.
struct PlayerControls
{
    float axes[4];
    std::uint8_t held[8];
    std::uint8_t pressed[8];
    std::uint8_t held22, pressed22, held20, pressed20, held21, pressed21;
    std::uint8_t padding0[2];
    float extra[4];
    std::uint8_t held14[14];
    std::uint8_t padding1[2];
    float triggers[2];
};
static_assert(sizeof(PlayerControls) == 80 && std::is_standard_layout_v<PlayerControls>);
static_assert(offsetof(PlayerControls, held) == 16 && offsetof(PlayerControls, held22) == 32 &&
              offsetof(PlayerControls, extra) == 40 && offsetof(PlayerControls, held14) == 56 &&
              offsetof(PlayerControls, triggers) == 72);

struct MenuControls
{
    std::uint8_t held[14];
    std::uint8_t pressed[14];
    float axisA;
    float axisB;
};

struct KeySequence
{
    std::uint8_t held[8];
    std::uint8_t pressed[8];
    std::uint64_t history;
};

struct DebugControls
{
    float lookPitch, lookYaw, strafe, wheel, move;
    std::uint8_t held[9], pressed[9]; // channels 10, 11, 12, 13, 14, 16, 15, 17, 18
    std::uint8_t pressed19, held19, pressed20, held20;
    std::uint8_t held21, pressed21;
    std::uint8_t held8[8]; // channels 22 .. 29
    float centred[4];      // channels 30 .. 33
    float half[6];         // channels 34 .. 39
    std::uint8_t held2[2]; // channels 40, 41
};

// The poll's dead zone of the players' axes: magnitudes under 0.2 read 0, the rest are rescaled
// as (|v| - 0.2) x 1.25 with the sign kept.
float DeadZone20(float x);

// max(a, pos) against max(-a, neg): the larger wins, a tie goes negative.
float CombineAxis(float a, float neg, float pos);

class GameInput final : public GameInputService
{
public:
    static GameInput& Get();

    void Init() override;
    void Update() override;
    const std::uint8_t* Player0Record() override
    {
        return reinterpret_cast<const std::uint8_t*>(&players[0]);
    }
    bool AnyKeyPressed() override { return anyKeyPressed; }

    void SetPlayerPreset(std::uint8_t player, std::uint8_t preset);
    static void OnGamePresetCommand(std::uintptr_t data, int count, struct CLIValue* values);
    // Every record back to zero (tests).
    void Reset();

    PlayerControls players[2] = {};
    MenuControls menus[2] = {};
    bool anyKeyHeld = false;
    bool anyKeyPressed = false;
    KeySequence sequence = {};
    DebugControls debug = {};
};

// The game input's command tree entries and records, as tests reach them.
GameInput& GetGameInput();
