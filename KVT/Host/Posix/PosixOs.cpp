/*
 * Carries out the Os services with pthreads, stdio and Linux system calls. StartThread hands the
 * entry and its argument to the new thread in a heap record, and the handle it fills is given up
 * through either JoinThread or DetachThread, which clear it. The nominal processor rate comes from
 * system text files and is read once per process.
 */
#include "Host/Posix/PosixOs.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace host
{
namespace
{

struct ThreadStart
{
    ThreadEntry entry;
    void* arg;
};

void* PosixThreadMain(void* raw)
{
    // Copied and freed before the entry runs, because an entry that ends through ExitThread never
    // returns here.
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    start.entry(start.arg);
    return nullptr;
}

// First line of a file as a number; false when unreadable or not a number.
bool ReadNumberFile(const char* path, double& value)
{
    if (!path)
        return false;
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got)
        return false;
    char* end = nullptr;
    value = std::strtod(line, &end);
    // Zero and negative values count as unreadable, so the caller moves on to its next source.
    return end != line && value > 0.0;
}

bool ReadCpuinfoMhz(const char* path, double& value)
{
    if (!path)
        return false;
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    char line[512];
    bool found = false;
    // Stops at the first "cpu MHz" line with a positive value; later processors are not looked at.
    while (!found && std::fgets(line, sizeof line, f))
    {
        if (std::strncmp(line, "cpu MHz", 7) != 0)
            continue;
        const char* colon = std::strchr(line, ':');
        if (!colon)
            continue;
        char* end = nullptr;
        const double v = std::strtod(colon + 1, &end);
        if (end != colon + 1 && v > 0.0)
        {
            value = v;
            found = true;
        }
    }
    std::fclose(f);
    return found;
}

} // namespace

std::uint32_t PosixReadNominalMhz(const char* baseFrequencyPath, const char* maxFrequencyPath,
                                  const char* cpuinfoPath)
{
    double v = 0.0;
    // These files hold kHz, so 2400000 gives 2400. The base frequency is preferred to the maximum.
    if (ReadNumberFile(baseFrequencyPath, v) || ReadNumberFile(maxFrequencyPath, v))
        return static_cast<std::uint32_t>(v / 1000.0); // kHz
    // The limit keeps the rounded value within 32 bits.
    if (ReadCpuinfoMhz(cpuinfoPath, v) && v < 4.0e9)
        return static_cast<std::uint32_t>(std::lround(v));
    return 0;
}

bool PosixOs::StartThread(NativeThread& out, ThreadEntry entry, void* arg, std::size_t stackBytes)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    if (stackBytes != 0)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
        std::size_t size = stackBytes < minimum ? minimum : stackBytes;
        // Rounds up to whole pages: with 4096-byte pages, 20000 becomes 5 pages, or 20480.
        size = (size + page - 1) / page * page;
        if (pthread_attr_setstacksize(&attr, size) != 0)
        {
            pthread_attr_destroy(&attr);
            return false;
        }
    }
    auto* start = new ThreadStart{entry, arg};
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, PosixThreadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        // The thread never ran, so the record is still owned here.
        delete start;
        return false;
    }
    out.handle = static_cast<std::uintptr_t>(thread);
    out.valid = true;
    return true;
}

void PosixOs::JoinThread(NativeThread& thread)
{
    if (thread.valid)
        pthread_join(static_cast<pthread_t>(thread.handle), nullptr);
    // Clearing the handle makes a second join or detach do nothing.
    thread = NativeThread{};
}

void PosixOs::DetachThread(NativeThread& thread)
{
    if (thread.valid)
        pthread_detach(static_cast<pthread_t>(thread.handle));
    thread = NativeThread{};
}

void PosixOs::ExitThread()
{
    pthread_exit(nullptr);
}

std::int32_t PosixOs::CurrentThreadId()
{
    return static_cast<std::int32_t>(syscall(SYS_gettid));
}

bool PosixOs::SetThreadNice(std::int32_t tid, int nice)
{
    // Linux applies this to the single thread whose id is given; lowering the value usually needs
    // a privilege.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

void PosixOs::NameThread(const char* name)
{
    char shortName[16] = {};
    // Copies at most 15 characters into a zeroed array, so the name stays terminated. Null becomes
    // an empty name.
    std::strncpy(shortName, name ? name : "", sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
}

void PosixOs::ExitProcess(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // Skips exit handlers and static destructors, and with them the usual flushing, hence the two
    // calls above.
    _exit(status);
}

void PosixOs::WriteStdout(const char* text, std::size_t length)
{
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

void PosixOs::WriteDebugger(const char* text, std::size_t length)
{
    std::fwrite(text, 1, length, stderr);
}

int PosixOs::ProcessorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : (n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

const char* PosixOs::GetEnv(const char* name)
{
    return name ? std::getenv(name) : nullptr;
}

bool PosixOs::Cpuid(std::uint32_t leaf, CpuidRegs& out)
{
    out = CpuidRegs{};
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Subleaf 0 is requested explicitly, since some leaves read it from a register.
    __cpuid_count(leaf, 0, a, b, c, d);
    out.eax = a;
    out.ebx = b;
    out.ecx = c;
    out.edx = d;
    return true;
#else
    (void)leaf;
    return false;
#endif
}

std::uint32_t PosixOs::NominalMhz()
{
    // Initialised on the first call, even if several threads arrive together; a result of 0 is
    // kept as well.
    static const std::uint32_t mhz =
        PosixReadNominalMhz("/sys/devices/system/cpu/cpu0/cpufreq/base_frequency",
                            "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "/proc/cpuinfo");
    return mhz;
}

int PosixOs::OpenLog(const char* path)
{
    if (!path)
        return -1;
    return open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

long PosixOs::WriteLog(int fd, const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        // An error after a partial write returns the count so far; -1 means that nothing was
        // written. A length of 0 returns 0.
        if (n <= 0)
            return done ? static_cast<long>(done) : -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

void PosixOs::CloseLog(int fd)
{
    if (fd >= 0)
        close(fd);
}

} // namespace host
