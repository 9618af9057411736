// Keys against a model: random adds, changes and deletes of records, applied to every key
// of the member file and to the organization key, checked after every step against a
// std::multimap per key and by the tree checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/key_check.h"
#include "files/key_file.h"
#include "key_test_support.h"

namespace guild::files {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Model = std::multimap<Bytes, std::uint32_t>;

// Entries of equal value are kept in record-number order, so the model iterates in key
// order.
void model_insert(Model& model, const Bytes& value, std::uint32_t record) {
  // The walk passes the smaller record numbers, so the hint points at the first entry with a
  // larger one and the new entry goes directly before it. With records 3 and 7 under a value,
  // adding 5 stops at 7 and gives 3, 5, 7; a plain insert would append 5 after 7.
  auto [it, last] = model.equal_range(value);
  while (it != last && it->second < record) ++it;
  model.emplace_hint(it, value, record);
}

// Gives the model's entries positions, which probe() needs to step forward and back and to compute
// ordinals.
std::vector<KeyEntry> flatten(const Model& model) {
  std::vector<KeyEntry> out;
  for (const auto& [value, record] : model) out.push_back({record, value});
  return out;
}

// The first difference between the tree's entries and the model's, or "".
std::string difference(const std::vector<KeyEntry>& tree, const Model& model) {
  // Equal sizes must be settled first, because the loop below indexes the tree's entries by the
  // model's position.
  if (tree.size() != model.size()) {
    return "tree holds " + std::to_string(tree.size()) + " entries, model " +
           std::to_string(model.size());
  }
  std::size_t i = 0;
  for (const auto& [value, record] : model) {
    if (tree[i].record != record || tree[i].value != value) {
      return "entry " + std::to_string(i) + ": record " + std::to_string(tree[i].record) +
             ", model's " + std::to_string(record);
    }
    ++i;
  }
  return "";
}

// Erases through an iterator, since erasing by value would drop the entries of all records that
// share it. The return must follow at once, as the erased iterator can't be advanced.
void erase_one(Model& model, const Bytes& value, std::uint32_t record) {
  auto [first, last] = model.equal_range(value);
  for (auto it = first; it != last; ++it) {
    if (it->second == record) {
      model.erase(it);
      return;
    }
  }
  ADD_FAILURE() << "model lacks record " << record;
}

// Random member and organization records from small pools, so that values repeat, differ
// only in case, and are sometimes blank.
class RecordMaker {
 public:
  explicit RecordMaker(unsigned seed) : rng_(seed) {}

  // Offsets follow member_decl(). Fields that are not drawn keep the blanks of the initial fill,
  // and each 'chance' that fails leaves its text field blank too.
  Bytes member() {
    Bytes r(168, ' ');
    static const char* kLast[] = {"smith",      "Jones", "MILLER", "o'brien", "Van Dyke", "ng",
                                  "Zimmermann", "abbot", "Smith",  "SMITH",   "Ortiz",    "lee"};
    static const char* kFirst[] = {"ann", "Bob", "CARL", "dora", "Eve", "frank", "Gus"};
    static const char* kClub[] = {"Rotary",     "ROTARY",
                                  "Lions Club", "garden society",
                                  "Chess Club", "Harbour Yacht Club of the North Shore"};
    static const char* kPosition[] = {"President", "treasurer", "SECRETARY", "member",
                                      "Vice President"};
    if (chance(95)) testing::put_text(r.data(), 20, cased(pick(kLast)));
    if (chance(90)) testing::put_text(r.data() + 20, 20, cased(pick(kFirst)));
    r[40] = r[20];
    if (chance(50)) r[41] = static_cast<std::uint8_t>("ABCXYZabc"[rng_() % 9]);
    // The longest club name has 37 characters, so put_text cuts it to the field's 25: "Harbour
    // Yacht Club of the".
    if (chance(92)) testing::put_text(r.data() + 42, 25, cased(pick(kClub)));
    if (chance(85)) testing::put_text(r.data() + 67, 15, pick(kPosition));
    if (chance(90)) testing::put_text(r.data() + 122, 10, std::to_string(10000 + rng_() % 60));
    testing::put_decimal(r.data() + 134, 6, rng_() % 100000);
    testing::put_decimal(r.data() + 140, 6, 0);
    // Dates run from -20 to 379, so negative values must sort below positive ones. The cast comes
    // before the subtraction to keep it signed. A zero is a blank value, which BY_HIRED does not
    // enter.
    const int hired = chance(90) ? static_cast<int>(rng_() % 400) - 20 : 0;
    testing::put_long(r.data() + 146, hired);
    // Only 60 non-zero birthdays exist, 20 to 1200, and about a fifth of the records get zero.
    // BY_BIRTH enters blanks, so those zeros form a long run of equal values told apart by record
    // number alone.
    const int birth = chance(80) ? static_cast<int>(1 + rng_() % 60) * 20 : 0;
    testing::put_decimal(r.data() + 150, 3, static_cast<std::uint64_t>(birth));
    return r;
  }

