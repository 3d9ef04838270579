// The script language's only collection: a list of values. Scripts hold it
// as an object value; `for`-`eachin` and the list natives work on it. The
// elements are values kept in the list itself (no object per element);
// adding stores a copy of the value.
#pragma once

#include <typeinfo>
#include <vector>

#include "platform/Object.h"
#include "script/RuntimeValue.h"

// The elements. A value made by TRuntimeValue::Create* may be added as it
// is (copied in).
class TScriptItems : public std::vector<TRuntimeValue> {
 public:
  using std::vector<TRuntimeValue>::push_back;
  void push_back(const TRuntimeValuePtr& value) { push_back(*value); }
};

class TScriptList : public TObject {
  RF_CLASS(TScriptList, TObject)
 public:
  TScriptItems Items;
};
using TScriptListPtr = std::shared_ptr<TScriptList>;

// The list an object is, or null. The object's own class is compared first
// (loops read their list on every round).
inline TScriptList* ScriptListOf(TObject* o) {
  if (o && (typeid(*o) == typeid(TScriptList) || o->IsA<TScriptList>())) return static_cast<TScriptList*>(o);
  return nullptr;
}
