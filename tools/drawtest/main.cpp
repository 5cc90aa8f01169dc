// kvt-drawtest: renders one conformance scene, or one shape file's first image, through the
// game's renderer on the GL back end and writes the presented frame.
#include "DrawDevice.h"
#include "DrawScenes.h"
#include "DrawShape.h"
#include "Platform/pc/Scene.h"
#include "ToolArgs.h"
#include "ToolCommand.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace
{

const tool::Option kOptions[] = {
    {"--out", "FILE", "the picture to write: FILE.png (8-bit RGB) or FILE.tga (the game's screenshot)"},
    {"--shaders", nullptr, "draw through the vertex programs (Screen.Shaders 1)"},
    {"--rtt", nullptr, "draw into the frame texture and copy it to the window at the end of the frame"},
    {"--list", nullptr, "print the scene names, one a line, and exit"},
    {"--info", nullptr, "print the renderer, the vertex-format CRC and the shaders Scene::Init creates"},
    {"--dump", "TEXT", "also write the frame's record dump (one line per queued record, in draw order)"},
};

const char kNotes[] =
    "Forms:\n"
    "  kvt-drawtest SCENE --out FILE [--shaders] [--rtt] [--dump TEXT]\n"
    "  kvt-drawtest shape FILE.fsh --out FILE [--shaders] [--rtt] [--dump TEXT]\n"
    "  kvt-drawtest --list\n"
    "  kvt-drawtest --info\n"
    "A scene is drawn once at 128 x 128 in a window of its own (headless with\n"
    "SDL_VIDEODRIVER=offscreen). A shape file's first image is drawn 1:1 on a back buffer of its\n"
    "size. Without --shaders the fixed-function path draws; without --rtt there is no frame\n"
    "texture. Status 1 also means that no graphics device could be made.";

int Run(const tool::Args& args);

// The operand range 0 to 2 is only the outer limit: --list and --info need none, a scene one, the
// shape form two. Run and its helpers check the exact count for each form.
const tool::ToolTable kTable = {
    "kvt-drawtest",
    "Renders the renderer's conformance scenes, or a shape file, headless through the "
    "GL back end.",
    {},
    {"", "SCENE | shape FILE.fsh", "", kOptions, 0, 2, Run, nullptr},
    {},
    kNotes};

// Width and height keep their DeviceOptions defaults here; ShapeRun::Load replaces them with the
// image's size.
drawtest::DeviceOptions Options(const tool::Args& args)
{
    drawtest::DeviceOptions o;
    o.shaders = args.Has("--shaders");
    o.renderToTexture = args.Has("--rtt");
    return o;
}

int List(const tool::Args& args)
{
    if (!args.operands.empty())
        return tool::UsageError("--list takes no operands");
    for (const char* name : drawtest::SceneNames())
        std::printf("%s\n", name);
    return tool::kExitOk;
}

// The vertex programs are created only on the shader path: --info brings the device up on it.
int Info(const tool::Args& args)
{
    if (!args.operands.empty())
        return tool::UsageError("--info takes no operands");
    drawtest::DeviceOptions o = Options(args);
    o.shaders = true;
    drawtest::DrawDevice device;
    std::string error;
    if (!device.Open(o, error))
        return tool::Failure(error);
    int shaders = 0;
    // Counts the ids from 0 to 1023 that have a non-zero handle, so gaps between the ids do not
    // matter.
    for (int i = 0; i < 1024; ++i)
        if (Scene::VertexShaderHandle(i) != 0)
            ++shaders;
    std::printf("renderer=%s\ncrc=0x%08X\nshaders=%d\n", device.Renderer().c_str(),
                Scene::ComputeVertexFormatCrc(), shaders);
    return tool::kExitOk;
}

// The frame dump's lines while it lives, written to TEXT by Save.
class DumpText
{
public:
    // The path is borrowed, so the string must outlive this object; null means no dump was asked
    // for, and then no hook is set and Save succeeds without writing. The scene is handed this
    // object's address as its context, which is why copying is deleted.
    explicit DumpText(const std::string* path) : m_path(path)
    {
        if (m_path)
            Scene::SetFrameDump(&DumpText::Line, this);
    }
    // Takes the hook away on every way out of the drawing functions, so the scene never calls Line
    // with the address of a dead object.
    ~DumpText() { Scene::SetFrameDump(nullptr, nullptr); }
    DumpText(const DumpText&) = delete;
    DumpText& operator=(const DumpText&) = delete;

    // A status: 0, or the failure's after its message.
    int Save() const
    {
        if (!m_path)
            return tool::kExitOk;
        std::FILE* f = std::fopen(m_path->c_str(), "wb");
        const bool written = f && std::fwrite(m_text.data(), 1, m_text.size(), f) == m_text.size();
        // errno is kept at once because the fclose below may change it. A failed open or short
        // write is reported with this value, unless closing fails too.
        const int error = errno;
        // Buffered text may reach the disk only on closing, so a failed fclose counts as a failed
        // save even after a complete fwrite.
        if (f && std::fclose(f) != 0)
            return tool::SystemError(*m_path, errno);
        return written ? tool::kExitOk : tool::SystemError(*m_path, error);
    }

private:
    // The hook is a plain function with a context pointer, so the object comes back through the
    // cast. Lines arrive without their newline, and it is added here.
    static void Line(void* context, const char* line)
    {
        auto* self = static_cast<DumpText*>(context);
        self->m_text += line;
        self->m_text += '\n';
    }
    const std::string* m_path;
    std::string m_text;
};

// The picture is written first; if that fails, the dump file is not touched and the picture's
// status is returned.
int Write(const drawtest::DrawDevice& device, const std::string& out, const DumpText& dump)
{
    std::string error;
    if (!device.WriteFrame(out, error))
        return tool::FileError(out, error);
    return dump.Save();
}

int DrawScene(const std::string& name, const std::string& out, const tool::Args& args)
{
    drawtest::DrawDevice device;
    std::string error;
    if (!device.Open(Options(args), error))
        return tool::Failure(error);
    // The device has to be open by now, since preparing a scene registers its textures and
    // materials. Run has already checked the name with IsScene, so the result is used without a
    // null test.
    std::unique_ptr<drawtest::DrawScene> scene = drawtest::MakeScene(name);
    const DumpText dump(args.Value("--dump"));
    const bool drawn = scene->DrawFrame();
    // The scene is released while the device is still open, whether or not the frame was drawn.
    // Writing the picture needs only the device.
    scene.reset();
    if (!drawn)
        return tool::Failure("the device was not ready to draw");
    return Write(device, out, dump);
}

int DrawShapeFile(const std::string& file, const std::string& out, const tool::Args& args)
{
    drawtest::ShapeRun run;
    std::string error;
    // An empty error means Load has printed its own message, so only the status is returned;
    // otherwise the loader's reason is printed against the file name.
    if (!run.Load(file, Options(args), error))
        return error.empty() ? tool::kExitFailed : tool::Refused(file, error);
    // Declared after run, so it is destroyed first and the dump hook is gone before ShapeRun takes
    // the device down.
    const DumpText dump(args.Value("--dump"));
    if (!run.Draw())
        return tool::Failure("the device was not ready to draw");
    return Write(run.Device(), out, dump);
}

int Run(const tool::Args& args)
{
    // --list is looked at before --info, so with both given only the names are printed. Neither
    // needs --out.
    if (args.Has("--list"))
        return List(args);
    if (args.Has("--info"))
        return Info(args);
    if (args.operands.empty())
        return tool::UsageError("a scene or 'shape FILE.fsh' is wanted");
    const std::string& first = args.operands[0];
    const bool shape = first == "shape";
    // "shape a.fsh" makes two operands, a scene name alone makes one. The word "shape" always
    // selects the file form, so a scene could not be reached under that name.
    if (shape ? args.operands.size() != 2 : args.operands.size() != 1)
        return tool::UsageError(shape ? "shape wants one FILE.fsh" : "one scene is wanted");
    if (!shape && !drawtest::IsScene(first))
        return tool::UsageError("unknown scene '" + first + "'");
    const std::string* out = args.Value("--out");
    if (!out)
        return tool::UsageError("--out FILE is wanted");
    // Like the checks above, this comes before any device is opened, so a wrong command line fails
    // without creating a window.
    if (!drawtest::KnownPictureExtension(*out))
        return tool::UsageError("--out wants a .png or .tga file, not '" + *out + "'");
    return shape ? DrawShapeFile(args.operands[1], *out, args) : DrawScene(first, *out, args);
}

} // namespace

int main(int argc, char** argv)
{
    return tool::RunTool(kTable, argc, argv);
}
