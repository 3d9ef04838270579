#include "script/ScriptList.h"

// Scripts see the class under the platform list's name.
RF_REGISTER_AS(TScriptList, "TList") {}

void TScriptItem::CopyOtherTo(TRuntimeValue& d) const {
  switch (_type) {
    case TDataType::String:
      d.DataType = TDataType::String;
      if (!d.StringValue.SharesWith(_text)) d.StringValue = _text;
      if (d.ObjectValue) d.ObjectValue.reset();
      return;
    case TDataType::Null: d.Clear(); return;
    default: d.CopyFrom(*_whole); return;
  }
}

bool TScriptItem::EqualTo(const TRuntimeValue& v) const {
  if (v.DataType != _type) return false;
  switch (_type) {
    case TDataType::Float: return _float == v.FloatValue;
    case TDataType::Int: return _int == v.IntegerValue;
    case TDataType::Object: return _object == v.ObjectValue;
    case TDataType::String: return _text == v.StringValue;
    case TDataType::Null: return true;
    default: return _whole->EqualTo(v);
  }
}
