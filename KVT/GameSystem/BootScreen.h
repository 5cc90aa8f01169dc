// BootScreen: the boot image fading in from black as soon as the device exists and out again at
// the end of the platform's start-up; the same fades draw the loading screen.
//
// The source is a shape file in memory (its byte size given) and the heap the fades take their
// decode buffer from; the kernel system points it at the built-in boot image and the SCENE heap.
// A fade draws directly with the scene layer outside the frame loop: each level is one frame,
// presented at once and followed by one window pump (the fade-in's 32 frames are pumps 1-32, the
// fade-out's 33 pumps 33-65, when no level is skipped). An image of device format 12 or 14 (DXT)
// is one 512 x 512 texture; any other is decoded as a coded image into eight 512 x 64 strips. A
// source that does not parse, or whose data is shorter than the fade reads, runs its frames
// without a picture. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class IMemory;

namespace BootScreen
{

// The start hook: the scene layer and both managers on the SCENE heap, then FadeIn.
void OnGraphicsReady();
// The end hook: FadeOut, then the managers closed and the scene layer shut down.
void OnBootDone();
void FadeIn();
void FadeOut();
void SetSource(const void* image, std::uint32_t size, IMemory* heap);

// What the last fades did, for tests: the grey level of each frame presented, and the most
// textures alive at once with their size.
struct Record
{
    std::vector<int> levels;
    int textures = 0;
    int textureWidth = 0;
    int textureHeight = 0;
};
const Record& LastRecord();
void ClearRecord();

} // namespace BootScreen
