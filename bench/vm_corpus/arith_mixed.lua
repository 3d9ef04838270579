function Main()
  local x = 0.0; local y = 1.5; local z = 0.0; local w = 0.0; local c = 0
  for i = 0, 4000000 - 1 do
    x = x + i
    y = i * 0.5 - y
    z = z + i / 4.0
    w = (i % 7) + 0.25 * math.fmod(w, 3.5)
    if i + 0.5 > x then c = c + 1 end
  end
  local k = 0; local f = 2.0
  for i = 1, 2000000 - 1 do
    k = k + (i % 5)
    f = f * 1.0000001 + i - i / 2.0 - f / i
  end
  Emit(Int(x / 2000000.0) + Int(y) + Int(z / 2000000.0) + Int(w * 100) + c + k + Int(f / 2000000.0))
end
