// The script language's only collection: a list of values. Scripts hold it
// as an object value; `for`-`eachin` and the list natives work on it. The
// elements are values kept in the list itself (no object per element);
// adding stores a copy of the value.
#pragma once

#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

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

// The elements.
static_assert(sizeof(TScriptItem) == 16);
class TScriptItems : public std::vector<TScriptItem> {
 public:
  using std::vector<TScriptItem>::vector;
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
