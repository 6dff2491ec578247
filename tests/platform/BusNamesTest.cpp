/*
 * Checks how bundle identifiers become D-Bus names and object paths. Each table entry goes through
 * busNameOfIdentifier(), and its result through objectPathOfBusName(); GLib's own validators then
 * confirm both, so the expected strings cannot drift from what the bus accepts.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/common/BusNames.h"

namespace tarvel::platform {
namespace {

TEST(BusNames, BundleIdentifiersBecomeValidNamesAndPaths) {
  struct Case {
    const char* identifier;
    const char* name;
    const char* path;
  };
  // A hyphen may stay in a name but not in a path. The Ü takes two bytes in UTF-8 and so gives two
  // underscores.
  const Case cases[] = {
      {"org.example.Probe", "org.example.Probe", "/org/example/Probe"},
      {"org.example.my-probe", "org.example.my-probe", "/org/example/my_probe"},
      {"com.example.9lives", "com.example._9lives", "/com/example/_9lives"},
      {"local.tarvel.Über Tool", "local.tarvel.__ber_Tool", "/local/tarvel/__ber_Tool"},
      {"Probe", "local.tarvel.Probe", "/local/tarvel/Probe"},
      {"..a..b..", "a.b", "/a/b"},
      {"", "local.tarvel.applet", "/local/tarvel/applet"},
      {"a.b:c/d", "a.b_c_d", "/a/b_c_d"},
  };
  for (const Case& c : cases) {
    std::string name = busNameOfIdentifier(c.identifier);
    EXPECT_EQ(name, c.name) << c.identifier;
    EXPECT_TRUE(g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str())) << name;
    std::string path = objectPathOfBusName(name);
    EXPECT_EQ(path, c.path) << c.identifier;
    EXPECT_TRUE(g_variant_is_object_path(path.c_str())) << path;
  }
}

TEST(BusNames, ALongIdentifierIsCutToTheBusLimit) {
  std::string identifier = "org.example.";
  identifier += std::string(300, 'x');
  std::string name = busNameOfIdentifier(identifier);
  EXPECT_EQ(name.size(), 255u);
  EXPECT_TRUE(g_dbus_is_name(name.c_str()));
  // The dot is character 255, so a plain cut at the limit would end the name in a dot, which is
  // not valid.
  std::string dotAtTheCut = std::string(254, 'a') + ".b.c";
  EXPECT_TRUE(g_dbus_is_name(busNameOfIdentifier(dotAtTheCut).c_str()));
}

}  // namespace
}  // namespace tarvel::platform
