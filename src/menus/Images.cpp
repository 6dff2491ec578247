/*
 * Loads images from paths and URLs and computes their display size. imageWithPathOrURL expands
 * "~/" and picks the reader by prefix; file URLs are turned into paths and share the file reader,
 * while http and https data streams into an ImageDecoder as it arrives. Failures come back as an
 * empty optional. Fitting changes an image's width and height and leaves its pixels alone.
 */
#include "menus/Images.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "menus/ImageDecoder.h"
#include "menus/UrlReader.h"

namespace tarvel {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// An empty HOME counts as unset; the user database is asked next, and "/" is the last resort.
std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

}  // namespace

std::string expandTildeInPath(const std::string& source) {
  if (!startsWith(source, "~/")) return source;
  std::string home = homeDirectory();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // Dropping just the '~' keeps the slash: with home "/home/u", "~/a.png" becomes "/home/u/a.png".
  return home + source.substr(1);
}

std::optional<Image> imageWithContentsOfFile(const std::string& path) {
  // A NUL byte would cut the path short when it is passed on as a C string, and a different file
  // would be opened.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // Non-blocking so that opening a FIFO cannot hang; only regular files are read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // A directory can be opened for reading too, so a successful open is not enough.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  close(fd);
  return decodeImageFile(path, path);
}

std::optional<Image> imageWithURL(const std::string& url) {
  if (startsWith(url, "file:")) {
    auto path = pathFromFileUrl(url);
    if (!path) return std::nullopt;
    auto image = imageWithContentsOfFile(*path);
    // The file reader recorded the path as source; the caller's URL replaces it.
    if (image) image->source = url;
    return image;
  }
  if (!startsWith(url, "http:") && !startsWith(url, "https:")) return std::nullopt;
  ImageDecoder decoder;
  bool complete = readHttpUrl(
      url, [&decoder](const char* bytes, std::size_t size) { return decoder.write(bytes, size); });
  // An incomplete transfer gives no image, even if the pieces received so far were decoded.
  if (!complete) return std::nullopt;
  return decoder.finish(url);
}

std::optional<Image> imageWithPathOrURL(const std::string& source) {
  std::string expanded = expandTildeInPath(source);
  bool isUrl = startsWith(expanded, "http:") || startsWith(expanded, "https:") ||
               startsWith(expanded, "file:");
  auto image = isUrl ? imageWithURL(expanded) : imageWithContentsOfFile(expanded);
  // Keeps the text as the caller gave it, with "~/" unexpanded.
  if (image) image->source = source;
  return image;
}

void setSizeWithMaxWidth(Image& image, float maxWidth, float maxHeight) {
  fitImageSize(image, maxWidth, maxHeight);
}

// The height step works on the result of the width step and can only shrink it further, so both
// limits hold at the end. 800 by 600 with limits 400 and 150 becomes 400 by 300, then 200 by 150.
// The divisors are above a positive limit, so they are never 0.
void fitImageSize(Image& image, double limitWidth, double limitHeight) {
  double width = image.width;
  double height = image.height;
  if (limitWidth > 0 && width > limitWidth) {
    height = height * limitWidth / width;
    width = limitWidth;
  }
  if (limitHeight > 0 && height > limitHeight) {
    width = width * limitHeight / height;
    height = limitHeight;
  }
  image.width = width;
  image.height = height;
}

}  // namespace tarvel
