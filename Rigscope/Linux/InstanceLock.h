// The single-instance guard: an exclusive, non-blocking flock on a lock file named after the
// instance mutex, held until the process ends.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace rigscope
{

inline constexpr const char* kInstanceMutexName = "{CAF94BF7-C292-45cb-B037-C7AB41E9A05C}";

// Reads an environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup ProcessEnvironment();

// $XDG_RUNTIME_DIR/<name>.lock when that is an absolute path, else /tmp/<name>-<uid>.lock.
std::string InstanceLockPath(const EnvLookup& env, unsigned uid);

class InstanceLock
{
public:
    enum class Result
    {
        Acquired,
        Held,   // another process holds it
        Failed, // the file could not be opened or locked for another reason
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Result Acquire(const std::string& path);
    void Release();

private:
    int m_fd = -1;
};

} // namespace rigscope
