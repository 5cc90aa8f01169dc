/*
 * Turns map files or memory images into the categories and banks that sounds are looked up in.
 * Registering claims a category slot, then reads the bank map, which fills the shared remap table
 * from the map's bank numbers to bank slots, and only then the SFX map, whose sample references
 * are resolved through that table. The SFX image is walked twice by the same code, first to check
 * and count, then to fill one block of native records. Cleanup runs through reference counts: a
 * category's destructor gives back its bank references, and the last release of a bank clears its
 * slot.
 */
#include "AudioDev/Library/Shared/DDLayer/MapStreamer.h"

#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbFile.h"
#include "AudioDev/Library/Shared/Engine/TbLock.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "Common/ByteReader.h"

#include <cstring>

namespace
{

constexpr char kTbSourceFile[] = "DDLayer\\Dev\\MapStreamer";

constexpr uint32_t kHeader = 20; // identifier and version / not-used word
// Sizes of the packed records in the file, not sizeof of the native ones. The reads and skips for
// each record in the walk must add up to these numbers, because the walk steps over whole tables
// with them; a group is 4 + 4 + 1 + 15 = 24.
constexpr uint32_t kGroupRecord = 24;
constexpr uint32_t kSoundRecord = 20;
constexpr uint32_t kVariantRecord = 42;
constexpr uint32_t kSampleRecord = 16;
constexpr uint32_t kLinkRecord = 8;
constexpr uint32_t kBankEntry = 11;
constexpr uint8_t kFixedVolume = 0x4; // group flag bit 2

size_t AlignUp(size_t n)
{
    // Rounds up to a multiple of 16, so 17 becomes 32 and 16 stays 16.
    return (n + 15) & ~size_t{15};
}

// Whether count records of `record` bytes fit in what is left of r.
bool Fits(const ByteReader& r, uint64_t count, uint32_t record)
{
    // The count is 64-bit so that the product cannot wrap: a 32-bit count of 0xFFFFFFFF times 42
    // would otherwise come out small and pass.
    return r.Ok() && count * record <= r.Remaining();
}

// The native records of one SFX map image, counted in a first walk and built in a second.
struct SfxBuild
{
    const uint8_t* image;
    uint32_t size;
    bool cumulative;
    const int* remap;
    int remapCount;
    CCategoryContainer* category;
    // AddBank is private to the category, which befriends only the map streamer, so the streamer
    // hands it in as a function.
    bool (*addBank)(CCategoryContainer*, int);
    // Counts of the first walk; arrays of the second.
    uint64_t groups = 0, sounds = 0, variants = 0, refs = 0, links = 0;
    // Null during the counting walk; they are set to parts of the one allocation before the
    // building walk and do not own it.
    TbGroup* groupArray = nullptr;
    TbSound* soundArray = nullptr;
    TbVariant* variantArray = nullptr;
    TbSampleRef* refArray = nullptr;
    TbLink* linkArray = nullptr;
    // Stays true while every sound has exactly one variant, that variant exactly one sample
    // reference, and the sample number equals the sound id. Such a map can be replaced by a few
    // rewritable records.
    bool oneToOne = true;
    const char* error = nullptr;

    // Returns false so that a failing check can store its message and leave the walk in one
    // statement.
    bool Bad(const char* why)
    {
        error = why;
        return false;
    }

