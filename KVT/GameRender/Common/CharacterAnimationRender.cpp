/*
 * Keeps up to 40 character slots fed by events and, once per view, draws each visible one as a
 * skinned body with a shadow decal and a reflection decal. A load event makes a slot live and
 * requests its model and skeleton; Update looks up the head node once the skeleton has arrived,
 * and pose events overwrite the slot's stored pose. Render then culls by that pose, turns it into
 * the slot's matrices and queues the body, while the decals need only the pose and the model. The
 * matrices are shared with the front end's body draw, so each caller rebuilds them just before
 * drawing. Pose and unload events do nothing for a slot that is not live.
 */
#include "GameRender/Common/CharacterAnimationRender.h"

#include "CLI/CLINode.h"
#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "CLI/ConsoleOutput.h"
#include "Common/ByteOrder.h"
#include "Common/Colour.h"
#include "Common/Quat.h"
#include "Common/RenderMath.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/ModelImage.h"
#include "GameRender/Common/RenderMath.h"
#include "GameRender/Common/StadiumLights.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Platform/MaterialManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <cmath>
#include <xmmintrin.h>
#include <cstdio>
#include <cstring>

namespace
{

// Loading uses this value both as it is and squared, so a fresh slot has hiSize 0.3 and lodSize
// 0.09.
constexpr float kDefaultHiSize = 0.3f;
constexpr float kLevelSun = 0.001f; // below this the sun is on the horizon

// A null text becomes an empty name, and a text longer than 63 characters is cut so that the
// terminator still fits.
void CopyName(char (&out)[CharacterAnimationRender::kNameChars], const char* text)
{
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}

// Both coordinates go out as one 32-bit word with u in the low half, so each must fit in 16 bits
// or u would spill into t. For example u = 4096 and t = 4096 give 0x10001000.
void PutUv(EngineVertex& v, std::uint32_t u, std::uint32_t t)
{
    const std::uint32_t word = u | t << 16;
    std::memcpy(&v.u, &word, 4);
}

// Rows 0 to 2 carry the rotation and row 3 the position, the row-vector layout that BuildPalette
// also assumes. Setting the last element to 1 lets points pick up the translation when the matrix
// is multiplied on.
Matrix44 NodeMatrix(const PoseRenderNode& node)
{
    Matrix44 m;
    Quat_ToMatrix44(m, node.rotation);
    Matrix44_SetTranslation(m, node.position.x, node.position.y, node.position.z);
    m.m[3][3] = 1.0f;
    return m;
}

// The root index of a pose: its second counts word, or node 0 when that names no node.
std::uint32_t RootOf(const PoseRenderStateEvent& pose)
{
    // An empty pose also ends up at node 0, because no index is below a count of 0.
    return pose.radius < pose.nodeCount ? pose.radius : 0;
}

// Anim.LOD.HiSize [LOD_max]: sets every slot's level size, or prints slot 0's.
void HiSizeCommand(std::uintptr_t, int count, CLIValue* values)
{
    // An argument that is not a float matches neither branch, so the command then changes and
    // prints nothing. Slot 0 speaks for the rest only until another slot is loaded, since loading
    // puts that slot back to the default.
    if (count > 0 && values[0].tag == CLI_TAG_FLOAT)
        CharacterAnimationRender::SetHiSize(values[0].f);
    else if (count == 0)
        ConsoleOutput::Printf("HiSize = %f\n",
                              static_cast<double>(CharacterAnimationRender::Get().SlotAt(0).model.hiSize));
}

// Anim.MipmapBias [Bias]: stores the bias and applies it to every slot's model.
void MipmapBiasCommand(std::uintptr_t data, int count, CLIValue* values)
{
    // The data word is the command's own node, stored there by Init, which is how the printed line
    // gets the full name of the variable.
    CharacterAnimationRender& r = CharacterAnimationRender::Get();
    if (count > 0 && values[0].tag == CLI_TAG_FLOAT)
    {
        r.tuning.mipmapBias = values[0].f;
        for (int i = 0; i < CharacterAnimationRender::kSlots; ++i)
            ModelRender::ApplyMipBias(r.SlotAt(i).model, r.tuning.mipmapBias);
    }
    else if (count == 0)
    {
        char name[128];
        CLINode::GetFullName(reinterpret_cast<const CLINode*>(data), name, sizeof name);
        ConsoleOutput::Printf("%s = %f\n", name, static_cast<double>(r.tuning.mipmapBias));
    }
}

} // namespace

