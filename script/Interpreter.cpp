// The instruction loop of a script thread and the meaning of every opcode.
#include "script/Interpreter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "platform/Clock.h"
#include "script/ScriptIO.h"
#include "script/ScriptList.h"
#include "script/VirtualMachine.h"

// ---------------------------------------------------------------------------
// Decoding

namespace {

bool IsReg(const TRuntimeValuePtr& v) { return v && v->DataType == TDataType::Register && v->Register >= 0 && v->Register < SCRIPT_REGISTER_COUNT; }

bool IsArith(uint8_t op) {
  switch (static_cast<TOpCode>(op)) {
    case TOpCode::ADD: case TOpCode::SUB: case TOpCode::MUL: case TOpCode::DIV: case TOpCode::MOD:
    case TOpCode::BIT_OR: case TOpCode::BIT_XOR: case TOpCode::BIT_AND: case TOpCode::BIT_SHL: case TOpCode::BIT_SHR:
      return true;
    default: return false;
  }
}

bool IsRelation(uint8_t op) { return op >= static_cast<uint8_t>(TOpCode::IS_EQ) && op <= static_cast<uint8_t>(TOpCode::IS_NE); }

// Marks the ADD of `s = s + x + y ...` that may append to the variable's
// text in place: LOAD rA,[s]; PUSH rA; then straight-line code for x (null
// too), the POP rY of s's text and ADD rY,rX, then only appends of loaded values
// (PUSH rY; LOADx; MOV; POP rY; ADD rY,rX) and the assignment back into s
// (PUSH rY; LOAD rZ,[s]; POP rW; MOV rZ,rW; STORE rZ,[s]). Of `s += x` too:
// LOAD rY,[s]; POP rX; ADD rY,rX; STORE rY,[s]. From that ADD on nothing
// can fail, yield or read s, so the slot may let go of its text while the
// run completes. The shapes are read from the plain instructions, whatever
// superinstructions cover them: the ADD itself is marked, and the head of
// the superinstruction that ends with it (OP_BINARY, OP_CONST_BINARY,
// OP_PUSH_CONST_BINARY), whichever of them runs it.
void MarkAppends(std::vector<TCode>& code, const std::vector<bool>& target) {
  const size_t n = code.size();
  auto plain = [&](size_t k, TOpCode op) { return k < n && code[k].Plain == static_cast<uint8_t>(op); };
  auto isLoad = [&](size_t k, int32_t s) {
    return plain(k, TOpCode::LOAD_STR) || plain(k, TOpCode::LOAD_INT) || plain(k, TOpCode::LOAD_FLOAT) ||
           (plain(k, TOpCode::LOAD) && code[k].S != s);
  };
  // POP rY; ADD rY,rX from k on (x another register), nothing jumping into it.
  auto isAdd = [&](size_t k, uint8_t y) {
    return k + 1 < n && plain(k, TOpCode::POP) && plain(k + 1, TOpCode::ADD) && code[k].A == y && code[k + 1].A == y &&
           code[k + 1].B != y && !target[k] && !target[k + 1];
  };
  auto mark = [&](size_t add, size_t end, int32_t s) {
    code[add].AppendRun = static_cast<uint16_t>(end - add);
    code[add].AppendSlot = s;
    // The superinstruction that ends with the ADD, for when it runs whole.
    for (size_t back = 2; back <= 4 && back <= add; ++back) {
      TCode& h = code[add - back];
      const bool ends = (back == 2 && h.Op == OP_BINARY) || (back == 3 && h.Op == OP_CONST_BINARY) ||
                        (back == 4 && h.Op == OP_PUSH_CONST_BINARY);
      if (!ends) continue;
      h.AppendRun = static_cast<uint16_t>(end - (add - back));
      h.AppendSlot = s;
    }
  };
  for (size_t i = 0; i + 3 < n; ++i) {
    // `s += x`
    if (plain(i, TOpCode::LOAD) && plain(i + 1, TOpCode::POP) && plain(i + 2, TOpCode::ADD) && plain(i + 3, TOpCode::STORE) &&
        !target[i + 1] && !target[i + 2] && !target[i + 3]) {
      const uint8_t y = code[i].A, x = code[i + 1].A;
      if (x != y && code[i + 2].A == y && code[i + 2].B == x && code[i + 3].A == y && code[i + 3].S == code[i].S) {
        mark(i + 2, i + 4, code[i].S);
        continue;
      }
    }
    if (!(plain(i, TOpCode::LOAD) && plain(i + 1, TOpCode::PUSH) && code[i + 1].A == code[i].A && !target[i + 1])) continue;
    const int32_t s = code[i].S;
    // x: straight-line code without calls or jumps; find the POP of s.
    size_t k = i + 2;
    int depth = 0;
    for (; k < n && !target[k]; ++k) {
      const uint8_t op = code[k].Plain;
      if (op == static_cast<uint8_t>(TOpCode::PUSH) || op == static_cast<uint8_t>(TOpCode::PUSH_NULL)) {
        ++depth;
      } else if (op == static_cast<uint8_t>(TOpCode::POP)) {
        if (--depth < 0) break;
      } else if (!(plain(k, TOpCode::LOAD) || plain(k, TOpCode::LOAD_STR) || plain(k, TOpCode::LOAD_INT) ||
                   plain(k, TOpCode::LOAD_FLOAT) || plain(k, TOpCode::MOV) || IsArith(op) ||
                   IsRelation(op) || plain(k, TOpCode::NULLIFY) || plain(k, TOpCode::INC) || plain(k, TOpCode::DEC) ||
                   plain(k, TOpCode::NEG) || plain(k, TOpCode::ABS) || plain(k, TOpCode::BIT_NOT) ||
                   plain(k, TOpCode::LOG_NOT))) {
        break;
      }
    }
    if (k >= n || depth >= 0 || k < i + 3) continue;
    const uint8_t y = code[k].A;
    if (!isAdd(k, y)) continue;
    const size_t add = k + 1;
    // The appends after it (PUSH rY; LOADx rY; MOV rX,rY; POP rY; ADD rY,rX), then the store.
    size_t e = add + 1;
    while (e + 4 < n && plain(e, TOpCode::PUSH) && code[e].A == y && !target[e] && isLoad(e + 1, s) && !target[e + 1] &&
           code[e + 1].A == y && plain(e + 2, TOpCode::MOV) && !target[e + 2] && isAdd(e + 3, y) && code[e + 4].B == code[e + 2].A)
      e += 5;
    if (e + 4 < n && plain(e, TOpCode::PUSH) && code[e].A == y && !target[e] && plain(e + 1, TOpCode::LOAD) && code[e + 1].S == s &&
        plain(e + 2, TOpCode::POP) && plain(e + 3, TOpCode::MOV) && code[e + 3].A == code[e + 1].A && code[e + 3].B == code[e + 2].A &&
        plain(e + 4, TOpCode::STORE) && code[e + 4].A == code[e + 1].A && code[e + 4].S == s && !target[e + 1] && !target[e + 2] &&
        !target[e + 3] && !target[e + 4] && e + 5 - add < 1000)
      mark(add, e + 5, s);
  }
}

// Marks the starts of superinstructions. A run never spans an instruction
// that something jumps or returns to, so it is always entered at its start.
void Fuse(TDecodedScript& d, const std::vector<TFunctionSymbol*>& functions) {
  auto& code = d.Code;
  const size_t n = code.size();
  // A jump to a plain JMP goes on to where that one leads (taken jumps are
  // not counted, so nothing else changes); a cycle of JMPs is left as it is.
  for (size_t i = 0; i < n; ++i) {
    const uint8_t op = code[i].Op;
    if (op < static_cast<uint8_t>(TOpCode::JMP) || op > static_cast<uint8_t>(TOpCode::JMP_NE)) continue;
    int32_t to = code[i].S;
    for (int hops = 0; hops < 16 && code[static_cast<size_t>(to)].Op == static_cast<uint8_t>(TOpCode::JMP) &&
                       code[static_cast<size_t>(to)].S != to && static_cast<size_t>(to) != i;
         ++hops)
      to = code[static_cast<size_t>(to)].S;
    code[i].S = to;
  }
  std::vector<bool> target(n + 1, false);
  for (auto* fn : functions)
    if (fn->EntryPoint >= 0 && static_cast<size_t>(fn->EntryPoint) < n) target[static_cast<size_t>(fn->EntryPoint)] = true;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t op = code[i].Op;
    if (op >= static_cast<uint8_t>(TOpCode::JMP) && op <= static_cast<uint8_t>(TOpCode::JMP_NE)) target[static_cast<size_t>(code[i].S)] = true;
    if (op == static_cast<uint8_t>(TOpCode::CALL)) target[i + 1] = true;
  }
  auto is = [&](size_t i, TOpCode op) { return i < n && code[i].Op == static_cast<uint8_t>(op); };
  // True when the run [i, i + len) has no entry point inside.
  auto clear = [&](size_t i, size_t len) {
    if (i + len > n) return false;
    for (size_t k = i + 1; k < i + len; ++k)
      if (target[k]) return false;
    return true;
  };
  // The test-and-jump run at i (IS_xx; POP; NULLIFY float; CMP; JMP_EQ).
  auto testJump = [&](size_t i) {
    if (!(i < n && IsRelation(code[i].Op) && is(i + 1, TOpCode::POP) && is(i + 2, TOpCode::NULLIFY) && is(i + 3, TOpCode::CMP) &&
          is(i + 4, TOpCode::JMP_EQ) && clear(i, 5)))
      return false;
    const uint8_t p = code[i + 1].A, q = code[i + 2].A;
    return p != q && code[i + 2].S == static_cast<int32_t>(TDataType::Float) && code[i + 3].A == p && code[i + 3].B == q;
  };
  // The slot-pair load at i.
  auto loadPair = [&](size_t i) {
    if (!(is(i, TOpCode::LOAD) && is(i + 1, TOpCode::PUSH) && is(i + 2, TOpCode::LOAD) && is(i + 3, TOpCode::MOV) &&
          is(i + 4, TOpCode::POP) && clear(i, 5)))
      return false;
    const uint8_t a = code[i].A, b = code[i + 3].A;
    return a != b && code[i + 1].A == a && code[i + 2].A == a && code[i + 3].B == a && code[i + 4].A == a;
  };
  // The literal operation at i (LOAD_INT|LOAD_FLOAT rY,k; MOV rX,rY; POP rY; OP rY,rX).
  auto constBinary = [&](size_t i) {
    if (!((is(i, TOpCode::LOAD_INT) || is(i, TOpCode::LOAD_FLOAT)) && is(i + 1, TOpCode::MOV) && is(i + 2, TOpCode::POP) &&
          i + 3 < n && IsArith(code[i + 3].Op) && clear(i, 4)))
      return false;
    const uint8_t y = code[i].A, x = code[i + 1].A;
    return x != y && code[i + 1].B == y && code[i + 2].A == y && code[i + 3].A == y && code[i + 3].B == x;
  };
  // The test of a value at i (NULLIFY rQ (float); CMP rP,rQ; JMP_EQ).
  auto truthJump = [&](size_t i) {
    if (!(is(i, TOpCode::NULLIFY) && is(i + 1, TOpCode::CMP) && is(i + 2, TOpCode::JMP_EQ) && clear(i, 3))) return false;
    const uint8_t p = code[i + 1].A, q = code[i].A;
    return p != q && p != REGISTER_COMPARE && q != REGISTER_COMPARE && code[i].S == static_cast<int32_t>(TDataType::Float) &&
           code[i + 1].B == q;
  };
  for (size_t i = 0; i < n;) {
    TCode& c = code[i];
    size_t len = 0;
    if (is(i, TOpCode::LOAD) && is(i + 1, TOpCode::PUSH) && is(i + 2, TOpCode::PUSH_NULL) && is(i + 3, TOpCode::POP) &&
        is(i + 4, TOpCode::POP) && (is(i + 5, TOpCode::IS_EQ) || is(i + 5, TOpCode::IS_NE)) && testJump(i + 5) &&
        clear(i, 10) && code[i + 1].A == c.A && code[i + 3].A != code[i + 4].A && code[i + 5].A == code[i + 4].A &&
        code[i + 5].B == code[i + 3].A) {
      c.Op = OP_NULL_TEST_JUMP;
      code[i + 5].Op = OP_TEST_JUMP;  // for the run's fallback
      len = 10;
    }
    if (!len && loadPair(i) && testJump(i + 5) && clear(i, 10)) {
      c.Op = OP_PAIR_TEST_JUMP;
      code[i + 5].Op = OP_TEST_JUMP;  // for the run's fallback
      len = 10;
    }
    if (!len && (is(i, TOpCode::LOAD_INT) || is(i, TOpCode::LOAD_FLOAT)) && is(i + 1, TOpCode::MOV) && is(i + 2, TOpCode::POP) &&
        testJump(i + 3) && clear(i, 8)) {
      const uint8_t y = c.A, x = code[i + 1].A;
      if (x != y && code[i + 1].B == y && code[i + 2].A == y) {
        c.Op = OP_CONST_TEST_JUMP;
        code[i + 3].Op = OP_TEST_JUMP;  // for the run's fallback
        len = 8;
      }
    }
    if (!len && is(i, TOpCode::LOAD) && is(i + 1, TOpCode::PUSH) && (is(i + 2, TOpCode::LOAD_INT) || is(i + 2, TOpCode::LOAD_FLOAT)) &&
        is(i + 3, TOpCode::MOV) && is(i + 4, TOpCode::POP) && testJump(i + 5) && clear(i, 10) && code[i + 1].A == c.A &&
        code[i + 2].A == c.A && code[i + 3].A != c.A && code[i + 3].B == c.A && code[i + 4].A == c.A) {
      c.Op = OP_SLOT_CONST_TEST_JUMP;
      code[i + 2].Op = OP_CONST_TEST_JUMP;  // for the run's fallback
      code[i + 5].Op = OP_TEST_JUMP;
      len = 10;
    }
    // OP_LOAD_PAIR; IS_xx rA,rB: a relation's value, pushed
    if (!len && loadPair(i) && i + 5 < n && IsRelation(code[i + 5].Op) && clear(i, 6) && code[i + 5].A == c.A &&
        code[i + 5].B == code[i + 3].A) {
      c.Op = OP_PAIR_RELATION;
      len = 6;
    }
    // OP_LOAD_PAIR; OP rA,rB: two variables' operation
    if (!len && loadPair(i) && i + 5 < n && IsArith(code[i + 5].Op) && clear(i, 6) && code[i + 5].A == c.A &&
        code[i + 5].B == code[i + 3].A) {
      c.Op = OP_PAIR_BINARY;
      len = 6;
    }
    // LOAD_STR rA,"..."; PUSH rA
    if (!len && is(i, TOpCode::LOAD_STR) && is(i + 1, TOpCode::PUSH) && code[i + 1].A == c.A && clear(i, 2)) {
      c.Op = OP_PUSH_TEXT;
      len = 2;
    }
    // LOAD rA,[s]; PUSH rA; LOAD_INT|LOAD_FLOAT rA,k; MOV rB,rA; POP rA; IS_xx rA,rB
    if (!len && is(i, TOpCode::LOAD) && is(i + 1, TOpCode::PUSH) && (is(i + 2, TOpCode::LOAD_INT) || is(i + 2, TOpCode::LOAD_FLOAT)) &&
        is(i + 3, TOpCode::MOV) && is(i + 4, TOpCode::POP) && i + 5 < n && IsRelation(code[i + 5].Op) && clear(i, 6) &&
        code[i + 1].A == c.A && code[i + 2].A == c.A && code[i + 3].A != c.A && code[i + 3].B == c.A && code[i + 4].A == c.A &&
        code[i + 5].A == c.A && code[i + 5].B == code[i + 3].A) {
      c.Op = OP_SLOT_CONST_RELATION;
      len = 6;
    }
    if (!len && is(i, TOpCode::LOAD) && is(i + 1, TOpCode::PUSH) && constBinary(i + 2) && clear(i, 6) && code[i + 1].A == c.A &&
        code[i + 2].A == c.A) {
      c.Op = OP_SLOT_CONST_BINARY;
      code[i + 2].Op = OP_CONST_BINARY;  // for the run's fallback
      len = 6;
    }
    if (!len && is(i, TOpCode::PUSH) && constBinary(i + 1) && clear(i, 5) && code[i + 1].A == c.A) {
      c.Op = OP_PUSH_CONST_BINARY;
      code[i + 1].Op = OP_CONST_BINARY;
      len = 5;
    }
    // A literal's shapes: stored, assigned, returned.
    const bool literal = is(i, TOpCode::LOAD_INT) || is(i, TOpCode::LOAD_FLOAT);
    if (!len && literal && is(i + 1, TOpCode::MOV) && is(i + 2, TOpCode::STORE) && clear(i, 3) && code[i + 1].A == c.A &&
        code[i + 1].B == c.A && code[i + 2].A == c.A) {
      c.Op = OP_CONST_STORE;
      len = 3;
    }
    if (!len && literal && is(i + 1, TOpCode::PUSH) && is(i + 2, TOpCode::LOAD) && is(i + 3, TOpCode::POP) && is(i + 4, TOpCode::MOV) &&
        is(i + 5, TOpCode::STORE) && clear(i, 6)) {
      const uint8_t a = c.A, b = code[i + 3].A;
      if (a != b && code[i + 1].A == a && code[i + 2].A == a && code[i + 4].A == a && code[i + 4].B == b && code[i + 5].A == a &&
          code[i + 5].S == code[i + 2].S) {
        c.Op = OP_CONST_ASSIGN;
        code[i + 1].Op = OP_ASSIGN;  // for the run's fallback
        len = 6;
      }
    }
    if (!len && literal && c.A != REGISTER_RETURN && is(i + 1, TOpCode::MOV) && code[i + 1].A == REGISTER_RETURN &&
        code[i + 1].B == c.A && is(i + 2, TOpCode::RETURN) && clear(i, 3)) {
      c.Op = OP_CONST_RETURN;
      len = 3;
    }
    // MOV rP,rX; NULLIFY rQ (float); CMP rP,rQ; JMP_EQ L
    if (!len && is(i, TOpCode::MOV) && truthJump(i + 1) && code[i + 2].A == c.A && clear(i, 4)) {
      c.Op = OP_MOV_TRUTH_JUMP;
      code[i + 1].Op = OP_TRUTH_JUMP;  // for the run's fallback
      len = 4;
    }
    // LOG_NOT rP; [MOV rP,rP;] NULLIFY rQ (float); CMP rP,rQ; JMP_EQ L
    if (!len && is(i, TOpCode::LOG_NOT)) {
      const bool mov = is(i + 1, TOpCode::MOV) && code[i + 1].A == c.A && code[i + 1].B == c.A;
      const size_t at = mov ? i + 2 : i + 1;
      if (truthJump(at) && code[at + 1].A == c.A && clear(i, at + 3 - i)) {
        c.Op = mov ? OP_NOT_MOV_TRUTH_JUMP : OP_NOT_TRUTH_JUMP;
        code[at].Op = OP_TRUTH_JUMP;  // for the run's fallback
        len = at + 3 - i;
      }
    }
    // POP rA; IS_xx rA,rB; POP rP; NULLIFY rQ (float); CMP rP,rQ; JMP_EQ L
    if (!len && is(i, TOpCode::POP) && testJump(i + 1) && code[i + 1].A == c.A && code[i + 1].B != c.A && clear(i, 6)) {
      c.Op = OP_POP_TEST_JUMP;
      code[i + 1].Op = OP_TEST_JUMP;  // for the run's fallback
      len = 6;
    }
    // PUSH rA; LOAD rA,[s]; POP rB; MOV rA,rB; STORE rA,[s]
    if (!len && is(i, TOpCode::PUSH) && is(i + 1, TOpCode::LOAD) && is(i + 2, TOpCode::POP) && is(i + 3, TOpCode::MOV) &&
        is(i + 4, TOpCode::STORE) && clear(i, 5)) {
      const uint8_t a = c.A, b = code[i + 2].A;
      if (a != b && code[i + 1].A == a && code[i + 3].A == a && code[i + 3].B == b && code[i + 4].A == a &&
          code[i + 4].S == code[i + 1].S) {
        c.Op = OP_ASSIGN;
        len = 5;
      }
    }
    // IS_xx rA,rB; POP rP; NULLIFY rQ (float); CMP rP,rQ; JMP_EQ L
    if (!len && IsRelation(c.Op) && is(i + 1, TOpCode::POP) && is(i + 2, TOpCode::NULLIFY) && is(i + 3, TOpCode::CMP) &&
        is(i + 4, TOpCode::JMP_EQ) && clear(i, 5)) {
      const uint8_t p = code[i + 1].A, q = code[i + 2].A;
      if (p != q && code[i + 2].S == static_cast<int32_t>(TDataType::Float) && code[i + 3].A == p && code[i + 3].B == q) {
        c.Op = OP_TEST_JUMP;
        len = 5;
      }
    }
    // POP rP; NULLIFY rQ (float); CMP rP,rQ; JMP_EQ L
    if (!len && is(i, TOpCode::POP) && truthJump(i + 1) && code[i + 2].A == c.A && clear(i, 4)) {
      c.Op = OP_POP_TRUTH_JUMP;
      code[i + 1].Op = OP_TRUTH_JUMP;  // for the run's fallback
      len = 4;
    }
    // POP rB; POP rA; LOG_AND|LOG_OR rA,rB
    if (!len && is(i, TOpCode::POP) && is(i + 1, TOpCode::POP) && (is(i + 2, TOpCode::LOG_AND) || is(i + 2, TOpCode::LOG_OR)) &&
        clear(i, 3) && c.A != code[i + 1].A && code[i + 2].A == code[i + 1].A && code[i + 2].B == c.A) {
      c.Op = OP_POP_LOGIC;
      len = 3;
    }
    // NULLIFY rQ (float); CMP rP,rQ; JMP_EQ L
    if (!len && truthJump(i)) {
      c.Op = OP_TRUTH_JUMP;
      len = 3;
    }
    // LOAD_INT|LOAD_FLOAT rY,k; MOV rX,rY; POP rY; OP rY,rX
    if (!len && (is(i, TOpCode::LOAD_INT) || is(i, TOpCode::LOAD_FLOAT)) && is(i + 1, TOpCode::MOV) && is(i + 2, TOpCode::POP) &&
        i + 3 < n && IsArith(code[i + 3].Op) && clear(i, 4)) {
      const uint8_t y = c.A, x = code[i + 1].A;
      if (x != y && code[i + 1].B == y && code[i + 2].A == y && code[i + 3].A == y && code[i + 3].B == x) {
        c.Op = OP_CONST_BINARY;
        len = 4;
      }
    }
    // MOV rX,rY; POP rY; OP rY,rX
    if (!len && is(i, TOpCode::MOV) && is(i + 1, TOpCode::POP) && i + 2 < n && IsArith(code[i + 2].Op) && clear(i, 3)) {
      const uint8_t x = c.A, y = c.B;
      if (x != y && code[i + 1].A == y && code[i + 2].A == y && code[i + 2].B == x) {
        c.Op = OP_BINARY;
        len = 3;
      }
    }
    // LOAD rL,[l]; ENUM_CNT rL,rC; LOAD rI,[i]; CMP rI,rC; JMP_GE T; ENUM_ITM rL,rI,[v]
    if (!len && is(i, TOpCode::LOAD) && is(i + 1, TOpCode::ENUM_CNT) && is(i + 2, TOpCode::LOAD) && is(i + 3, TOpCode::CMP) &&
        is(i + 4, TOpCode::JMP_GE) && is(i + 5, TOpCode::ENUM_ITM) && clear(i, 6)) {
      const uint8_t l = c.A, k = code[i + 1].B, x = code[i + 2].A;
      if (l != k && l != x && k != x && code[i + 1].A == l && code[i + 3].A == x && code[i + 3].B == k && code[i + 5].A == l &&
          code[i + 5].B == x && code[i + 5].S != c.S) {
        c.Op = OP_EACH_ITEM;
        len = 6;
      }
    }
    // MOV rX,rZ; POP rY; OP rY,rX
    if (!len && is(i, TOpCode::MOV) && is(i + 1, TOpCode::POP) && i + 2 < n && IsArith(code[i + 2].Op) && clear(i, 3)) {
      const uint8_t x = c.A, z = c.B, y = code[i + 1].A;
      if (x != y && z != y && x != z && code[i + 2].A == y && code[i + 2].B == x) {
        c.Op = OP_REG_BINARY;
        len = 3;
      }
    }
    // MOV r4,rA; RETURN and LOAD rA,[s]; MOV r4,rA; RETURN
    if (!len && is(i, TOpCode::MOV) && c.A == REGISTER_RETURN && c.B != REGISTER_RETURN && is(i + 1, TOpCode::RETURN) && clear(i, 2)) {
      c.Op = OP_MOV_RETURN;
      len = 2;
    }
    if (!len && is(i, TOpCode::LOAD) && c.A != REGISTER_RETURN && is(i + 1, TOpCode::MOV) && code[i + 1].A == REGISTER_RETURN &&
        code[i + 1].B == c.A && is(i + 2, TOpCode::RETURN) && clear(i, 3)) {
      c.Op = OP_LOAD_RETURN;
      len = 3;
    }
    // LOAD rA,[s]; PUSH rA; LOAD rA,[t]; MOV rB,rA; POP rA
    if (!len && is(i, TOpCode::LOAD) && is(i + 1, TOpCode::PUSH) && is(i + 2, TOpCode::LOAD) && is(i + 3, TOpCode::MOV) &&
        is(i + 4, TOpCode::POP) && clear(i, 5)) {
      const uint8_t a = c.A, b = code[i + 3].A;
      if (a != b && code[i + 1].A == a && code[i + 2].A == a && code[i + 3].B == a && code[i + 4].A == a) {
        c.Op = OP_LOAD_PAIR;
        len = 5;
      }
    }
    // LOAD rA,[s]; INC|DEC rA; STORE rA,[s]
    if (!len && is(i, TOpCode::LOAD) && (is(i + 1, TOpCode::INC) || is(i + 1, TOpCode::DEC)) && is(i + 2, TOpCode::STORE) &&
        clear(i, 3) && code[i + 1].A == c.A && code[i + 2].A == c.A && code[i + 2].S == c.S) {
      c.Op = OP_STEP_SLOT;
      len = 3;
    }
    // LOAD rA,[s]; PUSH rA
    if (!len && is(i, TOpCode::LOAD) && is(i + 1, TOpCode::PUSH) && clear(i, 2) && code[i + 1].A == c.A) {
      c.Op = OP_PUSH_SLOT;
      len = 2;
    }
    // MOV rX,rY; POP rY
    if (!len && is(i, TOpCode::MOV) && is(i + 1, TOpCode::POP) && clear(i, 2) && c.A != c.B && code[i + 1].A == c.B) {
      c.Op = OP_MOV_POP;
      len = 2;
    }
    i += len ? len : 1;
  }
  MarkAppends(code, target);
}


