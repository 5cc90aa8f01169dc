// The fixed-function pipeline on GL: state kept as the device defines it, buffers with
// system-memory copies, and draws through programs generated from the state.
#include "Host/GfxDraw_local.h"
#include "Host/Sdl/SdlGfxPipeline_local.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace host
{

namespace
{

// Uniform groups, each with a generation that grows when its state changes.
enum UniformGroup
{
    // A change bumps the group's number in gen. Each program remembers the number it last
    // uploaded, since GL keeps uniform values per program, so a program that sat idle still
    // catches up when it is next used.
    kGroupTransform,
    // Holds the depth bias too, because uShift carries the pixel shift and the bias together; that
    // is why setRenderState touches this group for kRsZBias.
    kGroupViewport,
    // Depends on the view matrix and the vertex format as well as on lights and material, so
    // setTransform and setVertexShader touch it too.
    kGroupLighting,
    kGroupConstants,
    // The texture factor and the alpha reference, the two values the generated fragment text reads
    // as uniforms, so changing them needs no new program.
    kGroupPixel,
    kGroupCount
};

// Row-vector product: the result applies a first, then b. Cells of out are written while a and b
// are still being read, so out must not be the same object as either operand.
void Multiply(const GfxMatrix& a, const GfxMatrix& b, GfxMatrix& out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float v = 0;
            for (int k = 0; k < 4; ++k)
                v += a.m[r][k] * b.m[k][c];
            out.m[r][c] = v;
        }
}

// The inverse of the upper 3 x 3 part; the identity for a singular one.
void Inverse3(const GfxMatrix& m, float out[9])
{
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    // Determinant by expansion along the first row; the entries below are the cofactors, already
    // transposed, times its reciprocal. A uniform scale of 2 gives det 8 and s 0.125, so each
    // diagonal entry is 4 * 0.125 = 0.5.
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // Only an exact zero counts as singular, which is what the division below needs. The identity
    // keeps normals usable for a matrix that flattens the model.
    if (det == 0.0f)
    {
        const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(out, id, sizeof id);
        return;
    }
    const float s = 1.0f / det;
    out[0] = (e * i - f * h) * s;
    out[1] = (c * h - b * i) * s;
    out[2] = (b * f - c * e) * s;
    out[3] = (f * g - d * i) * s;
    out[4] = (a * i - c * g) * s;
    out[5] = (c * d - a * f) * s;
    out[6] = (d * h - e * g) * s;
    out[7] = (b * g - a * h) * s;
    out[8] = (a * e - b * d) * s;
}

// Factors not listed, kBlendOne among them, become GL_ONE. The two "both" source factors are not
// handled here, because they set source and destination together; applyState overrides the pair
// for them.
GLenum GlBlend(std::uint32_t f)
{
    switch (f)
    {
        case kBlendZero:
            return GL_ZERO;
        case kBlendSrcColor:
            return GL_SRC_COLOR;
        case kBlendInvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha:
            return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha:
            return GL_DST_ALPHA;
        case kBlendInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColor:
            return GL_DST_COLOR;
        case kBlendInvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        case kBlendSrcAlphaSat:
            return GL_SRC_ALPHA_SATURATE;
        default:
            return GL_ONE;
    }
}

// kCmpAlways and unlisted values fall to the default, so an unknown comparison lets fragments pass
// instead of hiding them.
GLenum GlCompare(std::uint32_t f)
{
    switch (f)
    {
        case kCmpNever:
            return GL_NEVER;
        case kCmpLess:
            return GL_LESS;
        case kCmpEqual:
            return GL_EQUAL;
        case kCmpLessEqual:
            return GL_LEQUAL;
        case kCmpGreater:
            return GL_GREATER;
        case kCmpNotEqual:
            return GL_NOTEQUAL;
        case kCmpGreaterEqual:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

// The names cross over: GL_INCR and GL_DECR stop at the limits and so serve the saturating
// operations, while the plain increment and decrement need the _WRAP forms.
GLenum GlStencilOp(std::uint32_t op)
{
    switch (op)
    {
        case kStencilOpZero:
            return GL_ZERO;
        case kStencilOpReplace:
            return GL_REPLACE;
        case kStencilOpIncrSat:
            return GL_INCR;
        case kStencilOpDecrSat:
            return GL_DECR;
        case kStencilOpInvert:
            return GL_INVERT;
        case kStencilOpIncr:
            return GL_INCR_WRAP;
        case kStencilOpDecr:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

// Triangle lists take the default branch. An unlisted type would also be drawn as triangles, so
// draw relies on GfxPrimitiveVertexCount to turn away types it does not count.
GLenum GlPrimitive(std::uint32_t type)
{
    switch (type)
    {
        case kPtPointList:
            return GL_POINTS;
        case kPtLineList:
            return GL_LINES;
        case kPtLineStrip:
            return GL_LINE_STRIP;
        case kPtTriangleStrip:
            return GL_TRIANGLE_STRIP;
        case kPtTriangleFan:
            return GL_TRIANGLE_FAN;
        default:
            return GL_TRIANGLES;
    }
}

// Wrap is the default branch. The result is a signed GLint because SamplerParameteri takes its
// enum values that way.
GLint GlAddress(std::uint32_t a)
{
    switch (a)
    {
        case kTaddressMirror:
            return GL_MIRRORED_REPEAT;
        case kTaddressClamp:
            return GL_CLAMP_TO_EDGE;
        case kTaddressBorder:
            return GL_CLAMP_TO_BORDER;
        case kTaddressMirrorOnce:
            return GL_MIRROR_CLAMP_TO_EDGE;
        default:
            return GL_REPEAT;
    }
}

// One notice per kind of state the back end does not draw.
void NoticeOnce(bool& said, const char* text)
{
    if (!said)
    {
        said = true;
        std::fprintf(stderr, "%s\n", text);
    }
}

// The operations the stage combiner knows.
bool KnownOp(std::uint32_t op)
{
    // The gaps between the three ranges are operations that Op has no expression for. makeKey and
    // fragmentSource both ask here, so the key and the text agree on which stage ends the cascade.
    return (op >= kTopDisable && op <= kTopBlendCurrentAlpha) ||
           (op >= kTopModulateAlphaAddColor && op <= kTopModulateInvColorAddAlpha) ||
           (op >= kTopDotProduct3 && op <= kTopLerp);
}

// The opening of each generated fragment shader, with main left open: fragmentSource appends the
// stages, the specular sum and the alpha test, then closes the brace. cur starts as the diffuse
// colour, so with no active stage the vertex colour comes through.
const char* kFragmentHead = R"(#version 330
in vec4 vDiffuse;
in vec4 vSpecular;
in vec2 vTex0;
in vec2 vTex1;
in vec2 vTex2;
in vec2 vTex3;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform sampler2D uTex2;
uniform sampler2D uTex3;
uniform vec4 uFactor;
uniform float uAlphaRef;
out vec4 fragColour;
void main()
{
    vec4 cur = vDiffuse;
    vec4 temp = vec4(0.0);
)";

// The opening of the fixed-function vertex shader; fixedVertexSource adds the lighting, position
// and coordinate lines and closes main. The attribute locations must match the kSdlAttr values
// that bindFormat uses. P and N are the view-space position and normal, which lighting and
// generated coordinates share.
const char* kFixedVertex = R"(#version 330
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec4 aTex0;
layout(location = 5) in vec4 aTex1;
layout(location = 6) in vec4 aTex2;
layout(location = 7) in vec4 aTex3;
uniform mat4 uWorldView;
uniform mat4 uProj;
uniform mat3 uNormal;
uniform mat4 uTexMatrix[4];
uniform vec4 uShift;
uniform vec4 uScreen;
uniform vec4 uMaterial[4];
uniform float uPower;
uniform vec4 uAmbient;
uniform vec4 uSources;
uniform float uSpecularOn;
uniform vec3 uLightDir[8];
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightAmbient[8];
uniform vec4 uLightSpecular[8];
uniform int uLightCount;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec2 vTex0;
out vec2 vTex1;
out vec2 vTex2;
out vec2 vTex3;
vec4 source(float s, vec4 m)
{
    return s > 1.5 ? aSpecular : (s > 0.5 ? aDiffuse : m);
}
vec2 coords(int stage, vec4 t)
{
    return (uTexMatrix[stage] * t).xy;
}
void main()
{
    vec3 P = (uWorldView * vec4(aPos.xyz, 1.0)).xyz;
    vec3 N = uNormal * aNormal;
)";

} // namespace

// A cheap binary key, compared on each draw instead of building the shader text. Word 0 is the
// shader or format, 1 the lighting switch, 2 to 5 the coordinate sources, 6 specular, 7 the alpha
// test, and from 8 on ten words per stage: the fourth stage takes 38 to 47.
struct ProgramKey
{
    std::uint32_t v[48];
    // A byte order with no numeric meaning; the map needs only that it is consistent. As unused
    // words take part, they must hold a fixed value, which makeKey ensures by zeroing the array.
    bool operator<(const ProgramKey& o) const { return std::memcmp(v, o.v, sizeof v) < 0; }
};

// The state and drawing code behind SdlGfxPipeline. Setters store values and mark what depends on
// them; draw checks the call, finds or builds a program, uploads stale uniforms, applies dirty GL
// state and then issues the GL call. The buffers keep a pointer back to this object, so they can
// delete their GL names and drop out of its lists.
class SdlGfxPipelineImpl
{
public:
    // textures and gl are held by reference and must outlive this object. No GL call is made here;
    // samplers, vertex arrays and programs are created when first needed.
    SdlGfxPipelineImpl(SdlGfxTextures& textures, const GlApi& gl) : textures(textures), gl(gl)
    {
        setDefaults();
        // The identity ramp: i * 257 repeats the byte in both halves, so 128 gives 0x8080 and 255
        // gives 0xFFFF. The high byte is i again, which is what presentBlit looks for to take its
        // plain blit.
        for (std::uint32_t i = 0; i < 256; ++i)
            gamma.red[i] = gamma.green[i] = gamma.blue[i] = static_cast<std::uint16_t>(i * 257);
    }

    // The GL objects go with the context; buffers the game still holds stay safe to release.
    ~SdlGfxPipelineImpl()
    {
        // The buffer belongs to whoever holds its references, so it is cut loose, not deleted. A
        // buffer without an owner makes no GL calls in its destructor or in unlock.
        for (SdlGfxVertexBuffer* b : vertexBuffers)
            b->detach();
        for (SdlGfxIndexBuffer* b : indexBuffers)
            b->detach();
    }

    // The device's own defaults, before the game sends any state.
    void setDefaults()
    {
        // States not named below start at 0, which also stands for "off" in the switches that draw
        // and its helpers test.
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
        // These two states are floats kept in 32-bit words, so the bit pattern is copied;
        // assigning 1.0f would store the integer 1.
        const float one = 1.0f;
        std::memcpy(&rs[kRsPointSize], &one, 4);
        std::memcpy(&rs[kRsFogDensity], &one, 4);
        for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
        {
            // Only stage 0 is active at the start: texture times current colour, which in stage 0
            // is the diffuse colour, with alpha taken from the texture alone.
            ts[s][kTssColorOp] = s == 0 ? kTopModulate : kTopDisable;
            ts[s][kTssColorArg1] = kTaTexture;
            ts[s][kTssColorArg2] = kTaCurrent;
            ts[s][kTssAlphaOp] = s == 0 ? kTopSelectArg1 : kTopDisable;
            ts[s][kTssAlphaArg1] = kTaTexture;
            ts[s][kTssAlphaArg2] = kTaCurrent;
            ts[s][kTssColorArg0] = ts[s][kTssAlphaArg0] = ts[s][kTssResultArg] = kTaCurrent;
            // Stage s reads coordinate set s until the game says otherwise.
            ts[s][kTssTexCoordIndex] = s;
            ts[s][kTssAddressU] = ts[s][kTssAddressV] = ts[s][kTssAddressW] = kTaddressWrap;
            ts[s][kTssMagFilter] = ts[s][kTssMinFilter] = kTexfPoint;
            ts[s][kTssMaxAnisotropy] = 1;
        }
        // Just the diagonal is written, so the identity depends on a GfxMatrix starting out
        // zeroed.
        for (GfxMatrix& m : transforms)
            for (int i = 0; i < 4; ++i)
                m.m[i][i] = 1.0f;
    }

    // To be called after a change to any state that upload sends for the group. Without it,
    // programs that already hold the current number keep drawing with the old values.
    void touch(UniformGroup g) { ++gen[g]; }

    // Everything the generated text depends on: the shader or format with the lighting switch
    // and texture-coordinate sources, then the cascade's stages and the pixel tests.
    void makeKey(ProgramKey& k, bool program) const
    {
        // Stages past the end of the cascade are left unwritten, and the key is compared as raw
        // bytes, so stale words here would make equal states look different.
        std::memset(k.v, 0, sizeof k.v);
        k.v[0] = shader;
        // A vertex program computes its own colours and coordinates, so lighting and coordinate
        // sources stay out of its key and changing them does not cause another lookup miss.
        if (!program)
        {
            k.v[1] = rs[kRsLighting] ? 1 : 0;
            for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
                k.v[2 + s] = ts[s][kTssTexCoordIndex];
        }
        k.v[6] = rs[kRsSpecularEnable] ? 1 : 0;
        // A disabled test is recorded as "always", so switching the test off and setting it to
        // always lead to the same key.
        k.v[7] = rs[kRsAlphaTestEnable] ? rs[kRsAlphaFunc] : kCmpAlways;
        for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
        {
            std::uint32_t* v = &k.v[8 + 10 * s];
            const std::uint32_t* t = ts[s];
            // Unknown colour operations are folded into DISABLE just as fragmentSource does, and
            // the cascade ends there. Settings in later stages therefore cannot create new keys.
            v[0] = KnownOp(t[kTssColorOp]) ? t[kTssColorOp] : kTopDisable;
            if (v[0] == kTopDisable)
                break;
            v[1] = t[kTssColorArg0];
            v[2] = t[kTssColorArg1];
            v[3] = t[kTssColorArg2];
            v[4] = t[kTssAlphaOp];
            v[5] = t[kTssAlphaArg0];
            v[6] = t[kTssAlphaArg1];
            v[7] = t[kTssAlphaArg2];
            v[8] = t[kTssResultArg];
            // Whether a texture is bound, not which one: an unbound stage is generated with
            // constant white, while a change of texture needs no new text.
            v[9] = textures.bound(s) ? 1 : 0;
        }
    }

    // Called from a buffer's destructor. The stream and index pointers hold no reference, so they
    // are cleared here; later draws then fail with kGfxInvalidCall until a new buffer is set.
    void bufferGone(const GfxBuffer* b)
    {
        vertexBuffers.erase(std::remove(vertexBuffers.begin(), vertexBuffers.end(), b), vertexBuffers.end());
        indexBuffers.erase(std::remove(indexBuffers.begin(), indexBuffers.end(), b), indexBuffers.end());
        if (stream == b)
            stream = nullptr;
        if (indices == b)
            indices = nullptr;
        // Its GL name may come back for another buffer.
        boundShader = 0;
    }

    // --- Program generation -------------------------------------------------------------------

    static std::string Arg(std::uint32_t code, std::uint32_t stage)
    {
        // Returns either a simple name or a parenthesised expression. Op depends on that: it joins
        // arguments with * and - and appends .a without adding brackets of its own.
        std::string base;
        switch (code & kTaSelectMask)
        {
            case kTaDiffuse:
                base = "vDiffuse";
                break;
            case kTaCurrent:
                // No earlier stage has produced a result in stage 0, so the current colour there
                // is the diffuse colour.
                base = stage == 0 ? "vDiffuse" : "cur";
                break;
            case kTaTexture:
                // The local variable that fragmentSource declares for this stage's texel; it
                // exists even when no texture is bound.
                base = "t" + std::to_string(stage);
                break;
            case kTaTFactor:
                base = "uFactor";
                break;
            case kTaSpecular:
                base = "vSpecular";
                break;
            case kTaTemp:
                base = "temp";
                break;
            default:
                base = "vec4(1.0)";
                break;
        }
        // Alpha is replicated first and the complement taken afterwards, so both flags together
        // give one minus alpha in each channel. The other order would yield the same numbers but
        // needs a different text.
        if (code & kTaAlphaReplicate)
            base = base + ".aaaa";
        if (code & kTaComplement)
            base = "(vec4(1.0) - " + base + ")";
        return base;
    }

    // The operation as a vec4 expression; an empty string for DISABLE.
    static std::string Op(std::uint32_t op, const std::string& a0, const std::string& a1,
                          const std::string& a2, std::uint32_t stage)
    {
        // The stage's own texel, which the texture-alpha blends read even when neither argument
        // selects the texture.
        const std::string t = "t" + std::to_string(stage);
        switch (op)
        {
            case kTopSelectArg1:
                return a1;
            case kTopSelectArg2:
                return a2;
            case kTopModulate:
                return a1 + " * " + a2;
            case kTopModulate2x:
                // No clamp is written in here: fragmentSource clamps the finished stage result, so
                // 2 * 0.8 * 0.8 = 1.28 ends as 1.0 and not before.
                return "2.0 * " + a1 + " * " + a2;
            case kTopModulate4x:
                return "4.0 * " + a1 + " * " + a2;
            case kTopAdd:
                return a1 + " + " + a2;
            case kTopAddSigned:
                // The 0.5 bias lets an argument subtract as well as add: 0.25 in one argument
                // lowers the other by 0.25.
                return a1 + " + " + a2 + " - vec4(0.5)";
            case kTopAddSigned2x:
                return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
            case kTopSubtract:
                return a1 + " - " + a2;
            case kTopAddSmooth:
                // A sum that approaches 1 without passing it: 0.5 and 0.5 give 0.5 + 0.5 - 0.25 =
                // 0.75.
                return a1 + " + " + a2 + " - " + a1 + " * " + a2;
            case kTopBlendDiffuseAlpha:
                // mix takes its second operand at weight 1, so argument 2 comes first: an alpha of
                // 1 yields argument 1. The other blends below use the same order.
                return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
            case kTopBlendTextureAlpha:
                return "mix(" + a2 + ", " + a1 + ", " + t + ".a)";
            case kTopBlendFactorAlpha:
                return "mix(" + a2 + ", " + a1 + ", uFactor.a)";
            case kTopBlendTextureAlphaPm:
                // The form for colours already multiplied by their alpha: argument 1 is added
                // whole and just argument 2 is scaled down.
                return a1 + " + " + a2 + " * (1.0 - " + t + ".a)";
            case kTopBlendCurrentAlpha:
                return "mix(" + a2 + ", " + a1 + ", " + (stage == 0 ? "vDiffuse" : "cur") + ".a)";
            case kTopModulateAlphaAddColor:
                return a1 + " + " + a1 + ".a * " + a2;
            case kTopModulateColorAddAlpha:
                return a1 + " * " + a2 + " + " + a1 + ".aaaa";
            case kTopModulateInvAlphaAddColor:
                return "(1.0 - " + a1 + ".a) * " + a2 + " + " + a1;
            case kTopModulateInvColorAddAlpha:
                return "(vec4(1.0) - " + a1 + ") * " + a2 + " + " + a1 + ".aaaa";
            case kTopDotProduct3:
                // Equal to the dot product of both vectors after expanding 0..1 to -1..1, with the
                // two factors of 2 pulled out as 4. For (0.5, 0.5, 1) with itself it is 4 * 0.25 =
                // 1. The scalar fills four channels, so the same text serves colour and alpha.
                return "vec4(4.0 * dot((" + a1 + " - vec4(0.5)).rgb, (" + a2 + " - vec4(0.5)).rgb))";
            case kTopMultiplyAdd:
                return a0 + " + " + a1 + " * " + a2;
            case kTopLerp:
                // Argument 0 is the weight, channel by channel: 1 gives argument 1 and 0 gives
                // argument 2.
                return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
            default:
                return std::string();
        }
    }

    // The stage cascade from stage 0 to the first disabled colour operation, the specular sum and
    // the alpha test; key holds what selects it.
    std::string fragmentSource(std::string& key)
    {
        std::string body;
        key.clear();
        char part[96];
        for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
        {
            std::uint32_t cop = ts[s][kTssColorOp];
            std::uint32_t aop = ts[s][kTssAlphaOp];
            if (!KnownOp(cop))
            {
                // Both notices share one flag, so a game that sets bad operations on each draw
                // prints a single line.
                NoticeOnce(saidOp, "Gfx: an unknown stage operation draws as DISABLE");
                cop = kTopDisable;
            }
            if (!KnownOp(aop))
            {
                NoticeOnce(saidOp, "Gfx: an unknown stage operation draws as DISABLE");
                aop = kTopDisable;
            }
            // The first disabled colour operation ends the cascade, whatever the later stages
            // hold. An alpha operation of DISABLE does not end it; that case is handled below.
            if (cop == kTopDisable)
                break;
            // An unbound stage reads opaque white, so modulating with it leaves the other argument
            // unchanged. The choice is part of the key because it changes the text.
            const bool texture = textures.bound(s) != nullptr;
            std::snprintf(part, sizeof part, "%u:%u,%u,%u,%u;%u,%u,%u,%u;%u;%d|", s, cop,
                          ts[s][kTssColorArg0], ts[s][kTssColorArg1], ts[s][kTssColorArg2], aop,
                          ts[s][kTssAlphaArg0], ts[s][kTssAlphaArg1], ts[s][kTssAlphaArg2],
                          ts[s][kTssResultArg], texture ? 1 : 0);
            key += part;
            const std::string tn = "t" + std::to_string(s);
            body += "    vec4 " + tn + " = " +
                    (texture ? "texture(uTex" + std::to_string(s) + ", vTex" + std::to_string(s) + ")"
                             : std::string("vec4(1.0)")) +
                    ";\n";
            const std::string colour = Op(cop, Arg(ts[s][kTssColorArg0], s), Arg(ts[s][kTssColorArg1], s),
                                          Arg(ts[s][kTssColorArg2], s), s);
            std::string alpha = Op(aop, Arg(ts[s][kTssAlphaArg0], s), Arg(ts[s][kTssAlphaArg1], s),
                                   Arg(ts[s][kTssAlphaArg2], s), s);
            // With alpha disabled the stage passes the current alpha on, while its colour
            // operation still applies.
            if (alpha.empty())
                alpha = Arg(kTaCurrent, s);
            // A stage can write to temp and leave cur as it was, so a later stage can still
            // combine both.
            const std::string out = (ts[s][kTssResultArg] & kTaSelectMask) == kTaTemp ? "temp" : "cur";
            // Colour and alpha come from separate expressions, each evaluated as a vec4 and then
            // cut down to the part it supplies. The clamp after each stage keeps a bright result
            // from carrying values above 1 into the next.
            body += "    " + out + " = clamp(vec4((" + colour + ").rgb, (" + alpha + ").a), 0.0, 1.0);\n";
        }
        // An empty key here means that stage 0 itself was disabled. The test must come before the
        // specular and alpha-test marks are added.
        if (key.empty())
            body += "    cur = vDiffuse;\n";
        if (rs[kRsSpecularEnable])
        {
            key += "S";
            // The specular colour is added after the last stage and so is not affected by
            // textures. Alpha is left alone, which keeps the alpha test independent of highlights.
            body += "    cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n";
        }
        const std::uint32_t func = rs[kRsAlphaTestEnable] ? rs[kRsAlphaFunc] : kCmpAlways;
        // Indexed by the comparison's own value, so the order of the strings must follow the kCmp
        // constants. Each is the condition for keeping the fragment.
        static const char* const kTests[] = {"",
                                             "false",
                                             "a8 < uAlphaRef",
                                             "a8 == uAlphaRef",
                                             "a8 <= uAlphaRef",
                                             "a8 > uAlphaRef",
                                             "a8 != uAlphaRef",
                                             "a8 >= uAlphaRef"};
        // "Always" needs no code and so adds nothing to the key.
        if (func >= kCmpNever && func < kCmpAlways)
        {
            key += "A" + std::to_string(func);
            // Alpha is rounded back to 0..255 so that equality tests work against the integer
            // reference: 0.5 becomes floor(127.5 + 0.5) = 128. "Never" turns into an unconditional
            // discard.
            body += "    float a8 = floor(cur.a * 255.0 + 0.5);\n    if (!(" + std::string(kTests[func]) +
                    ")) discard;\n";
        }
        return std::string(kFragmentHead) + body + "    fragColour = cur;\n}\n";
    }

    // The fixed-function vertex stage for the current format; key holds what selects it.
    std::string fixedVertexSource(const GfxFvfLayout& layout, std::string& key)
    {
        // Vertices already in screen space carry finished colours, so they skip lighting even with
        // the state on.
        const bool lit = rs[kRsLighting] && !layout.preTransformed;
        // The key names the choices that shape the text, not the format itself, so formats of
        // different size can share a program. Lit vertices with one texture set and default
        // coordinate sources give "Fxl00090909": two digits for each stage, 9 meaning no such set.
        key = std::string("F") + (layout.preTransformed ? "p" : "x") + (lit ? "l" : "u");
        std::string body;
        if (lit)
            body += R"(    vec4 dm = source(uSources.x, uMaterial[0]);
    vec4 am = source(uSources.y, uMaterial[1]);
    vec4 sm = source(uSources.z, uMaterial[2]);
    vec4 em = source(uSources.w, uMaterial[3]);
    vec3 c = em.rgb + uAmbient.rgb * am.rgb;
    vec3 specular = vec3(0.0);
    vec3 V = normalize(-P);
    for (int i = 0; i < uLightCount; ++i)
    {
        vec3 L = uLightDir[i];
        float d = max(0.0, dot(N, L));
        c += uLightAmbient[i].rgb * am.rgb + uLightDiffuse[i].rgb * dm.rgb * d;
        if (uSpecularOn > 0.5 && d > 0.0)
            specular += uLightSpecular[i].rgb * sm.rgb * pow(max(0.0, dot(N, normalize(L + V))), uPower);
    }
    vDiffuse = vec4(clamp(c, 0.0, 1.0), clamp(dm.a, 0.0, 1.0));
    vSpecular = vec4(clamp(specular, 0.0, 1.0), 0.0);
)";
        else
            body += "    vDiffuse = aDiffuse;\n    vSpecular = aSpecular;\n";
        // Screen positions are turned back into clip space. With a viewport at x 0 and width 640,
        // x = 320 gives 320 * 2 / 640 - 1 = 0. The fourth input is a reciprocal w, so the position
        // is multiplied by w again to keep texturing perspective-correct; a zero input is treated
        // as w = 1.
        if (layout.preTransformed)
            body += R"(    float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
    gl_Position = vec4(((aPos.x - uScreen.x) * uScreen.z - 1.0) * w, (1.0 - (aPos.y - uScreen.y) * uScreen.w) * w,
                       aPos.z * w, w);
)";
        else
            body += "    gl_Position = uProj * vec4(P, 1.0);\n";
        // The offsets are multiplied by w because the divide by w comes later; that makes them
        // constant on screen and in depth at any distance. Subtracting the bias brings the surface
        // nearer to the viewer.
        body += "    gl_Position.xy += uShift.xy * gl_Position.w;\n    gl_Position.z -= uShift.z * "
                "gl_Position.w;\n";
        for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
        {
            const std::uint32_t tci = ts[s][kTssTexCoordIndex];
            // The low half of the state is the coordinate set and the high half selects a
            // generated source.
            const std::uint32_t set = tci & 0xFFFFu;
            const std::uint32_t gen = tci & 0xFFFF0000u;
            std::string t;
            if (gen == kTciCameraSpaceNormal && !layout.preTransformed)
                t = "vec4(N, 1.0)";
            else if (gen == kTciCameraSpacePosition && !layout.preTransformed)
                t = "vec4(P, 1.0)";
            else if (gen == kTciCameraSpaceReflectionVector && !layout.preTransformed)
                t = "vec4(reflect(normalize(P), N), 1.0)";
            else if (set < layout.texSets && set < 4)
                t = "vec4(aTex" + std::to_string(set) + ".xy, 1.0, 0.0)";
            else
                t = "vec4(0.0, 0.0, 1.0, 0.0)";
            // The set is replaced by 9 when the format lacks it, since the generated text is then
            // the same constant whatever set was asked for.
            key += std::to_string(gen >> 16) + std::to_string(set < layout.texSets ? set : 9);
            body += "    vTex" + std::to_string(s) + " = coords(" + std::to_string(s) + ", " + t + ");\n";
        }
        return std::string(kFixedVertex) + body + "}\n";
    }

    // Returns 0 after printing the driver's log if the text does not compile; the failed shader
    // object is deleted first. A non-zero result belongs to the caller, who deletes it after
    // linking.
    GLuint compile(GLenum type, const std::string& source)
    {
        GLuint sh = gl.CreateShader(type);
        const char* text = source.c_str();
        gl.ShaderSource(sh, 1, &text, nullptr);
        gl.CompileShader(sh);
        GLint ok = 0;
        gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
        if (!ok)
        {
            char log[1024] = {};
            gl.GetShaderInfoLog(sh, sizeof log, nullptr, log);
            std::fprintf(stderr, "Gfx: a generated shader does not compile: %s\n", log);
            gl.DeleteShader(sh);
            return 0;
        }
        return sh;
    }

    // Finds or links the program for a pair of keys. The entry is made before compiling, so a
    // failed pair stays in the map with ok unset: it returns null from then on without compiling
    // again or repeating the message. The pointers returned stay valid until the entry is erased,
    // as map nodes do not move.
    SdlGfxProgram* program(const std::string& vertexKey, const std::string& vertexSource,
                           const std::string& fragmentKey, const std::string& fragmentSource)
    {
        // The mark between the keys also ends a shader handle, so deleteVertexShader can match
        // "P3#" without touching "P35#".
        const std::string key = vertexKey + "#" + fragmentKey;
        auto it = programs.find(key);
        if (it != programs.end())
            return it->second.ok ? &it->second : nullptr;
        SdlGfxProgram& p = programs[key];
        const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
        if (!vs || !fs)
        {
            if (vs)
                gl.DeleteShader(vs);
            if (fs)
                gl.DeleteShader(fs);
            return nullptr;
        }
        p.program = gl.CreateProgram();
        gl.AttachShader(p.program, vs);
        gl.AttachShader(p.program, fs);
        // Binds inputs named v0, v1 and so on to the locations bindDeclaration uses. This has to
        // happen before linking to take effect; the fixed-function text has no such names and sets
        // its locations itself.
        for (GLuint i = 0; i < kGfxVertexInputs; ++i)
        {
            const std::string name = "v" + std::to_string(i);
            gl.BindAttribLocation(p.program, i, name.c_str());
        }
        gl.LinkProgram(p.program);
        // Deleting now only marks the shaders: GL keeps them as long as the program has them
        // attached.
        gl.DeleteShader(vs);
        gl.DeleteShader(fs);
        GLint ok = 0;
        gl.GetProgramiv(p.program, GL_LINK_STATUS, &ok);
        if (!ok)
        {
            char log[1024] = {};
            gl.GetProgramInfoLog(p.program, sizeof log, nullptr, log);
            std::fprintf(stderr, "Gfx: a generated program does not link: %s\n", log);
            return nullptr;
        }
        p.ok = true;
        const GLuint g = p.program;
        // A location is -1 when the text does not use the uniform, for example the lighting set in
        // an unlit program. upload tests for that before it spends work on a group.
        p.worldView = gl.GetUniformLocation(g, "uWorldView");
        p.projection = gl.GetUniformLocation(g, "uProj");
        p.normalMatrix = gl.GetUniformLocation(g, "uNormal");
        p.texMatrix = gl.GetUniformLocation(g, "uTexMatrix");
        p.shift = gl.GetUniformLocation(g, "uShift");
        p.screen = gl.GetUniformLocation(g, "uScreen");
        p.lightDir = gl.GetUniformLocation(g, "uLightDir");
        p.lightDiffuse = gl.GetUniformLocation(g, "uLightDiffuse");
        p.lightAmbient = gl.GetUniformLocation(g, "uLightAmbient");
        p.lightSpecular = gl.GetUniformLocation(g, "uLightSpecular");
        p.lightCount = gl.GetUniformLocation(g, "uLightCount");
        p.material = gl.GetUniformLocation(g, "uMaterial");
        p.power = gl.GetUniformLocation(g, "uPower");
        p.ambient = gl.GetUniformLocation(g, "uAmbient");
        p.sources = gl.GetUniformLocation(g, "uSources");
        p.specularOn = gl.GetUniformLocation(g, "uSpecularOn");
        p.constants = gl.GetUniformLocation(g, "c");
        p.factor = gl.GetUniformLocation(g, "uFactor");
        p.alphaRef = gl.GetUniformLocation(g, "uAlphaRef");
        // Uniform calls act on the program in use, so it is made current first and recorded, which
        // spares draw a second switch.
        gl.UseProgram(g);
        usedProgram = g;
        // Stage s always reads texture unit s, so this is set once at link time. GL ignores
        // location -1, which covers stages the shader does not sample.
        for (int s = 0; s < 4; ++s)
        {
            const std::string name = "uTex" + std::to_string(s);
            gl.Uniform1i(gl.GetUniformLocation(g, name.c_str()), s);
        }
        // Generations start at 0, so this value makes each group count as stale and the first draw
        // uploads the lot.
        for (std::uint32_t& seen : p.seen)
            seen = 0xFFFFFFFFu;
        return &p;
    }

    // --- Uniforms -----------------------------------------------------------------------------

    static void Colour(std::uint32_t argb, float out[4])
    {
        // Unpacks A8R8G8B8 into red, green, blue, alpha order: 0x80FF0000 becomes 1, 0, 0 and
        // about 0.502.
        out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
        out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
        out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
        out[3] = static_cast<float>(argb >> 24) / 255.0f;
    }

    // Sends the groups whose generation differs from the one this program last saw. The program
    // must already be in use. layout is null for a draw through a vertex program, which has no
    // fixed-function lighting.
    void upload(SdlGfxProgram& p, const GfxFvfLayout* layout)
    {
        if (p.seen[kGroupTransform] != gen[kGroupTransform])
        {
            p.seen[kGroupTransform] = gen[kGroupTransform];
            GfxMatrix wv;
            // World first, then view. The matrices are written for row vectors, and passing their
            // rows to GL as columns with no transpose makes the shader's matrix * vector give the
            // same result.
            Multiply(transforms[1], transforms[0], wv);
            if (p.worldView >= 0)
                gl.UniformMatrix4fv(p.worldView, 1, GL_FALSE, &wv.m[0][0]);
            if (p.projection >= 0)
                gl.UniformMatrix4fv(p.projection, 1, GL_FALSE, &transforms[2].m[0][0]);
            // Normals need the inverse transpose so that uneven scaling does not tilt them.
            // Row-vector storage supplies one transpose, and GL_TRUE makes GL read inv by rows, so
            // the shader multiplies by the inverse itself.
            if (p.normalMatrix >= 0)
            {
                float inv[9];
                Inverse3(wv, inv);
                gl.UniformMatrix3fv(p.normalMatrix, 1, GL_TRUE, inv);
            }
            if (p.texMatrix >= 0)
            {
                GfxMatrix tex[4];
                for (int s = 0; s < 4; ++s)
                {
                    // The low byte tells whether the stage transforms its coordinates. Without it
                    // the identity is sent, even if the game has set a texture matrix, so changing
                    // this flag must touch the transform group.
                    const std::uint32_t flags = ts[s][kTssTextureTransformFlags] & 0xFFu;
                    if (flags != kTtffDisable)
                        tex[s] = transforms[3 + s];
                    else
                        for (int i = 0; i < 4; ++i)
                            tex[s].m[i][i] = 1.0f;
                }
                gl.UniformMatrix4fv(p.texMatrix, 4, GL_FALSE, &tex[0].m[0][0]);
            }
        }
        if (p.seen[kGroupViewport] != gen[kGroupViewport])
        {
            p.seen[kGroupViewport] = gen[kGroupViewport];
            const float w = static_cast<float>(viewport.width);
            const float h = static_cast<float>(viewport.height);
            float bias = static_cast<float>(rs[kRsZBias]) / 65536.0f;
            // One pixel is 2 / w wide in clip units, so 1 / w is half a pixel; the shift is 63/64
            // of that, to the right and down. At a width of 640 that is about 0.00154, or 0.492 of
            // a pixel. The bias is the state divided by 65536.
            if (p.shift >= 0)
                gl.Uniform4f(p.shift, (63.0f / 64.0f) / w, -(63.0f / 64.0f) / h, bias, 0.0f);
            // The viewport origin and 2 over its size, from which the shader turns screen
            // positions into clip space.
            if (p.screen >= 0)
                gl.Uniform4f(p.screen, static_cast<float>(viewport.x), static_cast<float>(viewport.y),
                             2.0f / w, 2.0f / h);
        }
        // The group is marked as seen only if it is really sent. A program without lighting skips
        // it and keeps its old number.
        if (p.seen[kGroupLighting] != gen[kGroupLighting] && p.lightCount >= 0 && layout)
        {
            p.seen[kGroupLighting] = gen[kGroupLighting];
            float dir[kGfxMaxLights][3] = {};
            float diffuse[kGfxMaxLights][4] = {};
            float ambient[kGfxMaxLights][4] = {};
            float specular[kGfxMaxLights][4] = {};
            int n = 0;
            const GfxMatrix& view = transforms[0];
            for (std::uint32_t i = 0; i < kGfxMaxLights; ++i)
            {
                // Enabled directional lights are packed to the front of the arrays, so lights 2
                // and 5 land in slots 0 and 1 and the shader loops over n entries without gaps.
                if (!lightOn[i])
                    continue;
                const GfxLight& l = lights[i];
                if (l.type != kLightDirectional)
                {
                    NoticeOnce(saidPointLight, "Gfx: point and spot lights are not drawn");
                    continue;
                }
                // Toward the light, in view space.
                float v[3];
                // The direction is rotated by the upper 3 x 3 part of the view matrix, without its
                // translation, and negated. This is why a change of view touches the lighting
                // group.
                for (int c = 0; c < 3; ++c)
                    v[c] = -(l.direction.x * view.m[0][c] + l.direction.y * view.m[1][c] +
                             l.direction.z * view.m[2][c]);
                const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                // A zero direction stays zero instead of dividing by zero; such a light then adds
                // its ambient part but no diffuse or specular.
                for (int c = 0; c < 3; ++c)
                    dir[n][c] = len > 0 ? v[c] / len : 0.0f;
                const GfxColourValue* cs[3] = {&l.diffuse, &l.ambient, &l.specular};
                float* outs[3] = {diffuse[n], ambient[n], specular[n]};
                for (int k = 0; k < 3; ++k)
                {
                    outs[k][0] = cs[k]->r;
                    outs[k][1] = cs[k]->g;
                    outs[k][2] = cs[k]->b;
                    outs[k][3] = cs[k]->a;
                }
                ++n;
            }
            gl.Uniform1i(p.lightCount, n);
            // With no lights the shader's loop does not run, so old values left in the arrays are
            // not read.
            if (n > 0)
            {
                gl.Uniform3fv(p.lightDir, n, &dir[0][0]);
                gl.Uniform4fv(p.lightDiffuse, n, &diffuse[0][0]);
                gl.Uniform4fv(p.lightAmbient, n, &ambient[0][0]);
                gl.Uniform4fv(p.lightSpecular, n, &specular[0][0]);
            }
            // This order, diffuse, ambient, specular, emissive, is fixed by the shader, which
            // reads uMaterial[0] to [3]; the list of source states below follows it.
            const GfxColourValue* ms[4] = {&material.diffuse, &material.ambient, &material.specular,
                                           &material.emissive};
            float m[4][4];
            for (int k = 0; k < 4; ++k)
            {
                m[k][0] = ms[k]->r;
                m[k][1] = ms[k]->g;
                m[k][2] = ms[k]->b;
                m[k][3] = ms[k]->a;
            }
            gl.Uniform4fv(p.material, 4, &m[0][0]);
            gl.Uniform1f(p.power, material.power);
            float amb[4];
            Colour(rs[kRsAmbient], amb);
            gl.Uniform4fv(p.ambient, 1, amb);
            // COLORVERTEX takes each source from the vertex when the format has that colour.
            float src[4];
            const std::uint32_t states[4] = {kRsDiffuseMaterialSource, kRsAmbientMaterialSource,
                                             kRsSpecularMaterialSource, kRsEmissiveMaterialSource};
            for (int k = 0; k < 4; ++k)
            {
                // 0 takes the material, 1 the vertex's diffuse and 2 its specular colour; the
                // shader tells them apart at 0.5 and 1.5. Formats with and without a colour can
                // share one program, so the fallback to the material has to be decided here.
                const std::uint32_t v = rs[states[k]];
                src[k] = 0;
                if (rs[kRsColorVertex] && v == kMcsColor1 && layout->diffuse >= 0)
                    src[k] = 1;
                else if (rs[kRsColorVertex] && v == kMcsColor2 && layout->specular >= 0)
                    src[k] = 2;
            }
            gl.Uniform4fv(p.sources, 1, src);
            gl.Uniform1f(p.specularOn, rs[kRsSpecularEnable] ? 1.0f : 0.0f);
        }
        // The whole constant array is sent after any change, so one generation number is enough
        // however few constants were set.
        if (p.seen[kGroupConstants] != gen[kGroupConstants] && p.constants >= 0)
        {
            p.seen[kGroupConstants] = gen[kGroupConstants];
            gl.Uniform4fv(p.constants, kGfxShaderConstants, &constants[0][0]);
        }
        if (p.seen[kGroupPixel] != gen[kGroupPixel])
        {
            p.seen[kGroupPixel] = gen[kGroupPixel];
            float f[4];
            Colour(rs[kRsTextureFactor], f);
            if (p.factor >= 0)
                gl.Uniform4fv(p.factor, 1, f);
            // The reference stays in 0..255, the scale to which the generated alpha test rounds.
            if (p.alphaRef >= 0)
                gl.Uniform1f(p.alphaRef, static_cast<float>(rs[kRsAlphaRef] & 0xFF));
        }
    }

    // --- Fixed GL state -----------------------------------------------------------------------

    void applyState()
    {
        // Tracked apart from the render states, so moving the viewport does not resend blending,
        // depth and stencil.
        if (viewportDirty)
        {
            viewportDirty = false;
            const GfxViewport& v = viewport;
            gl.Viewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
                        static_cast<GLsizei>(v.height));
            // GL's viewport transform does not clip lines, points or clears to the rectangle, so a
            // scissor of the same size does it. The y values need no flip because row 0 of the
            // target is the top row.
            gl.Enable(GL_SCISSOR_TEST);
            gl.Scissor(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
                       static_cast<GLsizei>(v.height));
            gl.DepthRange(v.minZ, v.maxZ);
        }
        if (!stateDirty)
            return;
        stateDirty = false;
        if (rs[kRsAlphaBlendEnable])
        {
            gl.Enable(GL_BLEND);
            GLenum src = GlBlend(rs[kRsSrcBlend]);
            GLenum dst = GlBlend(rs[kRsDestBlend]);
            // These two source factors fix both sides of the blend and override the destination
            // state set by the game.
            if (rs[kRsSrcBlend] == kBlendBothSrcAlpha)
            {
                src = GL_SRC_ALPHA;
                dst = GL_ONE_MINUS_SRC_ALPHA;
            }
            else if (rs[kRsSrcBlend] == kBlendBothInvSrcAlpha)
            {
                src = GL_ONE_MINUS_SRC_ALPHA;
                dst = GL_SRC_ALPHA;
            }
            gl.BlendFunc(src, dst);
            GLenum eq = GL_FUNC_ADD;
            switch (rs[kRsBlendOp])
            {
                case kBlendOpSubtract:
                    eq = GL_FUNC_SUBTRACT;
                    break;
                case kBlendOpRevSubtract:
                    eq = GL_FUNC_REVERSE_SUBTRACT;
                    break;
                case kBlendOpMin:
                    eq = GL_MIN;
                    break;
                case kBlendOpMax:
                    eq = GL_MAX;
                    break;
                default:
                    break;
            }
            gl.BlendEquation(eq);
        }
        else
            gl.Disable(GL_BLEND);
        const std::uint32_t cw = rs[kRsColorWriteEnable];
        gl.ColorMask((cw & kColorWriteRed) != 0, (cw & kColorWriteGreen) != 0, (cw & kColorWriteBlue) != 0,
                     (cw & kColorWriteAlpha) != 0);
        // Depth testing needs a depth surface as well as the state, so targetChanged marks the
        // state dirty when the surfaces change. With the test disabled GL writes no depth either,
        // hence the mask is left alone.
        if (rs[kRsZEnable] != kZbFalse && targetDepth)
        {
            gl.Enable(GL_DEPTH_TEST);
            gl.DepthFunc(GlCompare(rs[kRsZFunc]));
            gl.DepthMask(rs[kRsZWriteEnable] ? GL_TRUE : GL_FALSE);
        }
        else
            gl.Disable(GL_DEPTH_TEST);
        if (rs[kRsStencilEnable] && targetStencil)
        {
            gl.Enable(GL_STENCIL_TEST);
            // The reference and both masks go to GL unshifted; GL itself limits the reference to
            // the bits the surface has.
            gl.StencilFunc(GlCompare(rs[kRsStencilFunc]), static_cast<GLint>(rs[kRsStencilRef]),
                           rs[kRsStencilMask]);
            gl.StencilOp(GlStencilOp(rs[kRsStencilFail]), GlStencilOp(rs[kRsStencilZFail]),
                         GlStencilOp(rs[kRsStencilPass]));
            gl.StencilMask(rs[kRsStencilWriteMask]);
        }
        else
            gl.Disable(GL_STENCIL_TEST);
        // The face a triangle shows on screen decides; the upper-left origin reverses GL's sign.
        if (rs[kRsCullMode] == kCullCw || rs[kRsCullMode] == kCullCcw)
        {
            gl.Enable(GL_CULL_FACE);
            // GL culls its back faces throughout; the mode is expressed by choosing which winding
            // counts as the front. For counter-clockwise culling the front is GL_CW, so triangles
            // that GL sees as counter-clockwise are dropped.
            gl.CullFace(GL_BACK);
            const bool cullCcw = rs[kRsCullMode] == kCullCcw;
            gl.FrontFace(cullCcw == kCullCcwFrontIsGlCw ? GL_CW : GL_CCW);
        }
        else
            gl.Disable(GL_CULL_FACE);
        // The state is accepted and the draw goes on without the effect, after one printed line.
        if (rs[kRsFogEnable])
            NoticeOnce(saidFog, "Gfx: fog is not drawn");
        for (std::uint32_t w = kRsWrap0; w <= kRsWrap3; ++w)
            if (rs[w])
                NoticeOnce(saidWrap, "Gfx: texture wrapping states are not drawn");
    }

    // One GL sampler object per stage, from the stage's addressing and filter states.
    void applySamplers()
    {
        if (!samplersMade)
        {
            gl.GenSamplers(kGfxTextureStages, samplers);
            samplersMade = true;
        }
        for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
        {
            // Sampler objects keep their parameters, so only stages whose states changed are set
            // again. The flags start as true, which gives each new sampler its first values.
            if (!samplerDirty[s])
                continue;
            samplerDirty[s] = false;
            const GLuint g = samplers[s];
            gl.SamplerParameteri(g, GL_TEXTURE_WRAP_S, GlAddress(ts[s][kTssAddressU]));
            gl.SamplerParameteri(g, GL_TEXTURE_WRAP_T, GlAddress(ts[s][kTssAddressV]));
            float border[4];
            Colour(ts[s][kTssBorderColor], border);
            gl.SamplerParameterfv(g, GL_TEXTURE_BORDER_COLOR, border);
            const std::uint32_t mag = ts[s][kTssMagFilter];
            const std::uint32_t min = ts[s][kTssMinFilter];
            const std::uint32_t mip = ts[s][kTssMipFilter];
            // Anisotropic filtering is treated as linear here; the extra samples come from the
            // anisotropy parameter further down.
            const bool minLinear = min == kTexfLinear || min == kTexfAnisotropic;
            // Without a mip filter the plain form is used and the lower levels are ignored. Linear
            // minification with point mips gives GL_LINEAR_MIPMAP_NEAREST: smooth inside one
            // level, a sharp step between levels.
            GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
            if (mip == kTexfPoint)
                minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (mip == kTexfLinear || mip == kTexfAnisotropic)
                minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            gl.SamplerParameteri(g, GL_TEXTURE_MIN_FILTER, minFilter);
            gl.SamplerParameteri(g, GL_TEXTURE_MAG_FILTER,
                                 (mag == kTexfLinear || mag == kTexfAnisotropic) ? GL_LINEAR : GL_NEAREST);
            float bias = 0;
            // The state word holds a float's bit pattern, so it is copied and not converted.
            std::memcpy(&bias, &ts[s][kTssMipMapLodBias], 4);
            gl.SamplerParameterf(g, GL_TEXTURE_LOD_BIAS, bias);
            // The state names the largest level that may be used, level 0 being the biggest, so it
            // becomes the lower limit on the level of detail: 2 keeps levels 0 and 1 out.
            gl.SamplerParameterf(g, GL_TEXTURE_MIN_LOD, static_cast<float>(ts[s][kTssMaxMipLevel]));
            std::uint32_t aniso = ts[s][kTssMaxAnisotropy];
            // A level above 1 takes effect just when a filter asks for anisotropy; 0 is raised to
            // 1, the smallest value GL accepts.
            if (aniso == 0 || (min != kTexfAnisotropic && mag != kTexfAnisotropic))
                aniso = 1;
            gl.SamplerParameterf(g, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(aniso));
            // A driver without anisotropic filtering refuses the last one; nothing else depends on it.
            while (gl.GetError() != GL_NO_ERROR)
            {
            }
        }
        // presentBlit takes the samplers off units 0 and 1 for its own textures and clears this
        // flag, so they return with the next draw.
        if (!samplersBound)
        {
            for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
                gl.BindSampler(s, samplers[s]);
            samplersBound = true;
        }
    }

    // --- Drawing ------------------------------------------------------------------------------

    void pointer(GLuint location, GLint size, GLenum type, GLboolean normalised, int offset)
    {
        // Records the attribute in the bound vertex array against the buffer now bound to
        // GL_ARRAY_BUFFER, so both must be bound beforehand. With a buffer bound, GL reads the
        // pointer argument as a byte offset.
        gl.EnableVertexAttribArray(location);
        gl.VertexAttribPointer(location, size, type, normalised, static_cast<GLsizei>(stride),
                               reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)));
    }

    // Sets the arrays for a fixed-function format. All inputs are switched off first, so none left
    // on by an earlier layout can read past the new vertices; colours and normals the format lacks
    // get constant values.
    void bindFormat(const GfxFvfLayout& l)
    {
        for (GLuint i = 0; i < kGfxVertexInputs; ++i)
            gl.DisableVertexAttribArray(i);
        // Screen-space vertices have a fourth component, the reciprocal w that the generated
        // shader inverts.
        pointer(kSdlAttrPosition, l.preTransformed ? 4 : 3, GL_FLOAT, GL_FALSE, 0);
        if (l.normal >= 0)
            pointer(kSdlAttrNormal, 3, GL_FLOAT, GL_FALSE, l.normal);
        else
            gl.VertexAttrib4f(kSdlAttrNormal, 0, 0, 0, 0);
        if (l.diffuse >= 0)
            pointer(kSdlAttrDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.diffuse);
        else
            gl.VertexAttrib4f(kSdlAttrDiffuse, 1, 1, 1, 1);
        if (l.specular >= 0)
            pointer(kSdlAttrSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.specular);
        else
            gl.VertexAttrib4f(kSdlAttrSpecular, 0, 0, 0, 0);
        for (std::uint32_t i = 0; i < l.texSets && i < 4; ++i)
            pointer(kSdlAttrTexture0 + i, static_cast<GLint>(l.texComponents[i]), GL_FLOAT, GL_FALSE,
                    l.texOffset[i]);
    }

    // Sets the arrays for a vertex program, where input register i is attribute i. A register the
    // declaration leaves out reads 0, 0, 0, 1.
    void bindDeclaration(const GfxDeclaration& d)
    {
        for (GLuint i = 0; i < kGfxVertexInputs; ++i)
        {
            gl.DisableVertexAttribArray(i);
            gl.VertexAttrib4f(i, 0, 0, 0, 1);
            switch (d.type[i])
            {
                case kVsdtFloat2:
                    pointer(i, 2, GL_FLOAT, GL_FALSE, d.offset[i]);
                    break;
                case kVsdtFloat3:
                    pointer(i, 3, GL_FLOAT, GL_FALSE, d.offset[i]);
                    break;
                case kVsdtFloat4:
                    pointer(i, 4, GL_FLOAT, GL_FALSE, d.offset[i]);
                    break;
                case kVsdtColour:
                    pointer(i, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, d.offset[i]);
                    break;
                case kVsdtShort2:
                    // Shorts are not normalised: the program receives -32768 to 32767 as floats
                    // and scales them itself.
                    pointer(i, 2, GL_SHORT, GL_FALSE, d.offset[i]);
                    break;
                default:
                    break;
            }
        }
    }

    // The common path of both draw calls. The checks come first and return before any GL call, so
    // a refused draw leaves GL untouched. After that the order matters: the program must be in use
    // before upload, and the vertex array bound before the attribute pointers are set.
    GfxResult draw(std::uint32_t type, std::uint64_t first, bool indexed, std::uint32_t startIndex,
                   std::uint32_t count)
    {
        const std::uint32_t read = GfxPrimitiveVertexCount(type, count);
        // A shader of 0 means none or an invalid one was set; read is the number of vertices or
        // indices the primitives consume.
        if (shader == 0 || !stream || read == 0 || (indexed && !indices))
            return kGfxInvalidCall;
        GfxFvfLayout layout;
        const SdlGfxShader* program = nullptr;
        std::uint32_t vertexSize = 0;
        // Bit 0 tells the two kinds apart: createVertexShader hands out odd handles, and an even
        // value is a vertex format.
        if (shader & 1u)
        {
            const auto it = shaders.find(shader);
            if (it == shaders.end())
                return kGfxInvalidCall;
            program = &it->second;
            vertexSize = program->declaration.size;
        }
        else
        {
            layout = GfxFvfLayoutOf(shader);
            vertexSize = layout.size;
        }
        // Nothing is read outside the stream's and the index buffer's bytes.
        std::uint64_t vertices = read;
        if (indexed)
        {
            // The sum is made in 64 bits, so a huge startIndex cannot wrap round and pass. Indices
            // are two bytes: start 6 and count 12 need 12 + 24 = 36 bytes.
            if (std::uint64_t{startIndex} * 2 + std::uint64_t{read} * 2 > indices->desc().size)
                return kGfxInvalidCall;
            std::uint32_t low = 0;
            std::uint32_t high = 0;
            // The lowest and highest index are taken from the system-memory copy, so nothing is
            // read back from GL. Indices 4 to 9 with a base of 100 check 6 vertices from 104 on.
            GfxIndexRange(indices->bytes().data() + 2 * static_cast<std::size_t>(startIndex), read, low,
                          high);
            first = std::uint64_t{low} + baseVertex;
            vertices = high - low + 1;
        }
        if (!GfxVerticesFit(stream->desc().size, stride, vertexSize, first, vertices))
            return kGfxInvalidCall;

        // Programs by what selects them; the text is made only for a key not met before.
        ProgramKey key;
        makeKey(key, program != nullptr);
        SdlGfxProgram* p = nullptr;
        // Runs of draws with unchanged state are settled by one memory comparison, before the map
        // is searched.
        if (haveLastKey && std::memcmp(key.v, lastKey.v, sizeof key.v) == 0)
            p = lastProgram;
        else if (const auto it = byKey.find(key); it != byKey.end())
            p = it->second;
        else
        {
            std::string fragmentKey;
            const std::string fragment = fragmentSource(fragmentKey);
            std::string vertexKey;
            std::string vertex;
            if (program)
            {
                // Two routes lead to a program: byKey from raw state, and the text keys inside
                // program(). Different states that generate the same text meet at the second and
                // share one program.
                vertexKey = "P" + std::to_string(shader);
                vertex = SdlProgramVertexSource(program->program, program->declaration);
            }
            else
                vertex = fixedVertexSource(layout, vertexKey);
            p = vertex.empty() ? nullptr : this->program(vertexKey, vertex, fragmentKey, fragment);
            // A null result is stored too, so a state whose shaders failed is refused on later
            // draws without generating its text again.
            byKey[key] = p;
        }
        lastKey = key;
        lastProgram = p;
        haveLastKey = true;
        // lastKey is already set at this point, so repeated draws with a failed program take the
        // short path.
        if (!p)
            return kGfxInvalidCall;
        if (!vao)
            gl.GenVertexArrays(1, &vao);
        gl.BindVertexArray(vao);
        if (usedProgram != p->program)
        {
            gl.UseProgram(p->program);
            usedProgram = p->program;
        }
        upload(*p, program ? nullptr : &layout);
        applyState();
        applySamplers();
        // The vertex array object remembers pointers and their buffers, so they are set again only
        // if the shader or format, the stride or the buffer has changed. Rewriting a buffer's
        // contents does not count, as its name stays.
        if (boundShader != shader || boundStride != stride || boundBuffer != stream->name())
        {
            gl.BindBuffer(GL_ARRAY_BUFFER, stream->name());
            if (program)
                bindDeclaration(program->declaration);
            else
                bindFormat(layout);
            // The attribute pointers have already captured the buffer, so clearing this binding
            // does not affect them.
            gl.BindBuffer(GL_ARRAY_BUFFER, 0);
            boundShader = shader;
            boundStride = stride;
            boundBuffer = stream->name();
        }
        const GLenum mode = GlPrimitive(type);
        if (indexed)
        {
            // The element binding is part of the vertex array object and is not among the values
            // tracked above, so it is set for each indexed draw.
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->name());
            // baseVertex is added by GL after an index is fetched, so the attribute pointers need
            // not move when it changes. The start is passed as a byte offset, two bytes per index.
            gl.DrawElementsBaseVertex(
                mode, static_cast<GLsizei>(read), GL_UNSIGNED_SHORT,
                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * 2),
                static_cast<GLint>(baseVertex));
        }
        else
            gl.DrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(read));
        return kGfxOk;
    }

    SdlGfxTextures& textures;
    const GlApi& gl;
    // Raw state words as the game sent them; some hold float bit patterns. Several are read afresh
    // on each draw by makeKey, others reach GL through the dirty flags and generations below.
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
    // Whether the current target has depth and stencil bits. applyState and clear both need them,
    // as a state may ask for a test the surface cannot serve.
    bool targetDepth = false;
    bool targetStencil = false;
    // Not a counted reference: setStreamSource accepts only buffers on the live list, and
    // bufferGone clears this when the buffer is deleted.
    SdlGfxVertexBuffer* stream = nullptr;
    std::uint32_t stride = 0;
    SdlGfxIndexBuffer* indices = nullptr;
    std::uint32_t baseVertex = 0;
    // An odd program handle or an even vertex format; 0 makes draw refuse.
    std::uint32_t shader = 0;
    std::map<std::uint32_t, SdlGfxShader> shaders;
    // Counts upward and is not reset on deletion, so a deleted handle does not come back and
    // cannot match an old boundShader.
    std::uint32_t shaderSerial = 0;
    float constants[kGfxShaderConstants][4] = {};
    GfxGammaRamp gamma;
    // Live buffers of this pipeline. The list checks pointers passed in by the game, detaches
    // survivors at the end, and answers defaultPoolHeld.
    std::vector<SdlGfxVertexBuffer*> vertexBuffers;
    std::vector<SdlGfxIndexBuffer*> indexBuffers;
    // Holds the program records; byKey and lastProgram point into it, so an entry must leave those
    // before it is erased.
    std::map<std::string, SdlGfxProgram> programs;
    // Current generation of each uniform group, raised by touch.
    std::uint32_t gen[kGroupCount] = {};
    // Guards the second half of applyState. Set it after any direct GL call that alters blending,
    // masks, depth, stencil or culling.
    bool stateDirty = true;
    std::map<ProgramKey, SdlGfxProgram*> byKey;
    ProgramKey lastKey;
    // lastKey has no meaning until this is true, because it starts without values.
    bool haveLastKey = false;
    SdlGfxProgram* lastProgram = nullptr;
    bool viewportDirty = true;
    bool samplersBound = false;
    // The vertex layout bound to the arrays, by shader, stride and buffer.
    std::uint32_t boundShader = 0;
    std::uint32_t boundStride = 0;
    GLuint boundBuffer = 0;
    bool samplerDirty[kGfxTextureStages] = {true, true, true, true};
    bool samplersMade = false;
    GLuint samplers[kGfxTextureStages] = {};
    GLuint vao = 0;
    bool saidOp = false;
    bool saidPointLight = false;
    bool saidFog = false;
    bool saidWrap = false;
    // Present through the gamma ramp.
    GLuint presentProgram = 0;
    GLuint presentVao = 0;
    // The program GL has in use as far as draw knows. Code that switches programs by itself must
    // update it or set it to 0.
    GLuint usedProgram = 0;
    // The gamma ramp as a 256 x 1 texture; copy is a sampled duplicate of the frame and
    // copyFramebuffer the target used to fill it.
    GLuint lut = 0;
    GLuint copy = 0;
    GLuint copyFramebuffer = 0;
    int copyW = 0;
    int copyH = 0;
    // Set when the ramp changes and cleared once it is uploaded. An identity ramp skips the
    // upload, so the flag can wait across frames.
    bool lutDirty = true;
    // Which GL winding D3D's counter-clockwise culling removes, found by the winding test.
    static constexpr bool kCullCcwFrontIsGlCw = true;
};

