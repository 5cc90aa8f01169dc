// The fixed-function pipeline on GL: state kept as the device defines it, buffers with
// system-memory copies, and draws through programs generated from the state.
#include "Host/GfxDraw_local.h"
#include "Host/Sdl/SdlGfxPipeline_local.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host
{

class SdlGfxPipelineImpl
{
public:
    SdlGfxPipelineImpl(SdlGfxTextures& textures, const GlApi& gl) : textures(textures), gl(gl)
    {
        setDefaults();
        for (std::uint32_t i = 0; i < 256; ++i)
            gamma.red[i] = gamma.green[i] = gamma.blue[i] = static_cast<std::uint16_t>(i * 257);
    }

    // The GL objects go with the context; buffers the game still holds stay safe to release.
    ~SdlGfxPipelineImpl()
    {
        for (SdlGfxVertexBuffer* b : vertexBuffers)
            b->detach();
        for (SdlGfxIndexBuffer* b : indexBuffers)
            b->detach();
    }

    // The device's own defaults, before the game sends any state.
    void setDefaults()
    {
        std::memset(rs, 0, sizeof rs);
        std::memset(ts, 0, sizeof ts);
        rs[kRsZEnable] = kZbTrue;
        rs[kRsFillMode] = kFillSolid;
        rs[kRsShadeMode] = kShadeGouraud;
        rs[kRsZWriteEnable] = 1;
        rs[kRsLastPixel] = 1;
        rs[kRsSrcBlend] = kBlendOne;
        rs[kRsDestBlend] = kBlendZero;
        rs[kRsCullMode] = kCullCcw;
        rs[kRsZFunc] = kCmpLessEqual;
        rs[kRsAlphaFunc] = kCmpAlways;
        rs[kRsStencilFail] = rs[kRsStencilZFail] = rs[kRsStencilPass] = kStencilOpKeep;
        rs[kRsStencilFunc] = kCmpAlways;
        rs[kRsStencilMask] = rs[kRsStencilWriteMask] = 0xFFFFFFFFu;
        rs[kRsTextureFactor] = 0xFFFFFFFFu;
        rs[kRsClipping] = 1;
        rs[kRsLighting] = 1;
        rs[kRsColorVertex] = 1;
        rs[kRsLocalViewer] = 1;
        rs[kRsDiffuseMaterialSource] = kMcsColor1;
        rs[kRsSpecularMaterialSource] = kMcsColor2;
        rs[kRsMultiSampleAntialias] = 1;
        rs[kRsMultiSampleMask] = 0xFFFFFFFFu;
        rs[kRsColorWriteEnable] = 0xF;
        rs[kRsBlendOp] = kBlendOpAdd;
        const float one = 1.0f;
        std::memcpy(&rs[kRsPointSize], &one, 4);
        std::memcpy(&rs[kRsFogDensity], &one, 4);
        for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
        {
            ts[s][kTssColorOp] = s == 0 ? kTopModulate : kTopDisable;
            ts[s][kTssColorArg1] = kTaTexture;
            ts[s][kTssColorArg2] = kTaCurrent;
            ts[s][kTssAlphaOp] = s == 0 ? kTopSelectArg1 : kTopDisable;
            ts[s][kTssAlphaArg1] = kTaTexture;
            ts[s][kTssAlphaArg2] = kTaCurrent;
            ts[s][kTssColorArg0] = ts[s][kTssAlphaArg0] = ts[s][kTssResultArg] = kTaCurrent;
            ts[s][kTssTexCoordIndex] = s;
            ts[s][kTssAddressU] = ts[s][kTssAddressV] = ts[s][kTssAddressW] = kTaddressWrap;
            ts[s][kTssMagFilter] = ts[s][kTssMinFilter] = kTexfPoint;
            ts[s][kTssMaxAnisotropy] = 1;
        }
        for (GfxMatrix& m : transforms)
            for (int i = 0; i < 4; ++i)
                m.m[i][i] = 1.0f;
    }

    SdlGfxTextures& textures;
    const GlApi& gl;
    std::uint32_t rs[kGfxRenderStateCount];
    std::uint32_t ts[kGfxTextureStages][kGfxStageStateCount];
    // View, world, projection, textures 0-3.
    GfxMatrix transforms[7];
    GfxMaterial material;
    GfxLight lights[kGfxMaxLights];
    bool lightOn[kGfxMaxLights] = {};
    GfxViewport viewport;
    std::uint32_t targetWidth = 0;
    std::uint32_t targetHeight = 0;
    SdlGfxVertexBuffer* stream = nullptr;
    std::uint32_t stride = 0;
    SdlGfxIndexBuffer* indices = nullptr;
    std::uint32_t baseVertex = 0;
    std::uint32_t shader = 0;
    std::map<std::uint32_t, SdlGfxShader> shaders;
    std::uint32_t shaderSerial = 0;
    float constants[kGfxShaderConstants][4] = {};
    GfxGammaRamp gamma;
    std::vector<SdlGfxVertexBuffer*> vertexBuffers;
    std::vector<SdlGfxIndexBuffer*> indexBuffers;
    std::map<SdlGfxProgramKey, SdlGfxProgram> programs;

    void bufferGone(const GfxBuffer* b)
    {
        vertexBuffers.erase(std::remove(vertexBuffers.begin(), vertexBuffers.end(), b), vertexBuffers.end());
        indexBuffers.erase(std::remove(indexBuffers.begin(), indexBuffers.end(), b), indexBuffers.end());
        if (stream == b)
            stream = nullptr;
        if (indices == b)
            indices = nullptr;
    }

    GfxResult draw(std::uint32_t, std::uint64_t, std::uint32_t, bool, std::uint32_t, std::uint32_t)
    {
        return kGfxInvalidCall;
    }
};

template <class Base>
SdlGfxBufferOf<Base>::SdlGfxBufferOf(SdlGfxPipelineImpl* owner, GLuint name, GfxBufferDesc desc)
    : m_owner(owner), m_name(name), m_desc(desc), m_bytes(desc.size, 0)
{
}

template <class Base> SdlGfxBufferOf<Base>::~SdlGfxBufferOf()
{
    if (m_owner)
    {
        m_owner->textures.makeCurrent();
        m_owner->gl.DeleteBuffers(1, &m_name);
        m_owner->bufferGone(this);
    }
}

template <class Base> std::uint32_t SdlGfxBufferOf<Base>::release()
{
    const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
    if (left == 0)
        delete this;
    return left;
}

template <class Base>
GfxResult SdlGfxBufferOf<Base>::lock(std::uint32_t offset, std::uint32_t size, void** out,
                                     std::uint32_t flags)
{
    if (out)
        *out = nullptr;
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + (size == 0 ? m_desc.size - offset : size);
    if (!out || m_locked || offset > m_desc.size || end > m_desc.size)
        return kGfxInvalidCall;
    m_locked = true;
    m_lockOffset = offset;
    m_lockSize = static_cast<std::uint32_t>(end - offset);
    m_lockFlags = flags;
    *out = m_bytes.data() + offset;
    return kGfxOk;
}

// The locked range goes to GL: into fresh storage after a discard, so nothing waits for draws
// still reading the old contents, and in place otherwise.
template <class Base> GfxResult SdlGfxBufferOf<Base>::unlock()
{
    if (!m_locked)
        return kGfxInvalidCall;
    m_locked = false;
    if (!m_owner || (m_lockFlags & kLockReadOnly) || m_lockSize == 0)
        return kGfxOk;
    const GlApi& gl = m_owner->gl;
    m_owner->textures.makeCurrent();
    gl.BindBuffer(GL_ARRAY_BUFFER, m_name);
    if (m_lockFlags & kLockDiscard)
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_desc.size), nullptr, GL_STREAM_DRAW);
    gl.BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(m_lockOffset),
                     static_cast<GLsizeiptr>(m_lockSize), m_bytes.data() + m_lockOffset);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    return kGfxOk;
}

