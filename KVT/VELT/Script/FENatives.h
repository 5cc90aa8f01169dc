// The front end's native table: all 211 rows in table order, then the end row {0, none,
// 0xFFFFFFFF}. Rows whose behaviour has not landed keep a null function, so modules that import
// them still link (and count them unbound). Every row has kind 0.
#pragma once

#include "VELT/Script/NativeCall.h"

#include <span>

namespace FENatives
{
std::span<const NativeEntry> Table();
} // namespace FENatives
