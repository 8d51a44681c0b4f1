/*
 * Parses one zip entry from a byte stream that arrives in pieces of any size, as a three-state
 * machine. Header bytes gather in FPending until the fixed 30 bytes plus name and extra field are
 * whole; ParseHeader then validates and keeps them. Data bytes are passed through or inflated,
 * with each output chunk counted and added to the CRC in Emit. When the stored size is used up or
 * Deflate reports stream end, the leftover bytes re-enter Feed as trailer, of which at most 28 are
 * kept. Finish, called after the last Feed, checks sizes and CRC and that the central directory
 * follows.
 */
#include "common/ZipEntryInflater.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace zarvo {

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kDataDescriptor = 0x08074b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr size_t kFixedHeader = 30;
constexpr uint32_t kZip64Mark = 0xFFFFFFFF;
constexpr size_t kOutChunk = 256 * 1024;
// A data descriptor at its largest, then the central directory's signature.
constexpr size_t kTrailerKept = 4 + 4 + 8 + 8 + 4;

uint16_t Le16(const std::string& s, size_t at) {
  // Each char is cast to unsigned char before the shift so a byte above 0x7F is not sign-extended.
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
uint32_t Le32(const std::string& s, size_t at) { return Le16(s, at) | static_cast<uint32_t>(Le16(s, at + 2)) << 16; }
uint64_t Le64(const std::string& s, size_t at) { return Le32(s, at) | static_cast<uint64_t>(Le32(s, at + 4)) << 32; }

[[noreturn]] void Damaged(const std::string& why) { throw std::runtime_error("Arquivo zip danificado: " + why); }

}  // namespace

// Raw-Deflate stream and a 256 KiB output buffer, made only for Deflate entries; inflateEnd runs
// when the inflater is destroyed.
struct TZipEntryInflater::TZlib {
  z_stream Stream{};
  std::vector<char> Out = std::vector<char>(kOutChunk);
  TZlib() {
    if (inflateInit2(&Stream, -MAX_WBITS) != Z_OK) throw std::runtime_error("zlib could not start inflating");
  }
  ~TZlib() { inflateEnd(&Stream); }
};

TZipEntryInflater::TZipEntryInflater(TSink sink, THeaderCheck header)
    : FSink(std::move(sink)), FHeaderCheck(std::move(header)) {}

TZipEntryInflater::~TZipEntryInflater() = default;

void TZipEntryInflater::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    switch (FState) {
      case TState::kHeader: {
        // Only what the header still lacks is taken; the rest is data.
        const size_t need = FPending.size() < kFixedHeader
                                ? kFixedHeader - FPending.size()
                                : kFixedHeader + Le16(FPending, 26) + Le16(FPending, 28) - FPending.size();
        const size_t take = std::min(need, bytes.size());
        FPending.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        // The signature is checked once, when the fixed part becomes complete, before the lengths
        // at 26 and 28 are used.
        if (FPending.size() == kFixedHeader && Le32(FPending, 0) != kLocalHeader)
          Damaged("não começa por uma entrada");
        // With empty name and extra, the header is whole in the same pass as the fixed part.
        if (FPending.size() >= kFixedHeader &&
            FPending.size() == kFixedHeader + Le16(FPending, 26) + Le16(FPending, 28))
          ParseHeader();
        break;
      }
      case TState::kData:
        Inflate(bytes);
        // Inflate consumes or passes on all of these bytes, including any trailer through its own
        // call to Feed.
        bytes = {};
        break;
      case TState::kTrailer: {
        const size_t take = std::min(bytes.size(), kTrailerKept - std::min(kTrailerKept, FPending.size()));
        FPending.append(bytes.substr(0, take));
        bytes = {};
        break;
      }
    }
  }
}

void TZipEntryInflater::ParseHeader() {
  TZipEntryHeader h;
  // Local header offsets: flag 6, method 8, CRC 14, compressed size 18, size 22.
  h.Flag = Le16(FPending, 6);
  h.Method = Le16(FPending, 8);
  const uint32_t crc = Le32(FPending, 14), csize = Le32(FPending, 18), size = Le32(FPending, 22);
  const size_t nameLen = Le16(FPending, 26), extraLen = Le16(FPending, 28);
  h.Name = FPending.substr(kFixedHeader, nameLen);
  uint64_t size64 = size, csize64 = csize;
  // The Zip64 extra field carries the sizes the fixed fields mark as too large.
  for (size_t at = kFixedHeader + nameLen, end = at + extraLen; at + 4 <= end;) {
    const uint16_t id = Le16(FPending, at), len = Le16(FPending, at + 2);
    // Unlike the directory reader in Zip.cpp, an overrunning extra field throws here.
    if (at + 4 + len > end) Damaged("campo extra inválido");
    if (id == 0x0001) {
      // The field's presence alone makes the entry Zip64, which sets the descriptor's size width
      // in Finish.
      FZip64 = true;
      size_t f = at + 4;
      // Size comes before compressed size, and each takes 8 bytes only when its fixed field is
      // saturated.
      if (size == kZip64Mark && f + 8 <= at + 4 + len) size64 = Le64(FPending, f), f += 8;
      if (csize == kZip64Mark && f + 8 <= at + 4 + len) csize64 = Le64(FPending, f);
    }
    at += 4 + len;
  }
  if (h.Flag & 0x0001) Damaged("entrada cifrada");
  if (h.Method != 0 && h.Method != Z_DEFLATED) Damaged("método de compressão " + std::to_string(h.Method));
  if (!(h.Flag & 0x0008)) {
    if (size64 == kZip64Mark || csize64 == kZip64Mark) Damaged("tamanho da entrada ausente");
    h.Size = size64;
    h.CompressedSize = csize64;
    h.Crc = crc;
  } else if (h.Method == 0) {
    Damaged("entrada sem compressão e sem tamanho");
  }
  FHeader = h;
  FPending.clear();
  // Runs before zlib is set up and before any content reaches the sink.
  if (FHeaderCheck) FHeaderCheck(*FHeader);
  if (h.Method == Z_DEFLATED) FZlib = std::make_unique<TZlib>();
  FState = TState::kData;
  // An empty stored entry has no data state, so its trailer starts right away.
  if (h.Method == 0 && *h.CompressedSize == 0) FState = TState::kTrailer;
}

