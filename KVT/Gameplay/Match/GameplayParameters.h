// The gameplay parameter tree of the console. It comes with the parameter work; until then
// registering it adds nothing.
#pragma once

void RegisterGameplayParameters();
