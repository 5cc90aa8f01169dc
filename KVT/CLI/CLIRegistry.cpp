/*
 * Owns the command tree and runs or completes text against it. Buffers and scripts are split into
 * lines that go through RunLine to ExecuteString, which strips the comment and lets
 * CLINode::Resolve find the node. ExecuteVisitor then calls InvokeWithArguments, which parses the
 * values and passes them to InvokeVisitor for the callbacks. Completion takes the same route with
 * its own pair of visitors. Nodes, descriptors, enum entries and text values come from
 * m_allocator, so it must be set before the tree is built.
 */
#include "CLI/CLIRegistry.h"

#include "CLI/CLIText_local.h"
#include "CLI/ScriptFile_local.h"
#include "Memory/IMemory.h"

#include <cstring>
#include <new>

namespace
{
// These values accompany the allocation and release of argument descriptors; the other allocator
// calls here pass nullptr and 0.
constexpr const char* kParamSource = "CLI\\CLIParamRegInfo";
constexpr int kParamAllocLine = 70;
constexpr int kParamFreeLine = 75;
constexpr int kLocalValues = 16;
constexpr int kChunk = 256;

// A command part with the two terminating zeros the argument parsers rely on.
struct CommandText
{
    char text[CLIRegistry::kMaxCommand + 2];
};

class InvokeVisitor : public CLIVisitor
{
public:
    InvokeVisitor(const char* kept, CLIErrorSink* sink) : m_kept(kept), m_sink(sink) {}

    bool Found(const CLIVisit& visit) override
    {
        CLINode* node = visit.node;
        // Both callbacks run, command first, when a node has both; a node with neither accepts its
        // arguments and does nothing.
        if (node->command)
            node->command(node->data, visit.count, visit.values);
        if (node->variable)
            node->variable(node, node->data, visit.count, visit.values);
        return true;
    }

    bool NotFound(const CLIVisit&) override
    {
        if (m_sink)
            m_sink->BadParams(m_kept);
        return false;
    }

private:
    const char* m_kept;
    CLIErrorSink* m_sink;
};

class ExecuteVisitor : public CLIVisitor
{
public:
    ExecuteVisitor(CLIRegistry& registry, const char* kept, CLIErrorSink* sink)
        : m_registry(registry), m_kept(kept), m_sink(sink)
    {
    }

    bool Found(const CLIVisit& visit) override
    {
        InvokeVisitor invoke(m_kept, m_sink);
        m_registry.InvokeWithArguments(visit.node, visit.length, visit.text, &invoke);
        // The result of the arguments is not passed on: bad ones have already been reported by
        // InvokeVisitor, and false would make the outer levels of Resolve call NotFound for a path
        // that was found.
        return true;
    }

    bool NotFound(const CLIVisit& visit) override
    {
        // A path that ends in "." or in nothing runs nothing.
        if (*visit.text == 0)
            return true;
        if (m_sink)
            m_sink->UnrecognisedCommand(m_kept);
        return false;
    }

private:
    CLIRegistry& m_registry;
    const char* m_kept;
    CLIErrorSink* m_sink;
};

class ArgumentCompletionVisitor : public CLIVisitor
{
public:
    ArgumentCompletionVisitor(char* buffer, int size, int index)
        : m_buffer(buffer), m_size(size), m_index(index)
    {
    }

    bool Found(const CLIVisit&) override { return false; }

    bool NotFound(const CLIVisit& visit) override
    {
        // param is null when the text runs on past the last argument, so there is nothing to
        // complete.
        const CLIParamRegInfo* param = visit.param;
        if (param && param->completionFn)
            return param->completionFn(param->completionData, visit.text, m_index, m_buffer, m_size);
        return false;
    }

private:
    char* m_buffer;
    int m_size;
    int m_index;
};

class CompletionVisitor : public CLIVisitor
{
public:
    CompletionVisitor(CLIRegistry& registry, char* buffer, int size, int index)
        : m_registry(registry), m_buffer(buffer), m_size(size), m_index(index)
    {
    }

    bool Found(const CLIVisit& visit) override
    {
        // The path names a node: spell it in full and keep the argument text after it.
        const char* after = visit.text - 1; // the separator that ended the path
        // visit.text lies in the copy made by CLIRegistry::Complete, so writing m_buffer cannot
        // disturb it. For a bare "snd" the separator is the first terminating zero and nothing
        // follows the name; for "snd 5" the space and the 5 are kept.
        const int n = CLINode::GetFullName(visit.node, m_buffer, m_size);
        int at = n;
        for (const char* p = after; *p && at < m_size - 1; ++p)
            m_buffer[at++] = *p;
        m_buffer[at] = 0;
        ArgumentCompletionVisitor arguments(m_buffer, m_size, m_index);
        m_registry.InvokeWithArguments(visit.node, visit.length, visit.text, &arguments);
        return true;
    }

