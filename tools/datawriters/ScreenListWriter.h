// Screen lists ("Screens.lst"), the text the front end's screen table reads: one line per screen,
//   "NAME" { LOADSETS { A B } LAYERS { 1 CATEGORY FILE NoReload , 2 ... } }
// then "EOF" (left out on request, for lists that end early). Names are always quoted. Malformed
// lists are written by the tests as plain text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScreenListLayer
{
    std::int32_t number = 1;
    std::string category;
    std::string file;
    bool reload = false;
};

struct ScreenListScreen
{
    std::string name;
    std::vector<std::string> loadsets; // loadset names, or "@Field" for a DataStore field
    std::vector<ScreenListLayer> layers;
};

// The text of a list, with CR LF line ends.
std::string ScreenListWrite(const std::vector<ScreenListScreen>& screens, bool eof = true);
