/*
 * Drives the game's render system and bridge from a text script, or loads a single model file, and
 * prints what comes out as text. Run parses and checks all script lines before it opens a Session,
 * then Perform turns each line into events, direct calls or changed session state. A frame line
 * updates the bridge and then the render system; the Listener turns the bridge's events into text,
 * which PrintFrame prints and clears. The Session holds the records that events carry or point to,
 * so it must live as long as the lines run, and its destructor tears the systems down.
 */
#include "RenderTool.h"

#include "DrawDevice.h"

#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "Common/CameraView.h"
#include "Core/GameServices.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/BallRender.h"
#include "GameRender/Common/BoostPowerUpRender.h"
#include "GameRender/Common/CharacterAnimationRender.h"
#include "GameRender/Common/DofRender.h"
#include "GameRender/Common/FadeRender.h"
#include "GameRender/Common/GameRender.h"
#include "GameRender/Common/LoadScreenRender.h"
#include "GameRender/Common/LensFlareRender.h"
#include "GameRender/Common/ModelFileTypes.h"
#include "GameRender/Common/ModelRender.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "GameRender/Common/RenderBridge.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "EventSystem/AnimCueEvents.h"
#include "GameRender/Common/StadiumLights.h"
#include "Host/Files.h"
#include "Host/Null/NullGfx.h"
#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"
#include "Host/Null/NullWindow.h"
#include "Memory/HeapManager.h"
#include "CLI/CLIVariables.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "GameRender/Common/RenderMath.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <bit>
#include <cerrno>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// One script line split by Parse. Words without an equals sign go to args in order, the others to
// keys, where a repeated key keeps its last value. For cmd the remaining text is kept whole in
// rest, and args and keys stay empty.
struct Line
{
    std::string word;
    std::vector<std::string> args;
    std::map<std::string, std::string> keys;
    std::string rest; // after "cmd" and "loadscreen 1"
};

// The limit of 3.0e38 lies below the largest float, so the cast cannot go out of range, which
// would be undefined. out is left alone on failure.
bool Float(const std::string& text, float& out)
{
    double d = 0.0;
    if (!tool::ParseDouble(text, &d) || d > 3.0e38 || d < -3.0e38)
        return false;
    out = static_cast<float>(d);
    return true;
}

// Splits at the commas and wants exactly three parts. A trailing comma adds no part, so "1,2,3,"
// still reads as three. out is written only once all parts have parsed, and its w is 0.
bool Vector(const std::string& text, Vec4& out)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string p; std::getline(in, p, ',');)
        parts.push_back(p);
    float v[3];
    if (parts.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!Float(parts[i], v[i]))
            return false;
    out = Vec4{v[0], v[1], v[2], 0.0f};
    return true;
}

// Reads x, y, z, w in that order and stores them as given, without normalising; 0,0,0,1 is the
// identity used elsewhere in the tool.
bool Quaternion(const std::string& text, Quat& out)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string p; std::getline(in, p, ',');)
        parts.push_back(p);
    float v[4];
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!Float(parts[i], v[i]))
            return false;
    out = Quat{v[0], v[1], v[2], v[3]};
    return true;
}

bool Unsigned(const std::string& text, std::uint64_t max, std::uint64_t& out)
{
    // The test against max >> 4 comes before the multiplication, so v cannot overflow. With max
    // 255, "0xFF" reaches 15 and then 255, while "0x1FF" stands at 31 before its last digit and is
    // refused. The final comparison is still needed for a max such as 3, where "0x5" gets through
    // the loop. out is meaningful only when the result is true.
    if (text.size() > 2 && (text[0] == '0') && (text[1] == 'x' || text[1] == 'X'))
    {
        std::uint64_t v = 0;
        for (std::size_t i = 2; i < text.size(); ++i)
        {
            const char c = text[i];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0 || v > (max >> 4))
                return false;
            v = v * 16 + static_cast<std::uint64_t>(d);
        }
        out = v;
        return v <= max;
    }
    return tool::ParseUnsigned(text, max, &out);
}

// The words of each line and the keys they take.
struct Form
{
    const char* word;
    // Bounds on the words without an equals sign; Parse refuses a line outside them, so Check and
    // Perform can index args up to minArgs without testing.
    int minArgs, maxArgs;
    // The accepted key names, separated by single spaces, which Parse relies on when it searches
    // for a whole name.
    const char* keys;
};

// Parse refuses any word that has no row here. A new word also needs a branch in Perform or one of
// its helpers, since a word that no branch knows does nothing there, and value checks in Check.
// The counts in the cmd row are not used, because Parse returns for cmd before it reaches them.
const Form kForms[] = {
    {"tick", 1, 1, ""},
    {"gametime", 1, 1, ""},
    {"view", 1, 1, "pos look up fovv near far focus cut"},
    {"config", 3, 3, ""},
    {"ball", 1, 1, "kind key disp pos quat held visible glow"},
    {"hoop", 1, 1, "pos colour visible"},
    {"pose", 1, 1, "count weights x y visible"},
    {"fade", 3, 3, ""},
    {"pause", 1, 1, ""},
    {"loadscreen", 1, 2, ""},
    {"cmd", 0, 0, ""},
    {"datastore", 2, 2, ""},
    {"frame", 1, 1, ""},
    {"chase", 1, 1, ""},
    {"playreset", 0, 0, ""},
    {"powerup", 1, 1, "pos axis active kind"},
    {"drawcontrol", 3, 3, ""},
    {"dof", 0, 0, "fovh near focus on"},
    {"spawn", 1, 1, "count category model skeleton skelcat team"},
    {"remove", 1, 1, ""},
    {"mount", 2, 2, ""},
    {"trigger", 2, 2, ""},
    {"lightset", 0, 0, "pos yaw"},
    {"goalhoop", 1, 1, ""},
    {"targethoop", 1, 1, ""},
    {"resume", 0, 0, ""},
    {"cutscene", 1, 1, ""},
    {"target", 1, 1, "pos quat active state dir timer progress"},
};

const Form* FindForm(const std::string& w)
{
    for (const Form& f : kForms)
        if (w == f.word)
            return &f;
    return nullptr;
}

bool Parse(const std::string& text, Line& out, std::string& reason)
{
    std::stringstream in(text);
    in >> out.word;
    const Form* form = FindForm(out.word);
    if (!form)
    {
        reason = "unknown word '" + out.word + "'";
        return false;
    }
    if (out.word == "cmd")
    {
        // Takes everything after the word itself, equals signs included, and drops only the
        // leading blanks. The caller has already cut the text at any '#'.
        const std::size_t at = text.find("cmd");
        out.rest = text.substr(at + 3);
        const std::size_t first = out.rest.find_first_not_of(" \t");
        out.rest = first == std::string::npos ? "" : out.rest.substr(first);
        if (out.rest.empty())
        {
            reason = "cmd wants a command line";
            return false;
        }
        return true;
    }
    for (std::string w; in >> w;)
    {
        // The split is at the first equals sign, so a value may contain more of them.
        const std::size_t eq = w.find('=');
        if (eq == std::string::npos)
            out.args.push_back(w);
        else
        {
            const std::string key = w.substr(0, eq);
            // The spaces padded around the list and the key make this a whole-name match: "fov" is
            // not accepted where only "fovv" is listed.
            if (std::string(" ") + form->keys + " " == std::string(" ") + form->keys + " " &&
                (std::string(" ") + form->keys + " ").find(" " + key + " ") == std::string::npos)
            {
                reason = out.word + " takes no " + key + "=";
                return false;
            }
            out.keys[key] = w.substr(eq + 1);
        }
    }
    const int n = static_cast<int>(out.args.size());
    if (n < form->minArgs || n > form->maxArgs)
    {
        reason =
            out.word + " wants " + std::to_string(form->minArgs) + " value" + (form->minArgs == 1 ? "" : "s");
        return false;
    }
    return true;
}

// A DataStoreService kept in a map, so no pool memory is needed and Open ignores its arguments. A
// field that was never set reads as 0, and the element index is ignored. The fade's suppress field
// exists from the start with the value 0. The map is public because datastore lines write to it
// directly.
class ToolStore final : public DataStoreService
{
public:
    std::uint32_t Open(void*, std::uint32_t) override { return 0; }
    using DataStoreService::SetU32;
    // The using-declaration above keeps the base's other SetU32 overloads visible, which this
    // override would otherwise hide.
    void SetU32(std::uint32_t id, std::uint32_t value) override { fields[id] = value; }
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t) override
    {
        const auto it = fields.find(id);
        return it == fields.end() ? 0 : it->second;
    }
    bool HasField(std::uint32_t id) override { return fields.count(id) != 0; }
    void Close() override {}
    std::map<std::uint32_t, std::uint32_t> fields{{FadeRender::kSuppressField, 0}};
};

// Seven significant digits, fewer than an exact round trip of a float can need, so close values
// may print alike.
std::string F(float f)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.7g", static_cast<double>(f));
    return b;
}

std::string V(const Vec4& v)
{
    return F(v.x) + "," + F(v.y) + "," + F(v.z);
}

