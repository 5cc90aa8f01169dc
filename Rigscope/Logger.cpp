/*
 * Formats a line with vsnprintf into the buffer both loggers share and copies it into the logger's
 * own message. Print then calls the virtual Emit, which sends the message to the sink, with the
 * "*** " mark in the error logger. Until SetSink has been given a sink, lines go nowhere.
 */
#include "Logger.h"

#include <cstdarg>
#include <cstring>

namespace rigscope
{

std::uint32_t FormatBoundedV(char* buffer, std::size_t size, const char* format, std::va_list args)
{
    if (size == 0 || !buffer || !format)
        return kFormatInvalidArg;
    const int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0)
    {
        buffer[0] = '\0';
        return kFormatInvalidArg;
    }
    // vsnprintf returns the full length without the terminator: 4095 fits a buffer of 4096, 4096
    // does not.
    if (static_cast<std::size_t>(n) > size - 1)
        return kFormatTooLong;
    return 0;
}

std::uint32_t FormatBounded(char* buffer, std::size_t size, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const std::uint32_t rc = FormatBoundedV(buffer, size, format, args);
    va_end(args);
    return rc;
}

void NullLogSink(const char*) {}

void Logger::Print(const char* format, ...)
{
    if (!format)
        return;
    std::memset(m_buffer, 0, kFormatBufferSize);
    std::va_list args;
    va_start(args, format);
    const std::uint32_t rc = FormatBoundedV(m_buffer, kFormatBufferSize, format, args);
    va_end(args);
    // Message() keeps the previous line when formatting fails.
    if (rc != 0)
        return;
    m_message = m_buffer;
    Emit();
}

void Logger::Emit()
{
    Send(m_message.c_str());
}

void Logger::SetSink(LogSink sink)
{
    if (sink)
        m_sink = std::move(sink);
}

void Logger::Send(const char* line) const
{
    if (m_sink)
        m_sink(line);
}

void ErrorLogger::Emit()
{
    const std::string line = "*** " + Message();
    Send(line.c_str());
}

} // namespace rigscope