    bool NotFound(const CLIVisit& visit) override
    {
        return CLINode::Complete(visit.node, visit.text, m_index, m_buffer, m_size);
    }

private:
    CLIRegistry& m_registry;
    char* m_buffer;
    int m_size;
    int m_index;
};

// Copies a line of at most kLineBuffer characters and runs it.
void RunLine(CLIRegistry& registry, const char* line, std::size_t length, CLIErrorSink* sink)
{
    if (length == 0)
        return;
    char copy[CLIRegistry::kLineBuffer + 2];
    // A longer line is cut to kLineBuffer characters, which leaves room for the two zeros.
    const std::size_t n = length < std::size_t(CLIRegistry::kLineBuffer) ? length : CLIRegistry::kLineBuffer;
    std::memcpy(copy, line, n);
    copy[n] = 0;
    copy[n + 1] = 0;
    registry.ExecuteString(copy, sink);
}
} // namespace

CLIRegistry::CLIRegistry() = default;

CLIRegistry::~CLIRegistry() = default;

CLIRegistry& CLIRegistry::Get()
{
    static CLIRegistry registry;
    return registry;
}

void CLIRegistry::SetAllocator(IMemory* allocator)
{
    // Release goes through whichever allocator is current, so call Reset before changing it while
    // a tree exists; otherwise the old nodes would be returned to the wrong allocator.
    m_allocator = allocator;
}

IMemory* CLIRegistry::GetAllocator()
{
    return m_allocator;
}

CLINode* CLIRegistry::NewNode(CLINode* parent, const char* name, std::uintptr_t data, CLICommandFn command,
                              CLIVariableFn variable)
{
    if (!parent || !name || !m_allocator)
        return nullptr;
    void* at = m_allocator->Alloc(sizeof(CLINode), nullptr, 0);
    if (!at)
        return nullptr;
    CLINode* node = new (at) CLINode{name, nullptr, parent, nullptr, nullptr, data, command, variable};
    CLINode* placed = CLINode::InsertChild(parent, node);
    // On a duplicate name the new node is given back and the existing one returned with its own
    // data and callbacks; those passed in are dropped. SetCallbacks can replace the callbacks
    // afterwards.
    if (placed != node)
        m_allocator->Free(node, nullptr, 0);
    return placed;
}

CLINode* CLIRegistry::AddRoot(const char* name, std::uintptr_t data, CLICommandFn command)
{
    return NewNode(&m_root, name, data, command, nullptr);
}

CLINode* CLIRegistry::AddNode(CLINode* parent, const char* name, std::uintptr_t data, CLICommandFn command)
{
    return NewNode(parent, name, data, command, nullptr);
}

CLINode* CLIRegistry::AddVariable(CLINode* parent, const char* name, void* storage, CLIVariableFn variable)
{
    return NewNode(parent, name, reinterpret_cast<std::uintptr_t>(storage), nullptr, variable);
}

CLIParamRegInfo* CLIRegistry::AddArgument(CLINode* node, const char* name, std::uint32_t type, bool optional)
{
    if (!node || type > CLI_PARAM_ENUM || !m_allocator)
        return nullptr;
    void* at = m_allocator->Alloc(sizeof(CLIParamRegInfo), kParamSource, kParamAllocLine);
    if (!at)
        return nullptr;
    CLIParamRegInfo* param = new (at) CLIParamRegInfo(node, name, type, optional);
    // Appending at the tail makes registration order the order in which arguments are parsed.
    CLIParamRegInfo** link = &node->args;
    while (*link)
        link = &(*link)->next;
    *link = param;
    return param;
}

void CLIRegistry::SetCallbacks(CLINode* node, CLICommandFn command, CLIVariableFn variable)
{
    if (!node)
        return;
    node->command = command;
    node->variable = variable;
}

void CLIRegistry::AddEnumValue(CLIParamRegInfo* param, const char* name, bool valueGiven, std::uint32_t value)
{
    if (!param || param->type != CLI_PARAM_ENUM || !m_allocator)
        return;
    void* at = m_allocator->Alloc(sizeof(CLIEnumEntry), nullptr, 0);
    if (!at)
        return;
    // Without a given value, numbering continues from the last entry: A, B = 5, C become 0, 5 and
    // 6.
    const std::uint32_t v = valueGiven ? value : param->lastEnum ? param->lastEnum->value + 1 : 0;
    CLIEnumEntry* entry = new (at) CLIEnumEntry{name, v, nullptr, param->lastEnum};
    if (param->lastEnum)
        param->lastEnum->next = entry;
    else
        param->firstEnum = entry;
    param->lastEnum = entry;
}

