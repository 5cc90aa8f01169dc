// A scripted OS back end for tests: identification registers per leaf, the nominal rate, the
// processor count and the environment are set by the test; standard output and the debugger
// stream are captured; thread creation and priority raises fail on demand. Threads stay real.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Host/Os.h"

namespace host
{

class NullOs final : public Os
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

    // Scripting.
    void SetCpuid(std::uint32_t leaf, CpuidRegs regs);
    void SetNoCpuid(bool none) { m_noCpuid = none; } // no identification instruction at all
    void SetNominalMhz(std::uint32_t mhz) { m_mhz = mhz; }
    void SetProcessorCount(int count) { m_processors = count; }
    void SetEnv(const std::string& name, const std::string& value);
    void UnsetEnv(const std::string& name);
    void FailThreadStarts(int count) { m_failStarts = count; }  // the next count starts fail
    void RefuseRaises(bool refuse) { m_refuseRaises = refuse; } // a negative nice is refused
    void FailLogWrites(bool fail) { m_failLogWrites = fail; }
    // Captured output, and the nice values asked for (tid, nice) in order.
    std::string Stdout();
    std::string Debugger();
    void ClearOutput();
    std::vector<std::pair<std::int32_t, int>> NiceRequests();

private:
    std::mutex m_mutex;
    std::map<std::uint32_t, CpuidRegs> m_cpuid;
    std::map<std::string, std::string> m_env;
    std::string m_stdout;
    std::string m_debugger;
    std::vector<std::pair<std::int32_t, int>> m_nice;
    std::atomic<bool> m_noCpuid{false};
    std::atomic<std::uint32_t> m_mhz{0};
    std::atomic<int> m_processors{1};
    std::atomic<int> m_failStarts{0};
    std::atomic<bool> m_refuseRaises{false};
    std::atomic<bool> m_failLogWrites{false};
};

} // namespace host
