/*
 * Implements the graphics device interface on an OpenGL compatibility context in an SDL window.
 * SdlGfx answers the adapter and format queries from SDL and from a probe whose result it keeps,
 * and it creates one device at a time. The device draws into a pair of off-screen framebuffers, or
 * into a texture target, and present() copies the finished frame to the window and swaps the pair.
 * Texture work goes to m_textures and render state and drawing to m_pipeline; both must be told
 * when the target changes. Drawing needs an open scene, and a reset needs the caller to have
 * released its surfaces first.
 */
#include "Host/Sdl/SdlGfx.h"

#include "Host/GfxDraw_local.h"
#include "Host/Sdl/SdlGfx_local.h"
#include "Host/Sdl/SdlWindow.h"
#include "Host/Window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

namespace host
{

namespace
{

// Needs a current context and a loaded function table. Clip control is core from GL 4.5, so "4.6"
// passes on the version and "3.3" must name the extension; in both cases the entry point must have
// loaded too. Asking for GL_EXTENSIONS as a single string works because the contexts here use the
// compatibility profile.
bool HasClipControl(GlApi& gl)
{
    const char* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    if (version && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
        (major > 4 || (major == 4 && minor >= 5)))
        return gl.ClipControl != nullptr;
    const char* ext = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    return ext && std::strstr(ext, "GL_ARB_clip_control") && gl.ClipControl != nullptr;
}

// SDL's RGB888 is a 32-bit pixel with an unused top byte, hence the X8 counterpart. A result of
// kFormatUnknown is handled differently by the two callers: enumAdapterModes reports a zero size,
// adapterDisplayMode substitutes a format.
std::uint32_t MapFormat(Uint32 sdl)
{
    switch (sdl)
    {
        case SDL_PIXELFORMAT_RGB888:
            return kFormatX8R8G8B8;
        case SDL_PIXELFORMAT_ARGB8888:
            return kFormatA8R8G8B8;
        case SDL_PIXELFORMAT_RGB565:
            return kFormatR5G6B5;
        case SDL_PIXELFORMAT_RGB555:
            return kFormatX1R5G5B5;
        default:
            return kFormatUnknown;
    }
}

std::uint32_t ReadHexFile(const char* path)
{
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    unsigned value = 0;
    // %x also accepts a 0x prefix, so "0x1a2b" reads as 6699. A file that does not open or parse
    // gives 0, which probe() takes as "no card here".
    if (std::fscanf(f, "%x", &value) != 1)
        value = 0;
    std::fclose(f);
    return value;
}

// The formats accepted for a back buffer, both when a device type is checked and when a device is
// reset.
bool IsColourFormat(std::uint32_t f)
{
    return f == kFormatR8G8B8 || f == kFormatA8R8G8B8 || f == kFormatX8R8G8B8 || f == kFormatR5G6B5 ||
           f == kFormatX1R5G5B5 || f == kFormatA1R5G5B5;
}

// createDepthStencilSurface treats whatever passes here and is not D16, D32 or D24X8 as D24S8, so
// a format added to this list needs a case there as well.
bool IsDepthFormat(std::uint32_t f)
{
    return f == kFormatD16 || f == kFormatD24S8 || f == kFormatD24X8 || f == kFormatD32;
}

} // namespace

// What probe() learned, kept for the life of the SdlGfx. The defaults describe a machine without a
// usable device, so a probe that stops early leaves a valid answer behind.
struct SdlGfx::Probe
{
    bool hal = false;
    bool s3tc = false;
    std::string renderer;
    std::string version;
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
};

// A surface of the GL device: the back buffer and depth surface stand for the off-screen
// framebuffer's attachments; an image surface holds its pixels in memory.
class SdlGfxSurface final : public GfxSurface
{
public:
    SdlGfxSurface(GfxSurfaceDesc desc, bool image) : m_desc(desc), m_image(image)
    {
        // Memory is set aside for image surfaces alone, one 32-bit word per pixel. The back buffer
        // and depth surfaces carry just a description, as their pixels live in GL renderbuffers.
        if (image)
            m_pixels.assign(static_cast<std::size_t>(desc.width) * desc.height, 0);
    }
    // The device holds one reference itself, so reset() reads a count above 1 as a surface still
    // held by a caller.
    std::uint32_t refs() const { return m_refs; }
    std::vector<std::uint32_t>& pixels() { return m_pixels; }
    bool image() const { return m_image; }
    // Lets a reset keep the same object with a new size, so the device's pointer to it stays the
    // same.
    void resize(GfxSurfaceDesc desc) { m_desc = desc; }