// Writes the sixteen values row by row; the comma is left out only while the string is still
// empty.
std::string M(const Matrix44& m)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            s += (s.empty() ? "" : ",") + F(m.m[i][j]);
    return s;
}

// The render-state events of a frame, in the order the bridge raised them.
class Listener
{
public:
    // Like the other handlers, this formats the event at once and keeps no pointer to it. The text
    // waits in lines until PrintFrame prints it, so the order of the lines is the order in which
    // the handlers were called.
    void OnCamera(RenderCameraEvent* e)
    {
        const CameraView& v = e->view;
        lines.push_back("camera " + std::to_string(v.playerIndex) + " pos=" + V(v.position) +
                        " look=" + V(v.look) + " up=" + V(v.up) + " fovv=" + F(v.fovVertical) +
                        " near=" + F(v.nearPlane) + " far=" + F(v.farPlane) + " focus=" + F(v.focusDistance) +
                        "," + F(v.focusRange) + " cut=" + std::to_string(v.cut));
    }
    void OnTime(BridgeTimeEvent* e) { lines.push_back("time " + std::to_string(e->timeMs)); }
    void OnBall(BallRenderStateEvent* e)
    {
        const Quat& q = e->orientation;
        lines.push_back("ball " + std::to_string(e->ballIndex) + " kind=" + std::to_string(e->ballKind) +
                        " key=" + std::to_string(e->ballKey) + " disp=" + V(e->displayPosition) + " pos=" +
                        V(e->position) + " quat=" + F(q.x) + "," + F(q.y) + "," + F(q.z) + "," + F(q.w) +
                        " held=" + std::to_string(e->held) + " visible=" + std::to_string(e->visible));
    }
    void OnHoop(HoopRenderStateEvent* e)
    {
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%08X", e->colour);
        lines.push_back("hoop " + std::to_string(e->hoopIndex) + " pos=" + V(e->position) +
                        " quat=" + F(e->orientation.x) + "," + F(e->orientation.y) + "," +
                        F(e->orientation.z) + "," + F(e->orientation.w) + " size=" + F(e->size) +
                        " colour=" + colour + " visible=" + std::to_string(e->visible));
    }
    void OnPose(PoseRenderStateEvent* e)
    {
        const std::uint32_t n = e->nodeCount;
        // With no nodes the unsigned n - 1 would wrap to a huge index, so a default vector is
        // printed instead.
        const Vec4 last = n ? e->nodes[n - 1].position : Vec4{};
        lines.push_back("pose " + std::to_string(e->actorId) + " count=" + std::to_string(n) +
                        " weights=" + std::to_string(e->weightCount) + " node0=" + V(e->nodes[0].position) +
                        " nodelast=" + V(last) + " box=" + V(e->box.min) + "," + V(e->box.max));
    }
    std::vector<std::string> lines;
};

// Filled by Run from the options; Model uses the defaults, which means the null device at 640x480.
// shaders and shots are refused without gl, a rule Run applies once all options have been read.
struct Options
{
    int width = 640, height = 480;
    bool matrices = false;
    bool gl = false;
    bool shaders = false;
    bool backdrop = false;
    bool dump = false;
    std::vector<std::pair<int, std::string>> shots; // frame number, PNG file
    std::string data;                               // the data root of mount lines
};

// The tool's backdrop in the skyrender slot: in each player view, one untextured screen-space quad
// over the view region's coordinate space, view 1 in (100, 50, 25) and view 2 in (25, 50, 100),
// alpha 128, which the stage's doubling shows at twice those.
class Backdrop final : public RenderComponent
{
public:
    void Subscribe() override
    {
        // The material is registered here and given back in Unsubscribe; -1 means there is none,
        // and Render then draws nothing.
        m_material = EngineMaterialManager::Register_Material(EngineTextureManager::NoTexture(), 0, 0,
                                                              "kvt-render\\backdrop", __LINE__);
        EngineMaterialManager::Set_UseTexture(m_material, false);
        EngineMaterialManager::Set_BlendMode(m_material, 1);
    }
    void Unsubscribe() override
    {
        if (m_material != -1)
            EngineMaterialManager::UnRegister_Material(&m_material);
        m_material = -1;
    }
    void Render(RenderView* view, const std::uint64_t*) override
    {
        // The quad takes its size from the region's target size, not from the window, because the
        // vertices are in the region's own coordinate space.
        const RenderRegion* region = RenderRegionManager::Region(view->region);
        if (!region || m_material == -1)
            return;
        const std::uint32_t colour = view->index == 1 ? Pack(100, 50, 25) : Pack(25, 50, 100);
        const float w = static_cast<float>(region->targetWidth);
        const float h = static_cast<float>(region->targetHeight);
        EngineVertex v[4] = {};
        // The corners run around the edge. For a 640x480 space they are (0,480), (640,480),
        // (640,0) and (0,0).
        const float xs[4] = {0.0f, w, w, 0.0f};
        const float ys[4] = {h, h, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i)
        {
            v[i].x = xs[i];
            v[i].y = ys[i];
            v[i].z = -1.0f;
            SetVertexColour(&v[i], colour);
        }
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, kEnginePosition | kEngineColour);
        Scene::DrawQuadCorners(v[0], b, v[1], v[2], v[3]);
        Scene::CommitVertices();
        // The record is added only if the builder ended up with a primitive to refer to.
        if (b.primitive)
            Scene::AddDrawRecordScreen(m_material, b.primitive, FadeRender::kRecordFlags);
    }

private:
    static constexpr std::uint32_t Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b)
    {
        // Red is the lowest byte and alpha the highest; the shifts bind tighter than the ors.
        // Pack(100, 50, 25) gives 0x80193264.
        return r | g << 8 | b << 16 | 128u << 24;
    }
    std::int16_t m_material = -1;
};

void PrintFrame(int number, std::uint64_t ms, const Options& o, Listener& listener)
{
    // Region and view lines appear only if the render system drew. The listener's lines are
    // printed either way, as the bridge can raise events in a frame that draws nothing.
    GameRender& g = GameRender::Get();
    const RenderViewSet& views = g.Views();
    std::printf("frame=%d render=%llu bridge=%llu drawn=%d loading=%d views=%u aspect=%s\n", number,
                static_cast<unsigned long long>(ms), static_cast<unsigned long long>(g.BridgeTime()),
                g.Drew() ? 1 : 0, g.LoadingScreenActive() ? 1 : 0, views.viewCount, F(views.aspect).c_str());
    if (g.Drew())
    {
        // Remembers the regions already printed, since several views can share one. Views on
        // regions 3, 3 and 4 give one line for 3 and one for 4.
        int shown[RenderViewSet::kViews] = {-1, -1, -1, -1, -1};
        int count = 0;
        for (std::uint32_t k = 0; k < views.viewCount; ++k)
        {
            const int r = views.views[k].region;
            // A negative index names no region, so it counts as seen and is skipped.
            bool seen = r < 0;
            for (int i = 0; i < count; ++i)
                seen = seen || shown[i] == r;
            if (seen)
                continue;
            shown[count++] = r;
            const RenderRegion* reg = RenderRegionManager::Region(r);
            if (!reg)
                continue;
            // The mask keeps the low 20 bits of flagsAndCount, so whatever sits above them stays
            // out of the printed flags.
            std::printf("region %s x=%d y=%d w=%d h=%d flags=0x%02X space=%dx%d colour=0x%08X\n", reg->name,
                        reg->x, reg->y, reg->width, reg->height, reg->flagsAndCount & 0xFFFFF,
                        reg->targetWidth, reg->targetHeight, reg->backgroundColour);
        }
        for (std::uint32_t k = 0; k < views.viewCount; ++k)
        {
            const RenderView& v = views.views[k];
            const RenderCamera& c = v.camera;
            // The lookup can give null, in which case the view is still printed with "-" as its
            // region.
            const RenderRegion* reg = RenderRegionManager::Region(v.region);
            std::printf("view %u region=%s flags=%u aspect=%s hhalf=%s vhalf=%s sqtan=%s near=%s far=%s "
                        "lod=%s,%s,%s cut=%u dof=%s,%s,%s pos=%s fwd=%s up=%s right=%s\n",
                        k, reg ? reg->name : "-", v.flags, F(c.aspect).c_str(),
                        F(c.horizontalHalfAngle).c_str(), F(c.verticalHalfAngle).c_str(),
                        F(c.squaredTangent).c_str(), F(c.nearDist).c_str(), F(c.farDist).c_str(),
                        F(c.lodFactor).c_str(), F(c.lodOffset).c_str(), F(c.lodScale).c_str(), c.cut,
                        F(c.focusDistance).c_str(), F(c.focusRange).c_str(), F(c.depthOfFieldOn).c_str(),
                        V(c.position).c_str(), V(c.forward).c_str(), V(c.up).c_str(), V(c.right).c_str());
            if (o.matrices)
            {
                std::string planes;
                for (const RenderPlane& p : c.planes)
                    planes += (planes.empty() ? "" : ",") + V(p.normal) + "," + F(p.d);
                std::printf("matrix %u view=%s viewproj=%s devviewproj=%s planes=%s\n", k, M(v.view).c_str(),
                            M(v.viewProjection).c_str(), M(v.deviceViewProjection).c_str(), planes.c_str());
            }
        }
    }
    for (const std::string& l : listener.lines)
        std::printf("%s\n", l.c_str());
    // Without this the next frame would print these lines again. Events raised by script lines
    // between two frames are collected too and show up with the later frame.
    listener.lines.clear();
    if (g.Enabled(RC_FADE))
        std::printf("fade level=%s rate=%s\n", F(FadeRender::Get().Level()).c_str(),
                    F(FadeRender::Get().Rate()).c_str());
}

