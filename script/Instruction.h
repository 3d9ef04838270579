// One bytecode instruction of the script machine, and the instruction set.
//
// Operand kinds: R register (type 3), S stack index (2), J instruction index
// (5), Y symbol (4), F float literal (0), I int literal (1). R0 and R1 are
// the registers named by operands 0 and 1. What each instruction does is the
// interpreter's business; the shapes here are what the compiler emits and
// what the precompiled-file loader accepts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "script/RuntimeValue.h"

class TSymbol;
class TToken;

enum class TOpCode : uint8_t {
  LOAD = 0,      // R, S   R0 = copy of the slot
  STORE = 1,     // R, S   slot = copy of R0
  MOV = 2,       // R, R   R0 = copy of R1
  ADD = 3,       // R, R   R0 += R1 (strings concatenate)
  SUB = 4,       // R, R
  MUL = 5,       // R, R
  DIV = 6,       // R, R
  INC = 7,       // R
  DEC = 8,       // R
  NEG = 9,       // R
  ABS = 10,      // R
  MOD = 11,      // R, R
  // 12 is unassigned and executes as no operation.
  BIT_OR = 13,   // R, R
  BIT_XOR = 14,  // R, R
  BIT_AND = 15,  // R, R
  BIT_NOT = 16,  // R
  BIT_SHL = 17,  // R, R
  BIT_SHR = 18,  // R, R   logical
  CMP = 19,      // R, R   result in register 5
  JMP = 20,      // J
  JMP_EQ = 21,   // J      comparison result 0
  JMP_L = 22,    // J      below 0
  JMP_G = 23,    // J      above 0
  JMP_JE = 24,   // J      0 or below
  JMP_GE = 25,   // J      0 or above
  JMP_NE = 26,   // J      not 0
  IS_EQ = 27,    // R, R   pushes int 0/1
  IS_L = 28,     // R, R
  IS_G = 29,     // R, R
  IS_LE = 30,    // R, R
  IS_GE = 31,    // R, R
  IS_NE = 32,    // R, R
  LOG_AND = 33,  // R, R   pushes int 0/1
  LOG_OR = 34,   // R, R
  LOG_NOT = 35,  // R
  PUSH = 36,     // R
  PUSH_NULL = 37,
  POP = 38,      // R
  CALL = 39,     // Y      function symbol
  RETURN = 40,
  NULLIFY = 41,  // R [, I]  clears R0; its type becomes operand 0's IntegerValue
  EXIT = 42,     // yield (never emitted by the compiler)
  PAUSE = 43,    // R      (never emitted by the compiler)
  ENUM_CNT = 44, // R, R   R1 = element count of the list in R0
  ENUM_ITM = 45, // R, R, S  slot = element R1 of the list in R0
  LOAD_STR = 46, // R, Y   R0 = the symbol's identifier as a string
  LOAD_FLOAT = 47,  // R, F
  LOAD_INT = 48,    // R, I
};
constexpr int MAX_OPCODE = 48;

// Registers of a script thread: 0 to 3 general, 4 return value, 5 comparison.
constexpr int SCRIPT_REGISTER_COUNT = 6;
constexpr int REGISTER_RETURN = 4;
constexpr int REGISTER_COMPARE = 5;

// What an operand place of an instruction holds.
enum class TOperandKind : uint8_t { None, Register, StackIndex, Jump, Symbol, Float, Int, OptionalInt };

// The operand kinds of an opcode, three places; unknown opcodes take none.
const std::array<TOperandKind, 3>& OperandKinds(int opcode);

class TInstruction {
 public:
  TOpCode OpCode = TOpCode::LOAD;
  std::array<TRuntimeValuePtr, 3> Operands;  // null where the instruction has no such operand
  int32_t Line = 0;
  int32_t Offset = 0;  // column
  std::string File;    // the name the script was compiled under

  // A new instruction appended to the scope's instruction list; line, offset
  // and file come from the token when one is given.
  static std::shared_ptr<TInstruction> Create(TSymbol* scope, TOpCode opcode, const TToken* token);

  // The opcode's name; "UNKNOWN" for codes without one (12 among them).
  static std::string OpCodeToString(int opcode);
  // File(Line:Offset): NAME
  std::string ToString() const;
};
using TInstructionPtr = std::shared_ptr<TInstruction>;
