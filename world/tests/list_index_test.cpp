// The index of a world list by name: whatever was pushed, taken out or
// renamed between two lookups, the records of a name come as a walk of the
// list finds them, newest first.
#include "world/list_index.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "script/base/symbols.h"

namespace {

struct Record {
  Record* next = nullptr;
  const char* name = nullptr;
};

TEST(WorldListIndex, ANameFindsItsRecordsInListOrderAfterAnyEdits) {
  const char* names[] = {"post", "POST", "Post", "lamp", "gate", "w1", "w10", "w100", nullptr};
  std::vector<std::unique_ptr<Record>> records;
  Record* head = nullptr;
  WorldListIndex<Record> index;
  std::mt19937 random(80);
  auto push = [&] {
    records.push_back(std::make_unique<Record>());
    Record* r = records.back().get();
    r->name = names[random() % std::size(names)];
    r->next = head;
    head = r;
  };
  std::vector<Record*> filed_at_front;
  auto check = [&](int step) {
    filed_at_front.clear();
    index.follow(head, [&](Record* r, bool at_front) { if (at_front) filed_at_front.push_back(r); }, [] {});
    for (const char* name : names) {
      if (!name) continue;
      std::vector<Record*> walked, found;
      for (Record* r = head; r; r = r->next)
        if (r->name && sym_compare_nocase(r->name, name) == 0) walked.push_back(r);
      for (Record* r : index.named(name))
        if (sym_compare_nocase(r->name, name) == 0) found.push_back(r);
      ASSERT_EQ(found, walked) << name << " at step " << step;
    }
  };
  for (int step = 0; step < 400; ++step) {
    int roll = static_cast<int>(random() % 10);
    if (roll < 7) {
      // Records pushed at the head, a few at a time: taken in at the front.
      for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) push();
    } else if (roll < 9 && head && head->next) {
      // A record taken out of the middle, or renamed: announced.
      Record* before = head;
      for (int k = static_cast<int>(random() % 5); k > 0 && before->next->next; --k) before = before->next;
      if (roll == 7) before->next = before->next->next;
      else before->next->name = names[random() % std::size(names)];
      index.changed();
    }
    check(step);
    if (HasFatalFailure()) return;
  }
  // Pushes since the last look are the only records filed at the front.
  push();
  push();
  check(400);
  EXPECT_EQ(filed_at_front.size(), 2u);
}

}  // namespace
