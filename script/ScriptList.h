// The script language's only collection: a list of values. Scripts hold it
// as an object value; `for`-`eachin` and the list natives work on it. The
// elements are values kept in the list itself (no object per element);
// adding stores a copy of the value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "platform/Object.h"
#include "script/RuntimeValue.h"

// An object held by list elements, shared by count (plain: one thread)
// between the elements that copy it, so that an element stays 16 bytes.
struct TScriptObjectBox {
  uint32_t Refs;
  ObjectRef Object;
};

// One element: the value's type and what that type holds (the number, the
// shared text, the shared object), 16 bytes without an object of its own.
// A value of the machine's other kinds (operands, markers) is kept whole.
class TScriptItem {
 public:
  TScriptItem() : _type(TDataType::Null) {}
  TScriptItem(const TRuntimeValue& v) { Init(v); }
  // A value made by TRuntimeValue::Create* is copied in.
  TScriptItem(const TRuntimeValuePtr& v) { Init(*v); }
  TScriptItem(const TScriptItem& other) { InitFrom(other); }
  TScriptItem(TScriptItem&& other) noexcept { InitMove(other); }
  TScriptItem& operator=(const TScriptItem& other) {
    if (this != &other) {
      // What this held stays alive until the copy is made (it may hold other).
      TScriptItem old(std::move(*this));
      InitFrom(other);
    }
    return *this;
  }
  TScriptItem& operator=(TScriptItem&& other) noexcept {
    if (this != &other) {
      Destroy();
      InitMove(other);
    }
    return *this;
  }
  ~TScriptItem() { Destroy(); }

  TDataType Type() const { return _type; }
  // Into a slot, register or host value, as a move of the value would.
  [[gnu::always_inline]] void CopyTo(TRuntimeValue& d) const {
    switch (_type) {
      case TDataType::Float:
        d.DataType = TDataType::Float;
        d.FloatValue = _float;
        if (d.ObjectValue) d.ObjectValue.reset();
        return;
      case TDataType::Int:
        d.DataType = TDataType::Int;
        d.IntegerValue = _int;
        if (d.ObjectValue) d.ObjectValue.reset();
        return;
      case TDataType::Object:
        d.DataType = TDataType::Object;
        if (d.ObjectValue != _box->Object) d.ObjectValue = _box->Object;
        return;
      default: CopyOtherTo(d); return;
    }
  }
  // The element as a value of its own.
  TRuntimeValue Value() const {
    TRuntimeValue v;
    CopyTo(v);
    return v;
  }
  // Same type and content (TRuntimeValue::EqualTo).
  bool EqualTo(const TRuntimeValue& v) const;
  // Characters of a text element (0 for other kinds).
  size_t TextSize() const { return _type == TDataType::String ? _text.size() : 0; }

 private:
  void Init(const TRuntimeValue& v) {
    switch (_type = v.DataType) {
      case TDataType::Float: _float = v.FloatValue; return;
      case TDataType::Int: _int = v.IntegerValue; return;
      case TDataType::Object: _box = new TScriptObjectBox{1, v.ObjectValue}; return;
      case TDataType::String: new (&_text) TScriptText(v.StringValue); return;
      case TDataType::Null: return;
      default: _whole = new TRuntimeValue(v); return;
    }
  }
  void InitFrom(const TScriptItem& o) {
    switch (_type = o._type) {
      case TDataType::Float: _float = o._float; return;
      case TDataType::Int: _int = o._int; return;
      case TDataType::Object: ++(_box = o._box)->Refs; return;
      case TDataType::String: new (&_text) TScriptText(o._text); return;
      case TDataType::Null: return;
      default: _whole = new TRuntimeValue(*o._whole); return;
    }
  }
  // Takes the other's content; the other is left null.
  void InitMove(TScriptItem& o) noexcept {
    switch (_type = o._type) {
      case TDataType::Float: _float = o._float; break;
      case TDataType::Int: _int = o._int; break;
      case TDataType::Object: _box = o._box; break;
      case TDataType::String:
        new (&_text) TScriptText(std::move(o._text));
        o._text.~TScriptText();
        break;
      case TDataType::Null: break;
      default: _whole = o._whole; break;
    }
    o._type = TDataType::Null;
  }
  void Destroy() noexcept {
    switch (_type) {
      case TDataType::Float: case TDataType::Int: case TDataType::Null: break;
      case TDataType::Object:
        if (--_box->Refs == 0) delete _box;
        break;
      case TDataType::String: _text.~TScriptText(); break;
      default: delete _whole; break;
    }
    _type = TDataType::Null;
  }
  void CopyOtherTo(TRuntimeValue& d) const;

  TDataType _type;
  union {
    double _float;
    int32_t _int;
    TScriptText _text;
    TScriptObjectBox* _box;
    TRuntimeValue* _whole;
  };
};

static_assert(sizeof(TScriptItem) == 16);

// The elements, in one block the C allocator grows in place where it can
// (a large block is remapped, not copied, so a growing list never holds
// its old and new room at once). An element holds nothing that points at
// itself (a number, or pointers to a shared text, box or value), so
// moving its bytes moves it. The vector's interface, as far as it is used.
class TScriptItems {
 public:
  using value_type = TScriptItem;
  using iterator = TScriptItem*;
  using const_iterator = const TScriptItem*;
  using size_type = size_t;

