function Main()
  local l = {}
  for i = 0, 2000000 - 1 do l[#l + 1] = i * 2 end
  local s = 0
  for r = 0, 9 do
    for _, v in ipairs(l) do s = (s + v) % 1000003 end
  end
  local f = {}
  for i = 0, 200000 - 1 do f[#f + 1] = i * 0.5 end
  local x = 0.0
  for _, w in ipairs(f) do x = x + w end
  Emit(s + #l + Int(x / 1000.0))
end
