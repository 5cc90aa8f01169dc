/*
 * Turns a string with inline control codes into a chain of positioned line records on a text
 * object. Run walks the characters with a pen position, goes back to a break point when a line
 * overflows, and opens and closes records through Builder; one visual line may hold several
 * records. Afterwards it drops empty records, fixes the height, then splits and colours records
 * from the spans gathered on the way. That order matters: splitting needs final starts and
 * lengths, and colouring needs the split records.
 */
#include "VELT/Layer/TextLayout.h"

#include "Platform/Font.h"
#include "VELT/Layer/LayerObj_Text.h"

#include <algorithm>
#include <new>

using namespace layerobj;

namespace
{

enum Mode
{
    kLeft,
    kCentre,
    kRight
};

struct Span
{
    // Index of the code 8 itself, not of the first coloured character; a record split here starts
    // with the code, which has no width.
    std::uint32_t at;
    float colour[4];
};

// Appends records to the object's chain in text order. A record's length and aligned x are known
// only at its end, so Run closes the open record before it opens the next.
struct Builder
{
    CVELT_LayerObj_Text& object;
    const FONT& font;
    float wrap;
    CVELT_TextLine* last = nullptr;
    bool failed = false;

    CVELT_TextLine* Open(float x, float y, std::uint32_t start)
    {
        void* at = object.layer ? object.layer->AllocObject(sizeof(CVELT_TextLine)) : nullptr;
        if (!at)
        {
            // The null result ends Run's loop and the flag makes Run return false; records already
            // linked stay on the object.
            failed = true;
            return nullptr;
        }
        auto* line = new (at) CVELT_TextLine;
        line->x = x;
        line->y = y;
        line->start = static_cast<std::uint16_t>(start);
        if (last)
            last->next = line;
        else
            object.lines = line;
        last = line;
        ++object.lineCount;
        return line;
    }

    void Close(CVELT_TextLine* line, std::uint32_t end, float width, Mode mode)
    {
        if (!line)
            return;
        // A wrap can go back to a space that lies before this record's start, when a tab or
        // alignment code followed that space. The length is then 0 instead of wrapping round in 16
        // bits.
        line->length = static_cast<std::uint16_t>(end > line->start ? end - line->start : 0);
        // Left records keep the x given to Open. With wrap 512 and width 101, right gives 411 and
        // centre gives 411 / 2 = 205, cut to a whole number.
        if (mode == kRight)
            line->x = wrap - width;
        else if (mode == kCentre)
            line->x = static_cast<float>(static_cast<int>(wrap - width) / 2);
        const float w = std::max(width, 0.0f);
        // Keeps the widest single record, not the sum of the records that share a line.
        if (w > object.textWidth)
            object.textWidth = static_cast<std::uint16_t>(std::min(w, 65535.0f));
    }
};

float Advance(const FONT& font, std::u16string_view text, std::uint32_t from, std::uint32_t to, float space)
{
    float x = 0.0f;
    std::uint32_t previous = 0;
    for (std::uint32_t i = from; i < to && i < text.size(); ++i)
    {
        const std::uint32_t c = text[i];
        if (c == 32 || (c == 64 && i != 0))
            x += space;
        else if (c >= 32)
        {
            x += static_cast<float>(FONT::GetCharWidth(&font, c));
            // Kerning starts with the second character of the range, as Run starts it with the
            // second character of a record.
            if (i > from)
                x += static_cast<float>(FONT::GetKerning(&font, previous, c));
        }
        previous = c;
    }
    return x;
}

} // namespace

float TextLayout::WrapWidth(const CVELT_LayerObj_Text& object)
{
    // The search starts at the parent, so the object's own flags do not count.
    for (const CVELT_LayerObj* p = object.parent; p; p = p->parent)
        if (p->flags & (kFixedSize | kClipRect))
            return static_cast<float>(p->fixedWidth);
    return kDefaultWrap;
}