// The systems the game brings up for the render side, on the null device; torn down at the end.
class Session
{
public:
    // Brings the systems up in the order they depend on each other, heaps first, because the
    // router and the command tree take their allocators from them. A failure returns at once and
    // cleans up nothing here; the destructor does that, guided by m_files and m_open.
    bool Open(const Options& o)
    {
        if (!HeapManager::Get().Init())
            return false;
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        // The application's switch the ball renderer reads.
        CLINode* game = CLIRegistry::Get().AddRoot("Game", 0, nullptr);
        // The command tree gets the address of skipSeekerGame, so a cmd line can change it. The
        // member must stay in place until the tree is reset, which the destructor does.
        CLIRegistry::Get().AddArgument(
            CLIRegistry::Get().AddVariable(game, "SkipSeekerGame", &skipSeekerGame, CLIVarInt), "Value",
            CLI_PARAM_INT, true);
        if (!o.data.empty())
        {
            std::string root = o.data;
            // The data root is handed on with a trailing slash. back() is valid here because the
            // text is known not to be empty.
            if (root.back() != '/')
                root += '/';
            host::FilesSetDataRoot(root);
            if (!FILESYS_init(64, 0, 64))
                return false;
            // Set only once the file system is up, so the destructor shuts down just what was
            // started, and Mount and Pump do nothing without it.
            m_files = true;
            ResourceManager::Reset();
            ResourceManager::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        }
        if (o.gl)
        {
            drawtest::DeviceOptions d;
            d.width = o.width;
            d.height = o.height;
            d.shaders = o.shaders;
            d.renderer = false; // the render system brings the managers and the scene
            std::string error;
            if (!m_device.Open(d, error))
                return false;
        }
        else if (!OpenNull(o))
            return false;
        return StartSystems(o);
    }
    bool OpenNull(const Options& o)
    {
        // Settings of an earlier session are cleared before the size is filled in.
        PCDisplay::ResetSettings();
        PCScreen::Reset();
        ScreenSettings& s = PCDisplay::Screen();
        s.fullScreen = 0;
        s.width = o.width;
        s.height = o.height;
        host::NullGfxProfile p;
        host::NullGfxAdapter a;
        // The adapter offers a single mode of exactly the requested size, so the device has a
        // matching one whatever --size asks for.
        a.modes = {{static_cast<std::uint32_t>(o.width), static_cast<std::uint32_t>(o.height), 60,
                    host::kFormatX8R8G8B8}};
        a.caps.devCaps = host::kDevCapsHwTransformAndLight;
        a.textureFormats = {host::kFormatA8R8G8B8};
        p.adapters.push_back(a);
        m_gfx = std::make_unique<host::NullGfx>(p);
        m_gfx->setLogging(false);
        // The host has to be in place before the window and the device are created through it. It
        // is passed as plain pointers, which is why the window and the device stay members of the
        // session.
        PCPlatform::SetHost(&m_window, m_gfx.get());
        // The && keeps the order: no device is attempted unless the window was created.
        return PCPlatform::CreateMainWindow(PCPlatform::Get()) && PCScreen::CreateDevice() == host::kGfxOk;
    }
    bool StartSystems(const Options& o)
    {
        for (int i = 0; i < kBallDisplayRecords; ++i)
        {
            // Every ball starts with no rotation, its own slot number and the role -1. Ball lines
            // change single fields, so these values stand until a line sets them.
            BallDisplayRecord& b = balls.records[i];
            b = BallDisplayRecord{};
            b.orientation = Quat{0, 0, 0, 1};
            b.index = i;
            b.ballRole = -1;
        }
        // The two tick events get an explicit LatchedEventChannel8 channel; the other types
        // registered here use the default one. All of this comes before Init and Start of the
        // render system and the bridge.
        Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
        Router::RegisterEventType<RenderTickEvent, LatchedEventChannel8>();
        Router::RegisterEventType<GameTimeEvent>();
        Router::RegisterEventType<FadeEvent>();
        Router::RegisterEventType<PauseEvent>();
        Router::RegisterEventType<CameraViewEvent>();
        Router::RegisterEventType<ViewConfigEvent>();
        Router::RegisterEventType<AnimPoseEvent>();
        Router::RegisterEventType<SeekerChaseEvent>();
        Router::RegisterEventType<PlayResetEvent>();
        Router::RegisterEventType<CharacterDrawControlEvent>();
        RegisterMatchEventTypes();
        Router::RegisterEventType<GoalHoopEvent>();
        Router::RegisterEventType<PlayResumeEvent>();
        Router::RegisterEventType<ModelDrawnEvent>();
        // The store, the backdrop and the dump hook are installed before Init, so they are already
        // there when the render system comes up.
        GameRender::Get().SetDataStore(&store);
        if (o.backdrop)
            GameRender::Get().SetComponent(RC_SKYRENDER, &m_backdrop);
        // The hook is a plain function with a context pointer, so the session passes itself and
        // DumpLine casts it back. The destructor removes the hook before the session's memory
        // goes.
        if (o.dump)
            Scene::SetFrameDump(&Session::DumpLine, this);
        GameRender::Get().Init(0, nullptr);
        RenderBridge::Get().Init(0, nullptr);
        GameRender::Get().Start();
        RenderBridge::Get().Start();
        // The listener joins only after both systems have been through Init and Start, and it must
        // be taken off the router before it is destroyed.
        Router::Subscribe<RenderCameraEvent>(&listener, &Listener::OnCamera);
        Router::Subscribe<BridgeTimeEvent>(&listener, &Listener::OnTime);
        Router::Subscribe<BallRenderStateEvent>(&listener, &Listener::OnBall);
        Router::Subscribe<HoopRenderStateEvent>(&listener, &Listener::OnHoop);
        Router::Subscribe<PoseRenderStateEvent>(&listener, &Listener::OnPose);
        // Set last, so the destructor stops and shuts down the systems only if all of them were
        // started.
        m_open = true;
        return true;
    }
    // Mounts a folder of the data root for a category and loads it; false without --data.
    void Mount(const std::string& category, const std::string& folder)
    {
        if (!m_files)
            return;
        // The mounts keep pointers to these characters. A deque does not move its elements when it
        // grows at the end, whereas a vector would move them and could leave earlier pointers
        // dangling.
        m_names.push_back(category);
        m_names.push_back(folder);
        const char* c = m_names[m_names.size() - 2].c_str();
        // A mount that fails gives null and is not recorded, so the destructor unmounts only real
        // ones.
        if (FolderMount* m =
                ResourceManager::MountFolder(c, m_names.back().c_str(), HeapManager::GetHeap(HEAP_DATA)))
            m_mounts.push_back(m);
        // Waiting here means that the files of the folder are loaded before the next script line
        // runs.
        ResourceManager::WaitForLoads();
    }
    // Hands over the files requests are waiting for.
    void Pump()
    {
        if (m_files)
            ResourceManager::WaitForLoads();
    }
    ~Session()
    {
        if (m_open)
        {
            // The listener leaves first, so nothing raised during the shutdown reaches it. The
            // bridge is stopped and shut down ahead of the render system in each pair of calls.
            Router::UnsubscribeObjectFromAll(&listener);
            RenderBridge::Get().Stop();
            GameRender::Get().Stop();
            RenderBridge::Get().Shutdown();
            GameRender::Get().Shutdown();
            // The store and the backdrop are members of this session, so the render system must
            // let go of both before they are destroyed.
            GameRender::Get().SetDataStore(nullptr);
            GameRender::Get().SetComponent(RC_SKYRENDER, nullptr);
        }
        Scene::SetFrameDump(nullptr, nullptr);
        if (m_files)
        {
            // Folders are unmounted and the outstanding loads finished while the resource manager
            // and the file system are still up; only then are those two taken down.
            for (FolderMount* m : m_mounts)
                ResourceManager::UnmountFolder(m);
            ResourceManager::WaitForLoads();
            ResourceManager::SetCategory(nullptr);
            ResourceManager::Reset();
            ResourceManager::SetAllocator(nullptr);
            FILESYS_shutdown();
            // The data root is global to the process, so it is set back to the current directory
            // instead of staying at --data.
            host::FilesSetDataRoot(host::FilesCurrentDirectory());
        }
        m_device.Close();
        PCScreen::Release();
        PCPlatform::Reset();
        PCPlatform::SetHost(nullptr, nullptr);
        Router::Shutdown();
        CLIRegistry::Get().Reset();
        // The heaps go last because the router and the command tree were given allocators from
        // them.
        HeapManager::Get().Shutdown();
    }
    // A picture of the presented frame (the GL device only); false with the reason.
    bool Shot(const std::string& path, std::string& error) const { return m_device.WriteFrame(path, error); }

