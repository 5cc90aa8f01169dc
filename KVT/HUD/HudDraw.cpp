/*
 * Turns the HUD's quad requests into vertices for the scene, and registers and releases the
 * materials they use. The public draw calls differ in how they give position, colour and depth,
 * and all end in Emit, which transforms the corners, reports them to the observer and then queues
 * the quad. Registration records a texture name in a static table that outlives the materials, so
 * a HudMaterial carries only a small index. The observer, the view index and the name table are
 * plain globals without locking.
 */
#include "HUD/HudDraw.h"

#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudElement.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"
#include "Common/Colour.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr std::uint32_t kQuadFormat = kEnginePosition | kEngineColour | kEnginePackedTexCoords;
constexpr std::uint32_t kQuadRecordFlags = 0x1FC30;
constexpr std::uint32_t kTextureFlags = 0xC0000;

HudQuadObserver g_observer = nullptr;
void* g_observerUser = nullptr;
std::uint32_t g_view = 0;

void PutTexCoords(EngineVertex& v, std::uint32_t u, std::uint32_t t)
{
    // Both coordinates share one 32-bit word, u in the low half. This needs values of at most
    // 65535, which HudTexCoord ensures; memcpy keeps the bits as they are, where an assignment
    // would convert them to a float.
    const std::uint32_t word = u | (t << 16);
    std::memcpy(&v.u, &word, 4);
    v.v = 0.0f;
}

void Emit(const HudMaterial& material, const Matrix44& matrix, float x0, float y0, float w, float h,
          float uLeft, float vTop, float uRight, float vBottom, std::uint32_t colour, float depth)
{
    // Written as a negated test so that a NaN size is rejected as well.
    if (!(w > 0.0f) || !(h > 0.0f))
        return;
    // Corner order is top left, bottom left, bottom right, top right; the four arrays must agree
    // on it.
    const float px[4] = {x0, x0, x0 + w, x0 + w};
    const float py[4] = {y0, y0 + h, y0 + h, y0};
    const std::uint32_t us[4] = {HudTexCoord(uLeft), HudTexCoord(uLeft), HudTexCoord(uRight),
                                 HudTexCoord(uRight)};
    const std::uint32_t vs[4] = {HudTexCoord(vTop), HudTexCoord(vBottom), HudTexCoord(vBottom),
                                 HudTexCoord(vTop)};
    EngineVertex v[4] = {};
    HudQuadRecord record;
    record.material = &material;
    record.colour = colour;
    record.depth = depth;
    for (int k = 0; k < 4; ++k)
    {
        const Vec4 p = Matrix44_TransformPoint(matrix, px[k], py[k], depth);
        v[k].x = p.x;
        v[k].y = p.y;
        v[k].z = p.z;
        v[k].colour = colour;
        PutTexCoords(v[k], us[k], vs[k]);
        record.x[k] = p.x;
        record.y[k] = p.y;
        record.u[k] = us[k];
        record.v[k] = vs[k];
    }
    // Comes before the handle and scene tests, so the observer also gets quads whose material was
    // refused. The record is a local: an observer that wants to keep it must copy it.
    if (g_observer)
        g_observer(record, g_observerUser);
    if (material.handle < 0 || !Scene::InScene())
        return;
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kQuadFormat);
    // Passes the corners the other way round: top left, top right, bottom right, bottom left.
    Scene::DrawQuadCorners(v[0], b, v[3], v[2], v[1]);
    Scene::CommitVertices();
    if (b.primitive)
        Scene::AddDrawRecordScreen(material.handle, b.primitive, kQuadRecordFlags);
}

// The names of the HUD's textures, each kept once for the run (static, not on the HUD's heap).
constexpr int kNames = 512;
// Room for 39 characters and the terminator.
constexpr int kNameBytes = 40;
char g_names[kNames][kNameBytes];
int g_nameCount = 0;

// Gives equal names the same index by a linear search. A null name or a full table gives -1, for
// which Name() returns an empty string.
std::int16_t NameIndex(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < g_nameCount; ++i)
        if (std::strcmp(g_names[i], name) == 0)
            return static_cast<std::int16_t>(i);
    if (g_nameCount >= kNames)
        return -1;
    std::snprintf(g_names[g_nameCount], kNameBytes, "%s", name);
    return static_cast<std::int16_t>(g_nameCount++);
}

