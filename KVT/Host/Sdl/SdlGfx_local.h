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
    // The type is read off the declaration in GL/gl.h, so signature and calling convention match
    // it. decltype never evaluates its operand, so naming the function here needs no symbol at
    // link time. The pointer is null until Load fills it, as are those below, and must not be
    // called before then.
    decltype(&::glGetString) GetString = nullptr;
    decltype(&::glGetIntegerv) GetIntegerv = nullptr;
    decltype(&::glClear) Clear = nullptr;
    decltype(&::glClearColor) ClearColor = nullptr;
    decltype(&::glClearDepth) ClearDepth = nullptr;
    decltype(&::glClearStencil) ClearStencil = nullptr;
    // Clear obeys the depth, colour and stencil write masks as well as the scissor test, so a
    // clear that must reach the whole target has to set these first.
    decltype(&::glDepthMask) DepthMask = nullptr;
    decltype(&::glColorMask) ColorMask = nullptr;
    decltype(&::glStencilMask) StencilMask = nullptr;
    decltype(&::glDisable) Disable = nullptr;
    decltype(&::glViewport) Viewport = nullptr;
    decltype(&::glReadPixels) ReadPixels = nullptr;
    // GL pads pixel rows to 4 bytes unless told otherwise here: 5 pixels of 3 bytes make a row of
    // 15 bytes, stored as 16. Uploads and reads of tightly packed rows depend on this setting.
    decltype(&::glPixelStorei) PixelStorei = nullptr;
    // Functions that came after OpenGL 1.1 may have no plain prototype in the headers, so from
    // here on the table also uses the PFN pointer types of glext.h. The type says nothing about
    // presence: that shows when Load looks up the name.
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
    // The one pointer that may stay null after Load has returned true. Code that wants it must
    // test it first and have another way when it is null.
    PFNGLCLIPCONTROLPROC ClipControl = nullptr;
    // GL keeps an error until it is read, so the code returned may stem from a much earlier call.
    // To pin an error on one call, read until GL_NO_ERROR before making it.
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
    // The drawing level.
    decltype(&::glEnable) Enable = nullptr;
    decltype(&::glScissor) Scissor = nullptr;
    decltype(&::glDepthFunc) DepthFunc = nullptr;
    decltype(&::glDepthRange) DepthRange = nullptr;
    decltype(&::glCullFace) CullFace = nullptr;
    decltype(&::glFrontFace) FrontFace = nullptr;
    decltype(&::glBlendFunc) BlendFunc = nullptr;
    decltype(&::glStencilFunc) StencilFunc = nullptr;
    decltype(&::glStencilOp) StencilOp = nullptr;
    decltype(&::glDrawArrays) DrawArrays = nullptr;
    decltype(&::glDrawElements) DrawElements = nullptr;
    PFNGLBLENDEQUATIONPROC BlendEquation = nullptr;
    // Adds a base to each index it fetches: with base 100, index 5 reads vertex 105. The same
    // indices can thus serve vertices placed anywhere in a larger buffer.
    PFNGLDRAWELEMENTSBASEVERTEXPROC DrawElementsBaseVertex = nullptr;
    PFNGLUNIFORM1FVPROC Uniform1fv = nullptr;
    PFNGLUNIFORM3FVPROC Uniform3fv = nullptr;
    decltype(&::glPolygonOffset) PolygonOffset = nullptr;
    decltype(&::glFinish) Finish = nullptr;
    PFNGLGENBUFFERSPROC GenBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC BindBuffer = nullptr;
    PFNGLBUFFERDATAPROC BufferData = nullptr;
    PFNGLBUFFERSUBDATAPROC BufferSubData = nullptr;
    PFNGLGENVERTEXARRAYSPROC GenVertexArrays = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays = nullptr;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer = nullptr;
    // Hands integers to the shader as integers, where VertexAttribPointer turns them into floats.
    // The shader input must have an integer type to match.
    PFNGLVERTEXATTRIBIPOINTERPROC VertexAttribIPointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray = nullptr;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC DisableVertexAttribArray = nullptr;
    // Sets the value an attribute has while its array is disabled. It holds for the whole draw, so
    // a shader input that the vertex data lacks still gets a defined value.
    PFNGLVERTEXATTRIB4FPROC VertexAttrib4f = nullptr;
    PFNGLCREATESHADERPROC CreateShader = nullptr;
    PFNGLDELETESHADERPROC DeleteShader = nullptr;
    PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
    PFNGLCOMPILESHADERPROC CompileShader = nullptr;
    PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog = nullptr;
    PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
    PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
    PFNGLATTACHSHADERPROC AttachShader = nullptr;
    // A location bound here counts from the next LinkProgram on, so it has to be set before the
    // link; a program already linked keeps the locations it has.
    PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation = nullptr;
    PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog = nullptr;
    PFNGLUSEPROGRAMPROC UseProgram = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
    PFNGLUNIFORM1IPROC Uniform1i = nullptr;
    PFNGLUNIFORM1FPROC Uniform1f = nullptr;
    PFNGLUNIFORM2FPROC Uniform2f = nullptr;
    PFNGLUNIFORM4FPROC Uniform4f = nullptr;
    PFNGLUNIFORM4FVPROC Uniform4fv = nullptr;
    PFNGLUNIFORMMATRIX3FVPROC UniformMatrix3fv = nullptr;
    PFNGLUNIFORMMATRIX4FVPROC UniformMatrix4fv = nullptr;
    // A sampler object bound to a texture unit overrides the filter and wrap settings stored in
    // the texture there. One texture can so be sampled in two ways on two units without a change
    // to its own parameters.
    PFNGLGENSAMPLERSPROC GenSamplers = nullptr;
    PFNGLDELETESAMPLERSPROC DeleteSamplers = nullptr;
    PFNGLBINDSAMPLERPROC BindSampler = nullptr;
    PFNGLSAMPLERPARAMETERIPROC SamplerParameteri = nullptr;
    PFNGLSAMPLERPARAMETERFPROC SamplerParameterf = nullptr;
    PFNGLSAMPLERPARAMETERFVPROC SamplerParameterfv = nullptr;

    // T is deduced from the member passed in, so the untyped address is cast to that member's own
    // type. A failed lookup stores null over whatever was there. Member and string must be matched
    // by hand: the compiler can't tell a wrong name from a right one.
    template <typename T> bool Get(T& fn, const char* name)
    {
        fn = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
        return fn != nullptr;
    }

    // Fills the table and returns whether the required names were found. Call it with the GL
    // context current, since addresses can depend on the context. On false the table may be part
    // filled and is not fit for use. A new entry point needs two changes, the member above and a
    // Get in one of these chains; without the second it stays null and nothing reports it.
    bool Load()
    {
        // The && chain stops at the first name not found, so the pointers after it keep their
        // earlier value, which is null in a new table.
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
        // The leading ok carries a failure over from the group before: once it is false, no lookup
        // in this group runs. The split into groups doesn't change the result, which is that of
        // one long chain.
        ok = ok && Get(GetError, "glGetError") && Get(GenTextures, "glGenTextures") &&
             Get(DeleteTextures, "glDeleteTextures") && Get(BindTexture, "glBindTexture") &&
             Get(TexImage2D, "glTexImage2D") && Get(TexSubImage2D, "glTexSubImage2D") &&
             Get(TexParameteri, "glTexParameteri") && Get(TexParameteriv, "glTexParameteriv") &&
             Get(GetTexImage, "glGetTexImage") && Get(CompressedTexImage2D, "glCompressedTexImage2D") &&
             Get(ActiveTexture, "glActiveTexture") && Get(FramebufferTexture2D, "glFramebufferTexture2D");
        ok = ok && Get(Enable, "glEnable") && Get(Scissor, "glScissor") && Get(DepthFunc, "glDepthFunc") &&
             Get(DepthRange, "glDepthRange") && Get(CullFace, "glCullFace") &&
             Get(FrontFace, "glFrontFace") && Get(BlendFunc, "glBlendFunc") &&
             Get(StencilFunc, "glStencilFunc") && Get(StencilOp, "glStencilOp") &&
             Get(DrawArrays, "glDrawArrays") && Get(DrawElements, "glDrawElements") &&
             Get(BlendEquation, "glBlendEquation") && Get(GenBuffers, "glGenBuffers") &&
             Get(DrawElementsBaseVertex, "glDrawElementsBaseVertex") && Get(Uniform1fv, "glUniform1fv") &&
             Get(Uniform3fv, "glUniform3fv") && Get(PolygonOffset, "glPolygonOffset") &&
             Get(Finish, "glFinish") && Get(DeleteBuffers, "glDeleteBuffers") &&
             Get(BindBuffer, "glBindBuffer") && Get(BufferData, "glBufferData") &&
             Get(BufferSubData, "glBufferSubData") && Get(GenVertexArrays, "glGenVertexArrays") &&
             Get(DeleteVertexArrays, "glDeleteVertexArrays") && Get(BindVertexArray, "glBindVertexArray") &&
             Get(VertexAttribPointer, "glVertexAttribPointer") &&
             Get(VertexAttribIPointer, "glVertexAttribIPointer") &&
             Get(EnableVertexAttribArray, "glEnableVertexAttribArray") &&
             Get(DisableVertexAttribArray, "glDisableVertexAttribArray") &&
             Get(VertexAttrib4f, "glVertexAttrib4f");
        ok = ok && Get(CreateShader, "glCreateShader") && Get(DeleteShader, "glDeleteShader") &&
             Get(ShaderSource, "glShaderSource") && Get(CompileShader, "glCompileShader") &&
             Get(GetShaderiv, "glGetShaderiv") && Get(GetShaderInfoLog, "glGetShaderInfoLog") &&
             Get(CreateProgram, "glCreateProgram") && Get(DeleteProgram, "glDeleteProgram") &&
             Get(AttachShader, "glAttachShader") && Get(BindAttribLocation, "glBindAttribLocation") &&
             Get(LinkProgram, "glLinkProgram") && Get(GetProgramiv, "glGetProgramiv") &&
             Get(GetProgramInfoLog, "glGetProgramInfoLog") && Get(UseProgram, "glUseProgram") &&
             Get(GetUniformLocation, "glGetUniformLocation") && Get(Uniform1i, "glUniform1i") &&
             Get(Uniform1f, "glUniform1f") && Get(Uniform2f, "glUniform2f") &&
             Get(Uniform4f, "glUniform4f") && Get(Uniform4fv, "glUniform4fv") &&
             Get(UniformMatrix3fv, "glUniformMatrix3fv") && Get(UniformMatrix4fv, "glUniformMatrix4fv") &&
             Get(GenSamplers, "glGenSamplers") && Get(DeleteSamplers, "glDeleteSamplers") &&
             Get(BindSampler, "glBindSampler") && Get(SamplerParameteri, "glSamplerParameteri") &&
             Get(SamplerParameterf, "glSamplerParameterf") && Get(SamplerParameterfv, "glSamplerParameterfv");
        // Tried under the core name first, then under that of the ARB extension, which has the
        // same signature. The result is left out of ok, so a context with neither name still loads
        // and ClipControl ends up null.
        if (!Get(ClipControl, "glClipControl"))
            Get(ClipControl, "glClipControlARB");
        return ok;
    }
};

