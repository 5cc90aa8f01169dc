// The one small call through which command scripts are read: open a file for reading by
// the game's path rules ('\' and '/' both separate; the exact path first, then each
// component matched without regard to case), read it in chunks, close it.
#pragma once

#include <cstdio>

class ScriptFile
{
public:
    enum class OpenResult
    {
        Opened,
        Missing,    // no such file, or it cannot be opened
        NotRegular, // a FIFO, device, socket or folder: never read
    };

    ScriptFile() = default;
    ~ScriptFile() { Close(); }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    OpenResult Open(const char* path);
    // Reads the process's standard input, which Close leaves open.
    void OpenStandardInput();
    // Bytes read, 0 at the end or on an error.
    int Read(void* buffer, int count);
    void Close();

private:
    std::FILE* m_file = nullptr;
    bool m_owned = false;
};