bool TextLayout::Run(CVELT_LayerObj_Text& object, const FONT& font, std::u16string_view text)
{
    object.FreeLines();
    // Record starts and lengths are 16 bits wide; an index of 65536 would be stored as 0.
    if (text.size() > 65535)
        text = text.substr(0, 65535);
    const auto n = static_cast<std::uint32_t>(text.size());
    Builder b{object, font, WrapWidth(object)};
    const float lh = static_cast<float>(font.lineHeight);
    // Spaces are as wide as the font's 's'. Advance is given the same value, so that split
    // positions agree with the layout.
    const float space = static_cast<float>(FONT::GetCharWidth(&font, 's'));
    const float objX = object.position[0];
    // Close only ever raises the width, so it must start from 0.
    object.textWidth = 0;
    object.textHeight = static_cast<std::uint16_t>(std::clamp(lh, 0.0f, 65535.0f));
    // Option bit 4 wins over bit 2 when both are set.
    Mode mode = (object.options & 4) ? kRight : (object.options & 2) ? kCentre : kLeft;
    Span spans[kMaxSpans];
    int spanCount = 0;

    float x = 0.0f, y = 0.0f, segX = 0.0f;
    CVELT_TextLine* seg = b.Open(0.0f, 0.0f, 0);
    std::uint32_t lineStart = 0;
    // Index of the last space on the current line, or -1 when there is none yet; signed so that -1
    // fails the comparison with lineStart.
    std::int64_t breakAt = -1;
    float breakX = 0.0f;
    std::uint32_t previous = 0;
    std::uint32_t i = 0;
    // Starts a visual line at the given index. Forgetting the old break point matters: a space
    // from the line before must not be used to break this one.
    auto newLine = [&](std::uint32_t start)
    {
        x = 0.0f;
        y += lh;
        object.textHeight = static_cast<std::uint16_t>(std::clamp(y + lh, 0.0f, 65535.0f));
        segX = 0.0f;
        seg = b.Open(0.0f, y, start);
        lineStart = start;
        breakAt = -1;
    };
    while (i < n && seg)
    {
        const std::uint32_t c = text[i];
        if (c == 0)
            break;
        float advance = 0.0f;
        bool advanced = false;
        switch (c)
        {
            case 1:
                if (mode != kLeft)
                {
                    // The finished run is closed under its old alignment; the left run then goes
                    // on from the pen position.
                    b.Close(seg, i, x - segX, mode);
                    segX = x;
                    seg = b.Open(x, y, i + 1);
                    mode = kLeft;
                }
                ++i;
                continue;
            case 2:
            case 3:
            {
                const Mode next = c == 2 ? kCentre : kRight;
                if (mode != next)
                {
                    // A code that is the first character of its record switches the mode without a
                    // new record; it stays inside the record and adds no width.
                    if (i > seg->start)
                    {
                        b.Close(seg, i, x - segX, next);
                        segX = x;
                        seg = b.Open(x, y, i + 1);
                    }
                    mode = next;
                }
                ++i;
                continue;
            }
            case 4:
            case 5:
            case 6:
            case 7:
            case 12:
            case 14:
            case 15:
                ++i;
                continue;
            case 8:
                // The four values sit at i + 1 to i + 4. With n = 10, a code at 5 reads 6 to 9,
                // while one at 6 ends the text.
                if (i + 4 >= n)
                {
                    i = n;
                    continue;
                }
                if (spanCount < kMaxSpans)
                {
                    Span& s = spans[spanCount++];
                    s.at = i;
                    for (int k = 0; k < 4; ++k)
                        s.colour[k] =
                            static_cast<float>(text[i + 1 + static_cast<std::uint32_t>(k)] & 0xFF) / 255.0f;
                }
                // The operands are skipped even when the span table is full, or they would be laid
                // out as characters.
                i += 5;
                continue;
            case 9:
                if (mode == kLeft)
                {
                    b.Close(seg, i, x - segX, mode);
                    // Takes the first stop in array order that lies beyond the pen: stops 40 and
                    // 80 with x = 50 give 80. Without such a stop the pen stays, but a new record
                    // still starts.
                    for (std::uint16_t stop : object.stops)
                        if (stop != CVELT_LayerObj_Text::kNoStop && static_cast<float>(stop) > x)
                        {
                            x = static_cast<float>(stop);
                            break;
                        }
                    segX = x;
                    seg = b.Open(x, y, i + 1);
                }
                ++i;
                continue;
            case 10:
                b.Close(seg, i, x - segX, mode);
                newLine(i + 1);
                ++i;
                continue;
            case 11:
            {
                if (i + 1 >= n)
                {
                    i = n;
                    continue;
                }
                CVELT_LayerObj* embedded = object.layer ? object.layer->FindObjectById(text[i + 1]) : nullptr;
                // An object that embeds itself is ignored, since laying it out from here would
                // recurse. An unknown id takes no width.
                if (embedded && embedded != &object)
                {
                    const float origin[4] = {};
                    // Layout comes first because the extent read below is used to centre the
                    // object on the line height: height 30 on a 20 line starts 5 above it.
                    embedded->Layout(origin);
                    embedded->position[0] = object.position[0] + x;
                    embedded->position[1] = object.position[1] + y + (lh - embedded->extent[1]) / 2.0f;
                    advance = embedded->extent[0];
                }
                x += advance;
                advanced = true;
                i += 2;
                break;
            }
            case 32:
                breakAt = i;
                // The pen before the space, so a line broken here does not count the space in its
                // width.
                breakX = x;
                advance = space;
                break;
            case 64:
                advance = i == 0 ? static_cast<float>(FONT::GetCharWidth(&font, c)) : space;
                break;
            default:
                advance = static_cast<float>(FONT::GetCharWidth(&font, c));
                if (i > seg->start)
                    advance += static_cast<float>(FONT::GetKerning(&font, previous, c));
                break;
        }
        if (!advanced)
        {
            x += advance;
            previous = c;
        }
        // The index of the character just measured; code 11 has already moved i past itself and
        // its id.
        const std::uint32_t at = advanced ? i - 2 : i;
        // The object's own x counts against the wrap width: at x 100 with wrap 512, a line breaks
        // once the pen reaches 412.
        if (x + objX >= b.wrap)
        {
            if (breakAt >= static_cast<std::int64_t>(lineStart))
            {
                // With wrap 100, object x 0 and characters 10 wide, "aaaa bbbbb" reaches 100 at
                // index 9. The record closes at the space, index 4, with width 40, and layout
                // resumes at 5.
                const auto brk = static_cast<std::uint32_t>(breakAt);
                b.Close(seg, brk, breakX - segX, mode);
                newLine(brk + 1);
                i = brk + 1;
                continue;
            }
            // No space to break at: the line ends before this character, which is measured again
            // on the next line.
            if (at > lineStart)
            {
                b.Close(seg, at, x - advance - segX, mode);
                newLine(at);
                i = at;
                continue;
            }
            // A first character too wide for the line is kept on it anyway; moving it down would
            // repeat the same overflow without end.
            b.Close(seg, at + 1, x - segX, mode);
            newLine(advanced ? at + 2 : at + 1);
            i = advanced ? at + 2 : at + 1;
            continue;
        }
        if (!advanced)
            ++i;
    }
    if (seg)
        b.Close(seg, std::min(i, n), x - segX, mode);

    // Records that hold no character draw nothing: a break at the text's end leaves one.
    float bottom = 0.0f;
    for (CVELT_TextLine** at = &object.lines; *at;)
    {
        CVELT_TextLine* line = *at;
        // The last remaining record is kept even when empty, so empty text still has one line.
        // Unlinking leaves the builder's last pointer possibly stale, so no Open may follow this
        // loop.
        if (line->length == 0 && object.lineCount > 1)
        {
            *at = line->next;
            line->~CVELT_TextLine();
            CVELT_Heap::FreeOwned(line);
            --object.lineCount;
            continue;
        }
        bottom = std::max(bottom, line->y);
        at = &line->next;
    }
    // Measured from the lowest record kept: "A" plus a line feed at line height 20 leaves y 0 and
    // height 20, not 40.
    object.textHeight = static_cast<std::uint16_t>(std::clamp(bottom + lh, 0.0f, 65535.0f));

    // Colour spans: a record that a span starts inside is split there; each record takes the
    // colour of the last span at or before its start.
    for (int s = 0; s < spanCount && !b.failed; ++s)
        for (CVELT_TextLine* line = object.lines; line; line = line->next)
        {
            const std::uint32_t at = spans[s].at;
            if (at <= line->start || at >= static_cast<std::uint32_t>(line->start) + line->length)
                continue;
            // The layer is not null here: without one the first Open fails, and failed skips this
            // loop.
            void* mem = object.layer->AllocObject(sizeof(CVELT_TextLine));
            if (!mem)
            {
                b.failed = true;
                break;
            }
            // The copy also takes over y and the next link, so the chain stays whole. A record of
            // start 0 and length 10 split at 4 becomes 0 to 3 and 4 to 9.
            auto* right = new (mem) CVELT_TextLine(*line);
            right->start = static_cast<std::uint16_t>(at);
            right->length = static_cast<std::uint16_t>(line->start + line->length - at);
            right->x = line->x + Advance(font, text, line->start, at, space);
            line->length = static_cast<std::uint16_t>(at - line->start);
            line->next = right;
            ++object.lineCount;
            break;
        }
    for (CVELT_TextLine* line = object.lines; line; line = line->next)
        for (int s = 0; s < spanCount; ++s)
            if (spans[s].at <= line->start)
            {
                for (int k = 0; k < 4; ++k)
                    line->colour[k] = spans[s].colour[k];
                line->hasColour = true;
            }
    return !b.failed;
}