    ToolStore store;
    Listener listener;
    // CameraViewEvent carries a pointer to one of these, so the views live in the session and not
    // on the stack of Perform.
    CameraView views[2];
    ViewConfig config;
    // Ball and power-up lines each change one record, then raise the whole event, so values set by
    // earlier lines are sent again.
    BallDisplayEvent balls;
    PowerUpDisplayEvent powerUps;
    std::int32_t skipSeekerGame = 0;
    std::vector<std::string> dump; // the frame's record dump lines

private:
    static void DumpLine(void* context, const char* line)
    {
        static_cast<Session*>(context)->dump.push_back(line);
    }

    drawtest::DrawDevice m_device;
    bool m_files = false;
    std::vector<FolderMount*> m_mounts;
    std::deque<std::string> m_names; // the mounted categories and folders, which the mounts keep
    Backdrop m_backdrop;
    host::NullWindow m_window;
    std::unique_ptr<host::NullGfx> m_gfx;
    bool m_open = false;
};

// The frame's dump lines and its pictures, after its other lines. False when a picture could not
// be written (its message printed).
bool FinishFrame(Session& s, const Options& o, int frame)
{
    // The dump is printed and cleared for each frame, so a frame shows only records added since
    // the last one.
    for (const std::string& line : s.dump)
        std::printf("%s\n", line.c_str());
    s.dump.clear();
    // Flushed before any picture is written, so the text of the frame is out ahead of a message
    // about a failed file.
    std::fflush(stdout);
    for (const auto& [number, file] : o.shots)
    {
        std::string error;
        // Every shot that names this frame is written, so one frame can go to several files. The
        // first failure ends the run.
        if (number == frame && !s.Shot(file, error))
        {
            tool::FileError(file, error);
            return false;
        }
    }
    return true;
}

// The riders' and effects' lines: the seeker chase, play resets, power-up placements, draw
// controls and the depth-of-field layers of a camera.
bool CheckRiderKey(const std::string& key, const std::string& value)
{
    // Covers only the keys listed here and lets all others through, so a true result means no
    // objection, not that the value was checked. Check combines it with its own tests and those of
    // CheckStadiumLine.
    float f = 0.0f;
    if (key == "fovh" || key == "on" || key == "glow")
        return Float(value, f);
    if (key == "active")
        return value == "0" || value == "1";
    if (key == "focus")
    {
        Vec4 v;
        // Two numbers are checked with the three-part reader by adding a third: "5,2" becomes
        // "5,2,0". The code that applies focus pads it in the same way.
        return Vector(value + ",0", v);
    }
    return true;
}

void PrintRiderLines()
{
    const BoostPowerUpRender& p = BoostPowerUpRender::Get();
    // The total comes first and is followed by one count for each power-up, including those that
    // have none.
    std::printf("sparks count=%d", p.SparkCount());
    for (int i = 0; i < BoostPowerUpRender::kPowerUps; ++i)
        std::printf(" p%d=%d", i, p.SparksOf(i));
    std::printf("\n");
    const BallRender& b = BallRender::Get();
    for (int i = 0; i < b.QueuedGlows(); ++i)
    {
        const BallRender::QueuedGlow& g = b.Queued(i);
        std::printf("glow %d %s colour=0x%08X size=%s\n", g.ball, g.state, g.colour, F(g.halfSize).c_str());
    }
    const CharacterAnimationRender& c = CharacterAnimationRender::Get();
    // kNotDrawn is a marker and not an alpha, so it prints as "-".
    const auto alpha = [](float a)
    { return a == CharacterAnimationRender::kNotDrawn ? std::string("-") : F(a); };
    for (int i = 0; i < CharacterAnimationRender::kSlots; ++i)
        if (c.SlotAt(i).drawn)
            std::printf("decal %d shadow=%s reflection=%s\n", i, alpha(c.SlotAt(i).shadowAlpha).c_str(),
                        alpha(c.SlotAt(i).reflectionAlpha).c_str());
}

void PrintDofLayers(const Line& l)
{
    // Works on a camera built on the spot, so it changes no view and can run before any frame. A
    // missing fovh counts as 90 degrees and a missing on as 1.
    RenderCamera c;
    float fovh = 90.0f, on = 1.0f;
    const auto key = [&](const char* k) -> const std::string*
    {
        const auto it = l.keys.find(k);
        return it == l.keys.end() ? nullptr : &it->second;
    };
    if (auto* t = key("fovh"))
        Float(*t, fovh);
    if (auto* t = key("near"))
        Float(*t, c.nearDist);
    if (auto* t = key("on"))
        Float(*t, on);
    c.focusDistance = c.focusRange = 0.0f;
    if (auto* t = key("focus"))
    {
        Vec4 f;
        if (Vector(*t + ",0", f))
        {
            c.focusDistance = f.x;
            c.focusRange = f.y;
        }
    }
    // The option is the full angle in degrees and the camera wants half of it in radians, hence
    // the division by 360: 90 degrees gives about 0.785, which is 45 degrees.
    c.horizontalHalfAngle = fovh * 3.14159265358979f / 360.0f;
    c.depthOfFieldOn = on;
    const DofLayers layers = DofRender::Get().ComputeLayers(c);
    // Each layer prints as a distance and a strength, the strength after scaling by the on value.
    const auto layer = [&](float d, float strength)
    { return F(d) + "," + std::to_string(DofRender::ScaledStrength(strength, on)); };
    std::printf("dof far=%s %s %s near=%s %s %s\n",
                layer(layers.farDistance[0], layers.farStrength[0]).c_str(),
                layer(layers.farDistance[1], layers.farStrength[1]).c_str(),
                layer(layers.farDistance[2], layers.farStrength[2]).c_str(),
                layer(layers.nearDistance[0], layers.nearStrength[0]).c_str(),
                layer(layers.nearDistance[1], layers.nearStrength[1]).c_str(),
                layer(layers.nearDistance[2], layers.nearStrength[2]).c_str());
}

// False when the line is not one of these.
bool PerformRiderLine(const Line& l, Session& s)
{
    // Each branch parses its values a second time, as Line keeps them only as text. The result of
    // a parse is mostly ignored because Check has already turned down bad values for these words.
    std::uint64_t u = 0;
    if (l.word == "chase")
    {
        Unsigned(l.args[0], 0xFFFFFFFFu, u);
        SeekerChaseEvent e;
        e.phase = static_cast<std::uint32_t>(u);
        Router::Raise(e);
    }
    else if (l.word == "playreset")
        Router::Raise(PlayResetEvent{});
    else if (l.word == "powerup")
    {
        Unsigned(l.args[0], PowerUpDisplayEvent::kPlacements - 1, u);
        // Placements persist in the session, so a key that the line leaves out keeps its value
        // from an earlier line.
        PowerUpPlacement& p = s.powerUps.placements[u];
        if (l.keys.count("pos"))
            Vector(l.keys.at("pos"), p.position);
        if (l.keys.count("axis"))
            Vector(l.keys.at("axis"), p.secondPoint);
        if (l.keys.count("active"))
            p.flag = l.keys.at("active") == "0" ? 0 : 1;
        std::int64_t kind = 0;
        // A negative kind is stored through an unsigned cast and wraps, so -1 becomes 0xFFFFFFFF.
        if (l.keys.count("kind") && tool::ParseSigned(l.keys.at("kind"), -0x7FFFFFFF, 0x7FFFFFFF, &kind))
            p.value = static_cast<std::uint32_t>(kind);
        Router::Raise(s.powerUps);
    }
    else if (l.word == "drawcontrol")
    {
        std::int64_t id = 0;
        std::uint64_t fe = 0, skip = 0;
        // -1 is allowed here, unlike in the unsigned fields next to it, so this value needs the
        // signed parser.
        tool::ParseSigned(l.args[0], -1, 0x7FFFFFFF, &id);
        Unsigned(l.args[1], 255, fe);
        Unsigned(l.args[2], 255, skip);
        CharacterDrawControlEvent e;
        e.id = static_cast<std::int32_t>(id);
        e.frontEndPose = static_cast<std::uint8_t>(fe);
        e.skipOnce = static_cast<std::uint8_t>(skip);
        Router::Raise(e);
    }
    else if (l.word == "dof")
        PrintDofLayers(l);
    else if (l.word == "spawn")
    {
        Unsigned(l.args[0], 0xFFFFFFFFu, u);
        // The pointers lead into the strings of the Line, which Run keeps until the script has
        // ended. A missing key gives null, and the event then carries null for that name.
        const auto key = [&](const char* k) -> const char*
        {
            const auto it = l.keys.find(k);
            return it == l.keys.end() ? nullptr : it->second.c_str();
        };
        EntityLoadEvent e;
        e.descIndex = static_cast<std::uint32_t>(u);
        // Two files are announced unless count says otherwise.
        std::uint64_t count = 2;
        if (const char* c = key("count"))
            Unsigned(c, 0xFFFFFFFFu, count);
        e.fileCount = static_cast<std::uint32_t>(count);
        e.folder = key("category");
        e.modelName = key("model");
        e.skeletonFile = key("skeleton");
        // text1 is written only when the key is there, so the event's own default stands
        // otherwise; the other names are assigned in either case.
        if (const char* c = key("skelcat"))
            e.text1 = c;
        e.label = key("team");
        Router::Raise(e);
    }
    else if (l.word == "trigger")
    {
        // Switched at the effect systems' time, as their own rules switch triggers.
        if (auto* t = ParticleSystem::Get().Triggers().Find(l.args[0].c_str()))
            FxTrigger_Set(t->payload, l.args[1] == "0" ? 0 : 1, ParticleSystem::Get().Time());
    }
    else if (l.word == "remove")
    {
        Unsigned(l.args[0], 0xFFFFFFFFu, u);
        EntityUnloadEvent e;
        e.descIndex = static_cast<std::uint32_t>(u);
        Router::Raise(e);
    }
    else
        return false;
    return true;
}