// The bytes are not copied, so the pointer is good only until the file is released. Pointer and
// size are stored even when the check fails; readers must therefore go by Arrived() and not by a
// non-null pointer. The null test comes first so that no image is checked over a null pointer.
void CharacterAnimationRender::SkeletonRequest::OnLoad(void* bytes, std::uint32_t length)
{
    data = bytes;
    size = length;
    // Only an image every reader can trust is kept; the file-type handler checks the same when
    // the animation side has registered it.
    std::string reason;
    m_arrived = bytes && SkeletonImage::Check({static_cast<const std::uint8_t*>(bytes), length}, &reason);
}

// Only forgets the bytes and frees nothing. The component also calls it by hand after releasing a
// file, so it has to stay harmless when run twice or on a request that never loaded.
bool CharacterAnimationRender::SkeletonRequest::OnUnload()
{
    m_arrived = false;
    data = nullptr;
    size = 0;
    return true;
}

CharacterAnimationRender& CharacterAnimationRender::Get()
{
    static CharacterAnimationRender instance;
    return instance;
}

// Level selection reads lodSize, the square of hiSize, so the two must change together: a size of
// 0.5 stores 0.25. The value reaches the slots as they are now, and a later load event sets its
// slot back to the default.
void CharacterAnimationRender::SetHiSize(float size)
{
    for (Slot& s : Get().m_slots)
    {
        s.model.hiSize = size;
        s.model.lodSize = size * size;
    }
}

// The tuning is reset before its fields are registered. The registry is handed the addresses of
// those fields, so the component must not move or go away while the variables exist; the static
// instance in Get ensures that.
void CharacterAnimationRender::Init(IMemory* heap)
{
    m_heap = heap;
    tuning = Tuning{};
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* anim = r.AddRoot("Anim", 0, nullptr);
    CLINode* lod = r.AddNode(anim, "LOD", 0, nullptr);
    CLINode* hi = r.AddNode(lod, "HiSize", 0, HiSizeCommand);
    r.AddArgument(hi, "LOD_max", CLI_PARAM_FLOAT, true);
    CLINode* bias = r.AddNode(anim, "MipmapBias", 0, nullptr);
    r.SetCallbacks(bias, MipmapBiasCommand, nullptr);
    // MipmapBiasCommand casts this word back to a node, so it must be the node itself and must be
    // set before the command can run.
    bias->data = reinterpret_cast<std::uintptr_t>(bias);
    r.AddArgument(bias, "Bias", CLI_PARAM_FLOAT, true);
    CLINode* stream = r.AddVariable(anim, "StreamBufferSize", &tuning.streamBufferSize, CLIVarInt);
    r.AddArgument(stream, "Value", CLI_PARAM_INT, true);
    CLINode* sun = r.AddVariable(anim, "ShadowSun", &tuning.shadowSun, CLIVarBool);
    r.AddArgument(sun, "Value", CLI_PARAM_BOOL, true);
    // Pairs each float variable with its storage, so that one loop registers them all alike under
    // "Anim" with an optional-style "Value" argument.
    struct Variable
    {
        const char* name;
        float* storage;
    };
    const Variable floats[] = {{"ShadowScale", &tuning.shadowScale},
                               {"ReflectionScale", &tuning.reflectionScale},
                               {"ShadowHeight", &tuning.shadowHeight},
                               {"ShadowHeightFloor", &tuning.shadowHeightFloor},
                               {"ShadowHeightCeiling", &tuning.shadowHeightCeiling},
                               {"ReflectionHeightMin", &tuning.reflectionHeightMin}};
    for (const Variable& v : floats)
        r.AddArgument(r.AddVariable(anim, v.name, v.storage, CLIVarFloat), "Value", CLI_PARAM_FLOAT, true);
}

