// The reporter's plain system calls, kept here so the rest of it includes no system header:
// file tests, folders, whole-file replacement, the error text, the kernel's names, the current
// folder and the user's identity.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rigscope::posix
{

// Whether PATH names anything (a link is followed).
bool Exists(const std::string& path);
// Whether PATH names a folder.
bool IsFolder(const std::string& path);
// Makes one folder (mode 0700); true when made or already a folder, else false with errno set (after
// EEXIST, by the look at what is in the way).
bool MakeFolder(const std::string& path);
// The system's text for an errno value.
std::string ErrorText(int code);
// Replaces PATH with BYTES through a temporary file in its folder (written, synced, renamed), so a
// reader never sees a part; a device or pipe is written into instead. False with the reason in
// ERROR (when given) and errno set.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error);
// The running kernel's name and release (uname), or false.
bool KernelNames(std::string* name, std::string* release);
// The current folder, or nothing when it cannot be read.
std::optional<std::string> CurrentFolder();
// The real user's id.
unsigned UserId();
// The real user's home folder from the password database, or nothing.
std::optional<std::string> HomeFromPasswordDatabase();

} // namespace rigscope::posix
