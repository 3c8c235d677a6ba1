// Writes the seed corpora of the fuzz targets into <dir>/makewild,
// <dir>/allfiles, <dir>/store, <dir>/ignore and <dir>/seen:
//
//   fuzz_make_corpus fuzz/corpus
//
// The data files come from the fixture builder; the store's operation
// sequences are spelled out below in the target's byte code, and the ignore
// and seen files as the texts they are.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "fixtures/wildcat_fixture.h"

namespace {

using twinscan::fixtures::AllFilesBytes;
using twinscan::fixtures::AllFilesPlan;
using twinscan::fixtures::Bytes;
using twinscan::fixtures::FileEntry;
using twinscan::fixtures::MakewildBytes;
using twinscan::fixtures::MakewildPlan;

std::filesystem::path root;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  twinscan::fixtures::WriteBytes(root / target / name, bytes);
}

void MakewildSeeds() {
  const auto seed = [](const std::string& name, const MakewildPlan& plan) {
    Write("makewild", name, MakewildBytes(plan));
  };
  seed("v4", MakewildPlan{});
  MakewildPlan v3;
  v3.version = 3;
  v3.version_text = "3.90";
  v3.max_file_area = 1000;
  seed("v3_max_1000", v3);

  MakewildPlan s = v3;
  s.version_text = "13.1";
  s.max_file_area = 1001;
  seed("v3_max_1001", s);
  s = MakewildPlan{};
  s.version_text = "43";
  s.max_file_area = 32761;
  seed("v4_max_32761", s);
  s = MakewildPlan{};
  s.version_text = "5.0";
  seed("version_5", s);
  s = MakewildPlan{};
  s.version_length = 6;
  seed("version_length_6", s);
  s = MakewildPlan{};
  s.bbs_name = std::string(30, 'N');
  s.all_files_dir = "C:\\" + std::string(62, 'D');
  seed("v4_longest_texts", s);
  s = MakewildPlan{};
  s.bbs_name_length = 31;
  s.all_files_dir_length = 66;
  seed("v4_texts_too_long", s);
  s = MakewildPlan{};
  s.total_size = 1105;
  seed("v4_short_area_blank", s);
  s = v3;
  s.total_size = 801;
  seed("v3_short_area_blank", s);
  s = MakewildPlan{};
  s.max_file_area = 0;
  seed("v4_max_0", s);
  Write("makewild", "empty", Bytes{});
}

FileEntry Entry(const std::string& name, std::int32_t size, std::uint16_t area,
                std::int32_t status = 0) {
  FileEntry entry;
  entry.name = name;
  entry.size = size;
  entry.day_number = twinscan::fixtures::DayNumberOf(1994, 7, 12);
  entry.area = area;
  entry.status = status;
  return entry;
}

// The target's first two bytes: the run (version, key, repetition) and the
// highest file area (byte + 1, or 255 for the version's limit).
void AllFilesSeed(const std::string& name, int version, int mode, bool repeat,
                  std::uint8_t area_byte, const AllFilesPlan& plan) {
  Bytes bytes = {
      static_cast<std::uint8_t>((version == 3 ? 1 : 0) | mode << 1 | (repeat ? 0xE0 : 0)),
      area_byte};
  const Bytes file = AllFilesBytes(plan);
  bytes.insert(bytes.end(), file.begin(), file.end());
  Write("allfiles", name, bytes);
}

constexpr int kSmart = 7;
int Fixed(int match_length) { return match_length - 2; }