// Slots start out not live, so poses are ignored until a load event arrives for them. The textures
// are registered before the materials because each material is built on its texture handle.
void CharacterAnimationRender::Subscribe()
{
    // The category is given back as it was found (the pointer itself).
    const char* category = ResourceManager::CurrentCategory();
    Router::Subscribe<EntityLoadEvent>(this, &CharacterAnimationRender::OnLoad);
    Router::Subscribe<EntityUnloadEvent>(this, &CharacterAnimationRender::OnUnload);
    Router::Subscribe<PoseRenderStateEvent>(this, &CharacterAnimationRender::OnPose);
    Router::Subscribe<CharacterDrawControlEvent>(this, &CharacterAnimationRender::OnDrawControl);
    for (Slot& s : m_slots)
    {
        s.state = 0;
        s.visible = s.frontEndPose = s.skipOnce = 0;
        s.drawn = 0;
    }
    // The category is global state of the resource manager. It is switched here for the two decal
    // textures and put back at the end, so every path out of this function has to restore it.
    ResourceManager::SetCategory("fx");
    EngineTextureManager::Set_Context("");
    m_shadowTexture = EngineTextureManager::Register_Texture("FX_Player_Shadow", 0xC0000);
    m_shadow = EngineMaterialManager::Register_Material(
        m_shadowTexture, 9, 0, "GameRender\\Common\\CharacterAnimationRender", __LINE__);
    m_reflectionTexture = EngineTextureManager::Register_Texture("FX_Player_Reflection", 0xC0000);
    m_reflection = EngineMaterialManager::Register_Material(
        m_reflectionTexture, 1, 0, "GameRender\\Common\\CharacterAnimationRender", __LINE__);
    for (std::int16_t m : {m_shadow, m_reflection})
    {
        EngineMaterialManager::Set_BlendMode(m, 3);
        EngineMaterialManager::Set_AlphaBlend(m, true);
    }
    // The shadow: no alpha test, depth compare "always"; the reflection alpha-tested at 1.
    EngineMaterialManager::Set_DepthAlphaState(m_shadow, false, 0, 0, 0, false, false, true, 1);
    EngineMaterialManager::Set_DepthAlphaState(m_reflection, true, 5, 1, 0, false, false, true, 2);
    // The two materials get opposite values of the same bit: cleared for the shadow, set for the
    // reflection. The lookup can give null, in which case the bit is left alone.
    if (EngineMaterial* m = EngineMaterialManager::Get(m_shadow))
        m->word4 &= ~0x4u;
    if (EngineMaterial* m = EngineMaterialManager::Get(m_reflection))
        m->word4 |= 0x4u;
    ResourceManager::SetCategory(category);
}

// Subscriptions go first, so no event can start a new request in a slot that is being emptied.
// Materials are unregistered before the textures they were built on.
void CharacterAnimationRender::Unsubscribe()
{
    Router::UnsubscribeObjectFromAll(this);
    // The slots' requests go with the subscriptions, so nothing stays requested past a stop.
    for (Slot& s : m_slots)
    {
        if (s.skeleton.active)
            ResourceManager::ReleaseFile(&s.skeleton);
        // The request is reset by hand whether or not a file was held, so the slot keeps no
        // pointer into released bytes.
        s.skeleton.active = false;
        s.skeleton.OnUnload();
        ModelRender::ReleaseRequest(&s.model);
        s.model.Unload();
        s.state = 0;
        s.visible = 0;
    }
    // The handles are tested because -1 marks a material that was never registered; the textures
    // use null in the same way.
    for (std::int16_t* m : {&m_shadow, &m_reflection})
        if (*m != -1)
            EngineMaterialManager::UnRegister_Material(m);
    m_shadow = m_reflection = -1;
    for (TextureHandle* t : {&m_shadowTexture, &m_reflectionTexture})
        if (*t)
            EngineTextureManager::UnRegister_Texture(t);
    m_shadowTexture = m_reflectionTexture = nullptr;
}

// Puts a character into the slot named by the event. It may come for a slot that is already live,
// so the previous skeleton is released before the new one is requested. Events with a file count
// other than 2 or an index of 40 or more are ignored.
void CharacterAnimationRender::OnLoad(EntityLoadEvent* e)
{
    if (e->fileCount != 2 || e->descIndex >= kSlots)
        return;
    Slot& s = m_slots[e->descIndex];
    s.state = 2;
    CopyName(s.modelCategory, e->folder);
    CopyName(s.modelName, e->modelName);
    CopyName(s.skeletonCategory, e->text1);
    CopyName(s.skeletonFile, e->skeletonFile);
    CopyName(s.teamCode, e->label);
    const std::uint32_t flags = std::strcmp(s.teamCode, "OSRICTAL") == 0 ? 35 : 11;
    ModelRender::LoadModel(flags, s.modelName, &s.model, s.modelCategory,
                           static_cast<std::int32_t>(e->descIndex));
    if (s.skeleton.active)
        ResourceManager::ReleaseFile(&s.skeleton);
    // Clearing the arrival flag and the node count together stops BuildMatrices from matching a
    // new pose against the old skeleton. The matrices then stay as they were until Update has
    // counted the new nodes.
    s.skeleton.active = false;
    s.skeleton.OnUnload();
    s.skeletonNodes = 0;
    // Without a skeleton file nothing is requested, so the skeleton never arrives and DrawSkinned
    // refuses the body. The decals can still be drawn, as they do not use the skeleton.
    if (s.skeletonFile[0])
    {
        ResourceManager::SubmitRequest(&s.skeleton, s.skeletonCategory, s.skeletonFile);
        s.skeleton.active = true;
    }
    s.model.hiSize = kDefaultHiSize;
    s.model.lodSize = kDefaultHiSize * kDefaultHiSize;
    // The value -2 asks Update to look for the head again, since a node index found in the
    // previous skeleton means nothing in the new one.
    s.head = -2;
}

