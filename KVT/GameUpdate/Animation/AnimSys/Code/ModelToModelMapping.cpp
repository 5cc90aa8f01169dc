/*
 * Builds and shares two kinds of reference-counted records: tables that translate an animation
 * set's node indices into a control's, and stores of node scales taken from a control. Each
 * request first searches a process-wide array for a record of the same model and adds a reference,
 * and creates one only when none matches. Release undoes one request; the last one takes the
 * record out of its array before freeing it, so later searches cannot meet a dead pointer. The
 * arrays must be initialised before use, and control and set pointers are held without being
 * owned.
 */
#include "GameUpdate/Animation/AnimSys/Code/ModelToModelMapping.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/CIAnimControl.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <new>

namespace
{

constexpr const char* kMappingTag = "GameUpdate\\Animation\\AnimSys\\Code\\ModelToModelMapping";

FlexArrayImP<CIModelToModelMapping> g_mappings;
FlexArrayImP<CIModelRotationScalingStore> g_stores;

// Constructs T in memory from AnimSys_Alloc, so a record must be freed through DeleteRecord, not
// with delete. Null when the allocation fails.
template <typename T> T* NewRecord(int line)
{
    void* p = AnimSys_Alloc(sizeof(T), kMappingTag, line);
    return p ? new (p) T() : nullptr;
}

// Runs the destructor first, since it releases the buffers the record owns, then frees the record
// itself. The record must not be null.
template <typename T> void DeleteRecord(T* record, int line)
{
    record->~T();
    AnimSys_Free(record, kMappingTag, line);
}

// Only takes the pointer out of the array; the callers free the element afterwards. Nothing
// happens when it is not found.
template <typename T> void RemoveByPointer(FlexArrayImP<T>& array, const T* element)
{
    for (std::uint32_t i = 0; i < array.count; ++i)
        if (array[i] == element)
        {
            array.RemoveAt(i);
            return;
        }
}

bool SameName(const char* a, const char* b)
{
    return a == b || (a && b && AnimSys_NamesEqual(a, b));
}

// The set's node table against target's nodes: target index of each source name (first match
// in index order), -1 for none. Null with *identity when every named source node sits at its own
// index; null without it when the table cannot be allocated.
std::int32_t* BuildNodeTable(CIAnimControl* target, const FlexArrayImD<AnimString>& names, bool* identity)
{
    *identity = false;
    const std::uint32_t n = names.count;
    // Keeps n * 4 within 32 bits: 0x3FFFFFFF * 4 = 0xFFFFFFFC.
    if (n > 0x3FFFFFFFu)
        return nullptr;
    // An empty name list still allocates 4 bytes, so that null here means failure; with no names
    // to differ it then ends as an identity.
    auto* table = static_cast<std::int32_t*>(AnimSys_Alloc(n ? n * 4 : 4, kMappingTag, 60));
    if (!table)
        return nullptr;
    bool same = true;
    const std::uint32_t targetCount = target->GetNodeCount();
    for (std::uint32_t i = 0; i < n; ++i)
    {
        table[i] = -1;
        const char* name = names[i].Get();
        // An unnamed source node stays at -1 but does not count against the identity.
        if (!name)
            continue;
        for (std::uint32_t j = 0; j < targetCount; ++j)
        {
            const AnimationNode* node = target->GetNode(j);
            if (node && SameName(name, node->GetName()))
            {
                // For source names {a, b} and target nodes {b, a} the table becomes {1, 0}. If the
                // target repeats a name at 0 and 2, source node 2 maps to 0, so the table is not
                // an identity.
                table[i] = static_cast<std::int32_t>(j);
                break;
            }
        }
        // A named node missing from the target also lands here, as -1 differs from i, so the table
        // is kept and the node is skipped rather than used at its own index.
        if (table[i] != static_cast<std::int32_t>(i))
            same = false;
    }
    if (same)
    {
        AnimSys_Free(table, kMappingTag, 83);
        *identity = true;
        return nullptr;
    }
    return table;
}

} // namespace

FlexArrayImP<CIModelToModelMapping>& AnimSys_Mappings()
{
    return g_mappings;
}

FlexArrayImP<CIModelRotationScalingStore>& AnimSys_RotationScalingStores()
{
    return g_stores;
}

// Releases earlier contents first, so repeated initialisation starts from empty arrays. If the
// second Grow fails, the first array keeps its slots until AnimSys_ReleaseMappings.
bool AnimSys_InitMappings()
{
    AnimSys_ReleaseMappings();
    g_mappings.growBy = 30;
    g_stores.growBy = 50;
    return g_mappings.Grow(AnimMemTag_Use("CIModelToModelMapping_ms_aMappings"), 100) &&
           g_stores.Grow(AnimMemTag_Use("CIModelToModelMapping_ms_aRotationScalingStores"), 100);
}

void AnimSys_ReleaseMappings()
{
    g_mappings.Clear(false);
    g_stores.Clear(false);
}

CIModelToModelMapping::~CIModelToModelMapping()
{
    AnimSys_Free(table, kMappingTag, 118);
}

