#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bbsdata/allfiles.h"
#include "fixtures/wildcat_fixture.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

using fixtures::AllFilesBytes;
using fixtures::AllFilesPlan;
using fixtures::Bytes;
using fixtures::FileEntry;

// The block of record 1 of a file built from one entry.
Bytes RecordBlock(const FileEntry& entry, int version = 4, std::uint16_t record_length = 200) {
  AllFilesPlan plan;
  plan.version = version;
  plan.record_length = record_length;
  plan.records = {entry};
  const Bytes file = AllFilesBytes(plan);
  return Bytes(file.begin() + record_length, file.end());
}

FileEntry Entry(std::string name) {
  FileEntry e;
  e.name = std::move(name);
  e.size = 202574;
  e.day_number = 36583;  // 02/29/00
  e.area = 12;
  return e;
}

TEST(BuildFileRecordTest, WholeRecord) {
  const auto record = BuildFileRecord(RecordBlock(Entry("PKZ204G.EXE")), 4, 50);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, "PKZ204G .EXE02/29/00 202,574   12");
  EXPECT_EQ(record->size(), 33u);
}

TEST(BuildFileRecordTest, NameParts) {
  static const struct {
    std::string name;
    const char* part;
  } cases[] = {
      {"NAME.EXT", "NAME    .EXT"},     {"README", "README  .   "},
      {"A.B.C", "A       .B.C"},        {".PROFILE", ".PROFILE.   "},
      {"ABCDEFGHIJKL", "ABCDEFGH.   "}, {"LONGNAME.ZIP", "LONGNAME.ZIP"},
      {"X.", "X       .   "},           {"readme.txt", "readme  .txt"},
      {"AB.CDEFG", "AB      .CDE"},     {std::string("\x01\xE9.\x7F", 4), "\x01\xE9      .\x7F  "},
  };
  for (const auto& c : cases) {
    const auto record = BuildFileRecord(RecordBlock(Entry(c.name)), 4, 50);
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(record->substr(0, 12), c.part) << c.name;
  }
}

TEST(BuildFileRecordTest, NameLengthBytes) {
  FileEntry too_long = Entry("ABCDEFGHIJKL");
  too_long.name_length = 13;  // above 12: an empty name, but the record is kept
  const auto kept = BuildFileRecord(RecordBlock(too_long), 4, 50);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->substr(0, 12), "        .   ");

  // A length byte shorter than the name written after it: what follows the
  // name's length in the field is no part of it, whatever it holds.
  static const struct {
    std::uint8_t length;
    const char* part;
  } shorter[] = {{1, "A       .   "},
                 {3, "ABC     .   "},
                 {7, "ABCDEFG .   "},
                 {8, "ABCDEFGH.   "},
                 {10, "ABCDEFGH.X  "}};
  for (const auto& c : shorter) {
    FileEntry e = Entry("ABCDEFGH.XYZ");
    e.name_length = c.length;
    const auto record = BuildFileRecord(RecordBlock(e), 4, 50);
    ASSERT_TRUE(record) << int{c.length};
    EXPECT_EQ(record->substr(0, 12), c.part) << int{c.length};
  }
  FileEntry dotted = Entry("AB.CDEFGH");
  dotted.name_length = 4;
  const auto cut_extension = BuildFileRecord(RecordBlock(dotted), 4, 50);
  ASSERT_TRUE(cut_extension);
  EXPECT_EQ(cut_extension->substr(0, 12), "AB      .C  ");

  FileEntry none = Entry("ABC");
  none.name_length = 0;
  EXPECT_FALSE(BuildFileRecord(RecordBlock(none), 4, 50));
}

// Every way dots can lie in a name of each length from 1 to 12, with
// letters between them and the cells after the name holding letters, dots
// or blanks: the name column is that of the rule, stated here on its own
// (the first dot splits, unless it comes first; each part is cut or
// blank-padded).
TEST(BuildFileRecordTest, EveryPlaceOfTheDotsInEveryLength) {
  const auto rule = [](const std::string& name) {
    const std::size_t dot = name.find('.');
    const bool splits = dot != std::string::npos && dot != 0;
    std::string base = splits ? name.substr(0, dot) : name;
    std::string extension = splits ? name.substr(dot + 1) : "";
    base.resize(8, ' ');
    extension.resize(3, ' ');
    return base.substr(0, 8) + "." + extension.substr(0, 3);
  };
  for (const char after : {'Z', '.', ' '}) {
    for (std::size_t length = 1; length <= 12; ++length) {
      for (std::uint32_t dots = 0; dots < (1u << length); ++dots) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) {
          name += (dots >> i & 1) != 0 ? '.' : static_cast<char>('A' + i);
        }
        FileEntry e = Entry(name + std::string(12 - length, after));
        e.name_length = static_cast<std::uint8_t>(length);
        const auto record = BuildFileRecord(RecordBlock(e), 4, 50);
        ASSERT_TRUE(record) << name;
        ASSERT_EQ(record->substr(0, 12), rule(name)) << name << " then '" << after << "'";
      }
    }
  }
}

