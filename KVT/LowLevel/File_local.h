// Shared between the file library's own sources only.
#pragma once

#include <cstddef>
#include <cstdint>

// Reports a message through the error hook (printf format). The default hook prints the message
// on standard error and ends the program with status 1.
void FILE_report(const char* format, ...) __attribute__((format(printf, 1, 2)));

void FILE_inithandles(std::uint32_t count, void* memory);
std::size_t FILE_handletablebytes(std::uint32_t count);
void FILE_closeall();

// The module's allocation hooks (malloc and free unless set).
void* FILE_alloc(const char* name, std::uint32_t size, std::uint32_t flags);
void FILE_free(void* memory);