// The flare's line of the frame: the cosine and the fade time once its Render got past the detail
// check, then the alphas once it got past the view threshold.
void PrintFlare()
{
    // Shows how far the flare got in this frame: no line if it never looked, a line without alphas
    // if it looked but did not draw.
    LensFlareRender& f = LensFlareRender::Get();
    const LensFlareRender::Report& r = f.LastReport();
    if (r.looked)
    {
        std::printf("flare d=%s fade=%s", F(r.d).c_str(), F(r.fade).c_str());
        if (r.drew)
            std::printf(" alpha=%u,%u,%u", r.alphas[0], r.alphas[1], r.alphas[2]);
        std::printf("\n");
    }
    // Cleared after every frame, or a frame in which the flare did not run would repeat the
    // previous report.
    f.ClearReport();
}

std::string V4(const float* v)
{
    return F(v[0]) + "," + F(v[1]) + "," + F(v[2]) + "," + F(v[3]);
}

// Points into the line itself, so the result is valid only as long as the line is; null means the
// key was not given.
const std::string* Key(const Line& l, const char* k)
{
    const auto it = l.keys.find(k);
    return it == l.keys.end() ? nullptr : &it->second;
}

// The stadium's script lines: folders, entities, light sets, goal, target and cut-scene events.
// False when the line is none of them.
bool PerformStadiumLine(const Line& l)
{
    std::int64_t n = 0;
    if (l.word == "lightset")
    {
        // Computes and prints the lights at once, for an object with the given position and turn.
        // No event is raised and no frame is needed.
        Vec4 pos;
        float yaw = 0.0f;
        if (const std::string* t = Key(l, "pos"))
            Vector(*t, pos);
        if (const std::string* t = Key(l, "yaw"))
            Float(*t, yaw);
        Matrix44 w;
        // yaw is in degrees and is negated on its way to radians: 90 gives about -1.5708. The
        // position is written to row 3 afterwards, so it is not affected by the rotation.
        Matrix44_SetRotationY(w, -yaw * 0.017453292f);
        w.m[3][0] = pos.x;
        w.m[3][1] = pos.y;
        w.m[3][2] = pos.z;
        // A unit cube centred on the origin, before the matrix is applied, serves as the lit
        // object.
        const AABox box{Vec4{-0.5f, -0.5f, -0.5f, 0.0f}, Vec4{0.5f, 0.5f, 0.5f, 0.0f}};
        LightSet set{};
        StadiumLights::SetLightsForDraw(w, box, StadiumLights::Get(), set);
        std::printf("lightset c0=%s c1=%s c2=%s ambient=%s d0=%s d1=%s d2=%s\n", V4(set.colour[0]).c_str(),
                    V4(set.colour[1]).c_str(), V4(set.colour[2]).c_str(), V4(set.ambient).c_str(),
                    V4(set.direction[0]).c_str(), V4(set.direction[1]).c_str(), V4(set.direction[2]).c_str());
    }
    else if (l.word == "goalhoop" || l.word == "targethoop")
    {
        tool::ParseSigned(l.args[0], -0x7FFFFFFF, 0x7FFFFFFF, &n);
        // Both words take the same signed number and differ only in the event: goalhoop raises
        // GoalHoopEvent and targethoop raises AttackingTeamEvent.
        if (l.word == "goalhoop")
            Router::Raise(GoalHoopEvent{static_cast<std::int32_t>(n)});
        else
            Router::Raise(AttackingTeamEvent{static_cast<std::int32_t>(n)});
    }
    else if (l.word == "resume")
        Router::Raise(PlayResumeEvent{});
    else if (l.word == "cutscene")
    {
        // The signed parser yields 64 bits, so the whole range up to 0xFFFFFFFF fits before the
        // cast to 32 bits.
        tool::ParseSigned(l.args[0], 0, 0xFFFFFFFF, &n);
        CutSceneEvent e{};
        e.state = static_cast<std::uint32_t>(n);
        Router::Raise(e);
    }
    else if (l.word == "target")
    {
        tool::ParseSigned(l.args[0], 0, 0xFFFFFFFF, &n);
        // A fresh event is built for every line, so unlike ball lines nothing is remembered: a key
        // that is left out falls back to the event's default, or to no rotation for quat.
        TargetRenderStateEvent e;
        e.targetIndex = static_cast<std::uint32_t>(n);
        e.orientation = Quat{0, 0, 0, 1};
        if (const std::string* t = Key(l, "pos"))
            Vector(*t, e.position);
        if (const std::string* t = Key(l, "quat"))
            Quaternion(*t, e.orientation);
        std::int64_t v = 0;
        if (const std::string* t = Key(l, "active"); t && tool::ParseSigned(*t, 0, 1, &v))
            e.active = static_cast<std::uint8_t>(v);
        if (const std::string* t = Key(l, "state"); t && tool::ParseSigned(*t, 0, 0xFFFFFFFF, &v))
            e.state = static_cast<std::uint32_t>(v);
        if (const std::string* t = Key(l, "dir"); t && tool::ParseSigned(*t, 0, 0xFFFFFFFF, &v))
            e.index = static_cast<std::uint32_t>(v);
        float f = 0.0f;
        // The parameter is an unsigned field that carries the bits of a float, not a rounded
        // number: a timer of 1 is stored as 0x3F800000. progress is passed in the same way.
        if (const std::string* t = Key(l, "timer"); t && Float(*t, f))
            e.parameterA = std::bit_cast<std::uint32_t>(f);
        f = 0.0f;
        if (const std::string* t = Key(l, "progress"); t && Float(*t, f))
            e.parameterB = std::bit_cast<std::uint32_t>(f);
        Router::Raise(e);
    }
    else
        return false;
    return true;
}

// The values of the stadium's lines, checked before anything runs.
bool CheckStadiumLine(const Line& l, std::string& reason)
{
    // The variables only receive parsed values that nobody reads; the check is whether parsing
    // works. Words that are not the stadium's pass through, apart from keys tested by name alone.
    std::int64_t n = 0;
    float f = 0.0f;
    Vec4 v;
    Quat q;
    const bool id = l.word == "cutscene" || l.word == "target";
    if (id && !tool::ParseSigned(l.args[0], 0, 0xFFFFFFFF, &n))
    {
        reason = l.word + " wants a number, not '" + l.args[0] + "'";
        return false;
    }
    if ((l.word == "goalhoop" || l.word == "targethoop") &&
        !tool::ParseSigned(l.args[0], -0x7FFFFFFF, 0x7FFFFFFF, &n))
    {
        reason = l.word + " wants a hoop index, not '" + l.args[0] + "'";
        return false;
    }
    for (const auto& [key, value] : l.keys)
    {
        bool ok = true;
        if ((l.word == "lightset" || l.word == "target") && key == "pos")
            ok = Vector(value, v);
        else if (key == "yaw" || key == "timer" || key == "progress")
            ok = Float(value, f);
        else if (l.word == "target" && key == "quat")
            ok = Quaternion(value, q);
        else if (l.word == "target" && (key == "active" || key == "state" || key == "dir"))
            ok = tool::ParseSigned(value, 0, key == "active" ? 1 : 0xFFFFFFFF, &n);
        if (!ok)
        {
            reason = "bad " + key + " '" + value + "'";
            return false;
        }
    }
    return true;
}

