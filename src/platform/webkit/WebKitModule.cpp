// The entry point of the web-view module: the program loads it when an applet opens its
// first window, so that an applet without windows never maps WebKit.
#include "platform/webkit/WebKitWebViews.h"

extern "C" __attribute__((visibility("default"))) tarvel::platform::WebViews*
tarvel_create_web_views(tarvel::platform::RunLoop* loop,
                        const tarvel::platform::CallbackHold* hold) {
  return new tarvel::platform::WebKitWebViews(loop,
                                              hold ? *hold : tarvel::platform::CallbackHold{});
}
