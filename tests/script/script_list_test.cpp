#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "script/ScriptList.h"

namespace {

// A value of every kind a list element can hold, the machine's internal
// kinds (kept whole) among them.
std::vector<TRuntimeValuePtr> EveryKind(const ObjectRef& object) {
  auto null = TRuntimeValue::New();
  null->Clear();
  return {TRuntimeValue::CreateFloat(2.5),          TRuntimeValue::CreateInteger(-7),
          TRuntimeValue::CreateRealString("text"),  TRuntimeValue::CreateObject(object),
          TRuntimeValue::CreateObject(nullptr),     null,
          TRuntimeValue::CreateStackIndex(-3),      TRuntimeValue::CreateRegister(2)};
}

// Copying, moving and assigning elements of one kind over elements of every
// other kind keeps each value as it was added, and the element that is
// overwritten, moved from or dropped lets go of its object.
TEST(ScriptItem, CopiesMovesAndAssignsBetweenEveryKind) {
  auto object = std::make_shared<TScriptList>();
  const auto kinds = EveryKind(object);
  for (const auto& from : kinds) {
    for (const auto& over : kinds) {
      const std::string at = std::to_string(static_cast<int>(from->DataType)) + " over " +
                             std::to_string(static_cast<int>(over->DataType));
      TScriptItem source(from);
      TScriptItem copied(over);
      copied = source;
      EXPECT_TRUE(copied.EqualTo(*from)) << at;
      EXPECT_TRUE(source.EqualTo(*from)) << at << ": the source is unchanged";
      TScriptItem moved(over);
      moved = std::move(copied);
      EXPECT_TRUE(moved.EqualTo(*from)) << at;
      EXPECT_EQ(copied.Type(), TDataType::Null) << at << ": a moved-from element is null";
      TScriptItem built(std::move(moved));
      EXPECT_TRUE(built.EqualTo(*from)) << at;
      // Into a value that held an object and a text of its own.
      auto target = TRuntimeValue::CreateRealString("old");
      target->ObjectValue = std::make_shared<TScriptList>();
      std::weak_ptr<TObject> old = target->ObjectValue;
      built.CopyTo(*target);
      EXPECT_TRUE(target->EqualTo(*from)) << at;
      if (from->DataType != TDataType::Object || from->ObjectValue == nullptr) {
        EXPECT_TRUE(old.expired()) << at;
      }
      EXPECT_TRUE(built.Value().EqualTo(*from)) << at;
    }
  }
  EXPECT_EQ(object.use_count(), 2) << "only the kinds table holds the object";
}

// A list of every kind survives the vector's growth, insertion, removal,
// reversal and copying; the elements let go of their objects and texts
// with the list.
TEST(ScriptItem, ListGrowsAndReleasesWhatItHolds) {
  auto object = std::make_shared<TScriptList>();
  std::weak_ptr<TScriptList> watch = object;
  TScriptText text("shared");
  {
    auto list = std::make_shared<TScriptList>();
    auto kinds = EveryKind(object);
    auto textValue = TRuntimeValue::New();
    textValue->DataType = TDataType::String;
    textValue->StringValue = text;
    kinds.push_back(textValue);
    for (int round = 0; round < 50; ++round)
      for (const auto& v : kinds) list->Items.push_back(v);
    list->Items.insert(list->Items.begin(), TScriptItem(*kinds[1]));
    list->Items.erase(list->Items.begin());
    std::reverse(list->Items.begin(), list->Items.end());
    TScriptItems copy = list->Items;
    ASSERT_EQ(copy.size(), kinds.size() * 50);
    for (size_t i = 0; i < copy.size(); ++i)
      EXPECT_TRUE(copy[i].EqualTo(*kinds[kinds.size() - 1 - i % kinds.size()])) << i;
    EXPECT_GT(text.Holders(), 100u);
    object.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(text.Holders(), 1u);
}

// The elements' container against a vector of the same values: every
// edit (adding at either end and in the middle, taking out one or a run,
// copying over, moving, swapping, clearing) leaves the same values in the
// same order, and the texts and objects are let go of exactly once.
TEST(ScriptItem, ItemsEditLikeAVector) {
  auto object = std::make_shared<TScriptList>();
  std::weak_ptr<TScriptList> watch = object;
  {
    const auto kinds = EveryKind(object);
    object.reset();
    TScriptItems items, other;
    std::vector<size_t> model, otherModel;  // which kind each element is
    uint32_t seed = 12345;
    auto next = [&](size_t n) { return n == 0 ? 0 : ((seed = seed * 1103515245u + 12345u) >> 8) % n; };
    auto same = [&](const TScriptItems& got, const std::vector<size_t>& want, int step) {
      ASSERT_EQ(got.size(), want.size()) << step;
      for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(got[i].EqualTo(*kinds[want[i]])) << step << " at " << i;
    };
    for (int step = 0; step < 3000; ++step) {
      const size_t kind = next(kinds.size());
      switch (next(10)) {
        case 0: case 1: case 2:
          items.push_back(*kinds[kind]);
          model.push_back(kind);
          break;
        case 3: {
          const size_t at = next(model.size() + 1);
          items.insert(items.begin() + at, TScriptItem(*kinds[kind]));
          model.insert(model.begin() + static_cast<long>(at), kind);
          break;
        }
        case 4:
          if (!model.empty()) {
            const size_t at = next(model.size());
            items.erase(items.begin() + at);
            model.erase(model.begin() + static_cast<long>(at));
          }
          break;
        case 5: {
          const size_t from = next(model.size() + 1), n = next(model.size() - from + 1);
          items.erase(items.begin() + from, items.begin() + from + n);
          model.erase(model.begin() + static_cast<long>(from), model.begin() + static_cast<long>(from + n));
          break;
        }
        case 6:
          if (!model.empty()) {
            const size_t at = next(model.size());
            items.push_back(items[at]);  // an element of its own, maybe as the room grows
            model.push_back(model[at]);
            if (next(2) == 0) {
              items.pop_back();
              model.pop_back();
            }
          }
          break;
        case 7:
          other = items;
          otherModel = model;
          break;
        case 8:
          items.swap(other);
          std::swap(model, otherModel);
          break;
        default:
          if (next(20) == 0) {
            other = std::move(items);
            otherModel = std::move(model);
            items = TScriptItems();
            model.clear();
          }
          break;
      }
      same(items, model, step);
      same(other, otherModel, step);
      if (HasFailure()) return;
    }
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

// Elements that copy one object share it: the object lives until the last
// of them lets go, whichever order they go in, and assigning one sharing
// element over another keeps it.
TEST(ScriptItem, ElementsSharingAnObjectLetGoOfItLast) {
  for (int order = 0; order < 3; ++order) {
    auto object = std::make_shared<TScriptList>();
    std::weak_ptr<TScriptList> watch = object;
    {
      TScriptItems items;
      items.emplace_back(TRuntimeValue::CreateObject(object));
      object.reset();
      items.push_back(items[0]);
      items.push_back(items[1]);
      items[1] = items[2];  // same object over itself
      items[2] = items[2];
      for (int left = 3; left > 0; --left) {
        EXPECT_FALSE(watch.expired()) << order << " with " << left << " left";
        const size_t at = order == 0 ? 0 : order == 1 ? items.size() - 1 : items.size() / 2;
        TRuntimeValue v = items[at].Value();
        EXPECT_EQ(v.ObjectValue.get(), watch.lock().get());
        items.erase(items.begin() + static_cast<long>(at));
      }
    }
    EXPECT_TRUE(watch.expired()) << order;
  }
}

}  // namespace
