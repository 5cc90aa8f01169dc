// Groper material scripts: the grammar and what every keyword stores, the parse's bounds (stages,
// names, rates), files removing only what they added, textures given back, and the evaluation of
// waves, texture matrices, colours and animation frames.
#include "GameRender/Common/GroperEngine.h"
#include "GameRender/Common/GroperParser.h"

#include "Common/NameHash.h"
#include "Memory/MallocMemory.h"
#include "Platform/pc/SceneFixture.h"
#include "Resource/ResourceManager.h"
#include "datawriters/GroperWriter.h"

#include <string>
#include <vector>

namespace
{

// Feeds script text to the parser and checks the stages it stores, then hands stages to
// GroperEngine to evaluate frames, waves, colours and matrices. The category is "fx", so a
// script's "glow" is looked up as "fx.glow". The same text parsed with adding off takes its
// materials out again, and the texture count must then return to the one noted in SetUp. Materials
// live in the parser's shared table, so TearDown clears it before the next test.
class Gropers : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Start();
        GroperParser::Init(&memory);
        ResourceManager::SetCategory("fx");
        // Counted after the scene has started, so textures registered by then are part of the
        // baseline and only those of the scripts show up as a difference.
        baseTextures = EngineTextureManager::TextureCount();
    }
    void TearDown() override
    {
        // Drops what a test leaves loaded, as the animation frames test does, while the memory
        // given to Init still exists.
        GroperParser::Clear();
        ResourceManager::SetCategory(nullptr);
        SceneTest::TearDown();
    }
    // One parser serves both directions: with adding true the text's materials are stored, with
    // false the same names are removed. The caller therefore has to keep the text until it unloads
    // it.
    static void Parse(const std::string& text, bool adding)
    {
        GroperParser::ParseBuffer(text.data(), static_cast<std::uint32_t>(text.size()), adding);
    }
    static const GroperMaterialEntry* Find(const char* name) { return GroperParser::Materials().Find(name); }
    // Dereferences the lookup without a check, so the material must be loaded and k below its
    // stage count.
    static const GroperStage& Stage(const char* name, int k) { return *Find(name)->payload.stages[k]; }
    // One material of one stage holding the lines.
    static std::string One(const std::string& name, std::vector<std::string> lines)
    {
        return GroperWriter::Write({{name, {{std::move(lines)}}}});
    }

    MallocMemory memory;
    int baseTextures = 0;
};

} // namespace

