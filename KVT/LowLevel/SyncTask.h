// SYNCTASK_: up to 16 polled functions run by whoever calls SYNCTASK_run (the frame, and the main
// thread while it waits for a file), each at most once per interval of ticks of the task clock.
// A task's busy flag keeps it from running inside itself when the table is run re-entrantly.
#pragma once

#include <cstdint>

// Task: (argument of SYNCTASK_run, ticks late) -> result ORed into SYNCTASK_run's result.
using SYNCTASK_FN = std::int32_t (*)(std::int32_t arg, std::int32_t lateness);

constexpr int SYNCTASK_SLOTS = 16;

// Adds or updates a task. Interval -1 and 0 run on every SYNCTASK_run; interval n at most once per
// n ticks; the first run is delay ticks from now. A full table reports "SYNCTASK_add - LIST FULL\n".
void SYNCTASK_add(SYNCTASK_FN fn, std::int32_t interval, std::int32_t delay);
void SYNCTASK_remove(SYNCTASK_FN fn);
// Runs every due task once; returns the OR of their results.
std::int32_t SYNCTASK_run(std::int32_t arg);
// Runs the table until the tick count advanced by ticks or a run returned non-zero.
std::int32_t SYNCTASK_runfor(std::uint32_t ticks);
// Empties the table.
void SYNCTASK_init();
