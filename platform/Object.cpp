/*
 * Gives objects run-time types whose fields and methods are found by name and used through variant
 * values. Publish enters each type in one process-wide registry, and the first derivation test
 * after that numbers the class tree so that later tests only compare numbers. Each type builds its
 * field list and name index when first asked and drops them when a member is added to it. TField
 * and TMethod check the object's class before they pass it to the stored accessor or call.
 */
#include "platform/Object.h"

#include <unordered_map>

#include "platform/Text.h"

int64_t ValueToLong(const TValue& v) {
  // The cases follow the variant's order: 1 integer, 2 double, 3 text, 4 object. An empty value or
  // an object converts to 0.
  switch (v.index()) {
    case 1: return std::get<int64_t>(v);
    // Cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
    case 2: return static_cast<int64_t>(std::get<double>(v));
    case 3: return TextToLong(std::get<std::string>(v));
    default: return 0;
  }
}

double ValueToDouble(const TValue& v) {
  switch (v.index()) {
    case 1: return static_cast<double>(std::get<int64_t>(v));
    case 2: return std::get<double>(v);
    case 3: return TextToDouble(std::get<std::string>(v));
    default: return 0.0;
  }
}

std::string ValueToText(const TValue& v) {
  switch (v.index()) {
    case 1: return std::to_string(std::get<int64_t>(v));
    case 2: return DoubleToText(std::get<double>(v));
    case 3: return std::get<std::string>(v);
    case 4: {
      const ObjectRef& o = std::get<ObjectRef>(v);
      // An object's text is its class name, not its contents; a null reference gives empty text.
      return o ? o->GetType().Name() : std::string();
    }
    default: return std::string();
  }
}

ObjectRef ValueToObject(const TValue& v) {
  // Nothing is converted: numbers and text give null, just like a null reference.
  if (v.index() == 4) return std::get<ObjectRef>(v);
  return nullptr;
}

// ---------------------------------------------------------------- registry

struct TypeRegistryImpl {
  std::vector<TTypeId*> types;
  std::unordered_map<std::string, TTypeId*, NoCaseHash, NoCaseEqual> byName;
  // False whenever a type was added since the last Renumber; the interval numbers may be used only
  // while it is true.
  bool numbered = false;

  static TypeRegistryImpl& Get() {
    // Built on first use, because classes register during static initialisation, whose order
    // across source files is not fixed.
    static TypeRegistryImpl registry;
    return registry;
  }

  // Numbers the class tree in pre-order so that "derives from" is an
  // interval test: a class's descendants take the numbers after its own.
  void Renumber() {
    std::unordered_map<const TTypeId*, std::vector<TTypeId*>> children;
    std::vector<TTypeId*> roots;
    for (TTypeId* t : types) (t->_base ? children[t->_base] : roots).push_back(t);
    uint32_t counter = 0;
    std::vector<std::pair<TTypeId*, bool>> stack;
    // Pushed in reverse so that the stack yields roots, and below them children, in registration
    // order.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, false});
    while (!stack.empty()) {
      // Copies the entry, since pop_back destroys the original.
      auto [t, done] = stack.back();
      stack.pop_back();
      if (done) {
        // This second visit comes after all descendants are numbered, so counter holds the highest
        // number among them, or the type's own if it has none.
        t->_last = counter;
        continue;
      }
      t->_first = ++counter;
      // Must go in before the children so that it is popped after them.
      stack.push_back({t, true});
      auto& kids = children[t];
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false});
    }
    numbered = true;
  }
};

struct TTypeId::Index {
  // The pointers refer to members owned by the type and its bases; these are held by unique_ptr,
  // so they stay put when the owning vectors grow.
  std::unordered_map<std::string, const TField*, NoCaseHash, NoCaseEqual> fields;
  std::unordered_map<std::string, const TMethod*, NoCaseHash, NoCaseEqual> methods;
};