// The state test makes a second unload of the same slot do nothing. Visibility is cleared as well,
// because Render tests that and not the state.
void CharacterAnimationRender::OnUnload(EntityUnloadEvent* e)
{
    if (e->descIndex >= kSlots || m_slots[e->descIndex].state != 2)
        return;
    Slot& s = m_slots[e->descIndex];
    s.visible = 0;
    s.state = 0;
    if (s.skeleton.active)
        ResourceManager::ReleaseFile(&s.skeleton);
    s.skeleton.active = false;
    s.skeleton.OnUnload();
    ModelRender::ReleaseRequest(&s.model);
    s.model.Unload();
}

// Copies the event field by field into the slot, so drawing does not depend on the event staying
// alive. Only the counted nodes and weights are copied; entries past the counts keep older values
// and must not be read.
void CharacterAnimationRender::OnPose(PoseRenderStateEvent* e)
{
    if (e->actorId >= kSlots || m_slots[e->actorId].state != 2)
        return;
    Slot& s = m_slots[e->actorId];
    PoseRenderStateEvent& p = s.pose;
    // The front end may raise pose records too: counts are clamped here before any copy.
    const std::uint32_t nodes = e->nodeCount < kNodes ? e->nodeCount : kNodes;
    // The weight count is signed, so both ends are clamped: -3 becomes 0, and a count above
    // kWeights becomes kWeights.
    const std::int32_t weights =
        e->weightCount < 0 ? 0 : (e->weightCount > kWeights ? kWeights : e->weightCount);
    for (std::uint32_t i = 0; i < nodes; ++i)
        p.nodes[i] = e->nodes[i];
    p.box = e->box;
    p.nodeCount = nodes;
    // This is taken over unclamped. RootOf compares it with the clamped node count whenever it is
    // used, so a value out of range falls back to node 0.
    p.radius = e->radius;
    p.weightCount = weights;
    p.playbackFactor = e->playbackFactor;
    p.actorId = e->actorId;
    p.visible = e->visible;
    for (std::int32_t j = 0; j < weights; ++j)
        p.weights[j] = e->weights[j];
    s.visible = e->visible;
}

// An id of -1 addresses every slot, and an id that matches no slot changes nothing. The front end
// flag stays until another event changes it, whereas the skip flag is used up by the next Render.
void CharacterAnimationRender::OnDrawControl(CharacterDrawControlEvent* e)
{
    for (int i = 0; i < kSlots; ++i)
        if (e->id == -1 || e->id == i)
        {
            m_slots[i].frontEndPose = e->frontEndPose;
            m_slots[i].skipOnce = e->skipOnce;
        }
}

// Returns the index stored in the record named "Head", which BuildMatrices uses as an index into
// the pose's nodes. The result is -1 when there is no tree or no such node, which differs from -2
// so that Update does not search again.
std::int32_t CharacterAnimationRender::FindHead(const Slot& slot)
{
    const SkeletonImage image({static_cast<const std::uint8_t*>(slot.skeleton.data), slot.skeleton.size});
    if (!image.HasTree())
        return -1;
    // Depth first from the root, children before siblings, by exact name; the checked image has
    // at most 40 records and none reached twice, so the walk is bounded.
    std::uint32_t stack[2 * SkeletonImage::kMaxNodes + 2];
    int top = 0;
    stack[top++] = image.RootOffset();
    while (top > 0)
    {
        const std::uint32_t at = stack[--top];
        SkeletonImage::Record r;
        // Offset 0 stands for a missing child or sibling. Such links are pushed without a test and
        // dropped here.
        if (at == 0 || !image.ReadRecord(at, &r))
            continue;
        if (std::strcmp(image.NameAt(r.name), "Head") == 0)
            return static_cast<std::int32_t>(r.index);
        if (top + 2 > static_cast<int>(sizeof stack / sizeof stack[0]))
            break;
        // The stack gives back the last entry first, so pushing the sibling before the child makes
        // the walk go down before it goes across.
        stack[top++] = r.nextSibling;
        stack[top++] = r.firstChild;
    }
    return -1;
}

