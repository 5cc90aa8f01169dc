// ststool show: the real string manager over a data folder, with the game's loadset table.
#pragma once

#include "ToolArgs.h"

#include <cstdint>
#include <span>

std::span<const tool::Option> StsShowOptions();
const char* StsShowDetails();
int StsShow(const tool::Args& args);

// A few words on a status of the string manager, for refusal lines.
const char* StsStatusText(std::uint32_t status);
