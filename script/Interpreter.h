// The interpreter's own form of a compiled script: every instruction decoded
// once into a flat record (registers, slot, jump target and literal read out
// of the operand objects), checked so that running it cannot leave the
// registers, the frame or the instruction array. Built when a process is
// created and shared by its threads; private to the machine.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "script/CompiledScript.h"

class TNativeFunction;

// Opcodes past the instruction set, used only in decoded code.
constexpr uint8_t OP_INVALID = 250;  // malformed instruction: a script error when run

// Superinstructions: a run of instructions that the compiler emits together,
// executed in one step with exactly the effects of the run (registers, slots,
// instruction count). The entries after the first keep their own decoding;
// the fused handler reads its operands from them, and falls back to the
// first instruction alone (`Plain`) when the run would cross a budget check.
constexpr uint8_t OP_PUSH_SLOT = 200;     // LOAD rA,[s]; PUSH rA
constexpr uint8_t OP_MOV_POP = 201;       // MOV rX,rY; POP rY
constexpr uint8_t OP_BINARY = 202;        // MOV rX,rY; POP rY; OP rY,rX
constexpr uint8_t OP_CONST_BINARY = 203;  // LOAD_INT|LOAD_FLOAT rY,k; MOV rX,rY; POP rY; OP rY,rX
constexpr uint8_t OP_TEST_JUMP = 204;     // IS_xx rA,rB; POP rP; NULLIFY rQ; CMP rP,rQ; JMP_EQ L
constexpr uint8_t OP_STEP_SLOT = 205;     // LOAD rA,[s]; INC|DEC rA; STORE rA,[s]
constexpr uint8_t OP_ASSIGN = 206;        // PUSH rA; LOAD rA,[s]; POP rB; MOV rA,rB; STORE rA,[s]
constexpr uint8_t OP_LOAD_PAIR = 207;     // LOAD rA,[s]; PUSH rA; LOAD rA,[t]; MOV rB,rA; POP rA
constexpr uint8_t OP_PAIR_TEST_JUMP = 208;  // OP_LOAD_PAIR; OP_TEST_JUMP (a loop's or an if's test of two variables)
constexpr uint8_t OP_CONST_TEST_JUMP = 210;  // LOAD_INT|LOAD_FLOAT rY,k; MOV rX,rY; POP rY; OP_TEST_JUMP (a test against a literal)
constexpr uint8_t OP_PUSH_CONST_BINARY = 209;  // PUSH rY; OP_CONST_BINARY on rY (an expression's operation with a literal)
constexpr uint8_t OP_SLOT_CONST_BINARY = 211;  // LOAD rA,[s]; PUSH rA; OP_CONST_BINARY on rA (a variable's operation with a literal)
constexpr uint8_t OP_FOR_STEP = 213;  // OP_STEP_SLOT; JMP to an OP_PAIR_TEST_JUMP (a loop's step and test)
constexpr uint8_t OP_TRACE = 212;  // a run of number operations evaluated as one tree (TTrace)
constexpr uint8_t OP_SLOT_CONST_TEST_JUMP = 214;  // LOAD rA,[s]; PUSH rA; OP_CONST_TEST_JUMP on rA (a variable's test against a literal)
constexpr uint8_t OP_REG_BINARY = 215;  // MOV rX,rZ; POP rY; OP rY,rX (an operation with a register, as a call's result)
constexpr uint8_t OP_MOV_RETURN = 216;   // MOV r4,rA; RETURN
constexpr uint8_t OP_LOAD_RETURN = 217;  // LOAD rA,[s]; MOV r4,rA; RETURN
// LOAD rL,[l]; ENUM_CNT rL,rC; LOAD rI,[i]; CMP rI,rC; JMP_GE T; ENUM_ITM rL,rI,[v] (a for-eachin round's head)
constexpr uint8_t OP_EACH_ITEM = 218;
constexpr uint8_t OP_TRUTH_JUMP = 219;  // NULLIFY rQ (float); CMP rP,rQ; JMP_EQ L (an if's or a loop's test of a value)
constexpr uint8_t OP_POP_TRUTH_JUMP = 220;  // POP rP; OP_TRUTH_JUMP (the test of a value left on the stack)
constexpr uint8_t OP_POP_LOGIC = 221;       // POP rB; POP rA; LOG_AND|LOG_OR rA,rB (`a && b`, `a || b`)
// LOAD rA,[s]; PUSH rA; PUSH_NULL; POP rB; POP rA; OP_TEST_JUMP on IS_EQ|IS_NE rA,rB (`if (x == null)`)
constexpr uint8_t OP_NULL_TEST_JUMP = 222;
// OP_TRACE of a trace that takes calls in: the frames' checks, then the trace.
constexpr uint8_t OP_CALL_TRACE = 223;
// OP_LOAD_PAIR; IS_xx rA,rB: a relation's value pushed (`a != b` as an
// operand of && or ||), or taken by the OP_POP_LOGIC after it and the
// OP_POP_TRUTH_JUMP after that (TCode::Chain)
constexpr uint8_t OP_PAIR_RELATION = 230;
// LOAD rA,[s]; PUSH rA; LOAD_INT|LOAD_FLOAT rA,k; MOV rB,rA; POP rA; IS_xx rA,rB: the same against a literal
constexpr uint8_t OP_SLOT_CONST_RELATION = 231;
constexpr uint8_t OP_MOV_TRUTH_JUMP = 232;  // MOV rP,rX; OP_TRUTH_JUMP (`if (f())`)
constexpr uint8_t OP_NOT_TRUTH_JUMP = 233;  // LOG_NOT rP; OP_TRUTH_JUMP (`if (!x)`)
constexpr uint8_t OP_NOT_MOV_TRUTH_JUMP = 234;  // LOG_NOT rP; MOV rP,rP; OP_TRUTH_JUMP (`if (!f())`)
constexpr uint8_t OP_POP_TEST_JUMP = 235;  // POP rA; OP_TEST_JUMP on rA (`i < CountList(l)`)
constexpr uint8_t OP_CONST_STORE = 236;    // LOAD_INT|LOAD_FLOAT rA,k; MOV rA,rA; STORE rA,[s] (`var x = 0;`)
constexpr uint8_t OP_CONST_ASSIGN = 237;   // LOAD_INT|LOAD_FLOAT rA,k; OP_ASSIGN on rA (`x = 0;`)
constexpr uint8_t OP_CONST_RETURN = 238;   // LOAD_INT|LOAD_FLOAT rA,k; MOV r4,rA; RETURN
constexpr uint8_t OP_PAIR_BINARY = 239;    // OP_LOAD_PAIR; OP rA,rB (`a - b`), and a PUSH rA after it
constexpr uint8_t OP_PUSH_TEXT = 240;      // LOAD_STR rA,"..."; PUSH rA (a text argument)

