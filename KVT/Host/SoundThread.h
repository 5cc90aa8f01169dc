// Priority of the sound engine's service thread: the strongest nice value the process may set,
// best effort. Real-time scheduling is never used.
#pragma once

namespace host
{

// Raises the calling thread as far as the process may; false when the raise was refused.
bool raiseSoundThreadPriority();

} // namespace host