template <class Base>
SdlGfxBufferOf<Base>::SdlGfxBufferOf(SdlGfxPipelineImpl* owner, GLuint name, GfxBufferDesc desc)
    : m_owner(owner), m_name(name), m_desc(desc), m_bytes(desc.size, 0)
{
}

template <class Base> SdlGfxBufferOf<Base>::~SdlGfxBufferOf()
{
    // Without an owner the context has gone and taken the GL name with it. Otherwise the context
    // is made current first, since the last release can come at a time when another one is.
    if (m_owner)
    {
        m_owner->textures.makeCurrent();
        m_owner->gl.DeleteBuffers(1, &m_name);
        m_owner->bufferGone(this);
    }
}

template <class Base> std::uint32_t SdlGfxBufferOf<Base>::release()
{
    // The count is kept from going below zero. The object deletes itself at 0, so the result is
    // taken from the local copy and the pointer must not be used afterwards.
    const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
    if (left == 0)
        delete this;
    return left;
}

template <class Base>
GfxResult SdlGfxBufferOf<Base>::lock(std::uint32_t offset, std::uint32_t size, void** out,
                                     std::uint32_t flags)
{
    // Cleared before the checks, so a refused lock leaves the caller with null and not an old
    // address.
    if (out)
        *out = nullptr;
    std::uint32_t length = 0;
    // One lock at a time: a second one fails until unlock. GfxLockRange also settles the length to
    // be uploaded.
    if (!out || m_locked || !GfxLockRange(m_desc.size, offset, size, length))
        return kGfxInvalidCall;
    m_locked = true;
    m_lockOffset = offset;
    m_lockSize = length;
    // Kept for unlock, where the flags decide whether and how the range is sent. The caller writes
    // into the system copy, which lives on even when the pipeline is gone.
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
    // Nothing to send for a read-only lock or an empty range, and nowhere to send it once the
    // pipeline has gone; the unlock still succeeds.
    if (!m_owner || (m_lockFlags & kLockReadOnly) || m_lockSize == 0)
        return kGfxOk;
    const GlApi& gl = m_owner->gl;
    m_owner->textures.makeCurrent();
    // Index buffers use this target too. The element target belongs to the bound vertex array, and
    // binding there would change what a later draw sees.
    gl.BindBuffer(GL_ARRAY_BUFFER, m_name);
    // Passing no data gives the name new storage of the same size. A discard gives up the old
    // contents as a whole, so the caller has to rewrite whatever later draws will read.
    if (m_lockFlags & kLockDiscard)
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_desc.size), nullptr, GL_STREAM_DRAW);
    gl.BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(m_lockOffset),
                     static_cast<GLsizeiptr>(m_lockSize), m_bytes.data() + m_lockOffset);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    return kGfxOk;
}

