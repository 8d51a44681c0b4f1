// The first entry of a zip archive inflated while the archive's bytes still arrive in order:
// its local header read here, its Deflate (or stored) data handed on as it comes out, and at the
// end its CRC-32 and size checked against what the archive declares (in the local header, or in
// the data descriptor after the data). Memory stays the same whatever the entry's size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct TZipEntryHeader {
  std::string Name;
  uint16_t Flag = 0;
  int Method = 0;
  // nullopt when the archive declares them only after the data (general-purpose bit 3).
  std::optional<uint64_t> Size, CompressedSize;
  std::optional<uint32_t> Crc;
};

class TZipEntryInflater {
 public:
  using TSink = std::function<void(const char* data, size_t len)>;
  using THeaderCheck = std::function<void(const TZipEntryHeader& header)>;

  // sink gets the entry's content; header is called once its local header is read, before any
  // content, and may throw to refuse the entry.
  TZipEntryInflater(TSink sink, THeaderCheck header = {});
  ~TZipEntryInflater();
  TZipEntryInflater(const TZipEntryInflater&) = delete;
  TZipEntryInflater& operator=(const TZipEntryInflater&) = delete;

  // The archive's next bytes. Throws std::runtime_error for bytes that are not such an entry.
  void Feed(std::string_view bytes);
  // After the archive's last bytes: throws unless the entry ended whole, with the declared size
  // and CRC-32, followed by the archive's central directory.
  void Finish();

  // The header, once read.
  const std::optional<TZipEntryHeader>& Header() const { return FHeader; }
  uint64_t Produced() const { return FProduced; }

 private:
  enum class TState { kHeader, kData, kTrailer };
  void ParseHeader();
  void Inflate(std::string_view bytes);
  void Emit(const char* data, size_t len);

  struct TZlib;
  TSink FSink;
  THeaderCheck FHeaderCheck;
  TState FState = TState::kHeader;
  std::string FPending;  // header or trailer bytes not yet read whole
  std::optional<TZipEntryHeader> FHeader;
  bool FZip64 = false;
  std::unique_ptr<TZlib> FZlib;
  uint64_t FConsumed = 0;  // compressed bytes read
  uint64_t FProduced = 0;
  uint32_t FCrc = 0;
};

}  // namespace zarvo
