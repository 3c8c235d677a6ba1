/*
 * Checks DecodeKey against scripted byte streams instead of a real terminal. ScriptedBytes hands
 * the first byte of a key to the decoder and then serves as its source for the rest, so both draw
 * on one queue and bytes the decoder leaves there start the next key. The tests compare the keys
 * taken with tables: single keys with nothing left over, several keys in a row, and long runs of
 * Esc.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace twinscan {
namespace {

// Bytes as a terminal sends them; '|' in a script is a pause longer than
// the escape timeout.
class ScriptedBytes : public ByteSource {
 public:
  explicit ScriptedBytes(std::string_view script) {
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xC3 is queued as 195, not
    // -61, so a negative entry can only be a pause.
    for (char c : script) bytes_.push_back(c == '|' ? -1 : static_cast<std::uint8_t>(c));
  }
  // No time passes here: a queued pause is used up by the read that meets it, and the bytes behind
  // it are there for the next read. With Esc, pause, s, the decoder gets -1 after the Esc, and s
  // is left for the next Take.
  int NextByte(int timeout_ms) override {
    EXPECT_GT(timeout_ms, 0);
    // An exhausted script looks like endless silence, so a sequence cut off by the end of its
    // script times out.
    if (bytes_.empty()) return -1;
    const int b = bytes_.front();
    bytes_.pop_front();
    return b;
  }
  // Takes one whole key, as the terminal key source does.
  std::optional<Key> Take() {
    while (!bytes_.empty() && bytes_.front() < 0) bytes_.pop_front();
    // Pauses between keys are already skipped, so an empty queue means the end of the script; the
    // nullopt ends the callers' loops.
    if (bytes_.empty()) return std::nullopt;
    const auto first = static_cast<std::uint8_t>(bytes_.front());
    bytes_.pop_front();
    return DecodeKey(first, *this);
  }

 private:
  // Entries are 0-255 for a byte and -1 for a pause, the same values NextByte returns.
  std::deque<int> bytes_;
};

std::string Describe(const Key& key) {
  return "{" + std::to_string(key.character) + ", 0x" +
         [](int v) {
           const char* digits = "0123456789ABCDEF";
           // The braces make a string of two characters; parentheses would mean a count and a fill
           // character. For 0x4B, 75 >> 4 is 4 and 75 & 15 is 11, giving "4B"; the index stays
           // within the digits for values up to 255.
           return std::string{digits[v >> 4], digits[v & 15]};
         }(key.scan) +
         "}";
}

TEST(DecodeKeyTest, OneKeyPerStream) {
  static const struct {
    const char* name;
    // A hex escape runs on through every hex digit after it, so a byte followed by such a
    // character is written as two adjoining literals.
    const char* bytes;
    Key want;
  } cases[] = {
      {"letter", "s", {'s', 0}},
      {"digit", "5", {'5', 0}},
      {"enter", "\r", {13, 0x1C}},
      {"backspace 127", "\x7f", {8, 0x0E}},
      {"backspace 8", "\b", {8, 0x0E}},
      {"tab", "\t", {9, 0x0F}},
      {"lone esc", "\x1b", {27, 0x01}},
      {"esc then pause", "\x1b|", {27, 0x01}},
      {"up", "\x1b[A", {0, 0x48}},
      {"down", "\x1b[B", {0, 0x50}},
      {"right", "\x1b[C", {0, 0x4D}},
      {"left", "\x1b[D", {0, 0x4B}},
      {"up ss3", "\x1bOA", {0, 0x48}},
      {"left ss3", "\x1bOD", {0, 0x4B}},
      {"ctrl-up", "\x1b[1;5A", {0, 0x48}},
      {"shift-right", "\x1b[1;2C", {0, 0x4D}},
      {"home csi H", "\x1b[H", {0, 0x47}},
      {"end csi F", "\x1b[F", {0, 0x4F}},
      {"home ss3", "\x1bOH", {0, 0x47}},
      {"end ss3", "\x1bOF", {0, 0x4F}},
      {"home 1~", "\x1b[1~", {0, 0x47}},
      {"home 7~", "\x1b[7~", {0, 0x47}},
      {"insert", "\x1b[2~", {0, 0x52}},
      {"delete", "\x1b[3~", {0, 0x53}},
      {"ctrl-delete", "\x1b[3;5~", {0, 0x53}},
      {"end 4~", "\x1b[4~", {0, 0x4F}},
      {"end 8~", "\x1b[8~", {0, 0x4F}},
      {"pgup", "\x1b[5~", {0, 0x49}},
      {"pgdn", "\x1b[6~", {0, 0x51}},
      {"f1 ss3", "\x1bOP", {0, 0x3B}},
      {"f2 ss3", "\x1bOQ", {0, 0x3C}},
      {"f3 ss3", "\x1bOR", {0, 0x3D}},
      {"f4 ss3", "\x1bOS", {0, 0x3E}},
      {"shift-f1 csi", "\x1b[1;2P", {0, 0x3B}},
      {"f1 11~", "\x1b[11~", {0, 0x3B}},
      {"f5", "\x1b[15~", {0, 0x3F}},
      {"f6", "\x1b[17~", {0, 0x40}},
      {"f7", "\x1b[18~", {0, 0x41}},
      {"f8", "\x1b[19~", {0, 0x42}},
      {"f9", "\x1b[20~", {0, 0x43}},
      {"f10", "\x1b[21~", {0, 0x44}},
      {"f11", "\x1b[23~", {0, 0x85}},
      {"f12", "\x1b[24~", {0, 0x86}},
      {"ctrl-f12", "\x1b[24;5~", {0, 0x86}},
      {"linux f1", "\x1b[[A", {0, 0x3B}},
      {"linux f5", "\x1b[[E", {0, 0x3F}},
      {"alt-s", "\x1bs", {0, 0x1F}},
      {"alt-S", "\x1bS", {0, 0x1F}},
      {"alt-q", "\x1bq", {0, 0x10}},
      {"alt-m", "\x1bm", {0, 0x32}},
      {"alt-1",
       "\x1b"
       "1",
       {0, 0x78}},
      {"alt-0",
       "\x1b"
       "0",
       {0, 0x81}},
      {"alt-punctuation", "\x1b,", {0, 0}},
      {"alt-up", "\x1b\x1b[A", {0, 0x48}},
      {"double esc", "\x1b\x1b", {27, 0x01}},
      {"unknown csi", "\x1b[99~", {0, 0}},
      {"unknown final", "\x1b[1;5y", {0, 0}},
      {"private csi", "\x1b[?1;2c", {0, 0}},
      {"cut-off csi", "\x1b[1;|", {0, 0}},
      {"cut-off ss3", "\x1bO|", {0, 0}},
      {"utf-8 e acute", "\xc3\xa9", {130, 0}},
      {"utf-8 box", "\xe2\x95\x94", {201, 0}},
      {"utf-8 not in cp437", "\xe2\x82\xac", {0, 0}},
      {"utf-8 four bytes", "\xf0\x9f\x98\x80", {0, 0}},
      {"alt with utf-8", "\x1b\xc3\xa9", {130, 0}},
      {"rxvt shift-insert", "\x1b[2$", {0, 0x52}},
      {"rxvt shift-f1", "\x1b[11$", {0, 0x3B}},
      {"rxvt ctrl-pgup", "\x1b[5^", {0, 0x49}},
      {"rxvt ctrl-shift-delete", "\x1b[3@", {0, 0x53}},
  };
  for (const auto& c : cases) {
    ScriptedBytes bytes(c.bytes);
    const std::optional<Key> key = bytes.Take();
    // Fatal, since the next line reads the optional.
    ASSERT_TRUE(key.has_value()) << c.name;
    EXPECT_EQ(*key, c.want) << c.name << ": got " << Describe(*key);
    // The whole sequence is one key: nothing of it is left as a further key.
    EXPECT_FALSE(bytes.Take().has_value()) << c.name << " leaked its tail";
  }
}

TEST(DecodeKeyTest, KeysInARowStayApart) {
  static const struct {
    const char* bytes;
    std::vector<Key> want;
  } cases[] = {
      {"\x1b[A5", {{0, 0x48}, {'5', 0}}},
      {"\x1b|s", {{27, 0x01}, {'s', 0}}},
      {"\x1b[1;5A\x1bOP\x1b[24~x", {{0, 0x48}, {0, 0x3B}, {0, 0x86}, {'x', 0}}},
      {"\x1b[200~S", {{0, 0}, {'S', 0}}},
      {"\x1b[\r", {{0, 0}}},  // a broken-off sequence swallows its breaker
      {"\xc3\xa9"
       "a",
       {{130, 0}, {'a', 0}}},
  };
  for (const auto& c : cases) {
    ScriptedBytes bytes(c.bytes);
    std::vector<Key> got;
    while (auto key = bytes.Take()) got.push_back(*key);
    // Fatal, because the loop below indexes both vectors by the size of got. The message leaves
    // out the script's first byte, an Esc or part of a UTF-8 character in these cases.
    ASSERT_EQ(got.size(), c.want.size()) << c.bytes + 1;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], c.want[i]) << (c.bytes + 1) << " key " << i << ": " << Describe(got[i]);
    }
  }
}

TEST(DecodeKeyTest, ARunOfEscBytesGivesAnEscForEveryThree) {
  // ESC ESC is one Esc, and a third ESC ends it: a key never takes more
  // than three of them, so a long run (a stuck key, line noise) can neither
  // pile up calls nor swallow the bytes after it.
  static const struct {
    std::size_t escs;
    // The Esc count divided by three, rounded up: 7 gives 3 + 3 + 1, so 3 keys.
    std::size_t keys;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}, {30000, 10000}};
  for (const auto& c : cases) {
    // The pause keeps x from joining an unfinished group, where a single Esc before it would make
    // Alt-x. The temporary string outlives the constructor call, which copies its bytes.
    ScriptedBytes bytes(std::string(c.escs, '\x1b') + "|x");
    std::vector<Key> got;
    while (auto key = bytes.Take()) got.push_back(*key);
    ASSERT_EQ(got.size(), c.keys + 1) << c.escs << " ESC bytes";
    for (std::size_t i = 0; i < c.keys; ++i) {
      // Stops at the first wrong key, so the longest run can't report thousands of failures.
      ASSERT_EQ(got[i], (Key{27, 0x01})) << c.escs << " ESC bytes, key " << i;
    }
    EXPECT_EQ(got.back(), (Key{'x', 0})) << c.escs << " ESC bytes: the key after a pause";
  }
}

}  // namespace
}  // namespace twinscan