// Does its work once per loaded skeleton: FindHead replaces -2 with an index or -1, and the slot
// is passed over from then on. The node count stored here is what later allows BuildMatrices to
// accept a pose.
void CharacterAnimationRender::Update(RenderViewSet*, const std::uint64_t*)
{
    for (Slot& s : m_slots)
    {
        if (s.head != -2 || !s.skeleton.Arrived())
            continue;
        const SkeletonImage image({static_cast<const std::uint8_t*>(s.skeleton.data), s.skeleton.size});
        s.skeletonNodes = image.HasTree() ? image.NodeCount() : 0;
        s.head = FindHead(s);
    }
}

// The drawn flag and both alphas are cleared first, so they describe this pass alone even for
// slots that are passed over. A null view draws nothing but still clears them.
void CharacterAnimationRender::Render(RenderView* view, const std::uint64_t*)
{
    for (Slot& s : m_slots)
    {
        s.drawn = 0;
        s.shadowAlpha = s.reflectionAlpha = kNotDrawn;
        if (view && s.visible && s.model.Loaded() && !s.skipOnce)
        {
            // Records that the slot was handed to DrawCharacter, not that a body was queued; the
            // body may still be culled there.
            s.drawn = 1;
            DrawCharacter(*view, s);
        }
        // Cleared for every slot, drawn or not, so a skip request affects one pass and does not
        // wait for the character to become visible.
        s.skipOnce = 0;
    }
}

// Expects unit quaternions, because the doubled products give a pure rotation only then. For a
// quarter turn about z, q.z and q.w are both about 0.7071, so zz = 1 and wz = 1; the first row
// becomes (0, -1, 0) and the stored result is minus the camera's second row. Loads and stores are
// unaligned, so the matrices need no special alignment.
void CharacterAnimationRender::BuildPalette(const PoseRenderStateEvent& pose, std::uint32_t count,
                                            const Matrix44& camera, Matrix44* palette)
{
    // The node matrix is a rotation with a translation row, so each row of its product with the
    // camera is a sum of three camera rows (and the camera's translation for the last row), four
    // lanes at a time.
    const __m128 c0 = _mm_loadu_ps(camera.m[0]);
    const __m128 c1 = _mm_loadu_ps(camera.m[1]);
    const __m128 c2 = _mm_loadu_ps(camera.m[2]);
    const __m128 c3 = _mm_loadu_ps(camera.m[3]);
    const auto row = [&](float a, float b, float c)
    {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a), c0), _mm_mul_ps(_mm_set1_ps(b), c1)),
                          _mm_mul_ps(_mm_set1_ps(c), c2));
    };
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const Quat q = pose.nodes[i].rotation;
        const Vec4 p = pose.nodes[i].position;
        const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
        const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
        const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
        const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
        auto& o = palette[i].m;
        _mm_storeu_ps(o[0], row(1.0f - (yy + zz), xy - wz, xz + wy));
        _mm_storeu_ps(o[1], row(xy + wz, 1.0f - (xx + zz), yz - wx));
        _mm_storeu_ps(o[2], row(xz - wy, yz + wx, 1.0f - (xx + yy)));
        // Only the translation row adds the camera's own translation, since only that row has 1 as
        // its fourth element; the rotation rows have 0 there.
        _mm_storeu_ps(o[3], _mm_add_ps(row(p.x, p.y, p.z), c3));
    }
}

// Turns the stored pose into the slot's matrices. The camera goes into the palette only; root and
// head stay without it, because DrawCharacter uses them to place the lights and the point that
// level of detail is measured from.
void CharacterAnimationRender::BuildMatrices(Slot& s, const Matrix44& camera)
{
    const PoseRenderStateEvent& p = s.pose;
    // The palette keeps its contents unless the skeleton is there and matches the pose.
    if (!s.visible || !s.skeleton.Arrived() || s.skeletonNodes == 0 || s.skeletonNodes != p.nodeCount)
        return;
    Matrices& m = s.matrices;
    const std::uint32_t root = RootOf(p);
    m.root = NodeMatrix(p.nodes[root]);
    // A head index beyond this pose's nodes is not followed, and the head matrix then keeps its
    // earlier value.
    if (s.head >= 0 && static_cast<std::uint32_t>(s.head) < p.nodeCount)
        m.head = NodeMatrix(p.nodes[s.head]);
    BuildPalette(p, p.nodeCount, camera, m.palette);
    m.bounds = p.box;
    m.nodeCount = p.nodeCount;
    m.rootIndex = root;
    m.lighting = p.playbackFactor;
    m.weightCount = p.weightCount;
    for (std::int32_t j = 0; j < p.weightCount; ++j)
        m.weights[j] = p.weights[j];
}