    // Both passes go through the same checks and advance the same counters, so the counts of the
    // first are exactly the array sizes the second needs. The first pass (build false) writes
    // neither native arrays nor the category.
    bool Walk(bool build)
    {
        ByteReader r(image, size);
        r.Skip(kHeader + 4);
        const uint32_t groupCount = r.U32();
        if (!Fits(r, groupCount, kGroupRecord))
            return Bad("TbMapStreamer::RegisterSFXData() : group records past the end of the map");
        ByteReader g = r.Sub(r.Position(), uint64_t{groupCount} * kGroupRecord);
        // Offset of the next part not yet claimed by a table. The tables nest: all groups, then
        // for each group its sounds, then for each sound its variants, then for each variant its
        // references and links. With one group of two sounds, groups start at 28, sounds at 52 and
        // the first sound's variants at 92; with one variant, one reference and no links, the
        // second sound's variants start at 92 + 42 + 16 = 150.
        size_t p = r.Position() + size_t{groupCount} * kGroupRecord;
        // Running totals over the whole map, not per parent, since each kind of record sits in one
        // array shared by all parents.
        uint64_t si = 0, vi = 0, ri = 0, li = 0;
        for (uint32_t gi = 0; gi < groupCount; ++gi)
        {
            const uint32_t soundCount = g.U32();
            g.Skip(4);
            const uint8_t groupFlags = g.U8();
            g.Skip(15);
            ByteReader s(image, size);
            s.Seek(p);
            if (!Fits(s, soundCount, kSoundRecord))
                return Bad("TbMapStreamer::RegisterSFXData() : sound records past the end of the map");
            if (build)
            {
                TbGroup& group = groupArray[gi];
                group.soundCount = soundCount;
                group.sounds = soundArray + si;
                group.flags = groupFlags;
            }
            // Moved past the whole sound table before the first sound is walked, because the first
            // variants follow the last sound record of the group.
            p += size_t{soundCount} * kSoundRecord;
            for (uint32_t k = 0; k < soundCount; ++k, ++si)
            {
                // Filled as a local and copied into the array only after WalkSound has set its
                // variants pointer.
                TbSound sound;
                sound.id = s.U32();
                sound.variantCount = s.U32();
                s.Skip(4);
                sound.priority = s.U32();
                sound.flags = s.U16();
                sound.control = s.U16();
                if (!WalkSound(build, sound, groupFlags, p, vi, ri, li))
                    return false;
                if (build)
                    soundArray[si] = sound;
            }
        }
        groups = groupCount;
        sounds = si;
        variants = vi;
        refs = ri;
        links = li;
        return true;
    }