void AllFilesSeeds() {
  AllFilesPlan plan;
  plan.records = {Entry("PKZ204G.EXE", 202574, 12), Entry("PKZ204G.ZIP", 201000, 3),
                  Entry("PKZ110.EXE", 9000, 1), Entry("ARJ241.EXE", 5000, 2),
                  Entry("ARJ241.EXE", 5000, 7)};
  AllFilesSeed("v4_fixed5", 4, Fixed(5), false, 49, plan);

  plan.records = {Entry("FOO2.ZIP", 1, 1),  Entry("FOO3.ZIP", 2, 1),   Entry("FOO.ZIP", 3, 1),
                  Entry("FOO.ARJ", 4, 1),   Entry("FOOBAR.ZIP", 5, 1), Entry("4DOS.ZIP", 6, 1),
                  Entry("4DOS.ARJ", 7, 1),  Entry("A1.ZIP", 8, 1),     Entry("A1.ARJ", 9, 1),
                  Entry("Foo2.zip", 10, 1), Entry("Foo3.zip", 11, 1),  Entry("README", 12, 1),
                  Entry("README", 13, 1),   Entry(".PROFILE", 14, 1),  Entry("A.B.C", 15, 1)};
  AllFilesSeed("v4_smart", 4, kSmart, false, 0, plan);

  plan = AllFilesPlan{};
  plan.version = 3;
  plan.records = {Entry("AB.ZIP", 1, 1),        Entry("ABC.ZIP", 2, 1),
                  Entry("ABCD1.ZIP", 3, 1),     Entry("ABCD2.ZIP", 4, 1),
                  Entry("ABCD3.ZIP", 5, 0),     Entry("ABCD4.ZIP", 6, 51),
                  Entry("ABCD5.ZIP", 7, 50),    Entry("ABCD6.ZIP", 8, 1, 1),
                  Entry("ABCD7.ZIP", 9, 1, -1), Entry("ABCD8.ZIP", 10, 1, 2)};
  plan.records.push_back(Entry("NONAME.ZIP", 11, 1));
  plan.records.back().name_length = 0;
  plan.records.push_back(Entry("TOOLONGNAME.ZIP", 12, 1));
  plan.records.back().name_length = 13;
  plan.partial_tail = 77;
  AllFilesSeed("v3_fixed4_skips", 3, Fixed(4), false, 49, plan);

  plan = AllFilesPlan{};
  plan.records = {Entry("BIG1.ZIP", 999999, 1),          Entry("BIG2.ZIP", 1000000, 1),
                  Entry("BIG3.ZIP", 2147483647, 1),      Entry("NEG1.ZIP", -1, 1),
                  Entry("NEG2.ZIP", -2147483647 - 1, 1), Entry("ZERO.ZIP", 0, 32760)};
  plan.records[1].day_number = 65535;
  plan.records[2].day_number = 65534;
  AllFilesSeed("v4_fixed8_sizes_dates", 4, Fixed(8), false, 255, plan);

  plan = AllFilesPlan{};
  plan.record_length = 150;
  plan.records = {Entry("DEAD.ZIP", 1, 1, 1), Entry("LIVE.ZIP", 1, 1)};
  AllFilesSeed("v4_record_length_150", 4, Fixed(2), false, 49, plan);
  plan.version = 3;
  plan.records = {Entry("LIVE1.ZIP", 1, 1), Entry("LIVE2.ZIP", 1, 1)};
  AllFilesSeed("v3_record_length_150", 3, Fixed(3), false, 49, plan);

  // One byte short of the area: 164 bytes are needed for version 4.
  plan = AllFilesPlan{};
  plan.record_length = 163;
  plan.records = {Entry("LIVE.ZIP", 1, 1)};
  AllFilesSeed("v4_record_length_163", 4, Fixed(2), false, 49, plan);

  plan = AllFilesPlan{};
  plan.record_length = 0;
  plan.total_size = 400;
  AllFilesSeed("record_length_0", 4, Fixed(6), false, 49, plan);

  plan = AllFilesPlan{};
  plan.total_size = 12;
  AllFilesSeed("header_only_12_bytes", 4, Fixed(7), false, 49, plan);

  // Repeated slots: one live record in two overflows the store only when
  // every slot is live.
  plan = AllFilesPlan{};
  plan.records = {Entry("SAME.ZIP", 100, 1), Entry("SAME.ZIP", 100, 2)};
  AllFilesSeed("v4_repeated_store_full", 4, kSmart, true, 49, plan);
  plan.records = {Entry("SAME.ZIP", 100, 1), Entry("GONE.ZIP", 100, 1, 1)};
  AllFilesSeed("v4_repeated_half_live", 4, Fixed(3), true, 49, plan);
}

