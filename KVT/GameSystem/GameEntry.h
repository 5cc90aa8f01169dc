// KvtEntry: the whole run of the game program on given host back ends.
//
// main() is a thin shell that builds the real back ends and calls this; tests call it with the
// null back ends, many times in one process. The single-instance lock comes first, before any
// heap, window or file. Exit status: 0 after a normal run, 255 when another instance holds the
// lock, 1 when no graphics device could be made.
#pragma once

namespace host
{
class Window;
class Gfx;
class Input;
class Sound;
class SoundClock;
} // namespace host

struct GameHost
{
    host::Window* window = nullptr;
    host::Gfx* gfx = nullptr;
    host::Input* input = nullptr;
    host::Sound* sound = nullptr;           // the sound engine's output; null leaves the game silent
    host::SoundClock* soundClock = nullptr; // the clock the output runs on; null: the system clock
    // Called after start-up and after each frame (tests); may be null.
    void (*onFrame)(void* user) = nullptr;
    void* user = nullptr;
};

int KvtEntry(const GameHost& host, int argc, const char* const* argv);
