/*
 * Holds the two directions of the mapping between AT-SPI events and notification names together.
 * notificationsOfEvent turns an event's JSON into the names it raises, and eventTypesOf turns a
 * name into the event types to listen for. Two tables fix each direction by itself; the last test
 * feeds the names from the first function into the second, so a listed event cannot raise a name
 * that fails to listen for it.
 */
#include <gtest/gtest.h>

#include "platform/linux/AtspiAccessibility.h"

namespace tarvel::platform {
namespace {

using wire::Json;
using Names = std::vector<std::string>;

// One row of the event table: the details an event carries besides its type, and the names
// expected from it. Names compare as vectors, so their order counts too.
struct EventCase {
  const char* event;
  Json fields;
  Names names;
};

// Every notification name and the AT-SPI events that raise it, with the details that
// decide (a focus lost, an object made at creation, a move that is no resize).
TEST(AtspiNotifications, EachEventRaisesItsNames) {
  const EventCase cases[] = {
      {"object:state-changed:focused", {{"detail1", 1}}, {"AXFocusedUIElementChanged"}},
      {"object:state-changed:focused", {{"detail1", 0}}, {}},
      {"window:activate", {}, {"AXFocusedWindowChanged", "AXMainWindowChanged"}},
      {"window:create", {}, {"AXWindowCreated"}},
      {"window:destroy", {}, {"AXUIElementDestroyed"}},
      {"object:state-changed:defunct", {{"detail1", 1}}, {"AXUIElementDestroyed"}},
      {"object:state-changed:defunct", {{"detail1", 0}}, {}},
      {"object:children-changed:remove", {}, {"AXUIElementDestroyed"}},
      {"object:children-changed:remove:system", {}, {"AXUIElementDestroyed"}},
      {"object:children-changed:add", {}, {"AXCreated"}},
      {"object:property-change:accessible-value", {}, {"AXValueChanged"}},
      {"object:value-changed", {}, {"AXValueChanged"}},
      {"object:text-changed:insert", {}, {"AXValueChanged"}},
      {"object:text-changed:delete", {}, {"AXValueChanged"}},
      {"object:property-change:accessible-name", {}, {"AXTitleChanged"}},
      {"object:bounds-changed", {{"moved", true}, {"resized", false}}, {"AXMoved"}},
      {"object:bounds-changed", {{"moved", false}, {"resized", true}}, {"AXResized"}},
      {"object:bounds-changed",
       {{"moved", true}, {"resized", true}, {"window", true}},
       {"AXWindowMoved", "AXWindowResized"}},
      {"object:bounds-changed", {}, {}},
      {"object:text-caret-moved", {}, {"AXSelectedTextChanged"}},
      {"object:text-selection-changed", {}, {"AXSelectedTextChanged"}},
      {"object:state-changed:checked", {{"detail1", 1}}, {}},
  };
  for (const EventCase& c : cases) {
    Json event = c.fields;
    event["event"] = c.event;
    EXPECT_EQ(AtspiAccessibility::notificationsOfEvent(event), c.names) << event.dump();
  }
}

// What the helper listens for when a name is registered: the events above, the name
// itself when it holds ":", nothing for a name that never arrives.
TEST(AtspiNotifications, ANameListensForTheEventsThatRaiseIt) {
  // A type listened for can be shorter than the events it covers: "object:text-changed" stands for
  // both the insert and the delete event. "object:children-changed" serves AXCreated and
  // AXUIElementDestroyed alike, and the event's suffix then decides which name is raised.
  const std::pair<const char*, Names> cases[] = {
      {"AXFocusedUIElementChanged", {"object:state-changed:focused"}},
      {"AXFocusedWindowChanged", {"window:activate"}},
      {"AXUIElementDestroyed",
       {"window:destroy", "object:state-changed:defunct", "object:children-changed"}},
      {"AXValueChanged",
       {"object:property-change:accessible-value", "object:value-changed", "object:text-changed"}},
      {"AXCreated", {"object:children-changed"}},
      {"object:state-changed:checked", {"object:state-changed:checked"}},
      {"window:minimize", {"window:minimize"}},
      {"AXMenuOpened", {}},
      {"", {}},
  };
  for (const auto& [name, types] : cases)
    EXPECT_EQ(AtspiAccessibility::eventTypesOf(name), types) << name;
}

// Every name an event raises makes the helper listen for that event.
TEST(AtspiNotifications, EveryRaisedNameListensForItsEvent) {
  // These are events whose full name is itself a type in the listening lists.
  // "object:text-changed:insert" would not be found below, because the search wants the exact text
  // and the list holds "object:text-changed".
  for (const char* type :
       {"object:state-changed:focused", "window:activate", "window:create", "window:destroy",
        "object:state-changed:defunct", "object:property-change:accessible-value",
        "object:value-changed", "object:property-change:accessible-name", "object:bounds-changed",
        "object:text-caret-moved", "object:text-selection-changed"}) {
    // All details are set at once so that each type gets past its condition: detail1 1 for focused
    // and defunct, moved and resized for bounds-changed, which then raises AXMoved and AXResized.
    Json event{{"event", type}, {"detail1", 1}, {"moved", true}, {"resized", true}};
    for (const std::string& name : AtspiAccessibility::notificationsOfEvent(event)) {
      Names types = AtspiAccessibility::eventTypesOf(name);
      EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << name << " " << type;
    }
  }
}

}  // namespace
}  // namespace tarvel::platform
