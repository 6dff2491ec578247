// The page bridge: page script calling handlers, navigations and in-page URLs put to the
// script, finished loads, on-load JavaScript and its results, and the two commands that
// script a page.
#include <algorithm>
#include <cmath>
#include <memory>

#include "commands/text/QueryComponents.h"
#include "values/Description.h"
#include "values/NumberReading.h"
#include "webview/PageValues.h"
#include "webview/WebViewWindows.h"
#include "webview/WindowRecordReading.h"

namespace tarvel {

using platform::NavigationDecision;

namespace {

// Empty pieces are kept, so there is one piece more than there are separators: "a::b" gives "a",
// "" and "b". Even an empty text gives one piece, which lets callers use the first without a
// check.
std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    pieces.push_back(text.substr(start, at - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

bool hasPrefix(const std::string& lowered, const char* prefix) {
  return lowered.rfind(prefix, 0) == 0;
}

// The first value of a query key, as text.
const std::string* firstQueryValue(const ScriptRecord& query, const char* key) {
  // The pointer returned leads into the query record, so that record must outlive it unchanged.
  const ScriptValue* values = query.find(key);
  if (!values || !values->isList() || values->list().empty()) return nullptr;
  const ScriptValue& first = values->list().front();
  return first.isText() ? &first.text() : nullptr;
}

std::string asciiLowercase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

bool WebViewWindows::isBusy(WebViewId id) const {
  // An entry exists only while its depth is above zero, since pageCallReturned() removes it at
  // zero; its presence is the whole answer.
  return busyDepth_.count(id) > 0;
}

void WebViewWindows::whenNotBusy(WebViewId id, std::function<void()> work) {
  if (isBusy(id))
    afterCall_[id].push_back(std::move(work));
  else
    work();
}

// Each call must be matched by one pageCallReturned() for the same view, also when the value is
// unreadable, because the depth has been raised by then. Otherwise the view stays busy and its
// queued work never runs.
std::string WebViewWindows::runHandler(WebViewId id, const std::string& name,
                                       const std::string& valueJson) {
  // The page's script waits from here until the platform reports that it has its answer.
  ++busyDepth_[id];
  // An empty value and a JSON null both call the handler with no argument at all.
  ScriptList arguments;
  bool readable = true;
  if (!valueJson.empty()) {
    std::optional<ScriptValue> value = scriptValueFromPageJson(valueJson);
    if (!value)
      readable = false;
    else if (!value->isNull())
      arguments.push_back(std::move(*value));
  }
  // A value the host cannot read (not JSON, nested too deep) runs nothing.
  if (!readable) return "null";
  // The page's name becomes the end of the handler name: "save" runs
  // "dohandlerfromjavascriptsave".
  c_.runHandler("dohandlerfromjavascript" + name, arguments);
  const std::optional<ScriptValue>& result = c_.handlerResult();
  return result ? pageJsonFromScriptValue(*result) : "null";
}

void WebViewWindows::pageCallReturned(WebViewId id) {
  auto it = busyDepth_.find(id);
  if (it == busyDepth_.end()) return;
  // Calls can nest, so with a depth of 2 the first return only lowers it to 1 and the queue keeps
  // waiting.
  if (--it->second > 0) return;
  busyDepth_.erase(it);
  auto waiting = afterCall_.find(id);
  if (waiting == afterCall_.end()) return;
  // The queue is taken out of the map before any step runs: a step may end up in whenNotBusy() and
  // change the map, which must not disturb this loop. Steps run in the order they were queued.
  std::deque<std::function<void()>> work = std::move(waiting->second);
  afterCall_.erase(waiting);
  for (auto& step : work) step();
}

NavigationDecision WebViewWindows::decidePolicyForNavigationAction(WebViewId id,
                                                                   const std::string& url) {
  if (url != "about:blank" && c_.isDoEvent && c_.isDoEvent("webviewnavigationaction") &&
      c_.navigationActionResultDic) {
    // A verdict left from an earlier navigation to this URL must not count, so only what the
    // handler stores during this run is read.
    c_.navigationActionResultDic->erase(url);
    c_.runHandler("dowebviewnavigationaction", {ScriptValue(url)});
    if (const ScriptValue* verdict = c_.navigationActionResultDic->find(url)) {
      std::optional<std::int64_t> action = readInteger(*verdict);
      // Only a readable 0 refuses. No verdict, an unreadable one or another number passes the URL
      // on to handleURL().
      if (action && *action == 0) return NavigationDecision::Refuse;
      c_.navigationActionResultDic->erase(url);
    }
  }
  return handleURL(url, id) ? NavigationDecision::TakeOver : NavigationDecision::Load;
}

bool WebViewWindows::willSendRequest(WebViewId id, const std::string& url) {
  // False stops the request, because handleURL() has then dealt with the URL itself.
  return !handleURL(url, id);
}

bool WebViewWindows::handleURL(const std::string& url, WebViewId id) {
  // The first 16 characters cover the longest prefix tested below and spare lower-casing a long
  // URL. Handlers still get the URL in its own letter case.
  const std::string lowered = asciiLowercase(url.substr(0, 16));
  if (hasPrefix(lowered, "file:")) {
    if (!c_.isDoEvent || !c_.isDoEvent("fileurl")) return false;
    c_.runHandler("dofileurl", {ScriptValue(url)});
    // A script without the handler has just had the event disabled: the load goes on.
    return c_.isDoEvent("fileurl");
  }
  if (hasPrefix(lowered, "rawtrvl:")) {
    c_.runHandler("doRawURL", {ScriptValue(url)});
    return true;
  }
  if (hasPrefix(lowered, "findtext:")) {
    findText(url, id);
    return true;
  }
  if (hasPrefix(lowered, "tarvel:") || hasPrefix(lowered, "trvl:")) {
    openInPageUrl(url);
    return true;
  }
  return false;
}

void WebViewWindows::findText(const std::string& url, WebViewId id) {
  const std::vector<std::string> pieces = splitAt(url, ':');
  // Exactly one colon and one question mark are accepted. "findtext:x?word=cat&wrap=1" leaves
  // "word=cat&wrap=1" as the query; a raw colon inside the searched word makes three pieces, and
  // the link does nothing.
  if (pieces.size() != 2) return;
  const std::vector<std::string> parts = splitAt(pieces[1], '?');
  if (parts.size() != 2) return;
  const ScriptRecord query = dictionaryFromQueryComponents(parts[1]);
  if (c_.log) c_.log("queryComponents = " + describe(ScriptValue(query)));
  const std::string* word = firstQueryValue(query, "word");
  if (!word) return;
  // Options missing from the query keep the defaults of FindOptions.
  platform::FindOptions options;
  if (const std::string* text = firstQueryValue(query, "direction"))
    options.forward = textBoolValue(*text);
  if (const std::string* text = firstQueryValue(query, "caseSensitive"))
    options.caseSensitive = textBoolValue(*text);
  if (const std::string* text = firstQueryValue(query, "wrap")) options.wrap = textBoolValue(*text);
  // A page waiting for a handler cannot search; the link is swallowed.
  if (isBusy(id)) return;
  c_.webViews->searchFor(id, *word, options);
}

void WebViewWindows::openInPageUrl(const std::string& url) {
  const std::vector<std::string> pieces = splitAt(url, ':');
  if (pieces.size() != 2) return;
  const std::vector<std::string> parts = splitAt(pieces[1], '?');
  // "tarvel:open?a=1" runs "doURLopen" with the query's record. With no question mark, or more
  // than one, the record starts empty.
  ScriptRecord record =
      parts.size() == 2 ? dictionaryFromQueryComponents(parts[1]) : ScriptRecord();
  // Set after the query is read, so a query key of the same name cannot replace the real URL.
  record.set("rawURL", ScriptValue(url));
  c_.runHandler("doURL" + parts[0], {ScriptValue(std::move(record))});
}

void WebViewWindows::later(double seconds, std::function<void()> work) {
  if (!c_.runLoop) return;
  // An infinite delay also becomes 0 and fires at once; it is not cut to a day.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // A day at most: a timer far beyond that would never fire anyway.
  seconds = std::min(seconds, 86400.0);
  // The callback needs the timer's id, which is known only after addTimer() returns, so both sides
  // share a cell that is filled afterwards.
  auto timer = std::make_shared<platform::RunLoop::TimerId>(0);
  *timer = c_.runLoop->addTimer(seconds, false, [this, timer, work = std::move(work)] {
    // The id leaves the list before the work runs, so timers_ holds only timers that have yet to
    // fire.
    timers_.erase(std::remove(timers_.begin(), timers_.end(), *timer), timers_.end());
    work();
  });
  timers_.push_back(*timer);
}

void WebViewWindows::didFinishLoadForFrame(WebViewId id) {
  const Window* window = windowWithId(id);
  if (!window) return;
  // The name is copied because the window may be gone by the time a timer fires.
  const std::string name = window->name;
  // The script and the event below get separate timers, so their delays alone decide which comes
  // first.
  if (nameToJavaScriptDic.count(name)) {
    double delay = 0.5;
    if (auto it = nameToJavaScriptDelayDic.find(name); it != nameToJavaScriptDelayDic.end())
      delay = static_cast<float>(readReal(it->second).value_or(0.5));
    later(delay, [this, name, id] { doJavaScriptResult(name, id); });
  }
  if (c_.isDoEvent && c_.isDoEvent("didfinishloadforframe")) {
    const double delay = c_.didFinishLoadForFrameDelay ? *c_.didFinishLoadForFrameDelay : 0.5;
    later(delay, [this, name] { c_.runHandler("dodidfinishloadforframe", {ScriptValue(name)}); });
  }
}

void WebViewWindows::doJavaScriptResult(const std::string& name, WebViewId id) {
  // The timer may fire while the page waits for a handler; the evaluation is then queued until
  // that call has returned.
  whenNotBusy(id, [this, name, id] {
    std::optional<std::string> result;
    // Two loads ending within the delay start two timers. The first uses up the script, and the
    // second finds none and reports nothing.
    if (auto it = nameToJavaScriptDic.find(name); it != nameToJavaScriptDic.end()) {
      const std::string script = it->second;
      result = c_.webViews->evaluateJavaScript(id, script);
    }
    // A script runs for one load only. It is removed before the result handler is called, so a new
    // script which that handler registers under the same name survives.
    nameToJavaScriptDic.erase(name);
    nameToJavaScriptDelayDic.erase(name);
    doJavaScriptResult(result, name);
  });
}

void WebViewWindows::runJavaScriptNow(WebViewId id, const std::string& name,
                                      const std::string& script) {
  doJavaScriptResult(c_.webViews->evaluateJavaScript(id, script), name);
}

void WebViewWindows::doJavaScriptResult(const std::optional<std::string>& result,
                                        const std::string& name) {
  if (!c_.isDoEvent || !c_.isDoEvent("javascriptresult")) return;
  // The handler suffix is not removed with the script and serves later results too. A suffix of
  // "Title" runs "dojavascriptresultTitle"; with none the plain name is used.
  auto suffix = nameToJavaScriptHandlerDic.find(name);
  // A failed evaluation and an empty result both run no handler.
  if (!result || result->empty()) return;
  c_.runHandler("dojavascriptresult" +
                    (suffix == nameToJavaScriptHandlerDic.end() ? std::string() : suffix->second),
                {ScriptValue(name), ScriptValue(*result)});
}

namespace {
// The window name and the text of a two-item command parameter; none when either is
// missing or not a text.
std::optional<std::pair<std::string, std::string>> nameAndText(const ScriptList& arguments) {
  if (arguments.size() < 2 || !arguments[0].isText() || !arguments[1].isText()) return std::nullopt;
  return std::make_pair(arguments[0].text(), arguments[1].text());
}
}  // namespace

std::optional<ScriptValue> WebViewWindows::handleAppleEvent_doJavaScript(
    const ScriptList& arguments) {
  auto request = nameAndText(arguments);
  if (!request || !c_.webViews) return ScriptValue::missing();
  std::optional<WebViewId> id = getWebViewWithURL(request->first);
  // A page that waits for a handler cannot run script until that handler has returned.
  if (!id || isBusy(*id)) return ScriptValue::missing();
  std::optional<std::string> result = c_.webViews->evaluateJavaScript(*id, request->second);
  if (!result) return ScriptValue::missing();
  // Unlike the result event, the command hands back an empty result as an empty text, distinct
  // from the missing value of a failure.
  return ScriptValue(*result);
}

std::optional<ScriptValue> WebViewWindows::handleAppleEvent_WebViewFindText(
    const ScriptList& arguments) {
  auto request = nameAndText(arguments);
  if (!request || !c_.webViews) return ScriptValue::missing();
  std::optional<WebViewId> id = getWebViewWithURL(request->first);
  if (!id || isBusy(*id)) return ScriptValue::missing();
  // The command searches with default options. It answers 1 or 0 for found or not, and the missing
  // value when no search took place.
  const bool found = c_.webViews->searchFor(*id, request->second, platform::FindOptions{});
  return ScriptValue::int32(found ? 1 : 0);
}

}  // namespace tarvel
