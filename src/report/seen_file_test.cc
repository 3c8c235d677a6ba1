/*
 * Tests the seen file's line format and SeenFileReader, with files built in memory instead of on a
 * disk. Small helpers turn entries into lines and sorted file texts, and the fixture puts such a
 * text where a reader opens it. A reader is taken through Open, then Validate, then the questions
 * of the merge, which have to be asked in the file's order; tests that break a file or a host call
 * check at which of these steps the fault shows and how it is worded. Readers mostly use blocks as
 * small as 64 bytes as well as large ones, so that lines fall across the edges of reads.
 */
#include "report/seen_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dos/dos_testing.h"
#include "hostfs/memory_fs.h"
#include "run/run_testing.h"

namespace twinscan {
namespace {

// The record has to be exactly 33 bytes long: PutSeenLine and CompareSeen get a bare pointer
// without a length and would read past a shorter string.
struct Entry {
  std::string record;  // 33 bytes
  std::uint32_t size = 0;
  std::uint16_t day = 0;
};

// Equal entries are not before each other in either direction, which std::sort needs of its
// comparison and which lets duplicates stand side by side.
bool Before(const Entry& a, const Entry& b) {
  return CompareSeen(a.record.data(), a.size, a.day, b.record.data(), b.size, b.day) < 0;
}

// The string has its 51 bytes before PutSeenLine writes into them, since that function only fills
// the space it is given. A byte it left alone would show as '?' in a failed comparison.
std::string Line(const Entry& e) {
  std::string line(kSeenLineBytes, '?');
  PutSeenLine(e.record.data(), e.size, e.day, line.data());
  return line;
}

// A seen file of `entries` in the file's order.
std::string FileOf(std::vector<Entry> entries) {
  // This sorts the function's own copy, taken by value. The caller's vector keeps its order, so a
  // test that then asks for the entries has to sort its own as well.
  std::sort(entries.begin(), entries.end(), Before);
  std::string text = SeenHeader();
  for (const Entry& e : entries) text += Line(e);
  return text;
}

// These four sort in the order A, B, C, D, and the tests rely on that both for the calls they make
// and for the files they put out of order on purpose.
const Entry kA{Rec("ALPHA.ZIP", "04/15/93", "1,000", 1), 1000, 34000};
const Entry kB{Rec("BETA.ZIP", "04/15/93", "2,000", 1), 2000, 34000};
const Entry kC{Rec("GAMMA.ZIP", "04/15/93", "3,000", 2), 3000, 34000};
const Entry kD{Rec("OMEGA.ZIP", "04/15/93", "4,000", 3), 4000, 34000};

// Whether the reader holds the entry, asked by its fields or by its line.
bool Holds(SeenFileReader& reader, const Entry& e, bool by_line) {
  // The temporary string from Line lives until the end of the full expression, so its pointer
  // holds for the whole call and no longer.
  return by_line ? reader.ContainsLine(Line(e).data())
                 : reader.Contains(e.record.data(), e.size, e.day);
}

// Only the exact size and the day change. The 33 bytes stay as they are, even where their text
// shows another size, so entries made this way differ in nothing but the two numbers after the
// record.
Entry With(const Entry& e, std::uint32_t size, std::uint16_t day) { return {e.record, size, day}; }

class SeenFileTest : public ::testing::Test {
 protected:
  // Writing again replaces the contents under the same path, which the tests with tables of texts
  // rely on. A failed ASSERT here leaves only this helper; the test itself goes on.
  void Write(const std::string& contents) {
    ASSERT_TRUE(fs_.AddFile("/bbs/twinscan.seen", contents));
  }
  MemoryFs fs_;
};

TEST(SeenLineTest, FixedFieldsOfFixedWidths) {
  // The sizes show the padding to ten digits: 202574 becomes 0000202574, and -5 read as unsigned
  // is 4294967296 - 5 = 4294967291. The last record is 5 odd bytes and 28 of 0x01, which makes 33.
  static const struct {
    Entry entry;
    std::string line;
  } cases[] = {
      {{Rec("PKZ204G.EXE", "02/01/93", "202,574", 12), 202574, 33999},
       Rec("PKZ204G.EXE", "02/01/93", "202,574", 12) + " 0000202574 33999\n"},
      {{Rec("EMPTY"), 0, 0}, Rec("EMPTY") + " 0000000000 00000\n"},
      {{Rec("BIG.ISO"), 4294967295u, 65535}, Rec("BIG.ISO") + " 4294967295 65535\n"},
      // A damaged negative size of -5, read as unsigned.
      {{Rec("BAD.DAT"), 4294967291u, 1}, Rec("BAD.DAT") + " 4294967291 00001\n"},
      // The record's bytes as they are, a line end among them too.
      {{std::string("A\n\r\x80\xff") + std::string(28, '\x01'), 7, 8},
       std::string("A\n\r\x80\xff") + std::string(28, '\x01') + " 0000000007 00008\n"},
  };
  for (const auto& c : cases) {
    // Checked before Line is called, because Line would read past the end of a record that is too
    // short.
    ASSERT_EQ(c.entry.record.size(), kSeenRecordBytes);
    EXPECT_EQ(Line(c.entry), c.line);
  }
  EXPECT_EQ(SeenHeader(), "twinscan-seen 1\n");
}

TEST(SeenLineTest, OrderIsUnsignedBytesThenDayThenSize) {
  // 0x7f is 127 and 0x80 is 128 as unsigned bytes. Compared as signed chars, 0x80 would be -128
  // and sort first, so this pair tells the two ways apart.
  const std::string low = Rec("A\x7f");
  const std::string high = Rec("A\x80");
  // Where one field is to decide, the later ones often point the other way: in "then the day", a
  // has the greater size (1 against 0) but the smaller day, so comparing sizes first would give
  // the opposite answer. 0x80000000 would be negative as a signed size and sort before 1.
  static const struct {
    const char* what;
    Entry a;
    Entry b;
    int order;
  } cases[] = {
      {"bytes first", {Rec("A"), 9, 9}, {Rec("B"), 1, 1}, -1},
      {"a byte of 0x80 after one of 0x7f", {low, 1, 1}, {high, 1, 1}, -1},
      {"then the day", {Rec("A"), 1, 2}, {Rec("A"), 0, 3}, -1},
      {"then the size", {Rec("A"), 1, 2}, {Rec("A"), 2, 2}, -1},
      {"the size as unsigned", {Rec("A"), 1, 2}, {Rec("A"), 0x80000000u, 2}, -1},
      {"equal", {Rec("A"), 5, 5}, {Rec("A"), 5, 5}, 0},
  };
  for (const auto& c : cases) {
    // CompareSeen promises only the sign of its result, not -1 or 1, so the value is cut down to
    // its sign before it is compared.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(CompareSeen(c.a.record.data(), c.a.size, c.a.day, c.b.record.data(), c.b.size,
                               c.b.day)),
              c.order)
        << c.what;
    // The same pair the other way round has to give the opposite sign, and 0 has to stay 0; a
    // comparison that fails this would make the sort unreliable.
    EXPECT_EQ(sign(CompareSeen(c.b.record.data(), c.b.size, c.b.day, c.a.record.data(), c.a.size,
                               c.a.day)),
              -c.order)
        << c.what;
  }
}

