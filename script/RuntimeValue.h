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
#include <new>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/Object.h"

class TSymbol;
class TJumpTargetSymbol;

// What the values one script has made (texts, lists) take in memory,
// charged against that script's limit. A block is charged to the script
// running when it is made and handed back when the last value holding it
// lets go, whichever script that is; the account lives as long as its
// process or any block charged to it. Values the host makes while no
// script runs are charged to nobody. One thread only: plain counts.
class TScriptMemory {
 public:
  explicit TScriptMemory(size_t limit) : Limit(limit) {}
  TScriptMemory(const TScriptMemory&) = delete;
  TScriptMemory& operator=(const TScriptMemory&) = delete;

  // The account of the script running now, or null (the host's own values).
  static inline TScriptMemory* Current = nullptr;

  size_t Used = 0;
  size_t Limit;

  // Throws TScriptMemoryError when `more` bytes would pass the limit.
  void Need(size_t more) const {
    if (more > Limit || Used > Limit - more) Exceeded(more);
  }
  void Hold() { ++_holders; }
  void Drop() {
    if (--_holders == 0) delete this;
  }

 private:
  [[noreturn, gnu::cold]] void Exceeded(size_t more) const;
  uint32_t _holders = 1;
};

// A script's values passing its memory limit: a failed allocation to
// everything between the allocation and the machine, which makes it that
// script's error.
class TScriptMemoryError : public std::bad_alloc {
 public:
  TScriptMemoryError(size_t wanted, size_t limit) : Wanted(wanted), Limit(limit) {}
  const char* what() const noexcept override { return "script memory limit"; }
  size_t Wanted, Limit;  // bytes the script would hold, and its limit
};

// While it lives, values made are charged to the account (a run of one
// script's thread, nested runs of others inside it included).
class TScriptMemoryScope {
 public:
  explicit TScriptMemoryScope(TScriptMemory* account) : _previous(TScriptMemory::Current), _account(account) {
    if (_account) _account->Hold();
    TScriptMemory::Current = _account;
  }
  ~TScriptMemoryScope() {
    TScriptMemory::Current = _previous;
    if (_account) _account->Drop();
  }
  TScriptMemoryScope(const TScriptMemoryScope&) = delete;
  TScriptMemoryScope& operator=(const TScriptMemoryScope&) = delete;

 private:
  TScriptMemory* _previous;
  TScriptMemory* _account;
};

// The text of a string value: immutable and shared between the values that
// copy it (a copy is a count, not a copy of the characters), changed in
// place only while one value owns it. The machine is single-threaded, so
// the count is a plain integer. Reads as a const std::string.
class TScriptText {
 public:
  TScriptText() = default;
  TScriptText(const std::string& text) { Set(text); }
  TScriptText(std::string&& text) { Set(std::move(text)); }
  TScriptText(const char* text) { Set(std::string(text)); }
  TScriptText(const TScriptText& other) : _rep(other._rep) {
    if (_rep) ++_rep->Refs;
  }
  TScriptText(TScriptText&& other) noexcept : _rep(other._rep) { other._rep = nullptr; }
  ~TScriptText() { Release(); }
  TScriptText& operator=(const TScriptText& other) {
    if (other._rep) ++other._rep->Refs;
    Release();
    _rep = other._rep;
    return *this;
  }
  TScriptText& operator=(TScriptText&& other) noexcept {
    if (this != &other) {
      Release();
      _rep = other._rep;
      other._rep = nullptr;
    }
    return *this;
  }
  TScriptText& operator=(const std::string& text) {
    Set(text);
    return *this;
  }
  TScriptText& operator=(std::string&& text) {
    Set(std::move(text));
    return *this;
  }
  TScriptText& operator=(const char* text) { return *this = std::string(text); }
  // Appends in place when this value alone holds the text (and the same
  // script's account pays for it). Nothing changes when the running
  // script's memory would pass its limit (TScriptMemoryError) or the
  // allocation fails.
  TScriptText& operator+=(std::string_view tail);
  // Keeps the first n characters (n <= size()).
  void Truncate(size_t n);

