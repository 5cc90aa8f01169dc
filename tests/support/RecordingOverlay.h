// A recording overlay service: fonts of fixed metrics (7 units a character, 15 high), materials
// numbered from 100, and every string and quad queued kept in order. Installed while it lives.
#pragma once

#include "CLI/OverlayDraw.h"

#include <string>
#include <vector>

// Replaces the installed overlay service for its lifetime, so a test can run drawing code and then
// inspect what was queued. Drawn strings go to texts and finished geometry to records, while calls
// logs resource work such as font creation and material release. Text is recorded or measured only
// for a font that is live while fontsLoad is true. Geometry has to follow the order begin, draw,
// commit, add record.
class RecordingOverlay final : public OverlayDrawService
{
public:
    // Fixed metrics let a test work out a box by hand: ten characters measure 70 by 15.
    static constexpr int kCharWidth = 7;
    static constexpr int kLineHeight = 15;

    RecordingOverlay();
    ~RecordingOverlay();
    RecordingOverlay(const RecordingOverlay&) = delete;
    RecordingOverlay& operator=(const RecordingOverlay&) = delete;

    // Both string calls end up here, with integer positions converted to float. Scale, clip and
    // material are not kept.
    struct Text
    {
        OverlayFont font;
        std::string text; // 16-bit text as its low bytes
        float x, y;
        std::uint32_t colour;
    };
    // Holds its own copy of the vertices, so later primitives do not alter it.
    struct Record
    {
        OverlayMaterial material;
        std::uint32_t flags;
        std::vector<OverlayVertex> vertices; // four per quad, in the order given
    };
    // The position in fonts is the handle; unloading clears live and leaves the entry in place.
    struct Font
    {
        std::string name;
        int layer;
        bool live;
    };

    std::vector<Text> texts;
    std::vector<Record> records;
    std::vector<Font> fonts;
    std::vector<std::string> calls; // registrations and releases, in order
    bool fontsLoad = true;          // false: fonts are created but never load
    // Registration adds one and the release of a non-zero handle takes one off, so a balanced run
    // ends at its starting value.
    int liveMaterials = 0;
    int liveTextures = 0;

    // Fonts, materials, counters and calls are kept, so handles made before the first frame still
    // work in the next.
    void ClearFrame()
    {
        texts.clear();
        records.clear();
    }

    OverlayFont CreateFont(const char* name, int layer) override;
    void UnloadFont(OverlayFont& font) override;
    bool FontLoaded(OverlayFont font) const override;
    bool SetFontLayer(OverlayFont font, int layer) override;
    int DrawString(OverlayFont font, const char* text, int x, int y, std::uint32_t colour,
                   const OverlayClip* clip, int maxChars, const OverlayMaterial* material) override;
    int DrawString16(OverlayFont font, const char16_t* text, float x, float y, float xScale, float yScale,
                     std::uint32_t colour, const OverlayClip* clip, int maxChars,
                     const OverlayMaterial* material) override;
    OverlayBox MeasureString(OverlayFont font, const char* text, int maxChars) override;
    OverlayBox MeasureString16(OverlayFont font, const char16_t* text, float xScale, float yScale) override;
    OverlayTexture NoTexture() override { return &m_noTexture; }
    OverlayTexture RegisterTexture(const char* name, std::uint32_t loadFlags) override;
    void ReleaseTexture(OverlayTexture& texture) override;
    OverlayMaterial RegisterMaterial(OverlayTexture texture, int layer, const char* file, int line) override;
    void ReleaseMaterial(OverlayMaterial& material) override;
    void SetUseTexture(OverlayMaterial material, bool on) override;
    // RegisterMaterial numbers from 100 upwards, so 0 cannot be mistaken for a registered
    // material.
    OverlayMaterial DefaultMaterial() const override { return 0; }
    bool BeginPrimitive(OverlayPrimitive& p, std::uint32_t engineFormat) override;
    void DrawStrip(OverlayPrimitive& p, int count, const OverlayVertex* vertices, int parity) override;
    void DrawQuadCorners(OverlayPrimitive& p, const OverlayVertex& a, const OverlayVertex& b,
                         const OverlayVertex& c, const OverlayVertex& d) override;
    void CommitVertices(OverlayPrimitive& p) override;
    bool AddDrawRecordScreen(OverlayMaterial material, const OverlayPrimitive& p,
                             std::uint32_t flags) override;

private:
    // Only the addresses of these two members matter; they serve as distinct texture handles.
    int m_noTexture = 0;
    int m_textures = 0;
    OverlayMaterial m_nextMaterial = 100;
    // Vertices gathered since the last BeginPrimitive; a commit copies them to m_committed and
    // empties this.
    std::vector<OverlayVertex> m_building;
    std::vector<OverlayVertex> m_committed;
    OverlayDrawService* m_previous = nullptr;
};