    std::uint32_t addRef() override { return ++m_refs; }
    // The destructor is private, so the last release is what ends the surface; the pointer must
    // not be used after a return of 0.
    std::uint32_t release() override
    {
        const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
        if (left == 0)
            delete this;
        return left;
    }
    GfxSurfaceDesc desc() const override { return m_desc; }
    GfxResult lockRect(GfxLockedRect& out) override
    {
        if (!m_image)
            return kGfxFail;
        // Rows are packed without padding at four bytes a pixel: a width of 640 gives a pitch of
        // 2560.
        out.pitch = static_cast<int>(m_desc.width * 4);
        out.bits = m_pixels.data();
        return kGfxOk;
    }
    GfxResult unlockRect() override { return m_image ? kGfxOk : kGfxFail; }

private:
    ~SdlGfxSurface() override = default;
    GfxSurfaceDesc m_desc;
    bool m_image;
    std::uint32_t m_refs = 1;
    std::vector<std::uint32_t> m_pixels;
};

// A depth-stencil surface for texture targets: a GL renderbuffer.
class SdlGfxDepthSurface final : public GfxSurface
{
public:
    // Enters itself in the device's list of live depth surfaces. That list lets setRenderTarget
    // recognise the surface, makes reset() refuse while one exists, and lets the device cut its
    // ties when it goes first.
    SdlGfxDepthSurface(std::vector<SdlGfxDepthSurface*>& live, const GlApi& gl, GLuint name,
                       GfxSurfaceDesc desc)
        : m_live(&live), m_gl(gl), m_name(name), m_desc(desc)
    {
        live.push_back(this);
    }
    GLuint name() const { return m_name; }
    // D24S8 is the one accepted depth format with stencil bits; the answer picks the attachment
    // point in setRenderTarget.
    bool stencil() const { return m_desc.format == kFormatD24S8; }
    // Called by a device that is being destroyed, after it has deleted the renderbuffer. The
    // surface may live on in a caller's hands, and with m_live null its destructor touches neither
    // the list nor m_gl, which is a reference into the device.
    void detach()
    {
        m_live = nullptr;
        m_name = 0;
    }
    std::uint32_t addRef() override { return ++m_refs; }
    std::uint32_t release() override
    {
        const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
        if (left == 0)
            delete this;
        return left;
    }
    GfxSurfaceDesc desc() const override { return m_desc; }
    GfxResult lockRect(GfxLockedRect&) override { return kGfxFail; }
    GfxResult unlockRect() override { return kGfxFail; }

private:
    ~SdlGfxDepthSurface() override
    {
        if (m_live)
        {
            // m_live is still set, so the device exists and its function table and list can be
            // used.
            m_gl.DeleteRenderbuffers(1, &m_name);
            m_live->erase(std::remove(m_live->begin(), m_live->end(), this), m_live->end());
        }
    }
    std::vector<SdlGfxDepthSurface*>* m_live;
    const GlApi& m_gl;
    GLuint m_name;
    GfxSurfaceDesc m_desc;
    std::uint32_t m_refs = 1;
};

// Owns the GL context and the off-screen targets, and is reference counted: it starts with one
// reference for the creator and deletes itself when the count reaches 0. The targets are made by
// build(), not by the constructor, because build() can fail and is run again on each accepted
// reset.
class SdlGfxDevice final : public GfxDevice
{
public:
    SdlGfxDevice(SdlGfx& gfx, SDL_Window* window, SDL_GLContext context, const GlApi& gl, bool s3tc)
        : m_gfx(gfx), m_window(window), m_context(context), m_gl(gl), m_textures(window, context, gl, s3tc),
          m_pipeline(m_textures, m_gl)
    {
    }

