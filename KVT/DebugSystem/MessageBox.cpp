/*
 * Makes one overlay material and one font under the "system" resource category and keeps their
 * handles until Release, with m_initialised telling whether they are held.
 */
#include "DebugSystem/MessageBox.h"

#include "Resource/ResourceManager.h"

namespace
{
constexpr const char* kSource = "DebugSystem\\MessageBox";
constexpr int kMaterialLine = 49;
} // namespace

MessageBox& MessageBox::Get()
{
    static MessageBox box;
    return box;
}

void MessageBox::Init()
{
    // A repeated Init gives back the old material and font before their handles are overwritten
    // below.
    if (m_initialised)
        Release();
    const char* category = ResourceManager::CurrentCategory();
    ResourceManager::SetCategory("system");
    OverlayDrawService& draw = OverlayDraw::Get();
    m_material = draw.RegisterMaterial(draw.NoTexture(), kMaterialLayer, kSource, kMaterialLine);
    draw.SetUseTexture(m_material, false);
    m_font = draw.CreateFont("ConsoleFont", kFontLayer);
    ResourceManager::SetCategory(category);
    m_flag = 0;
    m_initialised = true;
}

void MessageBox::Release()
{
    if (!m_initialised)
        return;
    OverlayDrawService& draw = OverlayDraw::Get();
    draw.ReleaseMaterial(m_material);
    draw.UnloadFont(m_font);
    m_initialised = false;
}