void Registered(HudMaterial& out, const char* textureName, int layer)
{
    // Resets the handle to -1 without releasing it, so a material still in use must go through
    // HudReleaseMaterial before it is registered again.
    out = HudMaterial{};
    out.nameIndex = NameIndex(textureName);
    out.layer = static_cast<std::int16_t>(layer);
}

} // namespace

void HudSetQuadObserver(HudQuadObserver observer, void* user)
{
    g_observer = observer;
    g_observerUser = user;
}

std::uint32_t HudQuadColour(int red, int green, int blue, int alpha)
{
    const auto b = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    // Byte order from the top is alpha, blue, green, red. Opaque white (255, 255, 255, 255)
    // becomes 0xFF7F7F7F.
    return b(alpha) << 24 | (b(blue) >> 1) << 16 | (b(green) >> 1) << 8 | (b(red) >> 1);
}

std::uint32_t HudTexCoord(float t)
{
    const float v = t * 4096.0f;
    // The negated test sends NaN to 0 along with zero and negative values.
    if (!(v > 0.0f))
        return 0;
    // 1.0 is stored as 4096, so the clamp is reached just short of 16 repeats of the texture.
    if (v >= 65535.0f)
        return 65535;
    return static_cast<std::uint32_t>(v);
}

int HudTrunc(float value)
{
    // Only NaN differs from itself. Casting NaN or an out-of-range float to int is undefined,
    // hence this test and the two limits below.
    if (!(value == value))
        return 0;
    // 2147483520 is the largest float below 2^31.
    if (value >= 2147483520.0f)
        return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

int HudByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return static_cast<int>(value);
}

void HudDrawQuad(const HudMaterial& material, const Matrix44& matrix, float x, float y, float ox, float oy,
                 float w, float h, float uLeft, float vTop, float uRight, float vBottom, int red, int green,
                 int blue, int alpha)
{
    Emit(material, matrix, x + ox, y + oy, w, h, uLeft, vTop, uRight, vBottom,
         HudQuadColour(red, green, blue, alpha), -1.0f);
}

void HudDrawQuadZ(const HudMaterial& material, const Matrix44& matrix, float x, float y, float ox, float oy,
                  float w, float h, float uLeft, float vTop, float uRight, float vBottom, int red, int green,
                  int blue, int alpha, float depth)
{
    Emit(material, matrix, x + ox, y + oy, w, h, uLeft, vTop, uRight, vBottom,
         HudQuadColour(red, green, blue, alpha), depth);
}

void HudDrawQuadF(const Matrix44& matrix, const HudMaterial& material, float x, float y, float ox, float oy,
                  float w, float h, float uLeft, float vTop, float uRight, float vBottom, float red,
                  float green, float blue, float alpha)
{
    Emit(material, matrix, x + ox, y + oy, w, h, uLeft, vTop, uRight, vBottom,
         PackColour(red, green, blue, alpha), -1.0f);
}

void HudDrawElementQuad(const HudElement& element, const HudMaterial& material, const Matrix44& matrix,
                        float ox, float oy, float w, float h, float uLeft, float vTop, float uRight,
                        float vBottom, int red, int green, int blue, int alpha)
{
    HudDrawQuad(material, matrix, element.x, element.y, ox, oy, w, h, uLeft, vTop, uRight, vBottom, red,
                green, blue, alpha);
}

void HudDrawRegionQuad(const HudMaterial& material, float left, float top, float right, float bottom, float z,
                       std::uint32_t colour)
{
    const Matrix44 identity = Matrix44_Identity();
    // The identity matrix leaves the corners as given. Edges in the wrong order give a negative
    // size, and Emit drops the quad.
    Emit(material, identity, left, top, right - left, bottom - top, 0.0f, 0.0f, 1.0f, 1.0f, colour, z);
}

void HudPlaySound(std::uint32_t id, std::int32_t argument)
{
    HudSoundEvent e;
    e.code = id;
    // A negative argument keeps its bit pattern in the unsigned field.
    e.value = static_cast<std::uint32_t>(argument);
    Router::Raise(e);
}

