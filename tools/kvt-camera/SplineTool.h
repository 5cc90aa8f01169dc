// kvt-camera's spline and path commands.
#pragma once

#include "ToolCommand.h"

const tool::Command& SplineCommand();
const tool::Command& PathCommand();
