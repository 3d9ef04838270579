// The code emitter: the only part of the compiler that builds instructions.
// The parser decides what to emit; the emitter knows the instruction shapes,
// the target scope, the source position and the push/pop peephole. While
// inactive (the declaring pass) every call does nothing and labels are null.
#pragma once

#include <string>
#include <unordered_map>

#include "script/Instruction.h"
#include "script/Lexer.h"
#include "script/Symbol.h"

class TCodeEmitter {
 public:
  // Starts a pass; only an active emitter creates instructions and labels.
  void Begin(bool active);
  bool Active() const { return _active; }

  // Scope that receives instructions; the placement scope, while set, wins.
  void SetScope(TSymbol* scope) { _scope = scope; }
  void SetPlacement(TSymbol* scope) { _placement = scope; }
  TSymbol* Placement() const { return _placement; }
  // Token whose position new instructions carry.
  void At(const TToken* token) { _token = token; }

  void Load(int reg, const TVariableSymbol* var);     // LOAD reg, slot
  void Store(int reg, const TVariableSymbol* var);    // STORE reg, slot
  void Binary(TOpCode op, int r0, int r1);            // MOV, ADD ... IS_*, LOG_*, CMP, ENUM_CNT
  void Unary(TOpCode op, int reg);                    // INC, DEC, NEG, ABS, BIT_NOT, LOG_NOT
  void LoadInt(int reg, int32_t value);
  void LoadFloat(int reg, double value);
  void LoadStr(int reg, TSymbol* text);
  void Push(int reg);
  void PushNull();
  // Pops into reg; a PUSH just before (with no label between) becomes a MOV.
  void Pop(int reg);
  // A POP that is never folded, for discarding a value.
  void Discard(int reg);
  void Nullify(int reg, bool withTypeOperand);
  void Call(TFunctionSymbol* fn);
  void Return();
  void EnumItem(int list, int index, const TVariableSymbol* item);

  // A new label bound at the current position (null while inactive).
  TJumpTargetSymbol* NewLabel();
  void Bind(TJumpTargetSymbol* label);
  void Jump(TOpCode op, TJumpTargetSymbol* label);

 private:
  TSymbol* Target() const { return _placement ? _placement : _scope; }
  TInstruction* Emit(TOpCode op, TRuntimeValuePtr a = nullptr, TRuntimeValuePtr b = nullptr, TRuntimeValuePtr c = nullptr);

  bool _active = false;
  TSymbol* _scope = nullptr;
  TSymbol* _placement = nullptr;
  const TToken* _token = nullptr;
  // Per scope, the instruction count at which a label was last bound: a
  // PUSH there is a jump target's predecessor and must not be folded away.
  std::unordered_map<const TSymbol*, size_t> _labelMark;
};