  TScriptItems() = default;
  TScriptItems(std::initializer_list<TScriptItem> items) { Append(items.begin(), items.end()); }
  TScriptItems(const TScriptItems& other) { Append(other.begin(), other.end()); }
  TScriptItems(TScriptItems&& other) noexcept { swap(other); }
  TScriptItems& operator=(const TScriptItems& other) {
    if (this != &other) {
      clear();
      Append(other.begin(), other.end());
    }
    return *this;
  }
  TScriptItems& operator=(TScriptItems&& other) noexcept {
    if (this != &other) {
      TScriptItems old;
      swap(old);
      swap(other);
    }
    return *this;
  }
  ~TScriptItems() {
    clear();
    std::free(_data);
  }

  size_t size() const { return _size; }
  size_t capacity() const { return _capacity; }
  bool empty() const { return _size == 0; }
  TScriptItem* data() { return _data; }
  const TScriptItem* data() const { return _data; }
  TScriptItem* begin() { return _data; }
  TScriptItem* end() { return _data + _size; }
  const TScriptItem* begin() const { return _data; }
  const TScriptItem* end() const { return _data + _size; }
  TScriptItem& operator[](size_t i) { return _data[i]; }
  const TScriptItem& operator[](size_t i) const { return _data[i]; }
  TScriptItem& at(size_t i) {
    if (i >= _size) throw std::out_of_range("list item");
    return _data[i];
  }
  TScriptItem& front() { return _data[0]; }
  TScriptItem& back() { return _data[_size - 1]; }
  const TScriptItem& front() const { return _data[0]; }
  const TScriptItem& back() const { return _data[_size - 1]; }

  // Room for n items exactly (never shrinks).
  void reserve(size_t n) {
    if (n <= _capacity) return;
    if (n > SIZE_MAX / sizeof(TScriptItem)) throw std::length_error("list items");
    void* grown = std::realloc(static_cast<void*>(_data), n * sizeof(TScriptItem));
    if (!grown) throw std::bad_alloc();
    _data = static_cast<TScriptItem*>(grown);
    _capacity = n;
  }
  template <class... A>
  TScriptItem& emplace_back(A&&... args) {
    if (_size == _capacity) {
      // Made first: the argument may be one of these items.
      TScriptItem item(std::forward<A>(args)...);
      Grow(_size + 1);
      return *new (_data + _size++) TScriptItem(std::move(item));
    }
    return *new (_data + _size++) TScriptItem(std::forward<A>(args)...);
  }
  void push_back(const TScriptItem& item) { emplace_back(item); }
  void push_back(TScriptItem&& item) { emplace_back(std::move(item)); }
  void pop_back() { _data[--_size].~TScriptItem(); }
  void clear() {
    // The count drops first: what an item lets go of may look at the list.
    while (_size > 0) pop_back();
  }
  TScriptItem* insert(const TScriptItem* at, TScriptItem item) {
    const size_t i = static_cast<size_t>(at - _data);
    if (_size == _capacity) Grow(_size + 1);
    std::memmove(static_cast<void*>(_data + i + 1), static_cast<const void*>(_data + i), (_size - i) * sizeof(TScriptItem));
    new (_data + i) TScriptItem(std::move(item));
    ++_size;
    return _data + i;
  }
  TScriptItem* erase(const TScriptItem* at) { return erase(at, at + 1); }
  TScriptItem* erase(const TScriptItem* first, const TScriptItem* last) {
    const size_t i = static_cast<size_t>(first - _data), n = static_cast<size_t>(last - first);
    if (n == 0) return _data + i;
    // Taken out before they let go, so the list is whole if that reaches it.
    TScriptItems gone;
    gone.reserve(n);
    std::memcpy(static_cast<void*>(gone._data), static_cast<const void*>(_data + i), n * sizeof(TScriptItem));
    std::memmove(static_cast<void*>(_data + i), static_cast<const void*>(_data + i + n), (_size - i - n) * sizeof(TScriptItem));
    _size -= n;
    gone._size = n;
    return _data + i;
  }
  void swap(TScriptItems& other) noexcept {
    std::swap(_data, other._data);
    std::swap(_size, other._size);
    std::swap(_capacity, other._capacity);
  }

 private:
  void Grow(size_t atLeast) { reserve(std::max(atLeast, 2 * _capacity)); }
  void Append(const TScriptItem* first, const TScriptItem* last) {
    reserve(_size + static_cast<size_t>(last - first));
    for (; first != last; ++first) new (_data + _size++) TScriptItem(*first);
  }

  TScriptItem* _data = nullptr;
  size_t _size = 0;
  size_t _capacity = 0;
};

// A list made while a script runs is charged to that script's memory: its
// own size, and its items' room as the list natives grow it.
class TScriptList : public TObject {
  RF_CLASS(TScriptList, TObject)
 public:
  TScriptList();
  ~TScriptList() override;
  TScriptList(const TScriptList&) = delete;
  TScriptList& operator=(const TScriptList&) = delete;

  TScriptItems Items;

  // Room for n items, paid for before it is made (TScriptMemoryError when
  // the script's memory would pass its limit); growth doubles the room.
  void Reserve(size_t n);
  // Charges the room the items take now, after a change that may have grown
  // or moved it (a swap); never throws.
  void Settle() noexcept;

 private:
  size_t Size() const { return sizeof(TScriptList) + Items.capacity() * sizeof(TScriptItem); }
  TScriptMemory* _account = nullptr;
  size_t _charged = 0;
};
using TScriptListPtr = std::shared_ptr<TScriptList>;

// The list an object is, or null. The object's own class is compared first
// (loops read their list on every round).
inline TScriptList* ScriptListOf(TObject* o) {
  if (o && (typeid(*o) == typeid(TScriptList) || o->IsA<TScriptList>())) return static_cast<TScriptList*>(o);
  return nullptr;
}
