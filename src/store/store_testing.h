// Test doubles and helpers shared by the store's tests.
#ifndef TWINSCAN_STORE_STORE_TESTING_H_
#define TWINSCAN_STORE_STORE_TESTING_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "store/block_memory.h"
#include "store/record_store.h"

namespace twinscan {

// Hands out exactly sized heap blocks filled with junk, so that anything the
// store forgets to clear shows, and AddressSanitizer sees any step outside.
// Can refuse to give or to take back.
class FakeBlockMemory final : public BlockMemory {
 public:
  ~FakeBlockMemory() override {
    for (auto& [block, bytes] : held_) delete[] block;
  }

  std::uint8_t* Obtain(std::size_t bytes) override {
    ++obtain_calls;
    last_obtained = bytes;
    if (refuse_obtain) return nullptr;
    auto* block = new std::uint8_t[bytes];
    std::memset(block, 0xA5, bytes);
    held_[block] = bytes;
    return block;
  }

  bool GiveBack(std::uint8_t* block, std::size_t bytes) override {
    ++give_back_calls;
    if (refusals_left > 0) {
      --refusals_left;
      return false;
    }
    auto it = held_.find(block);
    EXPECT_NE(it, held_.end()) << "a block that was never handed out came back";
    if (it == held_.end()) return false;
    EXPECT_EQ(it->second, bytes) << "a block came back with another size";
    delete[] block;
    held_.erase(it);
    return true;
  }

  std::size_t Outstanding() const { return held_.size(); }

  bool refuse_obtain = false;
  int refusals_left = 0;
  int obtain_calls = 0;
  int give_back_calls = 0;
  std::size_t last_obtained = 0;

 private:
  std::map<std::uint8_t*, std::size_t> held_;
};

// A text of `length` characters drawn from what a file record holds.
inline std::string RandomText(std::mt19937& random, std::size_t length) {
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ./-_";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kCharacters) - 2);
  std::string text(length, ' ');
  for (char& c : text) c = kCharacters[pick(random)];
  return text;
}

// What StoreGet delivers for a slot into a text of `wanted` blanks.
inline std::string Fetch(RecordStore& store, std::int16_t number, std::int16_t index,
                         std::size_t wanted) {
  std::string text(wanted, ' ');
  std::int16_t length = -7;
  EXPECT_EQ(store.StoreGet(length, number, index, text), 0) << "StoreGet of slot " << index;
  EXPECT_LE(static_cast<std::size_t>(static_cast<std::uint16_t>(length)), wanted);
  return text.substr(0, static_cast<std::uint16_t>(length));
}

}  // namespace twinscan

#endif  // TWINSCAN_STORE_STORE_TESTING_H_