// Moves from p along the sun direction until the plane is reached. With p = (0, 2.1, 0), height
// 0.1 and sun (0.5, -1, 0), h is 2 and x = 0 - 0.5 * 2 / -1 = 1, so the shadow lands one unit to
// the side.
Vec4 CharacterAnimationRender::ShadowPosition(const Vec4& p, float height, const Vec4& sun, bool alongSun)
{
    // A sun on the horizon would cast the shadow to infinity: it falls straight down instead.
    if (!alongSun || !(std::fabs(sun.y) >= kLevelSun))
        return Vec4{p.x, height, p.z, 0.0f};
    const float h = p.y - height;
    return Vec4{p.x - sun.x * h / sun.y, height, p.z - sun.z * h / sun.y, 0.0f};
}

void CharacterAnimationRender::DrawCharacter(const RenderView& view, Slot& s)
{
    if (!s.visible || !s.model.Loaded())
        return;
    const PoseRenderStateEvent& p = s.pose;
    const PoseRenderNode& rootNode = p.nodes[RootOf(p)];
    const Matrix44 m = NodeMatrix(rootNode);
    Matrix44 cull;
    // The box is in the root node's space, so the root matrix comes before the view projection.
    // BoxVisible is given no matrix and depends on the one set here, so the two calls must stay in
    // this order.
    Matrix44_Multiply(m, view.viewProjection, cull);
    SetCullingMatrix(cull);
    std::uint32_t clip = 0;
    // A front end pose skips the box test, and its palette is built with the identity in place of
    // the view matrix.
    const bool inView = s.frontEndPose || BoxVisible(p.box, clip);
    if (inView)
    {
        BuildMatrices(s, s.frontEndPose ? Matrix44_Identity() : view.view);
        Vec4 centre;
        // Level of detail is measured from the head when there is one, transforming the origin to
        // get the head's position. Otherwise the centre of the bounds is carried through the root
        // matrix.
        if (s.head < 0)
        {
            const Vec4 c = AABox_Centre(s.matrices.bounds);
            centre = Matrix44_TransformPoint(s.matrices.root, c.x, c.y, c.z);
        }
        else
            centre = Matrix44_TransformPoint(s.matrices.head, 0.0f, 0.0f, 0.0f);
        LightSet lights{};
        const bool lit = StadiumLights::Get().Enabled();
        if (lit)
        {
            // Uses the root and bounds that BuildMatrices has just stored, so it must come after
            // that call. The pose's lighting factor is written afterwards so that filling the
            // light set cannot overwrite it.
            StadiumLights::Get().SetLightsForDraw(s.matrices.root, s.matrices.bounds, lights);
            lights.ambient[3] = s.matrices.lighting; // word 15 of the light set
        }
        DrawSkinned(s, view.world, s.matrices.root, view.camera, lit ? &lights : nullptr, &centre, 0);
    }
    // Decals, for characters outside the view too.
    const Vec4& at = rootNode.position;
    const Vec4 forward{m.m[2][0], m.m[2][1], m.m[2][2], m.m[2][3]};
    const float radius = ModelRender::GetRadius(s.model);
    // Height of the root above the decal plane. Both decals are decided and faded by it: with the
    // default tuning and h = 10 the shadow has alpha 1 - 10 / 40 = 0.75 and the reflection (10 -
    // 0.5) / 40 = 0.2375, so both are drawn.
    const float h = at.y - tuning.shadowHeight;
    if (h > tuning.shadowHeightFloor)
    {
        s.shadowAlpha = h < tuning.shadowHeightCeiling ? 1.0f - h / tuning.shadowHeightCeiling : 0.0f;
        const Vec4& sun = StadiumLights::Get().List().directional[StadiumLights::kSun].direction;
        s.shadowAt = ShadowPosition(at, tuning.shadowHeight, sun, tuning.shadowSun != 0);
        DrawDecal(view, m_shadow, s.shadowAlpha, s.shadowAt, forward, radius * tuning.shadowScale);
    }
    if (h > tuning.reflectionHeightMin)
    {
        s.reflectionAlpha = h < tuning.shadowHeightCeiling
                                ? (h - tuning.reflectionHeightMin) / tuning.shadowHeightCeiling
                                : 1.0f;
        // Places the decal as far below the plane as the root is above it. With the plane at 0.1
        // and the root at 2.1, h is 2 and the decal lies at -1.9.
        const Vec4 mirrored{at.x, tuning.shadowHeight - h, at.z, 0.0f};
        DrawDecal(view, m_reflection, s.reflectionAlpha, mirrored, forward, radius * tuning.reflectionScale);
    }
}