// A run of stack code, following plain jumps, translated at load into a
// tree of number operations: leaves read slots, registers and stack
// entries; the run's stores, pushes, live registers and a closing test and
// jump are written from the tree. It runs in one step when every leaf is an
// int or a float (an int met by a float is read as a float; bitwise
// operations take ints only) and nothing can fail;
// otherwise, and when the budget check would fall inside it, the
// instruction at its start runs as before (`Inner`).
struct TTraceNode {
  enum : uint8_t { Slot, Reg, Below, Const, Binary, Unary };
  uint8_t Kind = Const;
  uint8_t Op = 0;  // opcode of Binary and Unary; 1 for a float literal
  int32_t A = 0;   // slot, register, depth below the stack top, int literal, or operand node
  int32_t B = 0;   // second operand node
  double F = 0.0;  // float literal
  // The node's form for the types it met on its first run (TypedKind in the
  // interpreter), and whether its value is a float.
  mutable uint8_t Typed = 0;
  mutable bool Float = false;
  // Where the evaluator's code for the node's form starts (in the
  // trace's threaded copies only).
  mutable const void* Code = nullptr;
};

struct TTraceWrite {
  enum : uint8_t { Slot, Register, Push };
  uint8_t Kind = Slot;
  int32_t Index = 0;  // slot or register
  int32_t Node = 0;
  mutable bool Float = false;  // the node's value is a float (set with the trace's threaded nodes)
  // Where the evaluator's code for the write's kind and type starts (in
  // the trace's threaded writes only).
  mutable const void* Code = nullptr;
};

