// The operating-system services the low-level library stands on: threads and their priorities,
// process exit, standard output and the debugger stream, environment, processor identification,
// the nominal processor rate and the plain log file.
//
// Every call returns a status and never throws. The library reaches the system only through
// host::GetOs(). The real (POSIX) back end is installed at start; a test installs a null one with
// host::SetOs(&fake) and restores the real one with host::SetOs(nullptr) when it is done.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host
{

// A native thread as the host knows it. Opaque to callers; filled by Os::StartThread.
struct NativeThread
{
    std::uintptr_t handle = 0; // back-end value (a pthread_t on POSIX)
    bool valid = false;
};

// The four registers one processor-identification leaf returns.
struct CpuidRegs
{
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

using ThreadEntry = void (*)(void* arg);

class Os
{
public:
    virtual ~Os() = default;

    // Starts entry(arg) on a new thread with the given stack size in bytes (0 = the system's
    // default; a size below the system minimum is raised to it). False when the system refuses.
    virtual bool StartThread(NativeThread& out, ThreadEntry entry, void* arg, std::size_t stackBytes) = 0;
    // Waits for a thread to end and releases it.
    virtual void JoinThread(NativeThread& thread) = 0;
    // Lets a running thread release itself when it ends.
    virtual void DetachThread(NativeThread& thread) = 0;
    // Ends the calling thread.
    [[noreturn]] virtual void ExitThread() = 0;
    // The system id of the calling thread (gettid on Linux).
    virtual std::int32_t CurrentThreadId() = 0;
    // Sets a thread's nice value (19 lowest .. -20 highest). False when the system refuses.
    virtual bool SetThreadNice(std::int32_t tid, int nice) = 0;
    // Names the calling thread for debuggers and tools (at most 15 characters are kept).
    virtual void NameThread(const char* name) = 0;

    // Flushes standard output and error, then ends the process with the status.
    [[noreturn]] virtual void ExitProcess(int status) = 0;
    // Writes text unchanged to standard output.
    virtual void WriteStdout(const char* text, std::size_t length) = 0;
    // Writes text unchanged to the debugger output (standard error).
    virtual void WriteDebugger(const char* text, std::size_t length) = 0;

    // Number of processors online (at least 1).
    virtual int ProcessorCount() = 0;
    // The environment variable's value, or null when it is not set. The text stays valid until the
    // environment changes.
    virtual const char* GetEnv(const char* name) = 0;

    // Runs the identification instruction for a leaf. False when the processor has no such
    // instruction (the registers are then zero).
    virtual bool Cpuid(std::uint32_t leaf, CpuidRegs& out) = 0;
    // The processor's nominal rate in MHz, or 0 when the system does not tell it.
    virtual std::uint32_t NominalMhz() = 0;

    // The print module's log file: creates (truncating) the file for reading and writing.
    // Returns a descriptor, or -1 on failure.
    virtual int OpenLog(const char* path) = 0;
    // Writes bytes to the log; returns the count written, or -1 on failure.
    virtual long WriteLog(int fd, const void* data, std::size_t length) = 0;
    virtual void CloseLog(int fd) = 0;
};

// The installed back end (the real one unless a test installed another).
Os& GetOs();
// Installs a back end and returns the previous one; null reinstalls the real back end.
Os* SetOs(Os* os);
// The real back end, whatever is installed.
Os& RealOs();

} // namespace host
