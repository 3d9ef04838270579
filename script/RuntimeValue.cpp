/*
 * Implements the tagged values of the script machine and the text they hold. DataType says which
 * field counts: the creators set the two together, and EqualTo and the conversions switch on it.
 * Value objects come from a free list behind allocate_shared, which ties them to one thread. Texts
 * share a counted block that is replaced rather than changed while others hold it, and growth in
 * += is put to the current memory account before the room is taken. Two number helpers settle what
 * out-of-range conversions give.
 */
#include "script/RuntimeValue.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/Text.h"
#include "script/Symbol.h"

RF_REGISTER(TRuntimeValue) {
  t.Field("DataType", &TRuntimeValue::DataType);
  t.Field("FloatValue", &TRuntimeValue::FloatValue);
  t.Field("IntegerValue", &TRuntimeValue::IntegerValue);
  t.Field("ObjectValue", &TRuntimeValue::ObjectValue);
  t.Field("Register", &TRuntimeValue::Register);
  t.Field("InstructionIndex", &TRuntimeValue::InstructionIndex);
  t.Field("SymbolIndex", &TRuntimeValue::SymbolIndex);
  t.Field("StackIndex", &TRuntimeValue::StackIndex);
}

const std::string& TScriptText::Empty() {
  static const std::string empty;
  return empty;
}

// Reports the total the request would have reached, not the amount in use, together with the
// limit.
void TScriptMemory::Exceeded(size_t more) const { throw TScriptMemoryError(Used + more, Limit); }

// Appends in place only when the block is unshared and belongs to the current account. Otherwise
// it builds a new block charged to the current account, and other holders keep the old text.
TScriptText& TScriptText::operator+=(std::string_view tail) {
  if (tail.empty()) return *this;
  TScriptMemory* const account = TScriptMemory::Current;
  if (_rep && _rep->Refs == 1 && _rep->Account == account) {
    std::string& text = _rep->Text;
    std::string own;
    // std::less_equal gives a usable order even for pointers into different buffers, where a plain
    // <= is unspecified.
    if (std::less_equal<const char*>()(text.data(), tail.data()) &&
        std::less_equal<const char*>()(tail.data(), text.data() + text.size())) {
      own.assign(tail);  // the text's own characters would move with the room
      tail = own;
    }
    if (account && text.size() + tail.size() > text.capacity()) {
      // Growth doubles the room, as append would; the account pays for it first.
      const size_t room = std::max(text.size() + tail.size(), 2 * text.capacity());
      // With capacity 30, 28 characters in use and a tail of 5, 33 exceeds 30, so room is max(33,
      // 60) = 60 and the account is asked for 30 more.
      account->Need(room - text.capacity());
      text.reserve(room);
    }
    text.append(tail);
    _rep->Recharge();
  } else {
    const size_t n = size() + tail.size();
    if (account) account->Need(sizeof(TRep) + n);
    std::string text;
    text.reserve(n);
    text.append(str()).append(tail);
    TRep* rep = new TRep{1, std::move(text)};
    rep->ChargeTo(account);
    // The old block is let go only once the new text is complete, as both str() and the tail may
    // point into it.
    Release();
    _rep = rep;
  }
  return *this;
}

void TScriptText::Truncate(size_t n) {
  // A length at or above the present one changes nothing, so the text is never padded. Past this
  // test the text is not empty, so there is a block to look at.
  if (n >= size()) return;
  if (n == 0) {
    Release();
  } else if (_rep->Refs == 1) {
    _rep->Text.resize(n);
  } else {
    *this = std::string(str(), 0, n);
  }
}

