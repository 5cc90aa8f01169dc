// The report as a finished HTML page: the support run applies its own stylesheet to the
// report and writes the result beside it, so the page the user sees does not depend on the
// browser applying XSLT to a local file (current browsers refuse or are dropping it).
#pragma once

#include <string>

namespace rigscope
{

// Transforms the XML file at xmlPath with the stylesheet at xslPath and writes the page to
// htmlPath with WriteFileAtomic. The page's encoding and serialisation are the stylesheet's
// output method's, exactly as a command-line XSLT processor writes them. On failure returns
// false, leaves an existing page as it was and puts a one-line reason into *error.
bool WriteReportPage(const std::string& xmlPath, const std::string& xslPath, const std::string& htmlPath,
                     std::string* error);

} // namespace rigscope
