/*
 * Turns command-line words into a list of pitch queries and answers each one from the running
 * match. ParsePitchQueries walks the words once with a shared index, so the operands of a query
 * are the words right after its name, and it touches no game state. RunPitchQuery then takes one
 * parsed query at a time, asks the CGameplay singleton and prints text records. Floats are printed
 * with nine significant digits, which is enough to read the same float back.
 */
#include "PitchQueries.h"

#include "CLI/CLIRegistry.h"
#include "Gameplay/Match/Collision.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/Pitch.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{

// The end pointer must land on the end of the string, so "1.5m" is refused, as are "nan" and "inf"
// by the finite test. strtof skips leading white space, so " 1" passes. *out is written only on
// success.
bool ParseFloat(const std::string& text, float* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtof sets errno on a range error but never clears it, so an older ERANGE would otherwise
    // refuse a good number.
    errno = 0;
    const float v = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool ParseInt(const std::string& text, int* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The bounds keep the cast to int lossless where long is wider: 1000000 passes and 1000001 is
    // refused.
    if (end != text.c_str() + text.size() || errno == ERANGE || v < -1000000 || v > 1000000)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Widening to double is exact, and adding positive zero changes only -0.0, which becomes 0.0.
double D(float f)
{
    return static_cast<double>(f) + 0.0; // no "-0"
}

// The w of 1 makes this a position; the sweep's displacement is built with w 0 instead.
Vec4 At(const float (&v)[3])
{
    return Vec4{v[0], v[1], v[2], 1.0f};
}

// An item that is neither a line nor an ellipse prints nothing, so fewer item lines than the
// printed count are possible.
void PrintItem(std::FILE* out, const CollisionItem* item)
{
    if (const auto* l = dynamic_cast<const CollisionLine*>(item))
        std::fprintf(out, "item kind=line type=%d point=%.9g,%.9g normal=%.9g,%.9g\n", l->type, D(l->point.x),
                     D(l->point.z), D(l->normal.x), D(l->normal.z));
    else if (const auto* e = dynamic_cast<const CollisionEllipse*>(item))
        std::fprintf(out, "item kind=ellipse type=%d centre=%.9g,%.9g lengths=%.9g,%.9g outside=%d\n",
                     e->type, D(e->centre.x), D(e->centre.z), D(e->xLength), D(e->zLength), e->outside);
}

} // namespace

bool ParseVector3(const std::string& text, float (&out)[3])
{
    // For "1,2,3" the commas are found at 1 and 3, and the third part runs to the end of the text.
    // "1,2,3,4" therefore leaves "3,4" as the third part, which ParseFloat refuses. Components are
    // stored as they are read, so a failure can leave the first ones changed.
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i)
    {
        const std::size_t comma = i < 2 ? text.find(',', from) : text.size();
        if (comma == std::string::npos || !ParseFloat(text.substr(from, comma - from), &out[i]))
            return false;
        from = comma + 1;
    }
    return true;
}

bool ParsePitchQueries(const std::vector<std::string>& words, std::vector<PitchQuery>* out, std::string* what)
{
    std::size_t i = 0;
    // Hands over the next word and moves the shared index on; it fails without moving once the
    // words run out.
    auto take = [&](std::string* w)
    {
        if (i >= words.size())
            return false;
        *w = words[i++];
        return true;
    };
    auto bad = [&](const std::string& text)
    {
        *what = text;
        return false;
    };
    while (i < words.size())
    {
        const std::string word = words[i++];
        PitchQuery q;
        std::string a, b, c;
        if (word == "height" || word == "clamp" || word == "flight")
        {
            q.kind = word == "height"  ? PitchQuery::kHeight
                     : word == "clamp" ? PitchQuery::kClamp
                                       : PitchQuery::kFlight;
            if (!take(&a) || !ParseVector3(a, q.at))
                return bad("query " + word + " wants X,Y,Z");
        }
        else if (word == "halflength")
            q.kind = PitchQuery::kHalfLength;
        else if (word == "items")
            q.kind = PitchQuery::kItems;
        else if (word == "collide")
        {
            q.kind = PitchQuery::kCollide;
            // The order matters: || runs left to right, so all three words are taken before any of
            // them is parsed.
            if (!take(&a) || !take(&b) || !take(&c) || !ParseInt(a, &q.role) || !ParseInt(b, &q.side) ||
                !ParseVector3(c, q.at))
                return bad("query collide wants ROLE SIDE X,Y,Z");
        }
        else if (word == "sweep")
        {
            q.kind = PitchQuery::kSweep;
            if (!take(&a) || !take(&b) || !take(&c) || !ParseInt(a, &q.role) || !ParseVector3(b, q.at) ||
                !ParseVector3(c, q.by))
                return bad("query sweep wants ROLE X,Y,Z DX,DY,DZ");
        }
        else if (word == "exec")
        {
            q.kind = PitchQuery::kExec;
            if (!take(&q.command))
                return bad("query exec wants COMMAND");
        }
        else
            return bad("unknown query '" + word + "'");
        out->push_back(q);
    }
    // Queries are appended to *out, so this test also counts any that the caller had put there.
    if (out->empty())
        return bad("pitch needs a QUERY");
    return true;
}