template class SdlGfxBufferOf<GfxVertexBuffer>;
template class SdlGfxBufferOf<GfxIndexBuffer>;

SdlGfxPipeline::SdlGfxPipeline(SdlGfxTextures& textures, const GlApi& gl)
    : m_impl(new SdlGfxPipelineImpl(textures, gl))
{
}

SdlGfxPipeline::~SdlGfxPipeline()
{
    delete m_impl;
}

GfxResult SdlGfxPipeline::setRenderState(std::uint32_t state, std::uint32_t value)
{
    if (state >= kGfxRenderStateCount)
        return kGfxInvalidCall;
    m_impl->rs[state] = value;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value)
{
    if (stage >= kGfxTextureStages || state >= kGfxStageStateCount)
        return kGfxInvalidCall;
    m_impl->ts[stage][state] = value;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setTransform(std::uint32_t state, const GfxMatrix& matrix)
{
    int slot = -1;
    if (state == kTsView)
        slot = 0;
    else if (state == kTsWorld)
        slot = 1;
    else if (state == kTsProjection)
        slot = 2;
    else if (state >= kTsTexture0 && state <= kTsTexture3)
        slot = 3 + static_cast<int>(state - kTsTexture0);
    if (slot < 0)
        return kGfxInvalidCall;
    m_impl->transforms[slot] = matrix;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setMaterial(const GfxMaterial& material)
{
    m_impl->material = material;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setLight(std::uint32_t index, const GfxLight& light)
{
    if (index >= kGfxMaxLights || light.type < kLightPoint || light.type > kLightDirectional)
        return kGfxInvalidCall;
    m_impl->lights[index] = light;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::lightEnable(std::uint32_t index, bool enable)
{
    if (index >= kGfxMaxLights)
        return kGfxInvalidCall;
    m_impl->lightOn[index] = enable;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setViewport(const GfxViewport& v, std::uint32_t targetWidth,
                                      std::uint32_t targetHeight)
{
    if (v.width == 0 || v.height == 0 || static_cast<std::uint64_t>(v.x) + v.width > targetWidth ||
        static_cast<std::uint64_t>(v.y) + v.height > targetHeight || v.minZ < 0.0f || v.maxZ > 1.0f ||
        v.minZ > v.maxZ)
        return kGfxInvalidCall;
    m_impl->viewport = v;
    return kGfxOk;
}

void SdlGfxPipeline::targetChanged(std::uint32_t width, std::uint32_t height)
{
    m_impl->targetWidth = width;
    m_impl->targetHeight = height;
    m_impl->viewport = GfxViewport{0, 0, width, height, 0.0f, 1.0f};
}

GfxResult SdlGfxPipeline::createVertexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t fvf,
                                             std::uint32_t pool, GfxVertexBuffer** out)
{
    *out = nullptr;
    if (size == 0 || pool > kPoolManaged || (fvf != 0 && !GfxFvfLayoutOf(fvf).valid))
        return kGfxInvalidCall;
    const GlApi& gl = m_impl->gl;
    m_impl->textures.makeCurrent();
    GLuint name = 0;
    gl.GenBuffers(1, &name);
    gl.BindBuffer(GL_ARRAY_BUFFER, name);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), nullptr,
                  (usage & kUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    auto* b = new SdlGfxVertexBuffer(m_impl, name, {size, usage, pool, fvf});
    m_impl->vertexBuffers.push_back(b);
    *out = b;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::createIndexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t format,
                                            std::uint32_t pool, GfxIndexBuffer** out)
{
    *out = nullptr;
    if (size == 0 || pool > kPoolManaged || format != kFormatIndex16)
        return kGfxInvalidCall;
    const GlApi& gl = m_impl->gl;
    m_impl->textures.makeCurrent();
    GLuint name = 0;
    gl.GenBuffers(1, &name);
    gl.BindBuffer(GL_ARRAY_BUFFER, name);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), nullptr,
                  (usage & kUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    auto* b = new SdlGfxIndexBuffer(m_impl, name, {size, usage, pool, format});
    m_impl->indexBuffers.push_back(b);
    *out = b;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setStreamSource(std::uint32_t stream, GfxVertexBuffer* buffer, std::uint32_t stride)
{
    auto* b = static_cast<SdlGfxVertexBuffer*>(buffer);
    const auto& live = m_impl->vertexBuffers;
    if (stream != 0 || (b && std::find(live.begin(), live.end(), b) == live.end()))
        return kGfxInvalidCall;
    m_impl->stream = b;
    m_impl->stride = b ? stride : 0;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setIndices(GfxIndexBuffer* buffer, std::uint32_t baseVertexIndex)
{
    auto* b = static_cast<SdlGfxIndexBuffer*>(buffer);
    const auto& live = m_impl->indexBuffers;
    if (b && std::find(live.begin(), live.end(), b) == live.end())
        return kGfxInvalidCall;
    m_impl->indices = b;
    m_impl->baseVertex = baseVertexIndex;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::createVertexShader(const std::uint32_t* declaration, const std::uint32_t* function,
                                             std::uint32_t* handle, std::uint32_t usage)
{
    if (handle)
        *handle = 0;
    SdlGfxShader s;
    s.declaration = GfxParseDeclaration(declaration);
    s.program = GfxParseProgram(function);
    s.usage = usage;
    if (!handle || !s.declaration.valid || s.program < 0)
        return kGfxInvalidCall;
    // Odd handles, never 0xFFFFFFFF.
    const std::uint32_t h = 2 * ++m_impl->shaderSerial + 1;
    m_impl->shaders[h] = s;
    *handle = h;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::deleteVertexShader(std::uint32_t handle)
{
    if (m_impl->shaders.erase(handle) == 0)
        return kGfxInvalidCall;
    if (m_impl->shader == handle)
        m_impl->shader = 0;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setVertexShader(std::uint32_t handleOrFvf)
{
    const bool known =
        (handleOrFvf & 1u) ? m_impl->shaders.count(handleOrFvf) != 0 : GfxFvfLayoutOf(handleOrFvf).valid;
    m_impl->shader = known ? handleOrFvf : 0;
    return known ? kGfxOk : kGfxInvalidCall;
}

GfxResult SdlGfxPipeline::setVertexShaderConstant(std::uint32_t first, const void* data, std::uint32_t count)
{
    if (!data || count == 0 || first >= kGfxShaderConstants || count > kGfxShaderConstants - first)
        return kGfxInvalidCall;
    std::memcpy(m_impl->constants[first], data, static_cast<std::size_t>(count) * 16);
    return kGfxOk;
}

GfxResult SdlGfxPipeline::drawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t count)
{
    return m_impl->draw(type, startVertex, 0, false, 0, count);
}

GfxResult SdlGfxPipeline::drawIndexedPrimitive(std::uint32_t type, std::uint32_t, std::uint32_t,
                                               std::uint32_t startIndex, std::uint32_t count)
{
    return m_impl->draw(type, 0, 0, true, startIndex, count);
}

void SdlGfxPipeline::clear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil,
                           bool depth, bool stencilBits)
{
    const GlApi& gl = m_impl->gl;
    const GfxViewport& v = m_impl->viewport;
    GLbitfield mask = 0;
    if (flags & kClearTarget)
    {
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.ClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                      (colour & 0xFF) / 255.0f, ((colour >> 24) & 0xFF) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & kClearZBuffer) && depth)
    {
        gl.DepthMask(GL_TRUE);
        gl.ClearDepth(z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & kClearStencil) && stencilBits)
    {
        gl.StencilMask(0xFF);
        gl.ClearStencil(static_cast<GLint>(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
               static_cast<GLsizei>(v.height));
    if (mask)
        gl.Clear(mask);
    invalidate();
}

void SdlGfxPipeline::invalidate() {}

GfxResult SdlGfxPipeline::setGammaRamp(std::uint32_t flags, const GfxGammaRamp& ramp)
{
    if (flags != kSgrCalibrate && flags != kSgrNoCalibration)
        return kGfxInvalidCall;
    m_impl->gamma = ramp;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::getGammaRamp(GfxGammaRamp& out) const
{
    out = m_impl->gamma;
    return kGfxOk;
}

void SdlGfxPipeline::presentBlit(GLuint, int, int, int, int) {}

bool SdlGfxPipeline::defaultPoolHeld() const
{
    for (const SdlGfxVertexBuffer* b : m_impl->vertexBuffers)
        if (b->desc().pool == kPoolDefault)
            return true;
    for (const SdlGfxIndexBuffer* b : m_impl->indexBuffers)
        if (b->desc().pool == kPoolDefault)
            return true;
    return false;
}

} // namespace host