// Which registers each instruction may read and write (coercions write the
// operands they balance). A call to a script function clears register 4.
void Effects(const TCode& c, uint8_t& reads, uint8_t& writes) {
  const uint8_t a = static_cast<uint8_t>(1u << c.A), b = static_cast<uint8_t>(1u << c.B);
  constexpr uint8_t r4 = 1u << REGISTER_RETURN, r5 = 1u << REGISTER_COMPARE;
  reads = writes = 0;
  switch (static_cast<TOpCode>(c.Plain)) {
    case TOpCode::LOAD: case TOpCode::POP: case TOpCode::NULLIFY: case TOpCode::LOAD_STR: case TOpCode::LOAD_FLOAT:
    case TOpCode::LOAD_INT:
      writes = a;
      break;
    case TOpCode::STORE: case TOpCode::PUSH: case TOpCode::PAUSE: reads = a; break;
    case TOpCode::MOV:
      if (c.A != c.B) reads = b, writes = a;
      break;
    case TOpCode::ADD: case TOpCode::SUB: case TOpCode::MUL: case TOpCode::DIV: case TOpCode::MOD:
    case TOpCode::BIT_OR: case TOpCode::BIT_XOR: case TOpCode::BIT_AND: case TOpCode::BIT_SHL: case TOpCode::BIT_SHR:
    case TOpCode::IS_EQ: case TOpCode::IS_L: case TOpCode::IS_G: case TOpCode::IS_LE: case TOpCode::IS_GE: case TOpCode::IS_NE:
    case TOpCode::LOG_AND: case TOpCode::LOG_OR:
      reads = writes = a | b;
      break;
    case TOpCode::CMP: reads = a | b, writes = a | b | r5; break;
    case TOpCode::INC: case TOpCode::DEC: case TOpCode::NEG: case TOpCode::ABS: case TOpCode::BIT_NOT: case TOpCode::LOG_NOT:
      reads = writes = a;
      break;
    case TOpCode::JMP_EQ: case TOpCode::JMP_L: case TOpCode::JMP_G: case TOpCode::JMP_JE: case TOpCode::JMP_GE: case TOpCode::JMP_NE:
      reads = r5;
      break;
    case TOpCode::ENUM_CNT: reads = a, writes = b; break;
    case TOpCode::ENUM_ITM: reads = a | b; break;
    case TOpCode::CALL:
      if (c.Fn && c.Fn->IsDeclared) writes = r4;
      break;
    default: break;
  }
}

// Marks the superinstructions whose register writes are all dead. Registers
// are seen only by later instructions and, through register 4, by the host:
// a return hands the caller register 4 and whatever any call site reads
// after its call; a register some function reads before writing it (other
// than register 4, which the call clears) is never taken for dead.
// Registers live into and out of each instruction, and those some function
// reads before writing them; Known is false when there was no fixpoint.
struct TLiveness {
  std::vector<uint8_t> In, Out;
  uint8_t Entry = 0;
  bool Known = false;
};

TLiveness MarkDeadWrites(TDecodedScript& d, const std::vector<TFunctionSymbol*>& functions) {
  auto& code = d.Code;
  const size_t n = code.size();
  if (n == 0) return {};
  std::vector<uint8_t> reads(n), writes(n), liveIn(n, 0), liveOut(n, 0);
  for (size_t i = 0; i < n; ++i) Effects(code[i], reads[i], writes[i]);
  auto isJump = [](uint8_t op) { return op >= static_cast<uint8_t>(TOpCode::JMP) && op <= static_cast<uint8_t>(TOpCode::JMP_NE); };
  constexpr uint8_t r4 = 1u << REGISTER_RETURN;
  uint8_t callerLive = 0;
  for (int round = 0; round < 16; ++round) {
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t k = n; k-- > 0;) {
        const TCode& c = code[k];
        const uint8_t op = c.Plain;
        uint8_t out = 0;
        if (op == static_cast<uint8_t>(TOpCode::RETURN) || op == OP_INVALID) {
          out = 0;
        } else {
          if (op != static_cast<uint8_t>(TOpCode::JMP) && k + 1 < n) out |= liveIn[k + 1];
          if (isJump(op) && c.S >= 0 && static_cast<size_t>(c.S) < n) out |= liveIn[static_cast<size_t>(c.S)];
        }
        uint8_t in = static_cast<uint8_t>((out & ~writes[k]) | reads[k]);
        if (op == static_cast<uint8_t>(TOpCode::RETURN)) in = static_cast<uint8_t>(r4 | callerLive);
        // A call passes through what the callee does not write.
        if (op == static_cast<uint8_t>(TOpCode::CALL)) in = static_cast<uint8_t>(out & ~writes[k]);
        if (in != liveIn[k] || out != liveOut[k]) {
          liveIn[k] = in;
          liveOut[k] = out;
          changed = true;
        }
      }
    }
    uint8_t next = 0;
    for (size_t k = 0; k < n; ++k)
      if (code[k].Plain == static_cast<uint8_t>(TOpCode::CALL)) next |= liveOut[k];
    if (next == callerLive) break;
    callerLive = next;
    if (round == 15) return {};  // no fixpoint: nothing is taken for dead
  }
  uint8_t entryLive = 0;
  for (auto* fn : functions)
    if (fn->EntryPoint >= 0 && static_cast<size_t>(fn->EntryPoint) < n) entryLive |= liveIn[static_cast<size_t>(fn->EntryPoint)];
  entryLive &= static_cast<uint8_t>(~r4);
  for (size_t i = 0; i < n; ++i) {
    TCode& c = code[i];
    size_t len = 0;
    switch (c.Op) {
      case OP_PAIR_TEST_JUMP: case OP_NULL_TEST_JUMP: len = 10; break;
      case OP_CONST_TEST_JUMP: len = 8; break;
      case OP_TEST_JUMP: len = 5; break;
      case OP_STEP_SLOT: len = 3; break;
      case OP_PUSH_SLOT: len = 2; break;
      case OP_ASSIGN: len = 5; break;
      case OP_BINARY: len = 3; break;
      case OP_CONST_BINARY: len = 4; break;
      case OP_PUSH_CONST_BINARY: len = 5; break;
      case OP_SLOT_CONST_BINARY: len = 6; break;
      case OP_PAIR_RELATION: case OP_SLOT_CONST_RELATION: len = 6; break;
      case OP_POP_TEST_JUMP: len = 6; break;
      case OP_PAIR_BINARY: len = 6; break;
      case OP_PUSH_TEXT: len = 2; break;
      case OP_MOV_TRUTH_JUMP: case OP_NOT_TRUTH_JUMP: case OP_NOT_MOV_TRUTH_JUMP: {
        // The tested register and the cleared one, where either way leads.
        const size_t at = i + (c.Op == OP_NOT_MOV_TRUTH_JUMP ? 2 : 1);
        if (at + 3 > n) continue;
        const uint8_t pq = static_cast<uint8_t>((1u << code[at + 1].A) | (1u << code[at].A));
        c.Dead = (pq & (liveOut[at + 2] | entryLive)) == 0;
        continue;
      }
      case OP_TRUTH_JUMP: case OP_POP_TRUTH_JUMP: {
        // The tested register and the cleared one, where either way leads.
        const size_t at = c.Op == OP_POP_TRUTH_JUMP ? i + 1 : i;
        if (at + 3 > n) continue;
        const uint8_t pq = static_cast<uint8_t>((1u << code[at + 1].A) | (1u << code[at].A));
        c.Dead = (pq & (liveOut[at + 2] | entryLive)) == 0;
        continue;
      }
      case OP_POP_LOGIC: {
        // The popped operands (which balancing may change).
        if (i + 3 > n) continue;
        const uint8_t ab = static_cast<uint8_t>((1u << c.A) | (1u << code[i + 1].A));
        c.Dead = (ab & (liveOut[i + 2] | entryLive)) == 0;
        continue;
      }
      case OP_EACH_ITEM: {
        // Its registers must be dead both after the run and where the jump leads.
        if (i + 6 > n) continue;
        uint8_t written = 0;
        for (size_t k = i; k < i + 6; ++k) written |= writes[k];
        const size_t to = static_cast<size_t>(code[i + 4].S);
        c.Dead = (written & (liveOut[i + 5] | liveIn[to] | entryLive)) == 0;
        continue;
      }
      default: continue;
    }
    if (i + len > n) continue;
    // An operation's result is wanted; the register that held its other
    // operand must be dead.
    uint8_t other = 0;
    if (c.Op == OP_BINARY) other = static_cast<uint8_t>(1u << c.A);
    if (c.Op == OP_CONST_BINARY) other = static_cast<uint8_t>(1u << code[i + 1].A);
    if (c.Op == OP_PUSH_CONST_BINARY) other = static_cast<uint8_t>(1u << code[i + 2].A);
    if (c.Op == OP_SLOT_CONST_BINARY) other = static_cast<uint8_t>(1u << code[i + 3].A);
    if (c.Op == OP_PAIR_BINARY) other = static_cast<uint8_t>(1u << code[i + 3].A);
    if (other) {
      c.Dead = (other & (liveOut[i + len - 1] | entryLive)) == 0;
      continue;
    }
    if (i + len > n) continue;
    // The fast paths read the operands where the run loads them from.
    if (c.Op == OP_PAIR_TEST_JUMP && !(code[i + 5].A == c.A && code[i + 5].B == code[i + 3].A)) continue;
    if (c.Op == OP_CONST_TEST_JUMP && !(code[i + 3].A == c.A && code[i + 3].B == code[i + 1].A)) continue;
    // A plain IS_xx leaves its operands as they were.
    uint8_t written = 0;
    for (size_t k = c.Op == OP_TEST_JUMP ? i + 1 : i; k < i + len; ++k) written |= writes[k];
    c.Dead = (written & (liveOut[i + len - 1] | entryLive)) == 0;
  }
  return {std::move(liveIn), std::move(liveOut), entryLive, true};
}

// What follows a relation pushed as a value (OP_PAIR_RELATION,
// OP_SLOT_CONST_RELATION): the && or || that takes it, and the test of that,
// when their registers are dead, so its handler goes on with them.
void MarkRelationChains(TDecodedScript& d) {
  auto& code = d.Code;
  const size_t n = code.size();
  for (size_t i = 0; i + 9 < n; ++i) {
    TCode& c = code[i];
    if (c.Op != OP_PAIR_RELATION && c.Op != OP_SLOT_CONST_RELATION) continue;
    if (code[i + 6].Op != OP_POP_LOGIC || !code[i + 6].Dead) continue;
    c.Chain = i + 12 < n && code[i + 9].Op == OP_POP_TRUTH_JUMP && code[i + 9].Dead ? 2 : 1;
  }
}

// Length of the unit that runs at an instruction: a superinstruction's run
// or the instruction alone.
size_t UnitLength(uint8_t op) {
  switch (op) {
    case OP_PAIR_TEST_JUMP: case OP_SLOT_CONST_TEST_JUMP: case OP_NULL_TEST_JUMP: return 10;
    case OP_EACH_ITEM: return 6;
    case OP_CONST_TEST_JUMP: return 8;
    case OP_SLOT_CONST_BINARY: case OP_PAIR_RELATION: case OP_SLOT_CONST_RELATION: case OP_POP_TEST_JUMP: case OP_CONST_ASSIGN:
    case OP_PAIR_BINARY:
      return 6;
    case OP_PUSH_TEXT: return 2;
    case OP_NOT_MOV_TRUTH_JUMP: return 5;
    case OP_MOV_TRUTH_JUMP: case OP_NOT_TRUTH_JUMP: return 4;
    case OP_CONST_STORE: case OP_CONST_RETURN: return 3;
    case OP_TEST_JUMP: case OP_ASSIGN: case OP_LOAD_PAIR: case OP_PUSH_CONST_BINARY: return 5;
    case OP_CONST_BINARY: return 4;
    case OP_POP_TRUTH_JUMP: return 4;
    case OP_STEP_SLOT: case OP_FOR_STEP: case OP_BINARY: case OP_REG_BINARY: case OP_LOAD_RETURN: case OP_TRUTH_JUMP:
    case OP_POP_LOGIC:
      return 3;
    case OP_PUSH_SLOT: case OP_MOV_POP: case OP_MOV_RETURN: return 2;
    default: return 1;
  }
}

// The units a superinstruction of the everyday shapes (a relation's value,
// two variables' operation, a literal stored, a result tested) stood for
// before it, of those starting among its first `covered` instructions: a
// trace is weighed against the code as it ran then, since it runs number
// work faster still.
size_t FormerUnits(uint8_t op, size_t covered) {
  uint8_t starts = 1;  // bit k: a unit started at the run's instruction k
  switch (op) {
    case OP_PAIR_RELATION: case OP_PAIR_BINARY: starts = 0b100001; break;  // LOAD_PAIR, the operation
    case OP_SLOT_CONST_RELATION: starts = 0b101101; break;  // PUSH_SLOT, LOAD_INT, MOV_POP, IS_xx
    case OP_CONST_STORE: case OP_NOT_MOV_TRUTH_JUMP: starts = 0b111; break;
    case OP_CONST_ASSIGN: case OP_CONST_RETURN: case OP_MOV_TRUTH_JUMP: case OP_NOT_TRUTH_JUMP: case OP_POP_TEST_JUMP:
    case OP_PUSH_TEXT:
      starts = 0b11;
      break;
    default: break;
  }
  if (covered < 8) starts &= static_cast<uint8_t>((1u << covered) - 1);
  return static_cast<size_t>(std::popcount(starts));
}

// Follows the code from `start` as far as it is number work on slots,
// registers and the stack (and plain jumps), building the tree of a trace.
// False when what it found is not worth a trace; with `whole` (a function's
// body for its call sites) any run is.
// Functions whose calls a trace takes in (see MarkLeaves).
using TLeafSet = std::unordered_set<const TFunctionSymbol*>;

bool BuildTrace(const std::vector<TCode>& code, size_t start, const TLiveness& live, TTrace& t, bool whole = false,
                const TLeafSet* inline_ = nullptr) {
  const size_t n = code.size();
  auto is = [&](size_t k, TOpCode op) { return k < n && code[k].Plain == static_cast<uint8_t>(op); };
  int32_t regs[SCRIPT_REGISTER_COUNT];
  std::fill(std::begin(regs), std::end(regs), -1);
  std::vector<int32_t> stack;
  std::vector<std::pair<int32_t, int32_t>> stored, leaves;  // slot -> node
  int32_t regLeaf[SCRIPT_REGISTER_COUNT];
  std::fill(std::begin(regLeaf), std::end(regLeaf), -1);
  std::vector<bool> seen(n, false);
  std::vector<size_t> path;  // the instructions taken, in order
  int32_t rel = 0;
  int32_t frames = 0;  // the room the frames of the calls taken in would take
  auto add = [&](TTraceNode node) {
    t.Nodes.push_back(node);
    return static_cast<int32_t>(t.Nodes.size() - 1);
  };
  auto find = [](std::vector<std::pair<int32_t, int32_t>>& v, int32_t key) -> int32_t* {
    for (auto& [k, node] : v)
      if (k == key) return &node;
    return nullptr;
  };
  auto slot = [&](int32_t s) {
    if (int32_t* node = find(stored, s)) return *node;
    if (int32_t* node = find(leaves, s)) return *node;
    const int32_t node = add({TTraceNode::Slot, 0, s, 0, 0.0});
    leaves.emplace_back(s, node);
    return node;
  };
  // Register 4 between a call taken in and the callee's write of it: the
  // call cleared it, which no node stands for.
  constexpr int32_t CLEARED = -2;
  bool bad = false;
  auto reg = [&](uint8_t r) {
    if (regs[r] == CLEARED) {
      bad = true;
      return 0;
    }
    if (regs[r] >= 0) return regs[r];
    if (regLeaf[r] < 0) regLeaf[r] = add({TTraceNode::Reg, 0, r, 0, 0.0});
    return regLeaf[r];
  };
  // The frame of a call taken in: its arguments are the stack's entries
  // from Args on, and it pops nothing under Base.
  struct TFrame {
    int32_t Locals, Params;
    size_t Args, Base;
  };
  // One instruction of number work, in the trace's own code (no frame) or
  // in a callee's; false when the trace cannot take it.
  auto take = [&](const TCode& c, const TFrame* f) {
    switch (static_cast<TOpCode>(c.Plain)) {
      case TOpCode::LOAD:
        if (f && c.S < 0) {
          const int32_t arg = c.S + f->Locals + 2 + f->Params;
          if (arg < 0 || arg >= f->Params) return false;
          regs[c.A] = stack[f->Args + static_cast<size_t>(arg)];
        } else {
          regs[c.A] = slot(c.S);
        }
        break;
      case TOpCode::STORE: {
        if (f && c.S < 0) return false;
        const int32_t v = reg(c.A);
        if (bad) return false;
        if (int32_t* node = find(stored, c.S)) *node = v;
        else stored.emplace_back(c.S, v);
        break;
      }
      case TOpCode::MOV:
        if (c.A != c.B) regs[c.A] = reg(c.B);
        break;
      case TOpCode::PUSH:
        stack.push_back(reg(c.A));
        t.Peak = std::max(t.Peak, ++rel + frames);
        break;
      case TOpCode::POP:
        if (f && stack.size() <= f->Base) return false;
        if (stack.empty()) {
          regs[c.A] = add({TTraceNode::Below, 0, t.Below++, 0, 0.0});
        } else {
          regs[c.A] = stack.back();
          stack.pop_back();
        }
        --rel;
        break;
      case TOpCode::LOAD_INT: regs[c.A] = add({TTraceNode::Const, 0, c.S, 0, 0.0}); break;
      case TOpCode::LOAD_FLOAT: regs[c.A] = add({TTraceNode::Const, 1, 0, 0, c.F}); break;
      case TOpCode::ADD: case TOpCode::SUB: case TOpCode::MUL: case TOpCode::DIV: case TOpCode::MOD:
      case TOpCode::BIT_OR: case TOpCode::BIT_XOR: case TOpCode::BIT_AND: case TOpCode::BIT_SHL: case TOpCode::BIT_SHR: {
        const int32_t a = reg(c.A), b = reg(c.B);
        regs[c.A] = add({TTraceNode::Binary, c.Plain, a, b, 0.0});
        break;
      }
      case TOpCode::INC: case TOpCode::DEC: case TOpCode::NEG: {
        const int32_t a = reg(c.A);
        regs[c.A] = add({TTraceNode::Unary, c.Plain, a, 0, 0.0});
        break;
      }
      default: return false;
    }
    return !bad;
  };
  // A call of a leaf (MarkLeaves) taken in: the call's step, the callee's
  // steps on its arguments where they were pushed, its RETURN's step, and
  // the arguments popped. The callee's frame is never made, so the trace
  // runs only where entering it could not fail (the depth it would reach
  // and the room its frame would take are checked before the trace runs).
  auto call = [&](auto& self, const TFunctionSymbol* fn, int32_t depth) -> bool {
    const int32_t params = fn->ParameterCount, locals = fn->LocalDataSize;
    if (depth > 4 || params < 0 || locals < 0 || stack.size() < static_cast<size_t>(params) || fn->EntryPoint < 0) return false;
    t.Peak = std::max(t.Peak, rel + frames + locals + 2);
    t.Calls = std::max(t.Calls, depth);
    ++t.Steps;  // the CALL
    const TFrame f{locals, params, stack.size() - static_cast<size_t>(params), stack.size()};
    frames += locals + 2;
    regs[REGISTER_RETURN] = CLEARED;
    size_t j = static_cast<size_t>(fn->EntryPoint);
    for (int32_t guard = 0;; ++guard) {
      if (j >= n || guard > 200 || t.Steps >= 200 || t.Nodes.size() + 3 > TTrace::MAX_NODES || stack.size() >= 16) return false;
      const TCode& c = code[j];
      if (c.Plain == static_cast<uint8_t>(TOpCode::JMP)) {
        j = static_cast<size_t>(c.S);
        continue;
      }
      if (c.Plain == static_cast<uint8_t>(TOpCode::RETURN)) break;
      if (c.Plain == static_cast<uint8_t>(TOpCode::CALL)) {
        if (!c.Fn || !inline_->contains(c.Fn) || !self(self, c.Fn, depth + 1)) return false;
      } else {
        if (!take(c, &f)) return false;
        ++t.Steps;
      }
      ++j;
    }
    if (stack.size() != f.Base || regs[REGISTER_RETURN] < 0) return false;
    ++t.Steps;  // the RETURN
    frames -= locals + 2;
    stack.resize(f.Args);
    rel -= params;
    return true;
  };
  size_t k = start;
  // Every instruction taken leaves a state the trace can stand for, so the
  // trace ends before the first one it cannot take.
  while (k < n && !seen[k] && t.Nodes.size() + 3 <= TTrace::MAX_NODES && t.Steps < 200 && stack.size() < 16) {
    const TCode& c = code[k];
    const auto op = static_cast<TOpCode>(c.Plain);
    if (op == TOpCode::JMP) {  // taken jumps are not counted
      seen[k] = true;
      k = static_cast<size_t>(c.S);
      continue;
    }
    if (op == TOpCode::CALL) {
      if (!inline_ || !c.Fn || !inline_->contains(c.Fn)) break;
      // Taken in whole or not at all: what the callee's part changed goes
      // back when it cannot be.
      const TTrace before = t;
      int32_t regsBefore[SCRIPT_REGISTER_COUNT], regLeafBefore[SCRIPT_REGISTER_COUNT];
      std::copy(std::begin(regs), std::end(regs), regsBefore);
      std::copy(std::begin(regLeaf), std::end(regLeaf), regLeafBefore);
      const auto stackBefore = stack;
      const auto storedBefore = stored, leavesBefore = leaves;
      const int32_t relBefore = rel;
      if (!call(call, c.Fn, 1)) {
        t = before;
        std::copy(std::begin(regsBefore), std::end(regsBefore), regs);
        std::copy(std::begin(regLeafBefore), std::end(regLeafBefore), regLeaf);
        stack = stackBefore;
        stored = storedBefore;
        leaves = leavesBefore;
        rel = relBefore;
        frames = 0;
        bad = false;
        break;
      }
      seen[k] = true;
      path.push_back(k);
      ++k;
      continue;
    }
    // IS_xx rA,rB; POP rP; NULLIFY rQ (float); CMP rP,rQ; JMP_EQ L
    if (IsRelation(c.Plain)) {
      if (!(is(k + 1, TOpCode::POP) && is(k + 2, TOpCode::NULLIFY) && is(k + 3, TOpCode::CMP) && is(k + 4, TOpCode::JMP_EQ)))
        break;
      const uint8_t p = code[k + 1].A, q = code[k + 2].A;
      if (p == q || code[k + 2].S != static_cast<int32_t>(TDataType::Float) || code[k + 3].A != p || code[k + 3].B != q) break;
      t.Test = true;
      t.TestOp = c.Plain;
      t.TestA = reg(c.A);
      t.TestB = reg(c.B);
      t.P = p;
      t.Q = q;
      t.Target = code[k + 4].S;
      t.Steps += 5;
      for (size_t j = k; j < k + 5; ++j) path.push_back(j);
      k += 5;
      break;
    }
    if (!take(c, nullptr)) break;
    seen[k] = true;
    path.push_back(k);
    ++t.Steps;
    ++k;
  }
  t.End = static_cast<int32_t>(k);
  // Measured: worth it only where it stands for six or more units the
  // code would run instead (its tree costs about five of them), or two
  // when it runs round as a loop.
  size_t units = 0;
  for (size_t j = 0; j < path.size();) {
    const TCode& u = code[path[j]];
    const uint8_t op = u.Op == OP_TRACE || u.Op == OP_CALL_TRACE ? u.Inner : u.Op;
    units += FormerUnits(op, path.size() - j);
    j += UnitLength(op);
  }
  const bool loopsBack = k == start || (k < n && code[k].Plain == static_cast<uint8_t>(TOpCode::JMP) && static_cast<size_t>(code[k].S) == start) ||
                         (t.Test && static_cast<size_t>(t.Target) == start);
  if (!whole && t.Calls == 0 && (units < 2 || (units < 6 && !loopsBack))) return false;
  uint8_t endLive = 0x3f;
  if (live.Known) {
    endLive = static_cast<uint8_t>((t.Test ? live.Out[k - 1] : k < n ? live.In[k] : 0x3f) | live.Entry);
    t.TestLive = t.Test && (endLive & ((1u << t.P) | (1u << t.Q) | (1u << REGISTER_COMPARE)));
  } else {
    t.TestLive = t.Test;
  }
  for (uint8_t r = 0; r < SCRIPT_REGISTER_COUNT; ++r)
    if (regs[r] >= 0 && (endLive & (1u << r))) t.Registers.emplace_back(r, regs[r]);
  t.Stores = std::move(stored);
  t.Pushes = std::move(stack);
  // Leaves the run would not look at need no check: drop unused nodes. An
  // operation stays even when its result is overwritten: its operands' types
  // and its divisor are checked as the plain instructions check them.
  std::vector<bool> used(t.Nodes.size(), false);
  auto use = [&](int32_t node) { used[static_cast<size_t>(node)] = true; };
  for (size_t i = 0; i < t.Nodes.size(); ++i)
    if (t.Nodes[i].Kind == TTraceNode::Binary || t.Nodes[i].Kind == TTraceNode::Unary) used[i] = true;
  for (auto& [s, node] : t.Stores) use(node);
  for (auto& [r, node] : t.Registers) use(node);
  for (int32_t node : t.Pushes) use(node);
  if (t.Test) use(t.TestA), use(t.TestB);
  for (size_t i = t.Nodes.size(); i-- > 0;) {
    if (!used[i]) continue;
    const TTraceNode& node = t.Nodes[i];
    if (node.Kind == TTraceNode::Binary) use(node.A), use(node.B);
    if (node.Kind == TTraceNode::Unary) use(node.A);
  }
  // Leaves and literals first, then the operations in their order.
  std::vector<int32_t> index(t.Nodes.size(), -1);
  std::vector<TTraceNode> kept;
  auto isOp = [](const TTraceNode& node) { return node.Kind == TTraceNode::Binary || node.Kind == TTraceNode::Unary; };
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) t.FirstOp = static_cast<int32_t>(kept.size());
    for (size_t i = 0; i < t.Nodes.size(); ++i) {
      if (!used[i] || isOp(t.Nodes[i]) != (pass == 1)) continue;
      TTraceNode node = t.Nodes[i];
      if (node.Kind == TTraceNode::Binary) node.A = index[static_cast<size_t>(node.A)], node.B = index[static_cast<size_t>(node.B)];
      if (node.Kind == TTraceNode::Unary) node.A = index[static_cast<size_t>(node.A)];
      index[i] = static_cast<int32_t>(kept.size());
      kept.push_back(node);
    }
  }
  auto remap = [&](int32_t& node) { node = index[static_cast<size_t>(node)]; };
  for (auto& [s, node] : t.Stores) remap(node);
  for (auto& [r, node] : t.Registers) remap(node);
  for (int32_t& node : t.Pushes) remap(node);
  if (t.Test) remap(t.TestA), remap(t.TestB);
  t.Nodes = std::move(kept);
  for (auto& [slot, node] : t.Stores) t.Writes.push_back({TTraceWrite::Slot, slot, node});
  for (auto& [r, node] : t.Registers) t.Writes.push_back({TTraceWrite::Register, r, node});
  for (int32_t node : t.Pushes) t.Writes.push_back({TTraceWrite::Push, 0, node});
  // Looping needs a run that leaves the stack as it found it, leaves that
  // see the previous round's values, and no operation that can fail.
  t.Loopable = t.Below == 0 && t.Pushes.empty();
  for (int32_t i = 0; i < static_cast<int32_t>(t.Nodes.size()) && t.Loopable; ++i) {
    const TTraceNode& node = t.Nodes[static_cast<size_t>(i)];
    if (node.Kind == TTraceNode::Slot) {
      for (auto& [slot, from] : t.Stores)
        if (slot == node.A) t.Feedback.emplace_back(i, from);
    } else if (node.Kind == TTraceNode::Reg) {
      const auto r = static_cast<uint8_t>(node.A);
      if (t.Test && (r == t.P || r == t.Q || r == REGISTER_COMPARE)) t.Loopable = false;
      bool live = false;
      for (auto& [reg, from] : t.Registers)
        if (reg == r) t.Feedback.emplace_back(i, from), live = true;
      if (!live && regs[r] >= 0) t.Loopable = false;
    } else if (node.Kind == TTraceNode::Binary &&
               (node.Op == static_cast<uint8_t>(TOpCode::DIV) || node.Op == static_cast<uint8_t>(TOpCode::MOD))) {
      const TTraceNode& by = t.Nodes[static_cast<size_t>(node.B)];
      if (!(by.Kind == TTraceNode::Const && (by.Op != 0 || by.A > 0))) t.Loopable = false;
    }
  }
  if (t.Loopable) {
    t.RoundNodes = t.Nodes;
    std::vector<int32_t> fedFrom(t.Nodes.size(), -1);
    for (auto& [leaf, from] : t.Feedback) fedFrom[static_cast<size_t>(leaf)] = from;
    std::vector<bool> stillRead(t.Nodes.size(), false);
    auto remap = [&](int32_t& operand, int32_t at) {
      const int32_t from = fedFrom[static_cast<size_t>(operand)];
      if (from < 0) return;
      if (from >= t.FirstOp && from >= at) operand = from;
      else stillRead[static_cast<size_t>(operand)] = true;
    };
    for (int32_t i = t.FirstOp; i < static_cast<int32_t>(t.RoundNodes.size()); ++i) {
      TTraceNode& node = t.RoundNodes[static_cast<size_t>(i)];
      remap(node.A, i);
      if (node.Kind == TTraceNode::Binary) remap(node.B, i);
    }
    auto read = [&](int32_t node) { stillRead[static_cast<size_t>(node)] = true; };
    if (t.Test) read(t.TestA), read(t.TestB);
    for (const TTraceWrite& w : t.Writes) read(w.Node);
    for (auto& [leaf, from] : t.Feedback) read(from);
    for (auto& [leaf, from] : t.Feedback) {
      if (!stillRead[static_cast<size_t>(leaf)]) continue;
      t.Copies.emplace_back(leaf, from);
      if (fedFrom[static_cast<size_t>(from)] >= 0) t.CopyThroughLeaves = true;
    }
  }
  return whole || units >= 6 || t.Loopable || t.Calls > 0;
}