    // On entry p is at the sound's variant table, on success it is behind the links of the sound's
    // last variant, where the next sound's variants or the next group's sounds begin. The counters
    // vi, ri and li move on by what was read.
    bool WalkSound(bool build, TbSound& sound, uint8_t groupFlags, size_t& p, uint64_t& vi, uint64_t& ri,
                   uint64_t& li)
    {
        ByteReader v(image, size);
        v.Seek(p);
        if (!Fits(v, sound.variantCount, kVariantRecord))
            return Bad("TbMapStreamer::RegisterSFXData() : variant records past the end of the map");
        if (sound.variantCount != 1)
            oneToOne = false;
        p += size_t{sound.variantCount} * kVariantRecord;
        // Stays null while counting, when there is no variant array to point into.
        TbVariant* first = build ? variantArray + vi : nullptr;
        sound.variants = first;
        uint32_t previousCumulative = 0;
        for (uint32_t i = 0; i < sound.variantCount; ++i, ++vi)
        {
            TbVariant var;
            var.refCount = v.U32();
            var.linkCount = v.U32();
            v.Skip(4);
            var.volumeMin = v.U8();
            var.volumeMax = v.U8();
            var.pitchMin = v.I8();
            var.pitchMax = v.I8();
            var.delayMin = v.U16();
            var.delayMax = v.U16();
            var.panMin = v.U8();
            var.panMax = v.U8();
            var.controlA = v.U16();
            var.targetsA = v.U16();
            var.controlB = v.U16();
            var.targetsB = v.U16();
            const uint32_t weight = v.U32();
            var.distance = v.F32();
            v.Skip(4);
            // With running sums 10, 30, 60 the weights become 10, 20, 30. With 10, 30, 25, 40 they
            // become 10, 20, 0, 15, since the next difference is taken from the fallen sum.
            if (cumulative)
            {
                // Per-variant weights from the running sums; a falling sum counts as 0.
                var.weight =
                    i == 0 ? weight : (weight >= previousCumulative ? weight - previousCumulative : 0);
                previousCumulative = weight;
            }
            else
                var.weight = weight;
            // The group flag overrides the range read from the record, so both ends are 127
            // whatever the map holds.
            if (groupFlags & kFixedVolume)
                var.volumeMin = var.volumeMax = 127;

            ByteReader d(image, size);
            d.Seek(p);
            if (!Fits(d, var.refCount, kSampleRecord))
                return Bad("TbMapStreamer::RegisterSFXData() : sample references past the end of the map");
            if (var.refCount != 1)
                oneToOne = false;
            // The pointer is taken before the loop advances ri, so it marks this variant's first
            // reference.
            var.refs = build ? refArray + ri : nullptr;
            for (uint32_t k = 0; k < var.refCount; ++k, ++ri)
            {
                TbSampleRef ref;
                ref.sample = d.U32();
                ref.threshold = d.U32();
                d.Skip(4);
                const uint16_t bank = d.U16();
                d.Skip(2);
                if (ref.sample == 0)
                    return Bad("found bad map data (zero sample idx)");
                // Bank numbers count from 1 in the order of the bank map's entries: bank 3 uses
                // remap[2]. Zero would index before the table, and a number above remapCount would
                // pick up a stale slot of an earlier map.
                if (bank == 0 || bank > remapCount)
                    return Bad("found bad map data (bank number outside the map's bank list)");
                if (k == 0 && ref.sample != sound.id)
                    oneToOne = false;
                ref.bankSlot = static_cast<uint32_t>(remap[bank - 1]);
                // The category's bank list changes only in the building pass, after the whole
                // image has passed the checks.
                if (build)
                {
                    if (!addBank(category, remap[bank - 1]))
                        return Bad(
                            "CCategoryContainer::AddIfNotAlreadyExists() : Too many banks for one category - "
                            "need to increase eMaxBanksList value");
                    refArray[ri] = ref;
                }
            }
            if (!Fits(d, var.linkCount, kLinkRecord))
                return Bad("TbMapStreamer::RegisterSFXData() : links past the end of the map");
            var.links = build ? linkArray + li : nullptr;
            for (uint32_t k = 0; k < var.linkCount; ++k, ++li)
            {
                TbLink link;
                const uint32_t target = d.U32();
                d.Skip(2);
                link.low = d.U8();
                link.high = d.U8();
                if (target == 0 || target > sound.variantCount)
                    return Bad("found bad map data (link index outside the sound's variants)");
                // The file counts variants from 1 and the native link from 0, so a file value of 1
                // means the sound's first variant.
                link.target = target - 1;
                if (build)
                {
                    // A link may name a variant not filled in yet. Its address is already final
                    // because the whole array was allocated beforehand.
                    link.variant = first + link.target;
                    linkArray[li] = link;
                }
            }
            // The links end where the next variant's references start; a variant with neither
            // leaves p unchanged.
            p = d.Position();
            if (build)
                first[i] = var;
        }
        return true;
    }
};

// Cuts at the last slash of either kind, so a\b/c gives c. A name without a slash comes back
// whole, one ending in a slash gives an empty string.
std::string LastPart(std::string_view name)
{
    const size_t cut = name.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

} // namespace

const uint8_t TbMapStreamer::kSfxId[16] = {0x00, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                                           0xB4, 0x09, 0x00, 0xB0, 0xC9, 0x93, 0xF2, 0x03};
const uint8_t TbMapStreamer::kBankId[16] = {0x01, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                                            0xB4, 0x09, 0x00, 0xA0, 0xC9, 0x93, 0xF2, 0x03};
const uint8_t TbMapStreamer::kCombinedId[16] = {0x01, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                                                0xB4, 0x09, 0x00, 0xC0, 0xC9, 0x93, 0xF2, 0x03};

CBankContainer::~CBankContainer()
{
    if (bank)
    {
        // The load is flushed while this container's reference still holds the bank; releasing
        // first could leave FlushLoad with a dead pointer.
        if (TbSoundManager* m = TbSoundManager::Current())
            if (TbAudioModule* module = m->GetModule())
                module->FlushLoad(bank);
        bank->Release();
    }
    bank = nullptr;
    // From here on the slot counts as free and AddBank may hand it to another name.
    TbMapStreamer::Instance().ClearBankSlot(slot);
}

CCategoryContainer::CCategoryContainer(uint32_t id, const char* key) : id_(id)
{
    const size_t n = std::strlen(key);
    key_ =
        static_cast<char*>(AudioAllocLocked(static_cast<uint32_t>(n + 1), "CCategoryContainer::mpName", 1));
    // If the allocation failed, the category lives on without a key and Key() gives an empty
    // string.
    if (key_)
        std::memcpy(key_, key, n + 1);
}

CCategoryContainer::~CCategoryContainer()
{
    // Comes first because it needs the id and the recorded bank references to undo the
    // registration.
    TbMapStreamer::Instance().UnloadCatagory(this);
    FreeMap();
    if (key_)
        AudioFreeLocked(key_);
    key_ = nullptr;
}

// May be called repeatedly: a failed SFX map frees here, and LoadCombined, RegisterCatagory and
// the destructor may do so again, so each pointer is nulled. The bank references are not touched;
// ReleaseBankRefs handles those. Clearing the bank list lets the separate maps start afresh after
// a failed combined one.
void CCategoryContainer::FreeMap()
{
    if (mapData_)
        AudioFreeLocked(mapData_);
    mapData_ = nullptr;
    groups_ = nullptr;
    groupCount_ = 0;
    if (oneToOne_)
        AudioFreeLocked(oneToOne_);
    oneToOne_ = nullptr;
    bankCount_ = 0;
}

// Lists a bank slot once, however many sounds use it. This list takes no reference; the references
// are counted in bankRefs_.
bool CCategoryContainer::AddBank(int slot)
{
    for (int i = 0; i < bankCount_; ++i)
        if (banks_[i] == slot)
            return true;
    if (!TB_CHECK(bankCount_ < kMaxBanksList,
                  "CCategoryContainer::AddIfNotAlreadyExists() : Too many banks for one "
                  "category - need to increase eMaxBanksList value"))
        return false;
    banks_[bankCount_++] = slot;
    return true;
}

void CCategoryContainer::ReleaseBankRefs()
{
    // Exactly the references the bank maps took, whether or not a sound uses the bank.
    const int n = bankRefCount_;
    // Zeroed before releasing, so a second call, such as the destructor's after a failed combined
    // map, gives nothing back twice. A bank named twice in a map holds two references and is
    // released twice.
    bankRefCount_ = 0;
    for (int i = 0; i < n; ++i)
        if (CBankContainer* b = TbMapStreamer::Instance().BankContainer(static_cast<uint32_t>(bankRefs_[i])))
            b->Release();
}

const TbSound* CCategoryContainer::FindSound(uint32_t soundId)
{
    if (soundId == 0)
        return nullptr;
    if (oneToOne_)
    {
        // The records are used in the order 1, 2, 3, 0, 1, so a returned pointer keeps its id only
        // until the fourth lookup after it. Callers must not hold on to it longer.
        lastOneToOne_ = (lastOneToOne_ + 1) % kOneToOneRecords;
        COneToOneFixUpData& r = oneToOne_[lastOneToOne_];
        // Only the id and the sample number change; ranges, distance and bank slot are those
        // copied from the map's first sound. The map's own ids are gone, so any nonzero id gets a
        // record.
        r.sound.id = soundId;
        r.ref.sample = soundId;
        return &r.sound;
    }
    if (groups_ == nullptr || groupCount_ == 0)
        return nullptr;
    // Sounds are looked up in the first group only.
    const TbGroup& g = groups_[0];
    // The search is linear and the first match decides; a sound without variants is reported as
    // not found.
    for (uint32_t i = 0; i < g.soundCount; ++i)
        if (g.sounds[i].id == soundId)
            return g.sounds[i].variantCount ? &g.sounds[i] : nullptr;
    return nullptr;
}

TbMapStreamer& TbMapStreamer::Instance()
{
    static TbMapStreamer streamer;
    return streamer;
}

int TbMapStreamer::CategoryCount() const
{
    int n = 0;
    for (CCategoryContainer* c : categories_)
        n += c != nullptr;
    return n;
}

int TbMapStreamer::BankContainerCount() const
{
    int n = 0;
    for (CBankContainer* b : banks_)
        n += b != nullptr;
    return n;
}

void TbMapStreamer::ClearBankSlot(int slot)
{
    if (slot >= 0 && slot < kBanks)
        banks_[slot] = nullptr;
}

// Undoes a registration that already claimed its slot. The creating reference is the only one at
// that point, so c is destroyed here and callers must not use it afterwards.
void TbMapStreamer::Fail(uint32_t slot, CCategoryContainer* c)
{
    // The container's destructor gives back its banks and clears the slot.
    categories_[slot] = c;
    c->Release();
    categories_[slot] = nullptr;
}

// On success the caller owns the buffer and frees it with AudioFreeLocked. On failure, which
// includes size 0 and a short read, out is null and nothing is left allocated.
bool TbMapStreamer::ReadAll(TbFile& file, uint32_t offset, uint32_t size, uint8_t** out)
{
    *out = nullptr;
    if (size == 0)
        return false;
    uint8_t* buffer = static_cast<uint8_t*>(AudioAllocLocked(size, "TbMapStreamer::data", 1));
    if (buffer == nullptr)
        return false;
    file.Seek(static_cast<int32_t>(offset));
    if (file.Read(buffer, size) != size)
    {
        AudioFreeLocked(buffer);
        return false;
    }
    *out = buffer;
    return true;
}

// Tries the combined map first and falls back to the pair if it is absent or fails to load. Folder
// "A/" and name "B" give A/B.map, then A/BBank.map and A/BSFX.map. The folder must bring its own
// separator, as the two are simply joined. On failure the id is left at 0.
bool TbMapStreamer::RegisterCatagory(const char* folder, const char* name, uint32_t* id)
{
    if (id)
        *id = 0;
    if (!TB_CHECK(name != nullptr, "TbMapStreamer::RegisterCatagory() : NULL name specified!"))
        return false;
    const std::string folderText = folder ? folder : "";
    const std::string key = folderText + name;
    for (CCategoryContainer* c : categories_)
    {
        // Memory images all carry the key "PreLoaded", so a match on it would not identify one
        // category and is left out.
        if (c && key == c->Key() && std::strcmp(c->Key(), "PreLoaded") != 0)
        {
            c->AddRef();
            if (id)
                *id = c->Id();
            return true;
        }
    }

    TbLockScope lock;
    uint32_t slot = 0;
    // Slot 0 is never given out, because id 0 stands for no category; that leaves 95 of the 96
    // slots usable.
    for (uint32_t i = 1; i < kCategories && slot == 0; ++i)
        if (categories_[i] == nullptr)
            slot = i;
    if (!TB_CHECK(slot != 0, "SOUND - out of category indexes"))
        return false;
    auto* c = AudioNew<CCategoryContainer>("CCategoryContainer", 1, slot, key.c_str());
    if (c == nullptr)
        return false;
    categories_[slot] = c;

    {
        TbFile combined;
        if (combined.Open((key + ".map").c_str()))
        {
            if (LoadCombined(combined, c, folderText.c_str()))
            {
                if (id)
                    *id = slot;
                return true;
            }
            // Nothing of the failed map stays before the separate maps are tried.
            c->ReleaseBankRefs();
            c->FreeMap();
        }
    }

    const std::string bankFile = key + "Bank.map";
    TbFile bankMap;
    if (!bankMap.Open(bankFile.c_str()))
    {
        TbDebug::Print(0, "could not load bank map %s\n", bankFile.c_str());
        TB_FAIL("TbMapStreamer :: RegisterBankData() : failed to load bank.map");
        Fail(slot, c);
        return false;
    }
    uint8_t* data = nullptr;
    const uint32_t bankSize = bankMap.Size();
    bool ok = ReadAll(bankMap, 0, bankSize, &data) && RegisterBankMap(data, bankSize, c, folderText.c_str());
    if (data)
        AudioFreeLocked(data);
    bankMap.Close();
    if (!ok)
    {
        TB_FAIL("TbMapStreamer :: RegisterBankData() : failed to load bank.map");
        Fail(slot, c);
        return false;
    }

    const std::string sfxFile = key + "SFX.map";
    TbFile sfxMap;
    if (!sfxMap.Open(sfxFile.c_str()))
    {
        TbDebug::Print(0, "could not load sfx map %s\n", sfxFile.c_str());
        TB_FAIL("TbMapStreamer :: RegisterCatagory() : failed to open sfx.map file\n");
        Fail(slot, c);
        return false;
    }
    const uint32_t sfxSize = sfxMap.Size();
    // ReadAll nulls data before anything else, so the stale pointer of the bank map freed above
    // cannot be freed a second time when this read fails.
    ok = ReadAll(sfxMap, 0, sfxSize, &data) && RegisterSFXData(data, sfxSize, c);
    if (data)
        AudioFreeLocked(data);
    if (!ok)
    {
        Fail(slot, c);
        return false;
    }
    // Set here because a new category starts out as Combined.
    c->form_ = CCategoryContainer::Form::Separate;
    if (id)
        *id = slot;
    return true;
}

// Makes a new category on each call, without looking for an existing one. The category keeps no
// pointer into the image, since records and names are copied out of it.
bool TbMapStreamer::RegisterPreloaded(const char* folder, const uint8_t* data, uint32_t size, uint32_t* id)
{
    if (id)
        *id = 0;
    TbLockScope lock;
    uint32_t slot = 0;
    for (uint32_t i = 1; i < kCategories && slot == 0; ++i)
        if (categories_[i] == nullptr)
            slot = i;
    if (!TB_CHECK(slot != 0, "SOUND - out of category indexes"))
        return false;
    auto* c = AudioNew<CCategoryContainer>("CCategoryContainer", 1, slot, "PreLoaded");
    if (c == nullptr)
        return false;
    categories_[slot] = c;
    TbFile file;
    if (data == nullptr || !file.OpenMemory(data, size) || !LoadCombined(file, c, folder ? folder : ""))
    {
        Fail(slot, c);
        return false;
    }
    c->form_ = CCategoryContainer::Form::Preloaded;
    if (id)
        *id = slot;
    return true;
}

// Layout: 16 bytes of identifier, 4 skipped, the bank map's length, the bank map, the SFX map's
// length, the SFX map. With a bank map of 100 bytes it lies at 24, the second length at 124 and
// the SFX map at 128. On failure the map data is freed but bank references already taken remain
// for the caller to give back.
bool TbMapStreamer::LoadCombined(TbFile& file, CCategoryContainer* c, const char* folder)
{
    // The image in place for a memory file, else read whole.
    const uint8_t* image = nullptr;
    uint8_t* owned = nullptr;
    uint32_t size = 0;
    if (file.IsMemory())
    {
        // A memory file is taken from its current position on, so offsets in the image count from
        // there.
        image = file.GetData() + file.Tell();
        size = file.Size() - file.Tell();
    }
    else
    {
        size = file.Size();
        if (!ReadAll(file, 0, size, &owned))
        {
            TB_FAIL("TbMapStreamer::LoadCombined() : could not read the map");
            return false;
        }
        image = owned;
    }
    bool ok = false;
    ByteReader r(image, size);
    const auto id = r.View(16);
    r.Skip(4);
    // The 4 added to this length below reserve room for the second length word, and the sum is
    // 64-bit so that a huge length cannot wrap and pass.
    const uint32_t b = r.U32();
    if (!r.Ok() || std::memcmp(id.data(), kCombinedId, 16) != 0)
        TB_FAIL("TbMapStreamer::LoadCombined() : not a combined map");
    else if (uint64_t{b} + 4 > r.Remaining())
        TB_FAIL("TbMapStreamer::LoadCombined() : bank map past the end of the map");
    else
    {
        const uint32_t bankAt = static_cast<uint32_t>(r.Position());
        r.Skip(b);
        const uint32_t s = r.U32();
        if (s <= kHeader)
            TB_FAIL("TbMapStreamer::LoadCombined() : empty sfx map");
        else if (s > r.Remaining())
            TB_FAIL("TbMapStreamer::LoadCombined() : sfx map past the end of the map");
        else if (RegisterBankMap(image + bankAt, b, c, folder))
            ok = RegisterSFXData(image + r.Position(), s, c);
        if (!ok)
            c->FreeMap();
    }
    // Both maps have been converted by now and nothing native points into the file buffer.
    if (owned)
        AudioFreeLocked(owned);
    return ok;
}

bool TbMapStreamer::RegisterBankMap(const uint8_t* image, uint32_t size, CCategoryContainer* c,
                                    const char* folder)
{
    ByteReader r(image, size);
    const auto id = r.View(16);
    r.Skip(8);
    const uint32_t n = r.U32();
    if (!r.Ok() || std::memcmp(id.data(), kBankId, 16) != 0)
    {
        TB_FAIL("TbMapStreamer::RegisterBankData() : not a bank map");
        return false;
    }
    // The limit also protects bankRefs_, which takes one entry per bank and has the same size of
    // 12; the two constants must change together.
    if (!TB_CHECK(n <= kRemap, "TbMapStreamer::RegisterBankData() : too many banks in the bank map"))
        return false;
    if (!TB_CHECK(Fits(r, n, kBankEntry),
                  "TbMapStreamer::RegisterBankData() : bank entries past the end of the map"))
        return false;
    // The fixed entries come first as one table and the names follow it in the same order, so the
    // flags have to be kept until the names are read.
    uint8_t flags[kRemap] = {};
    for (uint32_t i = 0; i < n; ++i)
    {
        r.Skip(9);
        flags[i] = r.U8();
        r.Skip(1);
    }
    // Every name is checked before any bank is added.
    std::string names[kRemap];
    const char* root = TbSoundManager::Current() ? TbSoundManager::Current()->RootPath() : "";
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t length = r.U32();
        if (!TB_CHECK(r.Ok() && length <= r.Remaining(),
                      "TbMapStreamer::RegisterBankData() : bank name past the end "
                      "of the map"))
            return false;
        const std::string_view text = r.FixedString(length);
        const std::string part = LastPart(text);
        // Only the last part of the stored path counts. A stored x\y\foo becomes foo in the Global
        // folder under the root path when flag 0x20 is set, otherwise foo in the category's
        // folder.
        names[i] = (flags[i] & 0x20) ? std::string(root) + "Global\\" + part : std::string(folder) + part;
        if (!TB_CHECK(names[i].size() <= CBankContainer::kMaxName,
                      "TbMapStreamer::RegisterBankData() : bank name too "
                      "long"))
            return false;
    }
    // The table is shared by all registrations and holds only the latest bank map, so the SFX map
    // must be read before another bank map is.
    remapCount_ = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const int slot = AddBank(names[i], flags[i]);
        if (slot < 0)
            return false;
        // Recorded as each bank is added, so that if a later one fails, the cleanup gives back
        // exactly those already taken.
        c->bankRefs_[c->bankRefCount_++] = slot;
        remap_[remapCount_++] = slot;
    }
    return true;
}

