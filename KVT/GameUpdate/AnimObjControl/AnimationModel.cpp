/*
 * Takes a model from its file requests to a bound control and back down again. The constructor
 * allocates the control and submits the requests, OnLoad keeps the arriving data, and
 * BindResources waits until everything needed is there before binding the skeleton and then the
 * animation set, which depends on the skeleton's nodes. Teardown releases the requests, and with
 * them the set, before the control is destroyed. The remaining operations act on the last play's
 * channel or on the root node, and do nothing while these are absent.
 */
#include "GameUpdate/AnimObjControl/AnimationModel.h"

#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimSys/AnimSetCache/AnimSetCache.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Resource/ResourceManager.h"

#include <cstring>
#include <new>
#include <span>

namespace
{
constexpr float kFramesPerTick = 1.25f; // 41.667 ms at 30 frames per second
constexpr float kMinHalfSize = 0.01f;
} // namespace

// ---- requests -----------------------------------------------------------------------------

ModelSkeletonRequest::~ModelSkeletonRequest()
{
    Release();
}

void ModelSkeletonRequest::OnLoad(void* fileData, std::uint32_t fileSize)
{
    data = fileData;
    size = fileSize;
}

bool ModelSkeletonRequest::OnUnload()
{
    data = nullptr;
    size = 0;
    return true;
}

void ModelSkeletonRequest::Release()
{
    // The pointer is dropped before the file goes back, so the request never holds data it has
    // returned. Clearing submitted lets the destructor call this again after an explicit release.
    OnUnload();
    if (submitted)
        ResourceManager::ReleaseFile(this);
    submitted = 0;
}

ModelAnimRequest::~ModelAnimRequest()
{
    Release();
}

void ModelAnimRequest::OnLoad(void* fileData, std::uint32_t fileSize)
{
    data = fileData;
    size = fileSize;
    // This fails without harm when the skeleton is not bound yet; BindResources tries again once
    // it is.
    AcquireSet();
}

bool ModelAnimRequest::AcquireSet()
{
    // A set already held is kept, so the second attempt from BindResources does not acquire it
    // twice.
    if (set)
        return true;
    // A set's node mapping is built from the control's nodes: it waits for the skeleton.
    if (!data || !control || !control->nodes || !fileName || !fileName->text)
        return false;
    char base[AnimSetCache::kMaxNameChars + 2] = {};
    std::size_t n = 0;
    // Copies up to the first dot: "walk.x.y" gives "walk". The bound leaves the last byte of the
    // zeroed buffer as the terminator.
    for (const char* p = fileName->text; *p && *p != '.' && n + 1 < sizeof base; ++p)
        base[n++] = *p;
    // Set before Acquire, which has no package argument of its own.
    AnimSys_SetFileCategory(package);
    set = AnimSetCache::Acquire(base, control, true);
    return set != nullptr;
}

bool ModelAnimRequest::OnUnload()
{
    // Needs the control still alive, as the set is released against it.
    if (set)
        AnimSetCache::Release(control, set);
    set = nullptr;
    data = nullptr;
    size = 0;
    return true;
}

void ModelAnimRequest::Release()
{
    OnUnload();
    if (submitted)
        ResourceManager::ReleaseFile(this);
    submitted = 0;
}

// ---- model --------------------------------------------------------------------------------