// Runs one checked line; false when the run must stop (its message printed).
bool Perform(const Line& l, Session& s, const Options& o, int& frames)
{
    // The first branch that knows the word wins. PerformRiderLine and PerformStadiumLine do their
    // work inside the conditions, which is why those two bodies are empty. Only a frame whose
    // picture cannot be written returns false.
    std::uint64_t u = 0;
    if (l.word == "tick" || l.word == "frame" || l.word == "gametime")
    {
        // The maximum is the largest signed 64-bit value, the same limit that Check applies to
        // these arguments.
        Unsigned(l.args[0], ~0ull >> 1, u);
        if (l.word == "tick")
        {
            GameTickEvent e;
            e.current = u;
            Router::Raise(e);
        }
        else if (l.word == "gametime")
            Router::Raise(GameTimeEvent{u});
        else
        {
            // The order makes the frame: the render tick is raised, waiting files are handed over,
            // the bridge passes on the game's state and the render system draws it. Printing comes
            // last, when the results of all of them are in place.
            RenderTickEvent e;
            e.current = u;
            Router::Raise(e);
            s.Pump();
            RenderBridge::Get().Update();
            GameRender::Get().Update();
            // The counter goes up before it is used, so the first frame is number 1, as --shot
            // counts them.
            PrintFrame(++frames, u, o, s.listener);
            PrintRiderLines();
            PrintFlare();
            if (!FinishFrame(s, o, frames))
                return false;
        }
    }
    else if (l.word == "view")
    {
        Unsigned(l.args[0], 0xFFFFFFFFu, u);
        // There are two stored views, picked by the lowest bit, while the event keeps the full
        // number: view 3 uses slot 1 with playerIndex 3. The slot is reset first, so omitted keys
        // return to their defaults instead of keeping the values of an earlier line.
        CameraView& v = s.views[u & 1];
        v = CameraView{};
        v.playerIndex = static_cast<std::uint32_t>(u);
        const auto key = [&](const char* k) -> const std::string*
        {
            const auto it = l.keys.find(k);
            return it == l.keys.end() ? nullptr : &it->second;
        };
        if (auto* t = key("pos"))
            Vector(*t, v.position);
        if (auto* t = key("look"))
            Vector(*t, v.look);
        if (auto* t = key("up"))
            Vector(*t, v.up);
        if (auto* t = key("fovv"))
        {
            Float(*t, v.fovVertical);
            // The vertical angle goes into both fields, so whichever one is read gives the same
            // value.
            v.fov = v.fovVertical;
        }
        if (auto* t = key("near"))
            Float(*t, v.nearPlane);
        if (auto* t = key("far"))
            Float(*t, v.farPlane);
        if (auto* t = key("focus"))
        {
            Vec4 f;
            // focus has two numbers, so a third is added for Vector, as CheckRiderKey did when the
            // line was checked.
            const std::string three = *t + ",0";
            if (Vector(three, f))
            {
                v.focusDistance = f.x;
                v.focusRange = f.y;
            }
        }
        if (auto* t = key("cut"))
            v.cut = *t == "0" ? 0 : 1;
        // The event points at the view inside the session, so the data is still there after this
        // call. The view config below is kept in the session for the same reason.
        Router::Raise(CameraViewEvent{&v});
    }
    else if (l.word == "config")
    {
        std::uint64_t n = 0, st = 0, w = 0;
        Unsigned(l.args[0], 0xFFFFFFFFu, n);
        Unsigned(l.args[1], 0xFFFFFFFFu, st);
        Unsigned(l.args[2], 255, w);
        s.config = ViewConfig{static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(st),
                              static_cast<std::uint8_t>(w)};
        Router::Raise(ViewConfigEvent{&s.config});
    }
    else if (l.word == "ball")
    {
        Unsigned(l.args[0], kBallDisplayRecords - 1, u);
        // The record is not reset, so a line changes only the fields it names; then all ball
        // records are sent in one event.
        BallDisplayRecord& b = s.balls.records[u];
        const auto key = [&](const char* k) -> const std::string*
        {
            const auto it = l.keys.find(k);
            return it == l.keys.end() ? nullptr : &it->second;
        };
        // Starts from the current role, so a line without kind writes the same value back.
        std::int64_t kind = b.ballRole;
        std::uint64_t n = 0;
        if (auto* t = key("kind"))
            tool::ParseSigned(*t, -0x7FFFFFFF, 0x7FFFFFFF, &kind);
        b.ballRole = static_cast<std::int32_t>(kind);
        // The script's names differ from the record's fields: key sets team, disp sets position,
        // pos sets velocity and visible sets present. They follow the names that the Listener
        // prints for the bridge's output.
        if (auto* t = key("key"); t && Unsigned(*t, 0xFFFFFFFFu, n))
            b.team = static_cast<std::uint32_t>(n);
        if (auto* t = key("disp"))
            Vector(*t, b.position);
        if (auto* t = key("pos"))
            Vector(*t, b.velocity);
        if (auto* t = key("quat"))
            Quaternion(*t, b.orientation);
        if (auto* t = key("held"))
            b.held = *t == "0" ? 0 : 1;
        if (auto* t = key("visible"))
            b.present = *t == "0" ? 0 : 1;
        float glow = 0.0f;
        // The field is unsigned and carries the bits of the float, so it must be read back with a
        // bit cast as well.
        if (auto* t = key("glow"); t && Float(*t, glow))
            b.parameterA = std::bit_cast<std::uint32_t>(glow);
        Router::Raise(s.balls);
    }
    else if (l.word == "hoop")
    {
        Unsigned(l.args[0], 0xFFFFFFFFu, u);
        HoopEvent h;
        Matrix44 m = Matrix44_Identity();
        Vec4 p;
        if (l.keys.count("pos"))
            Vector(l.keys.at("pos"), p);
        Matrix44_SetTranslation(m, p.x, p.y, p.z);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                h.transform[r][c] = m.m[r][c];
        h.index = static_cast<std::uint32_t>(u);
        // A hoop line without visible leaves the hoop inactive. The pose line below has the
        // opposite default and hides a character only for visible=0.
        h.active = l.keys.count("visible") && l.keys.at("visible") != "0" ? 1 : 0;
        Router::Raise(h);
    }
    else if (l.word == "pose")
    {
        Unsigned(l.args[0], 0xFFFFFFFFu, u);
        // The event embeds the complete node and weight arrays, so it is built on the heap instead
        // of on the stack, and freed at the end of this branch.
        auto e = std::make_unique<AnimPoseEvent>();
        AnimPoseRecord& r = e->record;
        std::uint64_t count = 0;
        std::int64_t weights = 0;
        float x = 0.0f, y = 0.0f;
        if (l.keys.count("y"))
            Float(l.keys.at("y"), y);
        if (l.keys.count("count"))
            Unsigned(l.keys.at("count"), 0xFFFFFFFFu, count);
        if (l.keys.count("weights"))
            tool::ParseSigned(l.keys.at("weights"), -0x7FFFFFFF, 0x7FFFFFFF, &weights);
        if (l.keys.count("x"))
            Float(l.keys.at("x"), x);
        r.actorId = static_cast<std::uint32_t>(u);
        r.visible = l.keys.count("visible") && l.keys.at("visible") == "0" ? 0 : 1;
        r.nodeCount = static_cast<std::uint32_t>(count);
        r.weightCount = static_cast<std::int32_t>(weights);
        // Fills every slot of the array, not just the count announced in nodeCount, so no node is
        // left unset. Node i stands at x, y + i, 0, which makes each node recognisable in the
        // output.
        for (int i = 0; i < AnimPoseRecord::kMaxNodes; ++i)
        {
            r.nodes[i].position = Vec4{x, y + static_cast<float>(i), 0.0f, 0.0f};
            r.nodes[i].rotation = Quat{0, 0, 0, 1};
        }
        // Weight j is j hundredths, so weight 25 is 0.25 and a mixed-up index shows.
        for (int j = 0; j < AnimPoseRecord::kMaxWeights; ++j)
            r.weights[j] = static_cast<float>(j) / 100.0f;
        // The box follows the announced count: with x=2, y=1 and count=3 the nodes are at heights
        // 1, 2 and 3 and the box runs from 2,1,0 to 3,4,1.
        r.box.min = Vec4{x, y, 0, 0};
        r.box.max = Vec4{x + 1.0f, y + static_cast<float>(count), 1, 0};
        Router::Raise(*e);
    }
    else if (l.word == "mount")
    {
        s.Mount(l.args[0], l.args[1]);
    }
    else if (PerformRiderLine(l, s))
    {
    }
    else if (l.word == "fade")
    {
        std::uint64_t dir = 0, restart = 0;
        float seconds = 0.0f;
        Unsigned(l.args[0], 0xFFFFFFFFu, dir);
        Float(l.args[1], seconds);
        Unsigned(l.args[2], 255, restart);
        FadeEvent e;
        e.direction = static_cast<std::uint32_t>(dir);
        // The duration is passed on in seconds, unlike the tick and frame times, which the script
        // gives in milliseconds.
        e.duration = seconds;
        e.restart = static_cast<std::uint8_t>(restart);
        Router::Raise(e);
    }
    else if (l.word == "pause")
    {
        Unsigned(l.args[0], 255, u);
        Router::Raise(PauseEvent{static_cast<std::uint8_t>(u)});
    }
    else if (l.word == "loadscreen")
    {
        if (l.args[0] == "0")
            Router::Raise(LoadScreenEvent{0, nullptr});
        else
        {
            // name is a local string, so the pointer in the event is good only until this block
            // ends.
            const std::string name = l.args.size() > 1 && l.args[1] != "-" ? l.args[1] : "";
            Router::Raise(LoadScreenEvent{1, name.c_str()});
        }
    }
    else if (l.word == "cmd")
        CLIRegistry::Get().ExecuteString(l.rest.c_str(), &SilentErrorSink::Instance());
    else if (PerformStadiumLine(l))
    {
    }
    else if (l.word == "datastore")
    {
        std::uint64_t id = 0, value = 0;
        Unsigned(l.args[0], 0xFFFFFFFFu, id);
        Unsigned(l.args[1], 0xFFFFFFFFu, value);
        // Writes to the map directly and creates the field if needed, so HasField is true for it
        // from then on.
        s.store.fields[static_cast<std::uint32_t>(id)] = static_cast<std::uint32_t>(value);
    }
    // What this line printed is out before the next line runs, so the output shows how far a
    // script came if the process stops.
    std::fflush(stdout);
    return true;
}

