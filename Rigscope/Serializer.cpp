/*
 * Builds a tree of named nodes at a moving cursor and turns it into XML text. OpenNode hangs a
 * child under the cursor and steps into it, AddLeaf attaches text there, and CloseNode steps back
 * to the parent, so the calls must be paired. SaveAs lends the root to an XmlWriter, which walks
 * the tree recursively, escapes the leaf values and passes the finished text to WriteFileAtomic.
 * The tree stays in place after saving.
 */
#include "Serializer.h"

#include "FileSystem.h"
#include "Logger.h"

#include <algorithm>
#include <charconv>

namespace rigscope
{

Serializable::Serializable(Serializer& serializer) : m_serializer(serializer)
{
    // The serializer holds a raw pointer to this object until the destructor takes it out, so the
    // serializer must outlive the object.
    m_serializer.Register(this);
}

Serializable::~Serializable()
{
    m_serializer.Unregister(this);
}

void Serializer::Unregister(Serializable* object)
{
    m_registered.erase(std::remove(m_registered.begin(), m_registered.end(), object), m_registered.end());
}

bool Serializer::OpenNode(std::string_view name)
{
    ++m_opened;
    ++m_depth;
    auto node = std::make_unique<SerializerNode>();
    node->name = std::string(name);
    if (m_current)
    {
        node->parent = m_current;
        m_current->children.push_back(std::move(node));
        // Children are held by unique_ptr, so this address stays valid when the vector later
        // grows.
        m_current = m_current->children.back().get();
    }
    else
    {
        // With no cursor the new node becomes the root. Once the root has been closed, another
        // OpenNode therefore frees the old tree and starts a new one.
        m_root = std::move(node);
        m_current = m_root.get();
    }
    return true;
}

bool Serializer::CloseNode()
{
    if (m_depth > 0)
    {
        // Closing the root leaves the cursor null but keeps m_root, so the tree can still be
        // saved.
        m_current = m_current ? m_current->parent : nullptr;
        --m_depth;
        return true;
    }
    m_errorLog.Print("Impossble Case! Serializer node depth is less than 1.");
    return false;
}

bool Serializer::AddLeaf(std::string_view name, std::string_view value)
{
    // No node is open before the first OpenNode, nor after the root is closed.
    if (!m_current)
        return false;
    m_current->leaves.push_back(SerializerLeaf{std::string(value), std::string(name)});
    return true;
}

bool Serializer::AddLeafCStr(std::string_view name, const char* value)
{
    return AddLeaf(name, value ? value : "");
}

bool Serializer::AddLeafLong(std::string_view name, std::int64_t value)
{
    return AddLeaf(name, std::to_string(value));
}

bool Serializer::AddLeafInt(std::string_view name, int value)
{
    return AddLeaf(name, std::to_string(value));
}

bool Serializer::AddLeafDouble(std::string_view name, double value)
{
    return AddLeaf(name, FormatTenths(value));
}

bool Serializer::AddLeafBool(std::string_view name, bool value)
{
    return AddLeaf(name, value ? "True" : "False");
}

bool Serializer::SaveAs(const std::string& path, std::string* error) const
{
    return XmlWriter(m_root.get(), true).Write(path, error);
}

std::string FormatTenths(double value)
{
    // to_chars formats as printf does in the "C" locale, whatever locale is set.
    char text[400];
    // The longest finite double has 309 integer digits; with sign, point and one decimal that is
    // 312 characters, within the buffer.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    if (result.ec != std::errc())
        return "0.0";
    return std::string(text, result.ptr);
}

std::string XmlWriter::EscapeValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size())
    {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x80)
        {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c < 0x20 && c != '\t')
                out += '?';
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, then continuation bytes.
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF)
        {
            length = 2;
            cp = c & 0x1F;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            length = 3;
            cp = c & 0x0F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            length = 4;
            cp = c & 0x07;
        }
        bool valid = length != 0 && i + length <= value.size();
        for (std::size_t k = 1; valid && k < length; ++k)
        {
            const auto cc = static_cast<unsigned char>(value[i + k]);
            if ((cc & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (!valid)
        {
            // A bad byte costs one "?" and scanning resumes at the next byte, so a sequence cut
            // short after E2 82 gives two.
            out += '?';
            ++i;
            continue;
        }
        // Overlong forms and surrogates are invalid; the lead-byte ranges exclude the rest.
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        // A complete sequence yields exactly one byte: C3 A9 decodes to 0xE9 and is written as
        // that byte, while E2 82 AC decodes to 0x20AC, beyond ISO-8859-1, and becomes a single
        // "?".
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            out += '?';
        else if (cp <= 0xFF)
            out += static_cast<char>(cp);
        else
            out += '?';
        i += length;
    }
    return out;
}

void XmlWriter::WriteNode(std::string& out, const SerializerNode& node, int depth) const
{
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    if (m_stylesheet)
        out += "\r\n" + indent;
    // Names go out unescaped, so callers must pass valid element names.
    out += "<" + node.name + ">";
    for (const SerializerLeaf& leaf : node.leaves)
    {
        if (m_stylesheet)
            out += "\r\n" + indent + "  ";
        out += "<" + leaf.name + ">" + EscapeValue(leaf.value) + "</" + leaf.name + ">";
    }
    for (const auto& child : node.children)
        WriteNode(out, *child, depth + 1);
    if (m_stylesheet)
        out += "\r\n" + indent;
    out += "</" + node.name + ">";
}

std::string XmlWriter::WriteDocument() const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>";
    if (m_stylesheet)
        out += "\r\n<?xml-stylesheet type=\"text/xsl\" href=\"Rigscope.xsl\" ?>";
    // A null root leaves just the prolog.
    if (m_root)
        WriteNode(out, *m_root, 0);
    return out;
}

bool XmlWriter::Write(const std::string& path, std::string* error) const
{
    return WriteFileAtomic(path, WriteDocument(), error);
}

} // namespace rigscope