TEST_F(SeenFileTest, RoundTripAtEveryBlockSize) {
  // Records of every byte but NUL, line ends among them, sizes and days
  // across their ranges, some twice.
  std::mt19937 random(22);
  // The loop makes 3000 entries, 600 exact repeats (k % 5) and 273 with the next day (k % 11),
  // 3873 in all. The file is then 16 + 3873 * 51 = 197539 bytes, which fits into a single default
  // block and takes many reads at the small sizes.
  std::vector<Entry> entries;
  for (int k = 0; k < 3000; ++k) {
    Entry e;
    e.record.resize(kSeenRecordBytes);
    // The remainder is 0 to 254, so the byte is 1 to 255 and never NUL.
    for (char& c : e.record) c = static_cast<char>(1 + random() % 255);
    // A line end within the record's first bytes: a reader that looked for LF would cut this line
    // after one byte.
    if (k % 7 == 0) e.record.replace(0, 3, "A\nB");
    e.size = static_cast<std::uint32_t>(random());
    // The cast keeps the low 16 bits, so any day from 0 to 65535 can come up.
    e.day = static_cast<std::uint16_t>(random());
    entries.push_back(e);
    if (k % 5 == 0) entries.push_back(e);
    // Same record and size, another day: the two differ only in the day field. A day of 65535
    // wraps to 0 by the cast, which is still a valid day, and the sort then puts it first.
    if (k % 11 == 0) entries.push_back({e.record, e.size, static_cast<std::uint16_t>(e.day + 1)});
  }
  Write(FileOf(entries));
  // FileOf sorted a copy, and Contains needs its calls in the file's order, so the list is sorted
  // here too.
  std::sort(entries.begin(), entries.end(), Before);
  // A block of 1 is below the 64 that the constructor asks for and must still give the same
  // answers. With 64 or 100 bytes a block holds one line of 51 but never two, so lines keep
  // running over the end of a read.
  for (const std::size_t block : {std::size_t{1}, std::size_t{64}, std::size_t{100},
                                  std::size_t{4096}, SeenFileReader::kDefaultBlockBytes}) {
    SeenFileReader reader(fs_, block);
    ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
    ASSERT_TRUE(reader.Validate())
        << block << ": line " << reader.error().line << ": " << reader.error().reason;
    EXPECT_EQ(reader.RecordCount(), entries.size());
    for (const Entry& e : entries) {
      ASSERT_TRUE(reader.Contains(e.record.data(), e.size, e.day)) << block;
    }
    EXPECT_FALSE(reader.Failed());
    // As many true answers as lines: each repeated entry was matched by a line of its own.
    EXPECT_EQ(reader.SeenCount(), entries.size());
    reader.Close();
    EXPECT_EQ(fs_.OpenCount(), 0u);
  }
}

