// LayerDrawList: how layer objects write the front-end draw list being filled.
//
// Every array refuses records beyond its room and counts the refusal for the frame. Each record
// takes the top entry of the clip stack (16 entries; the layer's draw pushes the full-screen entry
// first). A text record's characters are copied into a character store of the list being filled:
// three stores of 16 K UTF-16 units used in turn, so the two lists the scene bridge keeps never
// point at a string that was released or changed since.
#pragma once

#include "Platform/pc/CVELT_DrawList.h"

#include <cstdint>

class CVELT_LayerDrawList
{
public:
    static constexpr int kClipEntries = 16;
    static constexpr std::uint32_t kStoreUnits = 16384;
    static constexpr int kStores = 3;

    enum Array
    {
        kSprites,
        kTexts,
        kModels,
        kOverlays,
        kPuppets,
        kCards,
        kArrays
    };

    // A new frame into list (null: records are refused and not counted): the next character store,
    // the sequence counter and the refusal counts start again.
    void BeginFrame(CVELT_DrawList* list);
    CVELT_DrawList* List() const { return m_list; }

    void ClearClips() { m_clipCount = 0; }
    // False when the stack is full (nothing pushed).
    bool PushClip(std::uint16_t kind, int x, int y, int width, int height);
    void PopClip();
    int ClipCount() const { return m_clipCount; }

    // A record to fill (the clip entry already set), or null when the array is full.
    CVELT_DrawSprite* AddSprite();
    // count characters of chars copied into the store; null when the array or store is full.
    CVELT_DrawText* AddText(const char16_t* chars, std::uint32_t count);
    // The characters copied into the frame's store (null when it is full), and a record over
    // characters already there.
    const char16_t* CopyChars(const char16_t* chars, std::uint32_t count);
    CVELT_DrawText* AddTextAt(const char16_t* stored, std::uint32_t length);
    void RefuseText() { Refuse(kTexts); }
    CVELT_DrawModel* AddModel();
    CVELT_DrawLightMap* AddOverlay();
    CVELT_DrawPuppet* AddPuppet();
    CVELT_DrawCard* AddCard();
    void SetCamera(std::uint32_t id);

    std::uint32_t Refused(Array array) const { return m_refused[array]; }
    static const char* ArrayName(Array array);

private:
    CVELT_LayerDesc TopClip() const;
    void Refuse(Array array) { ++m_refused[array]; }

    CVELT_DrawList* m_list = nullptr;
    CVELT_LayerDesc m_clips[kClipEntries];
    int m_clipCount = 0;
    std::uint16_t m_sequence = 0;
    std::uint32_t m_refused[kArrays] = {};
    char16_t m_stores[kStores][kStoreUnits] = {};
    int m_store = 0;
    std::uint32_t m_storeUsed = 0;
};
