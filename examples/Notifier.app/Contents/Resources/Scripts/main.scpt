-- Notifier: reminders as desktop notices, with a chime.
--   The menu sets a reminder; when it is due a notice shows, and clicking it (or its
--   "Again" button) sets the same reminder once more.
--   notifier:remind?sec=N&text=T (xdg-open, gio open) sets a reminder from outside;
--   files opened with the applet are announced in a notice.
properties = properties or {}
properties.shown = properties.shown or 0

local function menu()
  return {"Remind me in 10 seconds", "Remind me in 1 minute", "---separatorItem",
          "Play the chime", "Stop the chime"}
end

local function remind(seconds, text)
  return {doAfterSec = {handler = "Remind", sec = seconds,
                        userinfo = {sec = seconds, text = text}},
          menuBarItemTitle = "⏰ " .. seconds .. " s"}
end

function doInit()
  return {menuBarItemTitle = "⏰", menuItemList = menu(), autoAddQuitMenuItem = 1}
end

function doSelectMenuItem(title)
  if title == "Remind me in 10 seconds" then return remind(10, "10 seconds are up") end
  if title == "Remind me in 1 minute" then return remind(60, "A minute is up") end
  if title == "Play the chime" then tarvel.playSound{sound = "chime", loops = 1} end
  if title == "Stop the chime" then tarvel.playSound{sound = "chime", command = "stop"} end
end

function doAfterSecRemind(reminder)
  properties.shown = properties.shown + 1
  tarvel.postNotification{title = "Reminder", informativeText = reminder.text,
                          actionButtonTitle = "Again", otherButtonTitle = "Done",
                          soundName = "", handler = "Again",
                          sec = reminder.sec, text = reminder.text}
  tarvel.playSound{sound = "chime"}
  return {menuBarItemTitle = "⏰ " .. properties.shown}
end

-- A click on the notice or its "Again" button: the same reminder once more.
function doNotificationAgain(notice)
  return remind(notice.sec, notice.text)
end

function doOpenURL(url)
  local parsed = tarvel.textURL{"parseURL", url}
  local query = type(parsed) == "table" and type(parsed.queryRecord) == "table"
                and parsed.queryRecord or {}
  local sec = tonumber(query.sec and query.sec[1]) or 10
  local text = query.text and query.text[1] or "Reminder from " .. url
  return remind(sec, text)
end

function doOpenFile(paths)
  tarvel.postNotification{title = "Opened with Notifier", informativeText = #paths .. " file(s)",
                          openFile = paths[1]}
end
