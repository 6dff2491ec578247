#pragma once

#include <string>
#include <vector>

namespace tarvel::platform {

// The desktop entry that lets the desktop open an applet's URL schemes with it:
// `$XDG_DATA_HOME/applications/tarvel-<id>.desktop` (NoDisplay), whose Exec runs the
// program on the bundle with the URL, and whose MimeType lists x-scheme-handler/<scheme>
// for each scheme. Every scheme without a default handler gets this entry as its default.
struct UrlSchemeRegistration {
  std::string entryPath;                    // the file written, empty when none was
  std::vector<std::string> madeDefaultFor;  // the schemes this entry became default for
};

// An Exec argument as desktop entries want it: a '%' doubled, and an
// argument with a reserved character (a blank, a quote, a backslash, '$', ...) in double quotes
// with '"', '`', '$' and the backslash escaped. Plain arguments stay unquoted: xdg-open's
// generic mode does not remove quotes.
std::string quotedExecArgument(const std::string& argument);

// The desktop-file id for a bus name or bundle identifier: "tarvel-" + it.
std::string urlSchemeEntryId(const std::string& identifier);

// Writes (or rewrites) the entry; with no schemes nothing is written.
UrlSchemeRegistration registerUrlSchemes(const std::string& identifier,
                                         const std::string& applicationName,
                                         const std::string& programPath,
                                         const std::string& bundlePath,
                                         const std::vector<std::string>& schemes);

}  // namespace tarvel::platform
