// The stored sign-ins (auth.json) on any text, in both of the forms the
// reader takes and the bare record of older versions: each is read or
// refused, and a store that is read writes back to a text that reads as the
// same store (the order of the servers may differ; the store has none).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth/persistence.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)auth::persistence::parse_legacy_record(text);
  auto store = auth::persistence::parse_store(text);
  if (!store) return 0;
  auto written = auth::persistence::write_store(*store);
  if (!written) std::abort();
  auto again = auth::persistence::parse_store(*written);
  if (!again || *again != *store) std::abort();
  return 0;
}
