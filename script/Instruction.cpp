/*
 * Creates instructions and describes them from one table that holds each opcode's name and operand
 * kinds. Create copies the source position from a token and appends the instruction to its scope,
 * while the lookups index the table by opcode number and have a fixed answer for numbers outside
 * it.
 */
#include "script/Instruction.h"

#include "script/Lexer.h"
#include "script/Symbol.h"

namespace {

struct TOpInfo {
  const char* Name;
  std::array<TOperandKind, 3> Kinds;
};

using K = TOperandKind;
constexpr std::array<TOperandKind, 3> NONE{K::None, K::None, K::None};
constexpr std::array<TOperandKind, 3> R_{K::Register, K::None, K::None};
constexpr std::array<TOperandKind, 3> RR{K::Register, K::Register, K::None};
constexpr std::array<TOperandKind, 3> RS{K::Register, K::StackIndex, K::None};
constexpr std::array<TOperandKind, 3> J_{K::Jump, K::None, K::None};

// An entry's place is its opcode number, so the order must follow TOpCode: LOAD is 0 and MOD is
// 11. Number 12 has no name and takes no operands. Too few entries would still compile and leave
// null names at the end.
const TOpInfo OPCODES[MAX_OPCODE + 1] = {
    {"LOAD", RS},      {"STORE", RS},    {"MOV", RR},       {"ADD", RR},      {"SUB", RR},
    {"MUL", RR},       {"DIV", RR},      {"INC", R_},       {"DEC", R_},      {"NEG", R_},
    {"ABS", R_},       {"MOD", RR},      {nullptr, NONE},   {"BIT_OR", RR},   {"BIT_XOR", RR},
    {"BIT_AND", RR},   {"BIT_NOT", R_},  {"BIT_SHL", RR},   {"BIT_SHR", RR},  {"CMP", RR},
    {"JMP", J_},       {"JMP_EQ", J_},   {"JMP_L", J_},     {"JMP_G", J_},    {"JMP_JE", J_},
    {"JMP_GE", J_},    {"JMP_NE", J_},   {"IS_EQ", RR},     {"IS_L", RR},     {"IS_G", RR},
    {"IS_LE", RR},     {"IS_GE", RR},    {"IS_NE", RR},     {"LOG_AND", RR},  {"LOG_OR", RR},
    {"LOG_NOT", R_},   {"PUSH", R_},     {"PUSH_NULL", NONE}, {"POP", R_},    {"CALL", {K::Symbol, K::None, K::None}},
    {"RETURN", NONE},  {"NULLIFY", {K::Register, K::OptionalInt, K::None}},   {"EXIT", NONE},
    {"PAUSE", R_},     {"ENUM_CNT", RR}, {"ENUM_ITM", {K::Register, K::Register, K::StackIndex}},
    {"LOAD_STR", {K::Register, K::Symbol, K::None}}, {"LOAD_FLOAT", {K::Register, K::Float, K::None}},
    {"LOAD_INT", {K::Register, K::Int, K::None}},
};

}  // namespace

const std::array<TOperandKind, 3>& OperandKinds(int opcode) {
  if (opcode < 0 || opcode > MAX_OPCODE) return NONE;
  return OPCODES[opcode].Kinds;
}

std::shared_ptr<TInstruction> TInstruction::Create(TSymbol* scope, TOpCode opcode, const TToken* token) {
  auto instruction = std::make_shared<TInstruction>();
  instruction->OpCode = opcode;
  // Without a token the position fields keep their defaults.
  if (token) {
    instruction->Line = token->Line;
    instruction->Offset = token->Offset;
    instruction->File = token->File;
  }
  // The scope shares ownership with the caller; without a scope the returned pointer is the only
  // owner.
  if (scope) scope->Instructions.push_back(instruction);
  return instruction;
}

std::string TInstruction::OpCodeToString(int opcode) {
  // The range is tested before the table is read, and the null name must be caught because a
  // std::string cannot be built from it.
  if (opcode < 0 || opcode > MAX_OPCODE || !OPCODES[opcode].Name) return "UNKNOWN";
  return OPCODES[opcode].Name;
}

std::string TInstruction::ToString() const {
  return File + "(" + std::to_string(Line) + ":" + std::to_string(Offset) + "): " + OpCodeToString(static_cast<int>(OpCode));
}
