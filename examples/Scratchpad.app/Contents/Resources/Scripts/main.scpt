-- Scratchpad: a tray item whose menu opens a small notes window. The page calls the
-- script to save and load its text (kept in the script variable store, saved at quit),
-- and a "tarvel:" link in the page clears it.

local resources = ""

function doInit(activeApp, host)
  resources = host.resourcesFolderPath or ""
  return {
    menuBarItemTitle = "Pad",
    menuItemList = {"Open Scratchpad", "---tag 1"},
    autoAddQuitMenuItem = 1,
    eventList = {"selectmenuitem", "windowwillclose"},
    saveDict = 1,
  }
end

function doSelectMenuItem(title, tag)
  if tag ~= 1 then return end
  return {webViewWindow = {
    name = "pad", title = "Scratchpad",
    url = resources .. "pad.html",
    styleList = {"titled", "closable", "resizable"},
    level = "floating",
    initialWidth = 420, initialHeight = 300, initialX = "cursor", initialY = "cursor",
    frameAutosaveName = "Scratchpad",
    activate = 1,
  }}
end

function doHandlerFromJavaScriptSave(text)
  tarvel.DictsetValue{"pad", "text", text}
  return {result = "Saved " .. utf8.len(text) .. " characters"}
end

function doHandlerFromJavaScriptLoad()
  return {result = tarvel.DictgetValue{"pad", "text"}}
end

function doURLclear(query)
  tarvel.DictsetValue{"pad", "text", ""}
  return {webViewWindow = {name = "pad",
                           javaScript = "document.getElementById('text').value = ''; 'cleared'"}}
end

function doWindowWillClose(name)
  tarvel.NSLog("Scratchpad closed; its text is kept")
end
