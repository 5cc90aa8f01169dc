/*
 * Reads the hardware voice count from the sound engine's configuration and keeps it in file-wide
 * figures that all CDsQuery objects share. Until Capabilities succeeds, and again after Reset,
 * both figures are 0 and Usable answers false. The free functions at the end work on figures
 * passed in and do not touch the shared ones.
 */
#include "AudioDev/Library/Shared/Modules/Vesk/DsQuery.h"

#include "SoundEngine/Snd.h"

namespace
{

bool g_latched = false;
uint32_t g_free = 0;
uint32_t g_maximum = 0;

} // namespace

CDsQuery::CDsQuery(const TbSoundSettings* settings)
{
    if (settings && (settings->valid & TbSettingsBit::kDeviceGuid))
        guid_ = settings->deviceGuid;
}

bool CDsQuery::Create()
{
    if (!created_)
    {
        SNDCONFIG c;
        created_ = SND_getconfig(&c) >= 0;
    }
    return created_;
}

bool CDsQuery::Capabilities()
{
    if (g_latched)
        return true;
    if (!Create())
        return false;
    SNDCONFIG c;
    SND_getconfig(&c);
    // Only the maximum is capped: 64 hardware voices give a free count of 64 and a maximum of 30.
    g_free = c.maxHardVoices;
    g_maximum = c.maxHardVoices < kMaxBuffers ? c.maxHardVoices : kMaxBuffers;
    g_latched = true;
    return true;
}

bool CDsQuery::Usable(uint32_t n) const
{
    return g_maximum != 0 && n <= g_free && g_maximum > 4;
}

uint32_t CDsQuery::Free()
{
    return g_free;
}

uint32_t CDsQuery::Maximum()
{
    return g_maximum;
}

void CDsQuery::Reset()
{
    g_latched = false;
    g_free = 0;
    g_maximum = 0;
}

bool TbHardwareUsable(uint32_t freeBuffers, uint32_t maxBuffers, uint32_t requested)
{
    const uint32_t maximum = maxBuffers < CDsQuery::kMaxBuffers ? maxBuffers : CDsQuery::kMaxBuffers;
    return maximum != 0 && requested <= freeBuffers && maximum > 4;
}

uint32_t TbHardwareBudget(bool usable, uint32_t freeBuffers, uint32_t requested, uint32_t features)
{
    if (!usable)
        return requested;
    // With 64 free and bit 0x200 set, this gives 30 - 1 = 29.
    uint32_t n = freeBuffers < CDsQuery::kMaxBuffers ? freeBuffers : CDsQuery::kMaxBuffers;
    if ((features & 0x200) && n > 0)
        --n;
    return n;
}
