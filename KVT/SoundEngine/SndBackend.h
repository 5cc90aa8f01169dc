// What the software and hardware back-ends share beyond the operation set: the report of a node
// that could not be made.
//
// A voice's nodes (resampler, filters, time stretch, attached nodes) come from the engine heap. At
// voice start a failed allocation fails the start; for a playing voice the operation leaves the
// chain as it was and the voice plays on without the node. That is reported once per voice start, so
// an operation called every tick under memory pressure does not flood the engine's channel.
#pragma once

#include <cstdint>

// Reports that the `what` node of the voice led by slot `voice` could not be made (once per start).
void SNDBACK_nodefailed(int voice, const char* what);
// Reports given so far in this process (for tests).
int32_t SNDBACK_nodewarnings();
// A new voice start on slot `voice`: its next failure is reported again.
void SNDBACK_nodereset(int voice);
