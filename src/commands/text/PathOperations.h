#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvel {

// Path texts handled the way the platform's path-string operations handle them: runs of
// "/" count as one, a trailing "/" is not a component, and "/" alone is the root.

// Runs of "/" made one and a trailing "/" dropped ("/" stays "/").
std::string pathByFixingSlashes(const std::string& path);
std::string lastPathComponent(const std::string& path);
std::string pathExtension(const std::string& path);
std::string stringByDeletingLastPathComponent(const std::string& path);
std::string stringByDeletingPathExtension(const std::string& path);
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component);
// No value when the path has no last component to extend (empty, the root) or the
// extension is not a single component.
std::optional<std::string> stringByAppendingPathExtension(const std::string& path,
                                                          const std::string& extension);
bool isAbsolutePath(const std::string& path);
// Components: an absolute path starts with "/", a trailing "/" gives a last "/".
std::vector<std::string> pathComponents(const std::string& path);

// The home folder of the user running the host ($HOME, else the password database), with
// no trailing "/"; and the one of a named user, or no value when there is no such user.
std::string homeDirectory();
std::optional<std::string> homeDirectoryForUser(const std::string& user);

std::string stringByExpandingTildeInPath(const std::string& path);
std::string stringByAbbreviatingWithTildeInPath(const std::string& path);
// Tilde expanded, "." and empty components removed; in an absolute path ".." takes away the
// component before it (at the root it goes away); a relative path keeps its "..".
std::string stringByStandardizingPath(const std::string& path);
// Tilde expanded; in an absolute path every symbolic link of the part that exists is
// resolved and "." and ".." removed. A relative path is only standardised: there is no
// folder to resolve it against.
std::string stringByResolvingSymlinksInPath(const std::string& path);

}  // namespace tarvel