bool CLIRegistry::ExecuteString(const char* text, CLIErrorSink* sink)
{
    if (!text)
        return true;
    std::size_t length = 0;
    // The first '#' ends the command, even between quotes. A line that starts with one has length
    // 0 and counts as success.
    while (text[length] && text[length] != '#')
        ++length;
    if (length == 0)
        return true;
    CommandText command;
    const std::size_t kept = length < std::size_t(kMaxCommand) ? length : std::size_t(kMaxCommand);
    std::memcpy(command.text, text, kept);
    command.text[kept] = 0;
    command.text[kept + 1] = 0;
    if (length > std::size_t(kMaxCommand))
    {
        // Too long to run: report it, quoting what fits.
        if (sink)
            sink->BadParams(command.text);
        return false;
    }
    char message[kMaxCommand + 1];
    std::memcpy(message, command.text, kept + 1);
    ExecuteVisitor visitor(*this, message, sink);
    return CLINode::Resolve(&m_root, int(kept), command.text, &visitor);
}

bool CLIRegistry::InvokeWithArguments(CLINode* node, int length, const char* text, CLIVisitor* visitor)
{
    if (!node || !visitor)
        return false;
    int wanted = 0;
    for (const CLIParamRegInfo* p = node->args; p; p = p->next)
        ++wanted;
    CLIValue local[kLocalValues];
    CLIValue* values = local;
    // Up to 16 values live on the stack; more need the allocator, and failing to get the block is
    // reported through NotFound before anything is parsed.
    if (wanted > kLocalValues)
    {
        values = m_allocator ? static_cast<CLIValue*>(m_allocator->Alloc(
                                   std::uint32_t(sizeof(CLIValue) * std::size_t(wanted)), nullptr, 0))
                             : nullptr;
        if (!values)
            return visitor->NotFound({node, 0, nullptr, node->args, length, text});
    }

    const char* p = text;
    int count = 0;
    CLIParamRegInfo* last = nullptr;
    bool result = false;
    bool failed = false;
    for (CLIParamRegInfo* param = node->args; param; param = param->next)
    {
        p = CLIText::SkipSpace(p);
        // Leaving the loop here skips the later descriptors as well, so they are not checked even
        // if required. The handler learns from count how many values arrived.
        if (*p == 0 && param->optional)
            break;
        // Testing for the end first keeps Parse from running there. After the last token of "5"
        // the cursor stands on the second terminating zero, and another Parse would take it past
        // the text.
        if (*p == 0 || !param->Parse(&p, &values[count], m_allocator))
        {
            result = visitor->NotFound({node, count, values, param, length - int(p - text), p});
            failed = true;
            break;
        }
        ++count;
        last = param;
    }
    if (!failed)
    {
        p = CLIText::SkipSpace(p);
        // Text left after the last descriptor is an error, reported with a null param to tell it
        // from a refused argument.
        if (*p)
            result = visitor->NotFound({node, count, values, nullptr, length - int(p - text), p});
        else
            result = visitor->Found({node, count, values, last, length - int(p - text), p});
    }
    // Text values are released once the visitor has returned, so a handler that wants to keep one
    // must copy it. A refused argument is not in count and has left no text behind.
    for (int i = 0; i < count; ++i)
        if (values[i].tag == CLI_TAG_TEXT && m_allocator)
            m_allocator->Free(values[i].text, nullptr, 0);
    if (values != local)
        m_allocator->Free(values, nullptr, 0);
    return result;
}

bool CLIRegistry::ExecuteBuffer(char* buffer, std::uint32_t size, CLIErrorSink* sink)
{
    if (!buffer || size == 0)
        return false;
    std::uint32_t start = 0;
    // Line ends are overwritten with zeros, so the caller's buffer is changed. For "a\r\nb" the CR
    // runs a, the LF ends an empty line that RunLine skips, and b runs after the loop because no
    // line end follows it.
    for (std::uint32_t i = 0; i < size; ++i)
    {
        const char c = buffer[i];
        if (c == '\r' || c == '\n' || c == 0)
        {
            buffer[i] = 0;
            RunLine(*this, buffer + start, i - start, sink);
            start = i + 1;
        }
    }
    if (start < size)
        RunLine(*this, buffer + start, size - start, sink);
    // The results of the single lines are not collected; failures reach the caller only through
    // the sink.
    return true;
}

