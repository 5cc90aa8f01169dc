// CLIRegistry: the command tree.
//
// Every tunable value and debug command is a node with a dotted, case-insensitive path:
// a group (no callbacks), a command (a callback and typed arguments) or a variable (storage
// and a print-and-assign callback). Command text comes from the console, from .cli scripts
// and from code. The registry parses a line, walks its path, parses its arguments by the
// node's descriptors and calls the node's callbacks; failures go to the caller's sink.
//
// Registration convention: a group is AddRoot/AddNode with data 0 and no callback; a command
// the same with its data and callback, then one AddArgument per argument; a variable is
// AddVariable with its storage and callback, then one optional argument "Value".
//
// Lines: "#" starts a comment; the command part holds at most 255 characters (a longer one is
// reported as bad parameters and not run). Caller text is never written to.
//
// Nodes come from the registry's allocator. A node left out after an allocation failure is
// null, and every operation accepts a null node. Main thread only.
#pragma once

#include "CLI/CLIErrorSink.h"
#include "CLI/CLINode.h"
#include "CLI/CLIParamRegInfo.h"
#include "CLI/CLIValue.h"

#include <cstdint>

class IMemory;

// What a visitor is told: the node (path stage) or the arguments parsed so far.
struct CLIVisit
{
    CLINode* node;
    int count;
    CLIValue* values;
    CLIParamRegInfo* param; // the descriptor being parsed, null for surplus text
    int length;             // characters left in text
    const char* text;
};

class CLIVisitor
{
public:
    virtual bool Found(const CLIVisit& visit) = 0;
    virtual bool NotFound(const CLIVisit& visit) = 0;

protected:
    ~CLIVisitor() = default;
};

class CLIRegistry
{
public:
    static constexpr int kMaxCommand = 255; // characters of a command part
    static constexpr int kLineBuffer = 256; // characters a script line keeps
    // Bytes of a script file read at most; no script the game ships comes near it.
    static constexpr std::uint32_t kMaxScriptBytes = 1u << 20;

    // The registry, created on first use.
    static CLIRegistry& Get();

    virtual void SetAllocator(IMemory* allocator);
    virtual CLINode* AddRoot(const char* name, std::uintptr_t data, CLICommandFn command);
    virtual CLINode* AddNode(CLINode* parent, const char* name, std::uintptr_t data, CLICommandFn command);
    virtual CLINode* AddVariable(CLINode* parent, const char* name, void* storage, CLIVariableFn variable);
    virtual CLIParamRegInfo* AddArgument(CLINode* node, const char* name, std::uint32_t type, bool optional);
    virtual void SetCallbacks(CLINode* node, CLICommandFn command, CLIVariableFn variable);
    virtual void AddEnumValue(CLIParamRegInfo* param, const char* name, bool valueGiven, std::uint32_t value);
    // Runs one line; false when its path matched nothing (or it was too long).
    virtual bool ExecuteString(const char* text, CLIErrorSink* sink);
    // Runs a script file; false only when it cannot be opened or is not a regular file (reported
    // to the sink). At most kMaxScriptBytes are read; a longer script is reported and cut there.
    virtual bool ExecuteFile(const char* path, CLIErrorSink* sink);
    // Runs standard input as a script, by the rules of ExecuteFile.
    bool ExecuteStandardInput(CLIErrorSink* sink);
    // Runs every line of a buffer, overwriting CR, LF and NUL inside [0, size) with zero.
    virtual bool ExecuteBuffer(char* buffer, std::uint32_t size, CLIErrorSink* sink);
    virtual IMemory* GetAllocator();
    virtual ~CLIRegistry();

    // Completes the path at the start of the buffer in place (never past size) with candidate
    // index; true when it changed the buffer.
    bool Complete(char* buffer, int size, int index);
    // Parses a node's arguments from text and reports them to the visitor.
    bool InvokeWithArguments(CLINode* node, int length, const char* text, CLIVisitor* visitor);

    // The nameless root node.
    CLINode* Root() { return &m_root; }
    // Releases every node, descriptor and enum entry (tests).
    void Reset();

    CLIRegistry(const CLIRegistry&) = delete;
    CLIRegistry& operator=(const CLIRegistry&) = delete;

private:
    CLIRegistry();
    CLINode* NewNode(CLINode* parent, const char* name, std::uintptr_t data, CLICommandFn command,
                     CLIVariableFn variable);
    void ReleaseTree(CLINode* node);

    IMemory* m_allocator = nullptr;
    CLINode m_root{};
};
