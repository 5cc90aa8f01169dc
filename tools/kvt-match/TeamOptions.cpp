/*
 * Parses the team options of a match run, applies them and prints the resulting team state. Store
 * fields go from ParseStoreField to OpenStore, which places the DataStore in a front-end pool, and
 * CloseStore undoes that. Input scripts become a tick-ordered list that InputFeed replays into
 * GameInput, one Apply per tick. The print functions read the teams through g_pMatchMode and skip
 * any team that is not there.
 */
#include "TeamOptions.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "GameSystem/FrontEndPools.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/ControlStateSet.h"
#include "Gameplay/Team/Team.h"
#include "Memory/HeapManager.h"
#include "Platform/GameInput.h"
#include "VELT/DataStore/DataStore.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace
{

// A number of "0x" and hex digits, or of decimal digits; at most max. Nothing else on the text.
bool ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t* out, bool hexOnly = false)
{
    // At least one digit must follow the prefix, so a bare "0x" is read as decimal and fails at
    // the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hexOnly && !hex)
        return false;
    const std::size_t first = hex ? 2 : 0;
    // The digit limits bound the sum before it is built: ten decimal digits reach at most
    // 9999999999, far below the 64-bit limit. v cannot wrap, and one comparison with max at the
    // end is enough.
    if (text.size() == first || text.size() - first > (hex ? 8u : 10u))
        return false;
    std::uint64_t v = 0;
    for (std::size_t i = first; i < text.size(); ++i)
    {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    }
    if (v > max)
        return false;
    *out = v;
    return true;
}

// -1 stands for both a null controller and a controller without an actor, so printed lines keep
// their shape when a role is empty.
int SlotOf(const CActorController* c)
{
    return c && c->actor ? c->actor->slotIndex : -1;
}

// Adding positive zero turns -0.0 into 0.0, so a zero prints without a sign.
double P(float f)
{
    return static_cast<double>(f + 0.0f);
}

CTeam* TeamOf(int index)
{
    return g_pMatchMode ? g_pMatchMode->GetTeam(index) : nullptr;
}

} // namespace

bool ParseStoreField(const std::string& text, StoreField* out, std::string* reason)
{
    // Example: "0x10:16=1,0x2" has its colon at 4 and its equals sign at 7, giving id 16, type 1
    // and the values 1 and 2, each checked against 65535. A later failure can leave out partly
    // filled.
    const std::size_t colon = text.find(':');
    const std::size_t equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon)
    {
        *reason = "ID:BITS=V[,V...]";
        return false;
    }
    std::uint64_t id = 0, bits = 0;
    if (!ParseNumber(text.substr(0, colon), 0xFFFFFFFFu, &id, true))
    {
        *reason = "an ID of 0x and up to 8 hex digits";
        return false;
    }
    if (!ParseNumber(text.substr(colon + 1, equals - colon - 1), 32, &bits) ||
        (bits != 8 && bits != 16 && bits != 32))
    {
        *reason = "BITS 8, 16 or 32";
        return false;
    }
    // 32 bits has its own branch because shifting a 32-bit 1 by 32 is undefined; for 8 bits the
    // shift gives 255.
    const std::uint64_t max = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    out->id = static_cast<std::uint32_t>(id);
    out->type = bits == 8 ? 0 : (bits == 16 ? 1 : 2);
    out->values.clear();
    std::string rest = text.substr(equals + 1);
    std::size_t start = 0;
    while (true)
    {
        // A trailing comma, or nothing after the equals sign, yields an empty value, and
        // ParseNumber refuses that.
        const std::size_t comma = rest.find(',', start);
        const std::string value =
            rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::uint64_t v = 0;
        if (!ParseNumber(value, max, &v))
        {
            *reason = "values that fit " + std::to_string(bits) + " bits";
            return false;
        }
        out->values.push_back(static_cast<std::uint32_t>(v));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The store refuses a field of 64 KB or more.
    if (out->values.size() * (bits / 8) >= 65536)
    {
        *reason = "fewer values (under 64 KB)";
        return false;
    }
    return true;
}

