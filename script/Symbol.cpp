/*
 * Builds the symbol tree and answers name lookups in it. Each factory fills in a new symbol and
 * hands it to its scope's Adopt, which sets the back pointer, enters the name in the index and
 * takes ownership. Lookups use that index, which ignores case, and may then filter by exact
 * spelling or by kind; FindSymbol and FindName climb the Scope chain, FindOwn stays in one scope.
 */
#include "script/Symbol.h"

#include "platform/Text.h"

TFunctionSymbol* TSymbol::AsFunction() { return IsFunction() ? static_cast<TFunctionSymbol*>(this) : nullptr; }
TVariableSymbol* TSymbol::AsVariable() { return IsVariable() ? static_cast<TVariableSymbol*>(this) : nullptr; }
TJumpTargetSymbol* TSymbol::AsJumpTarget() {
  return _kind == TSymbolKind::JumpTarget ? static_cast<TJumpTargetSymbol*>(this) : nullptr;
}

const std::vector<TSymbol*>* TSymbol::ChildrenNamed(std::string_view name) const {
  if (!_index) return nullptr;
  auto it = _index->find(name);
  return it == _index->end() ? nullptr : &it->second;
}

TSymbol* TSymbol::FindSymbol(std::string_view name, bool exact) {
  // Exactness holds for the starting scope alone, since the loop step clears it. Asked exactly for
  // "Foo", a starting scope with just "foo" is passed over, while a parent with "foo" answers.
  for (TSymbol* scope = this; scope; scope = scope->Scope, exact = false) {
    if (auto* named = scope->ChildrenNamed(name)) {
      if (!exact) return named->front();
      for (TSymbol* child : *named)
        if (child->Identifier == name) return child;
    }
  }
  return nullptr;
}

TSymbol* TSymbol::FindName(std::string_view name) {
  for (TSymbol* scope = this; scope; scope = scope->Scope) {
    if (auto* named = scope->ChildrenNamed(name))
      for (TSymbol* child : *named)
        if (child->Kind() != TSymbolKind::String && child->Kind() != TSymbolKind::JumpTarget) return child;
  }
  return nullptr;
}

TSymbol* TSymbol::FindOwn(std::string_view name) const {
  if (auto* named = ChildrenNamed(name))
    for (TSymbol* child : *named)
      if (child->Identifier == name) return child;
  return nullptr;
}

TSymbol* TSymbol::Adopt(TSymbolPtr child) {
  child->Scope = this;
  if (!_index) _index = std::make_unique<TNameIndex>();
  (*_index)[child->Identifier].push_back(child.get());
  // Moving the pointer comes last, because the index entry above is still read through it.
  Children.push_back(std::move(child));
  return Children.back().get();
}

TFunctionSymbol* TFunctionSymbol::Create(TSymbol* scope, std::string name, int32_t localDataSize, int32_t entryPoint,
                                         int32_t isDeclared, int32_t parameterCount) {
  auto s = std::make_shared<TFunctionSymbol>();
  s->Identifier = std::move(name);
  s->LocalDataSize = localDataSize;
  s->EntryPoint = entryPoint;
  s->IsDeclared = isDeclared;
  s->ParameterCount = parameterCount;
  // The plain pointer is taken before the move into Adopt leaves s empty; the scope then keeps the
  // symbol alive.
  TFunctionSymbol* raw = s.get();
  scope->Adopt(std::move(s));
  return raw;
}

TVariableSymbol* TVariableSymbol::Create(TSymbol* scope, std::string name, int32_t variableType, int32_t stackIndex,
                                         int32_t isConstant, int32_t isInternal, int32_t isSync) {
  auto s = std::make_shared<TVariableSymbol>();
  s->Identifier = std::move(name);
  s->VariableType = variableType;
  s->StackIndex = stackIndex;
  s->IsConstant = isConstant;
  s->IsInternal = isInternal;
  s->IsSync = isSync;
  TVariableSymbol* raw = s.get();
  scope->Adopt(std::move(s));
  return raw;
}

TSymbol* TStringSymbol::Create(TSymbol* scope, std::string text) {
  auto s = std::make_shared<TStringSymbol>();
  s->Identifier = std::move(text);
  return scope->Adopt(std::move(s));
}

TJumpTargetSymbol* TJumpTargetSymbol::Create(TSymbol* scope) {
  auto s = std::make_shared<TJumpTargetSymbol>();
  TJumpTargetSymbol* raw = s.get();
  scope->Adopt(std::move(s));
  // Bind reads Scope, which Adopt has just set; called earlier it would find no scope and give
  // index 0.
  raw->Bind();
  return raw;
}

void TJumpTargetSymbol::Bind() { InstructionIndex = Scope ? static_cast<int32_t>(Scope->Instructions.size()) : 0; }
