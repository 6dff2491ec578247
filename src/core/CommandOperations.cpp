// Which operation answers each command of the table. Commands of domains the host does
// not have yet are absent here and answer with no reply.
#include "automation/InputSynthesisCommands.h"
#include "commands/CommandParameters.h"
#include "commands/collections/HandleCommands.h"
#include "commands/collections/NumberCommands.h"
#include "commands/external/ExternalCommandRunner.h"
#include "commands/regex/RegexCommand.h"
#include "commands/store/DictCommands.h"
#include "commands/text/TextCommands.h"
#include "core/KestraneAppDelegate.h"

namespace tarvel {

namespace {
// An operation reading its parameter as a list and answering from a pure function.
template <typename Function>
KestraneAppDelegate::CommandOperation listCommand(Function function) {
  // The function is stored by value inside the operation, so it outlives this call. The optional
  // parameter goes to listParameter even when it is absent, so the wrapped function always
  // receives a list.
  return [function](const std::optional<Descriptor>& direct) {
    return function(listParameter(direct));
  };
}
}  // namespace

// Builds the map from command name to operation. The operations capture the delegate's pointer, so
// the map must not be used after the delegate is gone. The keys are views of string literals,
// which live as long as the program.
std::unordered_map<std::string_view, KestraneAppDelegate::CommandOperation>
KestraneAppDelegate::commandOperations() {
  // For the delegate's own methods, which receive the parameter unconverted and read it
  // themselves.
  auto member = [this](auto method) -> CommandOperation {
    return
        [this, method](const std::optional<Descriptor>& direct) { return (this->*method)(direct); };
  };
  // Store functions take the variable store as their first argument. It is dereferenced at each
  // call and not while the map is built, so scriptVarStore_ must be set by the time a store
  // command runs.
  auto storeCommand = [this](auto function) -> CommandOperation {
    return [this, function](const std::optional<Descriptor>& direct) {
      return function(*scriptVarStore_, listParameter(direct));
    };
  };
  // Works like member but calls the method on the input synthesis object, which likewise has to
  // exist when the command runs and not yet when the map is built.
  auto inputCommand = [this](auto method) -> CommandOperation {
    return [this, method](const std::optional<Descriptor>& direct) {
      return ((*inputSynthesis_).*method)(direct);
    };
  };
  std::unordered_map<std::string_view, CommandOperation> operations = {
      {"NSLog", member(&KestraneAppDelegate::handleAppleEvent_NSLog)},
      {"getURL",
       [this](const std::optional<Descriptor>& direct) { return handleAppleEvent_getURL(direct); }},
      {"runHandler", member(&KestraneAppDelegate::handleAppleEvent_runHandler)},
      {"handleResult", member(&KestraneAppDelegate::handleAppleEvent_handleResult)},
      {"activeAppInfoDic", member(&KestraneAppDelegate::handleAppleEvent_activeAppInfoDic)},
      {"currentAppInfoDic", member(&KestraneAppDelegate::handleAppleEvent_currentAppInfoDic)},
      {"regex", listCommand(regex)},
      {"textUtil", listCommand(textUtil)},
      {"textURL", listCommand(textURL)},
      {"textPath", listCommand(textPath)},
      {"ListHandle", listCommand(ListHandle)},
      {"DictHandle", listCommand(DictHandle)},
      {"DictHandleList", storeCommand(DictHandleList)},
      {"DictHandleDict", storeCommand(DictHandleDict)},
      {"DictHandleNumber", storeCommand(DictHandleNumber)},
      {"DictHandleText", storeCommand(DictHandleText)},
      {"doCommand", member(&KestraneAppDelegate::handleAppleEvent_doCommand)},
      {"terminateCommand", member(&KestraneAppDelegate::handleAppleEvent_terminateCommand)},
      {"postNotification", member(&KestraneAppDelegate::handleAppleEvent_postNotification)},
      {"playSound", member(&KestraneAppDelegate::handleAppleEvent_playSound)},
      {"Dictinit", storeCommand(Dictinit)},
      {"DictsetValue", storeCommand(DictsetValue)},
      {"DictgetList", storeCommand(DictgetList)},
      {"DictgetValue", storeCommand(DictgetValue)},
      {"DictdeleteValue", storeCommand(DictdeleteValue)},
      {"DictdeleteAllValue", storeCommand(DictdeleteAllValue)},
      {"DictallKeys", storeCommand(DictallKeys)},
      {"DictallValues", storeCommand(DictallValues)},
      {"doJavaScript", listCommand([this](const ScriptList& arguments) {
         // Goes through a lambda because the method belongs to webViewWindows_, which the member
         // helper cannot reach; listCommand still converts the parameter to a list.
         return webViewWindows_.handleAppleEvent_doJavaScript(arguments);
       })},
      {"WebViewFindText", listCommand([this](const ScriptList& arguments) {
         return webViewWindows_.handleAppleEvent_WebViewFindText(arguments);
       })},
      {"savePdf",
       [this](const std::optional<Descriptor>& direct) {
         // Saving a PDF receives the raw parameter, unlike the two web view commands above, which
         // get a list.
         return webViewWindows_.handleAppleEvent_savePdf(direct);
       }},
      {"postKeyEvent", inputCommand(&InputSynthesisCommands::handleAppleEvent_postKeyEvent)},
      {"moveMouse", inputCommand(&InputSynthesisCommands::handleAppleEvent_moveMouse)},
      {"mouseClick", inputCommand(&InputSynthesisCommands::handleAppleEvent_mouseClick)},
  };
  // merge moves over only keys that are not in the map yet, so on a duplicate name the entry
  // listed above wins. Without an accessibility service nothing is added, and the element commands
  // are then absent from the map.
  operations.merge(automationCommandOperations());
  return operations;
}

// Regex calls are mostly texts and often sit in loops, so they skip the conversions.
decltype(CommandBinding::textShortcut) KestraneAppDelegate::commandTextShortcut(
    std::string_view command) {
  // A null pointer means that the command has no shortcut. "regex" keeps its entry in
  // commandOperations as well, so a change in its behaviour has to be made on both routes.
  if (command != "regex") return nullptr;
  return regexOfTexts;
}

}  // namespace tarvel