// Drops the fraction towards zero: 2147483647.9 gives 2147483647, but 2147483648.0 gives
// INT32_MIN. The range test is written negated because NaN fails both comparisons and so takes the
// same exit; casting such values would be undefined.
int32_t TruncateToInt(double value) {
  // The open interval (INT32_MIN - 1, INT32_MAX + 1) truncates into range.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Gives the nearest single-precision value, still held in a double: 0.1 becomes about 0.100000001.
// Values beyond FLT_MAX are settled by hand and do not rely on the cast.
double RoundToSingle(double value) {
  if (std::isnan(value)) return value;
  if (value > FLT_MAX || value < -FLT_MAX) {
    // Values that round down to FLT_MAX stay finite; the rest overflow.
    double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    // The limit lies halfway between FLT_MAX and 2^128, as 2^103 is half a step between the
    // largest floats. A value exactly on it goes to infinity, since ties round to even; infinities
    // leave here too.
    if (value >= limit) return HUGE_VAL;
    if (value <= -limit) return -HUGE_VAL;
    return value > 0 ? FLT_MAX : -FLT_MAX;
  }
  return static_cast<double>(static_cast<float>(value));
}

namespace {

// List elements, stack slots and copies come and go by the thousand in a
// busy script; blocks of one size on a free list keep them off malloc. The
// script machine runs on one thread only, so the list has no lock. Blocks
// are kept for reuse, never handed back: the pool is as large as the most
// values alive at once.
template <size_t Size>
class TBlockPool {
 public:
  void* Take() {
    if (!_free) Refill();
    TNode* n = _free;
    _free = n->Next;
    return n;
  }
  void Give(void* p) noexcept {
    auto* n = static_cast<TNode*>(p);
    n->Next = _free;
    _free = n;
  }

 private:
  // The link is written into the free block's own first bytes, so the list needs no extra memory
  // and a returned block loses its contents.
  struct TNode {
    TNode* Next;
  };
  // Rounds the size up to a multiple of the strictest standard alignment, so that blocks laid end
  // to end are all aligned. With an alignment of 16, a size of 100 becomes 112.
  static constexpr size_t BLOCK = (Size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  static constexpr size_t PER_CHUNK = 256;
  void Refill() {
    auto* chunk = static_cast<std::byte*>(::operator new(BLOCK * PER_CHUNK));
    // Gives the blocks from the back, so Take hands them out in rising address order.
    for (size_t i = PER_CHUNK; i-- > 0;) Give(chunk + i * BLOCK);
  }
  TNode* _free = nullptr;
};

template <size_t Size>
TBlockPool<Size>& PoolOf() {
  // Never destroyed: values may be released during exit, after statics went.
  static auto* pool = new TBlockPool<Size>();
  return *pool;
}

// allocate_shared rebinds this to its own type, which holds the reference counts and the value in
// one block. That is why the converting constructor is needed and why sizeof(T) is larger than the
// value itself.
template <class T>
struct TPoolAllocator {
  using value_type = T;
  TPoolAllocator() = default;
  template <class U>
  TPoolAllocator(const TPoolAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n == 1) return static_cast<T*>(PoolOf<sizeof(T)>().Take());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    // The test must match the one in allocate, or a block would go back to the wrong source.
    if (n == 1) PoolOf<sizeof(T)>().Give(p);
    else std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TPoolAllocator<U>&) const noexcept {
    // Pools belong to a size, not to an allocator object, so a block taken through one may be
    // returned through another.
    return true;
  }
};

}  // namespace

TRuntimeValuePtr TRuntimeValue::New() { return std::allocate_shared<TRuntimeValue>(TPoolAllocator<TRuntimeValue>()); }

static TRuntimeValuePtr Make(TDataType type) {
  auto v = TRuntimeValue::New();
  v->DataType = type;
  return v;
}

TRuntimeValuePtr TRuntimeValue::CreateFloat(double value) {
  auto v = Make(TDataType::Float);
  v->FloatValue = value;
  return v;
}

TRuntimeValuePtr TRuntimeValue::CreateInteger(int32_t value) {
  auto v = Make(TDataType::Int);
  v->IntegerValue = value;
  return v;
}

// A null reference still gives the type Object, which EqualTo tells apart from a Null value.
TRuntimeValuePtr TRuntimeValue::CreateObject(ObjectRef value) {
  auto v = Make(TDataType::Object);
  v->ObjectValue = std::move(value);
  return v;
}

TRuntimeValuePtr TRuntimeValue::CreateRealString(std::string value) {
  auto v = Make(TDataType::String);
  v->StringValue = std::move(value);
  return v;
}

// The result has the type Symbol, not String; actual text goes through CreateRealString.
TRuntimeValuePtr TRuntimeValue::CreateString(TSymbol* symbol) { return CreateSymbol(symbol); }

TRuntimeValuePtr TRuntimeValue::CreateStackIndex(int32_t index) {
  auto v = Make(TDataType::StackIndex);
  v->StackIndex = index;
  return v;
}

TRuntimeValuePtr TRuntimeValue::CreateRegister(int32_t index) {
  auto v = Make(TDataType::Register);
  v->Register = index;
  return v;
}

TRuntimeValuePtr TRuntimeValue::CreateSymbol(TSymbol* symbol) {
  auto v = Make(TDataType::Symbol);
  v->Symbol = symbol;
  return v;
}

TRuntimeValuePtr TRuntimeValue::CreateInstructionIndex(TJumpTargetSymbol* label) {
  auto v = Make(TDataType::InstructionIndex);
  v->JumpTargetSymbol = label;
  return v;
}

TRuntimeValuePtr TRuntimeValue::Clone() const {
  auto v = New();
  v->CopyFrom(*this);
  return v;
}

// Converts nothing: Int 1 and Float 1.0 differ. Two Nulls are equal, a NaN is not equal to itself,
// and a type without a case gives false even against itself.
bool TRuntimeValue::EqualTo(const TRuntimeValue& other) const {
  if (DataType != other.DataType) return false;
  switch (DataType) {
    case TDataType::Float: return FloatValue == other.FloatValue;
    case TDataType::Int:
    case TDataType::ReturnAddress:
    case TDataType::CallFrame: return IntegerValue == other.IntegerValue;
    case TDataType::StackIndex: return StackIndex == other.StackIndex;
    case TDataType::Register: return Register == other.Register;
    case TDataType::Symbol: return Symbol == other.Symbol;
    case TDataType::InstructionIndex: return InstructionIndex == other.InstructionIndex;
    case TDataType::Object: return ObjectValue == other.ObjectValue;
    case TDataType::String: return StringValue == other.StringValue;
    case TDataType::Null: return true;
    default: return false;
  }
}

// Text is rounded to single precision, while a Float is returned as it stands.
double TRuntimeValue::ToFloatOther() const {
  switch (DataType) {
    case TDataType::Float: return FloatValue;
    case TDataType::Int: return IntegerValue;
    case TDataType::Object: return ObjectValue ? 1.0 : 0.0;
    case TDataType::String: return RoundToSingle(TextToDouble(StringValue));
    default: return 0.0;
  }
}

// Floats go through TruncateToInt, so 3e9 gives INT32_MIN; types without a number, such as Null,
// give 0.
int32_t TRuntimeValue::ToIntOther() const {
  switch (DataType) {
    case TDataType::Float: return TruncateToInt(FloatValue);
    case TDataType::Int: return IntegerValue;
    case TDataType::Object: return ObjectValue ? 1 : 0;
    case TDataType::String: return static_cast<int32_t>(TextToLong(StringValue));
    default: return 0;
  }
}

// Null reads as "null" here although it counts as 0 in the number conversions. An object gives
// just "1" or "0" for present or null.
std::string TRuntimeValue::ToString() const {
  switch (DataType) {
    case TDataType::Float: return DoubleToText(FloatValue);
    case TDataType::Int: return std::to_string(IntegerValue);
    case TDataType::Object: return ObjectValue ? "1" : "0";
    case TDataType::String: return StringValue;
    case TDataType::Null: return "null";
    default: return "0";
  }
}

ObjectRef TRuntimeValue::ToObject() const { return DataType == TDataType::Object ? ObjectValue : nullptr; }

// Converts before it changes the tag, because the conversion goes by the old DataType; the other
// way round it would read the wrong field. The three methods below keep the same order.
void TRuntimeValue::CoerceToFloat() {
  FloatValue = ToFloat();
  DataType = TDataType::Float;
}

void TRuntimeValue::CoerceToInt() {
  IntegerValue = ToInt();
  DataType = TDataType::Int;
}

void TRuntimeValue::CoerceToString() {
  StringValue = ToString();
  DataType = TDataType::String;
}

// A value of another type becomes an Object holding null; its former field is not cleared.
void TRuntimeValue::CoerceToObject() {
  ObjectValue = ToObject();
  DataType = TDataType::Object;
}
