/*
 * Wraps registers, stack slots, constants and symbols in operand values and appends the finished
 * instructions to the target scope. Begin opens a pass and clears its state; scope and token are
 * then set before code is emitted. The typed calls all end in Emit, while Pop may also take back
 * the last instruction, so Bind records where labels stand.
 */
#include "script/Emitter.h"

using V = TRuntimeValue;

void TCodeEmitter::Begin(bool active) {
  _active = active;
  _scope = _placement = nullptr;
  _token = nullptr;
  // The marks are keyed by scope address and hold positions of the previous pass, so they must not
  // reach the next one.
  _labelMark.clear();
}

TInstruction* TCodeEmitter::Emit(TOpCode op, TRuntimeValuePtr a, TRuntimeValuePtr b, TRuntimeValuePtr c) {
  if (!_active) return nullptr;
  auto in = TInstruction::Create(Target(), op, _token);
  in->Operands = {std::move(a), std::move(b), std::move(c)};
  return in.get();
}

void TCodeEmitter::Load(int reg, const TVariableSymbol* var) {
  // Emit tests this too, but its arguments are built first; the test here saves that work and
  // leaves var unread in an inactive pass.
  if (_active) Emit(TOpCode::LOAD, V::CreateRegister(reg), V::CreateStackIndex(var->StackIndex));
}

void TCodeEmitter::Store(int reg, const TVariableSymbol* var) {
  if (_active) Emit(TOpCode::STORE, V::CreateRegister(reg), V::CreateStackIndex(var->StackIndex));
}

void TCodeEmitter::Binary(TOpCode op, int r0, int r1) {
  if (_active) Emit(op, V::CreateRegister(r0), V::CreateRegister(r1));
}

void TCodeEmitter::Unary(TOpCode op, int reg) {
  if (_active) Emit(op, V::CreateRegister(reg));
}

void TCodeEmitter::LoadInt(int reg, int32_t value) {
  if (_active) Emit(TOpCode::LOAD_INT, V::CreateRegister(reg), V::CreateInteger(value));
}

void TCodeEmitter::LoadFloat(int reg, double value) {
  if (_active) Emit(TOpCode::LOAD_FLOAT, V::CreateRegister(reg), V::CreateFloat(value));
}

void TCodeEmitter::LoadStr(int reg, TSymbol* text) {
  if (_active) Emit(TOpCode::LOAD_STR, V::CreateRegister(reg), V::CreateString(text));
}

void TCodeEmitter::Push(int reg) { Unary(TOpCode::PUSH, reg); }
void TCodeEmitter::PushNull() { Emit(TOpCode::PUSH_NULL); }
void TCodeEmitter::Discard(int reg) { Unary(TOpCode::POP, reg); }

void TCodeEmitter::Pop(int reg) {
  if (!_active) return;
  TSymbol* target = Target();
  auto& list = target->Instructions;
  auto mark = _labelMark.find(target);
  // A jump may arrive here with its own value on the stack. If a PUSH at index 7 is last and a
  // label is bound at 8, folding would take away the POP that the jumping path needs.
  const bool labelHere = mark != _labelMark.end() && mark->second == list.size();
  if (!list.empty() && !labelHere && list.back()->OpCode == TOpCode::PUSH) {
    const int source = list.back()->Operands[0]->Register;
    list.pop_back();
    // PUSH 1 followed by POP 2 becomes MOV 2, 1: the target comes first.
    Binary(TOpCode::MOV, reg, source);
    return;
  }
  Unary(TOpCode::POP, reg);
}

void TCodeEmitter::Nullify(int reg, bool withTypeOperand) {
  if (_active) Emit(TOpCode::NULLIFY, V::CreateRegister(reg), withTypeOperand ? V::CreateInteger(1) : nullptr);
}

void TCodeEmitter::Call(TFunctionSymbol* fn) {
  if (_active) Emit(TOpCode::CALL, V::CreateSymbol(fn));
}

void TCodeEmitter::Return() { Emit(TOpCode::RETURN); }

void TCodeEmitter::EnumItem(int list, int index, const TVariableSymbol* item) {
  if (_active)
    Emit(TOpCode::ENUM_ITM, V::CreateRegister(list), V::CreateRegister(index), V::CreateStackIndex(item->StackIndex));
}

TJumpTargetSymbol* TCodeEmitter::NewLabel() {
  if (!_active) return nullptr;
  // Bound provisionally; only Bind marks a position that jumps really reach.
  return TJumpTargetSymbol::Create(Target());
}

void TCodeEmitter::Bind(TJumpTargetSymbol* label) {
  if (!_active || !label) return;
  label->Bind();
  // Recorded for the label's own scope, which need not be the current target.
  _labelMark[label->Scope] = label->Scope->Instructions.size();
}

void TCodeEmitter::Jump(TOpCode op, TJumpTargetSymbol* label) {
  if (_active) Emit(op, V::CreateInstructionIndex(label));
}
