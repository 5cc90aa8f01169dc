// The flow's warning lines ("FlowManager::OnStart WARNING: ..."): standard error by default; a
// tool or test may take them with a sink of its own.
#pragma once

using FlowLineSink = void (*)(void* user, const char* line);

// Formats one line (without its line end) and hands it to the sink.
void FlowWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Replaces the sink (null restores standard error).
void FlowSetWarningSink(FlowLineSink sink, void* user);
