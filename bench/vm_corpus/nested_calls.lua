function Add3(a, b, c) return a + b + c end
function Step(x) return Add3(x, 1, -1) + 1 end
function Main()
  local x = 0
  for i = 0, 6000000 - 1 do x = Step(x) end
  Emit(x)
end