// Each line's values are checked before anything runs.
bool Check(const Line& l, std::string& reason)
{
    // Runs for every line before the general tests, and its reason is the one reported if both
    // would object.
    if (!CheckStadiumLine(l, reason))
        return false;
    std::uint64_t u = 0;
    float f = 0.0f;
    Vec4 v;
    // Keys are judged by name, not by word, so a name has the same type wherever it is allowed:
    // near is a number for view as well as for dof.
    for (const auto& [key, value] : l.keys)
    {
        const bool vector = key == "pos" || key == "look" || key == "up" || key == "disp";
        Quat q;
        std::int64_t i = 0;
        const bool riderVector = key == "axis";
        if ((riderVector && !Vector(value, v)) || !CheckRiderKey(key, value) ||
            (vector && !Vector(value, v)) || (key == "quat" && !Quaternion(value, q)) ||
            (key == "kind" && !tool::ParseSigned(value, -0x7FFFFFFF, 0x7FFFFFFF, &i)) ||
            (key == "key" && !Unsigned(value, 0xFFFFFFFFu, u)) ||
            ((key == "fovv" || key == "near" || key == "far" || key == "x") && !Float(value, f)))
        {
            reason = "bad " + key + " '" + value + "'";
            return false;
        }
    }
    // All positional arguments of these words must be numbers. This pass only asks for a value
    // within 63 bits; the index limits of ball and powerup follow below.
    const bool numeric = l.word == "tick" || l.word == "frame" || l.word == "gametime" || l.word == "view" ||
                         l.word == "hoop" || l.word == "pose" || l.word == "pause" || l.word == "datastore" ||
                         l.word == "config" || l.word == "ball" || l.word == "chase" || l.word == "powerup" ||
                         l.word == "spawn" || l.word == "remove";
    if (numeric)
        for (const std::string& a : l.args)
            if (!Unsigned(a, ~0ull >> 1, u))
            {
                reason = l.word + " wants numbers, not '" + a + "'";
                return false;
            }
    // The index goes straight into the array of records in Perform, so this is the test that keeps
    // it in bounds. args[0] exists because Parse has enforced the minimum count.
    if (l.word == "ball" && !Unsigned(l.args[0], kBallDisplayRecords - 1, u))
    {
        reason = "ball wants an index 0 to " + std::to_string(kBallDisplayRecords - 1);
        return false;
    }
    if (l.word == "powerup" && !Unsigned(l.args[0], PowerUpDisplayEvent::kPlacements - 1, u))
    {
        reason = "powerup wants an index 0 to " + std::to_string(PowerUpDisplayEvent::kPlacements - 1);
        return false;
    }
    // Any other value would count as on when the line is performed, as that code compares only
    // with "0".
    if (l.word == "trigger" && l.args[1] != "0" && l.args[1] != "1")
    {
        reason = "trigger wants NAME 0 or 1";
        return false;
    }
    if (l.word == "drawcontrol")
    {
        std::int64_t id = 0;
        // u takes both bytes in turn, since only the success of the parse counts here.
        if (!tool::ParseSigned(l.args[0], -1, 0x7FFFFFFF, &id) || !Unsigned(l.args[1], 255, u) ||
            !Unsigned(l.args[2], 255, u))
        {
            reason = "drawcontrol wants ID (-1 for all) FE SKIP";
            return false;
        }
    }
    if (l.word == "fade" &&
        (!Unsigned(l.args[0], 0xFFFFFFFFu, u) || !Float(l.args[1], f) || !Unsigned(l.args[2], 255, u)))
    {
        reason = "fade wants DIR SECONDS RESTART";
        return false;
    }
    // Exactly two shapes pass: 0 alone, or 1 with a name. "-" goes through as a name here and is
    // interpreted in Perform.
    if (l.word == "loadscreen" && !(l.args[0] == "0" && l.args.size() == 1) &&
        !(l.args[0] == "1" && l.args.size() == 2))
    {
        reason = "loadscreen wants 1 NAME, 1 - or 0";
        return false;
    }
    return true;
}

bool ParseSize(const std::string& text, Options& o)
{
    // "640x480" splits at index 3. Both sides must be 1 to 4096, and o is changed only when both
    // are good, so a refused size leaves the defaults.
    const std::size_t x = text.find('x');
    std::uint64_t w = 0, h = 0;
    if (x == std::string::npos || !tool::ParseUnsigned(text.substr(0, x), 4096, &w) ||
        !tool::ParseUnsigned(text.substr(x + 1), 4096, &h) || w < 1 || h < 1)
        return false;
    o.width = static_cast<int>(w);
    o.height = static_cast<int>(h);
    return true;
}

int Run(const tool::Args& args)
{
    // Everything that can be refused is refused first: options, data folder, script file and then
    // each line. The session is opened only after that, so a bad script causes no events and no
    // frames.
    Options o;
    for (const tool::Args::Given& g : args.given)
    {
        if (g.option->name == std::string("--size") && !ParseSize(g.value, o))
            return tool::BadValue("--size", g.value, "WxH, 1 to 4096 each");
        const std::string name = g.option->name;
        // The flags are or-ed in, so a later option of another name does not switch an earlier one
        // off.
        o.matrices = o.matrices || name == "--matrices";
        o.gl = o.gl || name == "--gl";
        o.shaders = o.shaders || name == "--shaders";
        o.backdrop = o.backdrop || name == "--backdrop";
        o.dump = o.dump || name == "--dump";
        if (name == "--data")
            o.data = g.value;
        if (name == "--shot")
        {
            // Only the first colon separates, so FILE may contain colons itself. "3:out.png"
            // writes frame 3 to out.png.
            const std::size_t colon = g.value.find(':');
            std::uint64_t n = 0;
            if (colon == std::string::npos ||
                !tool::ParseUnsigned(g.value.substr(0, colon), 0x7FFFFFFF, &n) || n < 1 ||
                colon + 1 == g.value.size())
                return tool::BadValue("--shot", g.value, "FRAME:FILE, frames from 1");
            const std::string file = g.value.substr(colon + 1);
            if (file.size() < 4 || file.compare(file.size() - 4, 4, ".png") != 0)
                return tool::BadValue("--shot", g.value, "a .png FILE");
            o.shots.emplace_back(static_cast<int>(n), file);
        }
    }
    // Tested after the loop, so the order in which the options were given does not matter.
    if (o.shaders && !o.gl)
        return tool::UsageError("--shaders wants --gl");
    if (!o.shots.empty() && !o.gl)
        return tool::UsageError("--shot wants --gl");
    if (!o.data.empty() && !std::filesystem::is_directory(o.data))
        return tool::Refused(o.data, "not a folder");
    const std::string& file = args.operands[0];
    if (const int refused = tool::CheckReadable(file))
        return refused;
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(file, &bytes))
        return tool::SystemError(file, errno);
    std::vector<Line> lines;
    std::stringstream in(std::string(bytes.begin(), bytes.end()));
    int number = 0;
    for (std::string text; std::getline(in, text);)
    {
        ++number;
        // The cut is made before the line is parsed and applies to every word, so a cmd line
        // cannot contain a '#' either.
        const std::size_t hash = text.find('#');
        const std::string body = hash == std::string::npos ? text : text.substr(0, hash);
        // The carriage return is in the set so that an empty line with a CRLF ending also counts
        // as blank.
        if (body.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        Line l;
        std::string reason;
        if (!Parse(body, l, reason) || !Check(l, reason))
            return tool::Refused(file, "line " + std::to_string(number) + ": " + reason);
        lines.push_back(std::move(l));
    }
    // Without a data root Mount would quietly do nothing, so such a script is refused before the
    // session opens.
    for (const Line& l : lines)
        if (l.word == "mount" && o.data.empty())
            return tool::UsageError("mount lines want --data DIR");
    // Its destructor takes the systems down on every return from here on, including the failures.
    Session session;
    if (!session.Open(o))
        return tool::Failure("no device");
    int frames = 0;
    for (const Line& l : lines)
        if (!Perform(l, session, o, frames))
            return tool::kExitFailed;
    return 0;
}

std::string Box(const AABox& b)
{
    return V(b.min) + ":" + V(b.max);
}

