// The state of the GL drawing level, shared by the pipeline (fixed-function state to GL) and the
// program generator (GLSL for the state and for our vertex programs).
#pragma once

#include "Host/Sdl/SdlGfx_local.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace host
{

// A vertex or index buffer: a system-memory copy that locks return, uploaded at unlock.
template <class Base> class SdlGfxBufferOf final : public Base
{
public:
    SdlGfxBufferOf(SdlGfxPipelineImpl* owner, GLuint name, GfxBufferDesc desc);

    GLuint name() const { return m_name; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    void detach()
    {
        m_owner = nullptr;
        m_name = 0;
    }

    std::uint32_t addRef() override { return ++m_refs; }
    std::uint32_t release() override;
    GfxBufferDesc desc() const override { return m_desc; }
    GfxResult lock(std::uint32_t offset, std::uint32_t size, void** out, std::uint32_t flags) override;
    GfxResult unlock() override;

private:
    ~SdlGfxBufferOf() override;
    SdlGfxPipelineImpl* m_owner;
    GLuint m_name;
    GfxBufferDesc m_desc;
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_refs = 1;
    bool m_locked = false;
    std::uint32_t m_lockOffset = 0;
    std::uint32_t m_lockSize = 0;
    std::uint32_t m_lockFlags = 0;
};
using SdlGfxVertexBuffer = SdlGfxBufferOf<GfxVertexBuffer>;
using SdlGfxIndexBuffer = SdlGfxBufferOf<GfxIndexBuffer>;

// A vertex shader: its declaration and program; its GL vertex stage is compiled at first draw.
struct SdlGfxShader
{
    GfxDeclaration declaration;
    int program = -1;
    std::uint32_t usage = 0;
};

// A generated GL program with its uniform locations and the uniform groups it last received.
struct SdlGfxProgram
{
    GLuint program = 0;
    bool ok = false;
    GLint worldView = -1;
    GLint projection = -1;
    GLint normalMatrix = -1;
    GLint texMatrix = -1; // mat4[4]
    GLint shift = -1;     // pixel-centre shift and depth bias
    GLint screen = -1;    // pre-transformed vertices: target pixels to clip space
    GLint lightDir = -1;  // arrays of kGfxMaxLights
    GLint lightDiffuse = -1;
    GLint lightAmbient = -1;
    GLint lightSpecular = -1;
    GLint lightCount = -1;
    GLint material = -1; // diffuse, ambient, specular, emissive
    GLint power = -1;
    GLint ambient = -1;
    GLint sources = -1; // diffuse, ambient, specular, emissive: 0 material, 1 diffuse, 2 specular
    GLint specularOn = -1;
    GLint constants = -1; // c[96]
    GLint factor = -1;
    GLint alphaRef = -1;
    std::uint32_t seen[6] = {}; // generations of the uniform groups it holds
};

// The input registers of our programs are bound to attribute locations of the same number; the
// fixed-function formats use these.
constexpr GLuint kSdlAttrPosition = 0;
constexpr GLuint kSdlAttrNormal = 1;
constexpr GLuint kSdlAttrDiffuse = 2;
constexpr GLuint kSdlAttrSpecular = 3;
constexpr GLuint kSdlAttrTexture0 = 4;

// GLSL of the vertex stage of one of our programs over a declaration. Its outputs are the ones
// the pixel stage reads: vDiffuse, vSpecular, vTex0 to vTex3.
std::string SdlProgramVertexSource(int program, const GfxDeclaration& declaration);

} // namespace host