TEST_F(Gropers, TheGrammarStoresEveryStageKeyword)
{
    const std::string text = GroperWriter::Write(
        {{"glow",
          {{{"MAP fx_spark", "ALPHAFUNC GEQUAL 255"}},
           {{"ANIMMAP 10 a b c d", "PINGPONG", "BLENDFUNC ADD", "TCMOD SCROLL 0.5 0 0.25 0"}},
           {{"CLAMPMAP edge U", "ALPHAMODE SRCDEST_50505", "TEXTUREMODE TRILINEAR_MIPMAPPED",
             "SURFACE ENVMAP", "DEPTHWRITE", "ZTEST 0", "FRAMEMASK 4294967295", "LAYER 3", "MIPMAPBIAS -0.5",
             "TEXTUREALPHA 0", "VERTEX_MODULATE", "BINDWIDTH 64", "BINDHEIGHT 4096", "BINDPSM 8",
             "RGBGEN CONST 0.5 1 3", "ALPHAGEN WAVE SIN 0.5 0.5 0 1", "CONTEXT anything"}},
           {{"ZFILL", "TCMOD TURB UV 0.1 0.2 0 1", "TCMOD STRETCH SQUARE 1 0.5 0 2 0 4", "TCMOD ROTATE 90",
             "TCMOD TRANSFORM 1 2 3 4 5 6"}}}}});
    Parse(text, true);
    const GroperMaterialEntry* e = Find("fx.glow");
    ASSERT_NE(e, nullptr);
    // The key hashes the full name, category included, without regard to case.
    EXPECT_EQ(e->key, HashNameNoCase("fx.glow"));
    ASSERT_EQ(e->payload.stageCount, 4);

    const GroperStage& s0 = Stage("fx.glow", 0);
    EXPECT_EQ(s0.textureCount, 1);
    // MAP leaves both wrap bits set. CLAMPMAP with U, in the third stage, clears the lowest and
    // leaves 2.
    EXPECT_EQ(s0.wrap, 3);
    EXPECT_EQ(s0.alphaTest, 1);
    EXPECT_EQ(s0.alphaCompare, 5);
    // References are kept at half scale, rounded down: 255 becomes 127.
    EXPECT_EQ(s0.alphaReference, 127);
    EXPECT_EQ(s0.blendMode, 14u) << "the default";
    EXPECT_EQ(s0.usedTextures, 1u);

    const GroperStage& s1 = Stage("fx.glow", 1);
    EXPECT_EQ(s1.textureCount, 4);
    // The rate is in frames a second and the stored time in milliseconds: 1000 / 10 = 100.
    EXPECT_EQ(s1.frameTime, 100u);
    EXPECT_EQ(s1.pingPong, 1u);
    EXPECT_EQ(s1.blendMode, 12u);
    ASSERT_EQ(s1.texModCount, 1);
    EXPECT_EQ(s1.texMods[0].kind, 3);
    // SCROLL takes two speeds and then two steps, so 0.25, the third number, is the step of the
    // first axis.
    EXPECT_EQ(s1.texMods[0].step[0], 0.25f);

    const GroperStage& s2 = Stage("fx.glow", 2);
    EXPECT_EQ(s2.wrap, 2) << "U";
    EXPECT_EQ(s2.bound, 0);
    EXPECT_EQ(s2.blendMode, 11u);
    EXPECT_EQ(s2.filter, 5u);
    EXPECT_EQ(s2.surface, 4);
    EXPECT_EQ(s2.depthWrite, 0);
    EXPECT_EQ(s2.depthTest, 0);
    // The largest 32-bit value has to survive the number parse; reading it as a signed int would
    // lose the top bit.
    EXPECT_EQ(s2.colourMask, 0xFFFFFFFFu);
    EXPECT_EQ(s2.layer, 3);
    EXPECT_EQ(s2.mipBias, -0.5f);
    EXPECT_EQ(s2.textureAlpha, 0);
    EXPECT_EQ(s2.vertexModulate, 1);
    EXPECT_EQ(s2.boundWidth, 64);
    // A size out of range is refused, not clamped: the result is 256 and not 2048.
    EXPECT_EQ(s2.boundHeight, 256) << "4096 is outside 1..2048";
    EXPECT_EQ(s2.boundFormat, 11u);
    EXPECT_EQ(s2.colourGen, 11);
    // A colour of 1 is stored as 128, so 0.5 gives 64.
    EXPECT_EQ(s2.colour[0], 64);
    EXPECT_EQ(s2.colour[1], 128);
    EXPECT_EQ(s2.colour[2], 255) << "3 x 128 saturates";
    EXPECT_EQ(s2.alphaGen, 7);
    // With no bounds in the script they follow from the wave: 0.5 - 0.5 = 0 and 0.5 + 0.5 = 1.
    EXPECT_EQ(s2.alphaWave.minimum, 0.0f) << "base - amplitude";
    EXPECT_EQ(s2.alphaWave.maximum, 1.0f);

    const GroperStage& s3 = Stage("fx.glow", 3);
    EXPECT_EQ(s3.blendMode, 19u);
    EXPECT_EQ(s3.wrap, 0);
    // ZFILL names no texture, so the stage holds the shared default. It is not counted as used,
    // and unloading has no texture of this stage to give back.
    EXPECT_EQ(s3.textures[0], EngineTextureManager::NoTexture());
    EXPECT_EQ(s3.usedTextures, 0u) << "the default texture is not registered";
    ASSERT_EQ(s3.texModCount, 4);
    EXPECT_EQ(s3.texMods[0].kind, 2);
    EXPECT_EQ(s3.texMods[0].axis, 3);
    // The word after UV is already a number, so 0.1 is read as the base and not as a function
    // name.
    EXPECT_EQ(s3.texMods[0].wave.function, 6) << "no function word after the axis: NOISE";
    EXPECT_EQ(s3.texMods[0].wave.base, 0.1f);
    EXPECT_EQ(s3.texMods[1].kind, 5);
    // The last two numbers replace the derived bounds; base plus amplitude would have given 1.5.
    EXPECT_EQ(s3.texMods[1].wave.maximum, 4.0f) << "both bounds given";
    EXPECT_EQ(s3.texMods[2].rotation, 90.0f);
    EXPECT_EQ(s3.texMods[3].matrix[5], 6.0f);

    // Unloading gives every texture back.
    Parse(text, false);
    EXPECT_EQ(Find("fx.glow"), nullptr);
    EXPECT_EQ(EngineTextureManager::TextureCount(), baseTextures);
}