bool OpenStore(const std::vector<StoreField>& fields, std::string* reason)
{
    // The pools are carved first because the store is opened on the block of one of them. A false
    // return leaves earlier steps in place; CloseStore is the counterpart that releases them.
    FrontEndPools::Carve(HeapManager::GetHeap(HEAP_SYSTEM));
    const FrontEndPool& pool = FrontEndPools::Get(POOL_DATASTORE);
    DataStore& store = DataStore::Get();
    if (store.Open(pool.block, pool.totalSize) != 0)
    {
        *reason = "the DataStore cannot be opened";
        return false;
    }
    for (const StoreField& f : fields)
    {
        // The element size must agree with the type, as the loop below picks the setter of the
        // same width.
        const std::uint32_t size = f.type == 0 ? 1 : (f.type == 1 ? 2 : 4);
        const auto count = static_cast<std::uint32_t>(f.values.size());
        if (store.AddField(f.id, f.type, count, size) != 0)
        {
            char id[16];
            std::snprintf(id, sizeof id, "0x%08X", f.id);
            *reason = std::string("the DataStore cannot hold field ") + id;
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (f.type == 0)
                store.SetU8(f.id, f.values[i], i);
            else if (f.type == 1)
                store.SetU16(f.id, f.values[i], i);
            else
                store.SetU32(f.id, f.values[i], i);
        }
    }
    return true;
}

void CloseStore()
{
    // The store is closed before its memory goes. The loop then frees every front-end pool, not
    // only the one the store used.
    DataStore::Get().Close();
    for (int i = 0; i < POOL_COUNT; ++i)
        FrontEndPools::Free(i);
}

bool ParseInputScript(const std::string& text, std::vector<InputChange>* out, std::string* reason)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    std::uint64_t lastTick = 0;
    while (std::getline(lines, line))
    {
        // Blank and comment lines are counted too, so the number in a message matches the line in
        // the script.
        ++number;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        const std::string at = "line " + std::to_string(number) + ": ";
        if (w.size() != 7)
        {
            *reason = at + "wants TICK PLAYER A0 A1 A2 A3 BUTTONS";
            return false;
        }
        InputChange c;
        std::uint64_t player = 0;
        // Ticks may repeat, which lets both players change on the same tick, but may not go back:
        // InputFeed::Apply only walks forward through the list.
        if (!ParseNumber(w[0], 0xFFFFFFFFu, &c.tick) || c.tick < 1 || c.tick < lastTick)
        {
            *reason = at + "wants a tick of 1 or more, not below the line before";
            return false;
        }
        if (!ParseNumber(w[1], 1, &player))
        {
            *reason = at + "wants player 0 or 1";
            return false;
        }
        c.player = static_cast<int>(player);
        for (int a = 0; a < 4; ++a)
        {
            const char* s = w[2 + a].c_str();
            char* end = nullptr;
            const float v = std::strtof(s, &end);
            // strtof would also take hexadecimal floats, infinities and NaNs. The letter test
            // refuses those spellings, so "0x1" fails although its value is in range, while "5e-1"
            // still passes as 0.5.
            if (end == s || *end != '\0' || !std::isfinite(v) || v < -1.0f || v > 1.0f ||
                std::strpbrk(s, "xXpPnNiI"))
            {
                *reason = at + "wants axes in -1..1";
                return false;
            }
            c.axes[a] = v;
        }
        const std::string& buttons = w[6];
        if (buttons.size() != 9 || buttons.find_first_not_of("01") != std::string::npos)
        {
            *reason = at + "wants nine buttons of 0 or 1";
            return false;
        }
        for (int b = 0; b < 9; ++b)
            c.held[b] = buttons[static_cast<std::size_t>(b)] == '1' ? 1 : 0;
        lastTick = c.tick;
        out->push_back(c);
    }
    return true;
}

void InputFeed::Apply(std::uint64_t tick)
{
    // Takes in every change due by this tick, the later one winning for each player. With changes
    // at ticks 5 and 6, a first call for tick 7 sees only the state of 6. m_next never goes back,
    // so ticks must not decrease, and the list passed to the constructor must outlive the feed
    // because only a reference is held.
    while (m_next < m_changes.size() && m_changes[m_next].tick <= tick)
    {
        const InputChange& c = m_changes[m_next++];
        // The whole record is replaced, so a script line sets all axes and buttons of its player,
        // and they hold until that player's next line.
        m_state[c.player] = c;
    }
    GameInput& input = GameInput::Get();
    for (int p = 0; p < 2; ++p)
    {
        PlayerControls& r = input.players[p];
        const InputChange& s = m_state[p];
        for (int a = 0; a < 4; ++a)
            r.axes[a] = DeadZone20(s.axes[a]);
        for (int b = 0; b < 8; ++b)
        {
            r.held[b] = s.held[b];
            // A press is an edge: held now and not held at the previous Apply. It lasts for one
            // call, even when the button stays down.
            r.pressed[b] = s.held[b] && !m_previous[p][b] ? 1 : 0;
        }
        // The ninth scripted button has its own pair of fields in the control record, outside the
        // arrays.
        r.held22 = s.held[8];
        r.pressed22 = s.held[8] && !m_previous[p][8] ? 1 : 0;
        // This must follow the edge tests above, which compare against the old states.
        std::memcpy(m_previous[p], s.held, sizeof m_previous[p]);
    }
}