  // Only 400 numbers are possible, so adds soon run into names already held, which is what
  // exercises the refusal in add().
  Bytes organization() {
    Bytes r(25, ' ');
    if (chance(97)) {
      testing::put_text(r.data(), 25, cased("Club " + std::to_string(rng_() % 400)));
    }
    return r;
  }

  // Handed out by reference so that run() draws its choices from the same sequence as the records,
  // and one seed fixes the whole run.
  std::mt19937& rng() { return rng_; }
  bool chance(unsigned percent) { return rng_() % 100 < percent; }

 private:
  template <std::size_t N>
  std::string pick(const char* (&pool)[N]) {
    return pool[rng_() % N];
  }
  // Raises about half of the lower-case letters in some 30 percent of the strings. Subtracting 32
  // turns 'a' (97) into 'A' (65); capitals, digits and punctuation stay as they are.
  std::string cased(std::string s) {
    if (chance(30)) {
      for (char& c : s) {
        if (rng_() % 2) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      }
    }
    return s;
  }
  std::mt19937 rng_;
};

// Pairs each key file with a model and keeps the current buffer of every live record. The add,
// remove and change methods apply one step to both sides, and check_all() and probe() then compare
// them. A test must call open_keys() first.
class KeyModel : public testing::TempFolder {
 protected:
  struct Key {
    std::unique_ptr<KeyFile> file;
    Model model;
  };

  // Files are created in declaration order, so an index into keys_ is also an index into the
  // declaration's keys; depth_of() relies on that.
  void open_keys(const FileDecl& decl, const std::string& data_name) {
    decl_ = decl;
    keys_.clear();
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
      Key key;
      key.file = std::make_unique<KeyFile>();
      key.file->declare(decl_, k, path(data_name));
      ASSERT_EQ(key.file->create(), 0);
      ASSERT_EQ(key.file->open(host::Access::kReadWrite), 0);
      keys_.push_back(std::move(key));
    }
  }

  // ADD: refused (returns false) when a key without duplicates already has the value.
  bool add(std::uint32_t record, const Bytes& buffer) {
    // All unique keys are asked before any key is touched, so a refused record leaves no entry
    // behind in some of them.
    for (Key& k : keys_) {
      if (k.file->layout().allows_duplicates()) continue;
      Bytes v = k.file->key_value(buffer.data());
      const bool present = k.file->find_exact(v.data());
      EXPECT_EQ(present, k.model.count(v) > 0);
      if (present) return false;
    }
    for (Key& k : keys_) {
      k.file->insert_entry(record, buffer.data());
      Bytes v = k.file->key_value(buffer.data());
      if (belongs_to_key(k.file->layout(), v.data())) model_insert(k.model, v, record);
    }
    records_[record] = buffer;
    return true;
  }

  // The buffer is a reference into records_, so the record itself must be erased last, after each
  // key value has been built from it.
  void remove(std::uint32_t record) {
    const Bytes& buffer = records_.at(record);
    for (Key& k : keys_) {
      Bytes v = k.file->key_value(buffer.data());
      k.file->delete_entry(record, v.data());
      if (belongs_to_key(k.file->layout(), v.data())) erase_one(k.model, v, record);
    }
    records_.erase(record);
  }

