// This process's threads as the kernel lists them (/proc/self/task): name, nice value and
// scheduler state, for tests that look at a module's threads from outside.
//
// The list lags the program: a started thread shows its name only once it has set it, and a joined
// thread can stay listed for a moment while the kernel finishes its exit. Tests therefore wait for
// the list they expect, with a limit only a broken module reaches.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kvttest
{

struct ProcThread
{
    std::string name;
    int nice = 0;
    char state = '?'; // 'R' running or runnable, 'S' asleep in a wait, 'D' in the kernel, ...
};

using ProcThreadList = std::vector<ProcThread>;

// The threads named `name` listed now; one that ends while it is read is left out.
ProcThreadList ProcThreadsNamed(const std::string& name);

// Reads the threads named `name` every millisecond until `done` accepts them or `limit` passes,
// and returns the last list read.
ProcThreadList WaitForProcThreads(const std::string& name,
                                  const std::function<bool(const ProcThreadList&)>& done,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace kvttest