void RunPitchQuery(const PitchQuery& q, std::FILE* out)
{
    CGameplay& g = CGameplay::Get();
    const Vec4 at = At(q.at);
    switch (q.kind)
    {
        case PitchQuery::kHeight:
        {
            const HeightMapCell cell = Pitch_HeightMapCell(at);
            std::fprintf(out, "height at=%.9g,%.9g,%.9g map=%d cell=%d,%d value=%.9g\n", D(at.x), D(at.y),
                         D(at.z), g.HeightMapIndex, cell.ix, cell.iz, D(g.GetHeightMapHeight(at)));
            break;
        }
        case PitchQuery::kClamp:
            std::fprintf(out, "clamp at=%.9g,%.9g,%.9g value=%.9g\n", D(at.x), D(at.y), D(at.z),
                         D(g.ClampHeightNearPitchEnds(at)));
            break;
        case PitchQuery::kFlight:
            std::fprintf(out, "flight at=%.9g,%.9g,%.9g value=%.9g\n", D(at.x), D(at.y), D(at.z),
                         D(g.GetFlightHeight(at)));
            break;
        case PitchQuery::kHalfLength:
            std::fprintf(out, "halflength value=%.9g\n", D(GetPitchHalfLength()));
            break;
        case PitchQuery::kCollide:
        {
            struct Hit
            {
                const CollisionItem* item;
                float distance;
                Vec4 normal, contact;
                bool inside;
            };
            std::vector<Hit> hits;
            CollisionItem* cursor = nullptr;
            Hit h{};
            // The cursor starts null and is handed back on each call, which is how the search
            // moves on to the next item. Hits are collected first because the header line prints
            // their number ahead of them.
            while (g.FindCollision(&cursor, q.role, q.side, at, &h.distance, &h.normal, &h.contact))
            {
                // Test is given the position divided by PitchScale, while FindCollision took the
                // undivided one.
                const Vec4 scaled{at.x / PitchScale, at.y / PitchScale, at.z / PitchScale, at.w};
                h.item = cursor;
                h.inside = cursor->Test(scaled, nullptr, nullptr, nullptr);
                hits.push_back(h);
            }
            std::fprintf(out, "collide role=%d side=%d at=%.9g,%.9g,%.9g items=%zu\n", q.role, q.side,
                         D(at.x), D(at.y), D(at.z), hits.size());
            for (const Hit& x : hits)
                std::fprintf(
                    out,
                    "item type=%d inside=%d distance=%.9g normal=%.9g,%.9g,%.9g contact=%.9g,%.9g,%.9g\n",
                    x.item->type, x.inside ? 1 : 0, D(x.distance), D(x.normal.x), D(x.normal.y),
                    D(x.normal.z), D(x.contact.x), D(x.contact.y), D(x.contact.z));
            break;
        }
        case PitchQuery::kSweep:
        {
            const Vec4 by{q.by[0], q.by[1], q.by[2], 0.0f};
            const Vec4 end = g.SweepCollision(at, q.role, by);
            std::fprintf(out, "sweep role=%d at=%.9g,%.9g,%.9g by=%.9g,%.9g,%.9g end=%.9g,%.9g,%.9g\n",
                         q.role, D(at.x), D(at.y), D(at.z), D(by.x), D(by.y), D(by.z), D(end.x), D(end.y),
                         D(end.z));
            break;
        }
        case PitchQuery::kItems:
        {
            // Counting stops one past the two limits added together, so even a list that loops
            // back on itself ends. The second walk prints no more items than were counted.
            int n = 0;
            for (const CollisionItem* i = g.CollisionHead;
                 i && n <= kFixedCollisionItems + kConsoleCollisionItems; i = i->next)
                ++n;
            std::fprintf(out, "items count=%d\n", n);
            for (const CollisionItem* i = g.CollisionHead; i && n-- > 0; i = i->next)
                PrintItem(out, i);
            break;
        }
        case PitchQuery::kExec:
            CLIRegistry::Get().ExecuteString(q.command.c_str(), nullptr);
            break;
    }
}
