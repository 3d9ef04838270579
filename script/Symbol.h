// Symbols of a compiled script. While compiling they form a tree rooted at
// the function "$_GLOBAL"; linking flattens the tree into the compiled
// script's symbol array (parents before children). Children are owned by
// their parent (and, after linking, by the array); `Scope` is a plain back
// pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"

#include "script/Instruction.h"

// The kinds are the symbol-record kinds of precompiled files.
enum class TSymbolKind : uint8_t { Function = 1, Variable = 2, String = 3, JumpTarget = 4 };

class TFunctionSymbol;
class TVariableSymbol;
class TJumpTargetSymbol;
using TSymbolPtr = std::shared_ptr<TSymbol>;

class TSymbol {
 public:
  explicit TSymbol(TSymbolKind kind) : _kind(kind) {}
  virtual ~TSymbol() = default;
  TSymbol(const TSymbol&) = delete;
  TSymbol& operator=(const TSymbol&) = delete;

  std::string Identifier;
  TSymbol* Scope = nullptr;                 // parent; null for the root
  std::vector<TSymbolPtr> Children;         // in creation order
  std::vector<TInstructionPtr> Instructions;  // emitted into this scope

  TSymbolKind Kind() const { return _kind; }
  bool IsFunction() const { return _kind == TSymbolKind::Function; }
  bool IsVariable() const { return _kind == TSymbolKind::Variable; }
  TFunctionSymbol* AsFunction();
  TVariableSymbol* AsVariable();
  TJumpTargetSymbol* AsJumpTarget();

  // The first child named `name` (exactly when `exact`, else without regard
  // to case); failing that the parent is asked without exactness. Null when
  // no scope up to the root has one.
  TSymbol* FindSymbol(std::string_view name, bool exact);
  // The same search, skipping string literals: a literal never hides a
  // variable or function of the same name.
  TSymbol* FindName(std::string_view name);
  // This scope's own first child with exactly that identifier, of any kind.
  TSymbol* FindOwn(std::string_view name) const;

  // Appends a child and takes ownership. The child's identifier must be
  // final: children are indexed by name.
  TSymbol* Adopt(TSymbolPtr child);
  // The children named `name` without regard to case, in creation order;
  // null when there are none.
  const std::vector<TSymbol*>* ChildrenNamed(std::string_view name) const;

 private:
  TSymbolKind _kind;
  using TNameIndex = std::unordered_map<std::string, std::vector<TSymbol*>, NoCaseHash, NoCaseEqual>;
  std::unique_ptr<TNameIndex> _index;  // made with the first child
};

class TFunctionSymbol : public TSymbol {
 public:
  TFunctionSymbol() : TSymbol(TSymbolKind::Function) {}
  int32_t LocalDataSize = 0;  // local slots of the frame (globals for the root)
  int32_t EntryPoint = 0;     // first instruction in the linked script
  int32_t IsDeclared = 0;     // 1 defined in the script, 0 a host native
  int32_t ParameterCount = 0;

  static TFunctionSymbol* Create(TSymbol* scope, std::string name, int32_t localDataSize, int32_t entryPoint,
                                 int32_t isDeclared, int32_t parameterCount);
};

// VariableType values.
constexpr int32_t VARIABLE_PARAMETER = 0;  // parameter or native placeholder
constexpr int32_t VARIABLE_LOCAL = 1;
constexpr int32_t VARIABLE_GLOBAL = 2;

class TVariableSymbol : public TSymbol {
 public:
  TVariableSymbol() : TSymbol(TSymbolKind::Variable) {}
  int32_t VariableType = VARIABLE_LOCAL;
  int32_t StackIndex = 0;
  int32_t IsConstant = 0;
  int32_t IsInternal = 0;  // shown by the map editor as an object property
  int32_t IsSync = 0;      // saved and replicated by the host

  static TVariableSymbol* Create(TSymbol* scope, std::string name, int32_t variableType, int32_t stackIndex,
                                 int32_t isConstant, int32_t isInternal, int32_t isSync);
};

// A string literal; its identifier is the literal's text.
class TStringSymbol : public TSymbol {
 public:
  TStringSymbol() : TSymbol(TSymbolKind::String) {}
  static TSymbol* Create(TSymbol* scope, std::string text);
};

// A jump label with an empty identifier.
class TJumpTargetSymbol : public TSymbol {
 public:
  TJumpTargetSymbol() : TSymbol(TSymbolKind::JumpTarget) {}
  int32_t InstructionIndex = 0;  // position within its scope's instruction list

  // Appends a new label to the scope, bound at once.
  static TJumpTargetSymbol* Create(TSymbol* scope);
  // Designates the next instruction emitted into the scope.
  void Bind();
};

// Where `continue` and `break` go for one enclosing loop or switch.
struct TLoopTracker {
  TJumpTargetSymbol* StartJumpTarget = nullptr;
  TJumpTargetSymbol* EndJumpTarget = nullptr;
  bool IsSwitch = false;  // a switch keeps its value on the stack while its cases run
};
