/*
 * Pins down the script value type without running a script: its conversions, in-place coercions,
 * equality and copying, then the names and printed form of instructions. Values are mostly built
 * through the Create functions and read back through the To functions or straight from their
 * fields. Each test builds its own values, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script/Instruction.h"
#include "script/RuntimeValue.h"
#include "script/Symbol.h"

namespace {

using V = TRuntimeValue;

// A default-constructed value is a float zero, not null; only Clear gives the Null type.
TEST(RuntimeValue, FreshAndClearedValues) {
  V fresh;
  EXPECT_EQ(fresh.DataType, TDataType::Float);
  EXPECT_EQ(fresh.ToFloat(), 0.0);
  EXPECT_EQ(fresh.ToString(), "0.0000000000000000");

  auto v = V::CreateRealString("abc");
  // Object and register are filled in on a text value so that Clear has to reset fields the
  // current type does not use.
  v->ObjectValue = std::make_shared<V>();
  v->Register = 3;
  v->Clear();
  EXPECT_EQ(v->DataType, TDataType::Null);
  EXPECT_EQ(v->ToString(), "null");
  EXPECT_EQ(v->ToInt(), 0);
  EXPECT_EQ(v->ToFloat(), 0.0);
  EXPECT_EQ(v->ToObject(), nullptr);
  EXPECT_TRUE(v->StringValue.empty());
  EXPECT_EQ(v->ObjectValue, nullptr);
  EXPECT_EQ(v->Register, 0);
}

struct TConversionCase {
  TRuntimeValuePtr Value;
  double Float;
  int32_t Int;
  const char* Text;
};

TEST(RuntimeValue, ConversionsByType) {
  ObjectRef obj = std::make_shared<V>();
  // Text is read separately for each target type. "1e39" overflows single precision to infinity as
  // a float, while the integer reading stops at the "e" and gives 1. "$1F" and "%101" count as
  // hexadecimal and binary for integers only. Floats print with 17 significant digits, hence
  // 0.10000000000000001.
  const TConversionCase cases[] = {
      {V::CreateFloat(5.0), 5.0, 5, "5.0000000000000000"},
      {V::CreateFloat(0.1), 0.1, 0, "0.10000000000000001"},
      {V::CreateFloat(1e20), 1e20, INT32_MIN, "1.0000000000000000e+20"},
      {V::CreateFloat(-2.7), -2.7, -2, "-2.7000000000000002"},
      {V::CreateFloat(1.9), 1.9, 1, "1.8999999999999999"},
      {V::CreateInteger(-42), -42.0, -42, "-42"},
      {V::CreateObject(nullptr), 0.0, 0, "0"},
      {V::CreateObject(obj), 1.0, 1, "1"},
      // Text reads as a float through single precision.
      {V::CreateRealString("0.1"), 0.10000000149011612, 0, "0.1"},
      {V::CreateRealString("3.3"), 3.299999952316284, 3, "3.3"},
      {V::CreateRealString("  -1.5e2x"), -150.0, -1, "  -1.5e2x"},
      {V::CreateRealString("$1F"), 0.0, 31, "$1F"},
      {V::CreateRealString("%101"), 0.0, 5, "%101"},
      {V::CreateRealString("12abc"), 12.0, 12, "12abc"},
      {V::CreateRealString("abc"), 0.0, 0, "abc"},
      {V::CreateRealString("1e39"), std::numeric_limits<double>::infinity(), 1, "1e39"},
      {V::CreateRealString("4294967297"), 4294967296.0, 1, "4294967297"},  // int wraps to 32 bits
      {V::CreateStackIndex(4), 0.0, 0, "0"},
      {V::CreateRegister(2), 0.0, 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The comparison is exact on purpose: a tolerance would hide the single-precision step that
    // turns the text "0.1" into 0.10000000149011612.
    EXPECT_EQ(c.Value->ToFloat(), c.Float);
    EXPECT_EQ(c.Value->ToInt(), c.Int);
    EXPECT_EQ(c.Value->ToString(), c.Text);
  }
  EXPECT_EQ(V::CreateObject(obj)->ToObject(), obj);
  EXPECT_EQ(V::CreateInteger(1)->ToObject(), nullptr);
}

TEST(RuntimeValue, FloatToIntTruncatesAndNeverOverflows) {
  EXPECT_EQ(TruncateToInt(1.9), 1);
  EXPECT_EQ(TruncateToInt(-1.9), -1);
  // The fraction goes before the range matters: 2147483647.9 exceeds the largest integer yet still
  // gives 2147483647. What remains out of range, and NaN, gives INT32_MIN.
  EXPECT_EQ(TruncateToInt(2147483647.9), 2147483647);
  EXPECT_EQ(TruncateToInt(-2147483648.9), INT32_MIN);
  EXPECT_EQ(TruncateToInt(3e9), INT32_MIN);
  EXPECT_EQ(TruncateToInt(std::nan("")), INT32_MIN);
  EXPECT_EQ(RoundToSingle(1e300), std::numeric_limits<double>::infinity());
  EXPECT_EQ(RoundToSingle(-1e300), -std::numeric_limits<double>::infinity());
}

// Each coercion starts from the previous result, so the order matters: "7.5" becomes 7.5, then 7,
// then "7", the fraction being lost at the integer step.
TEST(RuntimeValue, CoercionsChangeTheValueInPlace) {
  auto v = V::CreateRealString("7.5");
  v->CoerceToFloat();
  EXPECT_EQ(v->DataType, TDataType::Float);
  EXPECT_EQ(v->FloatValue, 7.5);
  v->CoerceToInt();
  EXPECT_EQ(v->DataType, TDataType::Int);
  EXPECT_EQ(v->IntegerValue, 7);
  v->CoerceToString();
  EXPECT_EQ(v->DataType, TDataType::String);
  EXPECT_EQ(v->StringValue, "7");
  // Text holds no object, so the result is an Object with an empty reference, not a Null value.
  v->CoerceToObject();
  EXPECT_EQ(v->DataType, TDataType::Object);
  EXPECT_EQ(v->ObjectValue, nullptr);
}

// This is stricter than the script's own ==, which finds the text "7" equal to 7.
TEST(RuntimeValue, EqualityNeedsTheSameType) {
  TFunctionSymbol a, b;
  EXPECT_FALSE(V::CreateInteger(1)->EqualTo(*V::CreateFloat(1.0)));
  EXPECT_TRUE(V::CreateInteger(1)->EqualTo(*V::CreateInteger(1)));
  EXPECT_TRUE(V::CreateRealString("a")->EqualTo(*V::CreateRealString("a")));
  EXPECT_FALSE(V::CreateRealString("a")->EqualTo(*V::CreateRealString("A")));
  // Symbols compare by address: a and b are both freshly constructed, yet differ.
  EXPECT_TRUE(V::CreateSymbol(&a)->EqualTo(*V::CreateSymbol(&a)));
  EXPECT_FALSE(V::CreateSymbol(&a)->EqualTo(*V::CreateSymbol(&b)));
  EXPECT_TRUE(V::CreateObject(nullptr)->EqualTo(*V::CreateObject(nullptr)));
  V n1, n2;
  n1.Clear();
  n2.Clear();
  EXPECT_TRUE(n1.EqualTo(n2));
  // Matching types and fields are not enough for a host call frame, which is unequal even to its
  // like.
  n1.DataType = n2.DataType = TDataType::HostCallFrame;
  EXPECT_FALSE(n1.EqualTo(n2));
}

TEST(RuntimeValue, CopyAndCloneTakeEveryField) {
  TJumpTargetSymbol label;
  auto v = V::CreateInstructionIndex(&label);
  v->InstructionIndex = 9;
  // An instruction index has no use for text; setting it shows that Clone copies fields whatever
  // the type.
  v->StringValue = "s";
  auto c = v->Clone();
  EXPECT_EQ(c->DataType, TDataType::InstructionIndex);
  EXPECT_EQ(c->JumpTargetSymbol, &label);
  EXPECT_EQ(c->InstructionIndex, 9);
  EXPECT_EQ(c->StringValue, "s");
  EXPECT_NE(c, v);
}

TEST(Instruction, NamesAndText) {
  EXPECT_EQ(TInstruction::OpCodeToString(24), "JMP_JE");
  EXPECT_EQ(TInstruction::OpCodeToString(0), "LOAD");
  EXPECT_EQ(TInstruction::OpCodeToString(48), "LOAD_INT");
  // Numbers without an instruction give UNKNOWN, whether between named ones like 12, just past
  // LOAD_INT or negative.
  EXPECT_EQ(TInstruction::OpCodeToString(12), "UNKNOWN");
  EXPECT_EQ(TInstruction::OpCodeToString(49), "UNKNOWN");
  EXPECT_EQ(TInstruction::OpCodeToString(-1), "UNKNOWN");

  TFunctionSymbol scope;
  // Create also appends the instruction to the scope's list, so callers must not add it again.
  auto in = TInstruction::Create(&scope, TOpCode::CALL, nullptr);
  in->File = "a.mc";
  in->Line = 12;
  in->Offset = 5;
  EXPECT_EQ(in->ToString(), "a.mc(12:5): CALL");
  ASSERT_EQ(scope.Instructions.size(), 1u);
  EXPECT_EQ(scope.Instructions[0], in);
  for (auto& op : in->Operands) EXPECT_EQ(op, nullptr);
}

}  // namespace
