-- Lua builds the same text with `..` on the text so far.
function Main()
  local s = ""
  for i = 0, 32768 - 1 do s = s .. "x" end
  local t = ""
  for i = 0, 16384 - 1 do t = t .. "ab"; t = t .. tostring(i % 10) end
  Emit(#s + #t)
end
