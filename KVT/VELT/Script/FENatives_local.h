// What the native table's files share: each fills its rows of the table, and they resolve objects
// and script addresses the same way.
//
// Object arguments are handles (LayerHandles): a null, stale or wrong-kind handle makes a native do
// nothing and answer 0, with a "native refused" line on the trace. Addresses are script addresses
// resolved through the call's ScriptSpace; a bad one is reported to the machine (the script ends)
// and the native does nothing more.
#pragma once

#include "EventSystem/Router.h"
#include "VELT/Script/FrontendCalls.h"
#include "VELT/Script/NativeCall.h"

#include <cstdint>
#include <string>

class CVELT_LayerObj;
class CVELT_Screen;

namespace fenatives
{

// Fills the rows of a table of kNativeRows + 1 entries.
void AddObjectRows(NativeEntry* table);
void AddFlowRows(NativeEntry* table);
void AddGameRows(NativeEntry* table);
void AddSaveRows(NativeEntry* table);

// "native refused #row <reason>" on the trace, the row found by the call's id; 0, the refused
// call's answer.
std::uint32_t Refuse(const NativeCall& c, const char* reason);

// The object of argument i, of the kind tag given (0: any kind); null, refused, otherwise.
CVELT_LayerObj* ObjectArg(const NativeCall& c, std::uint32_t i, std::uint32_t kind = 0);

// The screen that owns the object's layer, when it is one of the manager's screens; else null.
CVELT_Screen* ScreenOf(const CVELT_LayerObj* object);

// Writes a word (little-endian) to a script address; false after reporting a bad address.
bool WriteWord(NativeCall& c, std::uint32_t address, std::uint32_t value);
// The bytes [address, address + bytes) of one window; null after reporting a bad address.
const std::uint8_t* ReadBytes(NativeCall& c, std::uint32_t address, std::uint32_t bytes);
// A NUL-ended 8-bit text at a script address, inside its window; false after reporting a bad
// address or a text without its end. Address 0 gives "" and true.
bool ReadText(NativeCall& c, std::uint32_t address, std::string* out);

// Raises a core event record and puts its line on the trace.
template <class E> void RaiseTraced(const E& record, const char* line)
{
    if (FrontendTracing())
        FrontendTrace("event %s", line);
    Router::Raise(record);
}

inline float F(const NativeCall& c, std::uint32_t i)
{
    return c.FloatArg(i);
}

} // namespace fenatives
