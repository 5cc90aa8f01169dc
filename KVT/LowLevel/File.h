// FILE_ and FILESYS_: the low-level library's file system.
//
// Every file action is an operation (FILEOP) queued to a device: one worker thread per drive runs
// its queue in priority order (0 most urgent), then by queueing order, and reports completion
// through an optional callback. The owner collects every finished operation exactly once with
// FILESYS_completeop. Synchronous helpers queue, wait and collect in one call.
//
// Callbacks run exactly once, on the worker or on the thread that attached them after the
// operation finished, never while a device lock is held.
//
// Files are u32 handles: the complement of the handle-table index, 0 for none. Messages go through
// the library's error report; with the default hook a report ends the program with status 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Completion callback: operation handle, status (1 done, -2 failed, -1 cancelled), user value.
using FILE_CALLBACK = void (*)(std::uint32_t handle, std::int32_t status, std::uintptr_t user);

// Error report hook; returning from it makes the reporting function return its failure value.
using FILE_ERRORHOOK = void (*)(const char* message);
void FILE_seterrorhook(FILE_ERRORHOOK hook); // null restores the default (print, exit status 1)

// Allocation hooks for the module block, path copies and loaded files (name, size, flags).
using FILE_ALLOCHOOK = void* (*)(const char* name, std::uint32_t size, std::uint32_t flags);
using FILE_FREEHOOK = void (*)(void* memory);
void FILE_setallochooks(FILE_ALLOCHOOK alloc, FILE_FREEHOOK release); // null: malloc and free

// Disk-cache hand-over of FILE_load with flag 0x10000 (name, data, size, priority).
using FILE_CACHEHOOK = void (*)(const char* path, const void* data, std::uint32_t size, int priority);
void FILE_setcachehook(FILE_CACHEHOOK hook);

// Work run while the main thread waits (the synchronous tasks).
void FILE_setwaitpump(void (*pump)());

constexpr int FILE_DEVICES = 32;
constexpr int FILE_SYNCPRIORITY = 100;
constexpr std::uint32_t FILE_LOADCACHEFLAG = 0x10000;

// Module.
bool FILESYS_init(int handles, int reserved, int operations);
void FILESYS_shutdown();
bool FILESYS_isinitialised();
// True from the start of FILESYS_shutdown until the next FILESYS_init.
bool FILESYS_shuttingdown();
void FILE_startdevice(int device);

// Queueing; each returns the operation handle, 0 when no record could be had.
std::uint32_t FILE_queueopen(const char* path, std::uint32_t mode, int priority, std::uintptr_t user);
std::uint32_t FILE_queueexists(const char* path, int priority, std::uintptr_t user);
std::uint32_t FILE_queueclose(std::uint32_t file, int priority, std::uintptr_t user);
std::uint32_t FILE_queueread(std::uint32_t file, std::uint32_t offset, void* buffer, std::uint32_t count,
                             int priority, std::uintptr_t user);
std::uint32_t FILE_queuewrite(std::uint32_t file, std::uint32_t offset, const void* buffer,
                              std::uint32_t count, int priority, std::uintptr_t user);
std::uint32_t FILE_queuesize(std::uint32_t file, int priority, std::uintptr_t user);

// Operation state: 0 pending or current, 1 done, -2 failed, -1 cancelled, -3 unknown.
int FILE_status(std::uint32_t handle);
std::uint32_t FILE_geterror(std::uint32_t handle);
int FILE_opdevice(std::uint32_t handle);
int FILE_wait(std::uint32_t handle);
void FILE_cancel(std::uint32_t handle);
void FILESYS_callbackop(std::uint32_t handle, FILE_CALLBACK callback);
void FILE_setpriority(std::uint32_t handle, int priority);
std::uint32_t FILESYS_completeop(std::uint32_t handle);
std::uint32_t FILESYS_atomic(std::uint32_t (*function)(int priority, void* argument), int device,
                             int priority, void* argument);

// Test hook: the next sequence number a device hands out (1..0xFFFFFF).
void FILE_setnextsequence(int device, std::uint32_t sequence);

