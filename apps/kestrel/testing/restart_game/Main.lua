-- The entry point of the tests' restart game (see Logic/Game.lua).
function Main()
  Kestrel.AppConst.EnableLog = true
end