// The store target's byte code (see fuzz/fuzz_store.cc).
struct Ops {
  Bytes bytes;
  Ops& Allocate(std::uint8_t store, std::uint32_t size, std::uint8_t selector,
                std::uint16_t count) {
    Add({0, store, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
         static_cast<std::uint8_t>(size >> 16), selector, static_cast<std::uint8_t>(count),
         static_cast<std::uint8_t>(count >> 8)});
    return *this;
  }
  Ops& Put(std::uint8_t store, std::uint16_t index, std::uint8_t length, std::uint8_t pattern,
           std::uint8_t selector = 0) {
    Add({1, store, selector, static_cast<std::uint8_t>(index),
         static_cast<std::uint8_t>(index >> 8), length, pattern});
    return *this;
  }
  Ops& Get(std::uint8_t store, std::uint16_t index, std::uint8_t wanted) {
    Add({3, store, 0, static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8),
         wanted});
    return *this;
  }
  Ops& Free(std::uint8_t store) {
    Add({4, store});
    return *this;
  }
  Ops& Sort(std::uint8_t store, std::uint16_t r, std::uint8_t direction,
            std::uint8_t selector = 0) {
    Add({5, store, selector, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
         direction, 1});
    return *this;
  }
  Ops& ToggleRefuse() {
    Add({6});
    return *this;
  }
  Ops& CheckAll(std::uint8_t store) {
    Add({7, store});
    return *this;
  }
  void Add(std::initializer_list<std::uint8_t> op) { bytes.insert(bytes.end(), op); }
};

void StoreSeeds() {
  Ops basic;
  basic.Allocate(1, 400000, 0, 200);
  for (std::uint16_t i = 1; i <= 40; ++i) {
    basic.Put(1, i, static_cast<std::uint8_t>(i % 7 * 5), static_cast<std::uint8_t>(i * 37));
  }
  basic.Get(1, 3, 0).Get(1, 3, 4).Get(1, 3, 255).Get(1, 41, 255).Sort(1, 40, 1).CheckAll(1);
  basic.Sort(1, 40, 2).CheckAll(1).Free(1);
  Write("store", "put_get_sort", basic.bytes);

  // Texts of 59,500 bytes take a whole block each (200,000 bytes: three
  // whole blocks and one of 3,024); putting over them releases entries that
  // the compaction then squeezes out. 65,521 bytes fit an emptied whole
  // block, 65,522 do not.
  Ops full;
  full.Allocate(0, 200000, 0, 20);
  for (std::uint16_t i = 0; i <= 3; ++i) full.Put(0, i, 242, static_cast<std::uint8_t>(i));
  for (std::uint16_t i = 4; i <= 20; ++i) full.Put(0, i, 100, static_cast<std::uint8_t>(i * 5));
  full.CheckAll(0).Put(0, 1, 242, 0xE4).Put(0, 2, 254, 0).Put(0, 2, 253, 0x1B);
  full.Put(0, 0, 0, 0).Put(0, 3, 200, 1).CheckAll(0).Sort(0, 20, 0).CheckAll(0);
  Write("store", "fill_and_compact", full.bytes);

  Ops codes;
  codes
      .Allocate(2, 0, 0, 10)       // size 0: 6
      .Allocate(200, 5000, 0, 10)  // store 20: -1
      .Allocate(2, 600000, 7, 5)   // count 13,050: 7
      .Put(2, 1, 5, 1)             // after 7: not laid out
      .Allocate(2, 600000, 7, 4)   // count 13,049 over what is held
      .Put(2, 13049, 5, 2)         // the last slot
      .Allocate(2, 700000, 0, 3)   // more than held: 1
      .Allocate(0, 261, 0, 0)      // index and work area fill it: 7
      .Allocate(0, 300, 0, 0)      // a heap of one small block
      .Put(0, 0, 2, 3)
      .Allocate(1, 262, 0, 0)  // no heap at all
      .Put(1, 0, 1, 0)
      .Put(1, 2, 1, 0)  // index past the count: 8
      .Sort(1, 2, 0)    // r past the count: 8
      .ToggleRefuse()
      .Free(2)  // refused: 5
      .ToggleRefuse()
      .Free(2)
      .Free(2)
      .Get(2, 0, 1);  // freed: 3
  Write("store", "codes", codes.bytes);

  // For the wide store: a count of 70,000 (selector 5 takes the size as
  // the count), slots at its top (selector 7) and past 65,535, long texts
  // that fill the memory's 4 MiB, a sort over all of it and the largest
  // count, whose index the memory cannot hold.
  Ops wide;
  wide.Allocate(1, 70000, 5, 0);
  for (std::uint16_t i = 0; i < 8; ++i) wide.Put(1, i, 33, static_cast<std::uint8_t>(i), 7);
  for (std::uint16_t i = 1; i <= 30; ++i) wide.Put(1, i, 33, static_cast<std::uint8_t>(i * 3));
  wide.CheckAll(1).Sort(1, 1, 1, 7).CheckAll(1).Sort(1, 1, 2, 7).CheckAll(1);
  for (std::uint16_t i = 40; i <= 110; ++i) wide.Put(1, i, 255, static_cast<std::uint8_t>(i));
  wide.CheckAll(1).Put(1, 35, 10, 1).Put(1, 36, 0, 0).Allocate(2, 0, 245, 0).Put(2, 3, 20, 5, 7);
  wide.Put(2, 5, 20, 5).ToggleRefuse().Free(1).ToggleRefuse().Free(1).Free(2).Get(1, 5, 3);
  Write("store", "wide_counts_and_memory", wide.bytes);
}

