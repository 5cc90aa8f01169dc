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

// Archives: registration on the worker (true when the archive opened mapped and its directory
// checks out), completion on the owner's thread, release and member opens.
struct FILE_ARCHIVE;
bool FILE_archiveregister(FILE_ARCHIVE* archive);
std::uint32_t FILE_archivecomplete(FILE_ARCHIVE* archive, bool success);
std::uint32_t FILE_archiverelease(FILE_ARCHIVE* archive);
FILE_ARCHIVE* FILE_archivemake(const char* path, std::uint32_t flags);
FILE_ARCHIVE* FILE_archivefind(std::int32_t id);
std::uint32_t FILE_archivefile(const FILE_ARCHIVE* archive);
// Opens "archive|member", or (anyName) a member of any registered archive; false when none.
bool FILE_archiveopenmember(const char* path, bool anyArchive, std::uint32_t* file);
void FILE_archiveforgetall();
