function Main()
  local s = 0; local t = 1
  for i = 1, 12000000 - 1 do
    s = (s + i * 3 - (i // 7) + i % 11) % 1000003
    t = (t * 5 + i) % 100003
  end
  Emit(s + t)
end
