/*
 * Starts programs with posix_spawnp and keeps each child's process id until waitpid has collected
 * it, so that ended children do not linger as zombies.
 */
#include "Linux/Spawner.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace rigscope
{

PosixSpawner::~PosixSpawner()
{
    Reap(false);
}

bool PosixSpawner::Spawn(const std::string& program, const std::vector<std::string>& argv, std::string& error)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, args.data(), environ);
    if (rc != 0)
    {
        char buffer[256];
        const char* text = ::strerror_r(rc, buffer, sizeof buffer);
        error = text;
        // posix_spawnp returns the error number instead of setting errno, so it is copied there
        // for the caller.
        errno = rc;
        return false;
    }
    m_children.push_back(pid);
    return true;
}

void PosixSpawner::Reap(bool wait)
{
    for (auto it = m_children.begin(); it != m_children.end();)
    {
        int status = 0;
        const pid_t r = ::waitpid(*it, &status, wait ? 0 : WNOHANG);
        // ECHILD means there is no such child left to collect, so its id is dropped too.
        if (r == *it || (r < 0 && errno == ECHILD))
            it = m_children.erase(it);
        else
            ++it;
    }
}

} // namespace rigscope
