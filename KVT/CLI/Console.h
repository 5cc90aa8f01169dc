// The console's open state as the rest of the game asks it. Closed until the console is built;
// tests may open it.
#pragma once

class Console
{
public:
    static bool IsOpen();
    static void SetOpen(bool open);
};