TEST_F(SeenFileTest, EachLineAnswersOneCall) {
  // The file holds A once, B twice and D; the run has A twice, B three
  // times, C and D. Asked by the fields or by the line, the same.
  Write(FileOf({kA, kB, kB, kD}));
  // Each pass needs a new reader, since the merge only goes forward and uses up its lines.
  for (const bool by_line : {false, true}) {
    SeenFileReader reader(fs_, 64);
    ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
    ASSERT_TRUE(reader.Validate());
    EXPECT_EQ(reader.RecordCount(), 4u);
    static const struct {
      const Entry* entry;
      bool seen;
    } calls[] = {{&kA, true},  {&kA, false}, {&kB, true}, {&kB, true},
                 {&kB, false}, {&kC, false}, {&kD, true}, {&kD, false}};
    // C sorts before D's line, so its call answers false and must leave that line standing for the
    // next call. Were it taken, the first kD would come out as new.
    for (const auto& c : calls) {
      EXPECT_EQ(Holds(reader, *c.entry, by_line), c.seen) << c.entry->record << by_line;
    }
    EXPECT_EQ(reader.SeenCount(), 4u);
    EXPECT_FALSE(reader.Failed());
  }
}

TEST_F(SeenFileTest, TheExactSizeAndDayCount) {
  // The same record text with another exact size, or another day: new;
  // the day orders before the size, each as a number (as the line's
  // zero-padded digits do). A sits in the file between its neighbours of
  // another day and another size.
  const Entry a_day_before = With(kA, 4000000000u, static_cast<std::uint16_t>(kA.day - 1));
  const Entry a_smaller = With(kA, kA.size - 1, kA.day);
  const Entry a_day_after = With(kA, 0, static_cast<std::uint16_t>(kA.day + 1));
  // In the file's order the lines are day 33999 with size 4000000000, day 34000 with 1000, day
  // 34001 with 0, and then C. The sizes fall while the days rise, so an order by size first would
  // turn the three around. a_smaller stays out of the file.
  Write(FileOf({kA, kC, a_day_before, a_day_after}));
  for (const bool by_line : {false, true}) {
    SeenFileReader reader(fs_);
    ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
    ASSERT_TRUE(reader.Validate());
    // In the file's order, as the run asks.
    const struct {
      Entry entry;
      bool seen;
    } calls[] = {
        {With(kA, kA.size, static_cast<std::uint16_t>(kA.day - 1)), false},
        {a_day_before, true},
        {With(kA, 4000000001u, static_cast<std::uint16_t>(kA.day - 1)), false},
        {a_smaller, false},
        {kA, true},
        {With(kA, kA.size + 1, kA.day), false},
        {With(kA, 999999999u, kA.day), false},
        {a_day_after, true},
        {kB, false},
        {kC, true},
        {kD, false},
    };
    // The misses stand around the hits: on day 33999, size 1000 comes before the line of
    // 4000000000 and must not use it up, and 4000000001 comes just after it. B falls between two
    // lines, and D is asked when the file has run out.
    for (const auto& c : calls) {
      EXPECT_EQ(Holds(reader, c.entry, by_line), c.seen)
          << c.entry.size << " " << c.entry.day << " " << by_line;
    }
    EXPECT_EQ(reader.SeenCount(), 4u);
  }
}