CIModelToModelMapping* CIModelToModelMapping::CreateMappingIfNecessary(CIAnimControl* target,
                                                                       CIAnimControl* sourceModel,
                                                                       const CIAnimSetBase* sourceSet)
{
    if (!target || sourceModel == target)
        return nullptr;
    for (std::uint32_t i = 0; i < g_mappings.count; ++i)
    {
        CIModelToModelMapping* m = g_mappings[i];
        // Compares models rather than control pointers, so several controls of one model share a
        // mapping.
        if (!target->IsSameModel(m->target))
            continue;
        // Either a matching source model or the identical set is enough; a null source never
        // matches.
        const bool sameSource = (sourceModel && m->sourceModel && sourceModel->IsSameModel(m->sourceModel)) ||
                                (sourceSet && m->sourceSet == sourceSet);
        if (sameSource)
        {
            ++m->refCount;
            return m;
        }
    }
    // Mappings are made from a set's node-name table; a set without one plays unmapped.
    if (!sourceSet || !sourceSet->m_paNodeNames)
        return nullptr;
    bool identity = false;
    std::int32_t* table = BuildNodeTable(target, *sourceSet->m_paNodeNames, &identity);
    // Null covers both an identity and a failed allocation; either way the caller gets no mapping.
    if (!table)
        return nullptr;
    CIModelToModelMapping* m = NewRecord<CIModelToModelMapping>(150);
    if (!m)
    {
        AnimSys_Free(table, kMappingTag, 153);
        return nullptr;
    }
    m->refCount = 1;
    m->nodeCount = sourceSet->m_paNodeNames->count;
    m->sourceModel = sourceModel;
    m->sourceSet = sourceSet;
    m->target = target;
    // From here the mapping owns the table, and its destructor frees it. That is why the failure
    // above frees the table by hand and the one below only deletes the record.
    m->table = table;
    if (g_mappings.Add(m, true) < 0)
    {
        DeleteRecord(m, 164);
        return nullptr;
    }
    return m;
}

void CIModelToModelMapping::Release(CIModelToModelMapping* mapping)
{
    // The zero test comes before the decrement, so the unsigned count cannot wrap.
    if (!mapping || mapping->refCount == 0 || --mapping->refCount != 0)
        return;
    RemoveByPointer(g_mappings, mapping);
    DeleteRecord(mapping, 175);
}

CIModelRotationScalingStore::~CIModelRotationScalingStore()
{
    AnimSys_Free(scales, kMappingTag, 180);
    AnimSys_Free(rotations, kMappingTag, 181);
}

CIModelRotationScalingStore*
CIModelRotationScalingStore::StoreModelParametersIfNecessary(CIAnimControl* control,
                                                             std::uint32_t storeScales)
{
    if (!control)
        return nullptr;
    for (std::uint32_t i = 0; i < g_stores.count; ++i)
    {
        CIModelRotationScalingStore* s = g_stores[i];
        // The first registered control stands for the store's model; a store with no controls left
        // cannot be matched.
        if (s->m_apModels.count != 0 && control->IsSameModel(s->m_apModels[0]))
        {
            // The reference is counted only once the control is listed. An existing store is
            // returned as it is: storeScales matters only for a new one.
            if (!s->m_apModels.Add(control))
                return nullptr;
            ++s->refCount;
            return s;
        }
    }
    CIModelRotationScalingStore* s = NewRecord<CIModelRotationScalingStore>(199);
    if (!s)
        return nullptr;
    if (!s->m_apModels.Grow(AnimMemTag_Use("CIModelRotationScalingStore_m_apModels"), 1) ||
        g_stores.Add(s, true) < 0)
    {
        DeleteRecord(s, 204);
        return nullptr;
    }
    // The count is still 0 only if the control could not be added. When just the scales fail to
    // allocate, the count is already 1, so the store is kept and GetScale returns null.
    if (!StoreOriginalNodeParameters(s, control, storeScales) && s->refCount == 0)
    {
        RemoveByPointer(g_stores, s);
        DeleteRecord(s, 210);
        return nullptr;
    }
    return s;
}

bool CIModelRotationScalingStore::StoreOriginalNodeParameters(CIModelRotationScalingStore* store,
                                                              CIAnimControl* control,
                                                              std::uint32_t storeScales)
{
    if (!store || !control)
        return false;
    if (!store->m_apModels.Add(control))
        return false;
    ++store->refCount;
    if ((storeScales & 1u) == 0)
        return true;
    const std::uint32_t n = control->GetNodeCount();
    // A control without nodes succeeds with no scales; an excessive count fails before the byte
    // size is computed.
    if (n == 0 || n > 0x0FFFFFFFu)
        return n == 0;
    AnimSys_Free(store->scales, kMappingTag, 229);
    // Zeroed before allocating, so the count never describes a freed or missing array.
    store->scaleCount = 0;
    store->scales = static_cast<Vec3*>(AnimSys_Alloc(n * sizeof(Vec3), kMappingTag, 231));
    if (!store->scales)
        return false;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // Unit scale is the default that remains where the control returns no node.
        new (&store->scales[i]) Vec3{1.0f, 1.0f, 1.0f, 0.0f};
        if (const AnimationNode* node = control->GetNode(i))
            node->GetScale(store->scales[i]);
    }
    store->scaleCount = n;
    return true;
}

void CIModelRotationScalingStore::Release(CIModelRotationScalingStore* store, CIAnimControl* control)
{
    if (!store || store->refCount == 0)
        return;
    // Removes one entry only, matching the one added per request, so a control registered twice
    // stays listed until its second release.
    for (std::uint32_t i = 0; i < store->m_apModels.count; ++i)
        if (store->m_apModels[i] == control)
        {
            store->m_apModels.RemoveAt(i);
            break;
        }
    if (--store->refCount != 0)
        return;
    RemoveByPointer(g_stores, store);
    DeleteRecord(store, 256);
}