void PrintTeams(std::FILE* out, bool spots)
{
    for (int t = 0; t < 2; ++t)
    {
        const CTeam* team = TeamOf(t);
        if (!team)
            continue;
        std::fprintf(out,
                     "team index=%d ai=%u atstart=%u pad=%u current=%d target=%d keeper=%d chasers=%d,%d,%d "
                     "beaters=%d,%d seeker=%d bats=%d,%d players=",
                     t, team->aiControlled, team->aiAtStart, team->padNumber, SlotOf(team->currentPlayer),
                     SlotOf(team->GetTargetEntity()), SlotOf(team->GetKeeper()), SlotOf(team->GetChaser(0)),
                     SlotOf(team->GetChaser(1)), SlotOf(team->GetChaser(2)), SlotOf(team->GetBeater(0)),
                     SlotOf(team->GetBeater(1)), SlotOf(team->GetSeeker()), SlotOf(team->GetBat(0)),
                     SlotOf(team->GetBat(1)));
        // Every slot is printed, and empty ones show -1, so a position in the list is the index in
        // players.
        for (int p = 0; p < CTeam::kMaxPlayers; ++p)
            std::fprintf(out, p ? ",%d" : "%d", SlotOf(team->players[p]));
        std::fprintf(out, " held=%d,%d state=%d lock=%u states=", SlotOf(team->heldBalls[0]),
                     SlotOf(team->heldBalls[1]), team->teamState, team->inputLock);
        // The active chain from the root that ran: the root, then each child.
        const CControlStateSet* set = team->controlSet;
        // A dash stands for the chain when the machine has not run or the team has no control set.
        if (!team->machineRan || !set)
            std::fputc('-', out);
        else
            for (const CControlState* s = set->GetState(set->LastRoot()); s; s = s->child)
                std::fprintf(out, s->GetType() == set->LastRoot() ? "%d" : ",%d", s->GetType());
        std::fprintf(out,
                     " delay=%d actionlock=%d lunge=%.4f rope=%.4f drag=%.4f contest=%.4f shove=%d chain=%d "
                     "combo=%d\n",
                     team->actionDelay, team->actionLockTicks, P(team->lungeTime), P(team->ropeLength),
                     P(team->dragTime), P(team->contestMark), team->shoveTicks, team->passChain,
                     team->comboTimer);
    }
    if (!spots)
        return;
    for (int t = 0; t < 2; ++t)
    {
        const CTeam* team = TeamOf(t);
        if (!team)
            continue;
        for (const CPlayerController* player : team->players)
        {
            if (!player)
                continue;
            // Each player has three placements; row 3 of the matrix supplies pos and row 2
            // supplies fwd.
            for (int j = 0; j < 3; ++j)
            {
                const Matrix44& m = player->placements[j].matrix;
                std::fprintf(out,
                             "spot team=%d slot=%d set=%d valid=%u pos=%.3f,%.3f,%.3f fwd=%.3f,%.3f,%.3f\n",
                             t, SlotOf(player), j, player->homeValid[j], P(m.m[3][0]), P(m.m[3][1]),
                             P(m.m[3][2]), P(m.m[2][0]), P(m.m[2][1]), P(m.m[2][2]));
            }
        }
    }
}

void PrintControls(std::FILE* out)
{
    for (int t = 0; t < 2; ++t)
    {
        const CTeam* team = TeamOf(t);
        if (!team)
            continue;
        const ControlInput& in = team->LastInput();
        // One byte more than the buttons, for the terminator that %s needs.
        char buttons[ControlInput::kButtonBytes + 1];
        for (int b = 0; b < ControlInput::kButtonBytes; ++b)
            buttons[b] = in.button[b] ? '1' : '0';
        buttons[ControlInput::kButtonBytes] = '\0';
        std::fprintf(out,
                     "control team=%d move=%.4f,%.4f,%.4f aim=%.4f,%.4f,%.4f stick=%.4f,%.4f,%.4f buttons=%s "
                     "held2=%d\n",
                     t, P(in.move.x), P(in.move.y), P(in.move.z), P(in.aim.x), P(in.aim.y), P(in.aim.z),
                     P(in.stick.x), P(in.stick.y), P(in.stick.z), buttons, team->button2HeldTicks);
    }
}