// Loads one model file through the model handler on the null device and prints its image.
int Model(const tool::Args& args)
{
    // Checks the file before any system is started, then opens a session with default options,
    // which means the null device and no data folder.
    const std::string& file = args.operands[0];
    if (const int refused = tool::CheckReadable(file))
        return refused;
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(file, &bytes))
        return tool::SystemError(file, errno);
    Options o;
    Session session;
    if (!session.Open(o))
        return tool::Failure("no device");
    // The resource manager hands files over in buffers aligned to 128 bytes.
    const std::size_t n = bytes.size();
    // aligned_alloc wants a size that is a multiple of the alignment, so the length is rounded up
    // and one more block of 128 is added. 1000 bytes become 1024 + 128 = 1152, and an empty file
    // still gets 128. The memory must be returned with free, hence the deleter.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
        static_cast<std::uint8_t*>(std::aligned_alloc(128, (n + 127) / 128 * 128 + 128)), &std::free);
    // An empty vector may give a null pointer, which memcpy must not be passed even for zero
    // bytes.
    if (n)
        std::memcpy(buffer.get(), bytes.data(), n);
    ModelFileHandler& h = ModelFileHandler::Get();
    const auto size = static_cast<std::uint32_t>(n);
    // The length is tested before Matches sees size, because size has been cut to 32 bits and
    // would be wrong for a longer file.
    if (n > 0xFFFFFFFFu || !h.Matches(buffer.get(), size))
        return tool::Refused(file, "not a model file (no FPM1)");
    // The file is relocated in place, and the buffer's address then serves as the key for Find and
    // OnUnload, so it has to stay where it is until the unload.
    if (!h.Relocate(buffer.get(), size, buffer.get(), 0))
        return tool::Refused(file, h.LastRefusal());
    const ModelImage& m = *h.Find(buffer.get());
    const Vec4 e = ModelRender::GetExtents(m.box);
    // The largest LOD count among groups that have more than one; it stays 0 if none has. Groups
    // with 1, 3 and 2 give 3, while 1 and 1 give 0.
    std::uint32_t lodCount = 0;
    for (std::uint32_t g = 0; g < m.groupCount; ++g)
        if (m.groups[g].lodCount > 1 && m.groups[g].lodCount > lodCount)
            lodCount = m.groups[g].lodCount;
    // Half the length of the extents vector: extents 2, 4, 4 have length 6 and give a radius of 3.
    const float radius = 0.5f * std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    // The sum without its largest member, which leaves the two smaller extents: 2, 4, 4 gives 6.
    const float measure = e.x + e.y + e.z - std::fmax(e.x, std::fmax(e.y, e.z));
    std::printf("model bytes=%u groups=%u materials=%u lodcount=%u radius=%s size=%s box=%s\n", size,
                m.groupCount, m.materialCount, lodCount, F(radius).c_str(), F(measure).c_str(),
                Box(m.box).c_str());
    // Numbers the primitives across all groups and LODs without restarting, and is printed as the
    // ibuffer value.
    std::uint32_t ordinal = 0;
    for (std::uint32_t g = 0; g < m.groupCount; ++g)
    {
        const ModelImageGroup& group = m.groups[g];
        std::printf("group %u lods=%u box=%s\n", g, group.lodCount, Box(group.box).c_str());
        for (std::uint32_t l = 0; l < group.lodCount; ++l)
            for (std::uint32_t p = 0; p < group.lods[l].primitiveCount; ++p, ++ordinal)
            {
                const ModelImagePrimitive& prim = group.lods[l].primitives[p];
                // Turns the buffer handle into its position in the model's list, which matches the
                // vbuffer lines below. If no entry has the handle, the result equals
                // vertexBufferCount.
                std::uint32_t vb = 0;
                while (vb < m.vertexBufferCount &&
                       static_cast<std::uint32_t>(m.vertexBuffers[vb].handle) != prim.draw.vertexBuffer)
                    ++vb;
                std::printf("prim %u %u %u material=%u flags=0x%02X format=0x%08X stride=%u tris=%u first=%u "
                            "indices=%u vbuffer=%u ibuffer=%u morphs=%zu\n",
                            g, l, p, prim.material, prim.flags, prim.draw.format, prim.draw.stride,
                            prim.draw.primitiveCount, prim.draw.firstVertex, prim.draw.indexCount, vb,
                            ordinal, prim.morphTargets.size() / 8);
            }
    }
    for (std::uint32_t b = 0; b < m.vertexBufferCount; ++b)
        std::printf("vbuffer %u stride=%u vertices=%u\n", b, m.vertexBuffers[b].stride,
                    m.vertexBuffers[b].vertices);
    for (std::uint32_t i = 0; i < m.materialCount; ++i)
    {
        const ModelImageMaterial& mat = m.materials[i];
        // The name is printed by its length, so it does not need a terminator.
        std::printf("material %u name=%.*s measure=%s layer=%u blend=%u flags=0x%02X bias=%s\n", i,
                    static_cast<int>(mat.name.size()), mat.name.data(), F(mat.measure).c_str(),
                    mat.layerOffset, mat.blendMode, mat.flags, F(ModelRender::MaterialMipBias(mat)).c_str());
    }
    // The handler lets go of the image while the buffer and the session still exist; both are
    // released when this function returns, the buffer first.
    h.OnUnload(buffer.get(), size);
    return 0;
}

// Run compares these names as text, so a new option needs a row here and a line in its loop. The
// entries with a null second field are the switches whose mere presence Run looks at.
const tool::Option kRunOptions[] = {
    {"--size", "WxH", "the window and device size (default 640x480)"},
    {"--matrices", nullptr, "print each drawn view's matrices and planes"},
    {"--gl", nullptr,
     "draw on SDL2 and OpenGL (headless with SDL_VIDEODRIVER=offscreen) instead of the null device"},
    {"--shaders", nullptr, "with --gl, draw through the vertex programs"},
    {"--backdrop", nullptr, "put the tool's backdrop in the skyrender slot: one quad per player view"},
    {"--dump", nullptr, "append each frame's record dump (rec and drop lines, in draw order)"},
    {"--data", "DIR", "the data root that mount lines mount folders of"},
    {"--shot", "FRAME:FILE", "with --gl, write frame FRAME's presented picture as a PNG (repeatable)"},
};

// Ties each command word to its handler, Model or Run, together with the help. The help is plain
// text that nothing checks against kForms, so a change to the script words has to be made in both
// places.
const tool::Command kCommands[] = {
    {"model",
     "FILE.FPM",
     "load a model file through the model handler on the null device and print it",
     {},
     1,
     1,
     Model,
     "Prints the model (bytes, groups, materials, the instance's LOD count, radius and size measure, box\n"
     "min:max), each group and primitive (its static buffers, triangles, lowest index and indices), the\n"
     "vertex buffers in order of first use and the materials with their mip-map bias. A refused file\n"
     "gives 'kvt-render: FILE: refused: REASON' and status 1."},
    {"run", "SCRIPT", "run the render system and the bridge on a script and print every frame", kRunOptions,
     1, 1, Run,
     "Brings up the heaps, the router, the command tree, a null device of WxH, the render system and\n"
     "the bridge (Init, Start), the event types the scheduler, the match and the cameras register, and\n"
     "a DataStore with the field 0x7DA5B162 (0). Script lines, in order ('#' starts a comment, vectors\n"
     "x,y,z):\n"
     "  tick MS   gametime MS   view P pos=V look=V up=V fovv=F near=N far=F [focus=D,R] [cut=C]\n"
     "  config N STACKED WIDE   hoop I pos=V colour=0xC visible=B   pose S count=N weights=W x=F\n"
     "  fade DIR SECONDS RESTART   pause B   loadscreen 1 NAME | 1 - | 0   cmd LINE\n"
     "  ball I kind=K key=N disp=V pos=V quat=X,Y,Z,W held=B visible=B glow=F (ball record I, 0 to 3)\n"
     "  datastore ID VALUE   frame MS (the render tick, the bridge, the render system, then the\n"
     "  frame's lines: frame, region, view, [matrix], the render-state events in order, fade,\n"
     "  sparks count=N p0=N .. p4=N, then a decal ID shadow=A|- reflection=A|- line per drawn character)\n"
     "  pose S count=N weights=W x=F [y=F] (node i at x, y + i, 0)   chase PHASE   playreset\n"
     "  powerup I pos=V axis=V active=B kind=K (power-up placement I, 0 to 4)   drawcontrol ID FE SKIP\n"
     "  dof fovh=DEG near=N focus=A,B on=F (prints the depth-of-field layers D,S of such a camera)\n"
     "  spawn S count=N category=C model=M skeleton=F [skelcat=C] [team=T]   remove S\n"
     "  mount CATEGORY FOLDER (with --data)   trigger NAME B (an effect trigger on or off)."},
};

const tool::ToolTable kTable = {
    "kvt-render",
    "Runs the game's render system and update-to-render bridge on a script of game ticks and render frames.",
    kCommands,
    {},
    {},
    "A bad script line is refused before anything runs (status 1); so is a script that cannot be read.",
};

} // namespace

int RenderToolMain(int argc, char** argv)
{
    // The name is set before RunTool starts, so it is in place for any message printed from there
    // or from the handlers.
    tool::SetToolName("kvt-render");
    return tool::RunTool(kTable, argc, argv);
}
