// GLSL for our vertex programs over their declarations.
#include "Host/Sdl/SdlGfxPipeline_local.h"

namespace host
{

std::string SdlProgramVertexSource(int, const GfxDeclaration&)
{
    return std::string();
}

} // namespace host