TEST_F(SeenFileTest, AHeaderAloneHoldsNothing) {
  Write(SeenHeader());
  SeenFileReader reader(fs_);
  ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
  // A file without records is valid, as a run that kept nothing would leave it; it answers false
  // without counting as a fault.
  ASSERT_TRUE(reader.Validate());
  EXPECT_EQ(reader.RecordCount(), 0u);
  EXPECT_FALSE(reader.Contains(kA.record.data(), kA.size, kA.day));
  EXPECT_FALSE(reader.Failed());
}

TEST_F(SeenFileTest, CrLfLinesReadAsLfLines) {
  std::string text = "twinscan-seen 1\r\n";
  for (const Entry& e : {kA, kB, kC}) {
    std::string line = Line(e);
    // Position size() - 1 is that of the LF, so the CR goes between the day and the LF and the
    // line grows to 52 bytes.
    line.insert(line.size() - 1, "\r");
    text += line;
  }
  text += Line(kD);  // and LF again: each line as it is
  Write(text);
  SeenFileReader reader(fs_, 64);
  ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
  ASSERT_TRUE(reader.Validate()) << reader.error().reason;
  EXPECT_EQ(reader.RecordCount(), 4u);
  for (const Entry& e : {kA, kB, kC, kD})
    EXPECT_TRUE(reader.Contains(e.record.data(), e.size, e.day));
  // Asked by its LF line, a line the file ends in CR LF is found too.
  SeenFileReader by_line(fs_, 64);
  ASSERT_EQ(by_line.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
  ASSERT_TRUE(by_line.Validate());
  for (const Entry& e : {kA, kB, kC, kD}) EXPECT_TRUE(Holds(by_line, e, true)) << e.record;
}

TEST_F(SeenFileTest, FilesThatAreNotSeenFiles) {
  // The wording depends on what follows the name: a number other than 1 is called another format,
  // while "x" or a trailing blank is no seen file at all. Format 10 begins with the digit 1, so
  // comparing only the start of the line would wrongly accept it. A correct first line without its
  // LF counts as cut short.
  static const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "not a twinscan seen file: it is empty"},
      {"hello\n", "not a twinscan seen file: its first line is not \"twinscan-seen 1\""},
      {"twinscan-seen 1 \n", "not a twinscan seen file: its first line is not \"twinscan-seen 1\""},
      {"Twinscan-seen 1\n", "not a twinscan seen file: its first line is not \"twinscan-seen 1\""},
      {"\xEF\xBB\xBFtwinscan-seen 1\n",
       "not a twinscan seen file: its first line is not \"twinscan-seen 1\""},
      {"twinscan-seen\n", "not a twinscan seen file: its first line is not \"twinscan-seen 1\""},
      {"twinscan-seen x\n", "not a twinscan seen file: its first line is not \"twinscan-seen 1\""},
      {"twinscan-seen 2\n" + Line(kA),
       "a twinscan seen file of format 2, which this twinscan cannot read (it reads format 1)"},
      {"twinscan-seen 10\n",
       "a twinscan seen file of format 10, which this twinscan cannot read (it reads format 1)"},
      {"twinscan-seen 1", "cut short: its first line has no line end"},
      {Line(kA), "not a twinscan seen file: its first line is not \"twinscan-seen 1\""},
      {std::string(200, 'x'),
       "not a twinscan seen file: its first line is not \"twinscan-seen 1\""},
      {"group,name,date,size,area\r\n",
       "not a twinscan seen file: its first line is not \"twinscan-seen 1\""},
  };
  for (const auto& c : cases) {
    Write(c.text);
    SeenFileReader reader(fs_);
    EXPECT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kRefused) << c.text;
    EXPECT_EQ(reader.error().line, 1u) << c.text;
    EXPECT_EQ(reader.error().reason, c.reason) << c.text;
    EXPECT_TRUE(reader.Failed());
    // After a refusal the later steps must answer false instead of working on a file that was
    // never accepted.
    EXPECT_FALSE(reader.Validate());
    EXPECT_FALSE(reader.Contains(kA.record.data(), kA.size, kA.day));
  }
}

