/*
 * Creates textures in OpenGL, moves their pixels between system memory and GL, and tracks the
 * texture on each stage and the framebuffer of the current target. createTexture enters a texture
 * in m_live before building its levels; its reference count then decides its life, and its
 * destructor leaves the list through forget. Pixels of a texture outside the DEFAULT pool go from
 * lockRect's memory through unlockRect to upload, or through flush when setTexture or readLevel
 * finds levels pending. If the owner is destroyed first, detach turns the remaining textures into
 * plain memory objects that make no more GL calls.
 */
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlGfx_local.h"

#include <algorithm>
#include <cstring>

namespace host
{

namespace
{

// internal is the storage GL is asked for; format and type describe the pixels in memory.
// Compressed entries leave the last two at 0, since CompressedTexImage2D takes neither.
struct GlFormat
{
    GLint internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    bool compressed = false;
};

// A8R8G8B8 asks for the unsized GL_RGBA: with the BGRA upload pair the driver then keeps 8-bit
// channels in BGRA order, so an upload is a straight copy. The sized GL_RGBA8 gets RGBA storage on
// Mesa, and every upload of BGRA pixels into it goes through a per-pixel swizzle (about fifteen
// times a copy's cost for a 512 x 512 level).
bool GlFormatOf(std::uint32_t format, GlFormat& out)
{
    switch (format)
    {
        case kFormatA8R8G8B8:
            // With the REV type the first component, blue, sits in the lowest byte and alpha in
            // the highest: 0x80FF0000 is red with alpha 0x80.
            out = {GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false};
            return true;
        case kFormatX8R8G8B8:
            // The storage has no alpha channel, so the X byte is dropped and alpha samples as 1.
            out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false};
            return true;
        case kFormatR8G8B8:
            out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false};
            return true;
        case kFormatA1R5G5B5:
            out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
            return true;
        case kFormatX1R5G5B5:
            out = {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
            return true;
        case kFormatR5G6B5:
            out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false};
            return true;
        case kFormatA8:
            // The alpha bytes are stored in the red channel; the swizzle set in createTexture
            // brings them back as alpha.
            out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false};
            return true;
        case kFormatDxt1:
            out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
            return true;
        case kFormatDxt3:
            out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
            return true;
        case kFormatDxt5:
            out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
            return true;
        default:
            return false;
    }
}

// Level 0 of a render-target texture as a surface; shares the texture's count.
class SdlGfxLevelSurface final : public GfxSurface
{
public:
    SdlGfxLevelSurface(GfxTexture& texture, GfxSurfaceDesc desc) : m_texture(texture), m_desc(desc) {}
    ~SdlGfxLevelSurface() override = default;
    // The count is the texture's own, so holding the surface keeps the texture alive. The last
    // release through here deletes the texture and this object with it; members must not be
    // touched after the call.
    std::uint32_t addRef() override { return m_texture.addRef(); }
    std::uint32_t release() override { return m_texture.release(); }
    GfxSurfaceDesc desc() const override { return m_desc; }
    // The surface holds no pixels of its own. Locking goes through the texture's lockRect, which
    // takes the level.
    GfxResult lockRect(GfxLockedRect&) override { return kGfxFail; }
    GfxResult unlockRect() override { return kGfxFail; }

private:
    GfxTexture& m_texture;
    GfxSurfaceDesc m_desc;
};

} // namespace

// Render targets are limited to three uncompressed formats, so s3tc matters only for other
// textures. A format unknown to GlFormatOf is refused in either case.
bool SdlTextureFormatAccepted(std::uint32_t format, std::uint32_t usage, bool s3tc)
{
    if (usage & kUsageRenderTarget)
        return format == kFormatA8R8G8B8 || format == kFormatX8R8G8B8 || format == kFormatR5G6B5;
    GlFormat f;
    if (!GlFormatOf(format, f))
        return false;
    return !f.compressed || s3tc;
}

