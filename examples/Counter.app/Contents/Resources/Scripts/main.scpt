-- Counter: counts idle ticks in a persistent property, remembers the launch count in the
-- store, and logs what it does.

properties = properties or {}
properties.ticks = properties.ticks or 0

function doInit(activeApp, host)
  local launches = tarvel.DictgetValue{"counter", "launches", 0} + 1
  tarvel.DictsetValue{"counter", "launches", launches}
  tarvel.NSLog("Counter launched " .. launches .. " time(s), " .. properties.ticks .. " tick(s) so far")
  return {idleSec = 1, saveDict = 1}
end

function doIdle(activeApp, host)
  properties.ticks = properties.ticks + 1
  tarvel.NSLog("tick " .. properties.ticks .. ", pointer at " .. activeApp.cursorX .. "," .. activeApp.cursorY)
  return {menuBarItemTitle = "Ticks: " .. properties.ticks}
end

function doClickMenuBarItem(activeApp, host)
  tarvel.NSLog("clicked after " .. properties.ticks .. " tick(s)")
end

function doQuit(activeApp, host)
  tarvel.NSLog("Counter quits after " .. properties.ticks .. " tick(s)")
end
