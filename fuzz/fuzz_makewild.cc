// Fuzz target: the input is MAKEWILD.DAT, found in the current directory of
// an in-memory BBS tree and read by ReadMakewildSetup. The reader must come
// back with the setup values that a plain decoding of the same bytes gives,
// or end with the fatal text that decoding calls for; nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "bbsdata/makewild.h"
#include "dos/dos_services.h"
#include "dos/drive_map.h"
#include "fuzz/fuzz_check.h"
#include "hostfs/memory_fs.h"
#include "run/run_errors.h"
#include "run/run_state.h"

namespace {

// The setup file as the reader should see it, decoded separately.
struct ExpectedSetup {
  std::string fatal_text;  // empty when the reader returns
  int version = 0;
  std::string bbs_name;
  std::string all_files_dir;
  std::int32_t max_file_area = 0;
};

constexpr std::size_t kSetupLength = 1280;

std::string Text(const std::string& block, std::size_t offset, std::size_t maximum) {
  const auto length = static_cast<std::size_t>(static_cast<unsigned char>(block[offset]));
  if (length == 0 || length > maximum) return "";
  return block.substr(offset + 1, length);
}

ExpectedSetup Decode(const std::uint8_t* data, std::size_t size) {
  // Bytes the file does not have are blanks.
  std::string block(kSetupLength, ' ');
  for (std::size_t i = 0; i < size && i < kSetupLength; ++i) block[i] = static_cast<char>(data[i]);

  ExpectedSetup expected;
  const std::string version = Text(block, 0, 5);
  if (!version.empty() && version[0] == '4') {
    expected.version = 4;
  } else if (version.find("3.") != std::string::npos) {
    expected.version = 3;
  } else {
    expected.fatal_text = "Unsupported MAKEWILD version: " + version;
    return expected;
  }
  const bool v4 = expected.version == 4;
  expected.bbs_name = Text(block, v4 ? 99 : 64, 30);
  expected.all_files_dir = Text(block, v4 ? 130 : 95, 65);
  const std::size_t area_at = v4 ? 1105 : 801;
  const std::int32_t area = static_cast<unsigned char>(block[area_at]) |
                            static_cast<unsigned char>(block[area_at + 1]) << 8;
  const std::int32_t limit = v4 ? 32760 : 1000;
  if (area == 0 || area > limit) {
    expected.fatal_text = "Unable to determine maximum file areas number.";
  } else {
    expected.max_file_area = area;
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using twinscan::DosServices;
  using twinscan::DriveMap;

  twinscan::MemoryFs fs;
  fs.AddFile("/C/WILDCAT/MAKEWILD.DAT", std::string(reinterpret_cast<const char*>(data), size));
  fs.SetCurrentDirectory("/C/WILDCAT");
  const auto env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "TWINSCAN_DRIVE_C") return std::string("/");
    return std::nullopt;
  };
  DosServices dos(fs, DriveMap::FromEnvironment(env, "/C/WILDCAT"), "");
  twinscan::RunState state;
  state.ShareMode = 64;

  const ExpectedSetup expected = Decode(data, size);
  try {
    twinscan::ReadMakewildSetup(state, dos);
    FUZZ_CHECK(expected.fatal_text.empty());
    FUZZ_CHECK(state.MakewildVersion == 3 || state.MakewildVersion == 4);
    FUZZ_CHECK(state.MaxFileArea >= 1 &&
               state.MaxFileArea <= (state.MakewildVersion == 3 ? 1000 : 32760));
    FUZZ_CHECK(state.BbsName.size() <= 30);
    FUZZ_CHECK(state.AllFilesDir.size() <= 65);
    FUZZ_CHECK(state.MakewildVersion == expected.version);
    FUZZ_CHECK(state.BbsName == expected.bbs_name);
    FUZZ_CHECK(state.AllFilesDir == expected.all_files_dir);
    FUZZ_CHECK(state.MaxFileArea == expected.max_file_area);
    // Once the setup is read, no locating text may linger for the error trap.
    FUZZ_CHECK(state.ErrorText.empty());
  } catch (const twinscan::RunError& error) {
    FUZZ_CHECK(error.ErrorNumber() == 0);
    FUZZ_CHECK(!expected.fatal_text.empty());
    FUZZ_CHECK(state.ErrorText == expected.fatal_text);
  } catch (const twinscan::ECodeError&) {
    // The file is there and the in-memory tree cannot fail a call.
    twinscan::fuzz::CheckFailed("an ECodeError from a tree whose calls cannot fail", __FILE__,
                                __LINE__);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "unexpected exception: %s\n", error.what());
    twinscan::fuzz::CheckFailed("an exception the reader does not define", __FILE__, __LINE__);
  }
  // MAKEWILD.DAT is open only while it is read.
  FUZZ_CHECK(fs.OpenCount() == 0);
  FUZZ_CHECK(state.DataHandle == 0);
  return 0;
}
