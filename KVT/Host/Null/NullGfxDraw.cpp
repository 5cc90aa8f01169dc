// The drawing level of the null graphics back end: buffers, shaders, fixed-function state,
// draws (checked, not rasterised), depth surfaces, rectangle copies and the gamma ramp.
#include "Host/GfxDraw_local.h"
#include "Host/GfxStates.h"
#include "Host/Null/NullGfx.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace host
{

namespace
{

// Declared apart from its definition so the printf attribute can be attached, which lets the
// compiler check each argument against the format string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
    // vsnprintf never writes past the array and always terminates it, so text beyond 511
    // characters is cut. Lines that could grow long, such as the 16 floats in setTransform, are
    // joined from several calls instead.
    char line[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    return line;
}

std::string Hex(GfxResult r)
{
    return Format("0x%08X", static_cast<unsigned>(r));
}

double D(float f)
{
    return static_cast<double>(f);
}

std::string Colour(const GfxColourValue& c)
{
    return Format("%g %g %g %g", D(c.r), D(c.g), D(c.b), D(c.a));
}

// Matches by address only and never looks inside item, so it can be called from a destructor. The
// parameter is a plain void pointer, which lets bufferGone pass one base pointer to lists of
// different buffer kinds; this relies on the base part sharing the whole object's address.
template <class T> void Erase(std::vector<T*>& list, const void* item)
{
    list.erase(std::remove_if(list.begin(), list.end(), [item](T* p) { return p == item; }), list.end());
}

// Texture states are tested as one range, so kTsTexture0 to kTsTexture3 must stay consecutive.
bool IsTransformState(std::uint32_t state)
{
    return state == kTsView || state == kTsProjection || state == kTsWorld ||
           (state >= kTsTexture0 && state <= kTsTexture3);
}

} // namespace

// The storage is sized once from the descriptor and zero-filled. An index buffer that was never
// written therefore reads as all zero indices, and checkDraw sees low 0 and high 0.
template <class Base>
NullGfxBufferOf<Base>::NullGfxBufferOf(NullGfx& gfx, std::string name, GfxBufferDesc desc)
    : m_gfx(gfx), m_name(std::move(name)), m_desc(desc), m_bytes(desc.size, 0)
{
}

template <class Base> NullGfxBufferOf<Base>::~NullGfxBufferOf()
{
    // Takes this buffer out of the live lists and unbinds it from the device. The NullGfx must
    // outlive its buffers, since it is reached here through a reference.
    m_gfx.bufferGone(this);
}

template <class Base> std::uint32_t NullGfxBufferOf<Base>::release()
{
    // The count is kept in a local because the members are gone after delete. The log line also
    // has to come before the delete, as it reads m_name.
    const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
    if (m_gfx.logging())
        m_gfx.note("release " + m_name + " " + std::to_string(left));
    if (left == 0)
        delete this;
    return left;
}

template <class Base>
GfxResult NullGfxBufferOf<Base>::lock(std::uint32_t offset, std::uint32_t size, void** out,
                                      std::uint32_t flags)
{
    if (m_gfx.logging())
        m_gfx.note(Format("lock %s %u %u %u", m_name.c_str(), offset, size, flags));
    if (out)
        *out = nullptr;
    // Counted before the checks, so refused locks also move the counter that failBufferLockAt is
    // compared with. With failBufferLockAt at 3, the lock that brings the count to 3 fails; 0
    // turns this off.
    const int call = ++m_gfx.bufferLocks;
    std::uint32_t length = 0;
    // A buffer takes one lock at a time, so a second lock before unlock is refused. A refusal
    // leaves the caller's pointer null and changes neither m_lockCount nor m_lastFlags.
    if (!out || m_locked || !GfxLockRange(m_desc.size, offset, size, length) ||
        (m_gfx.profile().failBufferLockAt != 0 && call == m_gfx.profile().failBufferLockAt))
    {
        m_gfx.note("lock " + m_name + " failed");
        return kGfxInvalidCall;
    }
    // The pointer handed out leads straight into the buffer's own storage, so there is nothing to
    // copy back and unlock only clears this flag.
    m_locked = true;
    ++m_lockCount;
    m_lastFlags = flags;
    *out = m_bytes.data() + offset;
    return kGfxOk;
}

template <class Base> GfxResult NullGfxBufferOf<Base>::unlock()
{
    if (m_gfx.logging())
        m_gfx.note("unlock " + m_name);
    if (!m_locked)
        return kGfxInvalidCall;
    m_locked = false;
    return kGfxOk;
}

// The member bodies live in this source file, so both buffer kinds are instantiated here for other
// units to link against. A new kind needs its own line.
template class NullGfxBufferOf<GfxVertexBuffer>;
template class NullGfxBufferOf<GfxIndexBuffer>;

NullGfxDepthSurface::NullGfxDepthSurface(NullGfx& gfx, std::string name, GfxSurfaceDesc desc)
    : m_gfx(gfx), m_name(std::move(name)), m_desc(desc)
{
    // Depth surfaces add themselves to the live list, whereas buffers are added by the device's
    // create methods. The destructor undoes this entry.
    m_gfx.liveDepthSurfaces.push_back(this);
}

NullGfxDepthSurface::~NullGfxDepthSurface()
{
    Erase(m_gfx.liveDepthSurfaces, this);
    // The device may already be gone, so it is tested first. Clearing m_currentDepth keeps it from
    // pointing at a destroyed surface.
    if (NullGfxDevice* d = m_gfx.device(); d && d->m_currentDepth == this)
        d->m_currentDepth = nullptr;
}

std::uint32_t NullGfxDepthSurface::release()
{
    const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
    if (m_gfx.logging())
        m_gfx.note("release " + m_name + " " + std::to_string(left));
    if (left == 0)
        delete this;
    return left;
}

void NullGfx::bufferGone(const GfxBuffer* buffer)
{
    // The caller does not say which kind of buffer it is, so both lists are searched; the one that
    // does not hold it stays as it was.
    Erase(liveVertexBuffers, buffer);
    Erase(liveIndexBuffers, buffer);
    if (!m_device)
        return;
    // The device keeps plain pointers to its bound buffers. Clearing them here makes a later draw
    // fail the stream or index check in checkDraw instead of reading freed memory.
    if (m_device->m_stream == buffer)
        m_device->m_stream = nullptr;
    if (m_device->m_indices == buffer)
        m_device->m_indices = nullptr;
}

bool NullGfxDevice::failCreation(const char* what)
{
    // One counter serves vertex buffers, index buffers, shaders and depth surfaces alike. Callers
    // check their arguments first, so a call with bad arguments does not advance it. With
    // failCreateAt at 2, a good vertex buffer followed by a good index buffer fails on the index
    // buffer.
    const int call = ++m_gfx.creates;
    if (m_gfx.profile().failCreateAt != 0 && call == m_gfx.profile().failCreateAt)
    {
        m_gfx.note(std::string(what) + " failed " + Hex(m_gfx.profile().failCreateCode));
        return true;
    }
    return false;
}

GfxResult NullGfxDevice::setTransform(std::uint32_t state, const GfxMatrix& matrix)
{
    // The call is logged before it is checked, so refused states show up too. The logging test
    // avoids building the text when it is not wanted.
    if (m_gfx.logging())
    {
        std::string line = "setTransform " + std::to_string(state);
        for (const auto& row : matrix.m)
            for (float v : row)
                line += Format(" %g", D(v));
        m_gfx.note(line);
    }
    if (!IsTransformState(state))
        return kGfxInvalidCall;
    m_transforms[state] = matrix;
    return kGfxOk;
}

GfxMatrix NullGfxDevice::transform(std::uint32_t state) const
{
    const auto it = m_transforms.find(state);
    if (it != m_transforms.end())
        return it->second;
    // A state that was never set reads as identity. Only the diagonal is written here; the other
    // elements keep GfxMatrix's default values.
    GfxMatrix identity;
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    return identity;
}

GfxResult NullGfxDevice::setMaterial(const GfxMaterial& material)
{
    if (m_gfx.logging())
        m_gfx.note("setMaterial " + Colour(material.diffuse) + " " + Colour(material.ambient) + " " +
                   Colour(material.specular) + " " + Colour(material.emissive) +
                   Format(" %g", D(material.power)));
    m_material = material;
    return kGfxOk;
}

GfxResult NullGfxDevice::setLight(std::uint32_t index, const GfxLight& light)
{
    if (m_gfx.logging())
        m_gfx.note(Format("setLight %u %u ", index, light.type) + Colour(light.diffuse) +
                   Format(" %g %g %g", D(light.direction.x), D(light.direction.y), D(light.direction.z)));
    // A refused light leaves the stored one unchanged. Storing a light does not switch it on; that
    // is lightEnable's separate flag.
    if (index >= kGfxMaxLights || light.type < kLightPoint || light.type > kLightDirectional)
        return kGfxInvalidCall;
    m_lights[index] = light;
    return kGfxOk;
}

GfxResult NullGfxDevice::lightEnable(std::uint32_t index, bool enable)
{
    if (m_gfx.logging())
        m_gfx.note(Format("lightEnable %u %d", index, enable ? 1 : 0));
    if (index >= kGfxMaxLights)
        return kGfxInvalidCall;
    m_lightOn[index] = enable;
    return kGfxOk;
}

GfxResult NullGfxDevice::setViewport(const GfxViewport& v)
{
    if (m_gfx.logging())
        m_gfx.note(
            Format("setViewport %u %u %u %u %g %g", v.x, v.y, v.width, v.height, D(v.minZ), D(v.maxZ)));
    // The viewport is checked against the current render target, or against the back buffer size
    // when m_target is null. The format is left at 0 because only width and height are used.
    GfxSurfaceDesc target{m_params.backBufferWidth, m_params.backBufferHeight, 0};
    if (m_target)
        target = m_target->desc();
    if (!GfxViewportFits(v, target.width, target.height))
        return kGfxInvalidCall;
    m_viewport = v;
    return kGfxOk;
}

GfxResult NullGfxDevice::createVertexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t fvf,
                                            std::uint32_t pool, GfxVertexBuffer** out)
{
    *out = nullptr;
    // An fvf of 0 is accepted as a buffer without a declared format, but any other value must
    // describe a valid layout.
    if (size == 0 || pool > kPoolManaged || (fvf != 0 && !GfxFvfLayoutOf(fvf).valid))
    {
        m_gfx.note(Format("createVertexBuffer failed %u", size));
        return kGfxInvalidCall;
    }
    if (failCreation("createVertexBuffer"))
        return m_gfx.profile().failCreateCode;
    // The serial advances only after all checks have passed, so failed creations leave no gaps in
    // the vb names.
    auto* b = new NullGfxVertexBuffer(m_gfx, "vb" + std::to_string(++m_gfx.bufferSerial[0]),
                                      {size, usage, pool, fvf});
    m_gfx.liveVertexBuffers.push_back(b);
    if (m_gfx.logging())
        m_gfx.note(Format("createVertexBuffer %s %u %u %u %u", b->name().c_str(), size, usage, fvf, pool));
    *out = b;
    return kGfxOk;
}

