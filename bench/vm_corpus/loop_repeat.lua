function Main()
  local s = 0; local x = 0.0; local i = 0
  repeat s = s + (i & 15); x = x + 0.5; i = i + 1 until not (i < 20000000)
  Emit(s + Int(x))
end