// A GL texture. A managed one keeps every level in memory; a DEFAULT-pool one is a render
// target with a framebuffer whose row 0 is the top row, as in the back buffer.
class SdlGfxTexture final : public GfxTexture
{
public:
    SdlGfxTexture(SdlGfxTextures* owner, GLuint name, std::uint32_t format, std::uint32_t pool, GlFormat gl)
        : m_owner(owner), m_name(name), m_format(format), m_pool(pool), m_gl(gl)
    {
    }

    // One mip level. bytes holds rowBytes * rows bytes, except in the DEFAULT pool, where it is
    // emptied once the zeros are sent. surface is created on first request and lives until the
    // texture is deleted.
    struct Level
    {
        GfxSurfaceDesc desc;
        std::uint32_t rowBytes = 0;
        std::uint32_t rows = 0;
        std::vector<std::uint8_t> bytes; // managed copy
        bool locked = false;
        bool readOnly = false;
        bool pending = false;   // the managed copy has not reached GL yet
        bool allocated = false; // GL holds storage for the level; later uploads replace its contents
        SdlGfxLevelSurface* surface = nullptr;
    };

    // Sends the levels GL has not had yet (new levels of zeros), before the texture is used.
    void flush()
    {
        for (std::uint32_t l = 0; l < levels.size(); ++l)
            if (levels[l].pending)
                upload(l);
    }

    std::vector<Level> levels;
    GLuint framebuffer = 0;

    GLuint name() const { return m_name; }
    std::uint32_t pool() const { return m_pool; }
    std::uint32_t format() const { return m_format; }
    SdlGfxTextures* owner() const { return m_owner; }
    // Called when the owner goes away after deleting the GL objects. The null m_owner makes upload
    // return false and keeps the destructor from calling GL or forget; locks still reach the copy
    // in memory.
    void detach()
    {
        m_owner = nullptr;
        m_name = 0;
        framebuffer = 0;
    }
    // Compares level 0 only, because that is the level createTexture attaches to the framebuffer.
    // A surface of a deeper level is not accepted as a target.
    bool ownsSurface(const GfxSurface* s) const { return s && !levels.empty() && levels[0].surface == s; }

    // Sends one level of the managed copy to GL (with reserveOnly, storage without contents). The
    // storage is specified once; later uploads replace its contents in place, which spares the
    // driver a reallocation on every refill.
    bool upload(std::uint32_t level, bool reserveOnly = false)
    {
        if (!m_owner)
            return false;
        const GlApi& gl = m_owner->gl();
        m_owner->makeCurrent();
        Level& l = levels[level];
        // A real upload clears the flag, while reserving storage leaves it as it was, so flush
        // still sends the contents later.
        l.pending = l.pending && reserveOnly;
        gl.BindTexture(GL_TEXTURE_2D, m_name);
        // Rows are sent without padding. At GL's default alignment of 4, a GL_BGR level 3 pixels
        // wide would be read at 12 bytes a row instead of 9.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const GLsizei w = static_cast<GLsizei>(l.desc.width);
        const GLsizei h = static_cast<GLsizei>(l.desc.height);
        // A null pointer makes GL allocate storage with undefined contents, which is why a
        // reserved level must stay pending until its bytes are sent.
        const void* data = l.bytes.empty() || reserveOnly ? nullptr : l.bytes.data();
        // Compressed levels are specified anew on each upload, since allocated is not set on this
        // path. The size passed is that of the copy in memory, so it must match the block layout
        // GL expects for w by h.
        if (m_gl.compressed)
            gl.CompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level),
                                    static_cast<GLenum>(m_gl.internal), w, h, 0,
                                    static_cast<GLsizei>(l.bytes.size()), data);
        else if (l.allocated && data)
            gl.TexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, w, h, m_gl.format, m_gl.type,
                             data);
        else
        {
            gl.TexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), m_gl.internal, w, h, 0, m_gl.format,
                          m_gl.type, data);
            l.allocated = true;
        }
        return true;
    }

    std::uint32_t addRef() override { return ++m_refs; }
    std::uint32_t release() override
    {
        // The destructor is private, so this is how a texture ends. Once the count reaches 0 the
        // object is gone, and only the local value may be returned.
        const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
        if (left == 0)
            delete this;
        return left;
    }
    std::uint32_t levelCount() const override { return static_cast<std::uint32_t>(levels.size()); }
    GfxResult levelDesc(std::uint32_t level, GfxSurfaceDesc& out) const override
    {
        if (level >= levels.size())
            return kGfxInvalidCall;
        out = levels[level].desc;
        return kGfxOk;
    }
    GfxResult lockRect(std::uint32_t level, GfxLockedRect& out, std::uint32_t flags) override
    {
        out = GfxLockedRect{};
        // A DEFAULT-pool level has no copy to hand out, and a level can be locked only once at a
        // time. A refused lock leaves out cleared.
        if (level >= levels.size() || m_pool == kPoolDefault || levels[level].locked)
            return kGfxInvalidCall;
        Level& l = levels[level];
        l.locked = true;
        l.readOnly = (flags & kLockReadOnly) != 0;
        out.pitch = static_cast<int>(l.rowBytes);
        // This is the level's own storage, so writes land directly in the copy that unlockRect
        // uploads. The whole level is exposed, with pitch bytes from one row to the next.
        out.bits = l.bytes.data();
        return kGfxOk;
    }
    GfxResult unlockRect(std::uint32_t level) override
    {
        if (level >= levels.size() || !levels[level].locked)
            return kGfxInvalidCall;
        levels[level].locked = false;
        // A read-only lock skips the upload and leaves pending alone: a level that was never
        // written still gets its zeros from flush.
        if (!levels[level].readOnly)
            upload(level);
        return kGfxOk;
    }
    GfxResult getSurfaceLevel(std::uint32_t level, GfxSurface** out) override
    {
        *out = nullptr;
        if (level >= levels.size())
            return kGfxInvalidCall;
        // The surface is cached, so repeated calls for a level return the same pointer, which is
        // what lets ownsSurface compare addresses.
        if (!levels[level].surface)
            levels[level].surface = new SdlGfxLevelSurface(*this, levels[level].desc);
        // The reference handed to the caller is counted on the texture; the caller gives it back
        // by releasing the surface.
        addRef();
        *out = levels[level].surface;
        return kGfxOk;
    }

