// The front end's native table: all 211 rows in table order, then the end row {0, none,
// 0xFFFFFFFF}. Every row has a function and kind 0. The rows are filled by the files of their
// groups: FENatives.cpp (the DataStore and hashing), FENatives_Objects.cpp, FENatives_Flow.cpp,
// FENatives_Game.cpp and FENatives_Saves.cpp.
#pragma once

#include "VELT/Script/NativeCall.h"

#include <span>

namespace FENatives
{
std::span<const NativeEntry> Table();
} // namespace FENatives
