function Main()
  local s = 0; local x = 0.0; local i = 0
  while i < 20000000 do s = s + (i & 15); x = x + 0.5; i = i + 1 end
  Emit(s + Int(x))
end