// Puts a trace at every place a unit of code starts (entries, jump
// targets, returns from calls, and the instruction after each unit) where
// one is worth it.
void MarkTraces(TDecodedScript& d, const std::vector<TFunctionSymbol*>& functions, const TLiveness& live, const TLeafSet& leaves) {
  auto& code = d.Code;
  const size_t n = code.size();
  // The registers dead at each append run's ADD (the ADD itself and the
  // superinstruction that ends with it).
  if (live.Known)
    for (size_t i = 0; i < n; ++i)
      if (code[i].AppendRun) {
        const size_t add = i + UnitLength(code[i].Op) - 1;
        if (add < n) code[i].AppendDead = static_cast<uint8_t>(~(live.In[add] | live.Entry) & 0x3f);
      }
  // A loop's step that jumps straight to the loop's test of two variables.
  for (size_t i = 0; i + 3 < n; ++i) {
    TCode& c = code[i];
    if (c.Op != OP_STEP_SLOT || code[i + 3].Op != static_cast<uint8_t>(TOpCode::JMP)) continue;
    const int32_t to = code[i + 3].S;
    if (code[static_cast<size_t>(to)].Op != OP_PAIR_TEST_JUMP) continue;
    c.Op = OP_FOR_STEP;
    c.Loop = to;
  }
  std::vector<bool> start(n + 1, false);
  for (auto* fn : functions)
    if (fn->EntryPoint >= 0 && static_cast<size_t>(fn->EntryPoint) < n) start[static_cast<size_t>(fn->EntryPoint)] = true;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t op = code[i].Plain;
    if (op >= static_cast<uint8_t>(TOpCode::JMP) && op <= static_cast<uint8_t>(TOpCode::JMP_NE)) start[static_cast<size_t>(code[i].S)] = true;
    if (op == static_cast<uint8_t>(TOpCode::CALL)) start[i + 1] = true;
  }
  size_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!start[i] && i != next) continue;
    next = i + UnitLength(code[i].Op);
    // A CALL keeps its Trace for its leaf's copy.
    if (code[i].Plain == static_cast<uint8_t>(TOpCode::CALL)) continue;
    TTrace t;
    if (!BuildTrace(code, i, live, t, false, &leaves)) continue;
    if (static_cast<size_t>(t.End) > i && static_cast<size_t>(t.End) < n) start[static_cast<size_t>(t.End)] = true;
    code[i].Inner = code[i].Op;
    code[i].Op = t.Calls ? OP_CALL_TRACE : OP_TRACE;
    code[i].Trace = static_cast<int32_t>(d.Traces.size());
    d.Traces.push_back(std::move(t));
  }
  for (size_t i = 0; i + 6 < n; ++i)
    if (code[i].Op == OP_SLOT_CONST_BINARY && code[i + 6].Op == static_cast<uint8_t>(TOpCode::PUSH) && code[i + 6].A == code[i].A)
      code[i].PushAfter = true, code[i].CallAfter = i + 7 < n && code[i + 7].Op == static_cast<uint8_t>(TOpCode::CALL);
  for (size_t i = 0; i + 1 < n; ++i)
    // By the plain opcode: a trace put after the call may give way to it
    // later (the call checks the opcode as it runs).
    if (code[i].Op == static_cast<uint8_t>(TOpCode::CALL) &&
        ((code[i + 1].Plain == static_cast<uint8_t>(TOpCode::PUSH) && code[i + 1].A == REGISTER_RETURN) ||
         (code[i + 1].Plain == static_cast<uint8_t>(TOpCode::MOV) && code[i + 1].B == REGISTER_RETURN)))
      code[i].PushAfter = true;
  // Where the run goes on decides whether it loops: a taken test jumps to
  // Target, otherwise the run ends at End, going on past a plain JMP there.
  for (size_t i = 0; i < n; ++i) {
    if (code[i].Op != OP_TRACE && code[i].Op != OP_CALL_TRACE) continue;
    TTrace& t = d.Traces[static_cast<size_t>(code[i].Trace)];
    if (!t.Loopable) continue;
    size_t end = static_cast<size_t>(t.End);
    if (end < n && code[end].Op == static_cast<uint8_t>(TOpCode::JMP)) end = static_cast<size_t>(code[end].S);
    if (end == i) t.LoopOn = 1;
    else if (t.Test && static_cast<size_t>(t.Target) == i) t.LoopOn = 2;
  }
}

// A function whose whole body, from its entry straight to its RETURN, is
// one trace on its arguments and globals (calls of leaves taken in): its
// call sites run that trace without entering a frame (`TCode::Trace` on the
// CALL), and traces take its calls in. It must set register 4, leave the
// stack as it found it, read no local before writing it (a fresh local is
// not there to read) and store no local.
// What a trace of fn's code needs to run without fn's frame: it reads no
// local (a fresh local is not there to read) and no register 4 (the call
// clears it), stores no local, and leaves the stack as it found it.
bool Frameless(const TTrace& t, const TFunctionSymbol* fn) {
  if (t.Below != 0 || !t.Pushes.empty()) return false;
  for (auto& [s, node] : t.Stores)
    if (s < 0) return false;
  // Arguments lie from -(locals + 2 + params) up to -(locals + 3).
  const int32_t lowest = -(fn->LocalDataSize + 2 + fn->ParameterCount), highest = -(fn->LocalDataSize + 3);
  for (const TTraceNode& node : t.Nodes) {
    if (node.Kind == TTraceNode::Slot && node.A < 0 && (node.A < lowest || node.A > highest)) return false;
    if (node.Kind == TTraceNode::Reg && node.A == REGISTER_RETURN) return false;
  }
  return true;
}

// fn's code from `start` straight to its RETURN as one frameless trace
// that sets register 4.
bool LeafTraceFrom(const std::vector<TCode>& code, const TFunctionSymbol* fn, size_t start, const TLiveness& live,
                   const TLeafSet& leaves, TTrace& t) {
  const size_t n = code.size();
  if (start >= n || !BuildTrace(code, start, live, t, true, &leaves)) return false;
  if (t.Test || t.End < 0 || static_cast<size_t>(t.End) >= n ||
      code[static_cast<size_t>(t.End)].Plain != static_cast<uint8_t>(TOpCode::RETURN) || !Frameless(t, fn))
    return false;
  for (auto& [r, node] : t.Registers)
    if (r == REGISTER_RETURN) return true;
  return false;
}

bool LeafTrace(const std::vector<TCode>& code, const TFunctionSymbol* fn, const TLiveness& live, const TLeafSet& leaves, TTrace& t) {
  return fn->EntryPoint >= 0 && LeafTraceFrom(code, fn, static_cast<size_t>(fn->EntryPoint), live, leaves, t);
}

// A function that opens with a test one side of which runs straight to its
// RETURN as a leaf's body (`if (n < 2) return n;`): the test as a frameless
// trace `g` and that side as `b`. Its calls run the test without a frame
// and the side without one when the test takes it; otherwise the frame is
// entered where the test left off.
bool GuardTrace(const std::vector<TCode>& code, const TFunctionSymbol* fn, const TLiveness& live, const TLeafSet& leaves,
                TTrace& g, TTrace& b) {
  const size_t n = code.size();
  if (fn->EntryPoint < 0 || static_cast<size_t>(fn->EntryPoint) >= n) return false;
  if (!BuildTrace(code, static_cast<size_t>(fn->EntryPoint), live, g, true, &leaves) || !g.Test || !Frameless(g, fn)) return false;
  if (LeafTraceFrom(code, fn, static_cast<size_t>(g.End), live, leaves, b)) {
    g.BranchOnTrue = true;
    return true;
  }
  b = TTrace{};
  return LeafTraceFrom(code, fn, static_cast<size_t>(g.Target), live, leaves, b);
}

// The leaves, found again with the ones found so far taken in, so that a
// function whose body calls leaves is one too (a few rounds: each nests
// one call deeper).
TLeafSet MarkLeaves(const TDecodedScript& d, const std::vector<TFunctionSymbol*>& functions, const TLiveness& live) {
  TLeafSet leaves;
  for (int round = 0; round < 4; ++round) {
    std::vector<const TFunctionSymbol*> found;
    for (auto* fn : functions)
      if (TTrace t; !leaves.contains(fn) && LeafTrace(d.Code, fn, live, leaves, t)) found.push_back(fn);
    if (found.empty()) break;
    leaves.insert(found.begin(), found.end());
  }
  return leaves;
}

void MarkLeafCalls(TDecodedScript& d, const std::vector<TFunctionSymbol*>& functions, const TLiveness& live, const TLeafSet& set) {
  auto& code = d.Code;
  const size_t n = code.size();
  std::unordered_map<const TFunctionSymbol*, int32_t> leaves, guards;
  for (auto* fn : functions) {
    if (TTrace t; set.contains(fn) && LeafTrace(code, fn, live, set, t)) {
      t.LoopOn = 0;
      leaves.emplace(fn, static_cast<int32_t>(d.Traces.size()));
      d.Traces.push_back(std::move(t));
    } else if (TTrace g, b; !set.contains(fn) && GuardTrace(code, fn, live, set, g, b)) {
      g.LoopOn = b.LoopOn = 0;
      guards.emplace(fn, static_cast<int32_t>(d.Traces.size()));
      d.Traces.push_back(std::move(g));
      d.Traces.push_back(std::move(b));
    }
  }
  // A guard's copy keeps every write of the test (the frame may go on after
  // it); its side's copy is trimmed as a leaf's.
  for (size_t k = 0; k < n; ++k) {
    TCode& c = code[k];
    if (c.Op != static_cast<uint8_t>(TOpCode::CALL)) continue;
    auto it = guards.find(c.Fn);
    if (it == guards.end()) continue;
    c.Trace = static_cast<int32_t>(d.Traces.size());
    TTrace g = d.Traces[static_cast<size_t>(it->second)], b = d.Traces[static_cast<size_t>(it->second) + 1];
    if (live.Known) {
      const uint8_t wanted = static_cast<uint8_t>(live.Out[k] | live.Entry | (1u << REGISTER_RETURN));
      auto dead = [&](uint8_t r) { return (wanted & (1u << r)) == 0; };
      std::erase_if(b.Registers, [&](const auto& entry) { return dead(entry.first); });
      std::erase_if(b.Writes, [&](const TTraceWrite& w) { return w.Kind == TTraceWrite::Register && dead(static_cast<uint8_t>(w.Index)); });
    }
    g.Branch = c.Trace + 1;
    // What the call checks once for both.
    g.Whole = g.Steps + b.Steps;
    g.Calls = std::max(g.Calls, b.Calls);
    g.Peak = std::max(g.Peak, b.Peak);
    const size_t entry = static_cast<size_t>(c.Fn->EntryPoint);
    const TCode& e = code[entry];
    if ((e.Op == OP_TRACE || e.Op == OP_CALL_TRACE ? e.Inner : e.Op) == OP_SLOT_CONST_TEST_JUMP && code[entry + 2].Dead && g.Steps == 10) g.Entry = static_cast<int32_t>(entry);
    if (b.Nodes.size() == 1 && b.Writes.size() == 1 && b.Writes[0].Kind == TTraceWrite::Register && b.Writes[0].Index == REGISTER_RETURN)
      b.Side = b.Nodes[0].Kind == TTraceNode::Slot ? 1 : b.Nodes[0].Kind == TTraceNode::Const ? 2 : 0;
    if (g.Entry >= 0 && code[entry].S < 0 && b.Side != 0 && (b.Side == 2 || b.Nodes[0].A < 0)) {
      // Both read where the frame would lie: its base is the stack top plus the frame's size.
      const int32_t frame = c.Fn->LocalDataSize + 2;
      const TCode& lit = code[entry + 2];
      const TTraceNode& x = b.Nodes[0];
      g.Quick = true;
      g.QuickOp = code[entry + 5].Plain;
      g.QuickInt = lit.Plain == static_cast<uint8_t>(TOpCode::LOAD_INT);
      g.QuickK = lit.S;
      g.QuickF = g.QuickInt ? static_cast<double>(lit.S) : lit.F;
      g.QuickArg = frame + code[entry].S;
      g.SideKind = b.Side == 1 ? 1 : x.Op == 0 ? 2 : 3;
      g.SideArg = frame + x.A;
      g.SideK = x.A;
      g.SideF = x.F;
      g.SideSteps = b.Steps;
      g.QuickParams = c.Fn->ParameterCount;
      g.QuickFrame = frame;
      // `F(n - 1)`: the argument's operation pushes it right before the call.
      if (k >= 7 && code[k - 7].Op == OP_SLOT_CONST_BINARY && code[k - 7].CallAfter && g.QuickParams == 1 &&
          g.QuickArg == -1 && (g.SideKind != 1 || g.SideArg == -1))
        code[k - 7].ArgGuard = true;
    }
    d.Traces.push_back(std::move(g));
    d.Traces.push_back(std::move(b));
  }
  if (leaves.empty()) return;
  // Each call site its own copy, fixed to the types its arguments have
  // there (`F(i, 1)` and `F(x * 0.5, y)` apart).
  // A site's copy writes only the registers its caller may read after the
  // call (register 4 always: it is the call's result).
  for (size_t k = 0; k < n; ++k) {
    TCode& c = code[k];
    if (c.Op != static_cast<uint8_t>(TOpCode::CALL)) continue;
    auto it = leaves.find(c.Fn);
    if (it == leaves.end()) continue;
    c.Trace = static_cast<int32_t>(d.Traces.size());
    TTrace copy = d.Traces[static_cast<size_t>(it->second)];
    if (live.Known) {
      const uint8_t wanted = static_cast<uint8_t>(live.Out[k] | live.Entry | (1u << REGISTER_RETURN));
      auto dead = [&](uint8_t r) { return (wanted & (1u << r)) == 0; };
      std::erase_if(copy.Registers, [&](const auto& entry) { return dead(entry.first); });
      std::erase_if(copy.Writes, [&](const TTraceWrite& w) { return w.Kind == TTraceWrite::Register && dead(static_cast<uint8_t>(w.Index)); });
    }
    d.Traces.push_back(std::move(copy));
  }
}

}  // namespace

std::shared_ptr<const TDecodedScript> TDecodedScript::Decode(const TCompiledScript& script) {
  auto d = std::make_shared<TDecodedScript>();
  d->Script = &script;
  const auto& ins = script.Instructions();
  const auto& syms = script.Symbols();
  const int32_t n = static_cast<int32_t>(ins.size());
  TFunctionSymbol* root = syms.empty() ? nullptr : syms[0]->AsFunction();
  d->GlobalSize = root ? std::max(0, root->LocalDataSize) : 0;

  // Each instruction's function, by entry points, to keep jumps and frame
  // slots inside it.
  std::vector<TFunctionSymbol*> owners;
  for (auto& s : syms) {
    if (auto* fn = s->AsFunction(); fn && fn->IsDeclared) {
      owners.push_back(fn);
      d->Functions.try_emplace(fn->Identifier, fn);
    }
    if (auto* v = s->AsVariable(); v && v->VariableType == VARIABLE_GLOBAL) {
      d->Globals.try_emplace(v->Identifier, v);
      if (v->IsSync) d->SyncVariables.push_back(v);
    }
  }
  std::stable_sort(owners.begin(), owners.end(), [](auto* a, auto* b) { return a->EntryPoint < b->EntryPoint; });

  d->Code.resize(static_cast<size_t>(n));
  size_t owner = 0;
  for (int32_t i = 0; i < n; ++i) {
    while (owner + 1 < owners.size() && owners[owner + 1]->EntryPoint <= i) ++owner;
    TFunctionSymbol* fn = owners.empty() || owners[owner]->EntryPoint > i ? nullptr : owners[owner];
    const int32_t first = fn ? fn->EntryPoint : 0;
    int32_t last = n;  // one past the function's code
    if (owner + 1 < owners.size()) last = std::min(last, owners[owner + 1]->EntryPoint);
    const TInstruction& in = *ins[static_cast<size_t>(i)];
    TCode& c = d->Code[static_cast<size_t>(i)];
    const auto& o = in.Operands;
    const int op = static_cast<int>(in.OpCode);
    bool ok = fn != nullptr;
    auto reg = [&](int k, uint8_t& out) {
      if (!IsReg(o[static_cast<size_t>(k)])) return false;
      out = static_cast<uint8_t>(o[static_cast<size_t>(k)]->Register);
      return true;
    };
    auto slot = [&](int k) {
      const auto& v = o[static_cast<size_t>(k)];
      if (!v || v->DataType != TDataType::StackIndex) return false;
      const int32_t s = v->StackIndex;
      c.S = s;
      if (s >= 0) return s < d->GlobalSize;
      // From the deepest argument up to the last local; -1 is the frame marker.
      return s <= -2 && s >= -(fn->LocalDataSize + 2 + fn->ParameterCount) && s != -(fn->LocalDataSize + 2);
    };
    auto jump = [&]() {
      const auto& v = o[0];
      if (!v || v->DataType != TDataType::InstructionIndex) return false;
      c.S = v->InstructionIndex;
      return c.S >= first && c.S < last;
    };
    if (ok) {
      switch (in.OpCode) {
        case TOpCode::LOAD:
        case TOpCode::STORE: ok = reg(0, c.A) && slot(1); break;
        case TOpCode::MOV: case TOpCode::ADD: case TOpCode::SUB: case TOpCode::MUL: case TOpCode::DIV:
        case TOpCode::MOD: case TOpCode::BIT_OR: case TOpCode::BIT_XOR: case TOpCode::BIT_AND:
        case TOpCode::BIT_SHL: case TOpCode::BIT_SHR: case TOpCode::CMP: case TOpCode::IS_EQ:
        case TOpCode::IS_L: case TOpCode::IS_G: case TOpCode::IS_LE: case TOpCode::IS_GE:
        case TOpCode::IS_NE: case TOpCode::LOG_AND: case TOpCode::LOG_OR: case TOpCode::ENUM_CNT:
          ok = reg(0, c.A) && reg(1, c.B);
          break;
        case TOpCode::INC: case TOpCode::DEC: case TOpCode::NEG: case TOpCode::ABS: case TOpCode::BIT_NOT:
        case TOpCode::LOG_NOT: case TOpCode::PUSH: case TOpCode::POP: case TOpCode::PAUSE:
          ok = reg(0, c.A);
          break;
        case TOpCode::NULLIFY:
          ok = reg(0, c.A);
          if (ok) {
            c.S = o[0]->IntegerValue;
            ok = c.S >= 0 && c.S <= MAX_DATA_TYPE;
          }
          break;
        case TOpCode::JMP: case TOpCode::JMP_EQ: case TOpCode::JMP_L: case TOpCode::JMP_G:
        case TOpCode::JMP_JE: case TOpCode::JMP_GE: case TOpCode::JMP_NE:
          ok = jump();
          break;
        case TOpCode::CALL:
          ok = o[0] && o[0]->DataType == TDataType::Symbol && o[0]->Symbol && o[0]->Symbol->IsFunction();
          if (ok) c.Fn = o[0]->Symbol->AsFunction();
          break;
        case TOpCode::ENUM_ITM: ok = reg(0, c.A) && reg(1, c.B) && slot(2); break;
        case TOpCode::LOAD_STR:
          ok = reg(0, c.A) && o[1] && o[1]->DataType == TDataType::Symbol && o[1]->Symbol;
          if (ok) c.Literal = o[1]->Symbol->Identifier;
          break;
        case TOpCode::LOAD_FLOAT:
          ok = reg(0, c.A) && o[1] && o[1]->DataType == TDataType::Float;
          if (ok) c.F = o[1]->FloatValue;
          break;
        case TOpCode::LOAD_INT:
          ok = reg(0, c.A) && o[1] && o[1]->DataType == TDataType::Int;
          if (ok) c.S = o[1]->IntegerValue;
          break;
        default: break;  // RETURN, EXIT, PUSH_NULL and opcodes without a meaning take nothing
      }
    }
    // Code must not run off the end of its function into the next one.
    if (ok && i == last - 1 && in.OpCode != TOpCode::RETURN && in.OpCode != TOpCode::JMP) ok = false;
    c.Op = ok ? static_cast<uint8_t>(op) : OP_INVALID;
    c.Plain = c.Op;
  }
  if (!TVirtualMachine::Optimise) return d;
  Fuse(*d, owners);
  const TLiveness live = MarkDeadWrites(*d, owners);
  MarkRelationChains(*d);
  const TLeafSet leaves = MarkLeaves(*d, owners, live);
  MarkTraces(*d, owners, live, leaves);
  MarkLeafCalls(*d, owners, live, leaves);
  return d;
}

// ---------------------------------------------------------------------------
// Values

namespace {

// Letting go of an object or a text is rare on the hot paths and expands
// to a lot of code: out of line, so the paths around it keep their registers.
[[gnu::noinline, gnu::cold]] void DropObject(TRuntimeValue& v) { v.ObjectValue.reset(); }
[[gnu::noinline, gnu::cold]] void DropText(TRuntimeValue& v) { v.StringValue.clear(); }
[[gnu::noinline, gnu::cold]] void DropObjects(TRuntimeValue* from, TRuntimeValue* to) {
  for (; from != to; ++from)
    if (from->ObjectValue) from->ObjectValue.reset();
}
[[gnu::always_inline]] inline void LetGoObject(TRuntimeValue& v) {
  if (__builtin_expect(v.ObjectValue != nullptr, 0)) DropObject(v);
}

[[gnu::always_inline]] inline void Assign(TRuntimeValue& d, const TRuntimeValue& s) {
  switch (s.DataType) {
    case TDataType::Float:
      d.DataType = TDataType::Float;
      d.FloatValue = s.FloatValue;
      LetGoObject(d);
      break;
    case TDataType::Int:
      d.DataType = TDataType::Int;
      d.IntegerValue = s.IntegerValue;
      LetGoObject(d);
      break;
    case TDataType::Object:
    case TDataType::String:
      // CopyFrom in line: a list, an entity or a text moved through
      // registers and slots, mostly onto a slot that holds it already.
      d.DataType = s.DataType;
      d.FloatValue = s.FloatValue;
      d.IntegerValue = s.IntegerValue;
      if (!d.StringValue.SharesWith(s.StringValue) && (!d.StringValue.empty() || !s.StringValue.empty())) d.StringValue = s.StringValue;
      if (d.ObjectValue != s.ObjectValue) d.ObjectValue = s.ObjectValue;
      d.Register = s.Register;
      d.InstructionIndex = s.InstructionIndex;
      d.SymbolIndex = s.SymbolIndex;
      d.StackIndex = s.StackIndex;
      d.JumpTargetSymbol = s.JumpTargetSymbol;
      d.Symbol = s.Symbol;
      break;
    default: d.CopyFrom(s); break;
  }
}

// Assign from a slot that is dead afterwards (a popped one): texts are
// moved, not copied.
[[gnu::always_inline]] inline void Take(TRuntimeValue& d, TRuntimeValue& s) {
  if (s.DataType == TDataType::String) {
    d.DataType = TDataType::String;
    d.StringValue.swap(s.StringValue);
    LetGoObject(d);
  } else {
    Assign(d, s);
  }
}

// Clear() with the type set after, without the call.
[[gnu::always_inline]] inline void ClearAs(TRuntimeValue& v, TDataType type) {
  v.DataType = type;
  v.FloatValue = 0.0;
  v.IntegerValue = 0;
  if (v.StringValue.Holds()) DropText(v);
  LetGoObject(v);
  v.Register = v.InstructionIndex = v.SymbolIndex = v.StackIndex = 0;
  v.JumpTargetSymbol = nullptr;
  v.Symbol = nullptr;
}

[[gnu::always_inline]] inline void SetInt(TRuntimeValue& d, int32_t v) {
  d.DataType = TDataType::Int;
  d.IntegerValue = v;
  LetGoObject(d);
}

[[gnu::always_inline]] inline void SetFloat(TRuntimeValue& d, double v) {
  d.DataType = TDataType::Float;
  d.FloatValue = v;
  LetGoObject(d);
}

inline int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// Brings R0 and R1 to a common type the way every two-operand instruction
// does; the instruction is then chosen by R0's type.
void Balance(TRuntimeValue& a, TRuntimeValue& b) {
  if (a.DataType == b.DataType) return;
  if (a.DataType == TDataType::Int) {
    if (b.DataType == TDataType::Float) a.CoerceToFloat();
    else if (b.DataType == TDataType::String) a.CoerceToString();
  } else if (a.DataType == TDataType::Float) {
    if (b.DataType == TDataType::String) a.CoerceToString();
  } else if (a.DataType == TDataType::String) {
    b.CoerceToString();
  }
}

bool Truth(const TRuntimeValue& v) {
  switch (v.DataType) {
    case TDataType::Float: return v.FloatValue != 0.0;
    case TDataType::Int: return v.IntegerValue != 0;
    case TDataType::String: return !v.StringValue.empty();
    case TDataType::Object: return v.ObjectValue != nullptr;
    default: return false;
  }
}

int32_t Bitwise(TOpCode op, int32_t a, int32_t b) {
  switch (op) {
    case TOpCode::BIT_OR: return a | b;
    case TOpCode::BIT_XOR: return a ^ b;
    case TOpCode::BIT_AND: return a & b;
    case TOpCode::BIT_SHL: return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31));
    default: return static_cast<int32_t>(static_cast<uint32_t>(a) >> (b & 31));
  }
}

