// FCACHE_: the disk cache. Copies data files from a slow source into a cache folder, records them
// in the database "cache.dat" there, and answers the file opens that may be redirected to a copy.
//
// The settings come from the configuration block (cache folder, size limit, source folder,
// free-space floor); the game leaves them empty and never starts the module. Names compare by
// ASCII case folding with "\" equal to "/". A name that would leave the cache folder (absolute,
// with a drive letter, or with a ".." component) is refused with a message on channel "file".
#pragma once

#include <cstdint>

// Checksums of the database and of the interrupted copy.
std::uint32_t CRC32_compute(const void* data, std::uint32_t length);
std::uint16_t CRC16_compute(const void* data, std::uint32_t length, std::uint16_t start);

constexpr std::uint32_t FCACHE_HEADERBYTES = 296;
constexpr std::uint32_t FCACHE_NAMEBYTES = 260;
constexpr std::uint32_t FCACHE_RECORDBYTES = 261;
constexpr std::uint16_t FCACHE_RESUMESTART = 0xFBEA;
constexpr std::uint32_t FCACHE_BLOCKBYTES = 8192;

void FCACHE_init();
// Stops the copy thread (after its current file), writes the database and forgets everything.
void FCACHE_shutdown();
bool FCACHE_isactive();

int FCACHE_queuelist(const char* listFile);
int CacheDataFile(const char* name, const void* data, std::uint32_t size, int filePriority);
int FCACHE_cachefilestream(const char* name, int filePriority);
std::uint32_t FCACHE_copyblocks(std::uint32_t source, std::uint32_t temporary, int filePriority,
                                std::uint16_t* checksum);
void FCACHE_adoptfile(const char* name);
// The new record's flag byte (null when no block could be had).
std::uint8_t* FCACHE_addrecord(const char* name);
void FCACHE_makefolders(const char* path);
void FCACHE_printerror(int code);
void FCACHE_writedatabase();
void FCACHE_stop();
void FCACHE_startqueue();
// Stops copies at their next block (shutdown, tests).
void FCACHE_abort(bool on);

// Flag byte of the path's record (1 copied completely), 0 when not cached or not applicable.
std::uint8_t FCACHE_lookup(const char* path);

// True when the name stays inside the cache folder.
bool FCACHE_namesafe(const char* name);

// Test hooks: channel "file" text goes here instead of the print channel (null restores it);
// the number of queued entries; stops a streaming copy after this many blocks (0: never).
void FCACHE_setprinthook(void (*hook)(const char* text));
int FCACHE_queuedcount();
void FCACHE_stopafterblocks(int blocks);