TEST_F(SeenFileTest, MalformedLinesNameTheFirstBadOne) {
  const std::string header = SeenHeader();
  const std::string a = Line(kA);
  const std::string b = Line(kB);
  // Overwrites in place, so the line keeps its 51 bytes and only the chosen field is bad. The
  // offsets are 0 to 32 for the record, 33 a blank, 34 to 43 the size, 44 a blank, 45 to 49 the
  // day and 50 the LF.
  const auto with = [](std::string line, std::size_t at, const std::string& text) {
    return line.replace(at, text.size(), text);
  };
  static const struct {
    std::string text;
    std::uint64_t line;
    std::string reason;
  } cases[] = {
      {header + a + b.substr(0, 20), 3,
       "cut short: the file ends 20 bytes into the line (a record line is 51 bytes)"},
      {header + a + b.substr(0, 50), 3,
       "cut short: the file ends 50 bytes into the line (a record line is 51 bytes)"},
      {header + a + "x", 3,
       "cut short: the file ends 1 byte into the line (a record line is 51 bytes)"},
      {header + a + "\n", 3, "an empty line (a record line is 51 bytes)"},
      {header + a + "\r\n", 3, "an empty line (a record line is 51 bytes)"},
      {header + a + b.substr(0, 50) + "\r", 3,
       "cut short: the file ends 51 bytes into the line (a record line is 51 bytes)"},
      {header + a + b + a, 4, "out of order: it sorts before line 3"},
      {header + b + a, 3, "out of order: it sorts before line 2"},
      {header + Line({kA.record, 5, 2}) + Line({kA.record, 9, 1}), 3,
       "out of order: it sorts before line 2"},
      {header + Line({kA.record, 9, 2}) + Line({kA.record, 5, 2}), 3,
       "out of order: it sorts before line 2"},
      {header + Line({kA.record, 0x80000000u, 2}) + Line({kA.record, 1, 2}), 3,
       "out of order: it sorts before line 2"},
      {header + with(a, 33, "x"), 2, "no blank after the record's 33 bytes"},
      {header + a + with(b, 34, "x"), 3, "the size is not 10 digits"},
      {header + with(a, 43, " "), 2, "the size is not 10 digits"},
      {header + with(a, 44, "0"), 2, "no blank after the size"},
      {header + with(a, 45, "-"), 2, "the day is not 5 digits"},
      {header + with(a, 49, "\n"), 2, "the day is not 5 digits"},
      {header + with(a, 50, "x"), 2, "it does not end after the day"},
      {header + with(a, 50, "\r") + "x", 2, "it does not end after the day"},
      {header + with(a, 45, "65536"), 2, "day 65536 is above 65535"},
      {header + with(a, 45, "99999"), 2, "day 99999 is above 65535"},
      {header + with(a, 34, "4294967296"), 2, "size 4294967296 is above 4294967295"},
      {header + with(a, 34, "9999999999"), 2, "size 9999999999 is above 4294967295"},
      // A record of 32 bytes: its line is short by one, and so all after it.
      {header + a.substr(1) + b, 2, "no blank after the record's 33 bytes"},
      // Garbage after the last line.
      {header + a + b + std::string(60, 'z') + "\n", 4, "no blank after the record's 33 bytes"},
  };
  // With 64 bytes a bad line is met in pieces, with the default block all at once; the line number
  // and the reason must be the same.
  for (const std::size_t block : {std::size_t{64}, SeenFileReader::kDefaultBlockBytes}) {
    for (const auto& c : cases) {
      Write(c.text);
      SeenFileReader reader(fs_, block);
      // Open looks no further than the first line, which is good in all of these texts, so the
      // faults are left for Validate to find.
      ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened) << c.text;
      EXPECT_FALSE(reader.Validate()) << c.text;
      EXPECT_EQ(reader.error().line, c.line) << c.text;
      EXPECT_EQ(reader.error().reason, c.reason) << c.text;
      EXPECT_TRUE(reader.Failed());
      EXPECT_FALSE(reader.Contains(kA.record.data(), kA.size, kA.day));
    }
  }
  // The limits themselves are good.
  Write(header + Line({kA.record, 4294967295u, 65535}));
  SeenFileReader reader(fs_);
  ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
  EXPECT_TRUE(reader.Validate()) << reader.error().reason;
}