private:
    ~SdlGfxTexture() override
    {
        // Surfaces are deleted directly, not released: their release would come back to this
        // texture's count.
        for (Level& l : levels)
            delete l.surface;
        if (m_owner)
        {
            const GlApi& gl = m_owner->gl();
            m_owner->makeCurrent();
            if (framebuffer)
                gl.DeleteFramebuffers(1, &framebuffer);
            gl.DeleteTextures(1, &m_name);
            // Must happen while framebuffer still has its value, because forget compares it with
            // m_target.
            m_owner->forget(this);
        }
    }

    SdlGfxTextures* m_owner;
    GLuint m_name;
    std::uint32_t m_format;
    std::uint32_t m_pool;
    GlFormat m_gl;
    std::uint32_t m_refs = 1;
};

SdlGfxTextures::SdlGfxTextures(SDL_Window* window, SDL_GLContext context, const GlApi& gl, bool s3tc)
    : m_window(window), m_context(context), m_gl(gl), m_s3tc(s3tc)
{
}

// Textures the game leaked lose their GL objects with the context but stay safe to release.
SdlGfxTextures::~SdlGfxTextures()
{
    makeCurrent();
    // The GL objects are deleted by hand and the textures left to their holders. Releasing them
    // here would take references the owner does not hold and change m_live during the loop.
    for (SdlGfxTexture* t : m_live)
    {
        GLuint name = t->name();
        if (t->framebuffer)
            m_gl.DeleteFramebuffers(1, &t->framebuffer);
        m_gl.DeleteTextures(1, &name);
        t->detach();
    }
    m_live.clear();
}

void SdlGfxTextures::makeCurrent() const
{
    SDL_GL_MakeCurrent(m_window, m_context);
}

// Drops the references to a dying texture: its stage slots, its place in m_live and, if it was the
// target, m_target, which falls back to framebuffer 0. The slots are not counted references, so a
// pointer left there would dangle.
void SdlGfxTextures::forget(SdlGfxTexture* texture)
{
    for (GfxTexture*& b : m_bound)
        if (b == texture)
            b = nullptr;
    if (texture->framebuffer && texture->framebuffer == m_target)
        m_target = 0;
    m_live.erase(std::remove(m_live.begin(), m_live.end(), texture), m_live.end());
}

