/*
 * Holds a per-user lock file open with an exclusive flock, which the kernel drops when the process
 * ends, so a file left on disk does not block the next start.
 */
#include "Host/WindowInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace host
{

InstanceLockResult InstanceLock::acquire(const char* name)
{
    // Any lock already held goes first, even if the new attempt then fails; a second open of the
    // same file would otherwise conflict with this object's own lock.
    release();
    m_error.clear();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0])
        m_path = std::string(runtime) + "/" + name + ".lock";
    else
        m_path =
            std::string("/tmp/") + name + "-" + std::to_string(static_cast<unsigned>(getuid())) + ".lock";
    const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        m_error = std::strerror(errno);
        return InstanceLockResult::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // close() may overwrite errno, so it is saved first.
        const int e = errno;
        close(fd);
        if (e == EWOULDBLOCK)
            return InstanceLockResult::HeldElsewhere;
        m_error = std::strerror(e);
        return InstanceLockResult::Failed;
    }
    m_fd = fd;
    return InstanceLockResult::Acquired;
}

void InstanceLock::release()
{
    if (m_fd >= 0)
    {
        flock(m_fd, LOCK_UN);
        close(m_fd);
        m_fd = -1;
    }
}

} // namespace host