TTypeId::TTypeId(std::string name, const TTypeId* base, Factory factory)
    : _name(std::move(name)), _base(base), _factory(factory) {}

TField& TTypeId::AddField(std::unique_ptr<TField> field) {
  _ownFields.push_back(std::move(field));
  _fieldsBuilt = false;
  // The index covers fields and methods together, so adding either drops it. The flattened list
  // holds only fields, which is why AddMethod leaves _fieldsBuilt alone.
  _index.reset();
  return *_ownFields.back();
}

TMethod& TTypeId::AddMethod(std::unique_ptr<TMethod> method) {
  _ownMethods.push_back(std::move(method));
  _index.reset();
  return *_ownMethods.back();
}

void TTypeId::Publish(TTypeId* type) {
  auto& reg = TypeRegistryImpl::Get();
  auto [it, inserted] = reg.byName.emplace(type->_name, type);
  // Names differing only in case also collide. The throw comes before types is changed, so the
  // list and the map stay in step.
  if (!inserted) throw TTypeError("class registered twice: " + type->_name);
  reg.types.push_back(type);
  reg.numbered = false;
}

const TTypeId* TTypeId::ForName(std::string_view name) {
  auto& reg = TypeRegistryImpl::Get();
  auto it = reg.byName.find(name);
  return it == reg.byName.end() ? nullptr : it->second;
}

std::vector<const TTypeId*> TTypeId::AllTypes() {
  auto& reg = TypeRegistryImpl::Get();
  return {reg.types.begin(), reg.types.end()};
}

bool TTypeId::IsType(const TTypeId& cls) const {
  if (this == &cls) return true;
  auto& reg = TypeRegistryImpl::Get();
  if (!reg.numbered) reg.Renumber();
  // Suppose a root has children Left and Right, and Left has a child Leaf. They get first numbers
  // 1, 2, 4 and 3, and Left spans 2 to 3: Leaf at 3 is a Left, Right at 4 is not.
  return cls._first <= _first && _first <= cls._last;
}

// Includes indirect descendants, leaves out the type itself and keeps registration order.
std::vector<const TTypeId*> TTypeId::DerivedTypes() const {
  std::vector<const TTypeId*> out;
  for (const TTypeId* t : TypeRegistryImpl::Get().types)
    if (t != this && t->IsType(*this)) out.push_back(t);
  return out;
}

const std::vector<const TField*>& TTypeId::Fields() const {
  if (!_fieldsBuilt) {
    _allFields.clear();
    // Inherited fields come before the type's own. A field redeclared under the same name is
    // listed twice here, while FindField returns only the most derived one.
    if (_base) _allFields = _base->Fields();
    for (auto& f : _ownFields) _allFields.push_back(f.get());
    _fieldsBuilt = true;
  }
  return _allFields;
}

const TField* TTypeId::FindField(std::string_view name) const {
  if (!_index) {
    _index = std::make_unique<Index>();
    // Walks from this type up to the root; emplace keeps an existing entry, so a derived member
    // hides a base member whose name matches regardless of case.
    for (const TTypeId* t = this; t; t = t->_base) {
      for (auto& f : t->_ownFields) _index->fields.emplace(f->Name(), f.get());  // first (most derived) wins
      for (auto& m : t->_ownMethods) _index->methods.emplace(m->Name(), m.get());
    }
  }
  auto it = _index->fields.find(name);
  return it == _index->fields.end() ? nullptr : it->second;
}

