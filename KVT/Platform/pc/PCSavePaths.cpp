/*
 * Finds a base folder from the environment and makes the save folders below it, outermost first,
 * since each lies inside the one before. The first level that fails ends the work with an empty
 * result.
 */
#include "Platform/pc/PCSavePaths.h"

#include "Host/Files.h"
#include "Host/Os.h"

#include <cstdio>

namespace
{

bool Absolute(const char* v)
{
    // An empty value fails too, as its first character is the terminator.
    return v && v[0] == '/';
}

bool MakeLevel(const std::string& path)
{
    if (host::FilesMakeFolder(path))
        return true;
    std::fprintf(stderr, "InitSavePaths: cannot make \"%s\" (%s); settings are not kept\n", path.c_str(),
                 host::FilesErrorText(host::FilesLastError()).c_str());
    return false;
}

} // namespace

namespace PCSavePaths
{

std::string Init(const char* shortTitle)
{
    std::string documents;
    host::Os& os = host::GetOs();
    const char* xdg = os.GetEnv("XDG_DATA_HOME");
    const char* home = os.GetEnv("HOME");
    if (Absolute(xdg))
    {
        documents = xdg;
        if (!MakeLevel(documents))
            return std::string();
    }
    else if (Absolute(home))
    {
        const std::string local = std::string(home) + "/.local";
        documents = local + "/share";
        if (!MakeLevel(local) || !MakeLevel(documents))
            return std::string();
    }
    else
    {
        std::fprintf(stderr,
                     "InitSavePaths: no documents folder (XDG_DATA_HOME and HOME unusable); settings are "
                     "not kept\n");
        return std::string();
    }
    // "/data//" becomes "/data", so the joins below give single slashes; the length test keeps a
    // lone "/" from becoming empty.
    while (documents.size() > 1 && documents.back() == '/')
        documents.pop_back();
    const std::string saves = documents + "/Corvane Games Saves";
    // A null or empty title would otherwise put the files directly into the shared folder.
    const std::string game = saves + "/" + (shortTitle && shortTitle[0] ? shortTitle : "KVT");
    if (!MakeLevel(saves) || !MakeLevel(game))
        return std::string();
    return game;
}

} // namespace PCSavePaths
