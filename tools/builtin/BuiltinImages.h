/*
 * Supplies a built-in shape as a vector of one zero byte.
 */
#pragma once
#include <cstdint>
#include <vector>
inline std::vector<std::uint8_t> BuiltinBootShape()
{
    return {0};
}
