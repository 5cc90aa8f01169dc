#include "ReportPage.h"

#include "FileSystem.h"
#include "Linux/Posix.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace rigscope
{
namespace
{

// Collects what libxml2 and libxslt report, as one line: a message arrives in pieces and may
// span lines (a position, then the reason), which are joined with "; ".
struct ErrorCapture
{
    static constexpr std::size_t kMaxText = 400;
    std::string text;

    static void Collect(void* self, const char* format, ...)
    {
        auto* capture = static_cast<ErrorCapture*>(self);
        char piece[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(piece, sizeof piece, format, args);
        va_end(args);
        if (capture->text.size() < kMaxText)
            capture->text += piece;
    }

    std::string Line(const char* fallback) const
    {
        std::string line;
        std::size_t start = 0;
        while (start < text.size())
        {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string part = text.substr(start, end - start);
            // libxml2 underlines the position in a copy of the input line: not a reason.
            const bool marker = part.find_first_not_of(" ^") == std::string::npos;
            while (!part.empty() && part.back() == ' ')
                part.pop_back();
            if (!part.empty() && !marker)
                line += (line.empty() ? "" : "; ") + part;
            start = end + 1;
        }
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
        return line.empty() ? fallback : line;
    }
};

// Installs the capture as the generic error handler of both libraries while it lives.
class ScopedErrorHandler
{
public:
    explicit ScopedErrorHandler(ErrorCapture& capture)
    {
        xmlSetGenericErrorFunc(&capture, &ErrorCapture::Collect);
        xsltSetGenericErrorFunc(&capture, &ErrorCapture::Collect);
    }
    ~ScopedErrorHandler()
    {
        xmlSetGenericErrorFunc(nullptr, nullptr);
        xsltSetGenericErrorFunc(nullptr, nullptr);
    }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;
};

struct StylesheetFree
{
    void operator()(xsltStylesheetPtr p) const { xsltFreeStylesheet(p); }
};
struct DocFree
{
    void operator()(xmlDocPtr p) const { xmlFreeDoc(p); }
};
struct PrefsFree
{
    void operator()(xsltSecurityPrefsPtr p) const { xsltFreeSecurityPrefs(p); }
};
struct ContextFree
{
    void operator()(xsltTransformContextPtr p) const { xsltFreeTransformContext(p); }
};

// The reason, led by the input file it concerns unless the library's text already names it; the
// page's own failures ("" for PATH) are given bare, since the caller names the page.
bool Fail(std::string* error, const std::string& path, const std::string& reason)
{
    if (error)
        *error = path.empty() || reason.find(path) != std::string::npos ? reason : path + ": " + reason;
    return false;
}

} // namespace

bool WriteReportPage(const std::string& xmlPath, const std::string& xslPath, const std::string& htmlPath,
                     std::string* error)
{
    ErrorCapture capture;
    const ScopedErrorHandler handler(capture);

    // The stylesheet is read as a command-line processor reads it, so the page matches its
    // output byte for byte; neither file may reach the network.
    constexpr int kParseOptions = XSLT_PARSE_OPTIONS | XML_PARSE_NONET;
    // libxml2 runs its text for a folder into the next message without a break: say it plainly.
    for (const std::string* input : {&xslPath, &xmlPath})
        if (posix::IsFolder(*input))
            return Fail(error, *input, "is a folder");
    std::unique_ptr<xmlDoc, DocFree> styleDoc(xmlReadFile(xslPath.c_str(), nullptr, kParseOptions));
    if (!styleDoc)
        return Fail(error, xslPath, capture.Line("the stylesheet cannot be read"));
    std::unique_ptr<xsltStylesheet, StylesheetFree> style(xsltParseStylesheetDoc(styleDoc.get()));
    if (!style)
        return Fail(error, xslPath, capture.Line("not a usable stylesheet"));
    styleDoc.release(); // now owned by the stylesheet

    std::unique_ptr<xmlDoc, DocFree> report(xmlReadFile(xmlPath.c_str(), nullptr, kParseOptions));
    if (!report)
        return Fail(error, xmlPath, capture.Line("the report cannot be read"));

    // The stylesheet only builds a page: it may read no other file and write nothing.
    std::unique_ptr<xsltSecurityPrefs, PrefsFree> prefs(xsltNewSecurityPrefs());
    std::unique_ptr<xsltTransformContext, ContextFree> context(
        xsltNewTransformContext(style.get(), report.get()));
    if (!prefs || !context)
        return Fail(error, "", "out of memory");
    for (const xsltSecurityOption option :
         {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid);
    xsltSetCtxtSecurityPrefs(prefs.get(), context.get());

    std::unique_ptr<xmlDoc, DocFree> page(
        xsltApplyStylesheetUser(style.get(), report.get(), nullptr, nullptr, nullptr, context.get()));
    if (!page || context->state != XSLT_STATE_OK)
        return Fail(error, xslPath, capture.Line("the transformation failed"));

    xmlChar* bytes = nullptr;
    int length = 0;
    if (xsltSaveResultToString(&bytes, &length, page.get(), style.get()) != 0)
        return Fail(error, "", capture.Line("the page cannot be serialised"));
    const std::string text(bytes ? reinterpret_cast<const char*>(bytes) : "", bytes ? length : 0);
    xmlFree(bytes);

    std::string writeError;
    if (!WriteFileAtomic(htmlPath, text, &writeError))
        return Fail(error, "", writeError);
    return true;
}

} // namespace rigscope