const char* TypeErrorFor(TOpCode op) {
  switch (op) {
    case TOpCode::ADD: return "Attempt to add unrelated data types.";
    case TOpCode::SUB: return "Attempt to subtract unrelated data types.";
    case TOpCode::MUL: return "Attempt to multiply unrelated data types.";
    case TOpCode::DIV: return "Attempt to divide unrelated data types.";
    case TOpCode::MOD: return "Attempt to preform modulus on unrelated data types.";
    case TOpCode::BIT_OR: return "Attempt to preform bitwise or on unrelated data types.";
    case TOpCode::BIT_XOR: return "Attempt to preform bitwise xor on unrelated data types.";
    case TOpCode::BIT_AND: return "Attempt to preform bitwise and on unrelated data types.";
    case TOpCode::BIT_SHL: return "Attempt to preform bitwise shl on unrelated data types.";
    case TOpCode::BIT_SHR: return "Attempt to preform bitwise shr on unrelated data types.";
    case TOpCode::INC: return "Attempt to increment unrelated data types.";
    case TOpCode::DEC: return "Attempt to decrement unrelated data types.";
    case TOpCode::NEG: return "Attempt to negatate unrelated data types.";
    case TOpCode::ABS: return "Attempt to absolute unrelated data types.";
    case TOpCode::BIT_NOT: return "Attempt to preform bitwise not on unrelated data types.";
    default: return "Attempt to operate on unrelated data types.";
  }
}

}  // namespace

// A frame's return address or marker: type, function, index and no flags.
[[gnu::always_inline]] static inline void MarkSlot(TRuntimeValue& v, TDataType type, TSymbol* fn, int32_t index) {
  v.DataType = type;
  v.IntegerValue = 0;
  v.Symbol = fn;
  v.InstructionIndex = index;
  // Seldom either: one test for both.
  if (__builtin_expect(v.StringValue.Holds() | (v.ObjectValue != nullptr), 0)) {
    if (v.StringValue.Holds()) DropText(v);
    LetGoObject(v);
  }
}

// A frameless call's arguments popped: what they hold is let go of only
// when one of them holds an object.
[[gnu::always_inline]] static inline void PopArguments(TScriptStack& st, int32_t base, int32_t top) {
  TRuntimeValue* const slots = st.Stack.data();
  for (int32_t i = base; i < top; ++i)
    if (__builtin_expect(slots[i].ObjectValue != nullptr, 0)) {
      DropObjects(slots + i, slots + top);
      break;
    }
  st.TopIndex = base;
}

// A declared function's frame laid over the stack's top at `slots`: the
// return address, fresh locals (not whatever the slots held last) and the
// frame marker above them (returned); what the slots held is let go of.
[[gnu::always_inline]] static inline TRuntimeValue& LayFrame(TRuntimeValue* slots, TFunctionSymbol* fn,
                                                             int32_t returnTo, int32_t caller) {
  const int32_t locals = fn->LocalDataSize;
  MarkSlot(slots[0], TDataType::ReturnAddress, nullptr, returnTo);
  for (int32_t i = 1; i <= locals; ++i) {
    TRuntimeValue& v = slots[i];
    v.DataType = TDataType::Float;
    v.FloatValue = 0.0;
    LetGoObject(v);
  }
  TRuntimeValue& marker = slots[locals + 1];
  MarkSlot(marker, TDataType::CallFrame, fn, caller);
  return marker;
}

// The machine's private access to a thread, for the out-of-line slow paths.
struct TInterpreter {
  // Enters a declared function whose arguments are on the stack: return
  // address, fresh locals and the frame marker above them (returned).
  [[gnu::always_inline]] static inline TRuntimeValue& EnterFrame(TScriptThread& t, TFunctionSymbol* fn) {
    TScriptStack& st = *t._stack;
    const int32_t params = fn->ParameterCount;
    const int32_t top = st.TopIndex;
    const int32_t locals = fn->LocalDataSize;
    if (t._callStackDepth >= TVirtualMachine::MAX_CALL_DEPTH)
      t.Error("Call depth limit of " + std::to_string(TVirtualMachine::MAX_CALL_DEPTH) + " exceeded.");
    if (top - params < 0) t.Error("Stack has been corrupted");
    if (top + locals + 2 > TVirtualMachine::MAX_STACK_SLOTS) t.Error("Stack overflow.");
    // Return address, locals and frame marker: one growth check for all.
    const int32_t newTop = top + locals + 2;
    if (static_cast<size_t>(newTop) >= st.Stack.size()) st.Resize(newTop + 32);
    TRuntimeValue* const slots = st.Stack.data() + top;
    ClearAs(*t._registerObjects[REGISTER_RETURN], TDataType::Null);
    TRuntimeValue& marker = LayFrame(slots, fn, t._instructionPointer, st.FrameIndex);
    st.TopIndex = st.FrameIndex = newTop;
    t._instructionPointer = fn->EntryPoint;
    ++t._callStackDepth;
    return marker;
  }

  // Pops the innermost frame; returns its marker's flags. Throws when the
  // stack is corrupt.
  [[gnu::always_inline]] static inline int32_t PopFrame(TScriptThread& t, TRuntimeValue& marker, bool clearSlots) {
    TScriptStack& st = *t._stack;
    const int ip = t._instructionPointer;
    if ((marker.DataType != TDataType::CallFrame && marker.DataType != TDataType::HostCallFrame) || !marker.Symbol ||
        !marker.Symbol->IsFunction() || t._callStackDepth <= 0)
      t.ErrorAt(ip, "Stack has been corrupted");
    auto* fn = static_cast<TFunctionSymbol*>(marker.Symbol);  // checked above
    const int32_t flags = marker.IntegerValue;
    const int32_t caller = marker.InstructionIndex;
    const int32_t top = st.TopIndex - 1;  // after the marker
    const int32_t retAt = top - fn->LocalDataSize - 1;
    if (retAt - fn->ParameterCount < 0) t.ErrorAt(ip, "Stack has been corrupted");
    TRuntimeValue* const slots = st.Stack.data();
    TRuntimeValue& ret = slots[retAt];
    if (ret.DataType != TDataType::ReturnAddress || caller < 0 || caller > retAt - fn->ParameterCount)
      t.ErrorAt(ip, "Stack has been corrupted");
    const int32_t returnTo = ret.InstructionIndex;
    const int32_t base = retAt - fn->ParameterCount;
    if (clearSlots) {
      // Arguments and locals let go of their objects; the return address
      // and the marker hold none unless the script stored one there.
      // Their types stay: nothing reads a slot above the top before writing it.
      for (TRuntimeValue *p = slots + base, *e = slots + top; p != e; ++p)
        if (__builtin_expect(p->ObjectValue != nullptr, 0)) {
          DropObjects(p, e);
          break;
        }
    }
    st.TopIndex = base;
    st.FrameIndex = caller;
    t._instructionPointer = returnTo;
    if (--t._callStackDepth == 0 && t._timeouts.empty()) t._isRunning = 0;
    return flags;
  }

  // Two-operand arithmetic and bitwise instructions after balancing. A text
  // that cannot be made (too long, past the script's memory, no memory)
  // is the script's error, and a variable an append run took its text
  // from gets it back as it was.
  // With bDead no later instruction reads b before writing it: a number
  // appended to a text is written out without turning b into a text.
  static void Arith(TScriptThread& t, int ip, TOpCode op, TRuntimeValue& a, TRuntimeValue& b, bool bDead = false) {
    try {
      if (bDead && op == TOpCode::ADD && a.DataType == TDataType::String &&
          (b.DataType == TDataType::Int || b.DataType == TDataType::Float))
        AppendNumber(t, ip, a, b);
      else
        ArithBalanced(t, ip, op, a, b);
    } catch (const std::bad_alloc& e) {
      FailAppend(t, ip, a, TVirtualMachine::ResourceMessage(e));
    } catch (const std::length_error& e) {
      FailAppend(t, ip, a, TVirtualMachine::ResourceMessage(e));
    }
  }

  [[noreturn, gnu::cold, gnu::noinline]] static void FailAppend(TScriptThread& t, int ip, TRuntimeValue& a, const std::string& message) {
    TScriptThread::TAppendUndo& u = t._appendUndo;
    TRuntimeValue* slot = nullptr;
    if (u.Slot && ip >= u.From && ip < u.To && t._stack->FrameIndex == u.Frame) {
      // A local is found again in the frame: a push of the run may have moved the slot array.
      const int32_t s = t._code->Code[static_cast<size_t>(u.From)].AppendSlot;
      slot = s < 0 ? &t._stack->Stack[static_cast<size_t>(u.Frame + s)] : u.Slot;
    }
    if (slot && u.Text == &a && a.DataType == TDataType::String && a.StringValue.size() >= u.Length &&
        slot->DataType == TDataType::String && slot->StringValue.empty()) {
      try {
        // The variable's text is the start of what the run appended to; a
        // copy, if one is needed, is not the script's to pay for.
        TScriptMemoryScope host(nullptr);
        a.StringValue.Truncate(u.Length);
        slot->StringValue = a.StringValue;
      } catch (const std::exception&) {
      }
    }
    u.Slot = nullptr;
    t.ErrorAt(ip, message);
  }

  // Copies of a's text that nothing reads, let go of before it grows so that
  // it grows in place: a register holding another type over it (a number's
  // write leaves the text), and the slot just above the stack top, where a
  // pop swapped it out.
  [[gnu::noinline]] static void DropStaleCopies(TScriptThread& t, const TRuntimeValue& a) {
    for (TRuntimeValue* r : t._registerObjects)
      if (r != &a && r->DataType != TDataType::String && r->StringValue.SharesWith(a.StringValue)) r->StringValue.clear();
    TScriptStack& st = *t._stack;
    if (static_cast<size_t>(st.TopIndex) < st.Stack.size()) {
      TRuntimeValue& above = st.Stack[static_cast<size_t>(st.TopIndex)];
      if (&above != &a && above.StringValue.SharesWith(a.StringValue)) above.StringValue.clear();
    }
  }

  // The text of ArithBalanced's append with the number's text, b left as it is.
  static void AppendNumber(TScriptThread& t, int ip, TRuntimeValue& a, const TRuntimeValue& b) {
    // An int's digits in place (as std::to_string writes them), a float's
    // through its text.
    char digits[16];
    std::string text;
    std::string_view tail;
    if (b.DataType == TDataType::Int) {
      tail = std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, b.IntegerValue).ptr - digits));
    } else {
      text = b.ToString();
      tail = text;
    }
    const size_t n = a.StringValue.size() + tail.size();
    if (n > TVirtualMachine::MAX_TEXT_LENGTH)
      FailAppend(t, ip, a, "Text of " + std::to_string(n) + " characters exceeds the limit of " +
                               std::to_string(TVirtualMachine::MAX_TEXT_LENGTH) + ".");
    if (!a.StringValue.Unique()) DropStaleCopies(t, a);
    if (t.CountWork(a.StringValue.Unique() ? tail.size() : n))
      FailAppend(t, ip, a, "Script ran past its time budget and was stopped.");
    a.StringValue += tail;
  }

  static void ArithBalanced(TScriptThread& t, int ip, TOpCode op, TRuntimeValue& a, TRuntimeValue& b) {
    Balance(a, b);
    switch (a.DataType) {
      case TDataType::Float: {
        const double y = b.ToFloat();
        switch (op) {
          case TOpCode::ADD: a.FloatValue += y; return;
          case TOpCode::SUB: a.FloatValue -= y; return;
          case TOpCode::MUL: a.FloatValue *= y; return;
          case TOpCode::DIV: a.FloatValue /= y; return;
          case TOpCode::MOD: a.FloatValue = std::fmod(a.FloatValue, y); return;
          default: a.FloatValue = Bitwise(op, TruncateToInt(a.FloatValue), TruncateToInt(y)); return;
        }
      }
      case TDataType::Int: {
        const int32_t y = b.ToInt();
        switch (op) {
          case TOpCode::ADD: a.IntegerValue = WrapAdd(a.IntegerValue, y); return;
          case TOpCode::SUB: a.IntegerValue = WrapSub(a.IntegerValue, y); return;
          case TOpCode::MUL: a.IntegerValue = WrapMul(a.IntegerValue, y); return;
          case TOpCode::DIV:
            if (y == 0) t.ErrorAt(ip, "Integer division by zero.");
            a.IntegerValue = (y == -1) ? WrapSub(0, a.IntegerValue) : a.IntegerValue / y;
            return;
          case TOpCode::MOD:
            if (y == 0) t.ErrorAt(ip, "Integer modulus by zero.");
            a.IntegerValue = (y == -1) ? 0 : a.IntegerValue % y;
            return;
          default: a.IntegerValue = Bitwise(op, a.IntegerValue, y); return;
        }
      }
      case TDataType::String:
        if (op == TOpCode::ADD) {
          // Balance made b a string; a copy of the text when b is a itself.
          const size_t n = a.StringValue.size() + (b.DataType == TDataType::String ? b.StringValue.size() : 0);
          if (n > TVirtualMachine::MAX_TEXT_LENGTH)
            FailAppend(t, ip, a, "Text of " + std::to_string(n) + " characters exceeds the limit of " +
                                     std::to_string(TVirtualMachine::MAX_TEXT_LENGTH) + ".");
          if (!a.StringValue.Unique() && &a != &b) DropStaleCopies(t, a);
          // Long texts cost their length (fresh memory most of all): a run
          // of them past the run's time ends it, as a native's work does.
          if (t.CountWork(a.StringValue.Unique() && &a != &b ? n - a.StringValue.size() : n))
            FailAppend(t, ip, a, "Script ran past its time budget and was stopped.");
          if (&a == &b) a.StringValue += std::string(a.StringValue.str());
          else if (b.DataType == TDataType::String) a.StringValue += b.StringValue.str();
          else a.StringValue += b.ToString();
          return;
        }
        [[fallthrough]];
      default: t.ErrorAt(ip, TypeErrorFor(op));
    }
  }

  static void Unary(TScriptThread& t, int ip, TOpCode op, TRuntimeValue& a) {
    if (a.DataType == TDataType::Float) {
      switch (op) {
        case TOpCode::INC: a.FloatValue += 1.0; return;
        case TOpCode::DEC: a.FloatValue -= 1.0; return;
        case TOpCode::NEG: a.FloatValue = -a.FloatValue; return;
        case TOpCode::ABS: a.FloatValue = std::fabs(a.FloatValue); return;
        default: a.FloatValue = ~TruncateToInt(a.FloatValue); return;
      }
    }
    if (a.DataType == TDataType::Int) {
      switch (op) {
        case TOpCode::INC: a.IntegerValue = WrapAdd(a.IntegerValue, 1); return;
        case TOpCode::DEC: a.IntegerValue = WrapSub(a.IntegerValue, 1); return;
        case TOpCode::NEG: a.IntegerValue = WrapSub(0, a.IntegerValue); return;
        case TOpCode::ABS: a.IntegerValue = a.IntegerValue < 0 ? WrapSub(0, a.IntegerValue) : a.IntegerValue; return;
        default: a.IntegerValue = ~a.IntegerValue; return;
      }
    }
    t.ErrorAt(ip, TypeErrorFor(op));
  }

  static void LogNot(TScriptThread& t, int ip, TRuntimeValue& a) {
    int32_t r;
    switch (a.DataType) {
      case TDataType::Float: r = a.FloatValue == 0.0; break;
      case TDataType::Int: r = a.IntegerValue == 0; break;
      case TDataType::String: r = a.StringValue.empty(); break;
      case TDataType::Object: r = a.ObjectValue == nullptr; break;
      default: t.ErrorAt(ip, "Attempt to preform logical not operation on invalid data type.");
    }
    SetInt(a, r);
  }

  static int32_t Compare(TRuntimeValue& a, TRuntimeValue& b) {
    Balance(a, b);
    switch (a.DataType) {
      case TDataType::Float: return TruncateToInt(a.FloatValue - b.ToFloat());
      case TDataType::Int: return WrapSub(a.IntegerValue, b.ToInt());
      case TDataType::String: return a.StringValue == b.ToString() ? 0 : 1;
      case TDataType::Object: return a.ObjectValue == b.ToObject() ? 0 : 1;
      default: return 0;
    }
  }

  // IS_* instructions: the truth of the relation.
  static bool Relation(TScriptThread& t, int ip, TOpCode op, TRuntimeValue& a, TRuntimeValue& b) {
    Balance(a, b);
    int c;  // <0, 0, >0
    switch (a.DataType) {
      case TDataType::Float: {
        const double x = a.FloatValue, y = b.ToFloat();
        switch (op) {
          case TOpCode::IS_EQ: return x == y;
          case TOpCode::IS_NE: return x != y;
          case TOpCode::IS_L: return x < y;
          case TOpCode::IS_G: return x > y;
          case TOpCode::IS_LE: return x <= y;
          default: return x >= y;
        }
      }
      case TDataType::Int: {
        const int32_t x = a.IntegerValue, y = b.ToInt();
        c = x < y ? -1 : x > y ? 1 : 0;
        break;
      }
      case TDataType::String:
        // Balancing made b a text too: compared where it lies.
        c = a.StringValue.compare(b.StringValue.str());
        break;
      case TDataType::Object: {
        const bool same = a.ObjectValue == b.ToObject();
        switch (op) {
          case TOpCode::IS_EQ: return same;
          case TOpCode::IS_NE: return !same;
          case TOpCode::IS_L: t.ErrorAt(ip, "Less that operator can't be used with object values.");
          case TOpCode::IS_G: t.ErrorAt(ip, "Greater that operator can't be used with object values.");
          case TOpCode::IS_LE: t.ErrorAt(ip, "Less or equal that operator can't be used with object values.");
          default: t.ErrorAt(ip, "Greater or equal that operator can't be used with object values.");
        }
      }
      default: return false;
    }
    switch (op) {
      case TOpCode::IS_EQ: return c == 0;
      case TOpCode::IS_NE: return c != 0;
      case TOpCode::IS_L: return c < 0;
      case TOpCode::IS_G: return c > 0;
      case TOpCode::IS_LE: return c <= 0;
      default: return c >= 0;
    }
  }

  // The budget check made inside a trace's run (one given room past the
  // check's step), before it writes anything: the clock read, and true
  // when the run may go on past the check (the time is not up and no
  // timeout waits to fire). The thread is the one running the trace (one
  // thread at a time; a trace runs no script and no native).
  static inline TScriptThread* TraceCheck = nullptr;
  static inline int TraceClock = 0;
  [[gnu::noinline]] static bool PassesCheck() {
    TraceClock = MilliSecs();
    return !TraceCheck->TimeIsUp(TraceClock) && TraceCheck->_timeouts.empty();
  }

  [[gnu::noinline]] static TNativeFunction* ResolveNative(TFunctionSymbol* fn, const TCode* site) {
    TNativeFunction* native = TVirtualMachine::FindFunction(fn->Identifier);
    if (site) {
      site->Native = native;
      site->NativeGeneration = TVirtualMachine::RegistryGeneration();
    }
    return native;
  }

  // A native's run over its arguments (the top params slots, which it
  // reads through _parameterBase), the thread's native state saved around
  // it and the arguments popped after; the caller has found the native
  // and checked the stack.
  [[gnu::always_inline]] static inline void RunNative(TScriptThread& t, TNativeFunction& native, TFunctionSymbol* fn,
                                                      int32_t callIp, int32_t topBefore) {
    TScriptStack& st = *t._stack;
    const int32_t params = fn->ParameterCount;
    struct TRestore {
      TScriptThread& t;
      TFunctionSymbol* fn;
      int32_t ip, base;
      std::optional<double> since;
      ~TRestore() {
        t._stack->Unpin();
        t._callingFunction = fn;
        t._errorIp = ip;
        t._parameterBase = base;
        t._nativeSince = since;
      }
    } restore{t, t._callingFunction, t._errorIp, t._parameterBase, t._nativeSince};
    t._callingFunction = fn;
    t._errorIp = callIp;
    t._parameterBase = topBefore - params;
    st.Pin();
    t._nativeSince.reset();
    try {
      native.Callback(t);
    } catch (...) {
      NativeThrew(t, fn);
    }
    if (st.TopIndex == topBefore) [[likely]]
      st.TopIndex -= params;
    else
      NativeLeftFrames(t, topBefore, params);
  }

  // A native's exception as a script error, raised while the native's
  // state is still the thread's (the error names the call).
  [[noreturn, gnu::noinline]] static void NativeThrew(TScriptThread& t, TFunctionSymbol* fn) {
    try {
      throw;
    } catch (const TScriptError&) {
      throw;
    } catch (const std::bad_alloc& e) {
      t.ResourceError(e);
    } catch (const std::length_error& e) {
      t.ResourceError(e);
    } catch (const std::exception& e) {
      t.Error("Host function \"" + fn->Identifier + "\" threw exception (\"" + e.what() + "\").");
    }
  }

  // The native left frames above its arguments (an invocation on this
  // thread that paused or runs later): the arguments are taken out from
  // under them.
  [[gnu::noinline]] static void NativeLeftFrames(TScriptThread& t, int32_t topBefore, int32_t params) {
    TScriptStack& st = *t._stack;
    if (st.TopIndex < topBefore) t.Error("Stack has been corrupted");
    TRuntimeValue* const slots = st.Stack.data();
    std::rotate(slots + (topBefore - params), slots + topBefore, slots + st.TopIndex);
    for (int32_t i = topBefore - params; i < st.TopIndex - params; ++i) {
      TRuntimeValue& v = st.Stack[static_cast<size_t>(i)];
      if ((v.DataType == TDataType::CallFrame || v.DataType == TDataType::HostCallFrame) && v.InstructionIndex >= topBefore)
        v.InstructionIndex -= params;
    }
    if (st.FrameIndex >= topBefore) st.FrameIndex -= params;
    st.TopIndex -= params;
  }

  static TScriptList& ListIn(TScriptThread& t, int ip, const TRuntimeValue& v) {
    if (v.DataType != TDataType::Object) t.ErrorAt(ip, "Attempt to enumerate through non-list variable.");
    if (!v.ObjectValue) t.ErrorAt(ip, "Attempt to enumerate through null object.");
    TScriptList* list = ScriptListOf(v.ObjectValue.get());
    if (!list) t.ErrorAt(ip, "Attempt to enumerate through non-list variable.");
    return *list;
  }
};

void TScriptThread::CallFunctionAt(TFunctionSymbol* fn, const TCode* site) {
  TScriptStack& st = *_stack;
  const int32_t params = fn->ParameterCount;
  if (fn->IsDeclared) {
    TInterpreter::EnterFrame(*this, fn);
    return;
  }

  // A native: found by name once per call site (again after a registration).
  const int32_t callIp = _instructionPointer - 1;
  TNativeFunction* native;
  if (site && site->NativeGeneration == TVirtualMachine::RegistryGeneration()) [[likely]]
    native = site->Native;
  else
    native = TInterpreter::ResolveNative(fn, site);
  if (!native || !native->Callback) [[unlikely]]
    ErrorAt(callIp, "Virtual machine attempted to call undefined function \"" + fn->Identifier + "\".");
  if (st.TopIndex - params < st.FrameIndex) ErrorAt(callIp, "Stack has been corrupted");
  TInterpreter::RunNative(*this, *native, fn, callIp, st.TopIndex);
}

void TScriptThread::EnterDeclaredFrame(TFunctionSymbol* fn) { TInterpreter::EnterFrame(*this, fn); }

// An idle thread (a host's events between ticks) has nothing to save: the
// frame is entered in line and marked once.
void TScriptThread::EnterEntryFrame(TFunctionSymbol* fn, bool hostFrame) {
  const bool save = _callStackDepth > 0;
  if (!save && fn->IsDeclared) [[likely]] {
    TRuntimeValue& marker = TInterpreter::EnterFrame(*this, fn);
    marker.DataType = hostFrame ? TDataType::HostCallFrame : TDataType::CallFrame;
    marker.IntegerValue = FRAME_ENTRY;
    return;
  }
  if (save) {
    auto s = std::make_unique<TSavedState>();
    for (size_t i = 0; i < _registers.size(); ++i) s->Registers[i].CopyFrom(*_registers[i]);
    s->CallingFunction = _callingFunction;
    s->PassedParameterCount = _passedParameterCount;
    _saved.push_back(std::move(s));
  }
  try {
    if (fn->IsDeclared) EnterDeclaredFrame(fn);
    else CallFunction(fn);
  } catch (...) {
    if (save) _saved.pop_back();
    throw;
  }
  TRuntimeValue& marker = _stack->Stack[static_cast<size_t>(_stack->TopIndex - 1)];
  marker.DataType = hostFrame ? TDataType::HostCallFrame : TDataType::CallFrame;
  marker.IntegerValue = FRAME_ENTRY | (save ? FRAME_SAVED : 0);
}

