function Main()
  local s = 0; local x = 0.0
  for i = 0, 20000000 - 1 do s = s + (i & 15); x = x + 0.5 end
  Emit(s + Int(x))
end
