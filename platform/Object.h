// The root object class and the type registry.
//
// Every class of the system derives from TObject and registers itself by name
// with its base class, its fields in declaration order (with metadata
// key/value pairs) and its methods. INI records, object serialisation,
// snapshots, master-server messages, map files and the editor's property
// sheet all walk objects through this registry.
//
// Declaring a class:
//
//   class TFoo : public TBar {
//     RF_CLASS(TFoo, TBar)
//    public:
//     int Port = 0;
//     int Ping(int times);
//   };
//
// and in its .cpp:
//
//   RF_REGISTER(TFoo) {
//     t.Field("Port", &TFoo::Port).Meta("name", "Game:Port").Meta("cmdline", "-port");
//     t.Method("Ping", &TFoo::Ping);
//   }
//
// Objects are shared: hold them in std::shared_ptr. Names of types, fields
// and methods are looked up without regard to case.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class TObject;
class TTypeId;
using ObjectRef = std::shared_ptr<TObject>;

// What kind of value a field holds. Integers of every width and both
// floating widths keep their width so that serialisation writes the right
// number of bytes.
enum class FieldType : uint8_t { Byte, Short, Int, Long, Float, Double, String, StringList, Object, Other };

// A typed value passed to and from fields and methods.
using TValue = std::variant<std::monostate, int64_t, double, std::string, ObjectRef>;

int64_t ValueToLong(const TValue& v);
double ValueToDouble(const TValue& v);
std::string ValueToText(const TValue& v);
ObjectRef ValueToObject(const TValue& v);

// Thrown for misuse of the registry (unknown field, wrong type); a
// programming or data error, not something to catch in ordinary code.
class TTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TObject : public std::enable_shared_from_this<TObject> {
 public:
  virtual ~TObject() = default;
  static const TTypeId& StaticType();
  virtual const TTypeId& GetType() const { return StaticType(); }
  // True when this object's class is cls or derives from it.
  bool IsA(const TTypeId& cls) const;
  template <class T>
  bool IsA() const { return IsA(T::StaticType()); }
  // Runs once right after the object was made by NewObject or by the
  // registry (shared_from_this works here, unlike in a constructor).
  virtual void Constructed() {}
};

// Makes an object and runs its Constructed hook; objects that join
// process-wide lists in their constructors are made this way.
template <class T, class... A>
std::shared_ptr<T> NewObject(A&&... args) {
  auto object = std::make_shared<T>(std::forward<A>(args)...);
  object->Constructed();
  return object;
}

// Casts a shared object to a class of the registry; null when it is not one.
template <class T>
std::shared_ptr<T> ObjectCast(const ObjectRef& o) {
  if (!o || !o->IsA(T::StaticType())) return nullptr;
  return std::static_pointer_cast<T>(o);
}

namespace detail {
// Type-erased access to one member of one class.
struct FieldAccess {
  virtual ~FieldAccess() = default;
  virtual TValue Get(const TObject& o) const = 0;
  virtual void Set(TObject& o, const TValue& v) const = 0;
  virtual std::vector<std::string>* List(TObject& o) const { return nullptr; }
  virtual void* Address(TObject& o) const = 0;
};
}  // namespace detail

class TField {
 public:
  TField(std::string name, FieldType type, const TTypeId* owner, const TTypeId& (*objectType)(),
         std::unique_ptr<detail::FieldAccess> access);

  const std::string& Name() const { return _name; }
  FieldType Type() const { return _type; }
  bool IsInteger() const { return _type <= FieldType::Long; }
  // The class that declares the field.
  const TTypeId& Owner() const { return *_owner; }
  // For object fields: the declared class (Object for a plain reference).
  const TTypeId* ObjectType() const { return _objectType ? &_objectType() : nullptr; }

