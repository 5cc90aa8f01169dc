// DebugTrace: the front-end kit's diagnostic trace. Text goes to the "general" print channel,
// which is off unless PRINT_CHANNEL turns it on. Always returns 0.
#pragma once

int DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