GfxResult NullGfxDevice::createIndexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t format,
                                           std::uint32_t pool, GfxIndexBuffer** out)
{
    *out = nullptr;
    // Only 16-bit indices are accepted, and checkDraw depends on it when it counts two bytes per
    // index.
    if (size == 0 || pool > kPoolManaged || format != kFormatIndex16)
    {
        m_gfx.note(Format("createIndexBuffer failed %u", size));
        return kGfxInvalidCall;
    }
    if (failCreation("createIndexBuffer"))
        return m_gfx.profile().failCreateCode;
    auto* b = new NullGfxIndexBuffer(m_gfx, "ib" + std::to_string(++m_gfx.bufferSerial[1]),
                                     {size, usage, pool, format});
    m_gfx.liveIndexBuffers.push_back(b);
    if (m_gfx.logging())
        m_gfx.note(Format("createIndexBuffer %s %u %u %u %u", b->name().c_str(), size, usage, format, pool));
    *out = b;
    return kGfxOk;
}

GfxResult NullGfxDevice::setStreamSource(std::uint32_t stream, GfxVertexBuffer* buffer, std::uint32_t stride)
{
    auto* b = static_cast<NullGfxVertexBuffer*>(buffer);
    if (m_gfx.logging())
        m_gfx.note(Format("setStreamSource %u %s %u", stream, b ? b->name().c_str() : "none", stride));
    // Stream 0 is the only one supported, and a buffer must be on the live list to be bound. Null
    // is allowed and unbinds.
    if (stream != 0 || (b && std::find(m_gfx.liveVertexBuffers.begin(), m_gfx.liveVertexBuffers.end(), b) ==
                                 m_gfx.liveVertexBuffers.end()))
        return kGfxInvalidCall;
    // No reference is taken here, so binding does not keep the buffer alive; bufferGone clears the
    // pointer when the buffer dies.
    m_stream = buffer;
    m_stride = buffer ? stride : 0;
    return kGfxOk;
}

