/*
 * Exercises the type registry, through which classes are found, created, read, written and called
 * by name. Each class carries RF_CLASS in its body and lists its fields and methods in an
 * RF_REGISTER block, which the lookups then draw on. A small base class, a class derived from it
 * and an abstract class serve as the fixture. The last test walks all registered types in the
 * program, not just these, and checks that field values survive a trip through text.
 */
#include <gtest/gtest.h>

#include "platform/Object.h"
#include "platform/Text.h"

namespace {

// Add includes Port, so its result shows that a call by name reached this instance and not just
// the arguments.
class TRegBase : public TObject {
  RF_CLASS(TRegBase, TObject)
 public:
  int Port = 12345;
  std::string Name = "base";
  int Add(int a, int b) { return a + b + Port; }
};

class TRegDerived : public TRegBase {
  RF_CLASS(TRegDerived, TRegBase)
 public:
  float Speed = 1.5f;
  double Precise = 0.25;
  uint8_t Small = 7;
  int16_t Medium = -3;
  // Needs more than 32 bits.
  int64_t Big = 1ll << 40;
  std::vector<std::string> Keys;
  std::shared_ptr<TRegBase> Child;
  std::string Describe(std::string prefix) { return prefix + Name; }
};

class TRegAbstract : public TObject {
  RF_CLASS(TRegAbstract, TObject)
 public:
  virtual void Pure() = 0;
};

}  // namespace

RF_REGISTER(TRegBase) {
  // The Meta calls chain onto the field just added and attach key and value texts, which MetaData
  // reads back.
  t.Field("Port", &TRegBase::Port).Meta("name", "Game:Port").Meta("cmdline", "-port");
  t.Field("Name", &TRegBase::Name);
  t.Method("Add", &TRegBase::Add);
}

// Port and Name are not repeated here; they come from the base's registration.
RF_REGISTER(TRegDerived) {
  t.Field("Speed", &TRegDerived::Speed);
  t.Field("Precise", &TRegDerived::Precise);
  t.Field("Small", &TRegDerived::Small);
  t.Field("Medium", &TRegDerived::Medium);
  t.Field("Big", &TRegDerived::Big);
  t.Field("Keys", &TRegDerived::Keys);
  t.Field("Child", &TRegDerived::Child);
  t.Method("Describe", &TRegDerived::Describe);
}

RF_REGISTER(TRegAbstract) {}

TEST(TypeRegistry, FindsClassesByNameWithoutCase) {
  EXPECT_EQ(TTypeId::ForName("tregderived"), &TRegDerived::StaticType());
  // TObject is found without its leading T.
  EXPECT_EQ(TTypeId::ForName("OBJECT"), &TObject::StaticType());
  EXPECT_EQ(TTypeId::ForName("TNoSuchClass"), nullptr);
}

