// The status word shared by the DOS-style file services and the record store.
// 0 is success; every other value is a failure that the caller acts on at once.
#ifndef TWINSCAN_BASE_ECODE_H_
#define TWINSCAN_BASE_ECODE_H_

#include <cstdint>

namespace twinscan {

using ECode = std::int16_t;

// A call of the file services that DOS refused answers kRefusedBase + the
// DOS error number; the record store's codes all lie below it.
inline constexpr int kRefusedBase = 256;

}  // namespace twinscan

#endif  // TWINSCAN_BASE_ECODE_H_
