// Records in and out of the run's store.
#include "run/file_record.h"

#include <algorithm>
#include <limits>

#include "run/run_errors.h"
#include "store/record_store.h"
#include "store/wide_store.h"

namespace twinscan {
namespace {

// The put and get of each record, to the store by its own type: a direct
// call, which the compiler can make part of the record's loop (flattened
// into it, the block store's put, as the run's first-fit walk, costs some
// 30 instructions less a record), where a call through the interface
// cannot be.
[[gnu::flatten]] ECode Put(TextStore& store, std::int32_t slot, std::string_view record) {
  switch (store.kind()) {
    case TextStore::Kind::kBlock:
      return static_cast<RecordStore&>(store).Put(kStoreNumber, slot, record);
    case TextStore::Kind::kWide:
      return static_cast<WideStore&>(store).Put(kStoreNumber, slot, record);
    case TextStore::Kind::kOther: break;
  }
  return store.StorePut(kStoreNumber, slot, record);
}

ECode Get(TextStore& store, std::int32_t n, std::string& current) {
  std::int16_t length = 0;
  switch (store.kind()) {
    case TextStore::Kind::kBlock:
      return static_cast<RecordStore&>(store).Get(length, kStoreNumber, n, current);
    case TextStore::Kind::kWide:
      return static_cast<WideStore&>(store).Get(length, kStoreNumber, n, current);
    case TextStore::Kind::kOther: break;
  }
  return store.StoreGet(length, kStoreNumber, n, current);
}

// A slot's text in place, from a store that can give it so; false for any
// other store.
bool View(TextStore& store, std::int32_t n, std::string_view& text, ECode& code) {
  switch (store.kind()) {
    case TextStore::Kind::kBlock:
      code = static_cast<RecordStore&>(store).View(kStoreNumber, n, text);
      return true;
    case TextStore::Kind::kWide:
      code = static_cast<WideStore&>(store).View(kStoreNumber, n, text);
      return true;
    case TextStore::Kind::kOther: break;
  }
  return false;
}

}  // namespace

void AppendRecord(RunState& state, TextStore& store, std::string_view record) {
  // LongestRecord counts as the run's other 16-bit values do; no record the
  // reader builds comes near the limit.
  const auto length = static_cast<std::int16_t>(
      std::min<std::size_t>(record.size(), std::numeric_limits<std::int16_t>::max()));
  if (length > state.LongestRecord) state.LongestRecord = length;

  // Counted in 64 bits so that the element number stays right at the
  // count's own limit, a slot no store has.
  const std::int64_t slot = std::int64_t{state.RecordCount} + 1;
  if (slot > std::numeric_limits<std::int32_t>::max()) ReportECode(store_code::kBadIndex, slot);
  const ECode code = Put(store, static_cast<std::int32_t>(slot), record);
  if (code != 0) ReportECode(code, slot);
  state.RecordCount = static_cast<std::int32_t>(slot);
}

std::string FetchRecord(const RunState& state, TextStore& store, std::int32_t n) {
  std::string current;
  FetchRecord(state, store, n, current);
  return current;
}

void FetchRecord(const RunState& state, TextStore& store, std::int32_t n, std::string& current) {
  // LongestRecord characters: the store copies the record into them and
  // fills what a shorter one leaves with blanks.
  current.resize(static_cast<std::size_t>(std::max<std::int16_t>(state.LongestRecord, 0)), ' ');
  const ECode code = Get(store, n, current);
  if (code != 0) ReportECode(code, n);
}

std::string_view ViewRecord(const RunState& state, TextStore& store, std::int32_t n,
                            std::string& room) {
  const auto wanted = static_cast<std::size_t>(std::max<std::int16_t>(state.LongestRecord, 0));
  std::string_view text;
  ECode code = 0;
  if (View(store, n, text, code)) {
    if (code != 0) ReportECode(code, n);
    if (text.size() >= wanted) return text.substr(0, wanted);
  }
  FetchRecord(state, store, n, room);
  return room;
}

RecordWalk::RecordWalk(const RunState& state, TextStore& store)
    : state_(state),
      store_(store),
      wanted_(static_cast<std::size_t>(std::max<std::int16_t>(state.LongestRecord, 0))) {
  // A store not set up leaves the walk to ViewRecord, which says so.
  if (store.kind() == TextStore::Kind::kWide) {
    static_cast<WideStore&>(store).TextsOf(kStoreNumber, texts_);
  }
}

}  // namespace twinscan
