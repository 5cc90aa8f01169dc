// State shared by the files of the GL back end: the entry points and the texture side of a device.
#pragma once

#include "Host/Gfx.h"
#include "Host/GfxStates.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <map>
#include <vector>

namespace host
{

// OpenGL entry points, taken from the context's loader (nothing links the GL library itself).
struct GlApi
{
    decltype(&::glGetString) GetString = nullptr;
    decltype(&::glGetIntegerv) GetIntegerv = nullptr;
    decltype(&::glClear) Clear = nullptr;
    decltype(&::glClearColor) ClearColor = nullptr;
    decltype(&::glClearDepth) ClearDepth = nullptr;
    decltype(&::glClearStencil) ClearStencil = nullptr;
    decltype(&::glDepthMask) DepthMask = nullptr;
    decltype(&::glColorMask) ColorMask = nullptr;
    decltype(&::glStencilMask) StencilMask = nullptr;
    decltype(&::glDisable) Disable = nullptr;
    decltype(&::glViewport) Viewport = nullptr;
    decltype(&::glReadPixels) ReadPixels = nullptr;
    decltype(&::glPixelStorei) PixelStorei = nullptr;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;
    PFNGLCLIPCONTROLPROC ClipControl = nullptr;
    decltype(&::glGetError) GetError = nullptr;
    decltype(&::glGenTextures) GenTextures = nullptr;
    decltype(&::glDeleteTextures) DeleteTextures = nullptr;
    decltype(&::glBindTexture) BindTexture = nullptr;
    decltype(&::glTexImage2D) TexImage2D = nullptr;
    decltype(&::glTexSubImage2D) TexSubImage2D = nullptr;
    decltype(&::glTexParameteri) TexParameteri = nullptr;
    decltype(&::glTexParameteriv) TexParameteriv = nullptr;
    decltype(&::glGetTexImage) GetTexImage = nullptr;
    PFNGLCOMPRESSEDTEXIMAGE2DPROC CompressedTexImage2D = nullptr;
    PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;

    template <typename T> bool Get(T& fn, const char* name)
    {
        fn = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
        return fn != nullptr;
    }

    bool Load()
    {
        bool ok =
            Get(GetString, "glGetString") && Get(GetIntegerv, "glGetIntegerv") && Get(Clear, "glClear") &&
            Get(ClearColor, "glClearColor") && Get(ClearDepth, "glClearDepth") &&
            Get(ClearStencil, "glClearStencil") && Get(DepthMask, "glDepthMask") &&
            Get(ColorMask, "glColorMask") && Get(StencilMask, "glStencilMask") && Get(Disable, "glDisable") &&
            Get(Viewport, "glViewport") && Get(ReadPixels, "glReadPixels") &&
            Get(PixelStorei, "glPixelStorei") && Get(GenFramebuffers, "glGenFramebuffers") &&
            Get(DeleteFramebuffers, "glDeleteFramebuffers") && Get(BindFramebuffer, "glBindFramebuffer") &&
            Get(FramebufferRenderbuffer, "glFramebufferRenderbuffer") &&
            Get(CheckFramebufferStatus, "glCheckFramebufferStatus") &&
            Get(GenRenderbuffers, "glGenRenderbuffers") &&
            Get(DeleteRenderbuffers, "glDeleteRenderbuffers") &&
            Get(BindRenderbuffer, "glBindRenderbuffer") &&
            Get(RenderbufferStorage, "glRenderbufferStorage") && Get(BlitFramebuffer, "glBlitFramebuffer");
        ok = ok && Get(GetError, "glGetError") && Get(GenTextures, "glGenTextures") &&
             Get(DeleteTextures, "glDeleteTextures") && Get(BindTexture, "glBindTexture") &&
             Get(TexImage2D, "glTexImage2D") && Get(TexSubImage2D, "glTexSubImage2D") &&
             Get(TexParameteri, "glTexParameteri") && Get(TexParameteriv, "glTexParameteriv") &&
             Get(GetTexImage, "glGetTexImage") && Get(CompressedTexImage2D, "glCompressedTexImage2D") &&
             Get(ActiveTexture, "glActiveTexture") && Get(FramebufferTexture2D, "glFramebufferTexture2D");
        if (!Get(ClipControl, "glClipControl"))
            Get(ClipControl, "glClipControlARB");
        return ok;
    }
};

class SdlGfxTexture;

// The texture side of one GL device: its textures, bindings, palettes and the state block of
// render and stage states (kept, not mapped to GL here).
class SdlGfxTextures
{
public:
    SdlGfxTextures(SDL_Window* window, SDL_GLContext context, const GlApi& gl, bool s3tc);
    ~SdlGfxTextures();

    GfxResult createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                            std::uint32_t usage, std::uint32_t format, std::uint32_t pool, GfxTexture** out);
    GfxResult setTexture(std::uint32_t stage, GfxTexture* texture);
    GfxResult setRenderState(std::uint32_t state, std::uint32_t value);
    GfxResult setTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value);
    // Makes level 0 of a render-target texture the target (null: the back buffer); false when the
    // surface is no such level.
    bool setTarget(const GfxSurface* surface);
    // The target texture's framebuffer; 0 while the back buffer is the target.
    GLuint target() const { return m_target; }
    bool defaultPoolHeld() const;
    void makeCurrent() const;
    void forget(SdlGfxTexture* texture);

    const GlApi& gl() const { return m_gl; }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
    GlApi m_gl;
    bool m_s3tc;
    GLuint m_target = 0;
    std::vector<SdlGfxTexture*> m_live;
    GfxTexture* m_bound[kGfxTextureStages] = {};
    std::map<std::uint32_t, std::uint32_t> m_renderStates;
    std::map<std::uint32_t, std::uint32_t> m_stageStates[kGfxTextureStages];
};

// Formats a GL device takes as textures (DXT only with the s3tc extension).
bool SdlTextureFormatAccepted(std::uint32_t format, std::uint32_t usage, bool s3tc);

} // namespace host
