// A copy of a few dozen bytes whose length is known only at run time, as
// the records' texts are: as two blocks of a fixed size, from its start and
// up to its end, overlapping where they meet, where a string instruction
// costs a step a byte. Longer copies go to memcpy.
#ifndef TWINSCAN_BASE_SHORT_COPY_H_
#define TWINSCAN_BASE_SHORT_COPY_H_

#include <cstddef>
#include <cstring>

namespace twinscan {

// Copies `n` bytes; the two ranges must not overlap. Always inline: with
// `n` known where it is called, it comes down to a move or two.
[[gnu::always_inline]] inline void CopyShort(void* to, const void* from, std::size_t n) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  if (n > 64) {
    std::memcpy(out, in, n);
  } else if (n >= 32) {
    std::memcpy(out, in, 32);
    std::memcpy(out + n - 32, in + n - 32, 32);
  } else if (n >= 16) {
    std::memcpy(out, in, 16);
    std::memcpy(out + n - 16, in + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) out[k] = in[k];
  }
}

}  // namespace twinscan

#endif  // TWINSCAN_BASE_SHORT_COPY_H_