const TMethod* TTypeId::FindMethod(std::string_view name) const {
  FindField({});  // builds the index
  auto it = _index->methods.find(name);
  return it == _index->methods.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- objects

static void RfDescribe_TObject(TTypeBuilder<TObject>&) {}
const TTypeId& TObject::StaticType() {
  // The local static registers the class once, on the first call; a second registration would make
  // Publish throw.
  static const TTypeId& type = detail::RegisterType<TObject>("Object", &RfDescribe_TObject);
  return type;
}
// Forces that first call at program start, so the class can be found by name before other code has
// used it.
[[maybe_unused]] static const TTypeId& RfRegistrar_TObject = TObject::StaticType();

bool TObject::IsA(const TTypeId& cls) const { return GetType().IsType(cls); }

// ---------------------------------------------------------------- fields

TField::TField(std::string name, FieldType type, const TTypeId* owner, const TTypeId& (*objectType)(),
               std::unique_ptr<detail::FieldAccess> access)
    : _name(std::move(name)), _type(type), _owner(owner), _objectType(objectType), _access(std::move(access)) {}

const std::string& TField::MetaData(std::string_view key) const {
  // Static so that the returned reference stays valid when the key is missing. HasMetaData tells a
  // missing key from one stored with empty text.
  static const std::string empty;
  for (auto& [k, v] : _meta)
    if (k == key) return v;
  return empty;
}

bool TField::HasMetaData(std::string_view key) const {
  for (auto& [k, v] : _meta)
    if (k == key) return true;
  return false;
}

void TField::Check(const TObject& obj) const {
  // Objects of derived classes pass. The accessor receives only a plain TObject, so this test has
  // to come before each access.
  if (!obj.IsA(*_owner))
    throw TTypeError("field " + _owner->Name() + "." + _name + " used on an object of class " + obj.GetType().Name());
}

TValue TField::Get(const TObject& obj) const {
  Check(obj);
  return _access->Get(obj);
}

void TField::Set(TObject& obj, const TValue& value) const {
  Check(obj);
  _access->Set(obj, value);
}

std::vector<std::string>* TField::GetList(TObject& obj) const {
  Check(obj);
  return _access->List(obj);
}

void* TField::Address(TObject& obj) const {
  Check(obj);
  return _access->Address(obj);
}

std::string TField::GetText(const TObject& obj) const {
  Check(obj);
  switch (_type) {
    // Narrowed again so that the text shows the field's own precision: 0.1f widened to double is
    // about 0.10000000149.
    case FieldType::Float: return FloatToText(static_cast<float>(ValueToDouble(_access->Get(obj))));
    case FieldType::Double: return DoubleToText(ValueToDouble(_access->Get(obj)));
    case FieldType::StringList: {
      std::string out;
      // List takes a non-const object; the cast is only for that, as the loop below just reads.
      auto* list = _access->List(const_cast<TObject&>(obj));
      // Joins with commas and no spaces, so the items a and b give "a,b"; a null list gives empty
      // text.
      for (size_t i = 0; list && i < list->size(); ++i) out += (i ? "," : "") + (*list)[i];
      return out;
    }
    default: return ValueToText(_access->Get(obj));
  }
}

void TField::SetText(TObject& obj, std::string_view text) const {
  Check(obj);
  switch (_type) {
    case FieldType::Byte:
    case FieldType::Short:
    case FieldType::Int:
    // The four integer widths share one path and reach the accessor as a 64-bit value.
    case FieldType::Long: _access->Set(obj, TextToLong(text)); break;
    case FieldType::Float:
    case FieldType::Double: _access->Set(obj, TextToDouble(text)); break;
    case FieldType::String:
    // A list also gets the text as one string value; it is not split here.
    case FieldType::StringList: _access->Set(obj, std::string(text)); break;
    // Other kinds of field have no text form to read, so the object is left unchanged without an
    // error.
    default: break;
  }
}

// ---------------------------------------------------------------- methods

TValue TMethod::Invoke(TObject& obj, std::span<const TValue> args) const {
  if (!obj.IsA(*_owner))
    throw TTypeError("method " + _owner->Name() + "." + _name + " called on an object of class " + obj.GetType().Name());
  // The count must match exactly, with no default arguments, so _invoke can count on _arity values
  // being there.
  if (args.size() != _arity)
    throw TTypeError("method " + _owner->Name() + "." + _name + " takes " + std::to_string(_arity) + " arguments, got " +
                     std::to_string(args.size()));
  return _invoke(obj, args);
}