AnimationModel::AnimationModel(const char* skeletonFile, const char* animFile, const char* skeletonPackage,
                               const char* animPackage, bool waitForRenderModel)
{
    // Built by placement in allocator memory, so DestroyControl has to run the destructor by hand
    // and free with the same tag. A failed allocation leaves control null, which the methods below
    // test for.
    if (void* p = AnimSys_Alloc(sizeof(AnimationModelControl), kTag, __LINE__))
        control = new (p) AnimationModelControl();
    animObject.control = control;
    if (control)
        control->userId = actorId;
    if (waitForRenderModel)
        flags2 |= kWaitRenderModel;
    if (!skeletonPackage)
        skeletonPackage = kDefaultPackage;
    if (!animPackage)
        animPackage = kDefaultPackage;
    ResourceManager::SubmitRequest(&skeletonRequest, skeletonPackage, skeletonFile ? skeletonFile : "");
    if (animFile && *animFile)
    {
        flags |= kHasAnimFile;
        // The buffer counts the NUL, so the longest package name accepted has 31 characters.
        if (std::strlen(animPackage) >= ModelAnimRequest::kPackageBytes)
            AnimSys_Print(
                "AnimationModel WARNING: package name \"%s\" is too long, \"%s\" is not requested\n",
                animPackage, animFile);
        else
        {
            // Package and control are filled in before the request is submitted, because OnLoad
            // reads both through AcquireSet.
            std::memcpy(animRequest.package, animPackage, std::strlen(animPackage) + 1);
            animRequest.control = control;
            ResourceManager::SubmitRequest(&animRequest, animPackage, animFile);
        }
    }
    flags |= kRequested;
}

AnimationModel::~AnimationModel()
{
    // Named with its class because overrides in derived classes can no longer run here; a derived
    // class must do its own release earlier.
    AnimationModel::ReleaseResources();
    DestroyControl();
}

void AnimationModel::DestroyControl()
{
    if (!control)
        return;
    // The set goes back before the control it is bound to.
    animRequest.OnUnload();
    animRequest.control = nullptr;
    control->~AnimationModelControl();
    AnimSys_Free(control, kTag, __LINE__);
    control = nullptr;
    animObject.control = nullptr;
}

void AnimationModel::ReleaseResources()
{
    // Makes a second release do nothing, so the destructor may follow an explicit call. The bound
    // and ready bits are left as they are.
    if (!(flags & kRequested))
        return;
    skeletonRequest.Release();
    if (flags & kHasAnimFile)
        animRequest.Release();
    if (releaseBuffer)
        AnimSys_Free(releaseBuffer, kTag, __LINE__);
    releaseBuffer = nullptr;
    flags &= static_cast<std::uint8_t>(~kRequested);
}

bool AnimationModel::HasNodes() const
{
    return control && control->nodes && control->nodeCount != 0;
}

bool AnimationModel::ResourcesPresent() const
{
    return skeletonRequest.data && (!(flags & kHasAnimFile) || animRequest.data);
}

void AnimationModel::BindResources()
{
    // Each early return up to the image check changes nothing, so the call can be repeated until
    // the files and the render model have arrived.
    if ((flags & kBound) || !control || !skeletonRequest.data)
        return;
    if ((flags & kHasAnimFile) && !animRequest.data)
        return;
    if ((flags2 & kWaitRenderModel) && !(flags2 & kRenderModelReported))
        return;
    // Compared by address, so a refused image is not checked and reported again on every call.
    if (skeletonRequest.data == m_refusedSkeleton)
        return;
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(skeletonRequest.data),
                                              skeletonRequest.size);
    std::string reason;
    if (!SkeletonImage::Check(bytes, &reason))
    {
        AnimSys_Print("AnimationModel WARNING: %s is not a skeleton image (%s)\n",
                      skeletonRequest.fileName ? skeletonRequest.fileName->text : "?", reason.c_str());
        m_refusedSkeleton = skeletonRequest.data;
        return;
    }
    // Must come before AcquireSet, which refuses to work while the control has no nodes.
    if (!control->BindSkeleton(SkeletonImage(bytes)))
    {
        m_refusedSkeleton = skeletonRequest.data;
        return;
    }
    // A missing set is only reported; the model still binds and can be posed.
    if ((flags & kHasAnimFile) && !animRequest.AcquireSet())
        AnimSys_Print(
            "AnimationModel WARNING: the animation set of %s is not there, the model plays nothing\n",
            animRequest.fileName ? animRequest.fileName->text : "?");
    // Runs before the flags are set, so an override still sees IsBound() as false.
    OnBound();
    flags |= kActive | kBound | kReady;
}

