// Scheduling of the sound output's service thread.
//
// The thread refills the output buffer a few tens of milliseconds ahead of the play cursor, so a
// wake-up delayed by longer than that is heard. Nice values alone do not bound the delay on a
// machine whose every core is busy; a real-time round-robin priority does. It is asked for only
// when the output runs on real time, and only where the system grants it.
#pragma once

namespace host
{

// Gives the calling thread a low real-time round-robin priority (children forked later start with
// normal scheduling). False when the system refuses, and the thread keeps what it had.
bool RaiseSoundThreadRealtime();

} // namespace host
