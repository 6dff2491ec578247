// The binding of the web-view module: deep only where no definition is interposed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/ModuleBinding.h"

namespace tarvel::platform {
namespace {

// The copy relocations of a program as Debian's readelf lists them (names without their
// version), sorted.
std::vector<std::string> copiesListedByReadelf(const std::string& program) {
  std::vector<std::string> names;
  FILE* out = ::popen(("readelf -rW '" + program + "' 2>/dev/null").c_str(), "r");
  if (!out) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, out)) {
    std::istringstream fields(line);
    std::string offset, info, type, value, name;
    if (!(fields >> offset >> info >> type >> value >> name)) continue;
    if (type.find("_COPY") == std::string::npos) continue;
    names.push_back(name.substr(0, name.find('@')));
  }
  ::pclose(out);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ModuleBinding, TheCopiedVariablesAreThoseReadelfLists) {
  auto copied = copiedVariablesOfProgram();
  ASSERT_TRUE(copied.has_value());
  std::sort(copied->begin(), copied->end());
  const auto listed = copiesListedByReadelf("/proc/self/exe");
  EXPECT_EQ(*copied, listed);
}

TEST(ModuleBinding, OnlyCopiesOfConstantDataAndStreamPointersAllowDeepBinding) {
  struct Case {
    std::vector<std::string> copied;
    bool allowed;
  } cases[] = {
      {{}, true},
      {{"stdout", "stderr", "stdin"}, true},
      {{"_ZTVSt9basic_iosIcSt11char_traitsIcEE", "_ZTTSt14basic_ifstreamIcSt11char_traitsIcEE",
        "_ZTISt12bad_weak_ptr", "_ZSt7nothrow", "g_ascii_table"},
       true},
      {{"stdout", "__environ"}, false},  // the module would read a null environment
      {{"environ"}, false},
      {{"__progname"}, false},
      {{"_ZSt4cout"}, false},  // the original stream object is never constructed
      {{"__libc_single_threaded"}, false},
      {{"optind"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(copiesAllowDeepBinding(c.copied), c.allowed) << ::testing::PrintToString(c.copied);
}

// The build keeps the program that runs applets free of copies that would forbid it.
TEST(ModuleBinding, TheAppletProgramCopiesNothingThatForbidsDeepBinding) {
  const auto listed = copiesListedByReadelf(TARVEL_BINARY_DIR "/lib/tarvel/tarvel");
  EXPECT_TRUE(copiesAllowDeepBinding(listed)) << ::testing::PrintToString(listed);
}

TEST(ModuleBinding, APreloadedLibraryKeepsTheOrdinaryBinding) {
  const char* previous = std::getenv("LD_PRELOAD");
  const std::string saved = previous ? previous : "";
  ::setenv("LD_PRELOAD", "libfaketime.so.1", 1);
  const int flags = moduleOpenFlags();
  if (previous)
    ::setenv("LD_PRELOAD", saved.c_str(), 1);
  else
    ::unsetenv("LD_PRELOAD");
  EXPECT_EQ(flags, RTLD_NOW | RTLD_LOCAL);
}

TEST(ModuleBinding, WithoutInterpositionTheModuleBindsDeep) {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(moduleOpenFlags() & RTLD_DEEPBIND, 0) << "the sanitizer runtime refuses it";
#else
  if (const char* preload = std::getenv("LD_PRELOAD"); preload && *preload)
    GTEST_SKIP() << "run with LD_PRELOAD";
  if (FILE* systemPreload = std::fopen("/etc/ld.so.preload", "r")) {
    std::fclose(systemPreload);
    GTEST_SKIP() << "this machine preloads libraries";
  }
  EXPECT_EQ(moduleOpenFlags(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)
      << ::testing::PrintToString(copiedVariablesOfProgram().value_or(std::vector<std::string>{}));
#endif
}

}  // namespace
}  // namespace tarvel::platform
