// kvt-match pitch: the pitch's queries, read from the command line and answered one record each.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One query of the command line, parsed.
struct PitchQuery
{
    enum Kind
    {
        kHeight,
        kClamp,
        kFlight,
        kHalfLength,
        kCollide,
        kSweep,
        kItems,
        kExec,
    };
    Kind kind = kHeight;
    int role = 0;
    int side = 0;
    float at[3] = {};
    float by[3] = {};
    std::string command; // exec
};

// Parses the query words in order; false with *what naming the first word that is wrong.
bool ParsePitchQueries(const std::vector<std::string>& words, std::vector<PitchQuery>* out,
                       std::string* what);
// Parses "X,Y,Z" (three finite floats).
bool ParseVector3(const std::string& text, float (&out)[3]);
// Answers the query on the running match, printing its record to out.
void RunPitchQuery(const PitchQuery& query, std::FILE* out);
