// ResourceRequest: a standing request for one file of a category.
//
// A user of a file never opens it: it submits a request for (category, file name) to the
// resource manager, which calls OnLoad each time the file arrives and OnUnload before the
// folder that supplies it is released. Names are interned NameNodes, compared by identity.
#pragma once

#include <cstdint>

// An interned name: its case-folded hash, its text (the copy that follows the node) and the
// next node of the name list.
struct NameNode
{
    std::uint32_t hash;
    const char* text;
    NameNode* next;
};

class ResourceRequest
{
public:
    ResourceRequest() = default;
    virtual ~ResourceRequest() = default;
    ResourceRequest(const ResourceRequest&) = delete;
    ResourceRequest& operator=(const ResourceRequest&) = delete;

    // The file has arrived (or arrived again).
    virtual void OnLoad(void* data, std::uint32_t size) = 0;
    // The supplying folder is about to go; true when the request has let go of the data.
    virtual bool OnUnload() = 0;
    virtual NameNode* GetCategory() const { return category; }
    virtual NameNode* GetFileName() const { return fileName; }

    ResourceRequest* next = nullptr; // link in a file slot's lists; null while in none
    void* data = nullptr;
    std::uint32_t size = 0;
    NameNode* category = nullptr;
    NameNode* fileName = nullptr;
    std::uint32_t submitted = 0;
    // The manager's own hints, checked before each use: the pool index of the slot the request
    // was last bound to, and which name list (counted by the manager's resets) its names came from.
    std::uint16_t slotHint = 0xFFFF;
    std::uint32_t namesHint = 0;
};
