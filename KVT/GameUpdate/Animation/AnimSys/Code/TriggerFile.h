// Trigger files (".BTF"): trigger lists kept apart from an animation set and bound to it when
// the set is first bound to a control.
//
// The serialised container (type 0x400, version 1/0), then the stream: u32 entry count; per
// entry an optional animation name (u8 flag, NUL-terminated text) and its trigger-list records
// (u32 count, then each list as the set files write them). The file is read through once at
// load, so a damaged one is refused then; the stream stays held until it is bound.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImP.h"
#include "GameUpdate/Animation/AnimSys/Code/Serialiser.h"
#include "GameUpdate/Animation/AnimSys/Code/TriggerList.h"

#include <cstdint>
#include <span>
#include <string>

class CIAnimControl;
class CIAnimSetBase;

// One entry: the animation its lists belong to.
class CFAnimTriggerData
{
public:
    CFAnimTriggerData() : m_aTriggerLists(5) {}
    AnimString name;
    FlexArrayImP<TriggerList> m_aTriggerLists;
};

class CFTriggerFile
{
public:
    // The trigger file of the AnimSys category, or null when it is missing (nothing printed)
    // or refused (one line `CFTriggerFile::Load WARNING: "<file>" refused: <reason>`).
    static CFTriggerFile* Load(const char* fileName, bool* refused = nullptr);
    // The same over bytes in memory.
    static CFTriggerFile* LoadFromBytes(std::span<const std::uint8_t> file, const char* label,
                                        bool* refused = nullptr);
    static void Destroy(CFTriggerFile* file);

    // Reads the entries from the start of the stream; false with the reason when it is damaged.
    bool Reconstruct(FlexArrayImP<CFAnimTriggerData>& entries, std::string* reason);
    // Moves each entry's lists into the set's animation of that name (entries naming none are
    // skipped), resolves every list's node name against control's nodes (any case; -1 without
    // one) and gives the set's lists their ids.
    static void BindTriggers(FlexArrayImP<CFAnimTriggerData>& entries, CIAnimControl* control,
                             CIAnimSetBase* set);
    // Reconstruct and BindTriggers in one; the entries are freed after.
    bool BindTo(CIAnimControl* control, CIAnimSetBase* set);

    CSerialiser serialiser;
};