TEST(TypeRegistry, FieldOrderPutsBaseFirst) {
  const auto& fields = TRegDerived::StaticType().Fields();
  std::vector<std::string> names;
  for (auto* f : fields) names.push_back(f->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Port", "Name", "Speed", "Precise", "Small", "Medium", "Big", "Keys", "Child"}));
  EXPECT_EQ(TRegDerived::StaticType().FindField("port")->MetaData("cmdline"), "-port");
  // An absent key gives empty text, not an error.
  EXPECT_EQ(TRegDerived::StaticType().FindField("port")->MetaData("absent"), "");
}

TEST(TypeRegistry, DerivationIsAnIntervalTest) {
  EXPECT_TRUE(TRegDerived::StaticType().IsType(TRegBase::StaticType()));
  EXPECT_TRUE(TRegDerived::StaticType().IsType(TObject::StaticType()));
  EXPECT_FALSE(TRegBase::StaticType().IsType(TRegDerived::StaticType()));
  EXPECT_FALSE(TRegAbstract::StaticType().IsType(TRegBase::StaticType()));
  auto derived = TRegBase::StaticType().DerivedTypes();
  // The type itself is left out of the list, so one subclass means one entry.
  EXPECT_EQ(derived.size(), 1u);
  EXPECT_EQ(derived[0], &TRegDerived::StaticType());
}

TEST(TypeRegistry, FieldsGetAndSetAsValuesAndText) {
  ObjectRef o = TTypeId::ForName("TRegDerived")->Create();
  ASSERT_TRUE(o);
  const TTypeId& t = o->GetType();
  // A leading $ marks hexadecimal, so $10 is 16.
  t.FindField("Port")->SetText(*o, "$10");
  EXPECT_EQ(t.FindField("Port")->GetLong(*o), 16);
  // Reading stops at the first character that cannot belong to the number, and the value prints
  // with eight decimals.
  t.FindField("Speed")->SetText(*o, "2.5xyz");
  EXPECT_EQ(t.FindField("Speed")->GetText(*o), "2.50000000");
  // SetText on a string list appends: the second call adds b and does not replace a.
  t.FindField("Keys")->SetText(*o, "a");
  t.FindField("Keys")->SetText(*o, "b");
  EXPECT_EQ(t.FindField("Keys")->GetText(*o), "a,b");
  // 300 does not fit in a uint8_t and keeps its low eight bits, 44; it is neither clamped nor
  // refused.
  t.FindField("Small")->Set(*o, int64_t{300});
  EXPECT_EQ(t.FindField("Small")->GetLong(*o), 300 % 256);
  auto child = std::make_shared<TRegBase>();
  t.FindField("Child")->Set(*o, ObjectRef(child));
  EXPECT_EQ(t.FindField("Child")->GetObject(*o), child);
  EXPECT_EQ(t.FindField("Child")->ObjectType(), &TRegBase::StaticType());
}

TEST(TypeRegistry, MisuseIsRefused) {
  auto base = std::make_shared<TRegBase>();
  auto derivedField = TRegDerived::StaticType().FindField("Speed");
  // Speed lies outside a plain TRegBase object, so the owner's type is checked before the read.
  EXPECT_THROW(derivedField->Get(*base), TTypeError);
  auto o = std::make_shared<TRegDerived>();
  auto abstract = TRegAbstract::StaticType().Create();
  EXPECT_EQ(abstract, nullptr);
  EXPECT_THROW(TRegDerived::StaticType().FindField("Child")->Set(*o, ObjectRef(std::make_shared<TObject>())), TTypeError);
}

TEST(TypeRegistry, MethodsAreCallableByName) {
  auto o = std::make_shared<TRegDerived>();
  const TMethod* add = o->GetType().FindMethod("ADD");
  ASSERT_TRUE(add);
  // Arguments are converted to the parameter types: the text "2" becomes 2, and 1 + 2 + 12345 =
  // 12348.
  TValue args[] = {int64_t{1}, std::string("2")};
  EXPECT_EQ(ValueToLong(add->Invoke(*o, args)), 12348);
  TValue one[] = {std::string("x:")};
  EXPECT_EQ(ValueToText(o->GetType().FindMethod("describe")->Invoke(*o, one)), "x:base");
  EXPECT_THROW(add->Invoke(*o, one), TTypeError);
}

// Every registered class that can be created round-trips every field it can
// hold as text.
TEST(TypeRegistry, EveryRegisteredClassCreatesAndRoundTripsItsFields) {
  for (const TTypeId* type : TTypeId::AllTypes()) {
    if (!type->CanCreate()) continue;
    ObjectRef a = type->Create();
    ASSERT_TRUE(a) << type->Name();
    EXPECT_EQ(&a->GetType(), type);
    ObjectRef b = type->Create();
    for (const TField* f : type->Fields()) {
      if (f->Type() == FieldType::Object || f->Type() == FieldType::Other) continue;
      // SetText would add to a list instead of replacing it, so lists are copied whole.
      if (f->Type() == FieldType::StringList) {
        *f->GetList(*b) = *f->GetList(*a);
        EXPECT_EQ(f->GetText(*a), f->GetText(*b));
        continue;
      }
      f->SetText(*b, f->GetText(*a));
      // The comparison is between texts, so a floating-point field has to agree just in its
      // printed digits.
      EXPECT_EQ(f->GetText(*a), f->GetText(*b)) << type->Name() << "." << f->Name();
    }
  }
}