    // Creates the targets for the given parameters and makes the back buffer the current target.
    // The old targets must have been dropped first, since m_fb and m_rb are overwritten. False
    // means that one of the two framebuffers is incomplete.
    bool build(const GfxPresentParams& params)
    {
        m_params = params;
        SDL_GL_MakeCurrent(m_window, m_context);
        // Immediate presentation turns off the wait for the vertical retrace; any other interval
        // becomes a wait of one.
        SDL_GL_SetSwapInterval(params.presentInterval == kPresentIntervalImmediate ? 0 : 1);
        const GLsizei w = static_cast<GLsizei>(params.backBufferWidth);
        const GLsizei h = static_cast<GLsizei>(params.backBufferHeight);
        // The 16-bit formats share one GL storage format, RGB565, and the rest use RGBA8. The
        // surface description still reports the format that was asked for.
        const bool is16 = params.backBufferFormat == kFormatR5G6B5 ||
                          params.backBufferFormat == kFormatX1R5G5B5 ||
                          params.backBufferFormat == kFormatA1R5G5B5;
        // The attachment point has to match the storage: a combined format goes on the
        // depth-stencil point, a depth-only one on the depth point, otherwise GL calls the
        // framebuffer incomplete. The choice also decides m_targetStencil further down.
        GLenum depthFormat = GL_DEPTH24_STENCIL8;
        GLenum depthAttach = GL_DEPTH_STENCIL_ATTACHMENT;
        if (params.autoDepthStencilFormat == kFormatD16)
        {
            depthFormat = GL_DEPTH_COMPONENT16;
            depthAttach = GL_DEPTH_ATTACHMENT;
        }
        else if (params.autoDepthStencilFormat == kFormatD32)
        {
            depthFormat = GL_DEPTH_COMPONENT32;
            depthAttach = GL_DEPTH_ATTACHMENT;
        }
        else if (params.autoDepthStencilFormat == kFormatD24X8)
        {
            depthFormat = GL_DEPTH_COMPONENT24;
            depthAttach = GL_DEPTH_ATTACHMENT;
        }
        // Renderbuffers 0 and 2 are the two colour images and 1 is the depth image that both
        // framebuffers share.
        m_gl.GenRenderbuffers(3, m_rb);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_rb[0]);
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, is16 ? GL_RGB565 : GL_RGBA8, w, h);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_rb[1]);
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, depthFormat, w, h);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_rb[2]);
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, is16 ? GL_RGB565 : GL_RGBA8, w, h);
        m_gl.GenFramebuffers(2, m_fb);
        // Two frames, each with its own colour and the shared depth: the one just presented is
        // the front copy while the next frame is drawn into the other.
        const GLuint colours[2] = {m_rb[0], m_rb[2]};
        bool frontOk = true;
        // The loop runs downwards so that framebuffer 0 is the one left bound. The completeness
        // check after the loop and the first drawing both rely on that binding; framebuffer 1 is
        // checked while it is still bound.
        for (int i = 1; i >= 0; --i)
        {
            m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_fb[i]);
            m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colours[i]);
            if (params.enableAutoDepthStencil)
                m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttach, GL_RENDERBUFFER, m_rb[1]);
            if (i == 1)
                frontOk = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        m_draw = 0;
        const bool backOk = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Puts row 0 at the top of the targets and maps depth to 0..1 instead of GL's default
        // -1..1. The copies between targets and the front buffer read depend on this row order to
        // work without a flip.
        m_gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        m_gl.Viewport(0, 0, w, h);
        m_targetDepth = params.enableAutoDepthStencil;
        m_targetStencil = params.enableAutoDepthStencil && depthAttach == GL_DEPTH_STENCIL_ATTACHMENT;
        m_currentTarget = nullptr;
        m_textures.setTarget(nullptr);
        // The pipeline learns the target's size and whether depth and stencil exist, as it did not
        // see the framebuffers being made.
        m_pipeline.targetChanged(params.backBufferWidth, params.backBufferHeight, m_targetDepth,
                                 m_targetStencil);
        const GfxSurfaceDesc bb{params.backBufferWidth, params.backBufferHeight, params.backBufferFormat};
        const GfxSurfaceDesc ds{params.backBufferWidth, params.backBufferHeight,
                                params.autoDepthStencilFormat};
        // After a reset the existing object is reused, so comparisons of a target with
        // m_backBuffer keep working.
        if (!m_backBuffer)
            m_backBuffer = new SdlGfxSurface(bb, false);
        else
            m_backBuffer->resize(bb);
        if (params.enableAutoDepthStencil)
        {
            if (!m_depth)
                m_depth = new SdlGfxSurface(ds, false);
            else
                m_depth->resize(ds);
        }
        return frontOk && backOk;
    }

    // Deletes both framebuffers and their three renderbuffers. The names are set to 0 afterwards,
    // and GL ignores 0 in a delete, so a second call before the next build() does nothing.
    void dropTargets()
    {
        SDL_GL_MakeCurrent(m_window, m_context);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        m_gl.DeleteFramebuffers(2, m_fb);
        m_gl.DeleteRenderbuffers(3, m_rb);
        std::memset(m_fb, 0, sizeof m_fb);
        std::memset(m_rb, 0, sizeof m_rb);
    }

    std::uint32_t addRef() override { return ++m_refs; }
    // The last release runs the destructor, which also deletes the GL context.
    std::uint32_t release() override
    {
        const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
        if (left == 0)
            delete this;
        return left;
    }

    // Reports loss in two steps. After forceDeviceLoss() the first call returns "lost" and uses up
    // the request, later calls return "not reset", and after a successful reset() the answer is OK
    // again. A full-screen window that is minimised or without focus stays "lost" until it is
    // back; a window on the desktop is not lost by losing focus.
    GfxResult testCooperativeLevel() override
    {
        const Uint32 flags = SDL_GetWindowFlags(m_window);
        const bool fullScreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
        const bool away = (flags & SDL_WINDOW_MINIMIZED) != 0 || (flags & SDL_WINDOW_INPUT_FOCUS) == 0;
        if (m_gfx.m_forceLoss)
        {
            m_gfx.m_forceLoss = false;
            m_needReset = true;
            return kGfxDeviceLost;
        }
        if (fullScreen && away)
        {
            m_needReset = true;
            return kGfxDeviceLost;
        }
        return m_needReset ? kGfxDeviceNotReset : kGfxOk;
    }

    GfxResult reset(GfxPresentParams& params) override
    {
        // Each of these is something a caller still holds or has bound that must go before the
        // targets are rebuilt. The device's own reference accounts for a count of 1 on the back
        // buffer and depth surface.
        if ((m_backBuffer && m_backBuffer->refs() > 1) || (m_depth && m_depth->refs() > 1) ||
            m_textures.defaultPoolHeld() || m_pipeline.defaultPoolHeld() || !m_depthSurfaces.empty())
            return kGfxFail;
        // The parameters are checked before anything is dropped, so a reset refused here leaves
        // the old targets intact.
        if (params.backBufferWidth == 0 || params.backBufferHeight == 0 ||
            !IsColourFormat(params.backBufferFormat))
            return kGfxFail;
        dropTargets();
        if (!build(params))
            return kGfxFail;
        m_needReset = false;
        return kGfxOk;
    }

    // Scenes do not nest: a second begin without an end fails. The flag set here is what the two
    // draw calls test.
    GfxResult beginScene() override
    {
        if (m_inScene)
            return kGfxFail;
        SDL_GL_MakeCurrent(m_window, m_context);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer());
        m_inScene = true;
        return kGfxOk;
    }

    // Closes the scene without GL work; showing the frame is left to present().
    GfxResult endScene() override
    {
        if (!m_inScene)
            return kGfxFail;
        m_inScene = false;
        return kGfxOk;
    }

    GfxResult present() override
    {
        const GLint w = static_cast<GLint>(m_params.backBufferWidth);
        const GLint h = static_cast<GLint>(m_params.backBufferHeight);
        SDL_GL_MakeCurrent(m_window, m_context);
        // Row 0 of the back buffer is the top row; the window's row 0 is the bottom one.
        int dw = 0;
        int dh = 0;
        // The drawable size is asked for on each present because it can differ from the back
        // buffer's size and can change with the window. The blit is given both sizes.
        SDL_GL_GetDrawableSize(m_window, &dw, &dh);
        m_pipeline.presentBlit(m_fb[m_draw], w, h, dw, dh);
        SDL_GL_SwapWindow(m_window);
        // The presented frame stays as the front copy; the next one goes into the other.
        m_draw ^= 1;
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer());
        return kGfxOk;
    }

    // Binds the current target itself and does not ask for an open scene.
    GfxResult clear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) override
    {
        SDL_GL_MakeCurrent(m_window, m_context);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer());
        m_pipeline.clear(flags, colour, z, stencil);
        return kGfxOk;
    }

    // The caller receives a reference of its own and must release it, or a later reset() is
    // refused.
    GfxResult getBackBuffer(GfxSurface** out) override
    {
        *out = m_backBuffer;
        if (!m_backBuffer)
            return kGfxFail;
        m_backBuffer->addRef();
        return kGfxOk;
    }

    // Gives null and fails when the device was built without a depth surface; otherwise the caller
    // owns a reference, as with the back buffer.
    GfxResult getDepthStencilSurface(GfxSurface** out) override
    {
        *out = m_depth;
        if (!m_depth)
            return kGfxFail;
        m_depth->addRef();
        return kGfxOk;
    }

    // The back buffer with the device's depth surface or none, or level 0 of a render-target
    // texture with a depth surface of its own or none.
    GfxResult setRenderTarget(GfxSurface* target, GfxSurface* depth) override
    {
        SDL_GL_MakeCurrent(m_window, m_context);
        SdlGfxDepthSurface* own = nullptr;
        // The pointer is matched against the live list instead of being cast, so a surface that is
        // not one of this device's depth surfaces leaves own null.
        for (SdlGfxDepthSurface* d : m_depthSurfaces)
            if (d == depth)
                own = d;
        if (!target || target == m_backBuffer)
        {
            // The back buffer's framebuffers have the device's depth image attached for good, so
            // no other depth surface can be paired with it.
            if (depth && depth != m_depth)
                return kGfxInvalidCall;
            m_textures.setTarget(nullptr);
            m_currentTarget = nullptr;
            // A null depth does not detach the shared image; the pipeline is just told that the
            // target has no depth.
            m_targetDepth = depth != nullptr;
            m_targetStencil = m_targetDepth && m_params.autoDepthStencilFormat == kFormatD24S8;
            m_gl.BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer());
            m_pipeline.targetChanged(m_params.backBufferWidth, m_params.backBufferHeight, m_targetDepth,
                                     m_targetStencil);
            return kGfxOk;
        }
        GLuint framebuffer = 0;
        std::uint32_t format = 0;
        // The device's own depth surface serves texture targets too (the frame texture draws
        // with it); GL takes the part both cover.
        const bool deviceDepth = depth && depth == m_depth;
        // setTarget comes last in the chain, so a bad depth surface or a surface that is no
        // texture target is refused before m_textures changes its current target.
        if ((depth && !own && !deviceDepth) || !m_textures.targetOf(target, framebuffer, format) ||
            !m_textures.setTarget(target))
            return kGfxInvalidCall;
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // The texture's framebuffer may still carry the depth surface of an earlier call, on
        // either attachment point, so both are emptied before a new one goes on.
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        const bool deviceStencil = m_params.autoDepthStencilFormat == kFormatD24S8;
        // A depth image without stencil bits must go on the depth-only point, so the point follows
        // the format of the surface in use.
        if (own)
            m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER,
                                         own->stencil() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                         GL_RENDERBUFFER, own->name());
        else if (deviceDepth)
            m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER,
                                         deviceStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                         GL_RENDERBUFFER, m_rb[1]);
        m_currentTarget = target;
        m_targetDepth = own != nullptr || deviceDepth;
        m_targetStencil = own ? own->stencil() : deviceDepth && deviceStencil;
        const GfxSurfaceDesc d = target->desc();
        m_pipeline.targetChanged(d.width, d.height, m_targetDepth, m_targetStencil);
        return kGfxOk;
    }

    GfxResult createImageSurface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                 GfxSurface** out) override
    {
        *out = nullptr;
        // Pixels are stored as 32-bit words, so A8R8G8B8 is the one format taken. The size limit
        // also keeps the numbers small: 16384 pixels make a pitch of 65536, well inside an int.
        if (format != kFormatA8R8G8B8 || width == 0 || height == 0 || width > 16384 || height > 16384)
            return kGfxFail;
        *out = new SdlGfxSurface({width, height, format}, true);
        return kGfxOk;
    }

    // The front copy placed at the window's position in a desktop-sized image, black elsewhere.
    GfxResult getFrontBuffer(GfxSurface* dest) override
    {
        auto* image = static_cast<SdlGfxSurface*>(dest);
        // Back buffer and depth surfaces have no pixel memory to copy into, so they are turned
        // away.
        if (!image || !image->image())
            return kGfxFail;
        const GfxSurfaceDesc d = image->desc();
        std::vector<std::uint32_t>& pixels = image->pixels();
        std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
        const int w = static_cast<int>(m_params.backBufferWidth);
        const int h = static_cast<int>(m_params.backBufferHeight);
        m_copy.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        SDL_GL_MakeCurrent(m_window, m_context);
        // The buffer not being drawn into holds the last presented frame, which is why a frame
        // still in progress does not show up in the copy.
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_fb[m_draw ^ 1]);
        m_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        // BGRA with the reversed packed type yields words of the form 0xAARRGGBB, the layout of
        // the destination, so pixels are copied without swapping channels.
        m_gl.ReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, m_copy.data());
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer());
        int wx = 0;
        int wy = 0;
        // A full-screen window keeps the offset 0, 0.
        if (!(SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN))
            SDL_GetWindowPosition(m_window, &wx, &wy);
        const int dw = static_cast<int>(d.width);
        const int dh = static_cast<int>(d.height);
        // Parts of the window outside the image are skipped. With wx at -10, columns 0 to 9 are
        // dropped and column 10 lands in column 0.
        for (int y = 0; y < h; ++y)
        {
            const int ty = wy + y;
            if (ty < 0 || ty >= dh)
                continue;
            for (int x = 0; x < w; ++x)
            {
                const int tx = wx + x;
                if (tx < 0 || tx >= dw)
                    continue;
                // The alpha byte is forced to opaque whatever the frame holds: 0x00112233 becomes
                // 0xFF112233.
                pixels[static_cast<std::size_t>(ty) * d.width + static_cast<std::size_t>(tx)] =
                    m_copy[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                           static_cast<std::size_t>(x)] |
                    0xFF000000u;
            }
        }
        return kGfxOk;
    }

    GfxResult createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                            std::uint32_t usage, std::uint32_t format, std::uint32_t pool,
                            GfxTexture** out) override
    {
        return m_textures.createTexture(width, height, levels, usage, format, pool, out);
    }
    GfxResult setTexture(std::uint32_t stage, GfxTexture* texture) override
    {
        return m_textures.setTexture(stage, texture);
    }
    // GL has no palettes: palette textures are converted before they reach the device.
    GfxResult setPaletteEntries(std::uint32_t, const GfxPaletteEntry* entries) override
    {
        return entries ? kGfxOk : kGfxInvalidCall;
    }
    // Accepted without effect, so callers that select a palette carry on.
    GfxResult setCurrentTexturePalette(std::uint32_t) override { return kGfxOk; }
    GfxResult setRenderState(std::uint32_t state, std::uint32_t value) override
    {
        return m_pipeline.setRenderState(state, value);
    }
    GfxResult setTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value) override
    {
        return m_pipeline.setTextureStageState(stage, state, value);
    }
    GfxResult setTransform(std::uint32_t state, const GfxMatrix& matrix) override
    {
        return m_pipeline.setTransform(state, matrix);
    }
    GfxResult setMaterial(const GfxMaterial& material) override { return m_pipeline.setMaterial(material); }
    GfxResult setLight(std::uint32_t index, const GfxLight& light) override
    {
        return m_pipeline.setLight(index, light);
    }
    GfxResult lightEnable(std::uint32_t index, bool enable) override
    {
        return m_pipeline.lightEnable(index, enable);
    }
    // The pipeline is given the size of the current target along with the viewport: the texture's
    // when one is set, the back buffer's otherwise.
    GfxResult setViewport(const GfxViewport& viewport) override
    {
        std::uint32_t w = m_params.backBufferWidth;
        std::uint32_t h = m_params.backBufferHeight;
        if (const GfxSurface* t = currentTarget())
        {
            w = t->desc().width;
            h = t->desc().height;
        }
        return m_pipeline.setViewport(viewport, w, h);
    }
    GfxResult createVertexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t fvf,
                                 std::uint32_t pool, GfxVertexBuffer** out) override
    {
        SDL_GL_MakeCurrent(m_window, m_context);
        return m_pipeline.createVertexBuffer(size, usage, fvf, pool, out);
    }
    GfxResult createIndexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t format,
                                std::uint32_t pool, GfxIndexBuffer** out) override
    {
        SDL_GL_MakeCurrent(m_window, m_context);
        return m_pipeline.createIndexBuffer(size, usage, format, pool, out);
    }
    GfxResult setStreamSource(std::uint32_t stream, GfxVertexBuffer* buffer, std::uint32_t stride) override
    {
        return m_pipeline.setStreamSource(stream, buffer, stride);
    }
    GfxResult setIndices(GfxIndexBuffer* buffer, std::uint32_t baseVertexIndex) override
    {
        return m_pipeline.setIndices(buffer, baseVertexIndex);
    }
    GfxResult createVertexShader(const std::uint32_t* declaration, const std::uint32_t* function,
                                 std::uint32_t* handle, std::uint32_t usage) override
    {
        return m_pipeline.createVertexShader(declaration, function, handle, usage);
    }
    GfxResult deleteVertexShader(std::uint32_t handle) override
    {
        return m_pipeline.deleteVertexShader(handle);
    }
    GfxResult setVertexShader(std::uint32_t handleOrFvf) override
    {
        return m_pipeline.setVertexShader(handleOrFvf);
    }
    GfxResult setVertexShaderConstant(std::uint32_t first, const void* data, std::uint32_t count) override
    {
        return m_pipeline.setVertexShaderConstant(first, data, count);
    }
    // Refused outside a scene. The target is bound again before the draw, so the draw does not
    // depend on which framebuffer an earlier call left bound.
    GfxResult drawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t count) override
    {
        if (!m_inScene)
            return kGfxInvalidCall;
        SDL_GL_MakeCurrent(m_window, m_context);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer());
        return m_pipeline.drawPrimitive(type, startVertex, count);
    }
    GfxResult drawIndexedPrimitive(std::uint32_t type, std::uint32_t minIndex, std::uint32_t vertexCount,
                                   std::uint32_t startIndex, std::uint32_t count) override
    {
        if (!m_inScene)
            return kGfxInvalidCall;
        SDL_GL_MakeCurrent(m_window, m_context);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer());
        return m_pipeline.drawIndexedPrimitive(type, minIndex, vertexCount, startIndex, count);
    }
    GfxResult createDepthStencilSurface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                        std::uint32_t multiSample, GfxSurface** out) override
    {
        *out = nullptr;
        // Multisampled surfaces are not offered, and a size of zero or above 16384 is refused
        // before any GL object is made.
        if (width == 0 || height == 0 || width > 16384 || height > 16384 || multiSample != 0 ||
            !IsDepthFormat(format))
            return kGfxInvalidCall;
        SDL_GL_MakeCurrent(m_window, m_context);
        GLuint rb = 0;
        m_gl.GenRenderbuffers(1, &rb);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, rb);
        // IsDepthFormat has already narrowed the choice to four formats, so the last branch stands
        // for D24S8.
        const GLenum internal = format == kFormatD16     ? GL_DEPTH_COMPONENT16
                                : format == kFormatD32   ? GL_DEPTH_COMPONENT32
                                : format == kFormatD24X8 ? GL_DEPTH_COMPONENT24
                                                         : GL_DEPTH24_STENCIL8;
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, internal, static_cast<GLsizei>(width),
                                 static_cast<GLsizei>(height));
        *out = new SdlGfxDepthSurface(m_depthSurfaces, m_gl, rb, {width, height, format});
        return kGfxOk;
    }
    // Copies between two colour targets of the same size class of pixel: both must resolve to a
    // framebuffer, share a format and be different surfaces. All checks come before the first GL
    // call, so a refused copy changes nothing.
    GfxResult copyRects(GfxSurface* source, const GfxRect* rects, std::uint32_t count, GfxSurface* dest,
                        const GfxPoint* points) override
    {
        GLuint sf = 0;
        GLuint df = 0;
        std::uint32_t sfmt = 0;
        std::uint32_t dfmt = 0;
        if (!framebufferOf(source, sf, sfmt) || !framebufferOf(dest, df, dfmt) || sfmt != dfmt ||
            source == dest)
            return kGfxInvalidCall;
        const GfxSurfaceDesc s = source->desc();
        if (!GfxCopyRectsFit(s, dest->desc(), rects, count, points))
            return kGfxInvalidCall;
        // Without a rectangle list, one copy is made and count is ignored.
        const std::uint32_t n = rects ? count : 1;
        SDL_GL_MakeCurrent(m_window, m_context);
        // GL clips framebuffer blits to the scissor rectangle, so a leftover scissor would cut the
        // copy short.
        m_gl.Disable(GL_SCISSOR_TEST);
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, sf);
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, df);
        // Row 0 is the top row of every target, so rectangles need no flip.
        for (std::uint32_t i = 0; i < n; ++i)
        {
            GfxRect r;
            GfxPoint p;
            GfxCopyRect(s, rects, points, i, r, p);
            // The destination takes its size from the source rectangle: left 10 and right 30
            // copied to x 100 fills 100 to 130. Nothing is scaled, so nearest filtering copies
            // pixels exactly.
            m_gl.BlitFramebuffer(r.left, r.top, r.right, r.bottom, p.x, p.y, p.x + (r.right - r.left),
                                 p.y + (r.bottom - r.top), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer());
        // The scissor test was switched off here without going through the pipeline, hence this
        // call.
        m_pipeline.invalidate();
        return kGfxOk;
    }
    GfxResult setGammaRamp(std::uint32_t flags, const GfxGammaRamp& ramp) override
    {
        return m_pipeline.setGammaRamp(flags, ramp);
    }
    GfxResult getGammaRamp(GfxGammaRamp& out) override { return m_pipeline.getGammaRamp(out); }

    // Reads the target being drawn into, which may be a texture. Its row 0 is already the top one,
    // so the rows are not flipped.
    bool readTarget(std::vector<std::uint32_t>& out, int& width, int& height)
    {
        std::uint32_t w = m_params.backBufferWidth;
        std::uint32_t h = m_params.backBufferHeight;
        if (const GfxSurface* t = currentTarget())
        {
            w = t->desc().width;
            h = t->desc().height;
        }
        return read(drawFramebuffer(), static_cast<int>(w), static_cast<int>(h), false, out, width, height);
    }

    // Reads framebuffer 0, the window itself, at its drawable size. Its rows run from the bottom
    // up, so they are flipped to match readTarget.
    bool readWindow(std::vector<std::uint32_t>& out, int& width, int& height)
    {
        int dw = 0;
        int dh = 0;
        SDL_GL_GetDrawableSize(m_window, &dw, &dh);
        return read(0, dw, dh, true, out, width, height);
    }

    // Repeats a bare draw of two triangles with whatever state is current. The null pointer is an
    // offset of 0 into the bound index buffer, so an earlier draw must have left one with at least
    // six 16-bit indices. The closing Finish makes the call wait until GL has done the work.
    void bareDraws(std::uint32_t count)
    {
        SDL_GL_MakeCurrent(m_window, m_context);
        for (std::uint32_t i = 0; i < count; ++i)
            m_gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        m_gl.Finish();
    }

