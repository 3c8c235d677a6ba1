/*
 * Maps a store's answer code to a short phrase for stderr; the phrases are string literals, so the
 * caller has nothing to free.
 */
#include "store/text_store.h"

namespace twinscan {

const char* StoreCodeMeaning(ECode code) {
  namespace c = store_code;
  switch (code) {
    case c::kCannotObtain: return "the record store's memory could not be obtained";
    case c::kNotAllocated: return "the record store is not set up";
    case c::kRefusedBack: return "the record store's memory could not be given back";
    case c::kSizeZero: return "the record store was given no memory";
    case c::kTooBig: return "the record store cannot index that many records";
    case c::kBadIndex: return "more records than the store was set up for";
    case c::kNoRoom: return "the record store's memory is full";
    case c::kBadStore: return "no such record store";
    // Success and codes without a name, such as 2, also end up here.
    default: return "the record store refused the operation";
  }
}

}  // namespace twinscan