  // Metadata value for key (matched exactly); empty when absent.
  const std::string& MetaData(std::string_view key) const;
  bool HasMetaData(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& AllMetaData() const { return _meta; }

  // Typed access; obj must be of the owning class.
  TValue Get(const TObject& obj) const;
  void Set(TObject& obj, const TValue& value) const;
  int64_t GetLong(const TObject& obj) const { return ValueToLong(Get(obj)); }
  double GetDouble(const TObject& obj) const { return ValueToDouble(Get(obj)); }
  ObjectRef GetObject(const TObject& obj) const { return ValueToObject(Get(obj)); }
  // The list of a string-list field, null for other fields.
  std::vector<std::string>* GetList(TObject& obj) const;
  // The field's value as text: integers in decimal, floats as FloatToText,
  // doubles as DoubleToText, lists joined by ",", objects by class name.
  std::string GetText(const TObject& obj) const;
  // Sets the field from text by its type (integers by TextToLong, floats by
  // TextToDouble); a list gets the text appended; objects are not set.
  void SetText(TObject& obj, std::string_view text) const;
  // Raw address of the member, for typed code that knows the type.
  void* Address(TObject& obj) const;

  TField& Meta(std::string key, std::string value) {
    _meta.emplace_back(std::move(key), std::move(value));
    return *this;
  }

 private:
  void Check(const TObject& obj) const;
  std::string _name;
  FieldType _type;
  const TTypeId* _owner;
  const TTypeId& (*_objectType)();
  std::unique_ptr<detail::FieldAccess> _access;
  std::vector<std::pair<std::string, std::string>> _meta;
};

class TMethod {
 public:
  using Invoker = std::function<TValue(TObject&, std::span<const TValue>)>;
  TMethod(std::string name, size_t arity, const TTypeId* owner, Invoker invoke)
      : _name(std::move(name)), _arity(arity), _owner(owner), _invoke(std::move(invoke)) {}
  const std::string& Name() const { return _name; }
  size_t Arity() const { return _arity; }
  const TTypeId& Owner() const { return *_owner; }
  // Calls the method; throws TTypeError on a wrong argument count or object.
  TValue Invoke(TObject& obj, std::span<const TValue> args) const;
  // For the crash symbol table: the code's entry address (0 for a virtual
  // method, whose code depends on the object) and one tag per parameter
  // ("i" int, "l" 64-bit, "f" float, "d" double, "s" text, "o" object).
  uintptr_t CodeAddress() const { return _code; }
  const std::string& ParamTags() const { return _params; }
  void SetSymbolInfo(uintptr_t code, std::string params) { _code = code; _params = std::move(params); }

 private:
  std::string _name;
  size_t _arity;
  const TTypeId* _owner;
  Invoker _invoke;
  uintptr_t _code = 0;
  std::string _params;
};

class TTypeId {
 public:
  using Factory = ObjectRef (*)();

  const std::string& Name() const { return _name; }
  const TTypeId* Base() const { return _base; }
  // A new object of this class; null when the class is abstract or has no
  // default constructor.
  ObjectRef Create() const { return _factory ? _factory() : nullptr; }
  bool CanCreate() const { return _factory != nullptr; }
  // True when this class is cls or derives from it (an interval test).
  bool IsType(const TTypeId& cls) const;

  // Fields in field order: the base class's first, then this class's own.
  const std::vector<const TField*>& Fields() const;
  const std::vector<std::unique_ptr<TField>>& OwnFields() const { return _ownFields; }
  // Field by name without regard to case; a field of this class hides a
  // base-class field of the same name. Null when absent.
  const TField* FindField(std::string_view name) const;
  // Method by name without regard to case, searching base classes too.
  const TMethod* FindMethod(std::string_view name) const;
  const std::vector<std::unique_ptr<TMethod>>& OwnMethods() const { return _ownMethods; }
  // Every registered class that derives from this one, not this one itself.
  std::vector<const TTypeId*> DerivedTypes() const;

  // Class by name without regard to case; null when unknown.
  static const TTypeId* ForName(std::string_view name);
  // Every registered class, in registration order.
  static std::vector<const TTypeId*> AllTypes();

  // Registration, used by the RF_REGISTER macro.
  TTypeId(std::string name, const TTypeId* base, Factory factory);
  TField& AddField(std::unique_ptr<TField> field);
  TMethod& AddMethod(std::unique_ptr<TMethod> method);
  static void Publish(TTypeId* type);

 private:
  struct Index;
  std::string _name;
  const TTypeId* _base;
  Factory _factory;
  std::vector<std::unique_ptr<TField>> _ownFields;
  std::vector<std::unique_ptr<TMethod>> _ownMethods;
  mutable std::vector<const TField*> _allFields;
  mutable bool _fieldsBuilt = false;
  mutable std::unique_ptr<Index> _index;
  mutable uint32_t _first = 0, _last = 0;  // pre-order interval of the class tree
  friend struct TypeRegistryImpl;
};

namespace detail {

template <class T> struct IsSharedPtr : std::false_type { using Element = void; };
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type { using Element = T; };
template <class T> struct IsWeakPtr : std::false_type { using Element = void; };
template <class T> struct IsWeakPtr<std::weak_ptr<T>> : std::true_type { using Element = T; };

template <class T>
constexpr FieldType FieldTypeOf() {
  if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t> || std::is_same_v<T, bool>) return FieldType::Byte;
  else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t>) return FieldType::Short;
  else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_enum_v<T>) return FieldType::Int;
  else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) return FieldType::Long;
  else if constexpr (std::is_same_v<T, float>) return FieldType::Float;
  else if constexpr (std::is_same_v<T, double>) return FieldType::Double;
  else if constexpr (std::is_same_v<T, std::string>) return FieldType::String;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return FieldType::StringList;
  else if constexpr (IsSharedPtr<T>::value || IsWeakPtr<T>::value) return FieldType::Object;
  else return FieldType::Other;
}

