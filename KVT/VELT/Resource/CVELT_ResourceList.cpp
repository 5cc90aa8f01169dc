#include "VELT/Resource/CVELT_ResourceList.h"

void CVELT_ResourceList::AddTable(std::uint32_t, CVELT_ScriptModule*, CVELT_Screen*) {}

std::uint32_t CVELT_ResourceList::AreLoaded(const CVELT_Screen*) const
{
    return 0;
}

void CVELT_ResourceList::ReleaseScreen(const CVELT_Screen*) {}

void CVELT_ResourceList::ReleaseAll() {}