void TZipEntryInflater::Emit(const char* data, size_t len) {
  if (len == 0) return;
  FProduced += len;
  // Checked only when the header declared a size; with bit 3 the check waits for Finish.
  if (FHeader->Size && FProduced > *FHeader->Size) Damaged("a entrada " + FHeader->Name + " é maior que o declarado");
  FCrc = static_cast<uint32_t>(crc32(FCrc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(len)));
  FSink(data, len);
}

void TZipEntryInflater::Inflate(std::string_view bytes) {
  if (!FZlib) {
    // Stored: the declared number of bytes, then the trailer.
    const uint64_t left = *FHeader->CompressedSize - FConsumed;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(left, bytes.size()));
    FConsumed += take;
    Emit(bytes.data(), take);
    if (FConsumed == *FHeader->CompressedSize) {
      FState = TState::kTrailer;
      Feed(bytes.substr(take));
    }
    return;
  }
  z_stream& z = FZlib->Stream;
  while (!bytes.empty()) {
    // The input given to zlib is capped at 1 GiB so its count fits uInt.
    const uInt in = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = in;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(FZlib->Out.data());
      z.avail_out = static_cast<uInt>(FZlib->Out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR is tolerated: it only means no progress was possible with this input.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        Damaged("a entrada " + FHeader->Name + " não pode ser descompactada (" + (z.msg ? z.msg : "zlib") + ")");
      Emit(FZlib->Out.data(), FZlib->Out.size() - z.avail_out);
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    const size_t used = in - z.avail_in;
    FConsumed += used;
    bytes.remove_prefix(used);
    if (rc == Z_STREAM_END) {
      FState = TState::kTrailer;
      Feed(bytes);
      return;
    }
    // Ends the loop when zlib can make no progress at all, so it cannot spin.
    if (rc == Z_BUF_ERROR && used == 0 && z.avail_out != 0) break;
  }
}

void TZipEntryInflater::Finish() {
  // The entry ended whole only if the data state was left, by the stored size being used up or by
  // Deflate's stream end.
  if (FState != TState::kTrailer)
    Damaged(FHeader ? "o arquivo termina antes do fim da entrada " + FHeader->Name : "o arquivo termina antes da entrada");
  const TZipEntryHeader& h = *FHeader;
  uint64_t size = h.Size.value_or(0), csize = h.CompressedSize.value_or(0);
  uint32_t crc = h.Crc.value_or(0);
  size_t at = 0;
  if (h.Flag & 0x0008) {
    // The data descriptor, its signature optional; sizes of 8 bytes in a Zip64 entry.
    const size_t width = FZip64 ? 8 : 4;
    if (FPending.size() >= 4 && Le32(FPending, 0) == kDataDescriptor) at = 4;
    // A signed 32-bit descriptor needs 4 + 4 + 8 = 16 bytes, leaving at = 16; the directory's
    // signature must then sit at 16 to 20.
    if (FPending.size() < at + 4 + 2 * width) Damaged("descritor de dados ausente");
    crc = Le32(FPending, at);
    csize = FZip64 ? Le64(FPending, at + 4) : Le32(FPending, at + 4);
    size = FZip64 ? Le64(FPending, at + 4 + width) : Le32(FPending, at + 4 + width);
    at += 4 + 2 * width;
  }
  // For entries without bit 3, these come from the local header; otherwise they come from the
  // descriptor.
  if (FConsumed != csize) Damaged("a entrada " + h.Name + " não tem o tamanho compactado declarado");
  if (FProduced != size) Damaged("a entrada " + h.Name + " não tem o tamanho declarado");
  if (FCrc != crc) Damaged("o CRC da entrada " + h.Name + " não confere");
  // One entry only: the central directory follows it.
  if (FPending.size() < at + 4 || Le32(FPending, at) != kCentralHeader)
    Damaged("a entrada " + h.Name + " não é seguida pelo diretório central");
}

}  // namespace zarvo
