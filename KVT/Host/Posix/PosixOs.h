// The real OS back end on POSIX and Linux.
#pragma once

#include "Host/Os.h"

namespace host
{

class PosixOs final : public Os
{
public:
    bool StartThread(NativeThread& out, ThreadEntry entry, void* arg, std::size_t stackBytes) override;
    void JoinThread(NativeThread& thread) override;
    void DetachThread(NativeThread& thread) override;
    [[noreturn]] void ExitThread() override;
    std::int32_t CurrentThreadId() override;
    bool SetThreadNice(std::int32_t tid, int nice) override;
    void NameThread(const char* name) override;
    [[noreturn]] void ExitProcess(int status) override;
    void WriteStdout(const char* text, std::size_t length) override;
    void WriteDebugger(const char* text, std::size_t length) override;
    int ProcessorCount() override;
    const char* GetEnv(const char* name) override;
    bool Cpuid(std::uint32_t leaf, CpuidRegs& out) override;
    std::uint32_t NominalMhz() override;
    int OpenLog(const char* path) override;
    long WriteLog(int fd, const void* data, std::size_t length) override;
    void CloseLog(int fd) override;
};

// The nominal rate read from the system files, in MHz (0 when none is readable). Exposed for tests
// of the parsing with a folder of fixture files standing in for the system ones.
std::uint32_t PosixReadNominalMhz(const char* baseFrequencyPath, const char* maxFrequencyPath,
                                  const char* cpuinfoPath);

} // namespace host
