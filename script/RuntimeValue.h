// The script machine's value: a script variable, a stack slot or a register
// at run time, an instruction operand while compiling and in compiled code,
// and the markers that call frames leave on the value stack.
//
// Tag layout: `DataType` says which fields hold the value. The codes are
// stored in precompiled files and in the sync-variable state, so they never
// change:
//
//   0 float   `FloatValue` (double)        6  object  `ObjectValue` (null allowed)
//   1 int     `IntegerValue` (32-bit)      7  string  `StringValue`
//   2 stack index operand `StackIndex`     8  return-address marker `InstructionIndex`
//   3 register operand `Register`          9  call-frame marker `Symbol`, `InstructionIndex`
//   4 symbol operand `Symbol`, `SymbolIndex`   10 host-call frame marker (as 9)
//   5 instruction index operand `InstructionIndex`  11 null
//
// Slots and registers are persistent objects that are overwritten with
// CopyFrom, never replaced. `Symbol` and `JumpTargetSymbol` do not own what
// they point at: symbols belong to the compiled script (or to the compiler
// while it runs), which outlives every value that refers to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Object.h"

class TSymbol;
class TJumpTargetSymbol;
class TRuntimeValue;
using TRuntimeValuePtr = std::shared_ptr<TRuntimeValue>;

enum class TDataType : int32_t {
  Float = 0,
  Int = 1,
  StackIndex = 2,
  Register = 3,
  Symbol = 4,
  InstructionIndex = 5,
  Object = 6,
  String = 7,
  ReturnAddress = 8,
  CallFrame = 9,
  HostCallFrame = 10,
  Null = 11,
};
// Highest valid type code; files and NULLIFY operands beyond it are rejected.
constexpr int32_t MAX_DATA_TYPE = 11;

// Float to int as every conversion of the script system does it: toward
// zero. NaN and values outside the 32-bit range give the smallest int, as
// the processor's own conversion does.
int32_t TruncateToInt(double value);
// Rounds a double to the nearest single-precision value (text read as a
// float keeps only single precision); out-of-range values become infinite.
double RoundToSingle(double value);

class TRuntimeValue : public TObject {
  RF_CLASS(TRuntimeValue, TObject)
 public:
  TDataType DataType = TDataType::Float;
  double FloatValue = 0.0;
  int32_t IntegerValue = 0;
  std::string StringValue;
  ObjectRef ObjectValue;
  int32_t Register = 0;          // register number of a register operand
  int32_t InstructionIndex = 0;  // jump destination, return address or saved frame index
  int32_t SymbolIndex = 0;       // index into the compiled script's symbol array
  int32_t StackIndex = 0;        // >= 0 global heap slot, < 0 relative to the frame
  TJumpTargetSymbol* JumpTargetSymbol = nullptr;  // label of a jump operand while compiling
  TSymbol* Symbol = nullptr;     // symbol operand; function of a frame marker

  // A float 0.0 from the machine's pool of values.
  static TRuntimeValuePtr New();
  static TRuntimeValuePtr CreateFloat(double value);
  static TRuntimeValuePtr CreateInteger(int32_t value);
  static TRuntimeValuePtr CreateObject(ObjectRef value);
  static TRuntimeValuePtr CreateRealString(std::string value);
  // A string-literal operand: refers to its string symbol, whose identifier is the text.
  static TRuntimeValuePtr CreateString(TSymbol* symbol);
  static TRuntimeValuePtr CreateStackIndex(int32_t index);
  static TRuntimeValuePtr CreateRegister(int32_t index);
  static TRuntimeValuePtr CreateSymbol(TSymbol* symbol);
  // The numeric index is filled in when the script is linked.
  static TRuntimeValuePtr CreateInstructionIndex(TJumpTargetSymbol* label);

  // Copies every field.
  void CopyFrom(const TRuntimeValue& other);
  TRuntimeValuePtr Clone() const;
  bool EqualTo(const TRuntimeValue& other) const;
  // Null with every field zero (inline: every call and return clears values).
  void Clear() {
    DataType = TDataType::Null;
    FloatValue = 0.0;
    IntegerValue = 0;
    StringValue.clear();
    if (ObjectValue) ObjectValue.reset();
    Register = InstructionIndex = SymbolIndex = StackIndex = 0;
    JumpTargetSymbol = nullptr;
    Symbol = nullptr;
  }

  // Reading the value as another type; the value is unchanged.
  double ToFloat() const;
  int32_t ToInt() const;
  std::string ToString() const;
  ObjectRef ToObject() const;

  // Converting in place.
  void CoerceToFloat();
  void CoerceToInt();
  void CoerceToString();
  void CoerceToObject();

  bool Is(TDataType t) const { return DataType == t; }
};
