// CLIScriptRequest: a resource request for one .cli file.
//
// Each time the file arrives (every mount of the folder that holds it), OnLoad keeps the data
// and runs it through the command tree with the silent sink, so failing lines of script
// resources go unreported. OnUnload lets go of the data.
#pragma once

#include "Resource/ResourceRequest.h"

#include <cstdint>

class CLIScriptRequest : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;
};
