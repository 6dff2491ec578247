/*
 * Writes a desktop entry for an applet's URL schemes and makes it the default handler where none
 * is set. Scheme names are filtered first, then the entry is written, and it is loaded back from
 * disk to be registered. The returned record shows how far this got: no path means no entry was
 * written, and a path without schemes means no default was changed.
 */
#include "platform/linux/UrlSchemeEntries.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/Files.h"

namespace tarvel::platform {

std::string quotedExecArgument(const std::string& argument) {
  // An empty argument is not plain, since it needs "" to remain an argument. A '%' alone does not
  // force quotes: /opt/a%b becomes /opt/a%%b.
  const bool plain =
      !argument.empty() && argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`=") == std::string::npos;
  if (plain) {
    std::string out;
    for (char c : argument) {
      if (c == '%') out += '%';
      out += c;
    }
    return out;
  }
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::string urlSchemeEntryId(const std::string& identifier) {
  return "tarvel-" + identifier;
}

namespace {
// A desktop entry's value: one line, and the backslash written as "\\".
std::string entryValue(const std::string& text) {
  // A line break left as it is would end the value and start a new key, so it is escaped, and a
  // carriage return is dropped.
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

bool isValidScheme(const std::string& scheme) {
  // The allowed characters exclude ';', which separates the types in the MimeType list.
  if (scheme.empty() || !g_ascii_isalpha(scheme[0])) return false;
  for (char c : scheme)
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}
}  // namespace

UrlSchemeRegistration registerUrlSchemes(const std::string& identifier,
                                         const std::string& applicationName,
                                         const std::string& programPath,
                                         const std::string& bundlePath,
                                         const std::vector<std::string>& schemes) {
  UrlSchemeRegistration registration;
  std::vector<std::string> valid;
  for (const auto& scheme : schemes)
    if (isValidScheme(scheme)) valid.push_back(scheme);
  if (valid.empty()) return registration;

  std::string folder = std::string(g_get_user_data_dir()) + "/applications";
  g_mkdir_with_parents(folder.c_str(), 0700);
  std::string id = urlSchemeEntryId(identifier);
  std::string path = folder + "/" + id + ".desktop";
  std::string mimeTypes;
  for (const auto& scheme : valid) {
    // Lower case is used here and in the lookup below, so both name the same type: "MyApp" gives
    // x-scheme-handler/myapp.
    gchar* lower = g_ascii_strdown(scheme.c_str(), -1);
    mimeTypes += std::string("x-scheme-handler/") + lower + ";";
    g_free(lower);
  }
  // Exec is escaped twice, as an argument and then as a value: /a$b c becomes "/a\$b c" and is
  // written as "/a\\$b c". The %u stays outside the quoting so that it remains a field code.
  std::string entry =
      "[Desktop Entry]\nType=Application\nName=" + entryValue(applicationName) + "\nExec=" +
      entryValue(quotedExecArgument(programPath) + " " + quotedExecArgument(bundlePath) + " %u") +
      "\nMimeType=" + mimeTypes + "\nNoDisplay=true\n";
  if (!writeFileAtomically(path, entry)) return registration;
  registration.entryPath = path;

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (!info) return registration;
  for (const auto& scheme : valid) {
    gchar* lower = g_ascii_strdown(scheme.c_str(), -1);
    std::string type = std::string("x-scheme-handler/") + lower;
    g_free(lower);
    // A handler already set keeps its scheme, even if it is this entry from an earlier call, so
    // madeDefaultFor lists only what this call changed.
    GAppInfo* current = g_app_info_get_default_for_type(type.c_str(), FALSE);
    if (current) {
      g_object_unref(current);
      continue;
    }
    if (g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), nullptr))
      registration.madeDefaultFor.push_back(scheme);
  }
  g_object_unref(info);
  return registration;
}

}  // namespace tarvel::platform
