// The single-instance lock of the game window: flock(LOCK_EX | LOCK_NB) on
// "$XDG_RUNTIME_DIR/<name>.lock", or "/tmp/<name>-<uid>.lock" when that variable is not set.
// The file is opened with O_CLOEXEC and mode 0600 and held until release (or process exit).
#pragma once

#include <string>

namespace host
{

enum class InstanceLockResult
{
    Acquired,
    HeldElsewhere, // another process holds the lock
    Failed         // the lock file could not be opened or locked for another reason
};

class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    InstanceLockResult acquire(const char* name);
    void release();
    // The lock file's path of the last acquire; the error text of a failure.
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_error;
};

} // namespace host
