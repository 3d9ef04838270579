-- Lua builds text in a table and joins it once.
function Main()
  local p = {}
  for i = 0, 262144 - 1 do p[#p + 1] = "x" end
  local s = table.concat(p)
  local q = {}
  for i = 0, 131072 - 1 do q[#q + 1] = "ab"; q[#q + 1] = tostring(i % 10) end
  local t = table.concat(q)
  Emit(#s + #t)
end
