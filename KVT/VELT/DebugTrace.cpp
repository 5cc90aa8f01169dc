#include "VELT/DebugTrace.h"

#include "LowLevel/Print.h"

#include <cstdarg>

int DebugTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PRINT_vprint(PRINT_GENERAL, format, args);
    va_end(args);
    return 0;
}
