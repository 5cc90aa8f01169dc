// The report tree and its writer. Collectors add named nodes and text leaves at the
// serializer's cursor; the writer puts the tree out as an ISO-8859-1 XML document, one element
// a line (CR LF), two blanks of indentation per level, a node's leaves before its children.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rigscope
{

class ErrorLogger;
class Serializer;

struct SerializerLeaf
{
    std::string value;
    std::string name;
};

struct SerializerNode
{
    std::string name;
    SerializerNode* parent = nullptr;
    std::vector<SerializerLeaf> leaves;
    std::vector<std::unique_ptr<SerializerNode>> children;
};

// A collector's data gathering: status 1 before, 4 acquired, 0 not acquired.
class Acquirable
{
public:
    virtual ~Acquirable() = default;
    virtual bool Acquire() = 0;
    virtual bool SetAcquired(bool acquired)
    {
        m_status = acquired ? 4 : 0;
        return acquired;
    }
    virtual bool IsAcquired() const { return (m_status & 4) != 0; }
    virtual bool SetStatus(int value)
    {
        m_status = value;
        return value != 0;
    }
    int Status() const { return m_status; }

private:
    int m_status = 1;
};

// A collector's part of the report; registers itself with the serializer.
class Serializable
{
public:
    explicit Serializable(Serializer& serializer);
    virtual ~Serializable();
    Serializable(const Serializable&) = delete;
    Serializable& operator=(const Serializable&) = delete;
    virtual bool Serialize() = 0;

protected:
    Serializer& m_serializer;
};

class Serializer
{
public:
    explicit Serializer(ErrorLogger& errorLog) : m_errorLog(errorLog) {}

    bool OpenNode(std::string_view name);
    bool CloseNode();
    bool AddLeaf(std::string_view name, std::string_view value);
    bool AddLeafCStr(std::string_view name, const char* value);
    bool AddLeafLong(std::string_view name, std::int64_t value);
    bool AddLeafInt(std::string_view name, int value);
    bool AddLeafDouble(std::string_view name, double value); // "%0.1f", locale-free
    bool AddLeafBool(std::string_view name, bool value);
    // Writes the current root with the stylesheet instruction; error gets the reason.
    bool SaveAs(const std::string& path, std::string* error = nullptr) const;

    void Register(Serializable* object) { m_registered.push_back(object); }
    void Unregister(Serializable* object);

    const SerializerNode* Root() const { return m_root.get(); }
    int Depth() const { return m_depth; }
    int OpenedCount() const { return m_opened; }

private:
    ErrorLogger& m_errorLog;
    int m_opened = 0;
    int m_depth = 0;
    std::unique_ptr<SerializerNode> m_root;
    SerializerNode* m_current = nullptr;
    std::vector<Serializable*> m_registered;
};

// "%0.1f" of a value with '.' as the decimal mark whatever the locale.
std::string FormatTenths(double value);

class XmlWriter
{
public:
    XmlWriter(const SerializerNode* root, bool stylesheet) : m_root(root), m_stylesheet(stylesheet) {}
    // The whole document as bytes.
    std::string WriteDocument() const;
    // Writes the document atomically; false (with the reason in error) when it was not
    // wholly written, in which case an existing file is left as it was.
    bool Write(const std::string& path, std::string* error = nullptr) const;

    // A leaf value as written: entities for & < >, "?" for control bytes other than tab,
    // UTF-8 transcoded to ISO-8859-1 ("?" for what it cannot hold or invalid bytes).
    static std::string EscapeValue(std::string_view value);

private:
    void WriteNode(std::string& out, const SerializerNode& node, int depth) const;
    const SerializerNode* m_root;
    bool m_stylesheet;
};

} // namespace rigscope
