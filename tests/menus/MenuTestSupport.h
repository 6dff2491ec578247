#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tarvel::testing_support {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/tarvel-menus-XXXXXX";
    char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
  }
  ~TempDir() {
    if (path_.rfind("/tmp/tarvel-menus-", 0) == 0) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::string folder = path.substr(0, path.rfind('/'));
  std::system(("mkdir -p '" + folder + "'").c_str());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// An image of the size encoded in a format GdkPixbuf can write ("png", "jpeg", "ico", "bmp").
inline std::string encodedImage(int width, int height, const char* format) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
  std::string bytes(buffer ? buffer : "", size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

inline std::string svgImage(int width, int height) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) +
         "\"><rect width=\"100%\" height=\"100%\" fill=\"#c33\"/></svg>";
}

// A 2 x 1 GIF: both pixels colour 0 of a two-colour table.
inline std::string gifImage() {
  static const unsigned char bytes[] = {
      'G',  'I',  'F',  '8',  '9',  'a',  2, 0, 1, 0,
      0x80, 0,    0,                                   // screen 2 x 1, global table of 2
      0xff, 0x00, 0x00, 0x00, 0x00, 0xff,              // red, blue
      0x2c, 0,    0,    0,    0,    2,    0, 1, 0, 0,  // image descriptor 2 x 1
      2,    2,    0x04, 0x0a, 0,                       // LZW: clear, 0, 0, end
      0x3b};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Sets an environment variable for the life of the object and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = old, hadOld_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (hadOld_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace tarvel::testing_support
