/*
 * Holds the fixed list of commands as plain data. Each row ties an event class and an event ID to
 * an operation name and to the form in which that operation takes its direct parameter. The names
 * agree with the handler methods: "setUIElement" stands for handleAppleEvent_setUIElement. Adding
 * a command means adding a row here as well as the operation it names.
 */
#include "commands/CommandTable.h"

namespace tarvel {

// The table is built on the first call and shared by later ones; the language makes that first
// construction happen once even when threads call together.
const std::vector<CommandRow>& commandTable() {
  using P = ParameterForm;
  // The class and ID identify a command together, as the same ID recurs: "GetV" under "UIEl" reads
  // the target element, under "AXEl" the notification element. The dispatcher keeps one operation
  // per pair, so a pair belongs in one row. Codes are case-sensitive, which is why "TrVl" and
  // "TRVL" have rows of their own for the same operations; a change to one of them has to be made
  // to the other. Shorter codes are filled up to four characters with underscores, as in "JS__".
  static const std::vector<CommandRow> rows = {
      {fourCharCode("GURL"), fourCharCode("GURL"), "getURL", P::Text},
      {fourCharCode("Debu"), fourCharCode("gLog"), "NSLog", P::AnyValue},
      {fourCharCode("Post"), fourCharCode("Noti"), "postNotification", P::Record},
      {fourCharCode("Cmd_"), fourCharCode("Run_"), "doCommand", P::Record},
      {fourCharCode("Cmd_"), fourCharCode("Quit"), "terminateCommand", P::AnyValue},
      {fourCharCode("WebV"), fourCharCode("JS__"), "doJavaScript", P::List},
      {fourCharCode("WebV"), fourCharCode("Find"), "WebViewFindText", P::List},
      {fourCharCode("Play"), fourCharCode("Snd_"), "playSound", P::Record},
      {fourCharCode("Info"), fourCharCode("AApp"), "activeAppInfoDic", P::None},
      {fourCharCode("Info"), fourCharCode("TApp"), "currentAppInfoDic", P::None},
      {fourCharCode("TrVl"), fourCharCode("RunH"), "runHandler", P::Record},
      {fourCharCode("TRVL"), fourCharCode("RunH"), "runHandler", P::Record},
      {fourCharCode("TrVl"), fourCharCode("Hndl"), "handleResult", P::Record},
      {fourCharCode("TRVL"), fourCharCode("Hndl"), "handleResult", P::Record},
      {fourCharCode("Post"), fourCharCode("KeyE"), "postKeyEvent", P::Record},
      {fourCharCode("Post"), fourCharCode("Move"), "moveMouse", P::List},
      {fourCharCode("Post"), fourCharCode("Clck"), "mouseClick", P::Record},
      {fourCharCode("Text"), fourCharCode("Regx"), "regex", P::List},
      {fourCharCode("Text"), fourCharCode("Util"), "textUtil", P::List},
      {fourCharCode("Text"), fourCharCode("URL_"), "textURL", P::List},
      {fourCharCode("Text"), fourCharCode("Path"), "textPath", P::List},
      {fourCharCode("Dict"), fourCharCode("List"), "DictHandleList", P::List},
      {fourCharCode("Dict"), fourCharCode("Dict"), "DictHandleDict", P::List},
      {fourCharCode("Dict"), fourCharCode("Num_"), "DictHandleNumber", P::List},
      {fourCharCode("Dict"), fourCharCode("Text"), "DictHandleText", P::List},
      {fourCharCode("Dict"), fourCharCode("Init"), "Dictinit", P::None},
      {fourCharCode("Dict"), fourCharCode("SetV"), "DictsetValue", P::List},
      {fourCharCode("Dict"), fourCharCode("GetL"), "DictgetList", P::List},
      {fourCharCode("Dict"), fourCharCode("GetV"), "DictgetValue", P::List},
      {fourCharCode("Dict"), fourCharCode("DelV"), "DictdeleteValue", P::List},
      {fourCharCode("Dict"), fourCharCode("DelA"), "DictdeleteAllValue", P::List},
      {fourCharCode("Dict"), fourCharCode("AKey"), "DictallKeys", P::List},
      {fourCharCode("Hndl"), fourCharCode("List"), "ListHandle", P::List},
      {fourCharCode("Hndl"), fourCharCode("Dict"), "DictHandle", P::List},
      {fourCharCode("Dict"), fourCharCode("AVal"), "DictallValues", P::List},
      {fourCharCode("AXEl"), fourCharCode("GetV"), "getHadleAXNotificationElementRefValue",
       P::List},
      {fourCharCode("AXEl"), fourCharCode("SetV"), "setHadleAXNotificationElementRefValue",
       P::List},
      {fourCharCode("UIEl"), fourCharCode("SetE"), "setUIElement", P::List},
      {fourCharCode("UIEl"), fourCharCode("AXEl"), "AXELToUIEl", P::None},
      {fourCharCode("UIEl"), fourCharCode("Save"), "UIElSave", P::List},
      {fourCharCode("UIEl"), fourCharCode("Load"), "UIElLoad", P::List},
      {fourCharCode("UIEl"), fourCharCode("SetV"), "setUIElementValue", P::List},
      {fourCharCode("UIEl"), fourCharCode("GetV"), "getUIElementValue", P::List},
      {fourCharCode("UIEl"), fourCharCode("Find"), "UIElFind", P::List},
      {fourCharCode("UIEl"), fourCharCode("PAct"), "UIElPerformAction", P::List},
      {fourCharCode("VSPN"), fourCharCode("sPDF"), "savePdf", P::List},
      {fourCharCode("VSPN"), fourCharCode("Medi"), "setMedia", P::None},
  };
  // The reference stays valid until the program's static objects are destroyed, so callers need no
  // copy.
  return rows;
}

}  // namespace tarvel
