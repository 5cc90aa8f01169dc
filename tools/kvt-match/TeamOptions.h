// kvt-match run's team options: DataStore fields declared on the command line (--store), the two
// players' control records fed from a tick-stamped script (--input), and the team, spot and
// control lines (--teams, --controls).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One --store value: field ID with element type 0 (8 bits), 1 (16) or 2 (32) and its elements.
struct StoreField
{
    std::uint32_t id = 0;
    std::uint32_t type = 0;
    std::vector<std::uint32_t> values;
};

// "ID:BITS=V[,V...]": ID "0x" and 1 to 8 hex digits, BITS 8, 16 or 32, values decimal or "0x" hex
// that fit BITS. False with the reason.
bool ParseStoreField(const std::string& text, StoreField* out, std::string* reason);
// Opens the DataStore on its front-end pool and declares and sets the fields; false with a reason
// when the store cannot take one.
bool OpenStore(const std::vector<StoreField>& fields, std::string* reason);
// Closes the DataStore and gives its pool back.
void CloseStore();

// One line of an input script: from TICK on, PLAYER's four axes and the held states of logical
// buttons 0 to 8.
struct InputChange
{
    std::uint64_t tick = 0;
    int player = 0;
    float axes[4] = {};
    std::uint8_t held[9] = {};
};

// "TICK PLAYER A0 A1 A2 A3 BUTTONS" a line, '#' comments and blank lines skipped. False with
// "line L: reason".
bool ParseInputScript(const std::string& text, std::vector<InputChange>* out, std::string* reason);

// Writes both players' control records for a tick from the script's state at that tick.
class InputFeed
{
public:
    explicit InputFeed(const std::vector<InputChange>& changes) : m_changes(changes) {}
    void Apply(std::uint64_t tick);

private:
    const std::vector<InputChange>& m_changes;
    std::size_t m_next = 0;
    InputChange m_state[2];
    std::uint8_t m_previous[2][9] = {};
};

// One "team" line per team; with spots, then the "spot" lines of each player of each team.
void PrintTeams(std::FILE* out, bool spots);
// One "control" line per team: the input it built in its last update.
void PrintControls(std::FILE* out);