// Builds a flat square around the centre, turned to the character's heading, with s as half its
// side. If the direction has no horizontal part, both axes are zero and the square shrinks to a
// point; the length test is there to avoid dividing by zero.
void CharacterAnimationRender::DrawDecal(const RenderView& view, std::int16_t material, float alpha,
                                         const Vec4& centre, const Vec4& direction, float s)
{
    Vec4 f{direction.x, 0.0f, direction.z, 0.0f};
    const float len = std::sqrt(f.x * f.x + f.z * f.z);
    f = len > 0.0f ? Vec4{f.x / len, 0.0f, f.z / len, 0.0f} : Vec4{};
    // The heading turned by a quarter in the ground plane: f = (0, 0, 1) gives g = (1, 0, 0).
    const Vec4 g{f.z, 0.0f, -f.x, 0.0f};
    EngineVertex v[4] = {};
    for (int k = 0; k < 4; ++k)
    {
        // The two low bits of k pick the corner. With s = 1 and the heading along z, k = 0 to 3
        // give (-1, -1), (1, -1), (-1, 1) and (1, 1) in x and z, the zigzag order a strip of four
        // needs.
        const float u = static_cast<float>(k & 1), w = static_cast<float>((k & 2) / 2);
        v[k].x = centre.x + s * (2.0f * u - 1.0f) * g.x + s * (2.0f * w - 1.0f) * f.x;
        v[k].y = centre.y;
        v[k].z = centre.z + s * (2.0f * u - 1.0f) * g.z + s * (2.0f * w - 1.0f) * f.z;
        PutUv(v[k], (k & 1) * 4096u, ((k & 2) / 2) * 4096u);
    }
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kEnginePosition | kEnginePackedTexCoords);
    Scene::DrawStrip(b, 4, v, 0);
    Scene::CommitVertices();
    // The builder may come back without a primitive, and then no draw record is added.
    if (b.primitive)
        Scene::AddDrawRecordColour(material, b.primitive, view.frameView, PackColour(1.0f, 1.0f, 1.0f, alpha),
                                   kRecordFlags);
}

// Decides first whether any target counts and only then starts a blend, so primitives without an
// active target cost no blend work. Every exit gives a usable primitive, either the blended one or
// the image's own.
const Primitive* CharacterAnimationRender::MorphedVertices(const ModelImage& image,
                                                           const ModelImagePrimitive& primitive,
                                                           const float* weights, std::int32_t weightCount)
{
    constexpr float kLeastWeight = 0.01f;
    constexpr std::size_t kEntryBytes = 8;
    const std::span<const std::uint8_t> entries = primitive.morphTargets;
    // Each target entry takes 8 bytes: a little-endian file offset followed by a length. Trailing
    // bytes that do not fill an entry are ignored.
    const std::size_t targets = entries.size() / kEntryBytes;
    if (!PCDisplay::Screen().blendShapes || targets == 0 || !weights || weightCount <= 0)
        return &primitive.draw;
    const std::int32_t count = weightCount < kWeights ? weightCount : kWeights;
    // Target t's data (null when it has none) and its weight (0 past the pose's weights).
    auto target = [&](std::size_t t, std::uint32_t* length, float* weight) -> const std::uint32_t*
    {
        const std::uint32_t at = LoadLE32(entries.data() + t * kEntryBytes);
        *length = LoadLE32(entries.data() + t * kEntryBytes + 4);
        // Weights are shared by the whole model, and each primitive starts at its own first index:
        // with firstWeight 3, target 2 reads weights[5]. The bound is the clamped count, so stale
        // weights behind it are never read.
        const std::size_t index = std::size_t{primitive.firstWeight} + t;
        *weight = index < static_cast<std::size_t>(count) ? weights[index] : 0.0f;
        // The model handler checked every target's data against the file.
        return at != 0 ? reinterpret_cast<const std::uint32_t*>(image.file + at) : nullptr;
    };
    bool any = false;
    for (std::size_t t = 0; t < targets && !any; ++t)
    {
        std::uint32_t length;
        float weight;
        // The call must stand before the comparison, because it is what fills in the weight.
        any = target(t, &length, &weight) && weight > kLeastWeight;
    }
    if (!any || !Scene::BeginBlendShape(&primitive.draw, true, true))
        return &primitive.draw;
    for (std::size_t t = 0; t < targets; ++t)
    {
        std::uint32_t length;
        float weight;
        if (const std::uint32_t* data = target(t, &length, &weight); data && weight > kLeastWeight)
            Scene::AddBlendShapeTarget(data, length, weight);
    }
    const Primitive* morphed = Scene::EndBlendShape();
    return morphed ? morphed : &primitive.draw;
}