private:
    // Shared by both read-backs. It changes the read binding for the transfer and then binds the
    // drawing target again.
    bool read(GLuint framebuffer, int w, int h, bool flip, std::vector<std::uint32_t>& out, int& width,
              int& height)
    {
        SDL_GL_MakeCurrent(m_window, m_context);
        out.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        m_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        m_gl.ReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out.data());
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer());
        // Swaps rows from the outside in. With h at 5, row 0 trades with 4 and row 1 with 3, and
        // row 2 stays where it is.
        if (flip)
            for (int y = 0; y < h / 2; ++y)
                std::swap_ranges(out.begin() + static_cast<std::ptrdiff_t>(y) * w,
                                 out.begin() + static_cast<std::ptrdiff_t>(y + 1) * w,
                                 out.begin() + static_cast<std::ptrdiff_t>(h - 1 - y) * w);
        width = w;
        height = h;
        // GL keeps an error until it is asked for, so a false here can also stem from an earlier
        // call.
        return m_gl.GetError() == GL_NO_ERROR;
    }

    // A texture target takes precedence; without one, drawing goes to the member of the pair that
    // is not the front copy.
    GLuint drawFramebuffer() const { return m_textures.target() ? m_textures.target() : m_fb[m_draw]; }

    // The current colour target; null for the back buffer.
    const GfxSurface* currentTarget() const { return m_textures.target() ? m_currentTarget : nullptr; }

    // Finds the framebuffer and format behind a surface. The back buffer stands for the half of
    // the pair being drawn, so copies from it see the frame in progress; other surfaces are looked
    // up among the texture targets.
    bool framebufferOf(const GfxSurface* surface, GLuint& framebuffer, std::uint32_t& format) const
    {
        if (surface && surface == m_backBuffer)
        {
            framebuffer = m_fb[m_draw];
            format = m_params.backBufferFormat;
            return true;
        }
        return m_textures.targetOf(surface, framebuffer, format);
    }

    ~SdlGfxDevice() override
    {
        SDL_GL_MakeCurrent(m_window, m_context);
        // Depth surfaces still held by callers lose their renderbuffer here, while the context
        // exists, and are detached so that a later release does not reach back into this device.
        for (SdlGfxDepthSurface* d : m_depthSurfaces)
        {
            GLuint name = d->name();
            m_gl.DeleteRenderbuffers(1, &name);
            d->detach();
        }
        m_depthSurfaces.clear();
        dropTargets();
        // Released, not deleted, because a caller may still hold a reference.
        if (m_backBuffer)
            m_backBuffer->release();
        if (m_depth)
            m_depth->release();
        // The context is made non-current before it is deleted, and the owner hears of the
        // device's end last.
        SDL_GL_MakeCurrent(m_window, nullptr);
        SDL_GL_DeleteContext(m_context);
        m_gfx.deviceGone();
    }

    SdlGfx& m_gfx;
    SDL_Window* m_window;
    SDL_GLContext m_context;
    GlApi m_gl;
    // The parameters of the latest build(); sizes and formats of the back buffer are read from
    // here.
    GfxPresentParams m_params;
    GLuint m_fb[2] = {};
    GLuint m_rb[3] = {};
    int m_draw = 0; // the framebuffer the frame is drawn into
    SdlGfxSurface* m_backBuffer = nullptr;
    SdlGfxSurface* m_depth = nullptr;
    // Scratch memory for getFrontBuffer, kept between calls to save allocating a frame each time.
    std::vector<std::uint32_t> m_copy;
    std::uint32_t m_refs = 1;
    // Set when a loss is reported and cleared by a successful reset().
    bool m_needReset = false;
    bool m_inScene = false;
    bool m_targetDepth = false;
    bool m_targetStencil = false;
    // Meaningful while m_textures has a target; currentTarget() checks that before handing it out.
    const GfxSurface* m_currentTarget = nullptr;
    // Holds no references: the surfaces add and remove themselves.
    std::vector<SdlGfxDepthSurface*> m_depthSurfaces;
    SdlGfxTextures m_textures;
    // Declared after m_gl and m_textures because its constructor is given both, and members are
    // constructed in order of declaration.
    SdlGfxPipeline m_pipeline;
};

