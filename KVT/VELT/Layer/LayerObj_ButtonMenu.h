// CVELT_LayerObj_ButtonMenu ('BMNU') and CVELT_LayerObj_PageMenu ('PMNU'): menus whose children
// are their entries. Pad events move the selection between the entries that can take the focus,
// queue the focus events and run the menu's four scripts; a page menu scrolls its entries into
// its fixed size.
#pragma once

#include "VELT/Layer/CVELT_LayerObj.h"

class CVELT_LayerObj_ButtonMenu : public CVELT_LayerObj
{
public:
    static constexpr int kKindWords = 1;

    void ReadKind(const std::uint32_t* w);
    std::uint32_t Init() override;
    std::uint32_t OnPadEvent(const CVELT_Event& event) override;
    std::uint32_t GetType() const override { return layerobj::Tag("BMNU"); }
    int DescribeKind(char* out, int room) const override;

    virtual void OnSelectionChanged() {}
    // 1 unless child is a selectable child of the menu.
    virtual std::uint32_t SelectChild(CVELT_LayerObj* child);
    virtual std::uint32_t SelectIndex(std::uint32_t index);

    void SetEntry(std::uint32_t index, std::uint32_t value);
    void SetParameter(std::uint32_t index, std::uint32_t value);
    std::uint32_t Next();
    std::uint32_t Previous();
    std::uint32_t IndexOf(const CVELT_LayerObj* child) const;

    std::uint32_t options = 0;
    CVELT_LayerObj* selected = nullptr;
    std::uint32_t selectedIndex = 0;
    std::uint32_t dataField = 0; // a DataStore field mirroring the index (0: none)
    std::uint32_t scripts[4] = {};

protected:
    std::uint32_t Select(CVELT_LayerObj* entry);
    void RunMenuScript(std::uint32_t index, CVELT_LayerObj* from, CVELT_LayerObj* to);
    bool Selectable(const CVELT_LayerObj* entry) const;
};

class CVELT_LayerObj_PageMenu final : public CVELT_LayerObj_ButtonMenu
{
public:
    static constexpr int kKindWords = 4;

    void ReadKind(const std::uint32_t* w);
    std::uint32_t Init() override;
    std::uint32_t Update() override;
    void PrepareDraw(CVELT_DrawState& state) override;
    void OnSelectionChanged() override;
    std::uint32_t GetType() const override { return layerobj::Tag("PMNU"); }
    int DescribeKind(char* out, int room) const override;

    std::uint32_t scrollMs = 0;
    std::uint32_t scrollTicks = 0;
    std::uint32_t marginX = 0, marginY = 0;
    float offset[2] = {}, start[2] = {}, target[2] = {};
    std::uint32_t step = 0;
};
