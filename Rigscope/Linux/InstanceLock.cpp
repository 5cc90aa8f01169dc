/*
 * Builds the lock file's path and holds an flock on that file through an open descriptor. The lock
 * lasts while m_fd stays open, so Release or the destructor ends it; the file itself stays on
 * disk.
 */
#include "Linux/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rigscope
{

EnvLookup ProcessEnvironment()
{
    return [](const char* name) -> std::optional<std::string>
    {
        const char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}

std::string InstanceLockPath(const EnvLookup& env, unsigned uid)
{
    const std::string file = std::string(kInstanceMutexName);
    const auto runtime = env("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && runtime->front() == '/')
    {
        std::string dir = *runtime;
        if (dir.back() != '/')
            dir += '/';
        return dir + file + ".lock";
    }
    return "/tmp/" + file + "-" + std::to_string(uid) + ".lock";
}

InstanceLock::~InstanceLock()
{
    Release();
}

InstanceLock::Result InstanceLock::Acquire(const std::string& path)
{
    Release();
    // O_CLOEXEC keeps a program executed from this process from inheriting the lock, and
    // O_NOFOLLOW makes the open fail when the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // close may change errno, so the reason flock failed is kept first.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? Result::Held : Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void InstanceLock::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace rigscope