  // PUT: only keys whose value changed are touched.
  void change(std::uint32_t record, const Bytes& buffer) {
    const Bytes old = records_.at(record);
    // This pass only looks. Since the new value differs from the record's own, an exact match must
    // belong to another record, and returning here leaves keys, models and buffer unchanged.
    for (Key& k : keys_) {
      Bytes before = k.file->key_value(old.data());
      Bytes after = k.file->key_value(buffer.data());
      if (before == after) continue;
      if (!k.file->layout().allows_duplicates() && k.file->find_exact(after.data())) return;
    }
    for (Key& k : keys_) {
      Bytes before = k.file->key_value(old.data());
      Bytes after = k.file->key_value(buffer.data());
      if (before == after) continue;
      // Old and new values are judged separately for the model: a hire date going from zero to 100
      // only adds an entry to BY_HIRED's model, and the reverse only erases one.
      k.file->delete_entry(record, before.data());
      if (belongs_to_key(k.file->layout(), before.data())) erase_one(k.model, before, record);
      k.file->insert_entry(record, buffer.data());
      if (belongs_to_key(k.file->layout(), after.data())) model_insert(k.model, after, record);
    }
    records_[record] = buffer;
  }

  // Structural problems are reported before the entries are compared, so a damaged tree is
  // described before its first wrong entry. Checking stops at the first key that fails.
  void check_all(int step) {
    for (Key& k : keys_) {
      KeyCheck check = check_key_file(*k.file);
      for (const std::string& p : check.problems) {
        ADD_FAILURE() << k.file->name() << " step " << step << ": " << p;
      }
      ASSERT_EQ(difference(check.entries, k.model), "") << k.file->name() << " step " << step;
      ASSERT_EQ(k.file->entries(), k.model.size());
      if (HasFailure()) return;
    }
  }

  // Searches and walks compared with the model.
  void probe(const Bytes& buffer) {
    const std::uint32_t record_count = next_record_;
    for (Key& k : keys_) {
      const std::vector<KeyEntry> all = flatten(k.model);
      Bytes v = k.file->key_value(buffer.data());
      KeyPosition at;
      // With no record given, the search must land on the first entry of the value, the one with
      // the lowest record number, just as lower_bound does.
      const int result = k.file->locate_entry(v.data(), std::nullopt, at);
      auto it = std::lower_bound(all.begin(), all.end(), v,
                                 [](const KeyEntry& e, const Bytes& x) { return e.value < x; });
      // Past the last entry there is nothing to step forward to, but one step back must give the
      // last entry, or 0 in an empty key.
      if (it == all.end()) {
        ASSERT_EQ(result, Located::kBeyond) << k.file->name();
        ASSERT_EQ(k.file->previous_entry(at), all.empty() ? 0u : all.back().record);
        continue;
      }
      ASSERT_EQ(result, it->value == v ? Located::kExact : Located::kGreater) << k.file->name();
      ASSERT_EQ(at.record, it->record);
      // Five steps forward, then back to where we started.
      std::size_t index = static_cast<std::size_t>(it - all.begin());
      // Counts only the steps that reached an entry. From the second of three entries, one step
      // succeeds and the next returns record_count + 1; the position must still be on the third,
      // so a single step back returns to the second.
      int moved = 0;
      for (; moved < 5; ++moved) {
        const std::uint32_t r = k.file->next_entry(at, record_count);
        if (index + 1 == all.size()) {
          ASSERT_EQ(r, record_count + 1);
          break;
        }
        ASSERT_EQ(r, all[++index].record) << k.file->name();
      }
      for (; index > 0 && moved > 0; --moved) {
        ASSERT_EQ(k.file->previous_entry(at), all[--index].record) << k.file->name();
      }
      // Ordinals count from 1. Searching by record number alone is enough, because a record has at
      // most one entry in a key.
      const std::uint32_t ordinal = k.file->ordinal_of(it->record);
      ASSERT_EQ(ordinal, static_cast<std::uint32_t>(std::find_if(all.begin(), all.end(),
                                                                 [&](const KeyEntry& e) {
                                                                   return e.record == it->record;
                                                                 }) -
                                                    all.begin()) +
                             1);
    }
  }

