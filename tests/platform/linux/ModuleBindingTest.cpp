// The binding of the web-view module: deep only where no definition is interposed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
  FILE* out = ::popen(("readelf -rW '" + program + "' 2>/dev/null | grep _COPY").c_str(), "r");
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

// Read directly by code built as a default position-independent program (see
// tests/CMakeLists.txt): the linker copies it into this test program.
extern "C" char** environ;

TEST(ModuleBinding, TheCopiedVariablesAreThoseReadelfLists) {
  ASSERT_NE(environ, nullptr);
  auto copied = copiedVariablesOfProgram();
  ASSERT_TRUE(copied.has_value());
  std::sort(copied->begin(), copied->end());
  // (By the process number: in readelf, /proc/self would be readelf.)
  const auto listed = copiesListedByReadelf("/proc/" + std::to_string(::getpid()) + "/exe");
  EXPECT_EQ(*copied, listed);
  const bool environmentCopied =
      std::find(copied->begin(), copied->end(), "environ") != copied->end() ||
      std::find(copied->begin(), copied->end(), "__environ") != copied->end();
  EXPECT_TRUE(environmentCopied) << ::testing::PrintToString(*copied);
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

TEST(ModuleBinding, BindsDeepOnlyWhenNothingIsInterposed) {
  const std::vector<std::string> clean{"stdout", "stderr", "stdin"};
  const int ordinary = RTLD_NOW | RTLD_LOCAL, deep = ordinary | RTLD_DEEPBIND;
  struct Case {
    const char* what;
    BindingFacts facts;
    int flags;
  } cases[] = {
      {"nothing interposed", {"", false, false, clean}, deep},
      {"LD_PRELOAD", {"libjemalloc.so.2", false, false, clean}, ordinary},
      {"/etc/ld.so.preload", {"", true, false, clean}, ordinary},
      {"a sanitizer", {"", false, true, clean}, ordinary},
      {"a copied environment", {"", false, false, std::vector<std::string>{"__environ"}}, ordinary},
      {"copies not known", {"", false, false, std::nullopt}, ordinary},
  };
  for (const auto& c : cases) EXPECT_EQ(moduleOpenFlagsFor(c.facts), c.flags) << c.what;
}

// This test program has the environment copied into it: the module would read a null one.
TEST(ModuleBinding, AProgramWithACopiedEnvironmentKeepsTheOrdinaryBinding) {
  EXPECT_EQ(moduleOpenFlags(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace
}  // namespace tarvel::platform