// Here, not with the rest of the host interface: an idle thread's entry
// frame is entered in line.
int TScriptThread::Invoke(TFunctionSymbol* fn, std::string_view name, int async) {
  const int passed = _passedParameterCount;
  _passedParameterCount = 0;
  auto discard = [&] { _stack->TopIndex = std::max(_stack->FrameIndex, _stack->TopIndex - passed); };
  if (!fn) {
    discard();
    return 0;
  }
  if (fn->ParameterCount != passed) {
    ScriptLog("Attempt to invoke function \"" + std::string(name) + "\" with invalid number of parameters (passed " +
                  std::to_string(passed) + " expected " + std::to_string(fn->ParameterCount) + ").",
              2);
    discard();
    return 0;
  }
  _isRunning = 1;
  const int32_t wasPaused = _isPaused;
  _isPaused = 0;
  const int depthBefore = _callStackDepth;

  if (async) {
    try {
      WithinResources([&] { EnterEntryFrame(fn, false); });
    } catch (const TScriptError& e) {
      discard();
      _isPaused = wasPaused;
      Report(e);
      return 0;
    }
    _isPaused = wasPaused;
    return 1;
  }

  const int32_t slice = _sliceCounter;
  const int32_t errorIp = _errorIp;
  _errorIp = -1;
  bool entered = false;
  // Every synchronous call is a C++ frame: a handler that raises events
  // which call back in must meet a script error, not the end of the C stack.
  static int nesting = 0;
  struct TNesting {
    TNesting() { ++nesting; }
    ~TNesting() { --nesting; }
  } nested;
  try {
    if (nesting > TVirtualMachine::MAX_HOST_NESTING)
      Error("Calls into scripts nested deeper than " + std::to_string(TVirtualMachine::MAX_HOST_NESTING) + " levels.");
    // The time limit starts at the first clock read of the call, at most
    // 1001 steps in: a call that returns sooner never reads the clock.
    std::optional<TDeadline> limit;
    int done = 0;
    if (depthBefore == 0 && fn->IsDeclared) [[likely]] {
      // An idle thread (a host's events between ticks) has nothing to save:
      // the frame is entered in line and marked once.
      _sliceCounter = 0;
      WithinResources([&] {
        TRuntimeValue& marker = TInterpreter::EnterFrame(*this, fn);
        marker.DataType = TDataType::HostCallFrame;
        marker.IntegerValue = FRAME_ENTRY;
        entered = true;
        done = Run({}, TVirtualMachine::SyncCallTimeout, &limit);
      });
    } else {
      WithinResources([&] { EnterEntryFrame(fn, true); });
      entered = true;
      _sliceCounter = 0;
      WithinResources([&] { done = Run({}, TVirtualMachine::SyncCallTimeout, &limit); });
    }
    while (done != 1) {
      // Paused or stopped: the rest runs in later slices.
      if (_isPaused || !_isRunning) {
        _sliceCounter = slice;
        _errorIp = errorIp;
        return 1;
      }
      if (!limit) limit = DeadlineIn(MilliSecs(), TVirtualMachine::SyncCallTimeout);
      const int now = MilliSecs();
      // Stopped once its own processor time is spent too, not when others
      // had the processor meanwhile.
      if (DeadlineReached(*limit, now))
        Error("Call of \"" + fn->Identifier + "\" did not return within " + std::to_string(TVirtualMachine::SyncCallTimeout) + " ms.");
      if (TimeReached(now, limit->Clock)) limit = StillAhead(*limit, now);
      _sliceCounter = 0;
      WithinResources([&] { done = Run(*limit); });
    }
  } catch (const TScriptError& e) {
    if (entered) UnwindTo(depthBefore);
    else discard();
    _sliceCounter = slice;
    _errorIp = errorIp;
    _isPaused = wasPaused;
    Report(e);
    return 0;
  }
  _sliceCounter = slice;
  _errorIp = errorIp;
  _isPaused = wasPaused;
  return 1;
}

int32_t TScriptThread::PopFrameFor(TRuntimeValue& marker, bool clearSlots) { return TInterpreter::PopFrame(*this, marker, clearSlots); }

namespace {

[[gnu::always_inline]] inline bool IsNumber(const TRuntimeValue& v) {
  return v.DataType == TDataType::Int || v.DataType == TDataType::Float;
}
// A number (int or float) as a float.
[[gnu::always_inline]] inline double NumberOf(const TRuntimeValue& v) {
  return v.DataType == TDataType::Float ? v.FloatValue : static_cast<double>(v.IntegerValue);
}

[[gnu::always_inline]] inline bool FloatArith(uint8_t op, double x, double y, double& r) {
  switch (static_cast<TOpCode>(op)) {
    case TOpCode::ADD: r = x + y; return true;
    case TOpCode::SUB: r = x - y; return true;
    case TOpCode::MUL: r = x * y; return true;
    case TOpCode::DIV: r = x / y; return true;
    case TOpCode::MOD: r = std::fmod(x, y); return true;
    default: return false;
  }
}

// Two-operand arithmetic with the int and float cases inline.
[[gnu::always_inline]] inline void Binary(TScriptThread& t, int ip, uint8_t op, TRuntimeValue& a, TRuntimeValue& b,
                                          bool bDead = false) {
  if (a.DataType == TDataType::Int && b.DataType == TDataType::Int) {
    switch (static_cast<TOpCode>(op)) {
      case TOpCode::ADD: a.IntegerValue = WrapAdd(a.IntegerValue, b.IntegerValue); return;
      case TOpCode::SUB: a.IntegerValue = WrapSub(a.IntegerValue, b.IntegerValue); return;
      case TOpCode::MUL: a.IntegerValue = WrapMul(a.IntegerValue, b.IntegerValue); return;
      case TOpCode::MOD:
        if (b.IntegerValue > 0) {
          a.IntegerValue %= b.IntegerValue;
          return;
        }
        break;
      default: break;
    }
  } else if (a.DataType == TDataType::Float && b.DataType == TDataType::Float) {
    switch (static_cast<TOpCode>(op)) {
      case TOpCode::ADD: a.FloatValue += b.FloatValue; return;
      case TOpCode::SUB: a.FloatValue -= b.FloatValue; return;
      case TOpCode::MUL: a.FloatValue *= b.FloatValue; return;
      case TOpCode::DIV: a.FloatValue /= b.FloatValue; return;
      default: break;
    }
  } else if (IsNumber(a) && IsNumber(b)) {
    // An int and a float: the int is read as a float, as balancing does.
    double r;
    if (FloatArith(op, NumberOf(a), NumberOf(b), r)) {
      SetFloat(a, r);
      return;
    }
  }
  TInterpreter::Arith(t, ip, static_cast<TOpCode>(op), a, b, bDead);
}

[[gnu::always_inline]] inline void Step(TScriptThread& t, int ip, uint8_t op, TRuntimeValue& a) {
  if (a.DataType == TDataType::Int) a.IntegerValue = op == static_cast<uint8_t>(TOpCode::INC) ? WrapAdd(a.IntegerValue, 1) : WrapSub(a.IntegerValue, 1);
  else TInterpreter::Unary(t, ip, static_cast<TOpCode>(op), a);
}

// x OP y on two ints where nothing can fail or wrap differently; false when
// the slow path must run.
[[gnu::always_inline]] inline bool IntArith(uint8_t op, int32_t x, int32_t y, int32_t& r) {
  // The two most common first, without the table's jump.
  if (op == static_cast<uint8_t>(TOpCode::SUB)) {
    r = WrapSub(x, y);
    return true;
  }
  if (op == static_cast<uint8_t>(TOpCode::ADD)) {
    r = WrapAdd(x, y);
    return true;
  }
  switch (static_cast<TOpCode>(op)) {
    case TOpCode::ADD: r = WrapAdd(x, y); return true;
    case TOpCode::SUB: r = WrapSub(x, y); return true;
    case TOpCode::MUL: r = WrapMul(x, y); return true;
    case TOpCode::DIV: if (y <= 0) return false; r = x / y; return true;
    case TOpCode::MOD: if (y <= 0) return false; r = x % y; return true;
    case TOpCode::BIT_OR: case TOpCode::BIT_XOR: case TOpCode::BIT_AND: case TOpCode::BIT_SHL: case TOpCode::BIT_SHR:
      r = Bitwise(static_cast<TOpCode>(op), x, y);
      return true;
    default: return false;
  }
}

// Sets out to x OP y when both are numbers and nothing can fail (an int
// with a float is read as a float).
[[gnu::always_inline]] inline bool PlainArith(uint8_t op, const TRuntimeValue& x, const TRuntimeValue& y, TRuntimeValue& out) {
  if (x.DataType != y.DataType) {
    double r;
    if (!IsNumber(x) || !IsNumber(y) || !FloatArith(op, NumberOf(x), NumberOf(y), r)) return false;
    SetFloat(out, r);
    return true;
  }
  if (x.DataType == TDataType::Int) {
    int32_t r;
    if (!IntArith(op, x.IntegerValue, y.IntegerValue, r)) return false;
    SetInt(out, r);
    return true;
  }
  if (x.DataType == TDataType::Float) {
    double r;
    if (!FloatArith(op, x.FloatValue, y.FloatValue, r)) return false;
    SetFloat(out, r);
    return true;
  }
  return false;
}

// Sets out to x OP k, k the literal of a LOAD_INT or LOAD_FLOAT.
[[gnu::always_inline]] inline bool PlainArithK(uint8_t op, const TRuntimeValue& x, const TCode& k, TRuntimeValue& out) {
  double r;
  if (k.Plain == static_cast<uint8_t>(TOpCode::LOAD_INT)) {
    if (x.DataType == TDataType::Int) {
      int32_t i;
      if (!IntArith(op, x.IntegerValue, k.S, i)) return false;
      SetInt(out, i);
      return true;
    }
    if (x.DataType != TDataType::Float || !FloatArith(op, x.FloatValue, static_cast<double>(k.S), r)) return false;
  } else if (!IsNumber(x) || !FloatArith(op, NumberOf(x), k.F, r)) {
    return false;
  }
  SetFloat(out, r);
  return true;
}

// The relation of two numbers of one type.
template <class T>
[[gnu::always_inline]] inline bool Related(uint8_t op, T x, T y) {
  if (op == static_cast<uint8_t>(TOpCode::IS_L)) return x < y;  // the most common, without the table's jump
  switch (static_cast<TOpCode>(op)) {
    case TOpCode::IS_EQ: return x == y;
    case TOpCode::IS_NE: return x != y;
    case TOpCode::IS_L: return x < y;
    case TOpCode::IS_G: return x > y;
    case TOpCode::IS_LE: return x <= y;
    default: return x >= y;
  }
}

// The relation of two values when both are ints or both floats (nothing to
// balance, nothing can fail); false when the slow path must run.
[[gnu::always_inline]] inline bool PlainRelation(uint8_t op, const TRuntimeValue& a, const TRuntimeValue& b, int32_t& r) {
  if (a.DataType == TDataType::Int && b.DataType == TDataType::Int) r = Related(op, a.IntegerValue, b.IntegerValue);
  else if (IsNumber(a) && IsNumber(b)) r = Related(op, NumberOf(a), NumberOf(b));
  else return false;
  return true;
}

// The relation of a value to the literal its decoded LOAD_INT or
// LOAD_FLOAT holds, when their types match; false when the slow path must run.
[[gnu::always_inline]] inline bool LiteralRelation(uint8_t op, const TRuntimeValue& v, const TCode& load, int32_t& r) {
  const bool intLiteral = load.Plain == static_cast<uint8_t>(TOpCode::LOAD_INT);
  if (intLiteral && v.DataType == TDataType::Int) r = Related(op, v.IntegerValue, load.S);
  else if (IsNumber(v)) r = Related(op, NumberOf(v), intLiteral ? static_cast<double>(load.S) : load.F);
  else return false;
  return true;
}

// The relations without a jump on the opcode: each one's answers for
// below, equal, above and unordered (a NaN) as four bits.
[[gnu::always_inline]] inline uint32_t RelationBits(uint8_t op) {
  // IS_EQ, IS_L, IS_G, IS_LE, IS_GE, IS_NE
  constexpr uint32_t bits = 0x2u | 0x1u << 4 | 0x4u << 8 | 0x3u << 12 | 0x6u << 16 | 0xdu << 20;
  return (bits >> (4 * (op - static_cast<uint8_t>(TOpCode::IS_EQ)))) & 0xfu;
}
[[gnu::always_inline]] inline int32_t RelatedBy(uint32_t bits, int32_t x, int32_t y) {
  return static_cast<int32_t>((bits >> ((x > y) - (x < y) + 1)) & 1u);
}
[[gnu::always_inline]] inline int32_t RelatedBy(uint32_t bits, double x, double y) {
  return static_cast<int32_t>((bits >> ((x > y) - (x < y) + 1 + 2 * std::isunordered(x, y))) & 1u);
}
// PlainRelation and LiteralRelation so.
[[gnu::always_inline]] inline bool PlainRelationBy(uint8_t op, const TRuntimeValue& a, const TRuntimeValue& b, int32_t& r) {
  if (a.DataType == TDataType::Int && b.DataType == TDataType::Int) r = RelatedBy(RelationBits(op), a.IntegerValue, b.IntegerValue);
  else if (IsNumber(a) && IsNumber(b)) r = RelatedBy(RelationBits(op), NumberOf(a), NumberOf(b));
  else return false;
  return true;
}
[[gnu::always_inline]] inline bool LiteralRelationBy(uint8_t op, const TRuntimeValue& v, const TCode& load, int32_t& r) {
  const bool intLiteral = load.Plain == static_cast<uint8_t>(TOpCode::LOAD_INT);
  if (intLiteral && v.DataType == TDataType::Int) r = RelatedBy(RelationBits(op), v.IntegerValue, load.S);
  else if (IsNumber(v)) r = RelatedBy(RelationBits(op), NumberOf(v), intLiteral ? static_cast<double>(load.S) : load.F);
  else return false;
  return true;
}

[[gnu::always_inline]] inline bool Relate(TScriptThread& t, int ip, uint8_t op, TRuntimeValue& a, TRuntimeValue& b) {
  if (a.DataType == TDataType::Int && b.DataType == TDataType::Int) return Related(op, a.IntegerValue, b.IntegerValue);
  if (IsNumber(a) && IsNumber(b)) {
    // As balancing leaves them: an int left operand becomes a float.
    if (a.DataType == TDataType::Int) {
      a.FloatValue = static_cast<double>(a.IntegerValue);
      a.DataType = TDataType::Float;
    }
    return Related(op, a.FloatValue, NumberOf(b));
  }
  // An object against another or null (`x == null`): the pointers, without
  // a counted copy of either.
  if (a.DataType == TDataType::Object && b.DataType == TDataType::Object &&
      (op == static_cast<uint8_t>(TOpCode::IS_EQ) || op == static_cast<uint8_t>(TOpCode::IS_NE)))
    return (a.ObjectValue == b.ObjectValue) == (op == static_cast<uint8_t>(TOpCode::IS_EQ));
  // Two texts equal or not (`BossDown != ShownBossDown`): the lengths, then
  // the characters, where they lie.
  if (a.DataType == TDataType::String && b.DataType == TDataType::String &&
      (op == static_cast<uint8_t>(TOpCode::IS_EQ) || op == static_cast<uint8_t>(TOpCode::IS_NE)))
    return (a.StringValue.str() == b.StringValue.str()) == (op == static_cast<uint8_t>(TOpCode::IS_EQ));
  return TInterpreter::Relation(t, ip, static_cast<TOpCode>(op), a, b);
}

// What a test-and-jump run leaves in its registers when they are read
// later: the popped relation, balanced by CMP against the float 0.0 in rQ.
[[gnu::always_inline]] inline void TestWrites(TRuntimeValue* const* R, uint8_t p, uint8_t q, int32_t r) {
  ClearAs(*R[q], TDataType::Float);
  SetFloat(*R[p], r);
  R[p]->IntegerValue = r;
  R[REGISTER_COMPARE]->IntegerValue = r;
}

[[gnu::always_inline]] inline const TRuntimeValue* TraceLeaf(const TTraceNode& x, TRuntimeValue* fp, TRuntimeValuePtr* heap,
                                                             TRuntimeValue* const* R, const TRuntimeValue* top) {
  switch (x.Kind) {
    case TTraceNode::Slot: return x.A < 0 ? &fp[x.A] : heap[x.A].get();
    case TTraceNode::Reg: return R[x.A];
    default: return &top[-1 - x.A];
  }
}


// Node forms for the types a trace met on its first run.
enum TTypedKind : uint8_t {
  kLocalI, kLocalF, kGlobalI, kGlobalF, kRegI, kRegF, kBelowI, kBelowF, kConstI, kConstF,
  kAddI, kSubI, kMulI, kDivI, kModI, kAddF, kSubF, kMulF, kDivF, kModF,
  // A float and an int (FI) or an int and a float (IF): the int read as a float.
  kAddFI, kSubFI, kMulFI, kDivFI, kModFI, kAddIF, kSubIF, kMulIF, kDivIF, kModIF,
  kIncI, kDecI, kNegI, kIncF, kDecF, kNegF,
  kOrI, kXorI, kAndI, kShlI, kShrI,  // ints only: a float operand takes the slow path
};

void Specialize(const TTraceNode* nodes, size_t i, const bool* fl) {
  const TTraceNode& x = nodes[i];
  const bool isFloat = fl[i];
  x.Float = isFloat;
  const uint8_t f = isFloat ? 1 : 0;
  switch (x.Kind) {
    case TTraceNode::Slot: x.Typed = static_cast<uint8_t>((x.A < 0 ? kLocalI : kGlobalI) + f); break;
    case TTraceNode::Reg: x.Typed = static_cast<uint8_t>(kRegI + f); break;
    case TTraceNode::Below: x.Typed = static_cast<uint8_t>(kBelowI + f); break;
    case TTraceNode::Const: x.Typed = static_cast<uint8_t>(kConstI + f); break;
    case TTraceNode::Binary: {
      switch (static_cast<TOpCode>(x.Op)) {
        case TOpCode::BIT_OR: x.Typed = kOrI; return;
        case TOpCode::BIT_XOR: x.Typed = kXorI; return;
        case TOpCode::BIT_AND: x.Typed = kAndI; return;
        case TOpCode::BIT_SHL: x.Typed = kShlI; return;
        case TOpCode::BIT_SHR: x.Typed = kShrI; return;
        default: break;
      }
      const uint8_t k = x.Op == static_cast<uint8_t>(TOpCode::ADD) ? 0 : x.Op == static_cast<uint8_t>(TOpCode::SUB) ? 1
                      : x.Op == static_cast<uint8_t>(TOpCode::MUL) ? 2 : x.Op == static_cast<uint8_t>(TOpCode::DIV) ? 3 : 4;
      const bool a = fl[x.A], b = fl[x.B];
      x.Typed = static_cast<uint8_t>(a == b ? (isFloat ? kAddF + k : kAddI + k) : a ? kAddFI + k : kAddIF + k);
      break;
    }
    default: {
      const uint8_t k = x.Op == static_cast<uint8_t>(TOpCode::INC) ? 0 : x.Op == static_cast<uint8_t>(TOpCode::DEC) ? 1 : 2;
      x.Typed = static_cast<uint8_t>(isFloat ? kIncF + k : kIncI + k);
    }
  }
}

// Runs a trace: evaluates the tree (nothing is written until every leaf is
// an int or a float and no operation can fail; an int met by a float is
// read as a float, a bitwise operation takes ints only), then writes
// stores, registers and pushes. -1 when it
// cannot run; otherwise the closing relation (0 or 1), or 1 without one.
// With room past 1000: the budget check falls inside the run, made before
// anything is written; -2 when the run must not go on past it (nothing
// written, the clock's reading in TInterpreter::TraceClock).
int32_t RunTraceAny(const TTrace& t, TRuntimeValue* fp, TRuntimeValuePtr* heap, TRuntimeValue* const* R, TScriptStack& st,
                    int32_t room) {
  int32_t vi[TTrace::MAX_NODES];
  double vf[TTrace::MAX_NODES];
  bool fl[TTrace::MAX_NODES];
  const TRuntimeValue* top = st.Stack.data() + st.TopIndex;
  const TTraceNode* nodes = t.Nodes.data();
  for (size_t i = 0, count = t.Nodes.size(); i < count; ++i) {
    const TTraceNode& x = nodes[i];
    switch (x.Kind) {
      case TTraceNode::Const:
        fl[i] = x.Op != 0;
        vi[i] = x.A;
        vf[i] = x.F;
        continue;
      case TTraceNode::Binary:
        if ((fl[i] = fl[x.A] || fl[x.B])) {
          const double a = fl[x.A] ? vf[x.A] : vi[x.A], b = fl[x.B] ? vf[x.B] : vi[x.B];
          if (!FloatArith(x.Op, a, b, vf[i])) return -1;
        } else {
          if (!IntArith(x.Op, vi[x.A], vi[x.B], vi[i])) return -1;
        }
        continue;
      case TTraceNode::Unary:
        if ((fl[i] = fl[x.A])) {
          const double a = vf[x.A];
          vf[i] = x.Op == static_cast<uint8_t>(TOpCode::INC) ? a + 1.0 : x.Op == static_cast<uint8_t>(TOpCode::DEC) ? a - 1.0 : -a;
        } else {
          const int32_t a = vi[x.A];
          vi[i] = x.Op == static_cast<uint8_t>(TOpCode::INC) ? WrapAdd(a, 1) : x.Op == static_cast<uint8_t>(TOpCode::DEC) ? WrapSub(a, 1) : WrapSub(0, a);
        }
        continue;
      default: {
        const TRuntimeValue& leaf = *TraceLeaf(x, fp, heap, R, top);
        if (leaf.DataType == TDataType::Int) fl[i] = false, vi[i] = leaf.IntegerValue;
        else if (leaf.DataType == TDataType::Float) fl[i] = true, vf[i] = leaf.FloatValue;
        else return -1;
      }
    }
  }
  int32_t r = 1;
  if (t.Test) {
    if (fl[t.TestA] || fl[t.TestB])
      r = Related(t.TestOp, fl[t.TestA] ? vf[t.TestA] : vi[t.TestA], fl[t.TestB] ? vf[t.TestB] : vi[t.TestB]);
    else
      r = Related(t.TestOp, vi[t.TestA], vi[t.TestB]);
  }
  if (!t.Specialized) {
    for (size_t i = 0; i < t.Nodes.size(); ++i) Specialize(nodes, i, fl);
    t.Specialized = true;
    // Each round's leaves must keep the types the first run met.
    for (auto& [leaf, from] : t.Feedback)
      if (fl[leaf] != fl[from]) t.LoopOn = 0;
    for (size_t i = 0; i < t.RoundNodes.size(); ++i) {
      t.RoundNodes[i].Typed = nodes[i].Typed;
      t.RoundNodes[i].Float = nodes[i].Float;
    }
  }
  if (room > 1000 && !TInterpreter::PassesCheck()) return -2;
  auto set = [&](TRuntimeValue& d, int32_t node) {
    if (fl[node]) SetFloat(d, vf[node]);
    else SetInt(d, vi[node]);
  };
  for (auto& [s, node] : t.Stores) set(s < 0 ? fp[s] : *heap[s], node);
  for (auto& [reg, node] : t.Registers) set(*R[reg], node);
  st.TopIndex -= t.Below;
  for (int32_t node : t.Pushes) set(st.PushSlot(), node);
  if (t.TestLive) TestWrites(R, t.P, t.Q, r);
  return r;
}

// A trace on the types of its first run (threaded over its nodes);
// otherwise as RunTraceAny. GCC would merge the nodes' jumps to the next
// node into one shared jump, which the processor predicts far worse.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-crossjumping")]]
#endif
int32_t RunTrace(const TTrace& t, TRuntimeValue* fp, TRuntimeValuePtr* heap, TRuntimeValue* const* R, TScriptStack& st,
                 int32_t room, int32_t& rounds) {
  if (!t.Specialized) return RunTraceAny(t, fp, heap, R, st, room);
  const bool across = room > 1000;  // the budget check falls inside the run
  union TNum {
    int32_t Integer;
    double Float;
  } v[TTrace::MAX_NODES + 1];
  static void* const kinds[] = {
      &&local_i, &&local_f, &&global_i, &&global_f, &&reg_i, &&reg_f, &&below_i, &&below_f, &&const_i, &&const_f,
      &&add_i, &&sub_i, &&mul_i, &&div_i, &&mod_i, &&add_f, &&sub_f, &&mul_f, &&div_f, &&mod_f,
      &&add_fi, &&sub_fi, &&mul_fi, &&div_fi, &&mod_fi, &&add_if, &&sub_if, &&mul_if, &&div_if, &&mod_if,
      &&inc_i, &&dec_i, &&neg_i, &&inc_f, &&dec_f, &&neg_f,
      &&or_i, &&xor_i, &&and_i, &&shl_i, &&shr_i};
  // The closing relation by the opcodes' order (IS_EQ, IS_L, IS_G, IS_LE,
  // IS_GE, IS_NE), of two ints, of two floats; one int and one float go
  // the general way.
  static void* const tests[] = {&&eq_i, &&l_i, &&g_i, &&le_i, &&ge_i, &&ne_i, &&eq_f, &&l_f, &&g_f, &&le_f, &&ge_f, &&ne_f};
  // A write to a register, a local, a global or a push, of an int or a float.
  static void* const writes[] = {&&reg_w_i, &&reg_w_f, &&local_w_i, &&local_w_f, &&global_w_i, &&global_w_f, &&push_w_i, &&push_w_f};
  if (t.Threaded.empty()) {
    // Threaded once: each node's code, and the end's test (or none).
    TTraceNode last;
    last.Code = &&untested;
    if (t.Test) {
      const bool fa = t.Nodes[static_cast<size_t>(t.TestA)].Float, fb = t.Nodes[static_cast<size_t>(t.TestB)].Float;
      last.A = t.TestA;
      last.B = t.TestB;
      last.Code = fa != fb ? &&mixed : tests[(fa ? 6 : 0) + (t.TestOp - static_cast<uint8_t>(TOpCode::IS_EQ))];
    }
    auto thread = [&](const std::vector<TTraceNode>& from, std::vector<TTraceNode>& to) {
      to = from;
      for (TTraceNode& node : to) node.Code = kinds[node.Typed];
      to.push_back(last);
    };
    thread(t.Nodes, t.Threaded);
    t.ThreadedWrites = t.Writes;
    for (TTraceWrite& w : t.ThreadedWrites) {
      w.Float = t.Nodes[static_cast<size_t>(w.Node)].Float;
      const size_t f = w.Float ? 1 : 0;
      w.Code = w.Kind == TTraceWrite::Register ? writes[f]
             : w.Kind == TTraceWrite::Push     ? writes[6 + f]
                                               : writes[(w.Index < 0 ? 2 : 4) + f];
    }
    t.ThreadedWrites.emplace_back().Code = &&written;
    if (t.Loopable) thread(t.RoundNodes, t.RoundThreaded);
    // LoopOn is final once the types are known.
    if (t.LoopOn) {
      t.RoundSteps = t.LoopOn == 1 ? t.Steps : t.Steps - 1;
      t.RoundRoom = t.RoundSteps + t.Steps;
      t.RoundStart = t.RoundThreaded.data() + t.FirstOp;
    }
  }
  const TTraceNode* x = t.Threaded.data();
  TNum* out = v;
  const TTraceWrite* w = nullptr;  // the writes, once the values are known
  TRuntimeValue* pushAt = nullptr;  // and where its pushes go
  int32_t r = 1;
#define NODE_NEXT \
  ++x, ++out;     \
  goto* x->Code
#define BAIL                \
  return RunTraceAny(t, fp, heap, R, st, across ? room : 0);
#define LEAF(value, type, field)                     \
  {                                                  \
    const TRuntimeValue& l = (value);                \
    if (l.DataType != TDataType::type) BAIL;         \
    out->field = l.field##Value;                     \
    NODE_NEXT;                                       \
  }
#define TEST(name, field, relation)                                   \
  name:                                                               \
  r = v[x->A].field relation v[x->B].field;                           \
  goto tested;
  goto* x->Code;
local_i: LEAF(fp[x->A], Int, Integer)
local_f: LEAF(fp[x->A], Float, Float)
global_i: LEAF(*heap[x->A], Int, Integer)
global_f: LEAF(*heap[x->A], Float, Float)
reg_i: LEAF(*R[x->A], Int, Integer)
reg_f: LEAF(*R[x->A], Float, Float)
below_i: LEAF(st.Stack[static_cast<size_t>(st.TopIndex - 1 - x->A)], Int, Integer)
below_f: LEAF(st.Stack[static_cast<size_t>(st.TopIndex - 1 - x->A)], Float, Float)
const_i: out->Integer = x->A; NODE_NEXT;
const_f: out->Float = x->F; NODE_NEXT;
add_i: out->Integer = WrapAdd(v[x->A].Integer, v[x->B].Integer); NODE_NEXT;
sub_i: out->Integer = WrapSub(v[x->A].Integer, v[x->B].Integer); NODE_NEXT;
mul_i: out->Integer = WrapMul(v[x->A].Integer, v[x->B].Integer); NODE_NEXT;
div_i:
  if (v[x->B].Integer <= 0) BAIL;
  out->Integer = v[x->A].Integer / v[x->B].Integer;
  NODE_NEXT;
mod_i:
  if (v[x->B].Integer <= 0) BAIL;
  out->Integer = v[x->A].Integer % v[x->B].Integer;
  NODE_NEXT;
add_f: out->Float = v[x->A].Float + v[x->B].Float; NODE_NEXT;
sub_f: out->Float = v[x->A].Float - v[x->B].Float; NODE_NEXT;
mul_f: out->Float = v[x->A].Float * v[x->B].Float; NODE_NEXT;
div_f: out->Float = v[x->A].Float / v[x->B].Float; NODE_NEXT;
mod_f: out->Float = std::fmod(v[x->A].Float, v[x->B].Float); NODE_NEXT;
add_fi: out->Float = v[x->A].Float + v[x->B].Integer; NODE_NEXT;
sub_fi: out->Float = v[x->A].Float - v[x->B].Integer; NODE_NEXT;
mul_fi: out->Float = v[x->A].Float * v[x->B].Integer; NODE_NEXT;
div_fi: out->Float = v[x->A].Float / v[x->B].Integer; NODE_NEXT;
mod_fi: out->Float = std::fmod(v[x->A].Float, static_cast<double>(v[x->B].Integer)); NODE_NEXT;
add_if: out->Float = v[x->A].Integer + v[x->B].Float; NODE_NEXT;
sub_if: out->Float = v[x->A].Integer - v[x->B].Float; NODE_NEXT;
mul_if: out->Float = v[x->A].Integer * v[x->B].Float; NODE_NEXT;
div_if: out->Float = v[x->A].Integer / v[x->B].Float; NODE_NEXT;
mod_if: out->Float = std::fmod(static_cast<double>(v[x->A].Integer), v[x->B].Float); NODE_NEXT;
inc_i: out->Integer = WrapAdd(v[x->A].Integer, 1); NODE_NEXT;
dec_i: out->Integer = WrapSub(v[x->A].Integer, 1); NODE_NEXT;
neg_i: out->Integer = WrapSub(0, v[x->A].Integer); NODE_NEXT;
inc_f: out->Float = v[x->A].Float + 1.0; NODE_NEXT;
dec_f: out->Float = v[x->A].Float - 1.0; NODE_NEXT;
neg_f: out->Float = -v[x->A].Float; NODE_NEXT;
or_i: out->Integer = v[x->A].Integer | v[x->B].Integer; NODE_NEXT;
xor_i: out->Integer = v[x->A].Integer ^ v[x->B].Integer; NODE_NEXT;
and_i: out->Integer = v[x->A].Integer & v[x->B].Integer; NODE_NEXT;
shl_i: out->Integer = static_cast<int32_t>(static_cast<uint32_t>(v[x->A].Integer) << (v[x->B].Integer & 31)); NODE_NEXT;
shr_i: out->Integer = static_cast<int32_t>(static_cast<uint32_t>(v[x->A].Integer) >> (v[x->B].Integer & 31)); NODE_NEXT;
TEST(eq_i, Integer, ==)
TEST(l_i, Integer, <)
TEST(g_i, Integer, >)
TEST(le_i, Integer, <=)
TEST(ge_i, Integer, >=)
TEST(ne_i, Integer, !=)
TEST(eq_f, Float, ==)
TEST(l_f, Float, <)
TEST(g_f, Float, >)
TEST(le_f, Float, <=)
TEST(ge_f, Float, >=)
TEST(ne_f, Float, !=)
mixed: {
  const bool fa = t.Nodes[static_cast<size_t>(x->A)].Float;
  const TNum &a = v[x->A], &b = v[x->B];
  r = fa ? Related(t.TestOp, a.Float, static_cast<double>(b.Integer)) : Related(t.TestOp, static_cast<double>(a.Integer), b.Float);
  goto tested;
}
#undef TEST
#undef LEAF
#undef BAIL
#undef NODE_NEXT
untested:
tested:
  // Round again while the run leads back here and the next one would still
  // end before the budget check (as the loop's own check at its start).
  if (room >= t.RoundRoom && (r != 0) == (t.LoopOn == 1)) {
    // The steps of the rounds run again count as they go (a round that
    // bails out goes the general way from its start).
    room -= t.RoundSteps;
    rounds += t.RoundSteps;
    if (t.CopyThroughLeaves) {
      TNum next[TTrace::MAX_NODES];
      for (size_t i = 0, k = t.Copies.size(); i < k; ++i) next[i] = v[t.Copies[i].second];
      for (size_t i = 0, k = t.Copies.size(); i < k; ++i) v[t.Copies[i].first] = next[i];
    } else {
      for (auto& [leaf, from] : t.Copies) v[leaf] = v[from];
    }
    x = t.RoundStart;
    out = v + t.FirstOp;
    r = 1;
    goto* x->Code;
  }
  if (across && !TInterpreter::PassesCheck()) return -2;
  st.TopIndex -= t.Below;
  {
    // The pushes' slots at once (growing the array moves the frame's base).
    if (const auto pushes = static_cast<int32_t>(t.Pushes.size())) {
      if (static_cast<size_t>(st.TopIndex + pushes) > st.Stack.size()) {
        const ptrdiff_t base = fp - st.Stack.data();
        st.Reserve(static_cast<size_t>(st.TopIndex + pushes));
        fp = st.Stack.data() + base;
      }
      pushAt = st.Stack.data() + st.TopIndex;
      st.TopIndex += pushes;
    }
    w = t.ThreadedWrites.data();
#define WRITE_NEXT \
  ++w;             \
  goto* w->Code
    goto* w->Code;
  reg_w_i: SetInt(*R[w->Index], v[w->Node].Integer); WRITE_NEXT;
  reg_w_f: SetFloat(*R[w->Index], v[w->Node].Float); WRITE_NEXT;
  local_w_i: SetInt(fp[w->Index], v[w->Node].Integer); WRITE_NEXT;
  local_w_f: SetFloat(fp[w->Index], v[w->Node].Float); WRITE_NEXT;
  global_w_i: SetInt(*heap[w->Index], v[w->Node].Integer); WRITE_NEXT;
  global_w_f: SetFloat(*heap[w->Index], v[w->Node].Float); WRITE_NEXT;
  push_w_i: SetInt(*pushAt++, v[w->Node].Integer); WRITE_NEXT;
  push_w_f: SetFloat(*pushAt++, v[w->Node].Float); WRITE_NEXT;
#undef WRITE_NEXT
  }
written:
  if (t.TestLive) TestWrites(R, t.P, t.Q, r);
  return r;
}

}  // namespace

