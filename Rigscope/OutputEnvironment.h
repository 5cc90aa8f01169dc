// Writes the stylesheet, the style file and the images into the output folder before the
// report, so the browser can show it.
#pragma once

#include "Resources.h"

#include <string>

namespace rigscope
{

class RunContext;

class OutputEnvironment
{
public:
    explicit OutputEnvironment(RunContext& ctx) : m_ctx(ctx) {}
    // Writes one embedded resource to a path, replacing the file atomically.
    bool ExtractResource(const std::string& path, ResourceType type, int id);
    // Folders and the eight files; true when any step succeeded.
    bool Prepare();

private:
    RunContext& m_ctx;
};

} // namespace rigscope
