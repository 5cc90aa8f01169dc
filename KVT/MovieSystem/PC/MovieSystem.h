// MovieSystem: plays a movie full screen for the front end.
//
// It binds the movie player to the game: the parameter block, the game's file streams, the
// platform Timer for the audio clock, the movie heap and the MovieAudio output. Every frame is
// decoded into a 1 MB work buffer that backs the 512 x 512 texture "MovieTex"; after each frame
// the frame callback uploads it, draws it on one quad over the whole screen, keeps the window's
// messages flowing and lets a key press end a skippable movie. StartMovie returns when the movie
// has ended and a device lost meanwhile is back.
//
// Main thread only, except the timer trampoline, which runs on the Timer's thread.
#pragma once

#include "MovieSystem/PC/MovieAudio.h"
#include "Platform/Timer.h"

#include <cstddef>
#include <cstdint>

class IMemory;
class TbAudioBody;
struct MOVPLAYPARAMS;
struct MovieFileCallbacks;
struct MovieHostCallbacks;
struct EngineTexture;
struct EngineVertex;

namespace MovieSystem
{

constexpr const char* kTag = "MovieSystem\\PC\\movie";
constexpr int kTextureSide = 512;
constexpr std::uint32_t kWorkBufferBytes = 1048576; // 512 x 512 pixels of 4 bytes
constexpr std::uint32_t kTextureRowBytes = 2048;
constexpr std::uint32_t kMovieFlags = 0x840983;
constexpr std::uint32_t kStreamReadAhead = 0x30000;

// Plays one movie: the movie heap and a fresh MovieAudio, the game audio's body, Play, the wait
// for a lost device, and the audio object destroyed again.
void StartMovie(const char* fileName, bool skippable);
// Plays the movie inside this call; nothing without an audio body.
void Play(TbAudioBody* body, const char* fileName, bool skippable);
// The player's frame callback: 0 goes on, nonzero stops (-1 on a quit message).
int FrameCallback();

// Shows one frame (width x height pixels, rows pitch bytes apart, at most 512 x 512, in a buffer of
// 1 MB) on the screen:
// uploads it into the movie texture (narrow frames through the row buffer) and draws the texture
// with the material on one quad over the region "fullscreen", then ends the scene.
void ShowFrame(EngineTexture* texture, std::int16_t material, const std::uint8_t* pixels, int width,
               int height, int pitch);
// The frame's quad over a screen of screenW x screenH pixels (clockwise from the top left, half a
// pixel up and left so pixel centres meet texel centres, at depth 0.1, colour 0xFF808080), its packed texture
// coordinates over the frame's frameW x frameH texels of the texture in 1/4096 units (the whole texture while
// no frame size is known).
void FrameQuad(int screenW, int screenH, int frameW, int frameH, EngineVertex out[4]);

// File callbacks over the platform's streamed file handle.
void* FileOpen(const char* name);
int FileRead(void* record, void* buffer, int bytes);
int FileSeek(void* record, long offset, int origin);
void FileClose(void* record);
const MovieFileCallbacks* FileCallbacks();

// Host callbacks over the platform Timer. Register puts the trampoline in a free Timer slot;
// unregister clears it and returns only when no tick is running any more.
const MovieHostCallbacks* HostCallbacks();
// The trampoline the Timer calls: the registered tick with its data, counted while in flight.
void TimerTrampoline(std::uintptr_t argument);
// Whether the trampoline holds a Timer slot (false after a register that found all slots taken).
bool TimerRegistered();
// Whether a tick is installed for the trampoline to call; unregistering clears it before it waits for
// a tick in flight.
bool TimerTickInstalled();

// The player's allocation hooks: the movie heap with the movie system's tag.
void* Alloc(std::size_t bytes);
void Free(void* p);

// The input poll of the frame callback: polls the devices and answers whether some input went
// from released to pressed in this poll. Null: no input.
using InputPoll = bool (*)();
void SetInputPoll(InputPoll poll);
// Called after each drawn frame (after its scene ends); true stops the movie as a skip does.
using FrameObserver = bool (*)(void* user);
void SetFrameObserver(FrameObserver observer, void* user);
// The heap of all movie memory; null (the default) takes the DATA heap at the first movie.
void SetHeap(IMemory* heap);

// What the last Play did.
struct PlayResult
{
    bool played = false;  // the player was created and ran
    bool refused = false; // the pictures do not fit the texture
    int frames = 0;
    int width = 0;
    int height = 0;
    bool audioStarted = false; // the output started at least once
    int elapsedMs = 0;
    int refusals = 0; // the player's refusals of bad data
};
const PlayResult& LastResult();

// State for tests and tools.
const MOVPLAYPARAMS& Params();
MovieAudio* AudioObject();
int AudioObjectsMade();
EngineTexture* Texture();
std::int16_t Material();
// Back to the start state (no heap chosen, no audio object, no hooks).
void Reset();

} // namespace MovieSystem
