/*
 * Runs the path operations of textPath and compares the replies with three kinds of expectation:
 * platform results written out by hand, tables of reference results, and a real folder tree with
 * symbolic links. The calls go through one helper, path, which builds the argument list and
 * unwraps the reply. Tests that depend on the home folder hold a HomeOverride while they call it.
 * Those that resolve links use a fixture that builds its tree from a table and removes it
 * afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ReferenceTables.h"
#include "commands/text/PathOperations.h"
#include "commands/text/TextCommands.h"
#include "values/Description.h"

namespace tarvel {
namespace {

using testing_support::referenceTable;

// When textPath gives no reply, the test is marked as failed and null is returned. Null is not the
// missing value with which an operation refuses its input, so the two outcomes stay apart.
ScriptValue path(const std::string& operation, const ScriptValue& subject,
                 std::optional<ScriptValue> argument = std::nullopt) {
  ScriptList arguments{ScriptValue(operation), subject};
  // Without an argument the list has just two items, which is not the same call as one with an
  // empty text for the third.
  if (argument) arguments.push_back(*argument);
  auto reply = textPath(arguments);
  EXPECT_TRUE(reply.has_value());
  return reply.value_or(ScriptValue::null());
}

// Sets HOME for one test and puts it back.
class HomeOverride {
 public:
  // The old value is copied into a string because the pointer from getenv may no longer be valid
  // after setenv. If HOME was not set, old_ stays empty.
  explicit HomeOverride(const char* home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    setenv("HOME", home, 1);
  }
  // Runs when the test's scope ends, also after a failed assertion. A HOME that was not set is
  // removed again and not left as an empty text, which would be a different state.
  ~HomeOverride() {
    if (old_)
      setenv("HOME", old_->c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  std::optional<std::string> old_;
};

struct PathCase {
  std::string operation;
  std::string subject;
  ScriptValue expected;
};

// Runs one test for each PathCase. Among the rules the examples fix: operation names are accepted
// in any mix of case shown here, a trailing "/" is dropped before the path is taken apart, a name
// such as ".tiff" is all name and no extension, "~/a" counts as absolute, and a relative path
// keeps its "..".
class PathExamples : public testing::TestWithParam<PathCase> {};

TEST_P(PathExamples, AnswerAsThePlatformDoes) {
  EXPECT_EQ(path(GetParam().operation, GetParam().subject), GetParam().expected)
      << GetParam().operation << " " << GetParam().subject;
}

// The platform's results where they differ from os.path (trailing "/", the root, dots).
INSTANTIATE_TEST_SUITE_P(
    PlatformResults, PathExamples,
    testing::Values(PathCase{"LastPathComponent", "/a/b/c.txt", "c.txt"},
                    PathCase{"lastpathcomponent", "/a/", "a"},
                    PathCase{"lastpathcomponent", "/", "/"},
                    PathCase{"lastpathcomponent", "//", "/"}, PathCase{"lastpathcomponent", "", ""},
                    PathCase{"lastpathcomponent", "scratch///", "scratch"},
                    PathCase{"pathextension", "/tmp/", ""},
                    PathCase{"pathextension", "/tmp/scratch..tiff", "tiff"},
                    PathCase{"pathextension", "scratch.bundle/", "bundle"},
                    PathCase{"pathextension", "...", ""},
                    PathCase{"stringbydeletinglastpathcomponent", "/a/b.txt", "/a"},
                    PathCase{"stringbydeletinglastpathcomponent", "/a", "/"},
                    PathCase{"stringbydeletinglastpathcomponent", "b", ""},
                    PathCase{"stringbydeletinglastpathcomponent", "/", "/"},
                    PathCase{"stringbydeletinglastpathcomponent", "/tmp/lock/", "/tmp"},
                    PathCase{"stringbydeletingpathextension", "/a/b.txt", "/a/b"},
                    PathCase{"stringbydeletingpathextension", "/tmp/", "/tmp"},
                    PathCase{"stringbydeletingpathextension", "scratch.bundle/", "scratch"},
                    PathCase{"stringbydeletingpathextension", "scratch..tiff", "scratch."},
                    PathCase{"stringbydeletingpathextension", ".tiff", ".tiff"},
                    PathCase{"stringbydeletingpathextension", "/", "/"},
                    PathCase{"isabsolutepath", "a/b", ScriptValue::integer(0)},
                    PathCase{"isabsolutepath", "~/a", ScriptValue::integer(1)},
                    PathCase{"isabsolutepath", "/", ScriptValue::integer(1)},
                    PathCase{"isabsolutepath", "", ScriptValue::integer(0)},
                    PathCase{"stringbystandardizingpath", "a/../b", "a/../b"},
                    PathCase{"stringbystandardizingpath", "", ""},
                    PathCase{"stringbystandardizingpath", "//a//b//", "/a/b"}));

TEST(PathCommand, AgreesWithOsPathOnComponents) {
  for (const auto& row : referenceTable("path_components.tsv")) {
    const std::string& subject = *row[0];
    EXPECT_EQ(path("lastpathcomponent", subject), ScriptValue(*row[1])) << subject;
    EXPECT_EQ(path("pathextension", subject), ScriptValue(*row[2])) << subject;
    EXPECT_EQ(path("stringbydeletinglastpathcomponent", subject), ScriptValue(*row[3])) << subject;
    EXPECT_EQ(path("stringbydeletingpathextension", subject), ScriptValue(*row[4])) << subject;
  }
}

TEST(PathCommand, AgreesWithNormpathOnStandardizing) {
  for (const auto& row : referenceTable("path_standardize.tsv"))
    EXPECT_EQ(path("stringbystandardizingpath", *row[0]), ScriptValue(*row[1])) << *row[0];
}

TEST(PathCommand, AgreesWithJoinOnAppendingAComponent) {
  for (const auto& row : referenceTable("path_join.tsv"))
    EXPECT_EQ(path("stringbyappendingpathcomponent", *row[0], ScriptValue(*row[1])),
              ScriptValue(*row[2]))
        << *row[0] << " + " << *row[1];
}

TEST(PathCommand, AppendsWithExactlyOneSlash) {
  // A slash on either side of the joint is merged into one, and one at the end is dropped: "a/"
  // and "/b/" give "a/b". An empty subject adds no slash, since "/x" would turn a relative path
  // into an absolute one.
  EXPECT_EQ(path("stringbyappendingpathcomponent", "/tmp/", ScriptValue("x")),
            ScriptValue("/tmp/x"));
  EXPECT_EQ(path("stringbyappendingpathcomponent", "a/", ScriptValue("/b/")), ScriptValue("a/b"));
  EXPECT_EQ(path("stringbyappendingpathcomponent", "", ScriptValue("x")), ScriptValue("x"));
  EXPECT_EQ(path("stringbyappendingpathcomponent", "/a"), ScriptValue("/a"));
  // Each item is appended to the same subject on its own, so three items give three paths; the
  // empty item gives the subject itself.
  EXPECT_EQ(path("stringsbyappendingpaths", "/a", ScriptValue(ScriptList{"b", "c/", ""})),
            ScriptValue(ScriptList{"/a/b", "/a/c", "/a"}));
}

TEST(PathCommand, AppendsExtensionsOrRefuses) {
  // The new extension is added after the old one and does not replace it. A dot at the end of the
  // name is kept, hence the two dots in the next result, while a trailing slash is removed first.
  EXPECT_EQ(path("stringbyappendingpathextension", "/tmp/scratch.old", ScriptValue("tiff")),
            ScriptValue("/tmp/scratch.old.tiff"));
  EXPECT_EQ(path("stringbyappendingpathextension", "/tmp/scratch.", ScriptValue("tiff")),
            ScriptValue("/tmp/scratch..tiff"));
  EXPECT_EQ(path("stringbyappendingpathextension", "/tmp/", ScriptValue("tiff")),
            ScriptValue("/tmp.tiff"));
  // There is no name to extend in an empty path or in the root, and an extension containing "/"
  // would add a component. All three answer missing value.
  EXPECT_TRUE(path("stringbyappendingpathextension", "", ScriptValue("tiff")).isMissing());
  EXPECT_TRUE(path("stringbyappendingpathextension", "/", ScriptValue("tiff")).isMissing());
  EXPECT_TRUE(path("stringbyappendingpathextension", "a", ScriptValue("b/c")).isMissing());
}

TEST(PathCommand, AgreesWithExpanduserOnTildes) {
  // The results in the table are fixed texts, so HOME needs a fixed value as well. The object has
  // to live until the last row has been checked.
  HomeOverride home("/home/reference-user");
  for (const auto& row : referenceTable("path_tilde.tsv"))
    EXPECT_EQ(path("stringbyexpandingtildeinpath", row[0].value_or("")),
              ScriptValue(row[1].value_or("")))
        << row[0].value_or("");
}

TEST(PathCommand, TildeOfTheHomeFolderAndAbbreviating) {
  // The trailing slash is deliberate: it must not show up in an expanded path, nor keep "/home/me"
  // from being recognised as the home folder.
  HomeOverride home("/home/me/");
  EXPECT_EQ(path("stringbyexpandingtildeinpath", "~/"), ScriptValue("/home/me"));
  EXPECT_EQ(path("stringbyabbreviatingwithtildeinpath", "/home/me"), ScriptValue("~"));
  EXPECT_EQ(path("stringbyabbreviatingwithtildeinpath", "/home/me/x/"), ScriptValue("~/x"));
  // The home folder has to match whole components. "/home/meat" begins with the same characters
  // but lies outside it.
  EXPECT_EQ(path("stringbyabbreviatingwithtildeinpath", "/home/meat"), ScriptValue("/home/meat"));
  EXPECT_EQ(path("stringbyabbreviatingwithtildeinpath", "/etc"), ScriptValue("/etc"));
  // The tilde is expanded before the dots are resolved: "/home/me/a/./b/.." becomes "/home/me/a".
  // The path is absolute by then, so ".." may be folded.
  EXPECT_EQ(path("stringbystandardizingpath", "~/a/./b/.."), ScriptValue("/home/me/a"));
}

// The fixture tree of the reference table, built under a fresh temporary folder.
class SymlinkFixture : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/tarvel-text-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The temporary folder may itself be reached through a link. Without the canonical form, a
    // resolved path would begin differently from the expected one.
    root_ = std::filesystem::canonical(pattern).string();
    // Each row gives a kind, a path below the root and, for links, a target. The rows are carried
    // out in order, so a folder has to be listed before the files and links inside it.
    for (const auto& row : referenceTable("path_fixture.tsv")) {
      const std::string target = root_ + "/" + *row[1];
      if (*row[0] == "dir") {
        std::filesystem::create_directories(target);
      } else if (*row[0] == "file") {
        std::ofstream(target).put('x');
      } else {
        std::string linkTo = row[2].value_or("");
        // "@" stands for the root of the tree, whose name changes with every run: "@/d" becomes
        // root_ followed by "/d". Other targets are used as written, which allows relative links.
        if (linkTo.rfind("@", 0) == 0) linkTo = root_ + linkTo.substr(1);
        ASSERT_EQ(symlink(linkTo.c_str(), target.c_str()), 0) << target;
      }
    }
  }
  // remove_all deletes the links themselves and does not follow them, so nothing outside the tree
  // is touched.
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_;
};

TEST_F(SymlinkFixture, AgreesWithRealpathOnAbsolutePaths) {
  for (const auto& row : referenceTable("path_resolve.tsv")) {
    std::string expected = *row[1];
    // The expected paths use "@" in the same way as the link targets in SetUp.
    if (expected.rfind("@", 0) == 0) expected = root_ + expected.substr(1);
    EXPECT_EQ(path("stringbyresolvingsymlinksinpath", root_ + "/" + *row[0]), ScriptValue(expected))
        << *row[0];
  }
}

TEST_F(SymlinkFixture, LinkLoopsEndAndRelativePathsStayRelative) {
  // loop1 points to loop2 and loop2 back to loop1. The first link can be made before its target
  // exists, since symlink does not look at the target.
  ASSERT_EQ(symlink((root_ + "/loop2").c_str(), (root_ + "/loop1").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "/loop1").c_str(), (root_ + "/loop2").c_str()), 0);
  auto reply = path("stringbyresolvingsymlinksinpath", root_ + "/loop1/x");
  ASSERT_TRUE(reply.isText());
  // The test does not fix at which of the two links resolving stops; either name passes as the
  // beginning of the reply.
  EXPECT_EQ(reply.text().rfind(root_ + "/loop", 0), 0u) << reply.text();
  // In a relative path "." is dropped but "x/.." stays. If x were a link, ".." would lead to the
  // parent of its target, so removing the pair by text could change the meaning.
  EXPECT_EQ(path("stringbyresolvingsymlinksinpath", "rel/./x/../y"), ScriptValue("rel/x/../y"));
}

}  // namespace
}  // namespace tarvel