GfxResult NullGfxDevice::setIndices(GfxIndexBuffer* buffer, std::uint32_t baseVertexIndex)
{
    auto* b = static_cast<NullGfxIndexBuffer*>(buffer);
    if (m_gfx.logging())
        m_gfx.note(Format("setIndices %s %u", b ? b->name().c_str() : "none", baseVertexIndex));
    if (b && std::find(m_gfx.liveIndexBuffers.begin(), m_gfx.liveIndexBuffers.end(), b) ==
                 m_gfx.liveIndexBuffers.end())
        return kGfxInvalidCall;
    // The base vertex is stored with the buffer and added to the lowest index in checkDraw. As
    // with the stream, no reference is taken.
    m_indices = buffer;
    m_baseVertex = baseVertexIndex;
    return kGfxOk;
}

GfxResult NullGfxDevice::createVertexShader(const std::uint32_t* declaration, const std::uint32_t* function,
                                            std::uint32_t* handle, std::uint32_t usage)
{
    // Cleared first so that every failure path leaves the caller with handle 0, which checkDraw
    // treats as no shader.
    if (handle)
        *handle = 0;
    const GfxDeclaration d = GfxParseDeclaration(declaration);
    const int program = GfxParseProgram(function);
    if (!handle || !d.valid || program < 0)
    {
        m_gfx.note(Format("createVertexShader refused %d", program));
        return kGfxInvalidCall;
    }
    if (failCreation("createVertexShader"))
        return m_gfx.profile().failCreateCode;
    // Odd handles, never 0xFFFFFFFF.
    const std::uint32_t h = 2 * ++m_shaderSerial + 1;
    NullGfxShader& s = m_shaders[h];
    // The tokens are copied, so the caller's array need not outlive this call. checkDraw parses
    // the copy again to get the vertex size.
    s.declaration.assign(declaration, declaration + d.tokens);
    s.program = program;
    s.usage = usage;
    *handle = h;
    m_gfx.note(Format("createVertexShader 0x%X %d %u", h, program, usage));
    return kGfxOk;
}