// Walks groups, then the primitives of the chosen level, and culls each primitive by its own box.
// A return of true means that the model and skeleton were there, not that something was queued,
// since every primitive may have been culled.
bool CharacterAnimationRender::DrawSkinned(const Slot& s, const Matrix44& base, const Matrix44& object,
                                           const RenderCamera& camera, const LightSet* lights,
                                           const Vec4* centre, std::uint32_t extraFlags)
{
    const ModelInstance& model = s.model;
    if (!model.Loaded() || !model.image || !s.skeleton.Arrived())
        return false;
    const Matrices& mx = s.matrices;
    const ModelImage& image = *model.image;
    GropersComponent& gropers = GropersComponent::Get();
    Vec4 at;
    if (centre)
        at = *centre;
    else
    {
        const Vec4 c = AABox_Centre(mx.bounds);
        at = Matrix44_TransformPoint(object, c.x, c.y, c.z);
    }
    Matrix44 culling;
    Matrix44_Multiply(object, CurrentViewProjection(), culling);
    const Matrix44* arena = nullptr;
    for (std::uint32_t g = 0; g < image.groupCount; ++g)
    {
        const ModelImageGroup& group = image.groups[g];
        const std::uint32_t lod = model.lodCount <= 1 ? 0
                                                      : SelectLodIndex(camera, model.lodCount, at,
                                                                       model.sizeMeasure, model.lodSize);
        // Groups can have fewer levels than the model. A group with two levels is left out
        // entirely when level 2 is chosen; no coarser or finer level takes its place.
        if (lod >= group.lodCount)
            continue;
        const ModelImageLod& entry = group.lods[lod];
        for (std::uint32_t p = 0; p < entry.primitiveCount; ++p)
        {
            const ModelImagePrimitive& prim = entry.primitives[p];
            std::uint32_t mask = kClipAll;
            const std::uint32_t any = BoxClipCodes(culling, prim.box, mask);
            if (mask != 0)
                continue;
            // Bit 16 is passed on only when the box raised no clip code apart from the far
            // plane's.
            const std::uint32_t clip = (any & (kClipAll & ~kClipFar)) == 0 ? 16u : 0u;
            // The matrix, with the lights if there are any, is pushed when the first primitive
            // passes culling and then shared by the rest, so a fully culled body pushes nothing.
            if (!arena)
            {
                arena = lights ? Scene::PushMatrixAndLights(base, *lights) : Scene::PushMatrix(base);
                if (!arena)
                    return true;
            }
            // Handle 0 is used when the primitive's material index is out of range or the model
            // has no handles.
            const std::uint16_t handle =
                prim.material < image.materialCount && model.handles ? model.handles[prim.material] : 0;
            const Primitive* vertices = MorphedVertices(image, prim, mx.weights, mx.weightCount);
            gropers.DrawSkinnedMesh(handle, vertices, arena, mx.palette, mx.nodeCount,
                                    prim.skinning.empty() ? nullptr : prim.skinning.data(),
                                    (prim.flags & 0x20u) | clip | extraFlags);
        }
    }
    return true;
}

// Rebuilds the slot's matrices with the identity camera, replacing what the game view left there;
// base and object then place the body in the caller's view. With no centre given, level of detail
// is measured from the middle of the bounds carried through object.
bool CharacterAnimationRender::DrawCharacterBody(int slot, const Matrix44& base, const Matrix44& object,
                                                 const RenderCamera& camera, const LightSet& lights,
                                                 std::uint32_t extraFlags)
{
    if (slot < 0 || slot >= kSlots)
        return false;
    Slot& s = m_slots[slot];
    if (!s.visible || !s.model.Loaded())
        return false;
    BuildMatrices(s, Matrix44_Identity());
    return DrawSkinned(s, base, object, camera, &lights, nullptr, extraFlags);
}
