// bench_tree: writes the BBS that bench/instructions.sh scans: MAKEWILD.DAT
// and ALLFILES.DAT (version 4, 200-byte records, every record live) in one
// directory, and the same file names one a line, the listing that the
// sort | uniq pipeline is given.
//
//   bench_tree RECORDS BBS_DIR NAMES_FILE
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_files.h"
#include "fixtures/wildcat_fixture.h"

namespace {

constexpr std::uint16_t kMaxArea = 50;

}  // namespace

int main(int argc, char** argv) {
  using namespace twinscan;
  int records = 0;
  const std::string_view count = argc == 4 ? argv[1] : "";
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), records);
  if (argc != 4 || error != std::errc() || end != count.data() + count.size() || records < 0) {
    std::fputs("usage: bench_tree RECORDS BBS_DIR NAMES_FILE\n", stderr);
    return 2;
  }
  try {
    const std::filesystem::path bbs = argv[2];
    fixtures::MakewildPlan setup;
    setup.bbs_name = "THE BENCH BBS";
    setup.all_files_dir = "C:\\WILDCAT\\";
    setup.max_file_area = kMaxArea;
    fixtures::WriteBytes(bbs / "MAKEWILD.DAT", fixtures::MakewildBytes(setup));

    fixtures::AllFilesPlan plan;
    plan.version = 4;
    plan.record_length = 200;
    plan.records = bench::ProgramFamilyFiles(records, kMaxArea);
    fixtures::WriteBytes(bbs / "ALLFILES.DAT", fixtures::AllFilesBytes(plan));

    std::ofstream names(argv[3], std::ios::binary);
    for (const fixtures::FileEntry& entry : plan.records) names << entry.name << '\n';
    names.close();
    if (!names) throw std::runtime_error(std::string("cannot write ") + argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_tree: %s\n", e.what());
    return 1;
  }
  return 0;
}