// Each success hands one reference to the caller: an existing container gains one, a new one is
// passed on with the reference it was created with. A bank already registered under the name keeps
// its first flags.
int TbMapStreamer::AddBank(const std::string& name, uint8_t flags)
{
    for (CBankContainer* b : banks_)
    {
        if (b && b->name == name)
        {
            b->AddRef();
            return b->slot;
        }
    }
    int slot = -1;
    for (int i = 0; i < kBanks && slot < 0; ++i)
        if (banks_[i] == nullptr)
            slot = i;
    if (!TB_CHECK(slot >= 0, "SOUND - out of bank indexes"))
        return -1;
    auto* b = AudioNew<CBankContainer>("CBankContainer", 1, slot, name, flags);
    if (b == nullptr)
        return -1;
    // The container has to be in its slot before the load is requested, because the request names
    // the bank by slot number only.
    banks_[slot] = b;
    if (autoLoad_)
        if (TbSoundManager* m = TbSoundManager::Current())
            m->GetOrLoadBank(static_cast<uint32_t>(slot), true);
    return slot;
}

bool TbMapStreamer::RegisterSFXData(const uint8_t* image, uint32_t size, CCategoryContainer* c)
{
    ByteReader r(image, size);
    const auto id = r.View(16);
    const uint32_t version = r.U32();
    if (!r.Ok() || std::memcmp(id.data(), kSfxId, 16) != 0)
    {
        TB_FAIL("TbMapStreamer::RegisterSFXData() : not an sfx map");
        return false;
    }
    if (!TB_CHECK(version < 3, "TbMapStreamer::RegisterSFXData() : unknown sfx map version"))
        return false;

    // Version 0 stores the variant weights as running sums; versions 1 and 2 store them one by
    // one.
    SfxBuild build{
        image, size, version == 0, remap_, remapCount_, c, [](CCategoryContainer* category, int slot) {
            return category->AddBank(slot);
        }};
    if (!build.Walk(false))
    {
        TB_FAIL(build.error);
        return false;
    }
    // One allocation for every record of the map.
    const size_t groupsAt = 0;
    // Each array starts on a multiple of 16 behind the previous one, which keeps the pointers and
    // floats in the records aligned.
    const size_t soundsAt = AlignUp(groupsAt + build.groups * sizeof(TbGroup));
    const size_t variantsAt = AlignUp(soundsAt + build.sounds * sizeof(TbSound));
    const size_t refsAt = AlignUp(variantsAt + build.variants * sizeof(TbVariant));
    const size_t linksAt = AlignUp(refsAt + build.refs * sizeof(TbSampleRef));
    const size_t total = AlignUp(linksAt + build.links * sizeof(TbLink));
    if (!TB_CHECK(total < UINT32_MAX, "TbMapStreamer::RegisterSFXData() : map too large"))
        return false;
    uint8_t* data = static_cast<uint8_t*>(
        AudioAllocLocked(static_cast<uint32_t>(total), "CCategoryContainer::MapData", 0));
    if (data == nullptr)
        return false;
    build.groupArray = reinterpret_cast<TbGroup*>(data + groupsAt);
    build.soundArray = reinterpret_cast<TbSound*>(data + soundsAt);
    build.variantArray = reinterpret_cast<TbVariant*>(data + variantsAt);
    build.refArray = reinterpret_cast<TbSampleRef*>(data + refsAt);
    build.linkArray = reinterpret_cast<TbLink*>(data + linksAt);
    // Constructs the records in the raw block. They are plain values without destructors, so
    // freeing the block is all the cleanup they need.
    for (uint64_t i = 0; i < build.groups; ++i)
        new (build.groupArray + i) TbGroup();
    for (uint64_t i = 0; i < build.sounds; ++i)
        new (build.soundArray + i) TbSound();
    for (uint64_t i = 0; i < build.variants; ++i)
        new (build.variantArray + i) TbVariant();
    for (uint64_t i = 0; i < build.refs; ++i)
        new (build.refArray + i) TbSampleRef();
    for (uint64_t i = 0; i < build.links; ++i)
        new (build.linkArray + i) TbLink();
    // The category owns the block before the second walk starts, so FreeMap can release it if that
    // walk fails.
    c->mapData_ = data;
    build.oneToOne = true;
    if (!build.Walk(true))
    {
        TB_FAIL(build.error);
        c->FreeMap();
        return false;
    }
    // Published only after the second walk succeeded, so a half-built map is not reachable through
    // the category.
    c->groups_ = build.groupArray;
    c->groupCount_ = static_cast<uint32_t>(build.groups);
    c->version_ = version;
    // Kept apart from the groups because a one-to-one map drops them below.
    c->soundCount_ = build.groups > 0 ? build.groupArray[0].soundCount : 0;

    const bool haveFirst = build.groups > 0 && build.groupArray[0].soundCount > 0;
    if (build.oneToOne && haveFirst)
    {
        auto* records = static_cast<COneToOneFixUpData*>(AudioAllocLocked(
            sizeof(COneToOneFixUpData) * CCategoryContainer::kOneToOneRecords, "COneToOneFixUpData", 1));
        if (records == nullptr)
        {
            c->FreeMap();
            return false;
        }
        for (int i = 0; i < CCategoryContainer::kOneToOneRecords; ++i)
        {
            COneToOneFixUpData& o = *new (records + i) COneToOneFixUpData();
            o.group = build.groupArray[0];
            // Copies by value, whose pointers still lead into the map block. They are redirected
            // to the record's own members below, because that block is freed after the loop.
            o.sound = build.groupArray[0].sounds[0];
            o.variant = o.sound.variants[0];
            o.ref = o.variant.refs[0];
            o.group.sounds = &o.sound;
            o.group.soundCount = 1;
            o.sound.variants = &o.variant;
            o.variant.refs = &o.ref;
            // Links have no copy in the record and would point into the freed block.
            o.variant.links = nullptr;
            o.variant.linkCount = 0;
            o.valid = true;
        }
        AudioFreeLocked(c->mapData_);
        c->mapData_ = nullptr;
        c->groups_ = nullptr;
        c->groupCount_ = 0;
        // A non-null pointer here is what switches FindSound to the rotating records.
        c->oneToOne_ = records;
    }
    return true;
}

