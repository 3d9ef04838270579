#!/usr/bin/env python3
"""Writes the script corpus of the machine's differential test.

Every script is made from a fixed seed, so running this again gives the same
files. The test (tests/script/corpus_test.cpp) runs each script and compares
what it prints, returns and reports with the .golden file beside it; the
golden files were made by the machine as it stood before its rewrite for
speed (ROTFALL_WRITE_GOLDEN=1 writes them anew).

  python3 tests/script/corpus/generate.py
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

INTS = ["0", "1", "2", "3", "7", "-1", "-7", "13", "100", "65536", "2147483647", "-2147483648"]
FLOATS = ["0.0", "0.5", "1.5", "2.25", "-3.75", "10.0", "1000000.0", "0.1"]
STRINGS = ['""', '"a"', '"12"', '"3.5"', '"abc"', '"-4"', '"x y"', '"0.0000000000000000"']
BINOPS = ["+", "-", "*", "/", "%", "|", "^", "&", "<<", ">>", "<", ">", "<=", ">=", "==", "!=", "&&", "||"]
UNOPS = ["-", "~", "!", "+"]
LOCALS = ["a", "b", "c", "d"]


def atom(r):
    k = r.random()
    if k < 0.3:
        return r.choice(INTS)
    if k < 0.5:
        return r.choice(FLOATS)
    if k < 0.65:
        return r.choice(STRINGS)
    if k < 0.7:
        return "null"
    return r.choice(LOCALS)


def expr(r, depth):
    if depth <= 0 or r.random() < 0.25:
        return atom(r)
    if r.random() < 0.15:
        return r.choice(UNOPS) + "(" + expr(r, depth - 1) + ")"
    return "(" + expr(r, depth - 1) + " " + r.choice(BINOPS) + " " + expr(r, depth - 1) + ")"


def arithmetic(r, index):
    out = ["// Generated: expressions over every literal type and operator."]
    out.append("var G = %s;" % r.choice(INTS))
    for k in range(60):
        out.append("function T%d() {" % k)
        out.append("  var a = %s; var b = %s; var c = %s; var d = %s;" % (r.choice(INTS), r.choice(FLOATS), r.choice(STRINGS), atom(r)))
        if r.random() < 0.3:
            out.append("  a = %s;" % expr(r, 2))
        if r.random() < 0.2:
            out.append("  G = G + a; Show(G);")
        out.append("  return %s;" % expr(r, 3 + index % 2))
        out.append("}")
    # Counted loops over ints and floats, with compound assignment.
    for k in range(8):
        n = r.choice([10, 100, 1000, 2500])
        op = r.choice(["+=", "-=", "*=", "/=", "%="])
        start = r.choice(["1", "1.0", "7", "0.5"])
        rhs = r.choice(["i", "i + 1", "(i % 5) + 1", "0.5", "3"])
        out.append("function L%d() { var s = %s; var i; for (i = 0; i < %d; i++) { s %s %s; if (s > 100000) s = s / 3; } return s; }"
                   % (k, start, n, op, rhs))
        out.append("function T%d() { return L%d(); }" % (60 + k, k))
    return "\n".join(out) + "\n"


def strings(r, index):
    out = ["// Generated: building, comparing and cutting texts."]
    pieces = ['"a"', '"bc"', "i", "(i * 0.5)", '","', "(i % 3)", '""', "1.25"]
    for k in range(20):
        n = r.choice([0, 1, 5, 50, 300])
        body = " + ".join(r.choice(pieces) for _ in range(r.randint(1, 3)))
        form = r.choice(["s = s + %s;", "s += %s;", "s = %s + s;"]) % body
        out.append('function T%d() { var s = %s; var i; for (i = 0; i < %d; i++) { %s } return Left(s, 40) + "|" + Right(s, 40) + "|" + Instr(s, "5"); }'
                   % (k, r.choice(['""', '"x"', "0", "1.5"]), n, form))
    natives = ['Upper(s)', 'Lower(s)', 'Trim("  " + s + " ")', 'Mid(s, 2, 3)', 'Replace(s, "a", "zz")', 'Instr(s, "b")',
               'Lset(s, 6)', 'Rset(s, 6)', 'Int(s)', 'Float(s)', 'String(s)', 'Left(s, 2)', 'Right(s, 2)', 'Hex(Int(s))', 'Bin(7)']
    texts = ['"Hello abc"', '"12.75"', '"  padded "', '"b"', '""', '"-3"', '"aAbB"']
    for k in range(20, 45):
        out.append("function T%d() { var s = %s; return %s; }" % (k, r.choice(texts), r.choice(natives)))
    for k in range(45, 60):
        a, b = r.choice(texts + STRINGS + INTS), r.choice(texts + STRINGS + FLOATS)
        out.append('function T%d() { var x = %s; var y = %s; return "" + (x < y) + (x == y) + (x > y) + (x != y) + (x + y); }' % (k, a, b))
    # Self-append doubles the text.
    out.append('function T60() { var s = "ab"; var i; for (i = 0; i < 6; i++) s = s + s; return s; }')
    out.append('function T61() { var s = "q"; s += s; s += 1; s += 0.5; s += null; return s; }')
    return "\n".join(out) + "\n"


def lists(r, index):
    out = ["// Generated: lists of mixed values, enumeration and the list natives."]
    values = INTS[:6] + FLOATS[:4] + STRINGS[:5] + ["null", "CreateList()"]
    out.append("function ShowList(l) { var s = \"[\"; for (var v; eachin l) { s = s + Kind(v) + \" \"; } Show(s + \"]\"); return CountList(l); }")
    for k in range(30):
        adds = []
        for _ in range(r.randint(0, 8)):
            adds.append("%s(l, %s);" % (r.choice(["ListAddLast", "ListAddLast", "ListAddFirst"]), r.choice(values)))
        ops = r.sample([
            "Show(ListContains(l, %s));" % r.choice(values),
            "Show(ListIndexOf(l, %s));" % r.choice(values),
            "ListRemove(l, %s);" % r.choice(values),
            "ReverseList(l);",
            "var m = ListCopy(l); ListAddLast(m, 99); ShowList(m);",
            "Show(ListIsEmpty(l));",
            "Show(ListFirst(l)); Show(ListLast(l));",
            "Show(ListAtIndex(l, %d));" % r.randint(0, 4),
            "var o = CreateList(); SwapLists(l, o); ShowList(o);",
            "var t = 0; for (var v; eachin l) { t = t + v; v = 5; } Show(t);",
        ], r.randint(1, 4))
        out.append("function T%d() { var l = CreateList(); %s %s return ShowList(l); }" % (k, " ".join(adds), " ".join(ops)))
    out.append("function T30() { var l = CreateList(); var i; for (i = 0; i < 2000; i++) ListAddLast(l, i * 2); var s = 0; for (var v; eachin l) s += v; return s; }")
    out.append("function T31() { var outer = CreateList(); var i; for (i = 0; i < 5; i++) { var inner = CreateList(); ListAddLast(inner, i); ListAddLast(outer, inner); } var s = 0; for (var x; eachin outer) { for (var y; eachin x) s += y; } return s; }")
    out.append("function T32() { var l = CreateList(); ListAddLast(l, 1); ClearList(l); return CountList(l); }")
    out.append("function T33() { var x = 3; for (var y; eachin x) {} return 0; }")
    out.append("function T34() { var x = null; for (var y; eachin x) {} return 0; }")
    return "\n".join(out) + "\n"


def switches(r, index):
    out = ["// Generated: switch over ints, floats and texts with cases of every type."]
    subjects = ["1", "2", "2.5", "2.0", '"2"', '"x"', "0", "-1", "1.99", '"2.5"', "null", '"1"', "3"]
    cases = ["1", "2", "2.5", '"x"', '"2"', "0", "-1", "3.0", '"1"']
    for k in range(50):
        body = []
        for c in r.sample(cases, r.randint(1, 5)):
            tail = r.choice(["", " break;", " break;", " r = r + \"+\";"])
            body.append("case %s: r = r + \"[%s]\";%s" % (c, c.replace('"', "'"), tail))
        if r.random() < 0.6:
            body.append("default: r = r + \"d\";" + r.choice(["", " break;"]))
        subject = r.choice(subjects)
        out.append('function T%d() { var v = %s; var r = ""; switch (v) { %s } return r + "|" + Kind(v); }' % (k, subject, " ".join(body)))
    out.append('function T50() { var i; var r = ""; for (i = 0; i < 6; i++) { switch (i % 4) { case 0: r += "z"; break; case 1: r += "o"; case 2: r += "t"; break; default: r += "-"; } } return r; }')
    out.append('function T51() { var s = 1.5; switch (s) { case 1: return "one"; case 1.5: return "onehalf"; } return "none"; }')
    return "\n".join(out) + "\n"


def recursion(r, index):
    out = ["// Generated: deep and mutual recursion, and the call depth limit."]
    out.append("function Depth(n) { if (n == 0) return 0; return 1 + Depth(n - 1); }")
    out.append("function Even(n) { if (n == 0) return 1; return Odd(n - 1); }")
    out.append("function Odd(n) { if (n == 0) return 0; return Even(n - 1); }")
    out.append("function Fib(n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }")
    out.append("function Ack(m, n) { if (m == 0) return n + 1; if (n == 0) return Ack(m - 1, 1); return Ack(m - 1, Ack(m, n - 1)); }")
    out.append("function Build(n) { if (n == 0) return \"\"; return Build(n - 1) + (n % 10); }")
    out.append("function Sum(l, n) { if (n == 0) return 0; ListAddLast(l, n); return n + Sum(l, n - 1); }")
    out.append("function FloatDown(x) { if (x < 1) return x; return FloatDown(x / 2) + 0.5; }")
    depths = [0, 1, 10, 500, 5000, 19990, 19999, 20000, 25000]
    k = 0
    for d in depths:
        out.append("function T%d() { return Depth(%d); }" % (k, d)); k += 1
    for d in [0, 7, 1001, 8000]:
        out.append("function T%d() { return Even(%d) + \"\" + Odd(%d); }" % (k, d, d)); k += 1
    for n in [0, 1, 10, 18]:
        out.append("function T%d() { return Fib(%d); }" % (k, n)); k += 1
    out.append("function T%d() { return Ack(2, 3); }" % k); k += 1
    out.append("function T%d() { return Build(300); }" % k); k += 1
    out.append("function T%d() { var l = CreateList(); var s = Sum(l, 2000); return s + \"/\" + CountList(l); }" % k); k += 1
    out.append("function T%d() { return FloatDown(1000000.0); }" % k); k += 1
    for _ in range(6):
        a, b = r.randint(0, 20), r.randint(0, 25)
        out.append("function T%d() { return Fib(%d) - Depth(%d * 37); }" % (k, a, b)); k += 1
    return "\n".join(out) + "\n"


def errors(r, index):
    out = ["// Generated: script errors at every depth; each function runs after the last one failed."]
    failing = [
        "var z = 0; return 1 / z;",
        "var z = 0; return 5 % z;",
        "return null - 1;",
        "return \"a\" * 2;",
        "var o = CreateList(); return o < o;",
        "var o = CreateList(); return o >= o;",
        "return -(CreateList());",
        "return ~\"x\";",
        "Undefined%d(1); return 0;",
        "ListAddLast(1); return 0;",
        "CountList(null); return 0;",
        "var l = CreateList(); return ListAtIndex(l, 3);",
        "var x = 3; for (var y; eachin x) {} return 0;",
        "return !CreateList() + (CreateList() & 1);",
        "var s = \"t\"; s -= 1; return s;",
    ]
    k = 0
    for f in failing:
        for depth in [0, 2]:
            body = f % k if "%d" in f else f
            out.append("function Inner%d_%d(n) {" % (k, depth))
            out.append("  if (n > 0) return Inner%d_%d(n - 1) + 1;" % (k, depth))
            out.append("  Show(\"before %d\");" % k)
            out.append("  " + body)
            out.append("}")
            out.append("function T%d() { var r = Inner%d_%d(%d); Show(\"after\"); return r; }" % (k, k, depth, depth))
            k += 1
    out.append("function T%d() { return 1.0 / 0; }" % k); k += 1
    out.append("function T%d() { return 0.0 / 0.0 == 0.0 / 0.0; }" % k); k += 1
    out.append("function T%d() { return -2147483648 / -1; }" % k); k += 1
    return "\n".join(out) + "\n"


def slicing(r, index):
    out = ["// Generated: call-free loops cut into slices by a clock that has always run out."]
    for k in range(6):
        n = r.choice([0, 1, 999, 1000, 1001, 5000, 12345])
        out.append("function S%d() { var s = 0; var i; for (i = 0; i < %d; i++) { s = s + i %% %d; } G = s; }" % (k, n, r.randint(2, 9)))
    out.append("var G = 0;")
    out.append("function T0() { return G; }")
    return "\n".join(out) + "\n"


KINDS = [("slicing", slicing, 1), ("arith", arithmetic, 4), ("strings", strings, 2), ("lists", lists, 2), ("switch", switches, 2),
         ("recursion", recursion, 1), ("errors", errors, 1)]


def main():
    seed = 31
    for name, make, count in KINDS:
        for i in range(count):
            r = random.Random("%d-%s-%d" % (seed, name, i))
            path = os.path.join(HERE, "%s_%d.mc" % (name, i))
            with open(path, "w") as f:
                f.write(make(r, i))


if __name__ == "__main__":
    main()