TEST_F(SeenFileTest, AMissingFileIsNoFault) {
  // A plain file used as a directory in a path gives a different host error from a name that is
  // not there, yet both have to count as missing.
  ASSERT_TRUE(fs_.AddFile("/bbs/plain", "x"));
  ASSERT_TRUE(fs_.AddDirectory("/bbs/dir.seen"));
  SeenFileReader reader(fs_);
  // One reader serves for all these calls: a missing file leaves nothing open, so Open may be
  // called again.
  EXPECT_EQ(reader.Open("/bbs/none.seen"), SeenFileReader::OpenResult::kMissing);
  EXPECT_EQ(reader.Open("/nowhere/none.seen"), SeenFileReader::OpenResult::kMissing);
  EXPECT_EQ(reader.Open("/bbs/plain/none.seen"), SeenFileReader::OpenResult::kMissing);
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(reader.Open("/bbs/dir.seen"), SeenFileReader::OpenResult::kRefused);
  EXPECT_EQ(reader.error().line, 0u);
  EXPECT_EQ(reader.error().reason, "it is a directory, not a seen file");
  EXPECT_EQ(fs_.OpenCount(), 0u) << "a refused file is closed at once";
}

TEST_F(SeenFileTest, HostFaults) {
  Write(FileOf({kA, kB, kC}));
  {
    FaultyFs fs(fs_);
    fs.FailWhen([](const CallRecord& call) { return call.call == HostCall::kOpen ? -EACCES : 0; });
    SeenFileReader reader(fs);
    EXPECT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kRefused);
    EXPECT_EQ(reader.error().line, 0u);
    EXPECT_EQ(reader.error().reason, "cannot open it: Permission denied");
  }
  {
    // The first read, of the header.
    FaultyFs fs(fs_);
    // The 3 counts host calls, of which the header's read is the third. A call added to Open
    // before that read would move the fault elsewhere.
    fs.Arm(3, Fault::kError, EIO);
    SeenFileReader reader(fs);
    EXPECT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kRefused);
    EXPECT_EQ(reader.error().reason, "cannot read it: Input/output error");
  }
  {
    // A read of Validate's: reads of 64 bytes, the header takes the first.
    FaultyFs fs(fs_);
    fs.Arm(5, Fault::kError, EIO);
    SeenFileReader reader(fs, 64);
    ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
    EXPECT_FALSE(reader.Validate());
    EXPECT_EQ(reader.error().line, 0u);
    EXPECT_EQ(reader.error().reason, "cannot read it: Input/output error");
  }
  {
    // A read of the merge: every later call answers false.
    FaultyFs fs(fs_);
    SeenFileReader reader(fs, 64);
    ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
    ASSERT_TRUE(reader.Validate());
    // Set only after Validate, so the first pass reads cleanly. After the 16 bytes of the header,
    // A's line is bytes 16 to 66 and B's is 67 to 117; failing reads beyond offset 70 lets A
    // through and stops B.
    fs.FailWhen([](const CallRecord& call) {
      return call.call == HostCall::kRead && call.offset > 70 ? -EIO : 0;
    });
    // A's line came before the fault, B's would come after it.
    EXPECT_TRUE(reader.Contains(kA.record.data(), kA.size, kA.day));
    // Already true after the call that found A: a match moves the merge on to the next line within
    // the same call, and that is where the read fails. The answer for A still stands.
    EXPECT_TRUE(reader.Failed());
    EXPECT_FALSE(reader.Contains(kB.record.data(), kB.size, kB.day));
    EXPECT_EQ(reader.error().reason, "cannot read it: Input/output error");
    EXPECT_FALSE(reader.Contains(kC.record.data(), kC.size, kC.day));
  }
  EXPECT_EQ(fs_.OpenCount(), 0u);
}