// Id 0 and ids beyond the table count as empty slots. The category goes only with its last
// reference, so true does not mean that the slot is free.
bool TbMapStreamer::ReleaseCategory(uint32_t id)
{
    TbLockScope lock;
    CCategoryContainer* c = Category(id);
    if (c == nullptr)
        return false;
    c->Release();
    return true;
}

void TbMapStreamer::UnloadCatagory(CCategoryContainer* container)
{
    // Bank references go back even when the slot check below fails, since they belong to the
    // container and not to the slot.
    container->ReleaseBankRefs();
    const uint32_t id = container->Id();
    if (!TB_CHECK(id < kCategories && categories_[id] == container,
                  "TbMapStreamer::UnloadCatagory() : Unknown Category!"))
        return;
    categories_[id] = nullptr;
}

void TbMapStreamer::ReleaseAll()
{
    TbLockScope lock;
    // Categories go first because they hold references to banks. Each inner loop ends when the
    // last release runs the destructor, which nulls the slot being tested; without that the loop
    // would go on with a freed pointer.
    for (uint32_t i = 1; i < kCategories; ++i)
        while (categories_[i])
            categories_[i]->Release();
    // Takes whatever references are left on a bank, so containers found earlier must not be used
    // after this.
    for (CBankContainer*& b : banks_)
        while (b)
            b->Release();
}