// Declared without its members because this header uses it just through pointers; code that looks
// inside a texture needs the full definition.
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
    // The texture bound to a stage and its GL name (0 for none).
    GfxTexture* bound(std::uint32_t stage) const
    {
        // The test keeps a stage number past the end from reading beyond the array: stage
        // kGfxTextureStages, one past the last slot, gives null. That is also the answer for an
        // empty stage, so a caller can't tell the two apart.
        return stage < kGfxTextureStages ? m_bound[stage] : nullptr;
    }
    GLuint boundName(std::uint32_t stage) const;
    // The framebuffer and size of the render-target texture level a surface is; false for any
    // other surface.
    bool targetOf(const GfxSurface* surface, GLuint& framebuffer, std::uint32_t& format) const;
    // Makes level 0 of a render-target texture the target (null: the back buffer); false when the
    // surface is no such level.
    bool setTarget(const GfxSurface* surface);
    // The target texture's framebuffer; 0 while the back buffer is the target.
    GLuint target() const { return m_target; }
    bool defaultPoolHeld() const;
    void makeCurrent() const;
    void forget(SdlGfxTexture* texture);

    // Refers to this object's own table, so the reference is good for as long as the object lives.
    const GlApi& gl() const { return m_gl; }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
    // Held by value, so the table doesn't depend on how long the one given to the constructor
    // lives.
    GlApi m_gl;
    bool m_s3tc;
    // GL gives the name 0 to the window's own framebuffer, so the start value already means the
    // back buffer and can go to BindFramebuffer as it is.
    GLuint m_target = 0;
    // Plain pointers: an entry neither keeps its texture alive nor notices its end, so it must be
    // gone from here before the texture is.
    std::vector<SdlGfxTexture*> m_live;
    // The empty braces set the slots to null, so a new device starts with no texture on any stage.
    GfxTexture* m_bound[kGfxTextureStages] = {};
};

