// The reporter's two loggers: progress lines (g_infoLog's role) and failure lines, which the
// error logger marks with "*** ". Both format into one shared 4096-byte buffer owned by the run
// context; each passes its line to a sink, which drops it or shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

namespace rigscope
{

using LogSink = std::function<void(const char* line)>;

inline constexpr std::size_t kFormatBufferSize = 4096;
inline constexpr std::uint32_t kFormatInvalidArg = 0x80070057;
inline constexpr std::uint32_t kFormatTooLong = 0x8007007A;

// vsnprintf into a buffer of size bytes: 0, kFormatInvalidArg for size 0, kFormatTooLong when
// the text needs more than size - 1 characters (the buffer then holds it cut and terminated).
std::uint32_t FormatBounded(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::uint32_t FormatBoundedV(char* buffer, std::size_t size, const char* format, std::va_list args);

// Drops the line.
void NullLogSink(const char* line);

class Logger
{
public:
    explicit Logger(char* sharedBuffer) : m_buffer(sharedBuffer) {}
    virtual ~Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Formats one line; a null format or a line longer than 4095 characters is dropped.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void Emit();
    // A null sink is ignored.
    void SetSink(LogSink sink);
    const std::string& Message() const { return m_message; }

protected:
    void Send(const char* line) const;

private:
    char* m_buffer; // kFormatBufferSize bytes, shared by both loggers
    std::string m_message;
    LogSink m_sink;
};

class ErrorLogger final : public Logger
{
public:
    using Logger::Logger;
    void Emit() override;
};

} // namespace rigscope