// Synchronous helpers.
bool FILE_open(const char* path, std::uint32_t mode, int priority, std::uint32_t* file);
bool FILE_close(std::uint32_t file, int priority);
std::uint32_t FILE_getsize(std::uint32_t file, int priority);
bool FILE_exists(const char* path, int priority);
std::uint32_t FILE_read(std::uint32_t file, std::uint32_t offset, void* buffer, std::uint32_t count,
                        int priority);
std::uint32_t FILE_write(std::uint32_t file, std::uint32_t offset, const void* buffer, std::uint32_t count,
                         int priority);

// One-call helpers, run atomically on the path's device at the sync priority.
std::uint32_t FILE_size(const char* path);
void* FILE_load(const char* path, std::uint32_t flags);
void* FILE_loadsize(const char* path, std::uint32_t* size, std::uint32_t flags);
std::uint32_t FILE_loadinto(const char* path, void* buffer, std::int32_t maximum);
bool FILE_save(const char* path, const void* buffer, std::uint32_t count);
bool FILE_existsdefault(const char* path);

// Paths and volumes.
char FILE_driveletter(const char* path);
int FILE_pathdevice(const char* path);
void FILE_rootofpath(const char* path, char* root, std::uint32_t rootSize);
int FILE_fullpath(const char* path, char* out, std::uint32_t outSize);
// Letter of the drive whose mount point is the root of the path's full form (a null path: the
// current directory), 0 when no drive has that root (network paths, unknown letters). The root
// goes to root out.
char FILE_drivescan(const char* path, char* root, std::uint32_t rootSize);
std::uint64_t FILE_freespace(const char* root);
int FILE_delete(const char* path);
int getdirectory(char* buffer);

// Plain files of a folder (links followed), sorted by folded name; false when it cannot be read.
struct FILE_LISTENTRY
{
    std::string name;
    std::uint32_t size; // low 32 bits
};
bool FILE_listfolder(const char* folder, std::vector<FILE_LISTENTRY>* out);

// Handle table and primitives (run on the device workers).
bool FILE_openwin32(const char* path, std::uint32_t mode, std::uint32_t* file);
int FILE_closehandle(std::uint32_t file);
std::uint32_t FILE_readfile(std::uint32_t file, void* buffer, std::uint32_t count);
std::uint32_t FILE_writefile(std::uint32_t file, const void* buffer, std::uint32_t count);
int FILE_seek(std::uint32_t file, std::uint32_t position);
std::uint32_t FILE_tell(std::uint32_t file);
// Ends the file at its current position, then moves to the position (limited to the new size).
// 1 when the file was ended; 0 for a mapped file or an archive member (refused), an invalid
// handle or a system failure (last error set).
int FILE_setend(std::uint32_t file, std::uint32_t position);
int FILE_getinfo(std::uint32_t file, std::uint32_t* mode, std::uint32_t* size);
int FILE_interrupt(std::uint32_t file);
int FILE_filedevice(std::uint32_t file);
bool FILE_isvirtual(std::uint32_t file);
void* FILE_getview(std::uint32_t file);
int FILE_openview(void* memory, std::uint32_t size, int drive, std::uint32_t* file);
// The calling thread's last system error.
int FILE_lasterror();

// Archives whose members open as files: "archive|member", or a plain name that fails to open
// read-only as a file. Registration returns the archive's id (negative, from -1 down), 0 when the
// archive cannot be opened mapped or its directory is malformed (refused with a message).
std::uint32_t FILE_queuebigfile(const char* path, std::uint32_t flags, int priority, std::uintptr_t user);
bool FILE_openbigfile(const char* path, std::uint32_t flags, int priority, std::int32_t* id);
std::uint32_t FILE_queuereleasebigfile(std::int32_t id, int priority, std::uintptr_t user);
bool FILE_releasebigfile(std::int32_t id, int priority);
// Channel "file" text of the file library (refused archives) goes here instead (null restores).
void FILE_setprinthook(void (*hook)(const char* text));