struct TTrace {
  static constexpr size_t MAX_NODES = 48;
  std::vector<TTraceNode> Nodes;
  mutable bool Specialized = false;  // the nodes' Typed forms are set
  mutable uint16_t Misses = 0;       // runs its values did not allow; past a few, the trace stays off
  int32_t Steps = 0;      // counted steps when it runs to its end
  int32_t Below = 0;      // stack entries it takes from under the top
  int32_t Peak = 0;       // highest stack top reached, relative to the start
  int32_t End = 0;        // the next instruction
  int32_t Calls = 0;      // how deep the calls it takes in nest (0: none)
  // A call site's guard (a function's opening test, see MarkLeafCalls): the
  // trace of the side that returns at once, and the relation that takes it;
  // how often it ran and how often that side was taken.
  int32_t Branch = -1;
  bool BranchOnTrue = false;
  mutable uint32_t Runs = 0, Taken = 0;
  // A guard whose test is the callee's own OP_SLOT_CONST_TEST_JUMP on dead
  // registers: that run's entry, tested in place. A side that only sets
  // register 4 to an argument, a global (1) or a literal (2): its one node.
  int32_t Entry = -1;
  uint8_t Side = 0;
  int32_t Whole = 0;  // a guard: its steps and its side's
  // A guard with an Entry on an argument and a side of one node, read by
  // its call site from here alone: the relation and the literal, the
  // argument and the side's argument as slots from the stack top, the
  // side's steps, the callee's parameters and frame size (locals + 2).
  bool Quick = false;
  bool QuickInt = false;  // the literal is QuickK (else QuickF)
  uint8_t QuickOp = 0;
  uint8_t SideKind = 0;   // 1 an argument, 2 an int literal, 3 a float literal
  int32_t QuickArg = 0, QuickK = 0, SideArg = 0, SideK = 0, SideSteps = 0, QuickParams = 0, QuickFrame = 0;
  double QuickF = 0.0, SideF = 0.0;
  std::vector<std::pair<int32_t, int32_t>> Stores;     // slot, node
  std::vector<std::pair<uint8_t, int32_t>> Registers;  // live register, node
  std::vector<int32_t> Pushes;                         // nodes left on the stack, bottom first
  std::vector<TTraceWrite> Writes;                     // the three above in that order
  // A trace whose closing jump leads back to its own start runs round
  // again inside the evaluator while the budget allows: the leaves it
  // stores (or leaves in live registers) take the new values from their
  // nodes (Feedback: leaf, node), and only the operations, which follow
  // every leaf and literal from node FirstOp on, are evaluated again.
  // LoopOn: 0 never, 1 when the relation holds (or without a test), 2 when
  // it fails. Cleared when the first run's types do not allow it.
  mutable uint8_t LoopOn = 0;
  bool Loopable = false;  // stack, registers and divisions allow looping
  int32_t FirstOp = 0;
  std::vector<std::pair<int32_t, int32_t>> Feedback;
  // The nodes of a second and later round: an operation that reads a fed
  // leaf before the leaf's node is evaluated again reads that node itself
  // (its value from the round before). Copies holds the feedback still
  // needed by what reads the leaves after that.
  std::vector<TTraceNode> RoundNodes;
  std::vector<std::pair<int32_t, int32_t>> Copies;
  bool CopyThroughLeaves = false;  // a copy's source is itself a fed leaf
  // The nodes as the evaluator walks them once they are specialized, each
  // with its form's code, and one node more for the end: the closing test
  // on its operands' types (A, B), or none. The same for later rounds.
  mutable std::vector<TTraceNode> Threaded, RoundThreaded;
  // The writes the same way, with one more for the end.
  mutable std::vector<TTraceWrite> ThreadedWrites;
  // Set with the threaded nodes for a trace that loops: the steps of a
  // round that goes on (its relation decided as LoopOn asks), the room a
  // round needs to run and still leave one before the budget check, and
  // where a later round starts. Otherwise no room is enough.
  mutable int32_t RoundSteps = 0;
  mutable int32_t RoundRoom = INT32_MAX;
  mutable const TTraceNode* RoundStart = nullptr;
  // IS_xx a,b; POP rP; NULLIFY rQ; CMP rP,rQ; JMP_EQ Target closes the run.
  bool Test = false;
  bool TestLive = false;  // rP, rQ or the comparison register is read later
  uint8_t TestOp = 0, P = 0, Q = 0;
  int32_t TestA = 0, TestB = 0, Target = 0;
};