template <class T>
const TTypeId& ObjectTypeOf() {
  if constexpr (IsSharedPtr<T>::value) return IsSharedPtr<T>::Element::StaticType();
  else return IsWeakPtr<T>::Element::StaticType();
}

template <class C, class T>
struct MemberAccess final : FieldAccess {
  explicit MemberAccess(T C::*member) : _member(member) {}
  T C::*_member;

  const T& Ref(const TObject& o) const { return static_cast<const C&>(o).*_member; }
  T& Ref(TObject& o) const { return static_cast<C&>(o).*_member; }
  void* Address(TObject& o) const override { return &Ref(o); }

  TValue Get(const TObject& o) const override {
    constexpr FieldType ft = FieldTypeOf<T>();
    const T& v = Ref(o);
    if constexpr (ft <= FieldType::Long) return static_cast<int64_t>(v);
    else if constexpr (ft == FieldType::Float || ft == FieldType::Double) return static_cast<double>(v);
    else if constexpr (ft == FieldType::String) return v;
    else if constexpr (IsSharedPtr<T>::value) return ObjectRef(v);
    else if constexpr (IsWeakPtr<T>::value) return ObjectRef(v.lock());
    else return TValue{};
  }

  void Set(TObject& o, const TValue& value) const override {
    constexpr FieldType ft = FieldTypeOf<T>();
    T& v = Ref(o);
    if constexpr (ft <= FieldType::Long) v = static_cast<T>(ValueToLong(value));
    else if constexpr (ft == FieldType::Float || ft == FieldType::Double) v = static_cast<T>(ValueToDouble(value));
    else if constexpr (ft == FieldType::String) v = ValueToText(value);
    else if constexpr (ft == FieldType::StringList) v.push_back(ValueToText(value));
    else if constexpr (IsSharedPtr<T>::value || IsWeakPtr<T>::value) {
      using E = std::conditional_t<IsSharedPtr<T>::value, typename IsSharedPtr<T>::Element, typename IsWeakPtr<T>::Element>;
      ObjectRef obj = ValueToObject(value);
      if (obj && !obj->IsA(E::StaticType())) throw TTypeError("object of class " + obj->GetType().Name() + " does not fit a field of class " + E::StaticType().Name());
      v = std::static_pointer_cast<E>(obj);
    } else {
      throw TTypeError("field type cannot be set from a value");
    }
  }

  std::vector<std::string>* List(TObject& o) const override {
    if constexpr (std::is_same_v<T, std::vector<std::string>>) return &Ref(o);
    else return nullptr;
  }
};

// Converts a TValue into a method argument type.
template <class A>
decltype(auto) FromValue(const TValue& v) {
  using D = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<D, TValue>) return v;
  else if constexpr (std::is_same_v<D, bool>) return ValueToLong(v) != 0;
  else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) return static_cast<D>(ValueToLong(v));
  else if constexpr (std::is_floating_point_v<D>) return static_cast<D>(ValueToDouble(v));
  else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) return ValueToText(v);
  else if constexpr (IsSharedPtr<D>::value) {
    using E = typename IsSharedPtr<D>::Element;
    ObjectRef o = ValueToObject(v);
    if (o && !o->IsA(E::StaticType())) throw TTypeError("argument of class " + o->GetType().Name() + " where " + E::StaticType().Name() + " is expected");
    return std::static_pointer_cast<E>(o);
  } else {
    static_assert(sizeof(D) == 0, "method argument type not supported by the registry");
  }
}

template <class R>
TValue ToValue(R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, TValue>) return r;
  else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) return static_cast<int64_t>(r);
  else if constexpr (std::is_floating_point_v<D>) return static_cast<double>(r);
  else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> || std::is_same_v<D, const char*>) return std::string(r);
  else if constexpr (IsSharedPtr<D>::value) return ObjectRef(r);
  else static_assert(sizeof(D) == 0, "method result type not supported by the registry");
}

