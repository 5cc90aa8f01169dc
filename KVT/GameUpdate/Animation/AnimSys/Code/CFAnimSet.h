// CFAnimSet: the content of one ".FAs" file: a name, optionally the node names of the skeleton
// it was made for, the set vector, and its model animations.
//
// Load opens the container (type 0x40), reconstructs the set from the stream and releases the
// stream. Key data and lists are used in place inside the file's mapped block, so a set that
// has one keeps its file request standing while it lives; when the file goes away first, the
// set drops every view into it (nothing reads the bytes again) and then tells its unload
// handler. A set that fails a check of its stream is refused: Load returns null and prints
// one line `CFAnimSet::Load WARNING: "<file>" refused: <reason>`.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/CFModelAnim.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImD.h"

#include <cstdint>
#include <span>
#include <string>

class CSerialiser;

class CIAnimSetBase
{
public:
    CIAnimSetBase() = default;
    virtual ~CIAnimSetBase();
    CIAnimSetBase(const CIAnimSetBase&) = delete;
    CIAnimSetBase& operator=(const CIAnimSetBase&) = delete;

    virtual bool FindModelAnim(const CFModelAnim* anim, std::uint32_t* index) const = 0;
    virtual bool FindModelAnimByName(const char* animName, std::uint32_t* index) const = 0;
    virtual std::uint32_t GetModelAnimCount() const = 0;
    virtual CFModelAnim* GetModelAnim(std::uint32_t index) = 0;
    virtual void GetSetVector(Vec3& out) const = 0;
    virtual std::uint32_t GetDataVersion() const = 0;

    AnimString name;
    FlexArrayImD<AnimString>* m_paNodeNames = nullptr; // null when the file names no nodes
    std::uint32_t dataVersion = 0;
    std::uint32_t reserved = 0;
};

class CFAnimSet final : public CIAnimSetBase, public AnimFileOwner
{
public:
    enum class LoadStatus
    {
        kLoaded,
        kMissing, // the resource manager could not deliver the file
        kRefused,
        kDown, // the library is not started
    };

    CFAnimSet();
    ~CFAnimSet() override;

    // The set of a file of the AnimSys category, or null; a refusal's reason goes to *why too.
    static CFAnimSet* Load(const char* fileName, LoadStatus* status = nullptr, std::string* why = nullptr);
    // The same over file bytes that the caller keeps alive while the set lives.
    static CFAnimSet* LoadFromBytes(std::span<const std::uint8_t> file, const char* label,
                                    LoadStatus* status = nullptr);
    // Rebuilds the set from the serialiser's stream; false with the reason on a refusal.
    bool Reconstruct(CSerialiser& serialiser, std::span<const std::uint8_t> mapped, std::string* reason);
    // Destroys a set made by Load.
    static void Destroy(CFAnimSet* set);

    bool FindModelAnim(const CFModelAnim* anim, std::uint32_t* index) const override;
    bool FindModelAnimByName(const char* animName, std::uint32_t* index) const override;
    std::uint32_t GetModelAnimCount() const override { return m_aModelAnims.count; }
    CFModelAnim* GetModelAnim(std::uint32_t index) override { return &m_aModelAnims[index]; }
    const CFModelAnim* GetModelAnim(std::uint32_t index) const { return &m_aModelAnims[index]; }
    void GetSetVector(Vec3& out) const override;
    std::uint32_t GetDataVersion() const override { return setDataVersion; }

    void OnAnimFileUnload() override;

    // Told after the set dropped its mapped data because its file went away.
    void (*unloadHandler)(CFAnimSet* set, void* user) = nullptr;
    void* unloadUser = nullptr;

    FlexArrayImD<CFModelAnim> m_aModelAnims{1};
    float setVector[3];
    std::uint32_t setDataVersion = 0;
    std::span<const std::uint8_t> mappedBase;
    AnimFileRequest* request = nullptr; // standing while key data is used in place
};
