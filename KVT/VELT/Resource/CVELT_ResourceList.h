// CVELT_ResourceList: the textures, fonts and models the screens' modules declare, held per screen.
//
// A screen hands each module's resource declarations to the list while it loads and waits until
// they are loaded. The list's body belongs to the resource code; until it is built, the list keeps
// nothing and reports everything loaded.
#pragma once

#include <cstdint>

class CVELT_Screen;
class CVELT_ScriptModule;

class CVELT_ResourceList
{
public:
    // Takes the declarations at a script address of a module, owned by a screen.
    void AddTable(std::uint32_t table, CVELT_ScriptModule* module, CVELT_Screen* screen);
    // 0 when everything the screen owns is loaded, else the number still loading.
    std::uint32_t AreLoaded(const CVELT_Screen* screen) const;
    void ReleaseScreen(const CVELT_Screen* screen);
    void ReleaseAll();
};
