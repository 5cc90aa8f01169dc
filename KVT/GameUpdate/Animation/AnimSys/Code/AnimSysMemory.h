// AnimSys memory binding: the allocator every library object comes from, the print hook that
// takes every text the library prints, and the exit table that AnimSys_Shutdown runs.
//
// AnimSys_Init stores one IMemory in the two slots (general allocator and the region source of
// MainHeapImplementation). Every allocation names a source-file tag of this library and a line.
// Main thread only.
#pragma once

#include <cstdint>

class IMemory;

// Source-file tags of the library's allocations.
namespace AnimTag
{
constexpr const char* kBase = "GameUpdate\\Animation\\AnimSys\\Code\\Base";
constexpr const char* kAnimBase = "GameUpdate\\Animation\\AnimSys\\Code\\AnimBase";
constexpr const char* kDecompression = "GameUpdate\\Animation\\AnimSys\\Code\\Decompression";
constexpr const char* kFinalAnim = "GameUpdate\\Animation\\AnimSys\\Code\\FinalAnim";
constexpr const char* kTrigger = "GameUpdate\\Animation\\AnimSys\\Code\\Trigger";
constexpr const char* kFixedSizeMemPool = "GameUpdate\\Animation\\Common\\FixedSizeMemPool";
constexpr const char* kReferenceCounted = "GameUpdate\\Animation\\Common\\ReferenceCounted";
constexpr const char* kMainHeap = "GameUpdate\\Animation\\Common\\Memory\\MainHeapImplementation";
constexpr const char* kFlexArrayImD = "gameupdate\\animation\\animsys\\code\\FlexArrayImD";
constexpr const char* kFlexArrayImP = "gameupdate\\animation\\animsys\\code\\FlexArrayImP";
constexpr const char* kCFDArrayIm = "gameupdate\\animation\\animsys\\code\\CFDArrayIm";
} // namespace AnimTag

// The general allocator slot; null before AnimSys_Init and after AnimSys_Shutdown.
IMemory* AnimSys_GetAllocator();
void AnimSys_SetAllocator(IMemory* memory);
// Region source and size of MainHeapImplementation.
IMemory* AnimSys_GetRegionSource();
std::uint32_t AnimSys_GetRegionSize();
void AnimSys_SetRegion(IMemory* source, std::uint32_t size);

// Allocation through the general slot; null when there is no allocator or it fails.
void* AnimSys_Alloc(std::uint32_t size, const char* file, int line);
void AnimSys_Free(void* p, const char* file, int line);

// Every text the library prints goes through this hook; null restores standard output.
using AnimSysPrintHook = void (*)(const char* text);
void AnimSys_SetPrintHook(AnimSysPrintHook hook);
AnimSysPrintHook AnimSys_GetPrintHook();
// printf-style; the text is cut at 1023 bytes.
void AnimSys_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The exit table: 150 functions, run newest first by AnimSys_RunExitFunctions.
constexpr int kAnimSysExitSlots = 150;
using AnimSysExitFunction = void (*)();
// False (with a message) when the table is full; the function is then dropped.
bool AnimSys_RegisterExitFunction(AnimSysExitFunction fn);
// Runs the table (functions registered meanwhile run too) and prints the banner with the count
// found at the start.
void AnimSys_RunExitFunctions();
int AnimSys_ExitFunctionCount();