const char* HudMaterial::Name() const
{
    return nameIndex >= 0 && nameIndex < g_nameCount ? g_names[nameIndex] : "";
}

bool HudRegisterMaterial(HudMaterial& out, const char* textureName, int layer, const char* source)
{
    // Comes before the checks that can fail, so a refused material still has its name and layer
    // for the observer.
    Registered(out, textureName, layer);
    if (!textureName || !EngineTextureManager::Initialised() || !EngineMaterialManager::Initialised())
        return false;
    TextureHandle t = EngineTextureManager::Register_Texture(textureName, kTextureFlags);
    if (!TextureHandleValid(t))
        return false;
    out.handle = EngineMaterialManager::Register_Material(t, layer, 0, source, 0);
    // The material holds the texture from here on; without one the texture goes back at once.
    if (out.handle < 0 || !EngineMaterialManager::Get(out.handle))
    {
        out.handle = -1;
        EngineTextureManager::UnRegister_Texture(&t);
        return false;
    }
    return true;
}

bool HudRegisterFlatMaterial(HudMaterial& out, const char* textureName, int layerOffset)
{
    const bool ok = HudRegisterMaterial(out, textureName, 50 + layerOffset, "HUD\\HudElement");
    // Runs whether or not registration succeeded; this step and the next both test what Get
    // returns before they change anything.
    HudSetMaterialState(out, 7, 0, true);
    if (EngineMaterialManager::Get(out.handle))
        EngineMaterialManager::Set_ZFunc(out.handle, 1);
    return ok;
}

bool HudRegisterPlainMaterial(HudMaterial& out, int layer, std::uint32_t user, const char* source)
{
    // The name is only a label here: the texture comes from NoTexture() and is not registered by
    // this call, which is why HudReleaseMaterial must leave it alone.
    Registered(out, "InternalNoTexture", layer);
    if (!EngineTextureManager::Initialised() || !EngineMaterialManager::Initialised())
        return false;
    out.handle =
        EngineMaterialManager::Register_Material(EngineTextureManager::NoTexture(), layer, user, source, 0);
    return out.handle >= 0;
}

void HudReleaseMaterial(HudMaterial& material)
{
    if (material.handle >= 0 && EngineMaterialManager::Initialised())
    {
        const EngineMaterial* m = EngineMaterialManager::Get(material.handle);
        // The texture handle is read before the material is unregistered, since it is found
        // through the material.
        TextureHandle t = m ? m->texture : nullptr;
        // The shared plain texture is not this material's to give back, so it is excluded.
        const bool own =
            material.nameIndex >= 0 && t && TextureHandleValid(t) && t != EngineTextureManager::NoTexture();
        EngineMaterialManager::UnRegister_Material(&material.handle);
        if (own && EngineTextureManager::Initialised())
            EngineTextureManager::UnRegister_Texture(&t);
    }
    // Makes a second release skip the block above.
    material.handle = -1;
}

void HudSetMaterialState(const HudMaterial& material, int blendMode, std::uint32_t colourWriteMask,
                         bool alphaBlend)
{
    EngineMaterial* m = EngineMaterialManager::Get(material.handle);
    if (!m)
        return;
    // The blend index fills the low five bits; the other bits of the word are kept.
    m->word2 = (m->word2 & ~31u) | static_cast<std::uint32_t>(blendMode & 31);
    m->destAlphaMode = 0;
    m->colourWriteOff = colourWriteMask;
    m->word1 |= 0x40u;
    m->word4 &= ~(1u << 2);
    if (alphaBlend)
        EngineMaterialManager::Set_AlphaBlend(material.handle, true);
}

void HudSetDrawView(std::uint32_t view)
{
    g_view = view;
}

std::uint32_t HudDrawView()
{
    return g_view;
}

Matrix44 HudTranslate(const Matrix44& parent, float x, float y, float z)
{
    Matrix44 t = Matrix44_Identity();
    // Translation sits in row 3, the same layout PositionOf reads. Put in front of the parent, the
    // offset is in the parent's units: 10 under a parent scaled by 2 moves the result by 20.
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    Matrix44 out;
    Matrix44_Multiply(t, parent, out);
    return out;
}
