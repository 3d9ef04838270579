G = 3
Half = 0.5
function F0() return 1 end
function F1(a) return a end
function F2(a, b) return a + b end
function F3(a, b, c) return a + b - c end
function F4(a, b, c, d) return a + b + c - d end
function F5(a, b, c, d, e) return a + b + c + d - e end
function F6(a, b, c, d, e, f) return a + b + c + d + e - f end
function Main()
  local s = 0; local h = 0.0; local l = 2
  for i = 0, 1000000 - 1 do
    s = s + F0() + F1(i) + F1(7) + F2(i, 1) + F2(l, G) + F3(i, 2, G) + F3(l, -1, 4)
    s = s + F4(1, 2, 3, 4) + F4(i, l, G, 1) + F5(i, 1, l, G, 5) + F6(1, 2, 3, 4, 5, 6) + F6(i, l, G, i, 1, 2)
    h = F2(h * 0.5, Half) + F3(1.5, i, l) - F4(Half, 0.25, G, i)
    s = s % 1000000
  end
  Emit(s + Int(h))
end