GfxResult NullGfxDevice::deleteVertexShader(std::uint32_t handle)
{
    m_gfx.note(Format("deleteVertexShader 0x%X", handle));
    if (m_shaders.erase(handle) == 0)
        return kGfxInvalidCall;
    // Deleting the selected shader also deselects it, so draws are refused until another shader or
    // format is set.
    if (m_shader == handle)
        m_shader = 0;
    return kGfxOk;
}

const NullGfxShader* NullGfxDevice::shader(std::uint32_t handle) const
{
    const auto it = m_shaders.find(handle);
    // The pointer leads into m_shaders itself, so it must not be kept past deleteVertexShader for
    // that handle.
    return it == m_shaders.end() ? nullptr : &it->second;
}

GfxResult NullGfxDevice::setVertexShader(std::uint32_t handleOrFvf)
{
    // An odd value is looked up as a shader handle and an even one is tried as a vertex format.
    const bool known =
        (handleOrFvf & 1u) ? m_shaders.count(handleOrFvf) != 0 : GfxFvfLayoutOf(handleOrFvf).valid;
    if (m_gfx.logging())
        m_gfx.note(Format("setVertexShader 0x%X%s", handleOrFvf, known ? "" : " refused"));
    // Unlike the other setters, a refused value does not keep the previous selection: it drops to
    // 0, and later draws fail.
    m_shader = known ? handleOrFvf : 0;
    return known ? kGfxOk : kGfxInvalidCall;
}

