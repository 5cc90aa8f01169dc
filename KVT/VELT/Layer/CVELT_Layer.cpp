#include "VELT/Layer/CVELT_Layer.h"

namespace
{
CVELT_Layer::Factory g_factory = nullptr;
} // namespace

CVELT_Layer* CVELT_Layer::Create(CVELT_FrontendManager* manager, CVELT_ScriptModule* module,
                                 std::uint32_t stream, std::uint32_t heapBytes, CVELT_Screen* owner)
{
    return g_factory ? g_factory(manager, module, stream, heapBytes, owner) : nullptr;
}

void CVELT_Layer::SetFactory(Factory factory)
{
    g_factory = factory;
}
