/*
 * Keeps the command tree sorted and walks dotted paths through it. InsertChild holds siblings in
 * case-insensitive name order, and FirstMatch, CountMatches and Complete rely on it, because it
 * puts children that share a prefix next to each other. Resolve matches whole names one segment at
 * a time and hands the outcome to a visitor. Complete matches prefixes instead and uses
 * CountMatches to turn a candidate index into one full path.
 */
#include "CLI/CLINode.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIText_local.h"

#include <cstring>

namespace
{
// Appends text at buffer[n], never past size - 1; returns the new length.
int Append(char* buffer, int size, int n, const char* text)
{
    while (*text && n < size - 1)
        buffer[n++] = *text++;
    buffer[n] = 0;
    return n;
}

int AppendPath(const CLINode* node, char* buffer, int size)
{
    if (!node || !node->parent)
        return 0;
    int n = AppendPath(node->parent, buffer, size);
    if (node->parent->parent)
        n = Append(buffer, size, n, ".");
    return Append(buffer, size, n, node->name ? node->name : "");
}

// Scans the name prefix at text; false when the character after it cannot follow a name.
bool ScanPrefix(const char* text, int* length)
{
    int n = 0;
    while (CLIText::IsNameChar(text[n]))
        ++n;
    const char c = text[n];
    if (c != '.' && !CLIText::EndsToken(c))
        return false;
    *length = n;
    return true;
}

const CLINode* FirstMatch(const CLINode* node, const char* prefix, int length)
{
    for (const CLINode* c = node->child; c; c = c->sibling)
        if (AsciiStartsWithNoCase(c->name, std::string_view(prefix, length)))
            return c;
    return nullptr;
}
} // namespace

int CLINode::GetFullName(const CLINode* node, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    return AppendPath(node, buffer, size);
}

CLINode* CLINode::InsertChild(CLINode* parent, CLINode* child)
{
    if (!parent || !child)
        return nullptr;
    // link addresses the pointer that will change, parent->child or a sibling field, so inserting
    // first, between or last is one case. With a and c present, b stops at a's sibling field and
    // takes c as its own sibling.
    CLINode** link = &parent->child;
    while (*link)
    {
        const int order = AsciiCompareNoCase(child->name, (*link)->name);
        if (order == 0)
            return *link;
        if (order < 0)
            break;
        link = &(*link)->sibling;
    }
    child->parent = parent;
    child->sibling = *link;
    *link = child;
    return child;
}

CLINode* CLINode::FindChild(const CLINode* node, const char* name, int length)
{
    if (!node)
        return nullptr;
    // The prefix test runs first, so name[length] is read only when the child's name has at least
    // length characters.
    for (CLINode* c = node->child; c; c = c->sibling)
        if (AsciiStartsWithNoCase(c->name, std::string_view(name, length)) && c->name[length] == 0)
            return c;
    return nullptr;
}

bool CLINode::Resolve(CLINode* node, int length, const char* text, CLIVisitor* visitor)
{
    const char* start = text;
    const char* name = CLIText::SkipSpace(text);
    const char* p = name;
    while (CLIText::IsNameChar(*p))
        ++p;
    const int nameLength = int(p - name);
    const int left = length - int(name - start);
    const CLIVisit notFound = {node, 0, nullptr, nullptr, left, name};
    const char c = *p;
    if (c != '.' && !CLIText::EndsToken(c))
        return visitor->NotFound(notFound);
    CLINode* child = FindChild(node, name, nameLength);
    if (!child)
        return visitor->NotFound(notFound);
    const int after = left - nameLength - 1; // past the name and one separator
    if (c == '.')
    {
        if (Resolve(child, after, p + 1, visitor))
            return true;
        // A miss below is offered again at this level, which lets completion try other prefixes.
        // With children a (empty) and ab (holding x1), "a.x" fails inside a, then completes here
        // to "ab.x1".
        return visitor->NotFound(notFound);
    }
    // For a bare "a" of length 1, after is -1 and becomes 0, and p + 1 is the second terminating
    // zero. Text with a single terminator would leave the visitor pointing past its end.
    return visitor->Found({child, 0, nullptr, nullptr, after < 0 ? 0 : after, p + 1});
}

int CLINode::CountMatches(const CLINode* node, const char* text)
{
    if (!node)
        return 0;
    int length = 0;
    if (!ScanPrefix(text, &length))
        return 0;
    const bool deeper = text[length] == '.';
    int total = 0;
    for (const CLINode* c = FirstMatch(node, text, length);
         c && AsciiStartsWithNoCase(c->name, std::string_view(text, length)); c = c->sibling)
    {
        if (deeper)
        {
            const int sub = CountMatches(c, text + length + 1);
            if (sub > 0)
                total += sub;
        }
        else
            total += 1;
    }
    return total;
}

bool CLINode::Complete(CLINode* node, const char* text, int index, char* buffer, int size)
{
    if (!node || !buffer || size <= 0)
        return false;
    int length = 0;
    if (!ScanPrefix(text, &length))
        return false;
    // text may lie inside buffer, as in the recursive call below, so the tail is saved before
    // GetFullName overwrites it.
    char rest[CLIRegistry::kMaxCommand + 1];
    {
        int n = 0;
        for (const char* r = text + length; *r && n < CLIRegistry::kMaxCommand; ++r)
            rest[n++] = *r;
        rest[n] = 0;
    }
    const CLINode* first = FirstMatch(node, text, length);
    if (!first)
        return false;
    const int total = CountMatches(node, text);
    if (total <= 0)
        return false;
    int pick = index % total;
    // The remainder keeps the sign of index: -1 with three candidates gives -1, then 2, the last
    // one.
    if (pick < 0)
        pick += total;

    const bool deeper = text[length] == '.';
    const CLINode* chosen = first;
    int carry = 0;
    // Candidates run in name order: each matching child stands for its own candidates.
    for (const CLINode* c = first; c && AsciiStartsWithNoCase(c->name, std::string_view(text, length));
         c = c->sibling)
    {
        // For "s.v" and pick 1, with sound.volume, sys.version and sys.vid, sound uses up one
        // candidate and sys is chosen with carry 0. The buffer then holds "sys.v", and the
        // recursion completes "v" below sys.
        const int count = deeper ? CountMatches(c, text + length + 1) : 1;
        if (pick < count)
        {
            chosen = c;
            carry = pick;
            break;
        }
        pick -= count;
    }

    const int n = GetFullName(chosen, buffer, size);
    Append(buffer, size, n, rest);
    if (rest[0] == '.' && n + 1 < size)
        return Complete(const_cast<CLINode*>(chosen), buffer + n + 1, carry, buffer, size);
    return true;
}