void AnimationModel::Pause()
{
    SetActive(false);
    CIAnimChannel* c = control && animObject.lastChannel != kAnimNullHandle
                           ? control->state.Channel(animObject.lastChannel)
                           : nullptr;
    // Only the head of the last play's channel is frozen; other channels are held back only by the
    // model being inactive.
    if (AnimQueueEntry* head = c ? c->Head() : nullptr)
        head->flags |= AnimEntry::kFrozen;
}

void AnimationModel::Resume()
{
    SetActive(true);
    if (control && animObject.lastChannel != kAnimNullHandle)
        control->ResumeChannel(animObject.lastChannel);
}

void AnimationModel::SeekAnim(std::uint32_t anim, float time, bool inFrames)
{
    if (anim == kAnimNullHandle)
        return;
    // The anim handle only decides whether to seek; what moves is the last play. A time of 40
    // ticks becomes 40 * 1.25 = 50 frames.
    animObject.SeekFrame(animObject.lastChannel, inFrames ? time : time * kFramesPerTick);
}

bool AnimationModel::IsAnimating()
{
    return animObject.IsPlaying(animObject.lastChannel);
}

void AnimationModel::SetRootPosition(const Vec3& position)
{
    if (HasNodes())
        control->root->SetTranslation(position);
}

void AnimationModel::SetRootFacing(const Vec3& direction)
{
    if (!HasNodes())
        return;
    Matrix44& local = control->root->local;
    // Row 3 holds the translation, read before the look-at overwrites the matrix. The target is
    // one direction away from it: from (10, 0, 5) along (0, 0, 1) it is (10, 0, 6).
    const Vec3 eye{local.m[3][0], local.m[3][1], local.m[3][2], 0.0f};
    const Vec3 target{eye.x + direction.x, eye.y + direction.y, eye.z + direction.z, 0.0f};
    Matrix44_LookAt(local, eye, target, Vec3{0.0f, 1.0f, 0.0f, 0.0f}, 0.0f);
}

void AnimationModel::GetBoundsRadius(std::uint32_t& out)
{
    out = control ? control->skeletonWord : 0;
}

void AnimationModel::GetBounds(AABox& out)
{
    // A local box is needed because AnimObject::GetBounds writes its default even when it returns
    // false, which would wipe what the caller has gathered in out. A playing animation replaces
    // out; the fallback only grows it.
    AABox box;
    if (animObject.GetBounds(animObject.lastChannel, box))
    {
        out = box;
        return;
    }
    AABB_AddPoint(out, Vec3{-kMinHalfSize, -kMinHalfSize, -kMinHalfSize, 0.0f});
    AABB_AddPoint(out, Vec3{kMinHalfSize, kMinHalfSize, kMinHalfSize, 0.0f});
}

void AnimationModel::ClearNodeWeights()
{
    animObject.ClearNodeWeights();
}

void AnimationModel::ResetToBindPose()
{
    animObject.ResetToBindPose();
}

void AnimationModel::SetActorId(std::int32_t id)
{
    actorId = id;
    // SeekFrame passes userId to the state together with the trigger manager, so both ids have to
    // change together.
    if (control)
        control->userId = id;
}

void AnimationModel::SetActive(bool active)
{
    flags = static_cast<std::uint8_t>(active ? flags | kActive : flags & ~kActive);
}

void AnimationModel::GetAttachMatrix(Matrix44& out)
{
    // Any mode but 2 uses node A. Both nodes start at -1, and out is then left untouched.
    const std::int32_t node = transformMode == 2 ? attachNodeB : attachNodeA;
    if (node >= 0)
        animObject.GetNodeWorldMatrix(node, out);
}

void AnimationModel::SetRootNodeMatrix(const Matrix44& m)
{
    // Replaces the whole local matrix, so a position or facing set earlier is lost.
    if (HasNodes())
        control->root->local = m;
}

float AnimationModel::GetAnimDurationByName(const char* name)
{
    return control ? animObject.GetDuration(control->FindAnim(name)) : 0.0f;
}
