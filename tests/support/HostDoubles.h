// Installs a null OS back end or a scripted clock for the length of one scope, and restores the
// real back ends afterwards.
#pragma once

#include "Host/Null/NullOs.h"
#include "Host/Null/ScriptedTime.h"
#include "Host/Os.h"
#include "Host/Time.h"

namespace kvttest
{

class ScopedNullOs
{
public:
    ScopedNullOs() { host::SetOs(&os); }
    ~ScopedNullOs() { host::SetOs(nullptr); }
    ScopedNullOs(const ScopedNullOs&) = delete;
    ScopedNullOs& operator=(const ScopedNullOs&) = delete;
    host::NullOs os;
};

class ScopedScriptedTime
{
public:
    explicit ScopedScriptedTime(std::uint64_t startMs = 0) : time(startMs) { host::SetTime(&time); }
    ~ScopedScriptedTime() { host::SetTime(nullptr); }
    ScopedScriptedTime(const ScopedScriptedTime&) = delete;
    ScopedScriptedTime& operator=(const ScopedScriptedTime&) = delete;
    host::ScriptedTime time;
};

} // namespace kvttest
