// CLINode: one node of the command tree (a group, a command or a variable).
//
// Names are not copied: callers pass names that outlive their nodes. Siblings stand in
// ascending order of their names folded to ASCII lower case, so '_' sorts before letters.
#pragma once

#include "CLI/CLIValue.h"

#include <cstdint>

class CLIParamRegInfo;
class CLIVisitor;

struct CLINode
{
    const char* name;
    CLIParamRegInfo* args; // first argument descriptor, null when none
    CLINode* parent;
    CLINode* child;   // first child
    CLINode* sibling; // next sibling
    std::uintptr_t data;
    CLICommandFn command;
    CLIVariableFn variable;

    // Writes the dotted path below the root; returns the characters written (at most size - 1).
    static int GetFullName(const CLINode* node, char* buffer, int size);
    // Inserts a child in name order; an equal name returns the existing child (child not linked).
    static CLINode* InsertChild(CLINode* parent, CLINode* child);
    // The child of a name (length characters), compared case-insensitively; null when none.
    static CLINode* FindChild(const CLINode* node, const char* name, int length);
    // Resolves one path segment and recurses; reports the outcome to the visitor.
    static bool Resolve(CLINode* node, int length, const char* text, CLIVisitor* visitor);
    // Completion candidates of a partial path below a node.
    static int CountMatches(const CLINode* node, const char* text);
    // Completes a partial path below a node into buffer with candidate index.
    static bool Complete(CLINode* node, const char* text, int index, char* buffer, int size);
};