struct TCode {
  uint8_t Op = OP_INVALID;
  uint8_t Plain = OP_INVALID;  // the instruction's own opcode under a superinstruction
  uint8_t A = 0;        // register of operand 0
  uint8_t B = 0;        // register of operand 1
  uint8_t Inner = OP_INVALID;  // OP_TRACE: what ran here before, run when the trace cannot
  // True when the registers the superinstruction at this entry writes are
  // dead after its run (no later instruction reads them before a write;
  // for an operation, all but its result), so a fast path may leave them as
  // they were.
  bool Dead : 1 = false;
  // OP_SLOT_CONST_BINARY: the next instruction pushes the result (PUSH rA),
  // done with the run when it can take its fast path. CALL: the next
  // instruction takes the result (PUSH r4 or MOV rX, r4), done with a
  // native's call.
  bool PushAfter : 1 = false;
  bool CallAfter : 1 = false;  // with PushAfter: a CALL follows the PUSH
  bool ArgGuard : 1 = false;   // with CallAfter: the CALL's guard is quick on this argument alone
  // OP_PAIR_RELATION, OP_SLOT_CONST_RELATION: 1 when an OP_POP_LOGIC with
  // dead registers follows, 2 when an OP_POP_TRUTH_JUMP with dead registers
  // follows that; 0 otherwise.
  uint8_t Chain : 2 = 0;
  // On the ADD (OP_BINARY) of `s = s + x ...`: the steps from here to the
  // end of the store back into slot `AppendSlot`, a run that cannot fail,
  // yield or read the slot; 0 elsewhere.
  uint16_t AppendRun = 0;
  int32_t S = 0;        // stack index, jump target, int literal or NULLIFY type
  int32_t AppendSlot = 0;
  double F = 0.0;       // float literal
  TScriptText Literal;  // LOAD_STR's text, shared by every value loaded from it
  TFunctionSymbol* Fn = nullptr;  // CALL
  // Native of a CALL, resolved on first use and again after the registry changed.
  mutable TNativeFunction* Native = nullptr;
  int32_t Trace = -1;  // OP_TRACE: index into TDecodedScript::Traces
  int32_t Loop = 0;    // OP_FOR_STEP: the loop's test
  mutable uint32_t NativeGeneration = 0;
  // With AppendRun: the registers dead at the run's ADD, which may let go
  // of a stale copy of the variable's text so that the append stays in place.
  uint8_t AppendDead = 0;
};
// 64 bytes: the loop finds an entry by a shift.
static_assert(sizeof(TCode) == 64);

struct TDecodedScript {
  std::vector<TCode> Code;
  std::vector<TTrace> Traces;
  const TCompiledScript* Script = nullptr;
  int32_t GlobalSize = 0;
  // Functions the script declares and its global variables, first of each
  // name (without regard to case).
  std::unordered_map<std::string, TFunctionSymbol*, NoCaseHash, NoCaseEqual> Functions;
  std::unordered_map<std::string, TVariableSymbol*, NoCaseHash, NoCaseEqual> Globals;
  std::vector<TVariableSymbol*> SyncVariables;  // in symbol order

  static std::shared_ptr<const TDecodedScript> Decode(const TCompiledScript& script);
};