  const std::string& str() const { return _rep ? _rep->Text : Empty(); }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }
  const char* c_str() const { return str().c_str(); }
  size_t size() const { return _rep ? _rep->Text.size() : 0; }
  size_t length() const { return size(); }
  bool empty() const { return !_rep || _rep->Text.empty(); }
  // True when a text block is held (it may be empty): one load, for the
  // machine's hot paths that let go of whatever a register or slot holds.
  bool Holds() const { return _rep != nullptr; }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  int compare(std::string_view other) const { return str().compare(other); }
  void clear() { Release(); }
  void swap(TScriptText& other) noexcept { std::swap(_rep, other._rep); }
  // True when this value holds the only reference (tests, append).
  bool Unique() const { return !_rep || _rep->Refs == 1; }
  bool SharesWith(const TScriptText& other) const { return _rep && _rep == other._rep; }
  uint32_t Holders() const { return _rep ? _rep->Refs : 0; }

  friend bool operator==(const TScriptText& a, const TScriptText& b) { return a._rep == b._rep || a.str() == b.str(); }
  friend bool operator==(const TScriptText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const TScriptText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const TScriptText& t) { return out << t.str(); }

 private:
  struct TRep {
    uint32_t Refs;
    std::string Text;
    TScriptMemory* Account = nullptr;  // who pays for it (held), or null
    size_t Charged = 0;

    size_t Size() const { return sizeof(TRep) + Text.capacity(); }
    // Charges the rep's size to the account (already checked by Need).
    void ChargeTo(TScriptMemory* account) {
      if (!account) return;
      Account = account;
      account->Hold();
      Charged = Size();
      account->Used += Charged;
    }
    // After the text changed in place: the account pays the difference.
    void Recharge() {
      if (!Account) return;
      Account->Used = Account->Used - Charged + Size();
      Charged = Size();
    }
    ~TRep() {
      if (Account) {
        Account->Used -= Charged;
        Account->Drop();
      }
    }
  };
  static const std::string& Empty();
  template <class S>
  void Set(S&& text) {
    if (text.empty()) {
      Release();
      return;
    }
    TScriptMemory* const account = TScriptMemory::Current;
    if (_rep && _rep->Refs == 1 && _rep->Account == account) {
      if (account && text.size() > _rep->Text.capacity()) account->Need(text.size() - _rep->Text.capacity());
      _rep->Text = std::forward<S>(text);
      _rep->Recharge();
    } else {
      if (account) account->Need(sizeof(TRep) + text.size());
      TRep* rep = new TRep{1, std::forward<S>(text)};
      rep->ChargeTo(account);
      Release();
      _rep = rep;
    }
  }
  void Release() {
    if (_rep && --_rep->Refs == 0) delete _rep;
    _rep = nullptr;
  }
  TRep* _rep = nullptr;
};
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
  TScriptText StringValue;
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

  // Copies every field (inline: every move of an object value copies).
  void CopyFrom(const TRuntimeValue& other) {
    if (&other == this) return;
    DataType = other.DataType;
    FloatValue = other.FloatValue;
    IntegerValue = other.IntegerValue;
    if (!StringValue.SharesWith(other.StringValue) && (!StringValue.empty() || !other.StringValue.empty()))
      StringValue = other.StringValue;
    // The same object again (a list reloaded every round) takes no count.
    if (ObjectValue != other.ObjectValue) ObjectValue = other.ObjectValue;
    Register = other.Register;
    InstructionIndex = other.InstructionIndex;
    SymbolIndex = other.SymbolIndex;
    StackIndex = other.StackIndex;
    JumpTargetSymbol = other.JumpTargetSymbol;
    Symbol = other.Symbol;
  }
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
  double ToFloat() const { return DataType == TDataType::Float ? FloatValue : ToFloatOther(); }
  int32_t ToInt() const { return DataType == TDataType::Int ? IntegerValue : ToIntOther(); }
  std::string ToString() const;
  ObjectRef ToObject() const;

  // Converting in place.
  void CoerceToFloat();
  void CoerceToInt();
  void CoerceToString();
  void CoerceToObject();

  bool Is(TDataType t) const { return DataType == t; }

 private:
  double ToFloatOther() const;
  int32_t ToIntOther() const;
};
