// PadManager: the input devices' manager as the platform and the application call it.
//
// Until the pad work lands this keeps only its call count per operation, so the order of
// start-up and shutdown can be checked; acquiring and releasing the devices do nothing.
#pragma once

class PadManager
{
public:
    void Init();
    void Acquire();
    void Unacquire();
    void Shutdown();
    // Builds the localized key names; nothing to build yet.
    void BuildKeyNames();

    bool initialised = false;
    int acquires = 0;
    int unacquires = 0;
};
