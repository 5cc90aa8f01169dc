/*
 * Mirrors the loaded bytes' pointer and size into the holder, if one is set, and clears both
 * copies on unload.
 */
#include "Gameplay/Team/FormationsFileRequest.h"

void FormationsFileRequest::OnLoad(void* bytes, std::uint32_t byteCount)
{
    data = bytes;
    size = byteCount;
    if (holder)
    {
        holder->data = bytes;
        holder->size = byteCount;
    }
}

bool FormationsFileRequest::OnUnload()
{
    if (holder)
    {
        holder->data = nullptr;
        holder->size = 0;
    }
    data = nullptr;
    size = 0;
    return true;
}
