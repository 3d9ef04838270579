/*
 * Keeps a list's memory charge in step with its room, and does the element copies and comparisons
 * that are not inline. The account current at construction pays until the list dies, whichever
 * script grows it later.
 */
#include "script/ScriptList.h"

#include <algorithm>

// Scripts see the class under the platform list's name.
RF_REGISTER_AS(TScriptList, "TList") {}

TScriptList::TScriptList() {
  if (TScriptMemory* account = TScriptMemory::Current) {
    // Checked before the account is held: a throw here skips the destructor, so a hold already
    // taken would never be dropped.
    account->Need(sizeof(TScriptList));
    _account = account;
    _account->Hold();
    Settle();
  }
}

TScriptList::~TScriptList() {
  if (_account) {
    _account->Used -= _charged;
    _account->Drop();
  }
}

void TScriptList::Reserve(size_t n) {
  const size_t room = Items.capacity();
  if (n <= room) return;
  const size_t want = std::max(n, 2 * room);
  // With room for 8 and n = 9, want is 16 and the 8 added items need 128 bytes.
  if (_account) _account->Need((want - room) * sizeof(TScriptItem));
  Items.reserve(want);
  Settle();
}

void TScriptList::Settle() noexcept {
  if (!_account) return;
  _account->Used = _account->Used - _charged + Size();
  _charged = Size();
}

void TScriptItem::CopyOtherTo(TRuntimeValue& d) const {
  switch (_type) {
    case TDataType::String:
      d.DataType = TDataType::String;
      if (!d.StringValue.SharesWith(_text)) d.StringValue = _text;
      // Let go last: the old object may be the list holding this element, so the text is copied
      // first.
      if (d.ObjectValue) d.ObjectValue.reset();
      return;
    case TDataType::Null: d.Clear(); return;
    default: d.CopyFrom(*_whole); return;
  }
}

bool TScriptItem::EqualTo(const TRuntimeValue& v) const {
  // Nothing is converted: int 1 and float 1.0 differ.
  if (v.DataType != _type) return false;
  switch (_type) {
    case TDataType::Float: return _float == v.FloatValue;
    case TDataType::Int: return _int == v.IntegerValue;
    case TDataType::Object: return _box->Object == v.ObjectValue;
    case TDataType::String: return _text == v.StringValue;
    case TDataType::Null: return true;
    default: return _whole->EqualTo(v);
  }
}
