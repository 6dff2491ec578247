#pragma once

#include <gio/gio.h>
#include <systemd/sd-bus.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvel::platform {

// An error answered to a bus caller: a D-Bus error name and a message.
struct BusError {
  std::string name;
  std::string message;
};

// A method call as its handler sees it.
struct BusCall {
  std::string sender;              // the caller's unique name
  GVariant* parameters = nullptr;  // the tuple of in-arguments (borrowed)
};

struct BusArgument {
  std::string name;
  std::string type;  // a D-Bus type signature, such as "as"
};

// One method of the applet's bus object. The handler returns its out-arguments as one
// tuple (a floating reference is taken over), or nullptr when it has none; it answers an
// error by throwing BusError.
struct BusMethod {
  std::string interfaceName;
  std::string name;
  std::vector<BusArgument> in;
  std::vector<BusArgument> out;
  std::function<GVariant*(const BusCall&)> handler;
};

// One read-only property; the getter returns a value of its type (floating is fine).
struct BusProperty {
  std::string interfaceName;
  std::string name;
  std::string type;
  std::function<GVariant*()> get;
};

// The applet's presence on the session bus: one object at the path of its bus name,
// carrying the interfaces its methods and properties name, and the name itself, owned
// by one instance only. Only callers running as this user are served. Calls that arrive
// before the applet is ready wait and are answered, in order, once it is.
//
// The connection is sd-bus's, served from the main context of the thread that claims the
// name: a call is read, handled and answered on that thread, with no worker thread and
// no hand-over between threads on the way (what bounds how many calls a second an
// applet can serve).
class AppletBus {
 public:
  enum class Claim { Owned, OwnedElsewhere, NoBus };

  explicit AppletBus(std::string busName);
  ~AppletBus();
  AppletBus(const AppletBus&) = delete;
  AppletBus& operator=(const AppletBus&) = delete;

  const std::string& busName() const { return busName_; }
  const std::string& objectPath() const { return objectPath_; }

  // Methods and properties are added before claim().
  void addMethod(BusMethod method);
  void addProperty(BusProperty property);

  // Connects to the session bus, exports the object and asks for the name, never
  // waiting in the bus's queue. With the name owned elsewhere nothing stays exported.
  // On NoBus `error` says why. Another bus's address may be given; by default the
  // session bus is used.
  Claim claim(std::string& error, const std::string& address = {});
  // From now on calls are answered; those that waited are answered now.
  void setReady();
  // How method calls are handed to the applet: by default at once, as they arrive. The
  // applet gives its run loop's deferral, so that a call that arrives while a handler
  // waits on the main context (for a library's answer) waits for the handler's end.
  void setDispatcher(std::function<void(std::function<void()>)> dispatch) {
    dispatch_ = std::move(dispatch);
  }
  // The applet has ended: calls, waiting or new, are answered with an error from now on.
  void close();

  // A GDBus connection to the same bus, for calls this instance makes to others (the
  // hand-over to the instance that owns the name); made when first asked for.
  GDBusConnection* connection();

  // Whether a caller may be served: the user the bus reports for it must be this
  // process's user. The lookup is kept per caller, since unique names are never reused.
  bool callerIsThisUser(const std::string& sender);
  // For tests: how the user of a caller is found (the bus daemon's answer by default).
  void setCallerUserLookup(std::function<long(const std::string& sender)> lookup) {
    callerUser_ = std::move(lookup);
  }

 private:
  static int methodCall(sd_bus_message* call, void* self, sd_bus_error* error);
  static int getProperty(sd_bus* bus, const char* path, const char* interfaceName,
                         const char* propertyName, sd_bus_message* reply, void* self,
                         sd_bus_error* error);
  bool exportObject(std::string& error);
  void answer(sd_bus_message* call);
  void unexport();

  std::string busName_;
  std::string objectPath_;
  std::vector<BusMethod> methods_;
  std::vector<BusProperty> properties_;
  std::string address_;
  sd_bus* bus_ = nullptr;
  GSource* source_ = nullptr;
  GDBusConnection* clientConnection_ = nullptr;
  // One table per interface, and the texts its entries point into.
  std::vector<std::vector<sd_bus_vtable>> tables_;
  std::deque<std::string> tableTexts_;
  std::vector<sd_bus_slot*> slots_;
  bool owned_ = false;
  bool ready_ = false;
  bool closed_ = false;
  std::vector<sd_bus_message*> waiting_;
  std::function<long(const std::string&)> callerUser_;
  std::function<void(std::function<void()>)> dispatch_;
  // Deferred answers find the bus through this; it is cleared when the bus goes.
  std::shared_ptr<AppletBus*> self_ = std::make_shared<AppletBus*>(this);
  std::map<std::string, bool> callerVerdicts_;
};

}  // namespace tarvel::platform