TEST_F(SeenFileTest, ShortReadsAndBlocksOfOneSize) {
  std::vector<Entry> entries;
  for (int k = 0; k < 200; ++k) {
    // The names sort as text, F10.ZIP before F2.ZIP, so the order in which they are made is not
    // the file's order.
    entries.push_back({Rec("F" + std::to_string(k) + ".ZIP"), static_cast<std::uint32_t>(k), 1});
  }
  Write(FileOf(entries));
  std::sort(entries.begin(), entries.end(), Before);
  // The file is 16 + 200 * 51 = 10216 bytes, about eleven reads of 1000 a pass. Each round cuts a
  // different call short, and the reader has to go on reading where it got less than it asked for
  // instead of taking that for the end of the file.
  for (std::size_t armed = 3; armed < 12; ++armed) {
    FaultyFs fs(fs_);
    fs.Arm(armed, Fault::kShort);
    SeenFileReader reader(fs, 1000);
    ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
    ASSERT_TRUE(reader.Validate()) << armed << ": " << reader.error().reason;
    for (const Entry& e : entries) ASSERT_TRUE(reader.Contains(e.record.data(), e.size, e.day));
    // Shows that the short read did happen; without this a round whose fault never came up would
    // pass for nothing.
    EXPECT_TRUE(fs.struck()) << armed;
    // The memory is one block: no read asks for more.
    for (const CallRecord& call : fs.log()) {
      if (call.call == HostCall::kRead) {
        EXPECT_LE(call.count, 1000u);
      }
    }
  }
}

TEST_F(SeenFileTest, AFileChangedBetweenThePasses) {
  // Each change moves or removes something the second pass still checks: a blank, a whole line,
  // the header. Changed digits are not among them, since only Validate checks those.
  static const struct {
    const char* what;
    std::string text;
    std::uint64_t line;
    const char* reason;
  } cases[] = {
      {"a bad line", SeenHeader() + Line(kA) + Line(kB).replace(33, 1, "x") + Line(kC), 3,
       "the file changed while the run read it: no blank after the record's 33 bytes"},
      {"shorter", SeenHeader() + Line(kA), 3,
       "the file changed while the run read it: it ends after line 2"},
      {"another first line", "twinscan-seen 2\n" + Line(kA) + Line(kB) + Line(kC), 1,
       "the file changed while the run read it: its first line is gone"},
  };
  for (const auto& c : cases) {
    Write(FileOf({kA, kB, kC}));
    SeenFileReader reader(fs_, 64);
    ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
    ASSERT_TRUE(reader.Validate());
    // Put between the two passes: Validate has read the old text, and the first Contains starts
    // again from the beginning of the new one.
    Write(c.text);
    // Only C is asked for, the last record, so the merge has to go through the lines before it and
    // meets the change on the way.
    EXPECT_FALSE(reader.Contains(kC.record.data(), kC.size, kC.day)) << c.what;
    EXPECT_TRUE(reader.Failed()) << c.what;
    EXPECT_EQ(reader.error().line, c.line) << c.what;
    EXPECT_EQ(reader.error().reason, c.reason) << c.what;
  }
  // Lines added after the last one that Validate counted are not read.
  Write(FileOf({kA, kB}));
  SeenFileReader reader(fs_, 64);
  ASSERT_EQ(reader.Open("/bbs/twinscan.seen"), SeenFileReader::OpenResult::kOpened);
  ASSERT_TRUE(reader.Validate());
  // Validate counted two records and the merge stops after that many, so the added line for C is
  // never reached: C comes out as new, and that is no fault.
  Write(FileOf({kA, kB}) + Line(kC));
  EXPECT_TRUE(reader.Contains(kB.record.data(), kB.size, kB.day));
  EXPECT_FALSE(reader.Contains(kC.record.data(), kC.size, kC.day));
  EXPECT_FALSE(reader.Failed());
}

}  // namespace
}  // namespace twinscan
