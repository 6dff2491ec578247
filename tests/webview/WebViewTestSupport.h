#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/AppletFixture.h"

namespace tarvel::testing {

// The simulated window of a name in a running applet; fails the test when there is none.
inline const platform::SimWebViews::Window& simWindow(AppletFixture& applet,
                                                      const std::string& name) {
  auto id = applet.delegate().webViewWindows().getWebViewWithURL(name);
  static const platform::SimWebViews::Window none;
  EXPECT_TRUE(id) << "no window " << name;
  if (!id) return none;
  const platform::SimWebViews::Window* window = applet.webViews().window(*id);
  EXPECT_TRUE(window);
  return window ? *window : none;
}

inline platform::WebViewId windowId(AppletFixture& applet, const std::string& name) {
  auto id = applet.delegate().webViewWindows().getWebViewWithURL(name);
  EXPECT_TRUE(id) << "no window " << name;
  return id.value_or(0);
}

// Applies a control record given as Lua table text, as a handler result would be: the
// applet's script gets a handler that returns it (its other handlers stay).
inline void applyRecord(AppletFixture& applet, const std::string& luaTable) {
  const std::string marker = "\n-- applied record\n";
  std::string source = applet.readMainScript();
  source = source.substr(0, source.find(marker));
  applet.writeMainScript(source + marker + "function doapply() return " + luaTable + " end\n");
  applet.delegate().doAppleScriptWithFunction("doapply", {});
}

}  // namespace tarvel::testing