namespace
{

// Reads an open script in chunks and runs each line: CR or LF ends a line, the rest of an
// overlong line is dropped. Reading stops at kMaxScriptBytes; the line cut there does not run.
void RunScript(CLIRegistry& registry, ScriptFile& file, const char* name, CLIErrorSink* sink)
{
    char chunk[kChunk];
    char line[CLIRegistry::kLineBuffer + 2];
    std::size_t n = 0;
    std::uint32_t total = 0;
    for (;;)
    {
        // total counts the bytes read so far, so room shrinks to 0 at the limit and the next read
        // asks for nothing.
        const std::uint32_t room = CLIRegistry::kMaxScriptBytes - total;
        const int got = file.Read(chunk, room < std::uint32_t(kChunk) ? int(room) : kChunk);
        if (got <= 0)
        {
            if (room > 0)
                break;
            // One extra byte tells a script that ends exactly at the limit, whose last line still
            // runs, from a longer one. In the longer one the lines completed before the limit have
            // already run.
            char probe;
            if (file.Read(&probe, 1) > 0)
            {
                if (sink)
                    sink->ScriptTooLong(name, CLIRegistry::kMaxScriptBytes);
                return;
            }
            break;
        }
        total += std::uint32_t(got);
        for (int i = 0; i < got; ++i)
        {
            // line and n outlive the chunk, so a line may span several reads. A zero byte does not
            // end a line here, unlike in ExecuteBuffer, but ExecuteString stops at it and the rest
            // of that line is not run.
            const char c = chunk[i];
            if (c == '\r' || c == '\n')
            {
                RunLine(registry, line, n, sink);
                n = 0;
            }
            else if (n < std::size_t(CLIRegistry::kLineBuffer))
                line[n++] = c;
        }
    }
    RunLine(registry, line, n, sink);
}

} // namespace

bool CLIRegistry::ExecuteFile(const char* path, CLIErrorSink* sink)
{
    ScriptFile file;
    const ScriptFile::OpenResult opened = path ? file.Open(path) : ScriptFile::OpenResult::Missing;
    // Only a path that is not a regular file is reported; a null path or other failure to open
    // just returns false.
    if (opened == ScriptFile::OpenResult::NotRegular && sink)
        sink->ScriptRefused(path);
    if (opened != ScriptFile::OpenResult::Opened)
        return false;
    RunScript(*this, file, path, sink);
    return true;
}

bool CLIRegistry::ExecuteStandardInput(CLIErrorSink* sink)
{
    ScriptFile file;
    file.OpenStandardInput();
    RunScript(*this, file, "-", sink);
    return true;
}

bool CLIRegistry::Complete(char* buffer, int size, int index)
{
    if (!buffer || size <= 0)
        return false;
    CommandText work;
    int length = 0;
    // The scan stops at size, so a buffer without a terminator is not read past its end.
    while (length < size && length < kMaxCommand && buffer[length])
    {
        work.text[length] = buffer[length];
        ++length;
    }
    work.text[length] = 0;
    work.text[length + 1] = 0;
    char before[kMaxCommand + 2];
    std::memcpy(before, work.text, std::size_t(length) + 1);

    CompletionVisitor visitor(*this, buffer, size, index);
    if (!CLINode::Resolve(&m_root, length, work.text, &visitor))
        return false;
    // Success means the buffer really changed: an exact "snd" returns false, while "SND" respelled
    // as "snd" returns true.
    return std::strncmp(before, buffer, std::size_t(size)) != 0;
}

void CLIRegistry::ReleaseTree(CLINode* node)
{
    while (node)
    {
        // Links are read before their owner is freed. Siblings are handled by the loop and only
        // children by recursion, so stack use follows the depth of the tree, not its width.
        CLINode* sibling = node->sibling;
        ReleaseTree(node->child);
        CLIParamRegInfo* param = node->args;
        while (param)
        {
            CLIParamRegInfo* next = param->next;
            CLIEnumEntry* entry = param->firstEnum;
            while (entry)
            {
                CLIEnumEntry* after = entry->next;
                m_allocator->Free(entry, nullptr, 0);
                entry = after;
            }
            // Descriptors were built with placement new and have a virtual destructor, so it is
            // called by hand before the memory goes back.
            param->~CLIParamRegInfo();
            m_allocator->Free(param, kParamSource, kParamFreeLine);
            param = next;
        }
        m_allocator->Free(node, nullptr, 0);
        node = sibling;
    }
}

void CLIRegistry::Reset()
{
    if (m_allocator)
        ReleaseTree(m_root.child);
    // Clearing the root drops its link to the freed nodes and lets the tree be built again. Node
    // and descriptor pointers handed out earlier are invalid from here on.
    m_root = CLINode{};
}
