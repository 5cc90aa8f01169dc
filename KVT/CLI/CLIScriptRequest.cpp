/*
 * Runs each script in place: ExecuteBuffer writes zeros into the same loaded memory that `data`
 * points at.
 */
#include "CLI/CLIScriptRequest.h"

#include "CLI/CLIRegistry.h"

void CLIScriptRequest::OnLoad(void* loaded, std::uint32_t loadedSize)
{
    data = loaded;
    size = loadedSize;
    CLIRegistry::Get().ExecuteBuffer(static_cast<char*>(loaded), loadedSize, &SilentErrorSink::Instance());
}

bool CLIScriptRequest::OnUnload()
{
    data = nullptr;
    size = 0;
    return true;
}
