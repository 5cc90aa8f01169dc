// The entity description table: what every actor of a match is, in 40 numbered slots.
//
// One process-wide table (GetEntityDescTable) with fixed pools per kind. The description-file
// parsers add the players (team descriptions) and balls (match description); team code, the
// cut-scene system and the front end add bats, team entities, cut-scene characters and models.
// An add takes the lowest free slot and the first inactive record of its kind's pool; freeing
// clears the slot and the active flag. Every lookup by slot number checks it against 0..39.
#pragma once

#include <cstdint>

class CActor;

constexpr int kDescSlots = 40;
constexpr int kPlayerDescs = 15;
constexpr int kBallDescs = 4;
constexpr int kBatDescs = 4;
constexpr int kTeamEntityDescs = 2;
constexpr int kModelDescs = 16;
constexpr int kCutsceneDescs = 15;
constexpr int kPlayerNameBytes = 50;
constexpr std::int32_t kEntityTypeFree = 16;

// The common header of every description.
class CEntityDesc
{
public:
    // The free header: inactive, slot -1, entity type 16, no actor.
    virtual void Reset();
    virtual bool IsPlayer() const { return false; }
    virtual bool IsBall() const { return false; }
    virtual bool IsBat() const { return false; }
    virtual bool IsTeamEntity() const { return false; }
    // A kind test that no description answers.
    virtual bool IsReserved() const { return false; }
    virtual bool IsCutsceneCharacter() const { return false; }

    std::uint8_t active = 0;
    std::int32_t slot = -1;
    std::int32_t entityType = kEntityTypeFree;
    CActor* actor = nullptr;

protected:
    ~CEntityDesc() = default;
};

class CPlayerDesc final : public CEntityDesc
{
public:
    void Reset() override;
    bool IsPlayer() const override { return true; }

    std::int32_t position = -1; // 0 keeper, 1..3 chasers, 4..5 beaters, 6 seeker
    std::int32_t number = 0;    // TEAMTYPEID: among the team's characters of its type
    std::int32_t audioType = 0;
    std::int32_t gender = 0; // 0 female, 1 male
    std::int32_t teamIndex = -1;
    std::int32_t teamType = 15;
    std::uint8_t captain = 0;
    std::uint8_t useAnimBank = 0;
    std::int32_t hair = 0; // 0 bald to very short, 1 short to mop, 2 mop to ponytail
    char name[kPlayerNameBytes] = {};
    char model[kPlayerNameBytes] = {};
    char skeleton[kPlayerNameBytes] = {};
    char animSet[kPlayerNameBytes] = {};
    std::int32_t globalNumber = -1; // team index x 7 + position; the rider's display slot
    std::int32_t detailLevel = 0;   // 0..2: how much of hair and broom tail the rider shows
};

class CBallDesc final : public CEntityDesc
{
public:
    void Reset() override;
    bool IsBall() const override { return true; }

    // The match mode's running counter of its ball walk, also the ball's display record index.
    std::int32_t EntityCounter = 0;
    std::int32_t subtype = 0;
};

class CBatDesc final : public CEntityDesc
{
public:
    void Reset() override;
    bool IsBat() const override { return true; }

    std::int32_t index = 0; // the bat's display record
    std::int32_t team = 0;
};

class CTeamEntityDesc final : public CEntityDesc
{
public:
    void Reset() override;
    bool IsTeamEntity() const override { return true; }

    std::int32_t index = 0; // both words hold the team index
    std::int32_t team = 0;
};

class CModelDesc final : public CEntityDesc
{
};

class CCutsceneDesc final : public CEntityDesc
{
public:
    bool IsCutsceneCharacter() const override { return true; }
};

class CEntityDescTable
{
public:
    CEntityDescTable();

    // Each add answers null, with one warning, when no slot or no record of the kind is free.
    CPlayerDesc* AddPlayerDesc(std::int32_t entityType);
    CBallDesc* AddBallDesc(std::int32_t entityType);
    CBatDesc* AddBatDesc(std::int32_t entityType);
    CTeamEntityDesc* AddTeamDesc(std::int32_t entityType);
    CModelDesc* AddModelDesc(std::int32_t value);
    // Also reports the record's pool index (-1 when none was added).
    CCutsceneDesc* AddCutsceneDesc(std::int32_t value, std::int32_t* outPoolIndex);

    void RemoveModelDesc(std::int32_t slot);
    // Frees the team's player descriptions.
    void RemoveTeamPlayers(std::int32_t teamIndex);
    // Frees every ball description.
    void RemoveBalls();
    // Frees every bat and team-entity description (the match mode's shutdown).
    void RemoveBatsAndTeams();
    // Frees everything.
    void Clear();

    // The description in a slot, or null (free, or the number outside 0..39).
    CEntityDesc* Slot(std::int32_t slot) const;
    // The first active player with the three values, or null.
    CPlayerDesc* FindPlayer(std::int32_t teamIndex, std::int32_t entityType, std::int32_t number) const;
    // The active player description in the actor's description slot, or null.
    CPlayerDesc* FindPlayerByActor(const CActor* actor) const;

    // The pools in record order (tests, the describe tool).
    const CPlayerDesc* Players() const { return m_players; }
    const CBallDesc* Balls() const { return m_balls; }

private:
    template <class D, int N> D* Add(D (&pool)[N], std::int32_t entityType, const char* method);
    void Free(CEntityDesc& desc);

    CEntityDesc* m_slots[kDescSlots];
    CPlayerDesc m_players[kPlayerDescs];
    CBallDesc m_balls[kBallDescs];
    CBatDesc m_bats[kBatDescs];
    CTeamEntityDesc m_teams[kTeamEntityDescs];
    CModelDesc m_models[kModelDescs];
    CCutsceneDesc m_cutscenes[kCutsceneDescs];
};

// The table, built on first use.
CEntityDescTable& GetEntityDescTable();

// Entity type words of the description files.
enum EntityType : std::int32_t
{
    EKEEPER = 0,
    ECHASER = 1,
    EBEATER = 2,
    ESEEKER = 3,
    EREFEREE = 4,
    ELOBBET = 5,
    ERAMBALL = 6,
    EGLINTET = 7,
    EBAT = 8,
};
