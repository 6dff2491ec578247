/*
 * Converts between what a user types and what an applet is opened with. Arguments first become
 * URIs, the single form in which they can be passed on, and URIs are later split back into local
 * paths and URLs.
 */
#include "front/OpenArguments.h"

#include <glib.h>

namespace tarvel {

bool looksLikeUrl(const std::string& argument) {
  if (argument.empty() || !g_ascii_isalpha(argument[0])) return false;
  for (std::size_t i = 1; i < argument.size(); ++i) {
    // "notes:1.txt" passes as a URL with the scheme "notes", whereas "./notes:1.txt" is a file
    // because it does not begin with a letter.
    char c = argument[i];
    if (c == ':') return true;
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::vector<std::string> urisOfArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> uris;
  for (const auto& argument : arguments) {
    if (looksLikeUrl(argument)) {
      uris.push_back(argument);
      continue;
    }
    gchar* absolute = g_canonicalize_filename(argument.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    // An argument for which GLib can form no URI adds nothing to the result.
    if (uri) uris.push_back(uri);
    g_free(uri);
    g_free(absolute);
  }
  return uris;
}

OpenRequest openRequestOfUris(const std::vector<std::string>& uris) {
  OpenRequest request;
  for (const auto& uri : uris) {
    if (g_ascii_strncasecmp(uri.c_str(), "file:", 5) == 0) {
      gchar* host = nullptr;
      gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
      bool local = path && (!host || g_strcmp0(host, "localhost") == 0);
      if (local) request.files.push_back(path);
      g_free(path);
      g_free(host);
      if (local) continue;
    }
    request.urls.push_back(uri);
  }
  return request;
}

}  // namespace tarvel