  // Grows to about `peak` records, mixes, then shrinks to nothing.
  void run(unsigned seed, bool members, int steps, std::size_t peak) {
    RecordMaker maker(seed);
    auto make = [&] { return members ? maker.member() : maker.organization(); };
    std::vector<std::uint32_t> freed;
    for (int step = 0; step < steps; ++step) {
      const bool shrinking = step > steps * 3 / 4;
      // Below the peak, 70 percent of steps add, 15 delete and 15 change; at the peak it is 40, 45
      // and 15, so the size hovers there. In the last quarter, 15 add and 85 delete.
      const unsigned grow_percent = shrinking ? 15 : (records_.size() < peak ? 70 : 40);
      const unsigned roll = maker.rng()() % 100;
      // An empty file forces an add, since the other branches pick a record modulo the number of
      // live ones.
      if (roll < grow_percent || records_.empty()) {
        std::uint32_t record;
        if (!freed.empty() && maker.chance(50)) {
          record = freed.back();  // reuse, as the reclaim attribute does
          freed.pop_back();
        } else {
          record = ++next_record_;
        }
        // A refused number returns to the free list unless it is the highest handed out, which is
        // then skipped.
        if (!add(record, make()) && record != next_record_) freed.push_back(record);
      } else if (roll < 85 || shrinking) {
        auto it = records_.begin();
        std::advance(it, static_cast<long>(maker.rng()() % records_.size()));
        // Copied out because remove() erases the map node that the iterator points to.
        const std::uint32_t record = it->first;
        remove(record);
        freed.push_back(record);
      } else {
        auto it = records_.begin();
        std::advance(it, static_cast<long>(maker.rng()() % records_.size()));
        change(it->first, make());
      }
      // Reopening now and then shows that the tree is carried by the file and not by what the open
      // object remembers.
      if (step % 97 == 0) {
        for (Key& k : keys_) {
          k.file->close();
          ASSERT_EQ(k.file->open(host::Access::kReadWrite), 0);
          if (maker.chance(50)) k.file->cache(maker.chance(50) ? 0.25 : 4.0);
        }
      }
      check_all(step);
      // A failed ASSERT in check_all() or probe() leaves only that helper, so the run has to stop
      // itself.
      if (HasFailure()) return;
      if (step % 23 == 0) probe(make());
      if (HasFailure()) return;
    }
    for (std::uint32_t r = 1; r <= next_record_ && !records_.empty(); ++r) {
      if (records_.count(r)) remove(r);
    }
    check_all(steps);
    // An emptied key must shrink back to a single level whose root node is all zero.
    for (Key& k : keys_) {
      EXPECT_EQ(k.file->entries(), 0u);
      EXPECT_EQ(k.file->header().depth, 1);
      EXPECT_TRUE(k.file->get_node(k.file->header().root).is_zero());
    }
  }

  // The deepest tree seen, to show the runs reached several levels.
  int depth_of(std::size_t key) const { return keys_[key].file->header().depth; }

  FileDecl decl_;
  std::vector<Key> keys_;
  std::map<std::uint32_t, Bytes> records_;
  // The highest record number handed out, which probe() also passes as the record count.
  std::uint32_t next_record_ = 0;
};

TEST_F(KeyModel, MemberKeysFollowTheModelThroughAddsChangesAndDeletes) {
  open_keys(testing::member_decl(), "GUILD.DAT");
  ASSERT_EQ(keys_.size(), 6u);
  run(1, true, 2500, 600);
}

TEST_F(KeyModel, MemberKeysWithAnotherSeedAndSmallerPeak) {
  open_keys(testing::member_decl(), "GUILD.DAT");
  run(20240, true, 2000, 150);
}

// With a peak of 320 among 400 possible numbers, many adds and changes meet a name already
// present.
TEST_F(KeyModel, OrganizationKeyRefusesDuplicatesAndFollowsTheModel) {
  open_keys(testing::organization_decl(), "ORGANZTN.DAT");
  run(5, false, 3000, 320);
}

// The growth phase alone, kept open, to see that the trees reach three levels.
TEST_F(KeyModel, GrowthReachesThreeLevelsInTheNarrowKeys) {
  open_keys(testing::member_decl(), "GUILD.DAT");
  RecordMaker maker(77);
  for (std::uint32_t r = 1; r <= 1500; ++r) add(r, maker.member());
  check_all(0);
  EXPECT_GE(depth_of(0), 3);  // BY_NAME, 11 a node
  EXPECT_GE(depth_of(1), 3);  // BY_CLUB, 17 a node
  // One node of 71 can't hold the 1500 entries, blanks included, so a second level is certain; the
  // check is that no third appears.
  EXPECT_EQ(depth_of(5), 2);  // BY_BIRTH, 71 a node
}

}  // namespace
}  // namespace guild::files
