/*
 * Looks up resources built into the program by type and id and writes them as files under the
 * output folder. Prepare makes the folders and passes each file to ExtractResource, and a failed
 * step does not stop the rest. A failed extraction puts two lines into the error log, the first of
 * them naming the path.
 */
#include "OutputEnvironment.h"

#include "FileSystem.h"
#include "RunContext.h"

#include <cerrno>
#include <string_view>

namespace rigscope
{

const EmbeddedResource* FindEmbeddedResource(ResourceType type, int id)
{
    for (const EmbeddedResource& r : EmbeddedResources())
    {
        if (r.type == type && r.id == id)
            return &r;
    }
    return nullptr;
}

bool OutputEnvironment::ExtractResource(const std::string& path, ResourceType type, int id)
{
    ErrorLogger& log = m_ctx.errorLog;
    const EmbeddedResource* resource = FindEmbeddedResource(type, id);
    if (!resource)
    {
        errno = ENOENT;
        log.Print("Unable to Extract Resource: %s", path.c_str());
        log.Print("%s", LastErrorText().c_str());
        return false;
    }
    // An empty resource is refused before the write, so a file already at the path stays as it is.
    if (resource->size == 0)
    {
        errno = 0;
        log.Print("Unable to Determine Write Length: %s", path.c_str());
        log.Print("%s", LastErrorText().c_str());
        return false;
    }
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(resource->data), resource->size);
    if (!WriteFileAtomic(path, bytes, &error))
    {
        log.Print("Unable to Write Extracted Resource: %s", path.c_str());
        log.Print("%s", error.c_str());
        return false;
    }
    return true;
}

bool OutputEnvironment::Prepare()
{
    const std::string folder = m_ctx.fileSystem().GetOutputFolder();
    bool ok = CreateDirectoryEx(m_ctx, folder);
    // |= runs its right side even when ok is already true, where || would skip the steps after the
    // first success. The folder must end in "/", since names are appended directly.
    ok |= ExtractResource(folder + "Rigscope.css", ResourceType::RcData, 109);
    ok |= ExtractResource(folder + "Rigscope.xsl", ResourceType::Html, 101);
    const std::string images = folder + "Images/";
    ok |= CreateDirectoryEx(m_ctx, images);
    const std::pair<const char*, int> files[] = {
        {"opened.gif", 104},   {"closed.gif", 104},    {"logo_corvane.gif", 103}, {"logo_corvaneb.gif", 111},
        {"icon_bad.gif", 116}, {"icon_info.gif", 117}, {"icon_warn.gif", 119},
    };
    for (const auto& [name, id] : files)
        ok |= ExtractResource(images + name, ResourceType::RcData, id);
    return ok;
}

} // namespace rigscope