bool SdlGfxTextures::defaultPoolHeld() const
{
    for (const SdlGfxTexture* t : m_live)
        if (t->pool() == kPoolDefault)
            return true;
    return false;
}

// Only records the framebuffer; no GL call is made here. Null selects framebuffer 0, the window's
// own. A surface that is not level 0 of a live render target returns false and leaves the previous
// target in place.
bool SdlGfxTextures::setTarget(const GfxSurface* surface)
{
    if (!surface)
    {
        m_target = 0;
        return true;
    }
    for (const SdlGfxTexture* t : m_live)
        if (t->framebuffer && t->ownsSurface(surface))
        {
            m_target = t->framebuffer;
            return true;
        }
    return false;
}

GfxResult SdlGfxTextures::createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                        std::uint32_t usage, std::uint32_t format, std::uint32_t pool,
                                        GfxTexture** out)
{
    *out = nullptr;
    GlFormat f;
    // A render target must be in the DEFAULT pool. The reverse is not required: a DEFAULT-pool
    // texture without the usage flag gets no framebuffer.
    const bool target = (usage & kUsageRenderTarget) != 0;
    if (width == 0 || height == 0 || !GlFormatOf(format, f) ||
        !SdlTextureFormatAccepted(format, usage, m_s3tc) || pool > kPoolManaged ||
        (target && pool != kPoolDefault))
        return kGfxInvalidCall;
    makeCurrent();
    GLint maxSize = 0;
    m_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0 &&
        (width > static_cast<std::uint32_t>(maxSize) || height > static_cast<std::uint32_t>(maxSize)))
        return kGfxInvalidCall;
    // Length of the full mip chain, down to 1 x 1. For 256 x 64 the larger side halves 8 times, so
    // full is 9; a request for 0 levels gets all 9 and one for 10 is refused.
    std::uint32_t full = 1;
    for (std::uint32_t s = width > height ? width : height; s > 1; s /= 2)
        ++full;
    if (levels > full)
        return kGfxInvalidCall;
    const std::uint32_t count = levels == 0 ? full : levels;
    // Empties GL's error queue so that the check at the end reports only errors raised while
    // creating this texture.
    while (m_gl.GetError() != GL_NO_ERROR)
    {
    }
    GLuint name = 0;
    m_gl.GenTextures(1, &name);
    auto* t = new SdlGfxTexture(this, name, format, pool, f);
    // Registered before the steps that can fail, so a plain release on the error paths undoes
    // everything through the destructor.
    m_live.push_back(t);
    m_gl.BindTexture(GL_TEXTURE_2D, name);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is 1000. Without this limit a texture with a shortened chain
    // would be incomplete under mipmapped filtering.
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(count - 1));
    if (format == kFormatA8)
    {
        // White with the alpha, as an alpha-only texture samples on the original platform.
        const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        m_gl.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    std::uint32_t w = width;
    std::uint32_t h = height;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        SdlGfxTexture::Level l;
        l.desc = {w, h, format};
        l.rowBytes = GfxLevelRowBytes(format, w);
        l.rows = GfxLevelRows(format, h);
        // New levels read as zeros; a DEFAULT-pool level's zeros are only sent, not kept.
        l.bytes.assign(static_cast<std::size_t>(l.rowBytes) * l.rows, 0);
        t->levels.push_back(std::move(l));
        // A managed level reaches GL at its first unlock, or as zeros when the texture is first
        // used; a DEFAULT-pool level now.
        if (pool == kPoolDefault)
        {
            // The zeros must be sent before the copy is freed. The swap with an empty vector gives
            // the memory back, which clear would not guarantee.
            t->upload(i);
            std::vector<std::uint8_t>().swap(t->levels.back().bytes);
        }
        else
        {
            // Set before the reserving upload, which keeps a flag that is already set but does not
            // set one.
            t->levels.back().pending = true;
            t->upload(i, true);
        }
        // The sides halve separately and stop at 1, so 4 x 1 is followed by 2 x 1 and 1 x 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (target)
    {
        m_gl.GenFramebuffers(1, &t->framebuffer);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
        m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        const bool complete = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Puts the current target back, since building the new framebuffer replaced the binding.
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_target);
        if (!complete)
        {
            // Drops the only reference, which deletes the framebuffer and the texture and takes it
            // out of m_live. The caller's pointer is still null.
            t->release();
            return kGfxInvalidCall;
        }
    }
    const GLenum error = m_gl.GetError();
    if (error != GL_NO_ERROR)
    {
        t->release();
        return error == GL_OUT_OF_MEMORY ? kGfxOutOfVideoMemory : kGfxInvalidCall;
    }
    *out = t;
    return kGfxOk;
}

