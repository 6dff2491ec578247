/*
 * Runs the save command end to end: an applet is launched, the command is sent with a text or list
 * parameter, and the reply, the written file and the simulated window are inspected. The fixture
 * points HOME at a fresh temporary folder, so paths starting with a tilde resolve there. File
 * types are told by their leading bytes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "webview/WebViewTestSupport.h"

namespace tarvel::testing {
namespace {

namespace fs = std::filesystem;

class SavePdf : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the folder name is valid only after the call.
    std::string pattern = ::testing::TempDir() + "tarvel-export-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern.data()));
    folder = pattern;
    const char* home = std::getenv("HOME");
    if (home) oldHome = home;
    setenv("HOME", folder.c_str(), 1);
  }
  // An empty oldHome stands for a HOME that was not set, so the variable is removed instead of
  // being set to empty text.
  void TearDown() override {
    if (oldHome.empty())
      unsetenv("HOME");
    else
      setenv("HOME", oldHome.c_str(), 1);
    fs::remove_all(folder);
  }
  // A file that cannot be opened reads as empty text, so callers see a failed comparison instead
  // of an exception from here.
  std::string read(const fs::path& path) {
    std::stringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
  }
  // nullopt sends the command with no parameter, which differs from sending an empty list.
  std::optional<ScriptValue> save(AppletFixture& applet, std::optional<ScriptValue> parameter) {
    return applet.send("VSPN", "sPDF", parameter);
  }
  static ScriptValue list(std::initializer_list<ScriptValue> items) {
    return ScriptValue(ScriptList(items));
  }

  fs::path folder;
  std::string oldHome;
};

TEST_F(SavePdf, NoWindowIsAnError) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  EXPECT_EQ(save(applet, ScriptValue((folder / "a.pdf").string())),
            ScriptValue("Error : WebView not found"));
  // A window now exists, but a name that matches none is still an error; there is no fallback to
  // w.
  applyRecord(applet, "{webviewwindow = {name = 'w'}}");
  EXPECT_EQ(save(applet, list({(folder / "a.pdf").string(), "", "", "other"})),
            ScriptValue("Error : WebView not found"));
  EXPECT_FALSE(fs::exists(folder / "a.pdf"));
}

TEST_F(SavePdf, APathAloneWritesAnImageOfTheWholePage) {
  AppletFixture applet(
      "function doinit() return {webviewwindow = {name = 'w', width = 300, height = 200}} end\n");
  applet.launch();
  EXPECT_EQ(save(applet, ScriptValue((folder / "page.png").string())), ScriptValue(""));
  const std::string png = read(folder / "page.png");
  // Stops the test here on a short file, since be32(20) reads up to byte 23.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The width and height of the IHDR chunk, big-endian.
  auto be32 = [&](std::size_t at) {
    // The casts keep bytes of 0x80 and above from being sign-extended and spoiling the sum.
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 300);
  EXPECT_EQ(be32(20), 200);
  const auto& w = simWindow(applet, "w");
  EXPECT_EQ(w.mediaStyle, "screen");
  EXPECT_TRUE(w.printsBackgrounds);
}

TEST_F(SavePdf, ListsChooseMediaBackgroundsWindowAndRegion) {
  AppletFixture applet(
      "function doinit() return {webviewwindowlist = {{name = 'a'}, {name = 'b'}}} end\n");
  applet.launch();
  // The page is made larger than the region, so neither 400 nor 400 * 0.5 = 200 is cut off.
  applet.webViews().setDocumentSize(windowId(applet, "b"), {1000, 3000});
  EXPECT_EQ(save(applet, list({(folder / "b.pdf").string(), "print", "", "b", "400", "0.5"})),
            ScriptValue(""));
  const std::string pdf = read(folder / "b.pdf");
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_NE(pdf.find("[0 0 400.00 200.00]"), std::string::npos);
  EXPECT_EQ(simWindow(applet, "b").mediaStyle, "print");
  EXPECT_FALSE(simWindow(applet, "b").printsBackgrounds);
  EXPECT_FALSE(simWindow(applet, "a").mediaStyle) << "only the chosen window renders";

  save(applet,
       list({(folder / "r.pdf").string(), "", "printbackgrounds", "b", "{{0, 100}, {300, 300}}"}));
  EXPECT_NE(read(folder / "r.pdf").find("[0 0 300.00 300.00]"), std::string::npos);
  EXPECT_EQ(simWindow(applet, "b").mediaStyle, "print") << "empty media keeps the media";

  EXPECT_EQ(save(applet, list({(folder / "zero.pdf").string(), "", "", "b", "{{0, 0}, {0, 10}}"})),
            ScriptValue(""));
  EXPECT_FALSE(fs::exists(folder / "zero.pdf")) << "an empty region writes nothing";
  // A file that cannot be written also gives the empty reply, so only the missing window is
  // reported as an error.
  EXPECT_EQ(save(applet, list({(folder / "no/such/dir/x.pdf").string(), "", "", "b"})),
            ScriptValue(""));
}

TEST_F(SavePdf, DefaultsExtensionsAndTheKeyWindow) {
  AppletFixture applet(
      "function doinit() return {webviewwindowlist = {{name = 'a'}, {name = 'b', activate = 1}}} "
      "end\n");
  applet.launch();
  // The default path lies in Desktop, which the temporary home does not have yet.
  fs::create_directories(folder / "Desktop");
  EXPECT_EQ(save(applet, list({})), ScriptValue(""));
  EXPECT_EQ(read(folder / "Desktop/Vespine.pdf").rfind("%PDF", 0), 0u);
  EXPECT_TRUE(simWindow(applet, "b").mediaStyle) << "the key window is exported";
  EXPECT_FALSE(simWindow(applet, "a").mediaStyle);

  save(applet, ScriptValue("~/shot.JPG"));
  // A JPEG starts with FF D8; the extension is matched without regard to case.
  EXPECT_EQ(read(folder / "shot.JPG").substr(0, 2), "\xFF\xD8");
  // Only jpg selects JPEG, so this name gets a PDF.
  save(applet, ScriptValue("~/shot.jpeg"));
  EXPECT_EQ(read(folder / "shot.jpeg").rfind("%PDF", 0), 0u);
  save(applet, ScriptValue("~/shot.tiff"));
  // II marks a little-endian TIFF.
  EXPECT_EQ(read(folder / "shot.tiff").substr(0, 2), "II");
  EXPECT_EQ(save(applet, std::nullopt), ScriptValue("")) << "no parameter writes nothing";
}

}  // namespace
}  // namespace tarvel::testing