SdlGfx::SdlGfx() = default;

// SDL starts on first use, so a refused second instance never touches the display.
bool SdlGfx::video()
{
    if (!m_videoTried)
    {
        // Marked as tried before the attempt, so a failure is remembered and not repeated on each
        // query.
        m_videoTried = true;
        m_video = SdlVideoAcquire("KVT");
    }
    return m_video;
}

SdlGfx::~SdlGfx()
{
    // Balances the acquire in video(); nothing is released when that failed or was never reached.
    if (m_video)
        SdlVideoRelease();
}

namespace
{

// The system's GL driver stack (the DRI driver, its vendor library and what they load) keeps
// allocations in its own globals until the process ends. Unloaded at shutdown, those blocks lose
// their last reference and a leak checker reports them against code no longer mapped; kept
// loaded to the end, they stay reachable. Each loaded library of that stack is marked never to
// be unloaded (the dlopen reference is on purpose never closed).
int PinDriverLibrary(struct dl_phdr_info* info, size_t, void*)
{
    static const char* const kParts[] = {"/dri/",      "_dri.so",  "libEGL_mesa", "libGLX_mesa",
                                         "libgallium", "libglapi", "libLLVM",     "libicu"};
    const char* path = info->dlpi_name;
    // The main program appears in this list with an empty name and is passed over.
    if (!path || !*path)
        return 0;
    for (const char* part : kParts)
        if (std::strstr(path, part))
        {
            // RTLD_NOLOAD loads nothing new; it finds the library already in memory and adds the
            // no-delete mark to it.
            dlopen(path, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            break;
        }
    // A return of 0 tells dl_iterate_phdr to go on to the next library.
    return 0;
}

} // namespace

// Makes a throw-away compatibility context once, to learn whether a hardware device exists and
// what the renderer is called.
bool SdlGfx::probe()
{
    if (m_probe)
        return m_probe->hal;
    // Created before the first thing that can fail, so the failure is remembered too and callers
    // can read m_probe even after a false result.
    m_probe = std::make_unique<Probe>();
    if (!video())
        return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w)
    {
        SDL_GLContext c = SDL_GL_CreateContext(w);
        if (c)
        {
            // Done while the context exists, since that is when the driver's libraries are sure to
            // be loaded.
            dl_iterate_phdr(PinDriverLibrary, nullptr);
            GlApi gl;
            // Loading the functions relies on the context being current, which
            // SDL_GL_CreateContext has seen to.
            if (gl.Load() && HasClipControl(gl))
            {
                m_probe->hal = true;
                const char* ext = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
                m_probe->s3tc = ext && std::strstr(ext, "GL_EXT_texture_compression_s3tc");
                const char* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
                m_probe->renderer = renderer ? renderer : "";
            }
            SDL_GL_MakeCurrent(w, nullptr);
            SDL_GL_DeleteContext(c);
        }
        SDL_DestroyWindow(w);
    }
    // Takes the ids of the first of cards 0 to 7 whose vendor file gives a non-zero number. This
    // also runs when no usable context was found, so the ids can be known while hal is false.
    for (int card = 0; card < 8 && m_probe->vendorId == 0; ++card)
    {
        char path[96];
        std::snprintf(path, sizeof path, "/sys/class/drm/card%d/device/vendor", card);
        m_probe->vendorId = ReadHexFile(path);
        std::snprintf(path, sizeof path, "/sys/class/drm/card%d/device/device", card);
        m_probe->deviceId = m_probe->vendorId ? ReadHexFile(path) : 0;
    }
    return m_probe->hal;
}

