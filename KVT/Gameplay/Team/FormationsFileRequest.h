// FormationsFileRequest: a team's standing request for "Formations.dat" in its team folder.
//
// The team keeps the loaded bytes in its formations holder; nothing interprets them yet.
#pragma once

#include "Resource/ResourceRequest.h"

#include <cstdint>

// Where the team keeps the formations file's bytes while they are loaded.
struct FormationsHolder
{
    const void* data = nullptr;
    std::uint32_t size = 0;
};

class FormationsFileRequest final : public ResourceRequest
{
public:
    // Stores the bytes in the request and in the holder.
    void OnLoad(void* data, std::uint32_t size) override;
    // Clears the holder and the request's bytes; always lets go.
    bool OnUnload() override;

    FormationsHolder* holder = nullptr;
};