GfxResult NullGfxDevice::setVertexShaderConstant(std::uint32_t first, const void* data, std::uint32_t count)
{
    if (m_gfx.logging())
        m_gfx.note(Format("setVertexShaderConstant %u %u", first, count));
    // The room left is found by subtraction because first + count could wrap. The test on first
    // must come earlier so the subtraction cannot go below zero. If the limit were 96, first 90
    // would allow a count of 6 but not 7.
    if (!data || count == 0 || first >= kGfxShaderConstants || count > kGfxShaderConstants - first)
        return kGfxInvalidCall;
    // Each constant takes 16 bytes, so data must hold count times 16.
    std::memcpy(m_constants[first], data, static_cast<std::size_t>(count) * 16);
    return kGfxOk;
}

// A draw reads vertices through the current shader's declaration or format; it needs a stream,
// a vertex size that fits the stride's buffer, and for indexed draws an index buffer holding
// the indices.
GfxResult NullGfxDevice::checkDraw(const char* line, std::uint32_t type, std::uint64_t first,
                                   std::uint32_t vertices, bool indexed, std::uint32_t startIndex,
                                   std::uint32_t count)
{
    // Stays 0 when no shader or format is selected, and a size of 0 refuses the draw below.
    std::uint32_t vertexSize = 0;
    if (m_shader & 1u)
    {
        if (const NullGfxShader* s = shader(m_shader))
            vertexSize =
                GfxParseDeclaration(s->declaration.data(), static_cast<std::uint32_t>(s->declaration.size()))
                    .size;
    }
    else if (m_shader != 0)
        vertexSize = GfxFvfLayoutOf(m_shader).size;
    const std::uint32_t read = GfxPrimitiveVertexCount(type, count);
    bool ok = vertexSize != 0 && m_stream && read != 0 && m_inScene;
    if (ok && indexed)
    {
        auto* ib = static_cast<NullGfxIndexBuffer*>(m_indices);
        // The sum is done in 64 bits so a huge startIndex cannot wrap round and pass. Start 6 with
        // 6 indices needs (6 + 6) * 2 = 24 bytes.
        ok = ib && static_cast<std::uint64_t>(startIndex + std::uint64_t{read}) * 2 <= ib->desc().size;
        if (ok)
        {
            // Reached only once the indices are known to lie within the buffer, since
            // GfxIndexRange reads them from memory. Indices from 4 to 9 with base vertex 100 give
            // first 104 and 6 vertices, replacing the values passed in.
            std::uint32_t low = 0;
            std::uint32_t high = 0;
            GfxIndexRange(ib->bytes().data() + 2 * static_cast<std::size_t>(startIndex), read, low, high);
            first = std::uint64_t{low} + m_baseVertex;
            vertices = high - low + 1;
        }
    }
    else if (ok)
        vertices = read;
    auto* vb = static_cast<NullGfxVertexBuffer*>(m_stream);
    // The leading ok matters: vb is null when no stream is bound, and it is then never
    // dereferenced.
    ok = ok && GfxVerticesFit(vb->desc().size, m_stride, vertexSize, first, vertices);
    // Refused draws count here as well, so failDrawAt refers to draw calls made, while m_draws
    // counts only accepted ones.
    const int call = ++m_gfx.draws;
    if (m_gfx.profile().failDrawAt != 0 && call == m_gfx.profile().failDrawAt)
        ok = false;
    if (m_gfx.logging())
        m_gfx.note(std::string(line) + (ok ? "" : " refused"));
    if (!ok)
        return kGfxInvalidCall;
    ++m_draws;
    return kGfxOk;
}

GfxResult NullGfxDevice::drawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t count)
{
    const std::string line =
        m_gfx.logging() ? Format("drawPrimitive %u %u %u", type, startVertex, count) : "";
    // The vertex count is passed as 0 because checkDraw works it out from the primitive type and
    // count.
    return checkDraw(line.c_str(), type, startVertex, 0, false, 0, count);
}

