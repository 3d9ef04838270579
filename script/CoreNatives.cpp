// Core natives: lists, maths (angles in degrees), text, conversion, random
// numbers, time, delayed calls and pauses, and class names of objects.
#include <string.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "script/Natives.h"
#include "script/ScriptList.h"

namespace {

// Radians times DEG give degrees and degrees times RAD give radians. The inverse functions scale
// their result and the direct ones their argument, so ASin(1) is pi/2 * DEG = 90.
constexpr double DEG = 180.0 / std::numbers::pi;
constexpr double RAD = std::numbers::pi / 180.0;

// The list argument, without taking a count on it: the argument's slot holds
// the list for the whole run of the native.
[[gnu::always_inline]] inline TScriptList* ListArg(TScriptThread& t, int i) {
  const TRuntimeValue& v = t.GetParameter(i);
  // An argument that is no object and an object for which ScriptListOf gives null both end in the
  // same null-parameter error, so callers use the result without a test of their own.
  TScriptList* list = v.DataType == TDataType::Object ? ScriptListOf(v.ObjectValue.get()) : nullptr;
  if (!list) t.ThrowNullParameterError(i);
  return list;
}

// Work units (TScriptThread::Work) of one list item moved or looked at,
// beside the bytes of texts.
constexpr size_t ITEM_WORK = sizeof(TScriptItem);

// The element equal to the value (same type and content), or end. A text
// of the same length is compared character by character: that is counted.
auto FindEqual(TScriptThread& t, TScriptList& list, const TRuntimeValue& v) {
  // Zero for a value that is no text and for an empty text alike; the charge below is then the
  // fixed item cost alone. A five-character text adds 5 units only for items whose text is also
  // five long.
  const size_t text = v.DataType == TDataType::String ? v.StringValue.size() : 0;
  return std::find_if(list.Items.begin(), list.Items.end(), [&](const TScriptItem& e) {
    t.Work(ITEM_WORK + (text && e.TextSize() == text ? text : 0));
    return e.EqualTo(v);
  });
}

// Counts a pass over every item of a list.
void WorkOver(TScriptThread& t, const TScriptList& list) { t.Work(list.Items.size() * ITEM_WORK); }

// Where find occurs in text from position at on, or npos. Linear in the
// text's length whatever the two hold, and searched in windows so that a
// long search is counted as it goes (a search costs about four copies).
size_t FindText(TScriptThread& t, std::string_view text, std::string_view find, size_t at) {
  // A start behind the end finds nothing, and the test keeps text.size() - at from wrapping. A
  // start equal to the size passes, so an empty find still matches there.
  if (at > text.size()) return std::string_view::npos;
  if (find.empty()) return at;
  // A short first look: Replace finds its hits one after another.
  size_t window = std::max<size_t>(4096, find.size());
  while (at + find.size() <= text.size()) {
    // The span reaches find.size() - 1 past the window, so a hit that starts on the window's last
    // character is seen whole. With a window of 4096 and a find of 3, the span is 4098 and covers
    // starts 0 to 4095; the next window begins at 4096, so no start is skipped or tried twice.
    const size_t span = std::min(text.size() - at, window + find.size() - 1);
    // The whole span is charged before the search, even if the hit lies at its beginning. With a
    // large first window, many close hits would each pay for far more text than they pass.
    t.Work(4 * span);
    if (const void* hit = memmem(text.data() + at, span, find.data(), find.size()))
      return static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    at += window;
    // After the first miss the text is searched in steps of 262144, or of the find's length if
    // that is longer.
    window = std::max<size_t>(size_t(1) << 18, find.size());
  }
  return std::string_view::npos;
}

void ReturnNull(TScriptThread& t) { t.SetReturnValueObject(nullptr); }

// Items one list may hold: a script that keeps adding meets a script error
// long before the machine runs out of memory.
constexpr size_t MAX_LIST_ITEMS = size_t(1) << 20;

TScriptList* GrowableList(TScriptThread& t) {
  TScriptList* list = ListArg(t, 0);
  // Tested before the list grows: a list of 1048575 items takes one more, one of 1048576 raises
  // the error.
  if (list->Items.size() >= MAX_LIST_ITEMS) t.Error("A list may hold at most " + std::to_string(MAX_LIST_ITEMS) + " items.");
  list->Reserve(std::min(list->Items.size() + 1, MAX_LIST_ITEMS));
  return list;
}

// --- Lists ---

int sf_CreateList(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueObject(std::make_shared<TScriptList>());
  return 0;
}

int sf_ListAddLast(TScriptThread& t) {
  t.CheckParameterCount(2);
  // The object expression is evaluated before the arguments, so the null and size checks of
  // GrowableList come before the value is read.
  GrowableList(t)->Items.emplace_back(t.GetParameter(1));
  return 0;
}

int sf_ListAddFirst(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto list = GrowableList(t);
  WorkOver(t, *list);  // every item moves up
  list->Items.insert(list->Items.begin(), t.GetParameter(1));
  return 0;
}

int sf_ClearList(TScriptThread& t) {
  t.CheckParameterCount(1);
  TScriptList* list = ListArg(t, 0);
  // Charged while the items are still there; after clear() the size, and so the charge, would be
  // zero.
  WorkOver(t, *list);
  list->Items.clear();
  return 0;
}

int sf_CountList(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(static_cast<int32_t>(ListArg(t, 0)->Items.size()));
  return 0;
}

int sf_ListContains(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto list = ListArg(t, 0);
  t.SetReturnValueInteger(FindEqual(t, *list, t.GetParameter(1)) != list->Items.end());
  return 0;
}

int sf_ListIsEmpty(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(ListArg(t, 0)->Items.empty());
  return 0;
}

int sf_ListRemove(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto list = ListArg(t, 0);
  auto it = FindEqual(t, *list, t.GetParameter(1));
  // Only the first equal item goes: removing 3 from 3, 5, 3 leaves 5, 3. A value that is not in
  // the list changes nothing and is no error.
  if (it != list->Items.end()) list->Items.erase(it);
  return 0;
}

int sf_ListLast(TScriptThread& t) {
  t.CheckParameterCount(1);
  auto list = ListArg(t, 0);
  // An empty list gives a null object instead of an error, unlike ListAtIndex, which throws.
  if (list->Items.empty()) ReturnNull(t);
  else t.SetReturnValue(list->Items.back().Value());
  return 0;
}

int sf_ListFirst(TScriptThread& t) {
  t.CheckParameterCount(1);
  auto list = ListArg(t, 0);
  if (list->Items.empty()) ReturnNull(t);
  else t.SetReturnValue(list->Items.front().Value());
  return 0;
}

int sf_ListAtIndex(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto list = ListArg(t, 0);
  const int32_t i = t.GetParameterInteger(1);
  // Indexes are 0-based here, while text positions are 1-based. Negative values are refused before
  // the cast to an unsigned type, and an empty list refuses every index.
  if (i < 0 || static_cast<size_t>(i) >= list->Items.size()) throw std::out_of_range("List index out of range");
  // Straight into the result, as the list loop loads an element: no value
  // made and copied per call (loops over entities ask for every one).
  TRuntimeValue& r = t.Register(REGISTER_RETURN);
  // The register may still hold the text of an earlier result; it is dropped first so that it
  // cannot linger beside a value of another type.
  r.StringValue.clear();
  list->Items[static_cast<size_t>(i)].CopyTo(r);
  return 0;
}

int sf_ListIndexOf(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto list = ListArg(t, 0);
  auto it = FindEqual(t, *list, t.GetParameter(1));
  // The result is the 0-based place of the first equal item, or -1 for none: looking for 9 in 7,
  // 9, 9 gives 1.
  t.SetReturnValueInteger(it == list->Items.end() ? -1 : static_cast<int32_t>(it - list->Items.begin()));
  return 0;
}

int sf_ListCopy(TScriptThread& t) {
  t.CheckParameterCount(1);
  auto list = ListArg(t, 0);
  WorkOver(t, *list);
  auto copy = std::make_shared<TScriptList>();
  copy->Reserve(list->Items.size());
  // The new list gets its own sequence of items, so adding to or removing from one list later does
  // not change the other.
  copy->Items = list->Items;
  // Settle follows wherever Items is replaced as a whole, here and in SwapLists; keep the pair
  // together.
  copy->Settle();
  t.SetReturnValueObject(copy);
  return 0;
}

int sf_SwapLists(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto a = ListArg(t, 0);
  auto b = ListArg(t, 1);
  // The contents change places, not the list objects: every variable that refers to the first list
  // now sees the items of the second, and the reverse.
  a->Items.swap(b->Items);
  a->Settle();
  b->Settle();
  return 0;
}

int sf_ReverseList(TScriptThread& t) {
  t.CheckParameterCount(1);
  auto list = ListArg(t, 0);
  WorkOver(t, *list);
  // Reversed in place, so every holder of this list sees the new order; a script that needs the
  // old one must call ListCopy first.
  std::reverse(list->Items.begin(), list->Items.end());
  return 0;
}

// --- Maths and conversion ---

template <double (*F)(double)>
int FloatFunction(TScriptThread& t) {
  // F is a template argument, so each maths function becomes a native of its own with the plain
  // signature that the table below takes.
  t.CheckParameterCount(1);
  t.SetReturnValueFloat(F(t.GetParameterFloat(0)));
  return 0;
}

// The standard functions are overloaded; these wrappers give FloatFunction one double-to-double
// function each and a place for the degree conversion.
double AbsOf(double x) { return std::fabs(x); }
// Nothing checks the range: an argument outside -1 to 1 gives NaN, which is passed on as the
// result. ASinDeg behaves the same.
double ACosDeg(double x) { return std::acos(x) * DEG; }
double ASinDeg(double x) { return std::asin(x) * DEG; }
double ATanDeg(double x) { return std::atan(x) * DEG; }
double CosDeg(double x) { return std::cos(x * RAD); }
double SinDeg(double x) { return std::sin(x * RAD); }
double TanDeg(double x) { return std::tan(x * RAD); }
double CoshOf(double x) { return std::cosh(x); }
double SinhOf(double x) { return std::sinh(x); }
double TanhOf(double x) { return std::tanh(x); }
double ExpOf(double x) { return std::exp(x); }
// Natural logarithm; 0 gives minus infinity and a negative argument NaN, without a script error.
double LogOf(double x) { return std::log(x); }
double Log10Of(double x) { return std::log10(x); }
// This is the square root, not the square: 9 gives 3, and a negative argument gives NaN.
double SqrOf(double x) { return std::sqrt(x); }

int sf_Bin(TScriptThread& t) {
  t.CheckParameterCount(1);
  // The unsigned form keeps the bit pattern of a negative number, so -1 comes out as 32 ones.
  const uint32_t v = static_cast<uint32_t>(t.GetParameterInteger(0));
  std::string s(32, '0');
  // Bit 31 goes to the first character and bit 0 to the last. The text is always 32 long: 5 gives
  // 29 zeros and then 101.
  for (int i = 0; i < 32; ++i)
    if (v & (1u << (31 - i))) s[static_cast<size_t>(i)] = '1';
  t.SetReturnValueString(std::move(s));
  return 0;
}

int sf_Hex(TScriptThread& t) {
  t.CheckParameterCount(1);
  const uint32_t v = static_cast<uint32_t>(t.GetParameterInteger(0));
  static const char digits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  // Each step takes four bits, from shift 28 down to 0, so the text always has eight digits: 255
  // gives 000000FF and -1 gives FFFFFFFF.
  for (int i = 0; i < 8; ++i) s[static_cast<size_t>(i)] = digits[(v >> (28 - 4 * i)) & 15];
  t.SetReturnValueString(std::move(s));
  return 0;
}

int sf_ATan2(TScriptThread& t) {
  t.CheckParameterCount(2);
  // The first parameter is y and the second x, so (1, 0) gives 90. The result lies between -180
  // and 180.
  t.SetReturnValueFloat(std::atan2(t.GetParameterFloat(0), t.GetParameterFloat(1)) * DEG);
  return 0;
}

int sf_Ceil(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(TruncateToInt(std::ceil(t.GetParameterFloat(0))));
  return 0;
}

int sf_Floor(TScriptThread& t) {
  t.CheckParameterCount(1);
  // Rounding down comes before the cut to an integer, which matters below zero: -1.5 gives -2,
  // where cutting alone would give -1.
  t.SetReturnValueInteger(TruncateToInt(std::floor(t.GetParameterFloat(0))));
  return 0;
}

int sf_Min(TScriptThread& t) {
  t.CheckParameterCount(2);
  // Both values are read as floats and the result is a float, even when the script passes two
  // integers. Max does the same.
  t.SetReturnValueFloat(std::min(t.GetParameterFloat(0), t.GetParameterFloat(1)));
  return 0;
}

int sf_Max(TScriptThread& t) {
  t.CheckParameterCount(2);
  t.SetReturnValueFloat(std::max(t.GetParameterFloat(0), t.GetParameterFloat(1)));
  return 0;
}

int sf_Int(TScriptThread& t) {
  t.CheckParameterCount(1);
  // The getter does the conversion; the native only stores its result under the new type. Float
  // and String work the same way.
  t.SetReturnValueInteger(t.GetParameterInteger(0));
  return 0;
}

int sf_Float(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueFloat(t.GetParameterFloat(0));
  return 0;
}

int sf_String(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueString(t.GetParameterString(0));
  return 0;
}

int sf_Rand(TScriptThread& t) {
  t.CheckParameterCount(2);
  t.SetReturnValueInteger(Rand(t.GetParameterInteger(0), t.GetParameterInteger(1)));
  return 0;
}

int sf_Rnd(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueFloat(Rnd(0.0, t.GetParameterFloat(0)));
  return 0;
}

int sf_RndSeed(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueInteger(RndSeed());
  return 0;
}

int sf_SeedRnd(TScriptThread& t) {
  t.CheckParameterCount(1);
  SeedRnd(t.GetParameterInteger(0));
  return 0;
}

// --- Text (positions 1-based) ---

int sf_Instr(TScriptThread& t) {
  t.CheckParameterCount(3);
  const std::string text = t.GetParameterString(0), find = t.GetParameterString(1);
  // A start below 1 counts as 1, which also keeps start - 1 from turning negative before the
  // unsigned cast.
  const int32_t start = std::max(1, t.GetParameterInteger(2));
  const size_t at = FindText(t, text, find, static_cast<size_t>(start - 1));
  // The position is returned as text, with "0" for no match. For "banana", "an" and start 3, the
  // search begins at offset 2, hits at offset 3 and returns "4".
  t.SetReturnValueString(at == std::string::npos ? "0" : std::to_string(at + 1));
  return 0;
}

int sf_Lset(TScriptThread& t) {
  t.CheckParameterCount(2);
  std::string s = t.GetParameterString(0);
  const size_t n = static_cast<size_t>(std::max(0, t.GetParameterInteger(1)));
  // The wanted length is checked and charged before the text is resized, so the cost is known
  // before the memory is taken.
  TVirtualMachine::CheckTextLength(t, n);
  t.Work(n);
  // resize both pads and cuts: for a length of 4, "ab" gains two spaces behind it and "abcdef"
  // becomes "abcd".
  s.resize(n, ' ');
  t.SetReturnValueString(std::move(s));
  return 0;
}

int sf_Rset(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string s = t.GetParameterString(0);
  const size_t n = static_cast<size_t>(std::max(0, t.GetParameterInteger(1)));
  TVirtualMachine::CheckTextLength(t, n);
  t.Work(n);
  // Pads in front or keeps the end: for a length of 4, "ab" gets two leading spaces and "abcdef"
  // becomes "cdef". The size test also keeps n - s.size() from wrapping.
  t.SetReturnValueString(s.size() >= n ? s.substr(s.size() - n) : std::string(n - s.size(), ' ') + s);
  return 0;
}

int sf_Left(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string s = t.GetParameterString(0);
  // A negative count gives an empty text, and substr stops at the end when the count is too large.
  t.SetReturnValueString(s.substr(0, static_cast<size_t>(std::max(0, t.GetParameterInteger(1)))));
  return 0;
}

int sf_Right(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string s = t.GetParameterString(0);
  // Limited to the text's length, because s.size() - n would otherwise wrap: asking for 5
  // characters of "abc" takes all 3.
  const size_t n = std::min(s.size(), static_cast<size_t>(std::max(0, t.GetParameterInteger(1))));
  t.SetReturnValueString(s.substr(s.size() - n));
  return 0;
}

int sf_Mid(TScriptThread& t) {
  t.CheckParameterCount(3);
  const std::string s = t.GetParameterString(0);
  // Held in 64 bits so that 1 - pos cannot overflow for the lowest 32-bit position.
  int64_t pos = t.GetParameterInteger(1), count = t.GetParameterInteger(2);
  if (pos < 1) {
    // Positions before the first character use up part of the count. For "abcdef", position -1 and
    // count 4, two are lost and "ab" is returned. A negative count is left as it is.
    if (count >= 0) count = std::max<int64_t>(0, count - (1 - pos));
    pos = 1;
  }
  // Tested before substr, which throws when the start lies behind the end.
  if (static_cast<size_t>(pos - 1) >= s.size()) {
    t.SetReturnValueString("");
    return 0;
  }
  // A negative count takes the rest of the text.
  t.SetReturnValueString(s.substr(static_cast<size_t>(pos - 1), count < 0 ? std::string::npos : static_cast<size_t>(count)));
  return 0;
}

int sf_Replace(TScriptThread& t) {
  t.CheckParameterCount(3);
  std::string s = t.GetParameterString(0);
  const std::string find = t.GetParameterString(1), with = t.GetParameterString(2);
  // An empty find leaves the text as it is. FindText would match it at the same position again and
  // again, and the loop would never advance.
  if (!find.empty()) {
    std::string out;
    size_t at = 0, hit;
    // The search runs over the source text, not the output, so inserted text is never replaced
    // again. Hits do not overlap: replacing "aa" with "b" in "aaa" gives "ba".
    while ((hit = FindText(t, s, find, at)) != std::string::npos) {
      out.append(s, at, hit - at);
      // Checked before every insertion, as a short text with many hits can grow far beyond its own
      // size.
      TVirtualMachine::CheckTextLength(t, out.size() + with.size());
      // The fixed part counts each hit even when nothing is copied for it, as with adjacent hits
      // and an empty replacement.
      t.Work(ITEM_WORK + hit - at + with.size());
      out += with;
      at = hit + find.size();
    }
    // Adds what follows the last hit; without a hit, at is still 0 and this is the whole text.
    out.append(s, at, std::string::npos);
    s = std::move(out);
  }
  t.SetReturnValueString(std::move(s));
  return 0;
}

int sf_Trim(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueString(Trim(t.GetParameterString(0)));
  return 0;
}

int sf_Lower(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueString(ToLower(t.GetParameterString(0)));
  return 0;
}

int sf_Upper(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueString(ToUpper(t.GetParameterString(0)));
  return 0;
}

// --- Time, delays and types ---

int sf_Millisecs(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueInteger(MilliSecs());
  return 0;
}

int sf_Timeout(TScriptThread& t) {
  t.CheckParameterCount(2);
  t.Timeout(t.GetParameterInteger(0), t.GetParameterString(1));
  return 0;
}

int sf_Sleep(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.Pause(t.GetParameterInteger(0));
  return 0;
}

int sf_GetType(TScriptThread& t) {
  t.CheckParameterCount(1);
  ObjectRef o = t.GetParameterObject(0);
  if (!o) t.ThrowNullParameterError(0);
  t.SetReturnValueString(o->GetType().Name());
  return 0;
}

int sf_IsType(TScriptThread& t) {
  t.CheckParameterCount(2);
  // Both read where they lie: scripts ask this of every entity of a list.
  const TRuntimeValue& o = t.GetParameter(0);
  if (o.DataType != TDataType::Object || !o.ObjectValue) t.ThrowNullParameterError(0);
  const std::string& type = o.ObjectValue->GetType().Name();
  const TRuntimeValue& name = t.GetParameter(1);
  // Compares the object's own type name, ignoring case; base types are not looked at. A name that
  // is already text is compared in place, and only other values go through the converting getter.
  t.SetReturnValueInteger(name.DataType == TDataType::String ? EqualsNoCase(type, name.StringValue.str())
                                                             : EqualsNoCase(type, t.GetParameterString(1)));
  return 0;
}

// Pairs the script's name for a native with its function. A new native must be entered in one of
// these tables to be registered and counted.
const TNativeEntry kCore[] = {
    {"CreateList", sf_CreateList}, {"ListAddLast", sf_ListAddLast}, {"ListAddFirst", sf_ListAddFirst},
    {"ClearList", sf_ClearList}, {"CountList", sf_CountList}, {"ListContains", sf_ListContains},
    {"ListIsEmpty", sf_ListIsEmpty}, {"ListRemove", sf_ListRemove}, {"ListLast", sf_ListLast},
    {"ListFirst", sf_ListFirst}, {"ListAtIndex", sf_ListAtIndex}, {"ListIndexOf", sf_ListIndexOf},
    {"ListCopy", sf_ListCopy}, {"SwapLists", sf_SwapLists}, {"ReverseList", sf_ReverseList},
    {"Bin", sf_Bin}, {"Abs", FloatFunction<AbsOf>}, {"Hex", sf_Hex},
    {"ACos", FloatFunction<ACosDeg>}, {"ASin", FloatFunction<ASinDeg>}, {"ATan", FloatFunction<ATanDeg>},
    {"ATan2", sf_ATan2}, {"Ceil", sf_Ceil}, {"Cos", FloatFunction<CosDeg>},
    {"Cosh", FloatFunction<CoshOf>}, {"Exp", FloatFunction<ExpOf>}, {"Floor", sf_Floor},
    {"Log", FloatFunction<LogOf>}, {"Log10", FloatFunction<Log10Of>}, {"Sin", FloatFunction<SinDeg>},
    {"Sinh", FloatFunction<SinhOf>}, {"Sqr", FloatFunction<SqrOf>}, {"Tan", FloatFunction<TanDeg>},
    {"Tanh", FloatFunction<TanhOf>}, {"Rand", sf_Rand}, {"Rnd", sf_Rnd},
    {"Min", sf_Min}, {"Max", sf_Max}, {"Int", sf_Int},
    {"Float", sf_Float}, {"String", sf_String}, {"RndSeed", sf_RndSeed},
    {"SeedRnd", sf_SeedRnd}, {"Instr", sf_Instr}, {"Lset", sf_Lset},
    {"Rset", sf_Rset}, {"Left", sf_Left}, {"Right", sf_Right},
    {"Mid", sf_Mid}, {"Replace", sf_Replace}, {"Trim", sf_Trim},
    {"Lower", sf_Lower}, {"Upper", sf_Upper}, {"Timeout", sf_Timeout},
    {"Sleep", sf_Sleep},
};
// Separate from kCore because each table is one block with one order key.
const TNativeEntry kCoreTypes[] = {{"GetType", sf_GetType}, {"IsType", sf_IsType}};
const TNativeEntry kCoreTime[] = {{"Millisecs", sf_Millisecs}};

// Order keys place each block where it stands in the game's registration list.
const TNativeFamily kCoreFamily("core", 10, kCore);
const TNativeFamily kCoreTypesFamily("core.types", 30, kCoreTypes);
const TNativeFamily kCoreTimeFamily("core.time", 100, kCoreTime);

}  // namespace

int CoreNativeCount() {
  return static_cast<int>(std::size(kCore) + std::size(kCoreTypes) + std::size(kCoreTime));
}

int RegisterCoreNatives() {
  // These names must match those given to the families above. The three calls may run in any
  // order, so none may rely on another having run.
  return RegisterNativeFamily("core") + RegisterNativeFamily("core.types") + RegisterNativeFamily("core.time");
}
