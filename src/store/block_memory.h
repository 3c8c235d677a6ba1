// Where the record stores' memory comes from. The run hands the block store
// a pool it has given back from its working memory, and the wide store the
// host's heap up to what the host has free; tests hand either a double that
// refuses to give or take back.
#ifndef TWINSCAN_STORE_BLOCK_MEMORY_H_
#define TWINSCAN_STORE_BLOCK_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <limits>

namespace twinscan {

class BlockMemory {
 public:
  virtual ~BlockMemory() = default;
  // A block of `bytes` bytes, or nullptr when the host cannot supply it.
  virtual std::uint8_t* Obtain(std::size_t bytes) = 0;
  // Takes a block from Obtain back; false when the host refuses it (the
  // block then stays with the caller).
  virtual bool GiveBack(std::uint8_t* block, std::size_t bytes) = 0;
};

// Plain heap memory. With a limit it refuses a block that would take what
// it has handed out (and not had back) past that many bytes.
class HeapBlockMemory final : public BlockMemory {
 public:
  HeapBlockMemory() = default;
  explicit HeapBlockMemory(std::uint64_t limit) : limit_(limit) {}

  std::uint8_t* Obtain(std::size_t bytes) override;
  bool GiveBack(std::uint8_t* block, std::size_t bytes) override;
  std::uint64_t Held() const { return held_; }

 private:
  std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t held_ = 0;
};

}  // namespace twinscan

#endif  // TWINSCAN_STORE_BLOCK_MEMORY_H_