void WriteText(const std::string& target, const std::string& name, const std::string& text) {
  Write(target, name, Bytes(text.begin(), text.end()));
}

void IgnoreSeeds() {
  WriteText("ignore", "every_kind",
            "# the weekly run's exceptions\n"
            "name README.*\n"
            "NAME file_id.diz   # in every area\n"
            "area 90-99, 40\n"
            "pair README.TXT readme.doc\n"
            "name *.BAK\n"
            "name PK?04*.EXE\n"
            "name .*\n"
            "area 1-20,40,90-99\n");
  WriteText("ignore", "crlf_bom", "\xEF\xBB\xBFname A*.ZIP\r\n\r\narea 65535\r\npair X Y\r\n");
  WriteText("ignore", "area_list", "1-20,40,90-99");
  WriteText("ignore", "malformed", "name A\npair A.ZIP\n");
  WriteText("ignore", "area_zero", "area 0-5\n");
}

// A seen file's line: the record padded to 33 bytes, the size, the day.
std::string SeenLine(std::string record, unsigned long size, unsigned day, const char* end = "\n") {
  record.resize(33, ' ');
  char fields[32];
  std::snprintf(fields, sizeof fields, " %010lu %05u", size, day);
  return record + fields + end;
}

void SeenSeeds() {
  const std::string header = "twinscan-seen 1\n";
  const std::string a = SeenLine("ALPHA   .ZIP04/15/93   1,000    1", 1000, 34000);
  const std::string b = SeenLine("BETA    .ZIP04/15/93   2,000    1", 2000, 34000);
  const std::string c = SeenLine("GAMMA   .ZIP04/15/93   3,000    2", 3000, 65535);
  WriteText("seen", "three", header + a + b + c);
  WriteText("seen", "repeats", header + a + a + b + SeenLine("BETA", 2000, 34001) + c + c);
  WriteText("seen", "crlf",
            "twinscan-seen 1\r\n" + SeenLine("A\n\x80", 7, 1, "\r\n") +
                SeenLine("A\n\x81", 4294967295UL, 0, "\r\n"));
  WriteText("seen", "header_only", header);
  WriteText("seen", "format_2", "twinscan-seen 2\n" + a);
  WriteText("seen", "cut_short", header + a + b.substr(0, 30));
  WriteText("seen", "out_of_order", header + b + a);
  WriteText("seen", "empty", "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-dir\n", argv[0]);
    return 2;
  }
  root = argv[1];
  try {
    MakewildSeeds();
    AllFilesSeeds();
    StoreSeeds();
    IgnoreSeeds();
    SeenSeeds();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
