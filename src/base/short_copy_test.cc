#include "base/short_copy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace twinscan {
namespace {

// Every length from none to past the block copies, at every alignment of
// both ends: the bytes asked for arrive, and none beside them is touched.
TEST(CopyShortTest, CopiesExactlyTheBytesAskedFor) {
  constexpr std::size_t kRoom = 160;
  std::vector<unsigned char> from(kRoom);
  for (std::size_t k = 0; k < kRoom; ++k) from[k] = static_cast<unsigned char>(k * 7 + 1);
  for (std::size_t n = 0; n <= 130; ++n) {
    for (std::size_t at = 0; at < 8; ++at) {
      std::vector<unsigned char> to(kRoom, 0xEE);
      CopyShort(to.data() + at, from.data() + (7 - at), n);
      for (std::size_t k = 0; k < kRoom; ++k) {
        const bool inside = k >= at && k < at + n;
        ASSERT_EQ(to[k], inside ? from[k - at + (7 - at)] : 0xEE)
            << "length " << n << ", offset " << at << ", byte " << k;
      }
    }
  }
}

}  // namespace
}  // namespace twinscan
