/*
 * Takes snapshots of this process's threads from /proc/self/task and polls such snapshots until a
 * caller's predicate accepts one. A thread can exit between the listing of its directory and the
 * reading of its files, so a failed read drops that thread instead of failing the call.
 */
#include "support/ProcThreads.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

namespace kvttest
{

ProcThreadList ProcThreadsNamed(const std::string& name)
{
    ProcThreadList out;
    std::error_code error;
    // The error_code overloads keep a failed listing from throwing; the loop ends and what was
    // collected so far is returned.
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
    {
        std::ifstream comm(it->path() / "comm");
        std::string seen;
        if (!std::getline(comm, seen) || seen != name)
            continue;
        std::ifstream statFile(it->path() / "stat");
        const std::string stat{std::istreambuf_iterator<char>(statFile), {}};
        // The fields after the parenthesised name: 3 is the state, 19 the nice value.
        const std::size_t close = stat.rfind(')');
        // The name may itself contain ')', hence the search from the end. Skipping two characters
        // passes the ')' and the space, so "7 (io) S 1" leaves "S 1".
        if (close == std::string::npos || close + 2 > stat.size())
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        ProcThread t;
        t.name = seen;
        int number = 3;
        // number reaches 20 only if field 19 was read, and then field still holds that nice value.
        for (; number <= 19 && fields >> field; ++number)
        {
            if (number == 3)
                t.state = field[0];
        }
        if (number <= 19)
            continue; // ended while its line was read
        t.nice = std::atoi(field.c_str());
        out.push_back(t);
    }
    return out;
}

ProcThreadList WaitForProcThreads(const std::string& name,
                                  const std::function<bool(const ProcThreadList&)>& done,
                                  std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ProcThreadList threads = ProcThreadsNamed(name);
    // The predicate sees every list, including the one returned, so it runs once even with a zero
    // limit.
    while (!done(threads) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads = ProcThreadsNamed(name);
    }
    return threads;
}

} // namespace kvttest