// `s = s + x`, at the ADD of a run MarkAppends found (y holds s's text
// popped back, x the operand): the variable gives up its text so the append
// is in place; the run stores the result back before anything can see s. A
// local is seen by nothing else even when the budget check falls inside the
// run (only globals and statics are read from outside), so only a global's
// run must end before the check.
// Returns the variable when it gave its text up (an append that fails
// gives it back), else null.
[[gnu::noinline]] TRuntimeValue* AppendInPlace(const TCode& c, int32_t cnt, const TRuntimeValue& x, const TRuntimeValue& y,
                                               TRuntimeValue* fp, TRuntimeValuePtr* heap, TScriptStack& st,
                                               TRuntimeValue* const* R) {
  // Whatever x holds (a number, an object, null), a text's ADD only
  // appends its text, or fails for the length or the budget, which gives
  // the variable its text back.
  (void)x;
  if (!(c.AppendSlot < 0 || cnt + c.AppendRun <= 1000) || y.DataType != TDataType::String) return nullptr;
  if (static_cast<size_t>(st.TopIndex) < st.Stack.size())
    st.Stack[static_cast<size_t>(st.TopIndex)].StringValue.clear();  // what the pop swapped out
  TRuntimeValue& v = c.AppendSlot < 0 ? fp[c.AppendSlot] : *heap[c.AppendSlot];
  if (v.DataType != TDataType::String || !v.StringValue.SharesWith(y.StringValue)) return nullptr;
  // A register may still hold the text: a stale one left under a number
  // (setting a number keeps the text), or one that no later instruction
  // reads before writing it (a run that went one instruction at a time).
  if (v.StringValue.Holders() > 2)
    for (int r = 0; r < SCRIPT_REGISTER_COUNT; ++r)
      if (TRuntimeValue& o = *R[r]; &o != &y && o.StringValue.SharesWith(y.StringValue) &&
          (o.DataType != TDataType::String || (c.AppendDead >> r & 1)))
        o.StringValue.clear();
  if (v.StringValue.Holders() != 2) return nullptr;
  v.StringValue.clear();
  return &v;
}

// ---------------------------------------------------------------------------
// The loop

