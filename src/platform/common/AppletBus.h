#pragma once

#include <gio/gio.h>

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
  // On NoBus `error` says why. A connection may be given (tests); by default the
  // session bus is used.
  Claim claim(std::string& error, GDBusConnection* connection = nullptr);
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

  GDBusConnection* connection() const { return connection_; }

  // The introspection data of the object, as exported.
  std::string introspectionXml() const;

  // Whether a caller may be served: the user the bus reports for it must be this
  // process's user. The lookup is kept per caller, since unique names are never reused.
  bool callerIsThisUser(const std::string& sender);
  // For tests: how the user of a caller is found (the bus daemon's answer by default).
  void setCallerUserLookup(std::function<long(const std::string& sender)> lookup) {
    callerUser_ = std::move(lookup);
  }

 private:
  static void methodCall(GDBusConnection*, const gchar* sender, const gchar* path,
                         const gchar* interfaceName, const gchar* methodName, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* getProperty(GDBusConnection*, const gchar* sender, const gchar* path,
                               const gchar* interfaceName, const gchar* propertyName,
                               GError** error, gpointer self);
  void answer(GDBusMethodInvocation* invocation);
  void unexport();

  std::string busName_;
  std::string objectPath_;
  std::vector<BusMethod> methods_;
  std::vector<BusProperty> properties_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<guint> registrations_;
  bool ready_ = false;
  bool closed_ = false;
  std::vector<GDBusMethodInvocation*> waiting_;
  std::function<long(const std::string&)> callerUser_;
  std::function<void(std::function<void()>)> dispatch_;
  // Deferred answers find the bus through this; it is cleared when the bus goes.
  std::shared_ptr<AppletBus*> self_ = std::make_shared<AppletBus*>(this);
  std::map<std::string, bool> callerVerdicts_;
};

}  // namespace tarvel::platform