TEST(BuildFileRecordTest, OnlyStatusZeroIsKept) {
  static const std::int32_t statuses[] = {1, -1, 2, -5, 0x7FFFFFFF};
  for (std::int32_t status : statuses) {
    FileEntry e = Entry("A.ZIP");
    e.status = status;
    EXPECT_FALSE(BuildFileRecord(RecordBlock(e), 4, 50)) << status;
  }
  EXPECT_TRUE(BuildFileRecord(RecordBlock(Entry("A.ZIP")), 4, 50));
}

TEST(BuildFileRecordTest, AreaBounds) {
  static const struct {
    std::uint16_t area;
    bool kept;
    const char* column;
  } cases[] = {
      {0, false, ""},      {1, true, "    1"}, {7, true, "    7"},
      {50, true, "   50"}, {51, false, ""},    {65535, false, ""},
  };
  for (int version : {3, 4}) {
    for (const auto& c : cases) {
      FileEntry e = Entry("A.ZIP");
      e.area = c.area;
      const auto record = BuildFileRecord(RecordBlock(e, version), version, 50);
      ASSERT_EQ(record.has_value(), c.kept) << "version " << version << " area " << c.area;
      if (record) {
        EXPECT_EQ(record->substr(28), c.column);
      }
    }
  }
  FileEntry big = Entry("A.ZIP");
  big.area = 12345;
  EXPECT_EQ(BuildFileRecord(RecordBlock(big), 4, 32760)->substr(28), "12345");
}

TEST(BuildFileRecordTest, AreaIsReadAtTheVersionsOffset) {
  // Written for version 3 (area at 143), read as version 4 (at 162, zeros): skipped.
  const Bytes v3 = RecordBlock(Entry("A.ZIP"), 3);
  EXPECT_TRUE(BuildFileRecord(v3, 3, 50));
  EXPECT_FALSE(BuildFileRecord(v3, 4, 50));
}

TEST(BuildFileRecordTest, SizeAndDateColumns) {
  static const struct {
    std::int32_t size;
    std::uint16_t day;
    const char* columns;
  } cases[] = {
      {0, 0, "01/01/00       0"},
      {999999, 65534, "06/05/79 999,999"},
      {1234567, 65535, "00/00/00 1234567"},
      {-5, 36523, "12/31/99      -5"},
      {123456789, 29219, "01/01/80 120564K"},
  };
  for (const auto& c : cases) {
    FileEntry e = Entry("A.ZIP");
    e.size = c.size;
    e.day_number = c.day;
    const auto record = BuildFileRecord(RecordBlock(e), 4, 50);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->substr(12, 16), c.columns) << c.size;
    EXPECT_EQ(record->size(), 33u);
  }
}

// Error 5 comes from the first field that lies outside a short block, and
// only for a record that gets as far as that field.
TEST(BuildFileRecordTest, ShortBlocks) {
  static const struct {
    std::size_t length;
    int version;
    bool error;
  } cases[] = {
      {0, 4, true},    {3, 4, true},    {8, 4, true},   {37, 4, true},  {144, 3, true},
      {145, 3, false}, {150, 3, false}, {150, 4, true}, {163, 4, true}, {164, 4, false},
  };
  for (const auto& c : cases) {
    Bytes block = RecordBlock(Entry("A.ZIP"), c.version);
    block.resize(c.length);
    bool raised = false;
    try {
      BuildFileRecord(block, c.version, 50);
    } catch (const RunError& e) {
      raised = true;
      EXPECT_EQ(e.ErrorNumber(), 5);
    }
    EXPECT_EQ(raised, c.error) << "length " << c.length << " version " << c.version;
  }
  // A skipped record stops before the fields it lacks.
  FileEntry deleted = Entry("A.ZIP");
  deleted.status = 1;
  Bytes short_deleted = RecordBlock(deleted);
  short_deleted.resize(4);
  EXPECT_FALSE(BuildFileRecord(short_deleted, 4, 50));
  FileEntry nameless = Entry("A.ZIP");
  nameless.name_length = 0;
  Bytes short_nameless = RecordBlock(nameless);
  short_nameless.resize(9);
  EXPECT_FALSE(BuildFileRecord(short_nameless, 4, 50));
}

}  // namespace
}  // namespace twinscan