// The members are defined in this source file, so both kinds are instantiated here for other units
// to link against.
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
    // Out-of-range states are refused before they can index past rs.
    if (state >= kGfxRenderStateCount)
        return kGfxInvalidCall;
    // An unchanged value costs nothing, which keeps repeated settings from causing uploads. States
    // missing from the switch are just stored; the alpha-test switch and function, for instance,
    // are picked up by makeKey on the next draw.
    if (m_impl->rs[state] != value)
    {
        m_impl->rs[state] = value;
        switch (state)
        {
            case kRsZBias:
                m_impl->touch(kGroupViewport);
                break;
            case kRsTextureFactor:
            case kRsAlphaRef:
                m_impl->touch(kGroupPixel);
                break;
            case kRsLighting:
            case kRsAmbient:
            case kRsColorVertex:
            // This state works in two places: makeKey adds the specular sum to the fragment text,
            // and the uSpecularOn uniform lets the vertex shader compute highlights.
            case kRsSpecularEnable:
            case kRsDiffuseMaterialSource:
            case kRsSpecularMaterialSource:
            case kRsAmbientMaterialSource:
            case kRsEmissiveMaterialSource:
                m_impl->touch(kGroupLighting);
                break;
            case kRsAlphaBlendEnable:
            case kRsSrcBlend:
            case kRsDestBlend:
            case kRsBlendOp:
            case kRsColorWriteEnable:
            case kRsZEnable:
            case kRsZFunc:
            case kRsZWriteEnable:
            case kRsStencilEnable:
            case kRsStencilFail:
            case kRsStencilZFail:
            case kRsStencilPass:
            case kRsStencilFunc:
            case kRsStencilRef:
            case kRsStencilMask:
            case kRsStencilWriteMask:
            case kRsCullMode:
            case kRsFogEnable:
            case kRsWrap0:
            case kRsWrap1:
            case kRsWrap2:
            case kRsWrap3:
                m_impl->stateDirty = true;
                break;
            default:
                break;
        }
    }
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value)
{
    if (stage >= kGfxTextureStages || state >= kGfxStageStateCount)
        return kGfxInvalidCall;
    if (m_impl->ts[stage][state] != value)
    {
        m_impl->ts[stage][state] = value;
        // The states that applySamplers reads must lie in this range, or a change to them would
        // not reach the sampler object. The remaining stage states are covered by makeKey or by
        // the transform group below.
        if ((state >= kTssAddressU && state <= kTssMaxAnisotropy) || state == kTssAddressW)
            m_impl->samplerDirty[stage] = true;
        if (state == kTssTextureTransformFlags)
            m_impl->touch(kGroupTransform);
    }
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
    // Slots are 0 view, 1 world, 2 projection and 3 to 6 for the textures, as upload expects.
    // Other transform states are refused and change nothing.
    if (slot < 0)
        return kGfxInvalidCall;
    m_impl->transforms[slot] = matrix;
    m_impl->touch(kGroupTransform);
    // Light directions are stored by the game in world space and uploaded in view space, so they
    // must be computed again.
    if (slot == 0)
        m_impl->touch(kGroupLighting);
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setMaterial(const GfxMaterial& material)
{
    m_impl->material = material;
    m_impl->touch(kGroupLighting);
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setLight(std::uint32_t index, const GfxLight& light)
{
    // Point and spot lights are accepted and stored; upload skips them with a notice when they are
    // enabled.
    if (index >= kGfxMaxLights || light.type < kLightPoint || light.type > kLightDirectional)
        return kGfxInvalidCall;
    m_impl->lights[index] = light;
    m_impl->touch(kGroupLighting);
    return kGfxOk;
}

GfxResult SdlGfxPipeline::lightEnable(std::uint32_t index, bool enable)
{
    if (index >= kGfxMaxLights)
        return kGfxInvalidCall;
    // Switching does not depend on setLight having been called first; the flag and the light's
    // values are stored separately.
    m_impl->lightOn[index] = enable;
    m_impl->touch(kGroupLighting);
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setViewport(const GfxViewport& v, std::uint32_t targetWidth,
                                      std::uint32_t targetHeight)
{
    // A viewport that does not fit the target is refused whole, and the previous one stays in
    // force.
    if (!GfxViewportFits(v, targetWidth, targetHeight))
        return kGfxInvalidCall;
    m_impl->viewport = v;
    m_impl->viewportDirty = true;
    m_impl->touch(kGroupViewport);
    return kGfxOk;
}

void SdlGfxPipeline::targetChanged(std::uint32_t width, std::uint32_t height, bool depth, bool stencil)
{
    m_impl->targetWidth = width;
    m_impl->targetHeight = height;
    m_impl->targetDepth = depth;
    m_impl->targetStencil = stencil;
    // A new target resets the viewport to its full area and depth range, so the game has to set
    // its own viewport after changing targets. The old one might not fit.
    m_impl->viewport = GfxViewport{0, 0, width, height, 0.0f, 1.0f};
    m_impl->touch(kGroupViewport);
    m_impl->stateDirty = true;
    m_impl->viewportDirty = true;
}

GfxResult SdlGfxPipeline::createVertexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t fvf,
                                             std::uint32_t pool, GfxVertexBuffer** out)
{
    *out = nullptr;
    // A format of 0 is allowed and marks a buffer whose layout is given later by a vertex program;
    // any other has to be a valid one.
    if (size == 0 || pool > kPoolManaged || (fvf != 0 && !GfxFvfLayoutOf(fvf).valid))
        return kGfxInvalidCall;
    const GlApi& gl = m_impl->gl;
    m_impl->textures.makeCurrent();
    GLuint name = 0;
    gl.GenBuffers(1, &name);
    gl.BindBuffer(GL_ARRAY_BUFFER, name);
    // Storage is allocated without data; the contents arrive through lock and unlock. The dynamic
    // usage is a hint to the driver and does not change what is allowed.
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), nullptr,
                  (usage & kUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    // The new buffer goes on the live list, without which setStreamSource would refuse it. The
    // caller owns it and frees it through release.
    auto* b = new SdlGfxVertexBuffer(m_impl, name, {size, usage, pool, fvf});
    m_impl->vertexBuffers.push_back(b);
    *out = b;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::createIndexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t format,
                                            std::uint32_t pool, GfxIndexBuffer** out)
{
    *out = nullptr;
    // draw assumes two-byte indices in its range check and its GL call, so no other index format
    // is let in.
    if (size == 0 || pool > kPoolManaged || format != kFormatIndex16)
        return kGfxInvalidCall;
    const GlApi& gl = m_impl->gl;
    m_impl->textures.makeCurrent();
    GLuint name = 0;
    gl.GenBuffers(1, &name);
    // Allocated through the array target so that the bound vertex array keeps its element buffer.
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
    // The pointer is only compared with the live list and not followed, so one to a deleted buffer
    // is refused without being read. Null is accepted and unbinds the stream.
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
    // As for the vertex stream, the pointer is looked up before use; null unbinds and later
    // indexed draws are refused.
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
    SdlGfxPipelineImpl& m = *m_impl;
    if (m.shaders.erase(handle) == 0)
        return kGfxInvalidCall;
    if (m.shader == handle)
        m.shader = 0;
    // Its programs go too (shaders are deleted and made again at every reset).
    for (auto it = m.byKey.begin(); it != m.byKey.end();)
        it = it->first.v[0] == handle ? m.byKey.erase(it) : std::next(it);
    const std::string prefix = "P" + std::to_string(handle) + "#";
    m.textures.makeCurrent();
    for (auto it = m.programs.begin(); it != m.programs.end();)
    {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
        {
            ++it;
            continue;
        }
        // A program that failed to link still has a GL name to delete; one that failed to compile
        // has none.
        if (it->second.program)
            m.gl.DeleteProgram(it->second.program);
        // GL may give the name to a later program, and draw would then believe it was already in
        // use.
        if (m.usedProgram == it->second.program)
            m.usedProgram = 0;
        it = m.programs.erase(it);
    }
    // The remembered program may be one of those just erased, so the short path in draw is closed
    // until a new key is stored.
    m.haveLastKey = false;
    m.lastProgram = nullptr;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::setVertexShader(std::uint32_t handleOrFvf)
{
    const bool known =
        (handleOrFvf & 1u) ? m_impl->shaders.count(handleOrFvf) != 0 : GfxFvfLayoutOf(handleOrFvf).valid;
    // The colour sources depend on which colours the format has, and two formats can share a
    // program that would otherwise look up to date.
    if (m_impl->shader != handleOrFvf)
        m_impl->touch(kGroupLighting);
    // An unknown value does not leave the old shader in force: it is replaced by 0 and draws fail
    // until a valid one is set.
    m_impl->shader = known ? handleOrFvf : 0;
    return known ? kGfxOk : kGfxInvalidCall;
}

GfxResult SdlGfxPipeline::setVertexShaderConstant(std::uint32_t first, const void* data, std::uint32_t count)
{
    // The limit is tested by subtraction, so a large count cannot overflow first + count and slip
    // through.
    if (!data || count == 0 || first >= kGfxShaderConstants || count > kGfxShaderConstants - first)
        return kGfxInvalidCall;
    // Each constant is four floats, 16 bytes; the data is copied, so the caller's memory is free
    // again on return.
    std::memcpy(m_impl->constants[first], data, static_cast<std::size_t>(count) * 16);
    m_impl->touch(kGroupConstants);
    return kGfxOk;
}

GfxResult SdlGfxPipeline::drawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t count)
{
    return m_impl->draw(type, startVertex, false, 0, count);
}

GfxResult SdlGfxPipeline::drawIndexedPrimitive(std::uint32_t type, std::uint32_t, std::uint32_t,
                                               std::uint32_t startIndex, std::uint32_t count)
{
    // The two unnamed arguments, the game's own statement of its vertex range, are ignored: draw
    // measures the range from the indices themselves.
    return m_impl->draw(type, 0, true, startIndex, count);
}

void SdlGfxPipeline::clear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil)
{
    const bool depth = m_impl->targetDepth;
    const bool stencilBits = m_impl->targetStencil;
    const GlApi& gl = m_impl->gl;
    const GfxViewport& v = m_impl->viewport;
    GLbitfield mask = 0;
    if (flags & kClearTarget)
    {
        // GL applies the write masks to clears as well, so the masks for colour, depth and stencil
        // are opened before each is cleared. invalidate at the end brings the game's masks back
        // with the next draw.
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.ClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                      (colour & 0xFF) / 255.0f, ((colour >> 24) & 0xFF) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    // Asking to clear depth on a target without it is no error; the flag is dropped.
    if ((flags & kClearZBuffer) && depth)
    {
        gl.DepthMask(GL_TRUE);
        gl.ClearDepth(z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    // A depth clear of a surface with stencil bits clears them to 0 as well, as the hardware's
    // combined depth-stencil clear does, so stencil marks never outlive the frame that made them.
    if (((flags & kClearStencil) || (flags & kClearZBuffer)) && stencilBits)
    {
        gl.StencilMask(0xFF);
        gl.ClearStencil((flags & kClearStencil) ? static_cast<GLint>(stencil) : 0);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // GL clears ignore the viewport but obey the scissor, so the clear is limited to the viewport
    // rectangle here. applyState may not yet have set it for the current viewport.
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
               static_cast<GLsizei>(v.height));
    if (mask)
        gl.Clear(mask);
    invalidate();
}

void SdlGfxPipeline::invalidate()
{
    // Makes the next draw send the render states and viewport again; call it after changing them
    // in GL directly. Programs, samplers and vertex arrays are tracked elsewhere and are not
    // covered.
    m_impl->stateDirty = true;
    m_impl->viewportDirty = true;
}

GfxResult SdlGfxPipeline::setGammaRamp(std::uint32_t flags, const GfxGammaRamp& ramp)
{
    if (flags != kSgrCalibrate && flags != kSgrNoCalibration)
        return kGfxInvalidCall;
    m_impl->gamma = ramp;
    // The texture is rebuilt at the next present that needs it, so several changes within a frame
    // cost one upload.
    m_impl->lutDirty = true;
    return kGfxOk;
}

GfxResult SdlGfxPipeline::getGammaRamp(GfxGammaRamp& out) const
{
    out = m_impl->gamma;
    return kGfxOk;
}

namespace
{

// One oversized triangle made from the vertex number alone: corners at (-1, -1), (3, -1) and (-1,
// 3) cover the window without a vertex buffer and without a diagonal seam.
const char* kPresentVertex = R"(#version 330
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Reads the frame upside down, because window row 0 is the bottom row and the frame's is the top.
// Each channel is then rounded to 0..255 and used as a column in the ramp; texelFetch avoids
// blending between neighbouring entries.
const char* kPresentFragment = R"(#version 330
uniform sampler2D uFrame;
uniform sampler2D uRamp;
uniform vec2 uWindow;
out vec4 fragColour;
void main()
{
    vec2 uv = gl_FragCoord.xy / uWindow;
    vec4 c = texture(uFrame, vec2(uv.x, 1.0 - uv.y));
    ivec3 i = ivec3(floor(c.rgb * 255.0 + 0.5));
    fragColour = vec4(texelFetch(uRamp, ivec2(i.r, 0), 0).r, texelFetch(uRamp, ivec2(i.g, 0), 0).g,
                      texelFetch(uRamp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

} // namespace

// The ramp acts in the window only: the back buffer and the front copy keep the frame as drawn.
void SdlGfxPipeline::presentBlit(GLuint source, int w, int h, int dw, int dh)
{
    SdlGfxPipelineImpl& m = *m_impl;
    const GlApi& gl = m.gl;
    bool identity = true;
    // Only high bytes are compared, as the lookup texture keeps 8 bits per channel. A ramp that
    // differs just in the low bytes would look the same and takes the plain blit.
    for (int i = 0; i < 256 && identity; ++i)
        identity = (m.gamma.red[i] >> 8) == i && (m.gamma.green[i] >> 8) == i && (m.gamma.blue[i] >> 8) == i;
    // The scissor also cuts blits, and the game's viewport is likely to be smaller than the
    // window.
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
    if (identity)
    {
        // Row 0 of the back buffer is the top row; the window's row 0 is the bottom one.
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The destination runs from dh to 0, which flips the picture while copying. If the window
        // has another size, the same call scales it with nearest sampling.
        gl.BlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        m.stateDirty = true;
        m.viewportDirty = true;
        return;
    }
    // Made on the first present with a changed ramp, so a game that leaves the ramp alone does not
    // pay for it.
    if (!m.presentProgram)
    {
        const GLuint vs = m.compile(GL_VERTEX_SHADER, kPresentVertex);
        const GLuint fs = m.compile(GL_FRAGMENT_SHADER, kPresentFragment);
        m.presentProgram = gl.CreateProgram();
        gl.AttachShader(m.presentProgram, vs);
        gl.AttachShader(m.presentProgram, fs);
        gl.LinkProgram(m.presentProgram);
        gl.DeleteShader(vs);
        gl.DeleteShader(fs);
        gl.GenTextures(1, &m.lut);
        gl.GenTextures(1, &m.copy);
        gl.GenFramebuffers(1, &m.copyFramebuffer);
    }
    gl.ActiveTexture(GL_TEXTURE0);
    // A bound sampler object overrides a texture's own filter settings, and the stage samplers
    // could ask for mip levels these textures lack.
    gl.BindSampler(0, 0);
    gl.BindSampler(1, 0);
    // The copy is reallocated when the frame size changes; its starting size of 0 x 0 makes the
    // first present allocate it.
    if (m.copyW != w || m.copyH != h)
    {
        gl.BindTexture(GL_TEXTURE_2D, m.copy);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // With level 0 as the last level the texture is complete without mips.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m.copyFramebuffer);
        gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m.copy, 0);
        m.copyW = w;
        m.copyH = h;
    }
    if (m.lutDirty)
    {
        std::uint8_t ramp[256 * 4];
        for (int i = 0; i < 256; ++i)
        {
            // The ramp's 16-bit entries are cut to their high byte: 0x8080 becomes 128.
            ramp[4 * i] = static_cast<std::uint8_t>(m.gamma.red[i] >> 8);
            ramp[4 * i + 1] = static_cast<std::uint8_t>(m.gamma.green[i] >> 8);
            ramp[4 * i + 2] = static_cast<std::uint8_t>(m.gamma.blue[i] >> 8);
            ramp[4 * i + 3] = 255;
        }
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, m.lut);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, ramp);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.ActiveTexture(GL_TEXTURE0);
        m.lutDirty = false;
    }
    // The frame is duplicated unscaled and unflipped into a texture the shader can sample, since
    // source is known here only as a framebuffer. Flipping and scaling happen in the shader.
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m.copyFramebuffer);
    gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, dw, dh);
    // The states a game draw may have left on are switched off, so the triangle overwrites each
    // window pixel with the ramped colour.
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.UseProgram(m.presentProgram);
    gl.Uniform1i(gl.GetUniformLocation(m.presentProgram, "uFrame"), 0);
    gl.Uniform1i(gl.GetUniformLocation(m.presentProgram, "uRamp"), 1);
    gl.Uniform2f(gl.GetUniformLocation(m.presentProgram, "uWindow"), static_cast<float>(dw),
                 static_cast<float>(dh));
    gl.BindTexture(GL_TEXTURE_2D, m.copy);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, m.lut);
    if (!m.presentVao)
        gl.GenVertexArrays(1, &m.presentVao);
    // A core context refuses draws without a vertex array bound; this one has no attributes
    // enabled. The pipeline's own array is put back right after, with its pointers untouched.
    gl.BindVertexArray(m.presentVao);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindVertexArray(m.vao);
    // The stages get their own textures back.
    gl.BindTexture(GL_TEXTURE_2D, m.textures.boundName(1));
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, m.textures.boundName(0));
    // Everything this path changed is marked as unknown: states, viewport, samplers and the
    // program in use. The next draw then sets them again instead of relying on old records.
    m.stateDirty = true;
    m.viewportDirty = true;
    m.samplersBound = false;
    m.haveLastKey = false;
    m.usedProgram = 0;
}

bool SdlGfxPipeline::defaultPoolHeld() const
{
    // Looks at buffers that still exist, whether or not they are bound. Textures are not part of
    // the answer.
    for (const SdlGfxVertexBuffer* b : m_impl->vertexBuffers)
        if (b->desc().pool == kPoolDefault)
            return true;
    for (const SdlGfxIndexBuffer* b : m_impl->indexBuffers)
        if (b->desc().pool == kPoolDefault)
            return true;
    return false;
}

} // namespace host