class SdlGfxPipelineImpl;

// The drawing level of one GL device: render and stage states, fixed-function state, buffers,
// vertex shaders and draws, mapped onto GL programs generated from the state; the gamma ramp
// of the present blit.
class SdlGfxPipeline
{
public:
    SdlGfxPipeline(SdlGfxTextures& textures, const GlApi& gl);
    ~SdlGfxPipeline();

    GfxResult setRenderState(std::uint32_t state, std::uint32_t value);
    GfxResult setTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value);
    GfxResult setTransform(std::uint32_t state, const GfxMatrix& matrix);
    GfxResult setMaterial(const GfxMaterial& material);
    GfxResult setLight(std::uint32_t index, const GfxLight& light);
    GfxResult lightEnable(std::uint32_t index, bool enable);
    // The target's size bounds the viewport.
    GfxResult setViewport(const GfxViewport& viewport, std::uint32_t targetWidth, std::uint32_t targetHeight);
    GfxResult createVertexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t fvf,
                                 std::uint32_t pool, GfxVertexBuffer** out);
    GfxResult createIndexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t format,
                                std::uint32_t pool, GfxIndexBuffer** out);
    GfxResult setStreamSource(std::uint32_t stream, GfxVertexBuffer* buffer, std::uint32_t stride);
    GfxResult setIndices(GfxIndexBuffer* buffer, std::uint32_t baseVertexIndex);
    GfxResult createVertexShader(const std::uint32_t* declaration, const std::uint32_t* function,
                                 std::uint32_t* handle, std::uint32_t usage);
    GfxResult deleteVertexShader(std::uint32_t handle);
    GfxResult setVertexShader(std::uint32_t handleOrFvf);
    GfxResult setVertexShaderConstant(std::uint32_t first, const void* data, std::uint32_t count);
    GfxResult drawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t count);
    GfxResult drawIndexedPrimitive(std::uint32_t type, std::uint32_t minIndex, std::uint32_t vertexCount,
                                   std::uint32_t startIndex, std::uint32_t count);
    // Fills the current viewport of the bound framebuffer whatever the write masks hold.
    void clear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil);
    // A new target, with or without depth and stencil: the viewport becomes the whole target.
    void targetChanged(std::uint32_t width, std::uint32_t height, bool depth, bool stencil);
    GfxResult setGammaRamp(std::uint32_t flags, const GfxGammaRamp& ramp);
    GfxResult getGammaRamp(GfxGammaRamp& out) const;
    // Shows the framebuffer source of w x h upright in the window's framebuffer of dw x dh,
    // through the gamma ramp.
    void presentBlit(GLuint source, int w, int h, int dw, int dh);
    bool defaultPoolHeld() const;
    // GL state others changed (a clear, a blit): sent again before the next draw.
    void invalidate();

private:
    // The state sits behind this pointer, so code that includes the header doesn't see its members
    // and needn't be rebuilt when they change.
    SdlGfxPipelineImpl* m_impl;
};

// Formats a GL device takes as textures (DXT only with the s3tc extension).
bool SdlTextureFormatAccepted(std::uint32_t format, std::uint32_t usage, bool s3tc);

} // namespace host
