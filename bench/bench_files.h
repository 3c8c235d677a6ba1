// The file areas the benchmarks scan, made from fixed seeds so that every
// run measures the same records.
#ifndef TWINSCAN_BENCH_BENCH_FILES_H_
#define TWINSCAN_BENCH_BENCH_FILES_H_

#include <cstdint>
#include <vector>

#include "fixtures/wildcat_fixture.h"

namespace twinscan::bench {

// Families of random letters in several versions and packings; exactly
// `live` live records in areas 1 to `max_area`, and about one record in 50 a
// deleted one among them.
std::vector<fixtures::FileEntry> LetterFamilyFiles(int live, std::uint16_t max_area);

// What a BBS's file areas hold: programs named from the words of their
// trade (TELIX, QMODEM, PKZIP), each in several versions and packings,
// with the odd lower-case upload and a few names of a file alone. Every
// record is live, in areas 1 to `max_area`. A family has some 8 members
// whatever the count, so most neighbours agree in their first five
// characters, as in a large, long-kept BBS.
std::vector<fixtures::FileEntry> ProgramFamilyFiles(int records, std::uint16_t max_area);

}  // namespace twinscan::bench

#endif  // TWINSCAN_BENCH_BENCH_FILES_H_
