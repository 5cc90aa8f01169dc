/*
 * Appends each screen to one string as a single line, its loadsets separated by spaces and its
 * layers by commas.
 */
#include "datawriters/ScreenListWriter.h"

std::string ScreenListWrite(const std::vector<ScreenListScreen>& screens, bool eof)
{
    std::string text;
    for (const ScreenListScreen& s : screens)
    {
        text += "\"" + s.name + "\" { LOADSETS {";
        for (const std::string& l : s.loadsets)
            text += " " + l;
        text += " } LAYERS {";
        for (std::size_t i = 0; i < s.layers.size(); ++i)
        {
            const ScreenListLayer& l = s.layers[i];
            // The comma goes before every layer but the first, so none trails the last one.
            if (i > 0)
                text += " ,";
            text += " " + std::to_string(l.number) + " " + l.category + " " + l.file +
                    (l.reload ? " Reload" : " NoReload");
        }
        text += " } }\r\n";
    }
    if (eof)
        text += "EOF\r\n";
    return text;
}