#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-crossjumping")]]  // each handler keeps its own jump to the next (see RunTrace)
#endif
int TScriptThread::Run(TDeadline deadline, int timeout, std::optional<TDeadline>* deadlineOut) {
  const TDecodedScript& d = *_code;
  const TCode* code = d.Code.data();
  const int32_t size = static_cast<int32_t>(d.Code.size());
  TRuntimeValue* const* const R = _registerObjects.data();
  TRuntimeValuePtr* heap = Process->_globalHeap.data();
  TScriptStack& st = *_stack;
  int32_t ip = _instructionPointer;
  _hostReturnValid = false;
  // What the script makes while it runs (natives too) is charged to it.
  TScriptMemoryScope memory(Process->_memory);
  // The current frame's base in the slot array, kept in a local: taken again
  // wherever the array may grow or the frame change (pushes, calls, returns,
  // budget checks).
  TRuntimeValue* fp = nullptr;
#define FRAME_BASE (fp = st.Stack.data() + st.FrameIndex)
  FRAME_BASE;

  // The slice counter and the instruction count live in locals and go back
  // to the thread on every way out (LEAVE, or the error's catch below), and
  // around calls (which may run this thread again from a native). Nothing
  // takes their addresses, so they can stay in registers.
  int32_t cnt = _sliceCounter;
  int64_t exec = _instructionsExecuted;
#define LEAVE(result)                 \
  do {                                \
    _sliceCounter = cnt;              \
    _instructionsExecuted = exec;     \
    return (result);                  \
  } while (0)
  // The run's time is the thread's while it runs, for natives that work long.
  struct TRestoreRunTime {
    TScriptThread& t;
    TRunTime outer;
    ~TRestoreRunTime() { t._runTime = outer; }
  } restoreRunTime{*this, _runTime};
  _runTime = TRunTime{deadline, timeout, deadlineOut, true};
  try {
  // A clock reading a trace made for the budget check it could not pass
  // inside itself: the next check (the instructions' own) takes it.
  bool pendingClock = false;
  int clockRead = 0;

#define SLOT(s) ((s) < 0 ? fp[(s)] : *heap[(s)])
#define POP_INTO(reg, at)                                           \
  do {                                                              \
    if (st.TopIndex <= st.FrameIndex) ErrorAt((at), "Stack has been corrupted"); \
    Take((reg), st.Stack[static_cast<size_t>(--st.TopIndex)]);     \
  } while (0)
// A superinstruction of k ordinary instructions runs only when the budget
// check would not fall inside it; otherwise its first instruction runs alone.
#define FUSED(k)                      \
  if (cnt + (k) > 1000) {             \
    op = c.Plain;                     \
    goto dispatch;                    \
  }
#define FUSED_PUSH(k)                                                  \
  if (cnt + (k) > 1000 || st.TopIndex >= TVirtualMachine::MAX_STACK_SLOTS) { \
    op = c.Plain;                                                      \
    goto dispatch;                                                     \
  }

  // Direct-threaded dispatch: every handler ends by jumping to the next
  // instruction's handler.
  static void* table[256];
  static bool tableReady = false;
  if (!tableReady) {
    for (auto& t : table) t = &&L_NOP;
    table[static_cast<uint8_t>(TOpCode::LOAD)] = &&L_LOAD;
    table[static_cast<uint8_t>(TOpCode::STORE)] = &&L_STORE;
    table[static_cast<uint8_t>(TOpCode::MOV)] = &&L_MOV;
    table[static_cast<uint8_t>(TOpCode::ADD)] = &&L_ADD;
    table[static_cast<uint8_t>(TOpCode::SUB)] = &&L_SUB;
    table[static_cast<uint8_t>(TOpCode::MUL)] = &&L_MUL;
    table[static_cast<uint8_t>(TOpCode::DIV)] = &&L_DIV;
    table[static_cast<uint8_t>(TOpCode::MOD)] = &&L_MOD;
    table[static_cast<uint8_t>(TOpCode::BIT_OR)] = &&L_BIT_OR;
    table[static_cast<uint8_t>(TOpCode::BIT_XOR)] = &&L_BIT_XOR;
    table[static_cast<uint8_t>(TOpCode::BIT_AND)] = &&L_BIT_AND;
    table[static_cast<uint8_t>(TOpCode::BIT_SHL)] = &&L_BIT_SHL;
    table[static_cast<uint8_t>(TOpCode::BIT_SHR)] = &&L_BIT_SHR;
    table[static_cast<uint8_t>(TOpCode::INC)] = &&L_INC;
    table[static_cast<uint8_t>(TOpCode::DEC)] = &&L_DEC;
    table[static_cast<uint8_t>(TOpCode::NEG)] = &&L_NEG;
    table[static_cast<uint8_t>(TOpCode::ABS)] = &&L_ABS;
    table[static_cast<uint8_t>(TOpCode::BIT_NOT)] = &&L_BIT_NOT;
    table[static_cast<uint8_t>(TOpCode::CMP)] = &&L_CMP;
    table[static_cast<uint8_t>(TOpCode::JMP)] = &&L_JMP;
    table[static_cast<uint8_t>(TOpCode::JMP_EQ)] = &&L_JMP_EQ;
    table[static_cast<uint8_t>(TOpCode::JMP_L)] = &&L_JMP_L;
    table[static_cast<uint8_t>(TOpCode::JMP_G)] = &&L_JMP_G;
    table[static_cast<uint8_t>(TOpCode::JMP_JE)] = &&L_JMP_JE;
    table[static_cast<uint8_t>(TOpCode::JMP_GE)] = &&L_JMP_GE;
    table[static_cast<uint8_t>(TOpCode::JMP_NE)] = &&L_JMP_NE;
    table[static_cast<uint8_t>(TOpCode::IS_EQ)] = &&L_IS_EQ;
    table[static_cast<uint8_t>(TOpCode::IS_L)] = &&L_IS_L;
    table[static_cast<uint8_t>(TOpCode::IS_G)] = &&L_IS_G;
    table[static_cast<uint8_t>(TOpCode::IS_LE)] = &&L_IS_LE;
    table[static_cast<uint8_t>(TOpCode::IS_GE)] = &&L_IS_GE;
    table[static_cast<uint8_t>(TOpCode::IS_NE)] = &&L_IS_NE;
    table[static_cast<uint8_t>(TOpCode::LOG_AND)] = &&L_LOG_AND;
    table[static_cast<uint8_t>(TOpCode::LOG_OR)] = &&L_LOG_OR;
    table[static_cast<uint8_t>(TOpCode::LOG_NOT)] = &&L_LOG_NOT;
    table[static_cast<uint8_t>(TOpCode::PUSH)] = &&L_PUSH;
    table[static_cast<uint8_t>(TOpCode::PUSH_NULL)] = &&L_PUSH_NULL;
    table[static_cast<uint8_t>(TOpCode::POP)] = &&L_POP;
    table[static_cast<uint8_t>(TOpCode::NULLIFY)] = &&L_NULLIFY;
    table[static_cast<uint8_t>(TOpCode::LOAD_STR)] = &&L_LOAD_STR;
    table[static_cast<uint8_t>(TOpCode::LOAD_FLOAT)] = &&L_LOAD_FLOAT;
    table[static_cast<uint8_t>(TOpCode::LOAD_INT)] = &&L_LOAD_INT;
    table[static_cast<uint8_t>(TOpCode::ENUM_CNT)] = &&L_ENUM_CNT;
    table[static_cast<uint8_t>(TOpCode::ENUM_ITM)] = &&L_ENUM_ITM;
    table[static_cast<uint8_t>(TOpCode::CALL)] = &&L_CALL;
    table[static_cast<uint8_t>(TOpCode::RETURN)] = &&L_RETURN;
    table[static_cast<uint8_t>(TOpCode::EXIT)] = &&L_EXIT;
    table[static_cast<uint8_t>(TOpCode::PAUSE)] = &&L_PAUSE;
    table[OP_PUSH_SLOT] = &&L_OP_PUSH_SLOT;
    table[OP_MOV_POP] = &&L_OP_MOV_POP;
    table[OP_BINARY] = &&L_OP_BINARY;
    table[OP_CONST_BINARY] = &&L_OP_CONST_BINARY;
    table[OP_TEST_JUMP] = &&L_OP_TEST_JUMP;
    table[OP_STEP_SLOT] = &&L_OP_STEP_SLOT;
    table[OP_ASSIGN] = &&L_OP_ASSIGN;
    table[OP_LOAD_PAIR] = &&L_OP_LOAD_PAIR;
    table[OP_PAIR_TEST_JUMP] = &&L_OP_PAIR_TEST_JUMP;
    table[OP_PUSH_CONST_BINARY] = &&L_OP_PUSH_CONST_BINARY;
    table[OP_CONST_TEST_JUMP] = &&L_OP_CONST_TEST_JUMP;
    table[OP_SLOT_CONST_BINARY] = &&L_OP_SLOT_CONST_BINARY;
    table[OP_TRACE] = &&L_OP_TRACE;
    table[OP_CALL_TRACE] = &&L_OP_CALL_TRACE;
    table[OP_FOR_STEP] = &&L_OP_FOR_STEP;
    table[OP_SLOT_CONST_TEST_JUMP] = &&L_OP_SLOT_CONST_TEST_JUMP;
    table[OP_REG_BINARY] = &&L_OP_REG_BINARY;
    table[OP_MOV_RETURN] = &&L_OP_MOV_RETURN;
    table[OP_LOAD_RETURN] = &&L_OP_LOAD_RETURN;
    table[OP_EACH_ITEM] = &&L_OP_EACH_ITEM;
    table[OP_TRUTH_JUMP] = &&L_OP_TRUTH_JUMP;
    table[OP_POP_TRUTH_JUMP] = &&L_OP_POP_TRUTH_JUMP;
    table[OP_POP_LOGIC] = &&L_OP_POP_LOGIC;
    table[OP_NULL_TEST_JUMP] = &&L_OP_NULL_TEST_JUMP;
    table[OP_PAIR_RELATION] = &&L_OP_PAIR_RELATION;
    table[OP_SLOT_CONST_RELATION] = &&L_OP_SLOT_CONST_RELATION;
    table[OP_MOV_TRUTH_JUMP] = &&L_OP_MOV_TRUTH_JUMP;
    table[OP_NOT_TRUTH_JUMP] = &&L_OP_NOT_TRUTH_JUMP;
    table[OP_NOT_MOV_TRUTH_JUMP] = &&L_OP_NOT_MOV_TRUTH_JUMP;
    table[OP_POP_TEST_JUMP] = &&L_OP_POP_TEST_JUMP;
    table[OP_CONST_STORE] = &&L_OP_CONST_STORE;
    table[OP_CONST_ASSIGN] = &&L_OP_CONST_ASSIGN;
    table[OP_CONST_RETURN] = &&L_OP_CONST_RETURN;
    table[OP_PAIR_BINARY] = &&L_OP_PAIR_BINARY;
    table[OP_PUSH_TEXT] = &&L_OP_PUSH_TEXT;
    table[OP_INVALID] = &&L_INVALID;
    tableReady = true;
  }
  const TCode* cp = nullptr;
  uint8_t op = 0;
#define c (*cp)
// The end of a test-and-jump run of n steps whose relation r is known and
// whose register writes are dead.
#define TEST_JUMP_TAIL(n)                        \
  if (r == 0) {                                     \
    cnt += (n) - 1, exec += (n) - 1, ip = code[ip + (n) - 1].S; \
  } else {                                          \
    cnt += (n), exec += (n), ip += (n);             \
    CHASE_JUMP;                                     \
  }                                                 \
  NEXT
// A plain JMP after a superinstruction is taken at once (taken jumps are not
// counted, so nothing else changes).
// The slow end of a test-and-jump run whose IS_xx is at ip + at: the
// relation r is popped into rP and balanced against rQ by CMP.
#define TEST_JUMP_SLOW(at)                                                    \
  TestWrites(R, code[ip + (at) + 1].A, code[ip + (at) + 2].A, r);             \
  if (r == 0) {                                                               \
    cnt += 4, exec += 4, ip = code[ip + (at) + 4].S;                          \
  } else {                                                                    \
    cnt += 5, exec += 5, ip += (at) + 5;                                      \
    CHASE_JUMP;                                                               \
  }                                                                           \
  NEXT
#define CHASE_JUMP                                                                  \
  if (static_cast<uint32_t>(ip) < static_cast<uint32_t>(size) && code[ip].Op == static_cast<uint8_t>(TOpCode::JMP)) \
  ip = code[ip].S
// A tested call goes on in its frame where the test left off: the frame
// laid over the stack from `slots` (the arguments' first slot, at `top`),
// on at the side the test `t` picked (`r`), its steps counted.
#define ENTER_AFTER_TEST(callee, returnTo, newTop, steps) \
  do {                                                      \
    LayFrame(slots, callee, returnTo, st.FrameIndex);       \
    st.TopIndex = st.FrameIndex = (newTop);                 \
    fp = slots + ((newTop) - top);                          \
    ++_callStackDepth;                                      \
    if (r == 0) {                                           \
      ip = t.Target;                                        \
    } else {                                                \
      ip = t.End;                                           \
      CHASE_JUMP;                                           \
    }                                                       \
    _instructionPointer = ip;                               \
    cnt += (steps), exec += (steps);                        \
    NEXT;                                                   \
  } while (0)
// A scheduling point. Script calls and returns have their own copy, so
// each has its own jump to the next handler (the processor predicts a
// function's entry and its return sites apart).
#define SCHEDULE_UNLESS(stopped)    \
  do {                              \
    FRAME_BASE;                     \
    if (stopped) {                  \
      _instructionPointer = ip;     \
      LEAVE(0);                     \
    }                               \
    if (cnt < 1000) {               \
      ++cnt;                        \
      NEXT;                         \
    }                               \
    cnt = 0;                        \
    goto budget_check;              \
  } while (0)
#define SCHEDULE SCHEDULE_UNLESS(_isPaused || !_isRunning || _callStackDepth == 0)
// After entering a frame, which leaves the depth at one or more.
#define SCHEDULE_ENTERED SCHEDULE_UNLESS(_isPaused || !_isRunning)
#define NEXT                                                            \
  do {                                                                  \
    if (static_cast<uint32_t>(ip) >= static_cast<uint32_t>(size)) goto bad_ip; \
    cp = &code[ip];                                                     \
    op = cp->Op;                                                        \
    goto *table[op];                                                    \
  } while (0)
  NEXT;
dispatch:
  goto *table[op];
bad_ip:
  _instructionPointer = ip;
  Error("Instruction pointer out of range.");
  {
    {
      L_LOAD: Assign(*R[c.A], SLOT(c.S)); goto ordinary;
      L_STORE: Assign(SLOT(c.S), *R[c.A]); goto ordinary;
      L_MOV:
        if (c.A != c.B) Assign(*R[c.A], *R[c.B]);
        goto ordinary;
      L_ADD:
        if (c.AppendRun) [[unlikely]] {
          TRuntimeValue &y = *R[c.A], &x = *R[c.B];
          _appendUndo.Slot = AppendInPlace(c, cnt, x, y, fp, heap, st, R);
          if (_appendUndo.Slot) NoteAppend(y, ip, ip + c.AppendRun);
          Binary(*this, ip, op, y, x);
          goto ordinary;
        }
      L_SUB:
      L_MUL:
      L_DIV:
      L_MOD:
      L_BIT_OR:
      L_BIT_XOR:
      L_BIT_AND:
      L_BIT_SHL:
      L_BIT_SHR: Binary(*this, ip, op, *R[c.A], *R[c.B]); goto ordinary;
      L_INC:
      L_DEC: Step(*this, ip, op, *R[c.A]); goto ordinary;
      L_NEG:
      L_ABS:
      L_BIT_NOT: TInterpreter::Unary(*this, ip, static_cast<TOpCode>(op), *R[c.A]); goto ordinary;
      L_CMP: {
        TRuntimeValue &a = *R[c.A], &b = *R[c.B];
        int32_t r;
        if (a.DataType == TDataType::Int && b.DataType == TDataType::Int) r = WrapSub(a.IntegerValue, b.IntegerValue);
        else r = TInterpreter::Compare(a, b);
        R[REGISTER_COMPARE]->IntegerValue = r;
        goto ordinary;
      }
      L_JMP: ip = c.S; NEXT;
      L_JMP_EQ:
        if (R[REGISTER_COMPARE]->IntegerValue == 0) { ip = c.S; NEXT; }
        goto ordinary;
      L_JMP_L:
        if (R[REGISTER_COMPARE]->IntegerValue < 0) { ip = c.S; NEXT; }
        goto ordinary;
      L_JMP_G:
        if (R[REGISTER_COMPARE]->IntegerValue > 0) { ip = c.S; NEXT; }
        goto ordinary;
      L_JMP_JE:
        if (R[REGISTER_COMPARE]->IntegerValue <= 0) { ip = c.S; NEXT; }
        goto ordinary;
      L_JMP_GE:
        if (R[REGISTER_COMPARE]->IntegerValue >= 0) { ip = c.S; NEXT; }
        goto ordinary;
      L_JMP_NE:
        if (R[REGISTER_COMPARE]->IntegerValue != 0) { ip = c.S; NEXT; }
        goto ordinary;
      L_IS_EQ:
      L_IS_L:
      L_IS_G:
      L_IS_LE:
      L_IS_GE:
      L_IS_NE: {
        const bool r = Relate(*this, ip, op, *R[c.A], *R[c.B]);
        if (st.TopIndex >= TVirtualMachine::MAX_STACK_SLOTS) ErrorAt(ip, "Stack overflow.");
        SetInt(st.PushSlot(), r);
        FRAME_BASE;
        goto ordinary;
      }
      L_LOG_AND:
      L_LOG_OR: {
        TRuntimeValue &a = *R[c.A], &b = *R[c.B];
        bool r;
        if (a.DataType == TDataType::Int && b.DataType == TDataType::Int) {
          r = op == static_cast<uint8_t>(TOpCode::LOG_AND) ? (a.IntegerValue != 0 && b.IntegerValue != 0)
                                                           : (a.IntegerValue != 0 || b.IntegerValue != 0);
        } else {
          Balance(a, b);
          r = op == static_cast<uint8_t>(TOpCode::LOG_AND) ? (Truth(a) && Truth(b)) : (Truth(a) || Truth(b));
        }
        if (st.TopIndex >= TVirtualMachine::MAX_STACK_SLOTS) ErrorAt(ip, "Stack overflow.");
        SetInt(st.PushSlot(), r);
        FRAME_BASE;
        goto ordinary;
      }
      L_LOG_NOT: TInterpreter::LogNot(*this, ip, *R[c.A]); goto ordinary;
      L_PUSH:
        if (st.TopIndex >= TVirtualMachine::MAX_STACK_SLOTS) ErrorAt(ip, "Stack overflow.");
        Assign(st.PushSlot(), *R[c.A]);
        FRAME_BASE;
        goto ordinary;
      L_PUSH_NULL: {
        if (st.TopIndex >= TVirtualMachine::MAX_STACK_SLOTS) ErrorAt(ip, "Stack overflow.");
        TRuntimeValue* v = st.PushEmpty(TDataType::Object);
        v->ObjectValue.reset();
        FRAME_BASE;
        goto ordinary;
      }
      L_POP: POP_INTO(*R[c.A], ip); goto ordinary;
      L_NULLIFY:
        ClearAs(*R[c.A], static_cast<TDataType>(c.S));
        goto ordinary;
      L_LOAD_STR: {
        TRuntimeValue& a = *R[c.A];
        a.DataType = TDataType::String;
        a.StringValue = c.Literal;
        LetGoObject(a);
        goto ordinary;
      }
      L_LOAD_FLOAT: SetFloat(*R[c.A], c.F); goto ordinary;
      L_LOAD_INT: SetInt(*R[c.A], c.S); goto ordinary;
      L_ENUM_CNT: {
        TScriptList& list = TInterpreter::ListIn(*this, ip, *R[c.A]);
        SetInt(*R[c.B], static_cast<int32_t>(list.Items.size()));
        goto ordinary;
      }
      L_ENUM_ITM: {
        TScriptList& list = TInterpreter::ListIn(*this, ip, *R[c.A]);
        const int32_t i = R[c.B]->IntegerValue;
        if (i < 0 || static_cast<size_t>(i) >= list.Items.size()) ErrorAt(ip, "List index out of range.");
        // The list register keeps the list (and so the element) alive while
        // the slot, which may hold the list too, is overwritten.
        list.Items[static_cast<size_t>(i)].CopyTo(SLOT(c.S));
        goto ordinary;
      }

      // Superinstructions.
      L_OP_PUSH_SLOT: {
        FUSED_PUSH(2);
        if (c.Dead) {  // an argument's push: the slot straight onto the stack
          TRuntimeValue& to = st.PushSlot();  // the array may move
          FRAME_BASE;
          Assign(to, SLOT(c.S));
          cnt += 2, exec += 2, ip += 2;
          NEXT;
        }
        TRuntimeValue& a = *R[c.A];
        Assign(a, SLOT(c.S));
        Assign(st.PushSlot(), a);
        FRAME_BASE;
        cnt += 2, exec += 2, ip += 2;
        NEXT;
      }
      L_OP_LOAD_PAIR: {
        FUSED_PUSH(5);
        TRuntimeValue &a = *R[c.A], &b = *R[code[ip + 3].A];
        Assign(b, SLOT(code[ip + 2].S));
        Assign(a, SLOT(c.S));
        cnt += 5, exec += 5, ip += 5;
        NEXT;
      }
      L_OP_MOV_POP: {
        FUSED(2);
        Assign(*R[c.A], *R[c.B]);
        ++exec;
        POP_INTO(*R[c.B], ip + 1);
        cnt += 2, exec += 1, ip += 2;
        NEXT;
      }
      L_OP_BINARY: {
        FUSED(3);
        if (c.Dead && st.TopIndex > st.FrameIndex) {
          TRuntimeValue& y = *R[c.B];
          if (PlainArith(code[ip + 2].Plain, st.Stack[static_cast<size_t>(st.TopIndex - 1)], y, y)) {
            --st.TopIndex;
            cnt += 3, exec += 3, ip += 3;
            NEXT;
          }
        }
        TRuntimeValue &x = *R[c.A], &y = *R[c.B];
        Assign(x, y);
        ++exec;
        POP_INTO(y, ip + 1);
        ++exec;
        if (c.AppendRun) {
          _appendUndo.Slot = AppendInPlace(c, cnt, x, y, fp, heap, st, R);
          if (_appendUndo.Slot) NoteAppend(y, ip, ip + c.AppendRun);
        }
        Binary(*this, ip + 2, code[ip + 2].Op, y, x, c.Dead);
        cnt += 3, exec += 1, ip += 3;
        NEXT;
      }
      L_OP_CONST_BINARY: {
        FUSED(4);
        if (c.Dead && st.TopIndex > st.FrameIndex &&
            PlainArithK(code[ip + 3].Plain, st.Stack[static_cast<size_t>(st.TopIndex - 1)], c, *R[c.A])) {
          --st.TopIndex;
          cnt += 4, exec += 4, ip += 4;
          NEXT;
        }
        TRuntimeValue &y = *R[c.A], &x = *R[code[ip + 1].A];
        if (c.Plain == static_cast<uint8_t>(TOpCode::LOAD_INT)) {
          SetInt(y, c.S);
          SetInt(x, c.S);
        } else {
          SetFloat(y, c.F);
          SetFloat(x, c.F);
        }
        exec += 2;
        POP_INTO(y, ip + 2);
        ++exec;
        if (c.AppendRun) [[unlikely]] {
          _appendUndo.Slot = AppendInPlace(c, cnt, x, y, fp, heap, st, R);
          if (_appendUndo.Slot) NoteAppend(y, ip, ip + c.AppendRun);
        }
        Binary(*this, ip + 3, code[ip + 3].Op, y, x);
        cnt += 4, exec += 1, ip += 4;
        NEXT;
      }
      L_OP_TEST_JUMP: {
        FUSED_PUSH(5);
        if (int32_t r; c.Dead && PlainRelation(c.Plain, *R[c.A], *R[c.B], r)) {
          TEST_JUMP_TAIL(5);
        }
        const int32_t r = Relate(*this, ip, c.Plain, *R[c.A], *R[c.B]);
        TEST_JUMP_SLOW(0);
      }
      L_OP_TRUTH_JUMP: {
        // CMP balances the number against the float 0.0: an int is read
        // as a float and truncated back, so its relation is the int itself.
        FUSED(3);
        TRuntimeValue& p = *R[code[ip + 1].A];
        int32_t r;
        if (p.DataType == TDataType::Int) r = p.IntegerValue;
        else if (p.DataType == TDataType::Float) r = TruncateToInt(p.FloatValue - 0.0);
        else {
          op = c.Plain;
          goto dispatch;
        }
        if (!c.Dead) {
          ClearAs(*R[c.A], TDataType::Float);
          if (p.DataType == TDataType::Int) {
            p.FloatValue = static_cast<double>(p.IntegerValue);
            p.DataType = TDataType::Float;
          }
        }
        R[REGISTER_COMPARE]->IntegerValue = r;
        TEST_JUMP_TAIL(3);
      }
      L_OP_POP_TRUTH_JUMP: {
        // The value is tested where it lies on the stack; its registers are dead.
        FUSED(4);
        if (c.Dead && st.TopIndex > st.FrameIndex) {
          const TRuntimeValue& v = st.Stack[static_cast<size_t>(st.TopIndex - 1)];
          int32_t r;
          if (v.DataType == TDataType::Int) r = v.IntegerValue;
          else if (v.DataType == TDataType::Float) r = TruncateToInt(v.FloatValue - 0.0);
          else goto pop_truth_plain;
          --st.TopIndex;
          R[REGISTER_COMPARE]->IntegerValue = r;
          TEST_JUMP_TAIL(4);
        }
      pop_truth_plain:
        op = c.Plain;
        goto dispatch;
      }
      L_OP_NULL_TEST_JUMP: {
        // An object variable against null: its pointer, where it lies. The
        // plain run pushes twice.
        if (cnt + 10 > 1000 || st.TopIndex + 2 > TVirtualMachine::MAX_STACK_SLOTS) {
          op = c.Plain;
          goto dispatch;
        }
        if (const TRuntimeValue& v = SLOT(c.S); c.Dead && v.DataType == TDataType::Object) {
          const int32_t r = (v.ObjectValue == nullptr) == (code[ip + 5].Plain == static_cast<uint8_t>(TOpCode::IS_EQ));
          TEST_JUMP_TAIL(10);
        }
        op = c.Plain;
        goto dispatch;
      }
      L_OP_POP_LOGIC: {
        // Two ints popped and related in place, their registers dead: the
        // result takes the lower one's slot.
        FUSED(3);
        if (c.Dead && st.TopIndex - 2 >= st.FrameIndex) {
          TRuntimeValue& a = st.Stack[static_cast<size_t>(st.TopIndex - 2)];
          const TRuntimeValue& b = st.Stack[static_cast<size_t>(st.TopIndex - 1)];
          if (a.DataType == TDataType::Int && b.DataType == TDataType::Int) {
            a.IntegerValue = code[ip + 2].Plain == static_cast<uint8_t>(TOpCode::LOG_AND)
                                 ? (a.IntegerValue != 0 && b.IntegerValue != 0)
                                 : (a.IntegerValue != 0 || b.IntegerValue != 0);
            --st.TopIndex;
            cnt += 3, exec += 3, ip += 3;
            NEXT;
          }
        }
        op = c.Plain;
        goto dispatch;
      }
// A relation's value r, its 6-step run at ip done with dead registers:
// pushed, or when an OP_POP_LOGIC follows with an int under it, combined
// with that in place, and tested and jumped on too when an
// OP_POP_TRUTH_JUMP follows that (each as its own handler's fast path).
#define RELATION_TAIL(r)                                                                                     \
  if (c.Chain && cnt + 9 <= 1000 && st.TopIndex > st.FrameIndex) {                                          \
    TRuntimeValue& under = st.Stack[static_cast<size_t>(st.TopIndex - 1)];                                 \
    if (under.DataType == TDataType::Int) {                                                                  \
      (r) = code[ip + 8].Plain == static_cast<uint8_t>(TOpCode::LOG_AND) ? (under.IntegerValue != 0 && (r)) \
                                                                          : (under.IntegerValue != 0 || (r)); \
      if (c.Chain == 2 && cnt + 13 <= 1000) {                                                                \
        --st.TopIndex;                                                                                     \
        R[REGISTER_COMPARE]->IntegerValue = (r);                                                           \
        cnt += 9, exec += 9, ip += 9;                                                                      \
        TEST_JUMP_TAIL(4);                                                                                 \
      }                                                                                                      \
      under.IntegerValue = (r);                                                                              \
      cnt += 9, exec += 9, ip += 9;                                                                          \
      NEXT;                                                                                                  \
    }                                                                                                        \
  }                                                                                                          \
  SetInt(st.PushSlot(), (r));                                                                                \
  FRAME_BASE;                                                                                                \
  cnt += 6, exec += 6, ip += 6;                                                                              \
  NEXT
      L_OP_PAIR_RELATION: {
        // Two variables' relation, read where they lie (`a != b || ...`).
        FUSED_PUSH(6);
        if (c.Dead) {
          const TRuntimeValue &a = SLOT(c.S), &b = SLOT(code[ip + 2].S);
          const uint8_t rel = code[ip + 5].Plain;
          int32_t r;
          if (PlainRelationBy(rel, a, b, r)) {
            RELATION_TAIL(r);
          }
          const bool eq = rel == static_cast<uint8_t>(TOpCode::IS_EQ);
          if (eq || rel == static_cast<uint8_t>(TOpCode::IS_NE)) {
            // Texts and objects equal or not, as Relate has them.
            if (a.DataType == TDataType::String && b.DataType == TDataType::String) {
              r = (a.StringValue.str() == b.StringValue.str()) == eq;
              RELATION_TAIL(r);
            }
            if (a.DataType == TDataType::Object && b.DataType == TDataType::Object) {
              r = (a.ObjectValue == b.ObjectValue) == eq;
              RELATION_TAIL(r);
            }
          }
        }
        goto L_OP_LOAD_PAIR;  // the run's loads, then its IS_xx on its own
      }
      L_OP_SLOT_CONST_RELATION: {
        FUSED_PUSH(6);
        if (c.Dead) {
          int32_t r;
          if (LiteralRelationBy(code[ip + 5].Plain, SLOT(c.S), code[ip + 2], r)) {
            RELATION_TAIL(r);
          }
        }
        op = c.Plain;
        goto dispatch;
      }
#undef RELATION_TAIL
      L_OP_MOV_TRUTH_JUMP: {
        // A value tested where it lies, its registers dead.
        FUSED(4);
        if (c.Dead) {
          const TRuntimeValue& v = *R[c.B];
          int32_t r;
          if (v.DataType == TDataType::Int) r = v.IntegerValue;
          else if (v.DataType == TDataType::Float) r = TruncateToInt(v.FloatValue - 0.0);
          else goto mov_truth_plain;
          R[REGISTER_COMPARE]->IntegerValue = r;
          TEST_JUMP_TAIL(4);
        }
      mov_truth_plain:
        op = c.Plain;
        goto dispatch;
      }
// The not of rA tested, the run n steps long, its registers dead.
#define NOT_TRUTH_JUMP(n)                                             \
  FUSED(n);                                                           \
  if (c.Dead) {                                                       \
    const TRuntimeValue& v = *R[c.A];                                 \
    int32_t r;                                                        \
    switch (v.DataType) {                                             \
      case TDataType::Int: r = v.IntegerValue == 0; break;            \
      case TDataType::Float: r = v.FloatValue == 0.0; break;          \
      case TDataType::String: r = v.StringValue.empty(); break;       \
      case TDataType::Object: r = v.ObjectValue == nullptr; break;    \
      default: op = c.Plain; goto dispatch;                           \
    }                                                                 \
    R[REGISTER_COMPARE]->IntegerValue = r;                            \
    TEST_JUMP_TAIL(n);                                                \
  }                                                                   \
  op = c.Plain;                                                       \
  goto dispatch
      L_OP_NOT_TRUTH_JUMP: { NOT_TRUTH_JUMP(4); }
      L_OP_NOT_MOV_TRUTH_JUMP: { NOT_TRUTH_JUMP(5); }
#undef NOT_TRUTH_JUMP
      L_OP_POP_TEST_JUMP: {
        // The popped value related where it lies (a call's result in rB).
        FUSED(6);
        if (int32_t r; c.Dead && st.TopIndex > st.FrameIndex &&
                       PlainRelationBy(code[ip + 1].Plain, st.Stack[static_cast<size_t>(st.TopIndex - 1)], *R[code[ip + 1].B], r)) {
          --st.TopIndex;
          TEST_JUMP_TAIL(6);
        }
        op = c.Plain;
        goto dispatch;
      }
      L_OP_PAIR_BINARY: {
        // Two variables' operation where they lie, and its push as an
        // operand or an argument when one follows.
        FUSED_PUSH(6);
        if (TRuntimeValue& a = *R[c.A]; c.Dead && PlainArith(code[ip + 5].Plain, SLOT(c.S), SLOT(code[ip + 2].S), a)) {
          if (ip + 6 < size && code[ip + 6].Op == static_cast<uint8_t>(TOpCode::PUSH) && code[ip + 6].A == c.A && cnt + 7 <= 1000 &&
              st.TopIndex < TVirtualMachine::MAX_STACK_SLOTS) {
            Assign(st.PushSlot(), a);
            FRAME_BASE;
            cnt += 7, exec += 7, ip += 7;
            NEXT;
          }
          cnt += 6, exec += 6, ip += 6;
          NEXT;
        }
        goto L_OP_LOAD_PAIR;  // the run's loads, then its operation on its own
      }
      L_OP_PUSH_TEXT: {
        // A text argument straight onto the stack, its register dead.
        FUSED_PUSH(2);
        if (!c.Dead) {
          op = c.Plain;
          goto dispatch;
        }
        TRuntimeValue& to = st.PushSlot();  // the array may move
        FRAME_BASE;
        to.DataType = TDataType::String;
        to.StringValue = c.Literal;
        LetGoObject(to);
        cnt += 2, exec += 2, ip += 2;
        NEXT;
      }
      L_OP_CONST_STORE: {
        FUSED(3);
        TRuntimeValue& a = *R[c.A];
        if (c.Plain == static_cast<uint8_t>(TOpCode::LOAD_INT)) SetInt(a, c.S);
        else SetFloat(a, c.F);
        Assign(SLOT(code[ip + 2].S), a);
        cnt += 3, exec += 3, ip += 3;
        NEXT;
      }
      L_OP_CONST_ASSIGN: {
        // The pushed literal comes back into rB; rA ends holding it too.
        FUSED_PUSH(6);
        TRuntimeValue& a = *R[c.A];
        if (c.Plain == static_cast<uint8_t>(TOpCode::LOAD_INT)) SetInt(a, c.S);
        else SetFloat(a, c.F);
        Assign(*R[code[ip + 3].A], a);
        Assign(SLOT(code[ip + 5].S), a);
        cnt += 6, exec += 6, ip += 6;
        CHASE_JUMP;
        NEXT;
      }
      L_OP_CONST_RETURN: {
        FUSED(2);
        TRuntimeValue& a = *R[c.A];
        if (c.Plain == static_cast<uint8_t>(TOpCode::LOAD_INT)) SetInt(a, c.S);
        else SetFloat(a, c.F);
        Assign(*R[REGISTER_RETURN], a);
        cnt += 2, exec += 2, ip += 2;
        goto L_RETURN;
      }
      L_OP_PAIR_TEST_JUMP: {
        FUSED_PUSH(10);
        if (int32_t r; c.Dead && PlainRelation(code[ip + 5].Plain, SLOT(c.S), SLOT(code[ip + 2].S), r)) {
          TEST_JUMP_TAIL(10);
        }
        TRuntimeValue &a = *R[c.A], &b = *R[code[ip + 3].A];
        Assign(b, SLOT(code[ip + 2].S));
        Assign(a, SLOT(c.S));
        cnt += 5, exec += 5;
        const TCode& t = code[ip + 5];
        const int32_t r = Relate(*this, ip + 5, t.Plain, *R[t.A], *R[t.B]);
        TEST_JUMP_SLOW(5);
      }
      L_OP_CONST_TEST_JUMP: {
        FUSED_PUSH(8);
        if (c.Dead && st.TopIndex > st.FrameIndex) {
          const TRuntimeValue& v = st.Stack[static_cast<size_t>(st.TopIndex - 1)];
          int32_t r;
          if (LiteralRelation(code[ip + 3].Plain, v, c, r)) {
            --st.TopIndex;
            TEST_JUMP_TAIL(8);
          }
        }
        TRuntimeValue &y = *R[c.A], &x = *R[code[ip + 1].A];
        if (c.Plain == static_cast<uint8_t>(TOpCode::LOAD_INT)) SetInt(y, c.S), SetInt(x, c.S);
        else SetFloat(y, c.F), SetFloat(x, c.F);
        cnt += 2, exec += 2;
        POP_INTO(y, ip + 2);
        cnt += 1, exec += 1;
        const TCode& t = code[ip + 3];
        const int32_t r = Relate(*this, ip + 3, t.Plain, *R[t.A], *R[t.B]);
        TEST_JUMP_SLOW(3);
      }
      L_OP_PUSH_CONST_BINARY: {
        // The pushed copy of rY is popped back into rY, so rY keeps its value.
        FUSED_PUSH(5);
        if (TRuntimeValue& y = *R[c.A]; c.Dead && PlainArithK(code[ip + 4].Plain, y, code[ip + 1], y)) {
          cnt += 5, exec += 5, ip += 5;
          NEXT;
        }
        const TCode& k = code[ip + 1];
        TRuntimeValue &y = *R[c.A], &x = *R[code[ip + 2].A];
        if (k.Plain == static_cast<uint8_t>(TOpCode::LOAD_INT)) SetInt(x, k.S);
        else SetFloat(x, k.F);
        if (c.AppendRun) [[unlikely]] {
          _appendUndo.Slot = AppendInPlace(c, cnt, x, y, fp, heap, st, R);
          if (_appendUndo.Slot) NoteAppend(y, ip, ip + c.AppendRun);
        }
        cnt += 4, exec += 4;
        Binary(*this, ip + 4, code[ip + 4].Plain, y, x);
        cnt += 1, exec += 1, ip += 5;
        NEXT;
      }
      L_OP_SLOT_CONST_BINARY: {
        // Only the fast path: otherwise the run goes on from its LOAD.
        if (cnt + 6 <= 1000 && c.Dead && st.TopIndex < TVirtualMachine::MAX_STACK_SLOTS &&
            PlainArithK(code[ip + 5].Plain, SLOT(c.S), code[ip + 2], *R[c.A])) {
          if (c.ArgGuard) {
            // The argument of a call whose guard runs at the call site
            // (L_CALL's t.Quick): the guard tested on the value before it
            // is pushed, with the push's and the call's checks, and a side
            // taken without the push at all (its slot lies above the top
            // either way).
            const TRuntimeValue& a = *R[c.A];
            const TTrace& t = d.Traces[static_cast<size_t>(code[ip + 7].Trace)];
            const int32_t top = st.TopIndex + 1, frame = t.QuickFrame;
            if (t.Misses < 16 && cnt + 7 + t.Whole + 2 <= 1000 && !_isPaused && _isRunning && _callStackDepth > 0 &&
                _callStackDepth < TVirtualMachine::MAX_CALL_DEPTH && top - 1 >= st.FrameIndex &&
                top + frame + t.Peak <= TVirtualMachine::MAX_STACK_SLOTS && static_cast<size_t>(top + frame) < st.Stack.size()) {
              const bool isInt = a.DataType == TDataType::Int;
              int32_t r;
              if (t.QuickInt && isInt) r = Related(t.QuickOp, a.IntegerValue, t.QuickK);
              else r = Related(t.QuickOp, isInt ? static_cast<double>(a.IntegerValue) : a.FloatValue, t.QuickF);
              const bool side = (r != 0) == t.BranchOnTrue;
              if (t.Runs < 256) [[unlikely]] {
                t.Taken += side;
                if (++t.Runs == 256 && t.Taken < 64) t.Misses = 16;
              }
              const int32_t tested = t.Steps - (r == 0 ? 1 : 0);
              TRuntimeValue& ret = *R[REGISTER_RETURN];
              if (side) {
                if (ret.StringValue.Holds()) DropText(ret);
                if (t.SideKind == 2) SetInt(ret, t.SideK);
                else if (t.SideKind == 3) SetFloat(ret, t.SideF);
                else if (isInt) SetInt(ret, a.IntegerValue);
                else SetFloat(ret, a.FloatValue);
                cnt += 7 + tested + t.SideSteps + 2, exec += 7 + tested + t.SideSteps + 2, ip += 8;
                // The caller's PUSH r4 at once, as after a return.
                if (cnt < 1000 && code[ip].Op == static_cast<uint8_t>(TOpCode::PUSH) && code[ip].A == REGISTER_RETURN &&
                    st.TopIndex < TVirtualMachine::MAX_STACK_SLOTS) {
                  if (static_cast<size_t>(st.TopIndex) < st.Stack.size()) [[likely]] {
                    Assign(st.Stack[static_cast<size_t>(st.TopIndex++)], ret);
                  } else {
                    Assign(st.PushSlot(), ret);
                    FRAME_BASE;
                  }
                  ++cnt, ++exec, ++ip;
                }
                NEXT;
              }
              TRuntimeValue* const slots = st.Stack.data() + top;
              if (isInt) SetInt(slots[-1], a.IntegerValue);
              else SetFloat(slots[-1], a.FloatValue);
              ClearAs(ret, TDataType::Null);
              ENTER_AFTER_TEST(code[ip + 7].Fn, ip + 8, top + frame, 8 + tested);
            }
          }
          if (c.PushAfter && cnt + 7 <= 1000 && st.TopIndex + 1 < TVirtualMachine::MAX_STACK_SLOTS) {
            // The PUSH of the result as well (an argument, an operand).
            const TRuntimeValue& a = *R[c.A];
            if (static_cast<size_t>(st.TopIndex) < st.Stack.size()) [[likely]] {
              TRuntimeValue& to = st.Stack[static_cast<size_t>(st.TopIndex++)];
              if (a.DataType == TDataType::Int) SetInt(to, a.IntegerValue);
              else SetFloat(to, a.FloatValue);  // the result is a number
            } else {
              Assign(st.PushSlot(), a);
              FRAME_BASE;
            }
            cnt += 7, exec += 7, ip += 7;
            if (c.CallAfter) {  // the call it is the argument of
              cp = &code[ip];
              goto L_CALL;
            }
            NEXT;
          }
          cnt += 6, exec += 6, ip += 6;
          NEXT;
        }
        op = c.Plain;
        goto dispatch;
      }
      L_OP_SLOT_CONST_TEST_JUMP: {
        // Only the fast path: otherwise the run goes on from its LOAD.
        const TCode& k = code[ip + 2];
        if (cnt + 10 <= 1000 && k.Dead && st.TopIndex < TVirtualMachine::MAX_STACK_SLOTS) {
          const TRuntimeValue& v = SLOT(c.S);
          int32_t r;
          if (LiteralRelation(code[ip + 5].Plain, v, k, r)) {
            TEST_JUMP_TAIL(10);
          }
        }
        op = c.Plain;
        goto dispatch;
      }
      L_OP_EACH_ITEM: {
        // With its registers dead: the list and the index read from their
        // slots, the item copied or the loop left; otherwise, or when
        // anything is not as a plain round has it, from the LOAD on.
        if (cnt + 6 <= 1000 && c.Dead) {
          const TRuntimeValue &l = SLOT(c.S), &x = SLOT(code[ip + 2].S);
          TScriptList* list = l.DataType == TDataType::Object ? ScriptListOf(l.ObjectValue.get()) : nullptr;
          if (list && x.DataType == TDataType::Int) {
            const auto count = static_cast<int32_t>(list->Items.size());
            if (WrapSub(x.IntegerValue, count) >= 0) {
              cnt += 4, exec += 4, ip = code[ip + 4].S;
              NEXT;
            }
            if (x.IntegerValue >= 0) {
              list->Items[static_cast<size_t>(x.IntegerValue)].CopyTo(SLOT(code[ip + 5].S));
              cnt += 6, exec += 6, ip += 6;
              NEXT;
            }
          }
        }
        op = c.Plain;
        goto dispatch;
      }
      L_OP_REG_BINARY: {
        FUSED(3);
        TRuntimeValue &x = *R[c.A], &y = *R[code[ip + 1].A];
        // Two ints (a call's result and the operand the caller pushed
        // before the call): the operation where they lie.
        if (const TRuntimeValue& z = *R[c.B]; z.DataType == TDataType::Int && st.TopIndex > st.FrameIndex) {
          int32_t r;
          if (const TRuntimeValue& p = st.Stack[static_cast<size_t>(st.TopIndex - 1)];
              p.DataType == TDataType::Int && IntArith(code[ip + 2].Op, p.IntegerValue, z.IntegerValue, r)) {
            SetInt(x, z.IntegerValue);
            SetInt(y, r);
            --st.TopIndex;
            // `return f(...) + x`: OP_MOV_RETURN's MOV of the result as well.
            if (ip + 3 < size && code[ip + 3].Op == OP_MOV_RETURN && code[ip + 3].B == code[ip + 1].A && cnt + 4 <= 1000) {
              SetInt(*R[REGISTER_RETURN], r);
              cnt += 4, exec += 4, ip += 4;
              goto L_RETURN;
            }
            cnt += 3, exec += 3, ip += 3;
            goto reg_binary_done;
          }
        }
        Assign(x, *R[c.B]);
        ++exec;
        POP_INTO(y, ip + 1);
        ++exec;
        Binary(*this, ip + 2, code[ip + 2].Op, y, x);
        cnt += 3, exec += 1, ip += 3;
      reg_binary_done:
        if (ip < size && code[ip].Op == OP_MOV_RETURN) {  // `return f(...) + x`
          cp = &code[ip];
          goto L_OP_MOV_RETURN;
        }
        NEXT;
      }
      L_OP_MOV_RETURN:
        // The MOV counts as an ordinary step; the RETURN follows at once.
        FUSED(1);
        Assign(*R[REGISTER_RETURN], *R[c.B]);
        cnt += 1, exec += 1, ip += 1;
        goto L_RETURN;
      L_OP_LOAD_RETURN: {
        FUSED(2);
        TRuntimeValue& a = *R[c.A];
        Assign(a, SLOT(c.S));
        Assign(*R[REGISTER_RETURN], a);
        cnt += 2, exec += 2, ip += 2;
        goto L_RETURN;
      }
      L_OP_STEP_SLOT: {
        FUSED(3);
        if (TRuntimeValue& v = SLOT(c.S); c.Dead && v.DataType == TDataType::Int) {
          v.IntegerValue = code[ip + 1].Op == static_cast<uint8_t>(TOpCode::INC) ? WrapAdd(v.IntegerValue, 1) : WrapSub(v.IntegerValue, 1);
          cnt += 3, exec += 3, ip += 3;
          CHASE_JUMP;
          NEXT;
        }
        TRuntimeValue &a = *R[c.A], &slot = SLOT(c.S);
        Assign(a, slot);
        ++exec;
        Step(*this, ip + 1, code[ip + 1].Op, a);
        Assign(slot, a);
        cnt += 3, exec += 2, ip += 3;
        CHASE_JUMP;
        NEXT;
      }
      L_OP_FOR_STEP: {
        // The step of an int loop variable and the loop's test of two int
        // variables (OP_STEP_SLOT, JMP, OP_PAIR_TEST_JUMP) in one.
        const TCode& t = code[c.Loop];
        if (cnt + 13 <= 1000 && c.Dead && t.Dead && st.TopIndex < TVirtualMachine::MAX_STACK_SLOTS) {
          TRuntimeValue& v = SLOT(c.S);
          const TRuntimeValue &a = SLOT(t.S), &b = SLOT(code[c.Loop + 2].S);
          if (v.DataType == TDataType::Int && a.DataType == TDataType::Int && b.DataType == TDataType::Int) {
            v.IntegerValue = code[ip + 1].Op == static_cast<uint8_t>(TOpCode::INC) ? WrapAdd(v.IntegerValue, 1) : WrapSub(v.IntegerValue, 1);
            const int32_t r = Related(code[c.Loop + 5].Plain, a.IntegerValue, b.IntegerValue);
            cnt += 3, exec += 3, ip = c.Loop;
            TEST_JUMP_TAIL(10);
          }
        }
        op = OP_STEP_SLOT;
        goto dispatch;
      }
      L_OP_ASSIGN: {
        FUSED_PUSH(5);
        TRuntimeValue& a = *R[c.A];
        if (!c.Dead) Assign(*R[code[ip + 2].A], a);
        Assign(SLOT(code[ip + 1].S), a);
        cnt += 5, exec += 5, ip += 5;
        CHASE_JUMP;
        NEXT;
      }

      L_OP_TRACE: {
        const TTrace& t = d.Traces[static_cast<size_t>(c.Trace)];
        // When the budget check falls inside the run (on every way out of
        // it), the run makes the check itself before it writes anything,
        // and goes on only when the check lets the thread go on; otherwise
        // the instructions run one by one up to the check, which takes the
        // clock's reading made here.
        const bool across = cnt + t.Steps > 1000;
        if (t.Misses < 16 && (!across || (!pendingClock && cnt + t.Steps - (t.Test ? 1 : 0) > 1000)) &&
            st.TopIndex - t.Below >= st.FrameIndex && st.TopIndex + t.Peak <= TVirtualMachine::MAX_STACK_SLOTS) {
          int32_t rounds = 0;
          if (across) TInterpreter::TraceCheck = this;
          const int32_t r = RunTrace(t, fp, heap, R, st, across ? 2001 - cnt : 1000 - cnt, rounds);
          if (r >= 0) {
            if (across) cnt -= 1001;  // the check's step, counted from 0 again
            cnt += rounds, exec += rounds;
            FRAME_BASE;
            if (t.Test && r == 0) {
              cnt += t.Steps - 1, exec += t.Steps - 1, ip = t.Target;
            } else {
              cnt += t.Steps, exec += t.Steps, ip = t.End;
              CHASE_JUMP;
            }
            NEXT;
          }
          if (r == -2) pendingClock = true, clockRead = TInterpreter::TraceClock;
          else ++t.Misses;
        }
        // A trace that stays off gives its entry back to what ran there.
        if (t.Misses >= 16) const_cast<TCode&>(c).Op = c.Inner;
        op = c.Inner;
        goto dispatch;
      }

      L_OP_CALL_TRACE: {
        // Where the calls' frames could be entered, and no budget check
        // falls inside (the frames would be there for it).
        const TTrace& t = d.Traces[static_cast<size_t>(c.Trace)];
        if (cnt + t.Steps <= 1000 && !_isPaused && _isRunning && _callStackDepth > 0 &&
            _callStackDepth + t.Calls <= TVirtualMachine::MAX_CALL_DEPTH)
          goto L_OP_TRACE;
        op = c.Inner;
        goto dispatch;
      }

      // Scheduling points.
      L_CALL: {
        if (c.Trace >= 0) {
          // A leaf function's body run on the arguments where they lie, its
          // frame never made: while nothing could stop the thread at the
          // call or the return and the budget check falls after both.
          const TTrace& t = d.Traces[static_cast<size_t>(c.Trace)];
          if (t.Quick) {
            // The guard as the general path below runs it, every operand
            // read from the site's trace: the test in place on the
            // argument, then the side's one write or the frame.
            const int32_t top = st.TopIndex, frame = t.QuickFrame;
            if (t.Misses < 16 && cnt + t.Whole + 2 <= 1000 && !_isPaused && _isRunning && _callStackDepth > 0 &&
                _callStackDepth < TVirtualMachine::MAX_CALL_DEPTH && top - t.QuickParams >= st.FrameIndex &&
                top + frame + t.Peak <= TVirtualMachine::MAX_STACK_SLOTS && static_cast<size_t>(top + frame) < st.Stack.size()) {
              TRuntimeValue* const slots = st.Stack.data() + top;
              const TRuntimeValue& v = slots[t.QuickArg];
              int32_t r;
              if (t.QuickInt && v.DataType == TDataType::Int) r = Related(t.QuickOp, v.IntegerValue, t.QuickK);
              else if (IsNumber(v)) r = Related(t.QuickOp, NumberOf(v), t.QuickF);
              else {
                ++t.Misses;
                goto call_framed;
              }
              const bool side = (r != 0) == t.BranchOnTrue;
              if (t.Runs < 256) [[unlikely]] {
                t.Taken += side;
                if (++t.Runs == 256 && t.Taken < 64) t.Misses = 16;
              }
              const int32_t tested = t.Steps - (r == 0 ? 1 : 0);
              TRuntimeValue& ret = *R[REGISTER_RETURN];
              if (side) {
                bool done = true;
                if (ret.StringValue.Holds()) DropText(ret);
                if (t.SideKind == 2) SetInt(ret, t.SideK);
                else if (t.SideKind == 3) SetFloat(ret, t.SideF);
                else if (const TRuntimeValue& a = slots[t.SideArg]; a.DataType == TDataType::Int) SetInt(ret, a.IntegerValue);
                else if (a.DataType == TDataType::Float) SetFloat(ret, a.FloatValue);
                else done = false;
                if (done) {
                  PopArguments(st, top - t.QuickParams, top);
                  cnt += tested + t.SideSteps + 2, exec += tested + t.SideSteps + 2, ++ip;
                  // The caller's PUSH r4 at once, as after a return.
                  if (cnt < 1000 && code[ip].Op == static_cast<uint8_t>(TOpCode::PUSH) && code[ip].A == REGISTER_RETURN &&
                      st.TopIndex < TVirtualMachine::MAX_STACK_SLOTS) {
                    Assign(st.PushSlot(), ret);
                    FRAME_BASE;
                    ++cnt, ++exec, ++ip;
                  }
                  NEXT;
                }
                ++t.Misses;
              }
              ClearAs(ret, TDataType::Null);
              ENTER_AFTER_TEST(c.Fn, ip + 1, top + frame, 1 + tested);
            }
            goto call_framed;
          }
          const int32_t top = st.TopIndex, base = top - c.Fn->ParameterCount, end = top + c.Fn->LocalDataSize + 2;
          if (t.Branch >= 0) {
            // The callee's opening test without its frame, then the side
            // that returns at once without one too, or the frame entered
            // where the test left off (the test's writes are the frame's).
            const TTrace& b = d.Traces[static_cast<size_t>(t.Branch)];
            if (t.Misses < 16 && cnt + t.Whole + 2 <= 1000 && !_isPaused && _isRunning && _callStackDepth > 0 &&
                _callStackDepth + t.Calls < TVirtualMachine::MAX_CALL_DEPTH && base >= st.FrameIndex &&
                end + t.Peak <= TVirtualMachine::MAX_STACK_SLOTS && static_cast<size_t>(end) < st.Stack.size()) {
              TRuntimeValue& ret = *R[REGISTER_RETURN];
              int32_t rounds = 0, r = -1;
              TRuntimeValue* const efp = st.Stack.data() + end;
              if (t.Entry >= 0) {
                // Nothing written before the side or the frame: register 4
                // is cleared there (a side sets it as a leaf does).
                const TCode& e = code[t.Entry];
                if (!LiteralRelation(code[t.Entry + 5].Plain, e.S < 0 ? efp[e.S] : *heap[e.S], code[t.Entry + 2], r)) r = -1;
                if (ret.StringValue.Holds()) DropText(ret);
              } else {
                ClearAs(ret, TDataType::Null);
                r = RunTrace(t, efp, heap, R, st, 0, rounds);
              }
              if (r >= 0) {
                const bool side = (r != 0) == t.BranchOnTrue;
                // Seldom the side: the test alone costs more than it saves
                // (decided on a site's first runs).
                if (t.Runs < 256) [[unlikely]] {
                  t.Taken += side;
                  if (++t.Runs == 256 && t.Taken < 64) t.Misses = 16;
                }
                const int32_t tested = t.Steps - (r == 0 ? 1 : 0);
                bool done = false;
                if (side) {
                  if (b.Side == 0) {
                    done = RunTrace(b, efp, heap, R, st, 0, rounds) >= 0;
                  } else if (const TTraceNode& x = b.Nodes[0]; b.Side == 2) {
                    if (x.Op == 0) SetInt(ret, x.A);
                    else SetFloat(ret, x.F);
                    done = true;
                  } else if (const TRuntimeValue& v = x.A < 0 ? efp[x.A] : *heap[x.A]; v.DataType == TDataType::Int) {
                    SetInt(ret, v.IntegerValue);
                    done = true;
                  } else if (v.DataType == TDataType::Float) {
                    SetFloat(ret, v.FloatValue);
                    done = true;
                  }
                }
                if (done) {
                  PopArguments(st, base, top);
                  cnt += tested + b.Steps + 2, exec += tested + b.Steps + 2, ++ip;
                  // The caller's PUSH r4 at once, as after a return.
                  if (cnt < 1000 && code[ip].Op == static_cast<uint8_t>(TOpCode::PUSH) && code[ip].A == REGISTER_RETURN &&
                      st.TopIndex < TVirtualMachine::MAX_STACK_SLOTS) {
                    Assign(st.PushSlot(), ret);
                    FRAME_BASE;
                    ++cnt, ++exec, ++ip;
                  }
                  NEXT;
                }
                if (side) ++t.Misses;
                if (t.Entry >= 0) ClearAs(ret, TDataType::Null);
                // The checks above are the frame entry's.
                TFunctionSymbol* const fn = c.Fn;
                TRuntimeValue* const slots = st.Stack.data() + top;
                ENTER_AFTER_TEST(fn, ip + 1, end, 1 + tested);
              }
              ++t.Misses;  // nothing written but register 4's clearing, which the frame does too
            }
          } else if (t.Misses < 16 && cnt + t.Steps + 2 <= 1000 && !_isPaused && _isRunning && _callStackDepth > 0 &&
              _callStackDepth + t.Calls < TVirtualMachine::MAX_CALL_DEPTH && base >= st.FrameIndex &&
              end + t.Peak <= TVirtualMachine::MAX_STACK_SLOTS &&
              static_cast<size_t>(end) < st.Stack.size()) {
            TRuntimeValue& ret = *R[REGISTER_RETURN];
            if (ret.StringValue.Holds()) DropText(ret);
            int32_t rounds = 0;
            if (RunTrace(t, st.Stack.data() + end, heap, R, st, 0, rounds) >= 0) {
              PopArguments(st, base, top);
              cnt += t.Steps + 2, exec += t.Steps + 2, ++ip;
              NEXT;
            }
            ++t.Misses;
          }
        }
      call_framed:
        ++exec;
        if (TFunctionSymbol* const fn = c.Fn; fn->IsDeclared) {
          const int32_t top = st.TopIndex, locals = fn->LocalDataSize, newTop = top + locals + 2;
          if (_callStackDepth < TVirtualMachine::MAX_CALL_DEPTH && top >= fn->ParameterCount &&
              newTop <= TVirtualMachine::MAX_STACK_SLOTS && static_cast<size_t>(newTop) < st.Stack.size()) [[likely]] {
            // EnterFrame without its checks' errors and growth: the frame's
            // base and the entry stay in locals (nothing here can fail).
            TRuntimeValue* const slots = st.Stack.data() + top;
            ClearAs(*R[REGISTER_RETURN], TDataType::Null);
            LayFrame(slots, fn, ip + 1, st.FrameIndex);
            st.TopIndex = st.FrameIndex = newTop;
            fp = slots + locals + 2;
            ++_callStackDepth;
            _instructionPointer = ip = fn->EntryPoint;  // as EnterFrame leaves it
            if (_isPaused || !_isRunning) LEAVE(0);
            if (cnt < 1000) {
              ++cnt;
              NEXT;
            }
            cnt = 0;
            goto budget_check;
          }
          // The counters go back to the thread if entering fails.
          _instructionPointer = ip + 1;
          TInterpreter::EnterFrame(*this, fn);
          ip = _instructionPointer;
          SCHEDULE_ENTERED;
        }
        _instructionPointer = ip + 1;
        // A native may run this thread again: the counters go with it.
        _sliceCounter = cnt;
        _instructionsExecuted = exec;
        // A native this site has found already runs from here, without the
        // way through CallFunctionAt.
        const int32_t after = ip + 1;
        const bool takesResult = c.PushAfter;
        if (TNativeFunction* const native = c.Native; c.NativeGeneration == TVirtualMachine::RegistryGeneration() && native &&
                                                      native->Callback && st.TopIndex - c.Fn->ParameterCount >= st.FrameIndex) [[likely]]
          TInterpreter::RunNative(*this, *native, c.Fn, ip, st.TopIndex);
        else
          CallFunctionAt(c.Fn, &c);
        cnt = _sliceCounter;
        exec = _instructionsExecuted;
        ip = _instructionPointer;
        FRAME_BASE;
        if (_isPaused || !_isRunning || _callStackDepth == 0) {
          _instructionPointer = ip;
          return 0;
        }
        // The caller's PUSH r4 or MOV rX, r4 (the result as an argument, an
        // operand or a variable's value) taken at once as its own ordinary
        // step, when the budget check falls after it.
        if (takesResult && ip == after && cnt < 999) {
          const TCode& t = code[ip];
          if (t.Op == static_cast<uint8_t>(TOpCode::MOV) && t.B == REGISTER_RETURN) {
            if (t.A != REGISTER_RETURN) Assign(*R[t.A], *R[REGISTER_RETURN]);
            cnt += 2, ++exec, ++ip;
            // `var x = F(...);`: the STORE of the result as well.
            if (ip < size && code[ip].Op == static_cast<uint8_t>(TOpCode::STORE) && code[ip].A == t.A && cnt < 1000) {
              Assign(SLOT(code[ip].S), *R[t.A]);
              ++cnt, ++exec, ++ip;
            }
            NEXT;
          }
          if (t.Op == static_cast<uint8_t>(TOpCode::PUSH) && t.A == REGISTER_RETURN && st.TopIndex < TVirtualMachine::MAX_STACK_SLOTS) {
            Assign(st.PushSlot(), *R[REGISTER_RETURN]);
            FRAME_BASE;
            cnt += 2, ++exec, ++ip;
            NEXT;
          }
        }
        CHASE_JUMP;  // a native's call statement in a loop (the JMP is not counted)
        if (cnt < 1000) {
          ++cnt;
          NEXT;
        }
        cnt = 0;
        goto budget_check;
      }
      L_RETURN: {
        ++exec;
        if (st.TopIndex < 1) ErrorAt(ip, "Stack has been corrupted");
        TRuntimeValue& marker = st.Stack[static_cast<size_t>(st.TopIndex - 1)];
        // A frame a CALL entered, under another frame: PopFrame's checks
        // and effects without its flags, saved state and last-frame ends.
        if (marker.DataType == TDataType::CallFrame && marker.IntegerValue == 0 && _callStackDepth > 1 && marker.Symbol &&
            marker.Symbol->IsFunction()) [[likely]] {
          const auto* fn = static_cast<const TFunctionSymbol*>(marker.Symbol);
          const int32_t top = st.TopIndex - 1, retAt = top - fn->LocalDataSize - 1, base = retAt - fn->ParameterCount;
          const int32_t caller = marker.InstructionIndex;
          TRuntimeValue* const slots = st.Stack.data();
          if (base >= 0 && slots[retAt].DataType == TDataType::ReturnAddress && caller >= 0 && caller <= base) [[likely]] {
            for (TRuntimeValue *p = slots + base, *e = slots + top; p != e; ++p)
              if (__builtin_expect(p->ObjectValue != nullptr, 0)) {
                DropObjects(p, e);
                break;
              }
            _instructionPointer = ip = slots[retAt].InstructionIndex;
            st.TopIndex = base;
            st.FrameIndex = caller;
            fp = slots + caller;
            --_callStackDepth;
            if (_isPaused || !_isRunning) LEAVE(0);
            goto returned;
          }
        }
        // The frame a host entered on an idle thread (nothing saved): the
        // same checks and effects, and the run ends.
        if (marker.DataType == TDataType::HostCallFrame && marker.IntegerValue == FRAME_ENTRY && _callStackDepth > 0 &&
            marker.Symbol && marker.Symbol->IsFunction()) [[likely]] {
          const auto* fn = static_cast<const TFunctionSymbol*>(marker.Symbol);
          const int32_t top = st.TopIndex - 1, retAt = top - fn->LocalDataSize - 1, base = retAt - fn->ParameterCount;
          const int32_t caller = marker.InstructionIndex;
          TRuntimeValue* const slots = st.Stack.data();
          if (base >= 0 && slots[retAt].DataType == TDataType::ReturnAddress && caller >= 0 && caller <= base) [[likely]] {
            const int32_t returnTo = slots[retAt].InstructionIndex;
            // A host's arguments are often objects: let go of in line, while
            // the frame is still there (as the general pop does).
            for (TRuntimeValue *p = slots + base, *e = slots + top; p != e; ++p)
              if (p->ObjectValue) p->ObjectValue.reset();
            _instructionPointer = returnTo;
            st.TopIndex = base;
            st.FrameIndex = caller;
            if (--_callStackDepth == 0 && _timeouts.empty()) _isRunning = 0;
            LEAVE(1);
          }
        }
        _instructionPointer = ip;
        const TDataType kind = marker.DataType;
        const int32_t flags = TInterpreter::PopFrame(*this, marker, true);
        ip = _instructionPointer;
        if (kind == TDataType::HostCallFrame) {
          if (flags & FRAME_SAVED) {
            _hostReturn.CopyFrom(*R[REGISTER_RETURN]);
            RestoreSaved();
            _hostReturnValid = true;
          }
          LEAVE(1);
        }
        if (flags & FRAME_SAVED) RestoreSaved();
        FRAME_BASE;
        if (_isPaused || !_isRunning || _callStackDepth == 0) {
          _instructionPointer = ip;
          LEAVE(0);
        }
        goto returned;
      }
      returned: {
        // The caller's PUSH r4 (the result as an argument or an operand)
        // taken at once as its own ordinary step, when the budget check
        // falls after it.
        if (cnt < 999 && static_cast<uint32_t>(ip) < static_cast<uint32_t>(size) &&
            code[ip].Op == static_cast<uint8_t>(TOpCode::PUSH) && code[ip].A == REGISTER_RETURN &&
            st.TopIndex < TVirtualMachine::MAX_STACK_SLOTS) {
          if (static_cast<size_t>(st.TopIndex) < st.Stack.size()) [[likely]] {
            Assign(st.Stack[static_cast<size_t>(st.TopIndex++)], *R[REGISTER_RETURN]);
          } else {
            Assign(st.PushSlot(), *R[REGISTER_RETURN]);
            FRAME_BASE;
          }
          cnt += 2, ++exec, ++ip;
          NEXT;
        }
        if (cnt < 1000) {
          ++cnt;
          NEXT;
        }
        cnt = 0;
        goto budget_check;
      }
      L_EXIT:
        _instructionPointer = ++ip;
        ++exec;
        goto schedule;
      L_PAUSE:
        _instructionPointer = ++ip;
        ++exec;
        Pause(R[c.A]->IntegerValue);
        goto schedule;

      L_INVALID: ErrorAt(ip, "Invalid instruction.");
      L_NOP: goto ordinary;  // opcodes without a meaning
    }

  ordinary:
    ++ip;
    ++exec;
    if (cnt < 1000) {
      ++cnt;
      NEXT;
    }
    cnt = 0;
  budget_check:
    {
      const int now = pendingClock ? clockRead : MilliSecs();
      pendingClock = false;
      if (TimeIsUp(now)) {
        _instructionPointer = ip;
        LEAVE(0);
      }
      if (!_timeouts.empty()) {
        _instructionPointer = ip;
        FireTimeouts(now);
        ip = _instructionPointer;
        FRAME_BASE;
      }
    }
    NEXT;

  // Calls, returns, pauses and yields: the paused, stopped and depth checks
  // run every time; the step counts toward the budget check like any other.
  schedule:
    SCHEDULE;
  }
  } catch (...) {
    _sliceCounter = cnt;
    _instructionsExecuted = exec;
    throw;
  }
#undef LEAVE
#undef SLOT
#undef FRAME_BASE
#undef c
#undef NEXT
#undef SCHEDULE
#undef SCHEDULE_ENTERED
#undef CHASE_JUMP
#undef ENTER_AFTER_TEST
#undef TEST_JUMP_TAIL
#undef TEST_JUMP_SLOW
#undef POP_INTO
#undef FUSED
#undef FUSED_PUSH
}