TEST_F(Gropers, TheParsesEdgeCases)
{
    struct Case
    {
        const char* what;
        std::string text;
        // A plain function pointer is enough because none of the checks captures anything.
        void (*check)(const GroperStage&);
    };
    // Each case is a whole script for a material "m", and only its first stage is checked. In the
    // brace case, "{x" and "x}" are words, so the lone brace after them opens the stage. In the
    // token case, ANIMMAP and 10 take two of the 16 tokens, which leaves 14 of the 16 names, and a
    // stage holds 8 of those.
    const Case cases[] = {
        {"a brace joined to text is a word", "m\n{\n{x\n{\nMAP t\n}\nx}\n}\n",
         [](const GroperStage& s) { EXPECT_EQ(s.textureCount, 1); }},
        {"a line keeps 16 tokens", "m\n{\n{\nANIMMAP 10 a b c d e f g h i j k l m n o p\n}\n}\n",
         [](const GroperStage& s) { EXPECT_EQ(s.textureCount, 8) << "14 names on the line, 8 kept"; }},
        {"text after a block comment is a line", "m\n{\n{\n/* c */ MAP t\n// MAP u\n}\n}\n",
         [](const GroperStage& s) { EXPECT_EQ(s.textureCount, 1); }},
        {"a bad kind takes its place and ends the list", "m\n{\n{\nTCMOD BOGUS\nTCMOD SCROLL 1 0\n}\n}\n",
         [](const GroperStage& s)
         {
             // The unknown word uses up place 0 with kind 0 and the scroll lands in place 1.
             // Evaluation stops at the first kind 0, so that scroll has no effect.
             EXPECT_EQ(s.texModCount, 2);
             EXPECT_EQ(s.texMods[0].kind, 0);
             EXPECT_EQ(s.texMods[1].kind, 3);
         }},
        {"RGBGEN VERTEX after ALPHAGEN CONST", "m\n{\n{\nALPHAGEN CONST 0.5\nRGBGEN VERTEX\n}\n}\n",
         [](const GroperStage& s)
         {
             // VERTEX gives the alpha a generator only when none was chosen before it. Here CONST
             // keeps generator 9 and its value, 0.5 x 128 = 64.
             EXPECT_EQ(s.alphaGen, 9);
             EXPECT_EQ(s.colour[3], 64);
         }},
        {"RGBGEN VERTEX alone", "m\n{\n{\nRGBGEN VERTEX\n}\n}\n",
         [](const GroperStage& s) { EXPECT_EQ(s.alphaGen, 4); }},
        {"a reference above 255 keeps the previous", "m\n{\n{\nALPHAFUNC GE128\nALPHAFUNC GEQUAL 300\n}\n}\n",
         [](const GroperStage& s)
         {
             // GE128 and GEQUAL store the same compare, so the reference is what shows the
             // refusal: 64 from the first line, where the second would have changed it.
             EXPECT_EQ(s.alphaCompare, 5);
             EXPECT_EQ(s.alphaReference, 64);
         }},
        {"a constant alpha above 2 is refused", "m\n{\n{\nALPHAGEN CONST 2.5\n}\n}\n",
         [](const GroperStage& s) { EXPECT_EQ(s.alphaGen, 0); }},
        {"RGBGEN WAVE without all four numbers", "m\n{\n{\nRGBGEN WAVE SIN 1 2 3\n}\n}\n",
         [](const GroperStage& s) { EXPECT_EQ(s.colourGen, 0); }},
        {"ALPHAGEN WAVE sets its generator whatever the wave", "m\n{\n{\nALPHAGEN WAVE BOGUS\n}\n}\n",
         [](const GroperStage& s) { EXPECT_EQ(s.alphaGen, 7); }},
        {"rates of 0 and above 1000 keep the frame time",
         "m\n{\n{\nANIMMAP 4 a b\nANIMMAP 0 c\nANIMMAP 2000 d\n}\n}\n",
         [](const GroperStage& s)
         {
             // Only the rate is refused: 1000 / 4 = 250 stays, while the names c and d still join
             // a and b, which makes four textures.
             EXPECT_EQ(s.frameTime, 250u);
             EXPECT_EQ(s.textureCount, 4);
         }},
        {"a name of 200 characters refuses its line",
         "m\n{\n{\nMAP short\nMAP " + std::string(200, 'N') + "\nREGION " + std::string(200, 'R') +
             "\n}\n}\n",
         [](const GroperStage& s)
         {
             // Only "short" is counted, and the region stays 0, since the whole line is dropped
             // and the name is not cut to fit.
             EXPECT_EQ(s.textureCount, 1);
             EXPECT_EQ(s.region, 0);
         }},
        {"a fifth TCMOD is ignored",
         "m\n{\n{\nTCMOD SCALE 1 1\nTCMOD SCALE 1 1\nTCMOD SCALE 1 1\nTCMOD SCALE 1 1\n"
         "TCMOD SCALE 2 2\n}\n}\n",
         [](const GroperStage& s)
         {
             // The fourth place still scales by 1, so the fifth line did not overwrite it with 2.
             EXPECT_EQ(s.texModCount, 4);
             EXPECT_EQ(s.texMods[3].scale[0], 1.0f);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Parse(c.text, true);
        // Asserted before Stage is called, because Stage would dereference a null entry.
        ASSERT_NE(Find("fx.m"), nullptr);
        ASSERT_GE(Find("fx.m")->payload.stageCount, 1);
        c.check(Stage("fx.m", 0));
        // Every case reuses the name "m" and the first definition wins, so each must be unloaded
        // before the next is parsed.
        Parse(c.text, false);
        EXPECT_EQ(Find("fx.m"), nullptr);
    }
    EXPECT_EQ(EngineTextureManager::TextureCount(), baseTextures);
}

TEST_F(Gropers, BoundsOfTheParse)
{
    // Nine stages keep eight; the ninth's lines are read to its brace and dropped.
    std::vector<GroperStageModel> stages;
    // Each stage carries its own index as its layer, so layer 7 in the last place shows that the
    // first eight were kept, in order.
    for (int i = 0; i < 9; ++i)
        stages.push_back({{"MAP t" + std::to_string(i), "LAYER " + std::to_string(i)}});
    const std::string nine = GroperWriter::Write({{"nine", stages}, {"after", {{{"MAP z"}}}}});
    Parse(nine, true);
    ASSERT_NE(Find("fx.nine"), nullptr);
    EXPECT_EQ(Find("fx.nine")->payload.stageCount, 8);
    EXPECT_EQ(Stage("fx.nine", 7).layer, 7);
    ASSERT_NE(Find("fx.after"), nullptr) << "the parse goes on after the dropped stage";
    // A full name of more than 255 characters refuses the material.
    const std::string longName = One(std::string(300, 'L'), {"MAP t"});
    Parse(longName, true);
    // The two are "nine" and "after". The long name comes to 303 characters with its "fx." prefix
    // and adds no entry.
    EXPECT_EQ(GroperParser::Materials().Count(), 2);
    Parse(longName, false);
    Parse(nine, false);
    EXPECT_EQ(GroperParser::Materials().Count(), 0);
    EXPECT_EQ(EngineTextureManager::TextureCount(), baseTextures);
}

TEST_F(Gropers, AFileRemovesOnlyWhatItAdded)
{
    // Two files define fx.glow: the first wins, and the second's unload leaves it.
    const std::string a = One("glow", {"MAP from_a"}) + One("only_a", {"MAP x"});
    // The stage count tells the files apart: one stage is the first file's "glow", two would be
    // this one's.
    const std::string b = GroperWriter::Write({{"glow", {{{"MAP from_b"}}, {{"MAP second"}}}}});
    Parse(a, true);
    Parse(b, true);
    ASSERT_EQ(Find("fx.glow")->payload.stageCount, 1);
    Parse(b, false);
    ASSERT_NE(Find("fx.glow"), nullptr);
    EXPECT_EQ(Find("fx.glow")->payload.stageCount, 1);
    // The surviving stage must still hold its texture after the other file's text has been parsed
    // for removal.
    EXPECT_EQ(Stage("fx.glow", 0).usedTextures, 1u);
    Parse(a, false);
    EXPECT_EQ(Find("fx.glow"), nullptr);
    EXPECT_EQ(Find("fx.only_a"), nullptr);
    // A name twice in one file: the second is dropped, and the first brace removes it.
    const std::string twice = One("dup", {"MAP one"}) + One("dup", {"MAP two"});
    Parse(twice, true);
    EXPECT_EQ(GroperParser::Materials().Count(), 1);
    Parse(twice, false);
    EXPECT_EQ(GroperParser::Materials().Count(), 0);
    // The dropped duplicate named a texture of its own, "two", and that must not stay registered
    // either.
    EXPECT_EQ(EngineTextureManager::TextureCount(), baseTextures);
}

TEST_F(Gropers, FramesOfTheDrawPaths)
{
    Parse(One("anim", {"ANIMMAP 10 a b c d", "PINGPONG"}), true);
    const GroperStage& s = Stage("fx.anim", 0);
    std::vector<std::uint32_t> mesh, skinned;
    for (std::uint32_t ms = 0; ms < 800; ms += 100)
    {
        mesh.push_back(GroperEngine::MeshFrame(s, ms));
        skinned.push_back(GroperEngine::SkinnedFrame(s, ms));
    }
    // Ping-pong over four frames repeats every six steps, 0 1 2 3 2 1, because the end frames are
    // not doubled; 600 ms is therefore frame 0 again. The skinned path ignores the flag and
    // repeats every four.
    EXPECT_EQ(mesh, (std::vector<std::uint32_t>{0, 1, 2, 3, 2, 1, 0, 1}));
    EXPECT_EQ(skinned, (std::vector<std::uint32_t>{0, 1, 2, 3, 0, 1, 2, 3}));
    GroperStage none = s;
    // Dividing the time by a frame time of zero has to be avoided. The change is made on a copy,
    // so the loaded stage keeps its 100 ms.
    none.frameTime = 0;
    EXPECT_EQ(GroperEngine::MeshFrame(none, 12345), 0u) << "no frame time draws frame 0";
    EXPECT_EQ(GroperEngine::SkinnedFrame(none, 12345), 0u);
}

TEST_F(Gropers, WavesColoursAndTextureMatrices)
{
    // The values are function, base, amplitude, an offset left at 0, frequency, minimum and
    // maximum. At time 0 the sine is 0, which leaves the base: 0.5, or 64 as a byte.
    GroperWave sine{1, 0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_FLOAT_EQ(GroperEngine::Evaluate(sine, 0.0f), 0.5f);
    EXPECT_EQ(GroperEngine::EvaluateByte(sine, 0.0f), 64);
    GroperWave square{2, 0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f};
    // At one cycle a second, 0.25 s falls in the high half of the square and 0.75 s in the low
    // half.
    EXPECT_EQ(GroperEngine::Evaluate(square, 0.25f), 1.0f);
    EXPECT_EQ(GroperEngine::Evaluate(square, 0.75f), -1.0f);
    GroperWave nan = sine;
    // NaN compares false with everything, so it can slip through a clamp to the wave's bounds; the
    // result must be finite all the same.
    nan.frequency = std::nanf("");
    EXPECT_TRUE(std::isfinite(GroperEngine::Evaluate(nan, 1.0f)));
    // The noise starts from the same state in every run: the same values at the same times.
    GroperWave noise{6, 0.0f, 1.0f, 0.0f, 3.0f, -1.0f, 1.0f};
    const float n1 = GroperEngine::Evaluate(noise, 0.37f);
    EXPECT_EQ(GroperEngine::Evaluate(noise, 0.37f), n1);
    EXPECT_GE(n1, -1.0f);
    EXPECT_LE(n1, 1.0f);

    GroperStage s;
    s.colourGen = 8;
    s.colourWave = sine;
    // The return value says whether the stage has a colour to apply, and the bytes are written
    // into the stage itself. A default stage returns false.
    EXPECT_TRUE(GroperEngine::EvaluateColour(s, 0.0f));
    EXPECT_EQ(s.colour[0], 64);
    EXPECT_EQ(s.colour[3], 255) << "IDENTITY alpha";
    GroperStage plain;
    EXPECT_FALSE(GroperEngine::EvaluateColour(plain, 0.0f));

    struct Case
    {
        const char* what;
        GroperTexMod mod;
        float seconds;
        float expect[6]; // a, b, c, d, x, y
    };
    GroperTexMod scroll;
    scroll.kind = 3;
    // Half a unit a second for 3 s is 1.5, and only the fraction 0.5 is kept. With the step of
    // 0.25 below, 0.7 s gives 0.35, which falls to 0.25.
    scroll.scroll[0] = 0.5f;
    GroperTexMod stepped = scroll;
    stepped.step[0] = 0.25f;
    GroperTexMod flat; // a stretch by a zero wave
    flat.kind = 5;
    // Base and amplitude are both 0, so the stretch would divide by zero; the expected matrix is
    // the identity.
    flat.wave = GroperWave{1, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f};
    GroperTexMod stretch = flat;
    stretch.wave.base = 2.0f;
    // The maximum is raised along with the base, or the wave would be held at 1. A stretch of 2
    // scales by 1/2 and shifts by 0.5 - 0.5 x 0.5 = 0.25, which keeps the centre of the texture in
    // place.
    stretch.wave.maximum = 2.0f;
    GroperTexMod rotate;
    rotate.kind = 8;
    rotate.rotation = -90.0f;
    // 90 degrees x 1.4222222 in f32 is 128: table entries 128 and 256.
    const float s90 = std::sin(2.0f * 3.14159265358979f * 128.0f / 511.0f);
    // Cosine is the sine 128 entries further on. The table has 511 intervals to the turn, so this
    // is about -0.006 and not 0, a gap far wider than the tolerance of 1e-5.
    const float c90 = std::sin(2.0f * 3.14159265358979f * 256.0f / 511.0f);
    const Case cases[] = {
        {"scroll", scroll, 3.0f, {1, 0, 0, 1, 0.5f, 0}},
        {"stepped scroll", stepped, 0.7f, {1, 0, 0, 1, 0.25f, 0}},
        {"a zero stretch is left out", flat, 1.0f, {1, 0, 0, 1, 0, 0}},
        {"stretch by 2", stretch, 0.0f, {0.5f, 0, 0, 0.5f, 0.25f, 0.25f}},
        {"rotate",
         rotate,
         1.0f,
         {c90, s90, -s90, c90, 0.5f - 0.5f * c90 + 0.5f * s90, 0.5f - 0.5f * s90 - 0.5f * c90}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GroperStage st;
        st.texModCount = 1;
        st.texMods[0] = c.mod;
        const Matrix44 m = GroperEngine::BuildTexMatrix(st, c.seconds);
        // The shift is in row 2, so a coordinate multiplies from the left. The order matches the
        // a, b, c, d, x, y of the expected values.
        const float got[6] = {m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1], m.m[2][0], m.m[2][1]};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(got[i], c.expect[i], 1e-5f) << i;
    }
    // A kind-0 place ends the list: NONE then SCROLL scrolls nothing.
    GroperStage none;
    // Place 0 keeps its default kind 0. The scroll in place 1 would give 0.5 at 3 s, so a result
    // of 0 shows that it was not reached.
    none.texModCount = 2;
    none.texMods[1] = scroll;
    EXPECT_EQ(GroperEngine::BuildTexMatrix(none, 3.0f).m[2][0], 0.0f);
}
