// The script language's only collection: a list of values. Scripts hold it
// as an object value; `for`-`eachin` and the list natives work on it. Every
// element is its own TRuntimeValue; adding stores a copy of the value.
#pragma once

#include <vector>

#include "platform/Object.h"
#include "script/RuntimeValue.h"

class TScriptList : public TObject {
  RF_CLASS(TScriptList, TObject)
 public:
  std::vector<TRuntimeValuePtr> Items;
};
using TScriptListPtr = std::shared_ptr<TScriptList>;

// The list an object is, or null. The class is compared first: loops read
// their list on every round.
inline TScriptList* ScriptListOf(TObject* o) {
  if (o && (&o->GetType() == &TScriptList::StaticType() || o->IsA<TScriptList>())) return static_cast<TScriptList*>(o);
  return nullptr;
}