GfxResult NullGfxDevice::drawIndexedPrimitive(std::uint32_t type, std::uint32_t minIndex,
                                              std::uint32_t vertexCount, std::uint32_t startIndex,
                                              std::uint32_t count)
{
    const std::string line = m_gfx.logging() ? Format("drawIndexedPrimitive %u %u %u %u %u", type, minIndex,
                                                      vertexCount, startIndex, count)
                                             : "";
    // minIndex and vertexCount go only into the log line. The range that is checked comes from the
    // indices themselves.
    return checkDraw(line.c_str(), type, 0, 0, true, startIndex, count);
}

GfxResult NullGfxDevice::createDepthStencilSurface(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t format, std::uint32_t multiSample,
                                                   GfxSurface** out)
{
    *out = nullptr;
    const std::vector<std::uint32_t>& depth = m_gfx.profile().depthFormats;
    // Only formats listed in the profile are offered, and multisampling must be 0.
    if (width == 0 || height == 0 || multiSample != 0 ||
        std::find(depth.begin(), depth.end(), format) == depth.end())
    {
        m_gfx.note(Format("createDepthStencilSurface failed %ux%u fmt %u", width, height, format));
        return kGfxInvalidCall;
    }
    if (failCreation("createDepthStencilSurface"))
        return m_gfx.profile().failCreateCode;
    auto* d =
        new NullGfxDepthSurface(m_gfx, "ds" + std::to_string(++m_gfx.depthSerial), {width, height, format});
    m_gfx.note(Format("createDepthStencilSurface %s %u %u %u", d->name().c_str(), width, height, format));
    *out = d;
    return kGfxOk;
}

bool NullGfxDevice::isTarget(const GfxSurface* s, std::uint32_t& format, std::string& name) const
{
    if (s && s == backBufferSurface())
    {
        format = m_params.backBufferFormat;
        name = "backbuffer";
        return true;
    }
    // Besides the back buffer, only surfaces owned by live textures created with render target
    // usage qualify. When nothing matches, format and name are left untouched, which is why
    // copyRects starts with "none".
    for (const NullGfxTexture* t : m_gfx.liveTextures)
        if ((t->usage() & kUsageRenderTarget) && t->ownsSurface(s))
        {
            format = t->format();
            name = t->name();
            return true;
        }
    return false;
}

GfxResult NullGfxDevice::copyRects(GfxSurface* source, const GfxRect* rects, std::uint32_t count,
                                   GfxSurface* dest, const GfxPoint* points)
{
    std::uint32_t sf = 0;
    std::uint32_t df = 0;
    std::string sn = "none";
    std::string dn = "none";
    const bool sourceOk = isTarget(source, sf, sn);
    const bool destOk = isTarget(dest, df, dn);
    // Null rects stands for one whole-surface copy in the log, so it is written as 1 whatever
    // count says.
    m_gfx.note(Format("copyRects %s %s %u", sn.c_str(), dn.c_str(), rects ? count : 1));
    // Both ends must be targets of the same format, and a surface cannot be copied to itself.
    // These tests come before desc() is called on either surface.
    if (!sourceOk || !destOk || sf != df || source == dest)
        return kGfxInvalidCall;
    if (!GfxCopyRectsFit(source->desc(), dest->desc(), rects, count, points))
        return kGfxInvalidCall;
    // Only the request is checked; no pixels are moved.
    return kGfxOk;
}

GfxResult NullGfxDevice::setGammaRamp(std::uint32_t flags, const GfxGammaRamp& ramp)
{
    m_gfx.note(Format("setGammaRamp %u", flags));
    // The flags must be exactly one of the two values. A refused call keeps the earlier ramp and
    // flags.
    if (flags != kSgrCalibrate && flags != kSgrNoCalibration)
        return kGfxInvalidCall;
    m_gamma = ramp;
    m_gammaFlags = flags;
    return kGfxOk;
}

GfxResult NullGfxDevice::getGammaRamp(GfxGammaRamp& out)
{
    m_gfx.note("getGammaRamp");
    // Returns the last ramp that setGammaRamp accepted, or m_gamma's initial contents if there was
    // none.
    out = m_gamma;
    return kGfxOk;
}

} // namespace host
