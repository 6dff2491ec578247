-- TrayClock: a menu-bar clock. The title shows the time and is updated from the idle
-- timer; the menu has a submenu of formats (the chosen one checked), items with tags,
-- an image, a disabled line and the standard items; a right click shows a context menu
-- at the pointer.

properties = properties or {}
properties.format = properties.format or "%H:%M"

local formats = {
  {title = "24 hours", pattern = "%H:%M", tag = 1},
  {title = "24 hours with seconds", pattern = "%H:%M:%S", tag = 2},
  {title = "12 hours", pattern = "%I:%M %p", tag = 3},
}

local resources = ""

local function menuLines()
  local lines = {
    "---imageMaxWidth 16",
    "---imageMaxHeight 16",
    "Today: " .. os.date("%A %d %B"),
    "---image " .. resources .. "clock.svg",
    "---disable",
    "---separatorItem",
    "Format",
    "---submenu",
  }
  for _, format in ipairs(formats) do
    lines[#lines + 1] = format.title
    lines[#lines + 1] = "---tag " .. format.tag
    if format.pattern == properties.format then lines[#lines + 1] = "---state on" end
  end
  lines[#lines + 1] = "---end submenu"
  lines[#lines + 1] = "Copy time"
  lines[#lines + 1] = "---tag 10"
  return lines
end

local function face()
  return {
    menuBarItemTitle = os.date(properties.format),
    menuBarItemToolTip = os.date("%c"),
    menuItemList = menuLines(),
  }
end

function doInit(activeApp, host)
  resources = host.resourcesFolderPath or ""
  local record = face()
  record.menuBarItemImage = resources .. "clock.svg"
  record.menuBarItemImageMaxHeight = 18
  record.idleSec = 1
  record.autoAddQuitMenuItem = 1
  record.autoAddVersionMenuItem = 1
  record.autoAddVersionMenuItemMenuType = {"Menu"}
  record.autoAddLaunchAutomaticallyOnLoginMenuItem = 1
  record.autoAddLaunchAutomaticallyOnLoginMenuItemMenuType = {"Menu"}
  record.eventList = {"selectmenuitem", "rightclickmenubaritem", "menudidclose"}
  return record
end

-- Every second: the new time as the title. The menu lines only change with the day or
-- the format, so most ticks find the menu in the cache.
function doIdle(activeApp, host)
  return face()
end

function doSelectMenuItem(title, tag, activeApp, host)
  for _, format in ipairs(formats) do
    if format.tag == tag then properties.format = format.pattern end
  end
  if tag == 10 then tarvel.NSLog("the time is " .. os.date(properties.format)) end
  return face()
end

function doRightClickMenuBarItem(activeApp, host)
  return {contextMenuItemList = {
    "---contextMenuPositionX cursor",
    "---contextMenuPositionY cursor",
    "Copy time",
    "---tag 10",
  }}
end

function doMenuDidClose(activeApp, host)
end
