// The builders of the built-in flyer animation rows, shared by the tables' two files.
#pragma once

#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"

void FlyerAnimTables_BuildMedium(FlyerAnimRecord (&rows)[kFlyerMediumRows]);
void FlyerAnimTables_BuildSmall(FlyerAnimRecord (&rows)[kFlyerSmallRows]);