GfxResult SdlGfxTextures::setTexture(std::uint32_t stage, GfxTexture* texture)
{
    if (stage >= kGfxTextureStages)
        return kGfxInvalidCall;
    // No reference is taken. The slot stays valid because forget clears it when the texture is
    // deleted.
    m_bound[stage] = texture;
    makeCurrent();
    // Sends levels still pending, so that a texture that was never locked samples as zeros and not
    // as undefined storage.
    if (texture)
        static_cast<SdlGfxTexture*>(texture)->flush();
    m_gl.ActiveTexture(GL_TEXTURE0 + stage);
    m_gl.BindTexture(GL_TEXTURE_2D, texture ? static_cast<SdlGfxTexture*>(texture)->name() : 0);
    // Unit 0 is made active again because upload and readLevel bind to whichever unit is active.
    m_gl.ActiveTexture(GL_TEXTURE0);
    return kGfxOk;
}

GLuint SdlGfxTextures::boundName(std::uint32_t stage) const
{
    const GfxTexture* t = bound(stage);
    return t ? static_cast<const SdlGfxTexture*>(t)->name() : 0;
}

// Looks up a render target without making it current. When it returns false, as it does for a null
// surface, both outputs are left untouched.
bool SdlGfxTextures::targetOf(const GfxSurface* surface, GLuint& framebuffer, std::uint32_t& format) const
{
    for (const SdlGfxTexture* t : m_live)
        if (t->framebuffer && t->ownsSurface(surface))
        {
            framebuffer = t->framebuffer;
            format = t->format();
            return true;
        }
    return false;
}

// Reads a level back as tightly packed 0xAARRGGBB pixels, whatever its storage; GL expands
// compressed levels. It fails with an empty result for a null texture, one whose owner is gone, or
// a level out of range.
bool SdlGfx::readLevel(GfxTexture* texture, std::uint32_t level, std::vector<std::uint32_t>& out)
{
    auto* t = static_cast<SdlGfxTexture*>(texture);
    out.clear();
    if (!t || !t->owner() || level >= t->levels.size())
        return false;
    const GlApi& gl = t->owner()->gl();
    t->owner()->makeCurrent();
    // Pending levels are sent first, or the readback would return undefined storage.
    t->flush();
    const SdlGfxTexture::Level& l = t->levels[level];
    const std::size_t count = static_cast<std::size_t>(l.desc.width) * l.desc.height;
    out.resize(count);
    gl.BindTexture(GL_TEXTURE_2D, t->name());
    // Without this GL would pad rows to 4 bytes: a GL_RED level 5 pixels wide would be written at
    // 8 bytes a row and overrun alpha, which has room for 5.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    if (t->format() == kFormatA8)
    {
        // Readback ignores the swizzle: apply it here.
        std::vector<std::uint8_t> alpha(count);
        // The stored byte becomes the top byte over white, so 0x80 gives 0x80FFFFFF, matching what
        // the swizzle yields when the texture is sampled.
        gl.GetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RED, GL_UNSIGNED_BYTE, alpha.data());
        for (std::size_t i = 0; i < count; ++i)
            out[i] = 0x00FFFFFFu | (static_cast<std::uint32_t>(alpha[i]) << 24);
    }
    else
        gl.GetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                       out.data());
    return gl.GetError() == GL_NO_ERROR;
}

} // namespace host
