// ASYNCFILE_: whole-file loads, loads into a caller's buffer and reads from an open file, each
// one request with one id, driven by a chain of queued file operations whose steps run on the
// device workers. Ids are (generation | slot): the generation rises by 0x100 per request, so a
// stale id is refused. Messages go through the file library's error report.
#pragma once

#include <cstdint>

using ASYNCFILE_CALLBACK = void (*)(std::uint32_t id);

void ASYNCFILE_init(int count, std::uint32_t flags);
void ASYNCFILE_shutdown();
std::uint32_t ASYNCFILE_load(const char* path, std::uint32_t allocFlags);
std::uint32_t ASYNCFILE_loadat(const char* path, void* buffer, std::uint32_t size);
std::uint32_t ASYNCFILE_read(std::uint32_t file, std::uint32_t offset, void* buffer, std::uint32_t size);
void ASYNCFILE_setcallback(std::uint32_t id, ASYNCFILE_CALLBACK callback);
// 1 when nothing is pending, 0 while an operation is, -1 for an unknown id.
int ASYNCFILE_isdone(std::uint32_t id);
int ASYNCFILE_release(std::uint32_t id, void** buffer, std::uint32_t* size);
int ASYNCFILE_cancel(std::uint32_t id);