std::uint32_t SdlGfx::adapterCount()
{
    if (!video())
        return 0;
    const int n = SDL_GetNumVideoDisplays();
    // SDL returns a negative number on error. Turning it into 0 makes the adapter checks elsewhere
    // refuse each index.
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

GfxResult SdlGfx::adapterIdentifier(std::uint32_t adapter, GfxAdapterIdentifier& out)
{
    if (adapter >= adapterCount())
        return kGfxFail;
    // The result is ignored on purpose of identification: without a usable device the call still
    // succeeds, with an empty description.
    probe();
    out = GfxAdapterIdentifier{};
    std::snprintf(out.description, sizeof out.description, "%s", m_probe->renderer.c_str());
    const char* driver = SDL_GetCurrentVideoDriver();
    std::snprintf(out.driver, sizeof out.driver, "%s", driver ? driver : "");
    out.vendorId = m_probe->vendorId;
    out.deviceId = m_probe->deviceId;
    return kGfxOk;
}

GfxResult SdlGfx::deviceCaps(std::uint32_t adapter, GfxDeviceType type, GfxCaps& out)
{
    if (adapter >= adapterCount() || type != GfxDeviceType::Hal || !probe())
        return kGfxFail;
    // The capabilities are fixed values, not queried from GL; fields not set below keep their
    // defaults.
    out = GfxCaps{};
    out.deviceType = GfxDeviceType::Hal;
    out.devCaps = kDevCapsHwTransformAndLight;
    out.textureCaps = 0;
    out.primitiveMiscCaps = kPrimitiveMiscCapsColorWriteEnable;
    out.vertexShaderVersion = GfxVertexShaderVersion(1, 1);
    out.pixelShaderVersion = GfxPixelShaderVersion(1, 1);
    return kGfxOk;
}

std::uint32_t SdlGfx::adapterModeCount(std::uint32_t adapter)
{
    if (adapter >= adapterCount())
        return 0;
    const int n = SDL_GetNumDisplayModes(static_cast<int>(adapter));
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

GfxResult SdlGfx::enumAdapterModes(std::uint32_t adapter, std::uint32_t mode, GfxDisplayMode& out)
{
    SDL_DisplayMode m;
    // adapterModeCount gives 0 for a bad adapter, so this one comparison covers both indices.
    if (mode >= adapterModeCount(adapter) ||
        SDL_GetDisplayMode(static_cast<int>(adapter), static_cast<int>(mode), &m) != 0)
        return kGfxFail;
    // Formats without a counterpart are reported with a zero size, which the mode filter drops.
    const std::uint32_t format = MapFormat(m.format);
    out = {format ? static_cast<std::uint32_t>(m.w) : 0, format ? static_cast<std::uint32_t>(m.h) : 0,
           static_cast<std::uint32_t>(m.refresh_rate), format};
    return kGfxOk;
}

GfxResult SdlGfx::adapterDisplayMode(std::uint32_t adapter, GfxDisplayMode& out)
{
    SDL_DisplayMode m;
    if (adapter >= adapterCount() || SDL_GetDesktopDisplayMode(static_cast<int>(adapter), &m) != 0)
        return kGfxFail;
    std::uint32_t format = MapFormat(m.format);
    // Unlike the mode list, the desktop mode must be usable, so an unmapped format is reported as
    // X8R8G8B8 with its real size.
    if (format == kFormatUnknown)
        format = kFormatX8R8G8B8;
    out = {static_cast<std::uint32_t>(m.w), static_cast<std::uint32_t>(m.h),
           static_cast<std::uint32_t>(m.refresh_rate), format};
    return kGfxOk;
}

// Adapters and SDL displays share their numbering, so the index is its own monitor number; -1
// marks a bad adapter.
int SdlGfx::adapterMonitor(std::uint32_t adapter)
{
    return adapter < adapterCount() ? static_cast<int>(adapter) : -1;
}

GfxResult SdlGfx::checkDeviceType(std::uint32_t adapter, GfxDeviceType type, std::uint32_t,
                                  std::uint32_t backBufferFormat, bool)
{
    // The display format and the windowed flag play no part, because frames are drawn off-screen
    // and copied to the window.
    if (adapter >= adapterCount() || type != GfxDeviceType::Hal || !probe() ||
        !IsColourFormat(backBufferFormat))
        return kGfxFail;
    return kGfxOk;
}

// Any accepted depth format goes with any colour format here; the colour formats passed in are not
// looked at.
GfxResult SdlGfx::checkDepthStencilMatch(std::uint32_t adapter, GfxDeviceType, std::uint32_t, std::uint32_t,
                                         std::uint32_t depthFormat)
{
    if (adapter >= adapterCount() || !IsDepthFormat(depthFormat))
        return kGfxFail;
    return kGfxOk;
}

GfxResult SdlGfx::createDevice(std::uint32_t adapter, GfxDeviceType type, Window* focus, std::uint32_t,
                               GfxPresentParams& params, GfxDevice** out)
{
    *out = nullptr;
    // One device exists at a time. The probe has to succeed before going on, which also means
    // m_probe can be read below.
    if (m_device || adapter >= adapterCount() || type != GfxDeviceType::Hal || !probe() || !focus)
        return kGfxFail;
    auto* window = static_cast<SDL_Window*>(focus->nativeHandle());
    if (!window || params.backBufferWidth == 0 || params.backBufferHeight == 0)
        return kGfxFail;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return kGfxFail;
    GlApi gl;
    // The new context gets its own function table and its own clip control check, because build()
    // calls ClipControl without testing it.
    if (!gl.Load() || !HasClipControl(gl))
    {
        SDL_GL_DeleteContext(context);
        return kGfxFail;
    }
    // From here on the device owns the context. If build() fails, releasing the device deletes the
    // context and reports back through deviceGone(), so there is no separate clean-up.
    auto* device = new SdlGfxDevice(*this, window, context, gl, m_probe->s3tc);
    m_device = device;
    if (!device->build(params))
    {
        device->release();
        return kGfxFail;
    }
    // A loss requested before this device existed is not carried over to it.
    m_forceLoss = false;
    *out = device;
    return kGfxOk;
}

GfxResult SdlGfx::checkDeviceFormat(std::uint32_t adapter, GfxDeviceType type, std::uint32_t,
                                    std::uint32_t usage, GfxResourceType resource, std::uint32_t format)
{
    // Texture formats are the one kind of resource answered here; the compressed ones depend on
    // what the probe found.
    if (adapter >= adapterCount() || type != GfxDeviceType::Hal || resource != GfxResourceType::Texture ||
        !probe())
        return kGfxFail;
    return SdlTextureFormatAccepted(format, usage, m_probe->s3tc) ? kGfxOk : kGfxFail;
}

// The device must be one made by createDevice, as the cast does not check it; a null device gives
// false.
bool SdlGfx::readTarget(GfxDevice* device, std::vector<std::uint32_t>& out, int& width, int& height)
{
    return device && static_cast<SdlGfxDevice*>(device)->readTarget(out, width, height);
}

bool SdlGfx::readWindow(GfxDevice* device, std::vector<std::uint32_t>& out, int& width, int& height)
{
    return device && static_cast<SdlGfxDevice*>(device)->readWindow(out, width, height);
}

void SdlGfx::bareDraws(GfxDevice* device, std::uint32_t count)
{
    if (device)
        static_cast<SdlGfxDevice*>(device)->bareDraws(count);
}

// Just leaves a request; the next testCooperativeLevel() reports the loss and clears it.
void SdlGfx::forceDeviceLoss()
{
    m_forceLoss = true;
}

} // namespace host