// Crash-trace tag of a parameter type; 0 for types that get none.
template <class A>
constexpr char ParamTag() {
  using D = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<D, float>) return 'f';
  else if constexpr (std::is_same_v<D, double>) return 'd';
  else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) return sizeof(D) > 4 ? 'l' : 'i';
  else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> || std::is_same_v<D, const char*>) return 's';
  else if constexpr (std::is_same_v<D, ObjectRef> || std::is_same_v<D, TValue>) return 'o';
  else return 0;
}

template <class... A>
std::string ParamTags() {
  std::string tags;
  ((ParamTag<A>() ? void(tags += ParamTag<A>()) : void()), ...);
  return tags;
}

// Entry address of a non-virtual member function; 0 for a virtual one. In
// the Itanium C++ ABI on x86 a member pointer's first word is the code
// address, or one plus a table offset when the function is virtual.
template <class F>
uintptr_t MemberCodeAddress(F fn) {
#if defined(__x86_64__) || defined(__i386__)
  static_assert(sizeof(F) == 2 * sizeof(uintptr_t));
  uintptr_t words[2];
  __builtin_memcpy(words, &fn, sizeof words);
  return (words[0] & 1) ? 0 : words[0];
#else
  return 0;
#endif
}

template <class C, class R, class... A, size_t... I>
TValue CallMember(R (C::*fn)(A...), C& obj, std::span<const TValue> args, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    (obj.*fn)(FromValue<A>(args[I])...);
    return TValue{};
  } else {
    return ToValue((obj.*fn)(FromValue<A>(args[I])...));
  }
}

}  // namespace detail

// Collects a class's fields and methods during registration.
template <class C>
class TTypeBuilder {
 public:
  explicit TTypeBuilder(TTypeId& type) : _type(type) {}

  template <class T>
  TField& Field(std::string name, T C::*member) {
    constexpr FieldType ft = detail::FieldTypeOf<T>();
    const TTypeId& (*objectType)() = nullptr;
    if constexpr (ft == FieldType::Object) objectType = &detail::ObjectTypeOf<T>;
    return _type.AddField(std::make_unique<TField>(std::move(name), ft, &_type, objectType,
                                                   std::make_unique<detail::MemberAccess<C, T>>(member)));
  }

  template <class R, class... A>
  TMethod& Method(std::string name, R (C::*fn)(A...)) {
    auto invoke = [fn](TObject& o, std::span<const TValue> args) -> TValue {
      return detail::CallMember(fn, static_cast<C&>(o), args, std::index_sequence_for<A...>{});
    };
    TMethod& m = _type.AddMethod(std::make_unique<TMethod>(std::move(name), sizeof...(A), &_type, invoke));
    m.SetSymbolInfo(detail::MemberCodeAddress(fn), detail::ParamTags<A...>());
    return m;
  }

  TTypeId& Type() { return _type; }

 private:
  TTypeId& _type;
};

namespace detail {
template <class C>
ObjectRef MakeObject() {
  return NewObject<C>();
}

template <class C>
TTypeId& RegisterType(const char* name, void (*describe)(TTypeBuilder<C>&)) {
  TTypeId::Factory factory = nullptr;
  if constexpr (!std::is_abstract_v<C> && std::is_default_constructible_v<C>) factory = &MakeObject<C>;
  const TTypeId* base = nullptr;
  if constexpr (!std::is_same_v<C, TObject>) base = &C::Super::StaticType();
  auto* type = new TTypeId(name, base, factory);  // lives for the process
  TTypeBuilder<C> builder(*type);
  describe(builder);
  TTypeId::Publish(type);
  return *type;
}
}  // namespace detail

// Declares a registered class inside its body.
#define RF_CLASS(Class, Base)                                          \
 public:                                                               \
  using Super = Base;                                                  \
  static const ::TTypeId& StaticType();                                \
  const ::TTypeId& GetType() const override { return StaticType(); }   \
                                                                       \
 private:

// Registers a class in its .cpp under its own name; the block that follows
// describes its fields and methods through the builder `t`.
#define RF_REGISTER(Class) RF_REGISTER_AS(Class, #Class)
#define RF_REGISTER_AS(Class, Name)                                                              \
  static void RfDescribe_##Class(::TTypeBuilder<Class>& t);                                     \
  const ::TTypeId& Class::StaticType() {                                                         \
    static const ::TTypeId& type = ::detail::RegisterType<Class>(Name, &RfDescribe_##Class);     \
    return type;                                                                                 \
  }                                                                                              \
  [[maybe_unused]] static const ::TTypeId& RfRegistrar_##Class = Class::StaticType();            \
  static void RfDescribe_##Class([[maybe_unused]] ::TTypeBuilder<Class>& t)
