/*
 * Writes zip archives through minizip into a private temporary file that Commit renames over the
 * target, and reads archives with its own parser of the central directory, Zip64 fields included.
 * TZipWriter has one entry open at a time. AddBytes lets minizip compress, while AddFile and
 * AddDeflated write a ready-made raw Deflate stream and close the entry with a size and CRC given
 * by the caller. TUnzip loads every central directory record when it is built; Read then finds a
 * named entry, skips its local header and streams stored or Deflate data to a sink, checking the
 * declared size and CRC. ListZip, ReadZipEntry and ExtractZipEntry each build a fresh TUnzip over
 * the archive.
 */
#include "common/Zip.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "common/DeflateStream.h"
#include "common/ParallelDeflate.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"

namespace zarvo {

namespace {

// Builds the exception every failure here throws, with the path quoted after the message, e.g.
// "Cannot write 'a.zip'".
std::runtime_error ZipError(const std::string& what, const std::filesystem::path& p) {
  return std::runtime_error(what + " '" + p.string() + "'");
}

// Buffer and write size of 1 MiB; every Write call here gets at most this much, which keeps the
// cast to unsigned inside Write in range.
constexpr size_t kChunk = 1 << 20;
// An entry whose size reaches this is opened with minizip's Zip64 flag, because its size no longer
// fits a 32-bit field; the value itself counts, since 0xFFFFFFFF in a 32-bit field marks a Zip64
// value.
constexpr uint64_t kZip64Threshold = 0xFFFFFFFFull;

// An archive's central directory, read by hand: minizip's reader gives a wrong size for an
// entry over 4 GiB (Zip64), and a backup archive may be that large.
struct TEntradaZip {
  // Name, flag, method, sizes and time as the central record gives them, with Zip64 values already
  // put in place of saturated fields.
  TZipEntryInfo Info;
  // CRC-32 of the uncompressed content, compared with the one Read computes.
  uint32_t Crc = 0;
  uint64_t Offset = 0;  // of the local header
};

// Little-endian readers: bytes 0x34 0x12 give 0x1234, and Le32 and Le64 join two halves the same
// way; the caller must have 2, 4 or 8 bytes in range.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }
uint64_t Le64(const unsigned char* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

class TUnzip {
 public:
  // The directory is parsed right away, so an existing object always has its full entry list, and
  // a malformed archive throws here.
  explicit TUnzip(const std::filesystem::path& p) : FPath(p), FIn(p, std::ios::binary) {
    if (!FIn) throw ZipError("Cannot open the zip archive", p);
    LeDiretorio();
  }
  const std::vector<TEntradaZip>& Entradas() const { return FEntradas; }

  // Reads the named entry in chunks; its size and CRC are checked at the end.
  void Read(const std::string& entryName, const std::function<void(const char*, size_t)>& sink) {
    // Linear search by exact name; when a name is repeated, the first one in directory order is
    // used.
    auto e = std::find_if(FEntradas.begin(), FEntradas.end(),
                          [&](const TEntradaZip& x) { return x.Info.Name == entryName; });
    if (e == FEntradas.end()) throw ZipError("No entry '" + entryName + "' in", FPath);
    const auto corrupta = [&] { return ZipError("Corrupt entry '" + entryName + "' in", FPath); };
    unsigned char local[30];
    // The signature is checked before the local header's length fields are trusted.
    if (!LeEm(e->Offset, local, sizeof local) || Le32(local) != 0x04034b50) throw corrupta();
    // Data starts after the local header's own name and extra field, read at offsets 26 and 28,
    // which need not match the central copies: offset 100, name 8 and extra 20 put the data at
    // 158.
    uint64_t dados = e->Offset + 30 + Le16(local + 26) + Le16(local + 28);
    // Clears a failbit left by an earlier read so that the seek takes effect.
    FIn.clear();
    FIn.seekg(static_cast<std::streamoff>(dados));
    // resta counts compressed bytes still to read from the file; total counts output already given
    // to the sink.
    uint64_t resta = e->Info.CompressedSize, total = 0;
    uint32_t crc = 0;
    std::vector<char> entrada(kChunk), saida(kChunk);
    auto entrega = [&](const char* d, size_t n) {
      // An entry never yields more than it declares: what a hostile archive would add is not
      // written anywhere.
      if (n > e->Info.Size - total)
        throw ZipError("Entry '" + entryName + "' expands beyond its declared size in", FPath);
      // The CRC covers exactly the bytes the sink receives.
      crc = ContinueCrc32(crc, {d, n});
      total += n;
      sink(d, n);
    };
    // Stored: the compressed bytes are the content, copied in chunks of at most 1 MiB.
    if (e->Info.Method == 0) {
      while (resta > 0) {
        ThrowIfStopRequested();
        size_t n = static_cast<size_t>(std::min<uint64_t>(resta, entrada.size()));
        if (!FIn.read(entrada.data(), static_cast<std::streamsize>(n))) throw corrupta();
        entrega(entrada.data(), n);
        resta -= n;
      }
    } else if (e->Info.Method == 8) {
      // Negative window bits select raw Deflate, since zip entries carry no zlib header.
      z_stream z{};
      if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw ZipError("Cannot start the decompressor for", FPath);
      // TFim calls inflateEnd on every way out, including the throws below and a stop request.
      struct TFim {
        z_stream& Z;
        ~TFim() { inflateEnd(&Z); }
      } fim{z};
      int rc = Z_OK;
      while (rc != Z_STREAM_END) {
        ThrowIfStopRequested();
        // More input only once this is used up: the inflater may still owe output without it.
        if (z.avail_in == 0 && resta > 0) {
          size_t n = static_cast<size_t>(std::min<uint64_t>(resta, entrada.size()));
          if (!FIn.read(entrada.data(), static_cast<std::streamsize>(n))) throw corrupta();
          resta -= n;
          z.next_in = reinterpret_cast<Bytef*>(entrada.data());
          z.avail_in = static_cast<uInt>(n);
        }
        // Each pass offers the whole output buffer again; whatever inflate wrote goes to the sink
        // before the next pass.
        z.next_out = reinterpret_cast<Bytef*>(saida.data());
        z.avail_out = static_cast<uInt>(saida.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR: no progress possible, the data ended before the stream did.
        if (rc != Z_OK && rc != Z_STREAM_END) throw corrupta();
        entrega(saida.data(), saida.size() - z.avail_out);
      }
    } else {
      throw ZipError("Entry '" + entryName + "' has a compression method this program cannot read in", FPath);
    }
    // Checked after the stream ends, so short output or a wrong CRC throws even when inflate
    // reported success.
    if (total != e->Info.Size || crc != e->Crc) throw corrupta();
  }

 private:
  // Positioned read of n bytes at an absolute offset; clear() comes first so an earlier end of
  // file does not make the seek fail. Returns false when fewer than n bytes exist.
  bool LeEm(uint64_t offset, unsigned char* buf, size_t n) {
    FIn.clear();
    FIn.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(FIn.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n)));
  }

  // Finds the end record, switches to the Zip64 end record when any of its fields is saturated,
  // then walks every central header, throwing on any structure that runs past the directory.
  void LeDiretorio() {
    const auto invalido = [&] { return ZipError("Cannot read the zip directory of", FPath); };
    FIn.seekg(0, std::ios::end);
    const uint64_t tamanho = static_cast<uint64_t>(FIn.tellg());
    // 22 bytes is the smallest end record, so a shorter file cannot hold one.
    if (tamanho < 22) throw invalido();
    // The end record: the last signature in the final 64 KiB + 22 bytes (a comment may follow it).
    const uint64_t janela = std::min<uint64_t>(tamanho, 65535 + 22);
    std::vector<unsigned char> fim(janela);
    if (!LeEm(tamanho - janela, fim.data(), fim.size())) throw invalido();
    size_t eocd = std::string::npos;
    // Scans backwards from the last offset where a 22-byte record fits, so the match nearest the
    // end wins; for a 22-byte file only i = 0 is tried.
    for (size_t i = janela - 22 + 1; i-- > 0;)
      if (Le32(&fim[i]) == 0x06054b50) {
        eocd = i;
        break;
      }
    if (eocd == std::string::npos) throw invalido();
    uint64_t total = Le16(&fim[eocd + 10]), tamDir = Le32(&fim[eocd + 12]), inicioDir = Le32(&fim[eocd + 16]);
    const uint64_t posEocd = tamanho - janela + eocd;
    // A saturated count, size or start means the real values sit in the Zip64 end record. It is
    // reached through the 20-byte locator just before the end record, whose offset 8 holds that
    // record's position; the record holds count, size and start at 32, 40 and 48.
    if ((total == 0xFFFF || tamDir == 0xFFFFFFFF || inicioDir == 0xFFFFFFFF) && posEocd >= 20) {
      unsigned char loc[20], z64[56];
      if (!LeEm(posEocd - 20, loc, sizeof loc) || Le32(loc) != 0x07064b50) throw invalido();
      if (!LeEm(Le64(loc + 8), z64, sizeof z64) || Le32(z64) != 0x06064b50) throw invalido();
      total = Le64(z64 + 32);
      tamDir = Le64(z64 + 40);
      inicioDir = Le64(z64 + 48);
    }
    // The directory must lie inside the file, and it is capped at 256 MiB before the buffer is
    // allocated, so a size read from the file cannot force a huge allocation.
    if (inicioDir + tamDir > tamanho || tamDir > (256u << 20)) throw invalido();
    std::vector<unsigned char> dir(static_cast<size_t>(tamDir));
    if (!LeEm(inicioDir, dir.data(), dir.size())) throw invalido();
    size_t p = 0;
    for (uint64_t i = 0; i < total; ++i) {
      // Each record is 46 fixed bytes plus name, extra and comment, and bounds are checked before
      // any of them is read.
      if (p + 46 > dir.size() || Le32(&dir[p]) != 0x02014b50) throw invalido();
      const unsigned char* h = &dir[p];
      const size_t nome = Le16(h + 28), extra = Le16(h + 30), comentario = Le16(h + 32);
      if (p + 46 + nome + extra + comentario > dir.size()) throw invalido();
      TEntradaZip e;
      e.Info.Flag = Le16(h + 8);
      e.Info.Method = Le16(h + 10);
      const uint16_t hora = Le16(h + 12), data = Le16(h + 14);
      // MS-DOS fields: years since 1980, month and day in the date; hour, minute and halved
      // seconds in the time. For example, hora = 13<<11 | 30<<5 | 10 gives 13:30:20.
      e.Info.Time = {1980 + (data >> 9), (data >> 5) & 15, data & 31, hora >> 11, (hora >> 5) & 63, (hora & 31) * 2};
      e.Crc = Le32(h + 16);
      e.Info.CompressedSize = Le32(h + 20);
      e.Info.Size = Le32(h + 24);
      e.Offset = Le32(h + 42);
      e.Info.Name.assign(reinterpret_cast<const char*>(h + 46), nome);
      // Zip64: the fields written as 0xFFFFFFFF follow in the extra field 1, in this order.
      for (size_t x = 0; x + 4 <= extra;) {
        const unsigned char* f = h + 46 + nome + x;
        const uint16_t id = Le16(f), len = Le16(f + 2);
        // A field that overruns the extra block ends the scan, keeping whatever values were
        // already read.
        if (x + 4 + len > extra) break;
        if (id == 1) {
          size_t q = 4;
          auto proximo = [&](uint64_t& campo) {
            // Only a saturated field consumes 8 bytes, and only if the field still holds them:
            // with only Size saturated, the first 8 bytes are Size, and Offset keeps its 32-bit
            // value.
            if (campo == 0xFFFFFFFF && q + 8 <= 4u + len) {
              campo = Le64(f + q);
              q += 8;
            }
          };
          proximo(e.Info.Size);
          proximo(e.Info.CompressedSize);
          proximo(e.Offset);
        }
        x += 4 + len;
      }
      FEntradas.push_back(std::move(e));
      p += 46 + nome + extra + comentario;
    }
  }

  std::filesystem::path FPath;
  std::ifstream FIn;
  std::vector<TEntradaZip> FEntradas;
};

}  // namespace

TZipWriter::TZipWriter(std::filesystem::path target) : FTarget(std::move(target)) {
  // Created exclusively under an unpredictable name (0600), then opened by the library through
  // the descriptor: no name another account could swap in between.
  std::string modelo = FTarget.string() + ".tmpXXXXXX";
  FFd = ::mkostemp(modelo.data(), O_CLOEXEC);
  if (FFd < 0) throw ZipError("Cannot create the zip archive", FTarget);
  // FTemp is set only once the file exists, so later cleanup removes only a file this writer made.
  FTemp = modelo;
  // minizip opens this path, which resolves to the descriptor already open; FFd itself stays open
  // until the destructor.
  const std::string porDescritor = "/proc/self/fd/" + std::to_string(FFd);
  FZip = zipOpen64(porDescritor.c_str(), APPEND_STATUS_CREATE);
  if (!FZip) {
    ::close(FFd);
    ::unlink(FTemp.c_str());
    throw ZipError("Cannot create the zip archive", FTarget);
  }
}

// Without Commit, FZip is still set, so the archive is closed and the temporary file removed, with
// errors ignored; after Commit only the descriptor is left to close.
TZipWriter::~TZipWriter() {
  if (FZip) {
    zipClose(static_cast<zipFile>(FZip), nullptr);
    std::error_code ec;
    std::filesystem::remove(FTemp, ec);
  }
  if (FFd >= 0) ::close(FFd);
}

// tm_mon counts from zero, hence Month - 1; the year is passed whole.
void TZipWriter::Open(const std::string& entryName, const TZipEntryOptions& opt, bool large, bool raw) {
  zip_fileinfo fi{};
  fi.tmz_date.tm_year = static_cast<uInt>(opt.Time.Year);
  fi.tmz_date.tm_mon = static_cast<uInt>(opt.Time.Month - 1);
  fi.tmz_date.tm_mday = static_cast<uInt>(opt.Time.Day);
  fi.tmz_date.tm_hour = static_cast<uInt>(opt.Time.Hour);
  fi.tmz_date.tm_min = static_cast<uInt>(opt.Time.Minute);
  fi.tmz_date.tm_sec = static_cast<uInt>(opt.Time.Second);
  // raw = 1 makes minizip store the written bytes as they are, 0x800 marks the name as UTF-8, and
  // the last argument asks for Zip64 headers.
  int rc = zipOpenNewFileInZip4_64(static_cast<zipFile>(FZip), entryName.c_str(), &fi, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, opt.Level, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                   nullptr, 0, 0, opt.Utf8Name ? 0x800 : 0, large ? 1 : 0);
  if (rc != ZIP_OK) throw ZipError("Cannot add '" + entryName + "' to", FTarget);
}

void TZipWriter::Write(const char* data, size_t len) {
  if (zipWriteInFileInZip(static_cast<zipFile>(FZip), data, static_cast<unsigned>(len)) != ZIP_OK)
    throw ZipError("Cannot write", FTarget);
}

void TZipWriter::CloseEntry() {
  if (zipCloseFileInZip(static_cast<zipFile>(FZip)) != ZIP_OK) throw ZipError("Cannot write", FTarget);
}

void TZipWriter::AddFile(const std::filesystem::path& source, const std::string& entryName,
                         const TZipEntryOptions& opt) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw ZipError("Cannot open", source);
  std::error_code ec;
  // If the size cannot be read, the entry is opened without the Zip64 flag.
  uint64_t size = std::filesystem::file_size(source, ec);
  // One Deflate stream made on every core, written as the entry's raw data.
  Open(entryName, opt, !ec && size >= kZip64Threshold, true);
  // DeflateParallel pulls input through the first lambda (0 at end of file) and pushes compressed
  // output through the second, split into 1 MiB writes; its result carries the input size and CRC
  // that the raw close needs.
  TDeflateResult r = DeflateParallel(
      [&](char* buf, size_t max) {
        // A stop of the program abandons the archive (the temporary file goes with the writer).
        ThrowIfStopRequested();
        in.read(buf, static_cast<std::streamsize>(max));
        if (in.bad()) throw ZipError("Cannot read", source);
        return static_cast<size_t>(in.gcount());
      },
      [&](const char* data, size_t len) {
        for (size_t off = 0; off < len; off += kChunk) Write(data + off, std::min(kChunk, len - off));
      },
      opt.Level);
  // minizip never saw the uncompressed data, so the raw close records the size and CRC given here.
  if (zipCloseFileInZipRaw64(static_cast<zipFile>(FZip), r.InputSize, r.Crc) != ZIP_OK)
    throw ZipError("Cannot write", FTarget);
}

void TZipWriter::AddDeflated(const std::function<size_t(char* buf, size_t max)>& read, uint64_t size, uint32_t crc,
                             const std::string& entryName, const TZipEntryOptions& opt) {
  Open(entryName, opt, size >= kZip64Threshold, true);
  std::vector<char> buf(kChunk);
  while (size_t n = read(buf.data(), buf.size())) Write(buf.data(), n);
  if (zipCloseFileInZipRaw64(static_cast<zipFile>(FZip), size, crc) != ZIP_OK) throw ZipError("Cannot write", FTarget);
}

void TZipWriter::AddBytes(const std::string& bytes, const std::string& entryName, const TZipEntryOptions& opt) {
  // Not raw: minizip deflates at opt.Level and computes the CRC itself, which CloseEntry then
  // records.
  Open(entryName, opt, bytes.size() >= kZip64Threshold);
  for (size_t off = 0; off < bytes.size(); off += kChunk)
    Write(bytes.data() + off, std::min(kChunk, bytes.size() - off));
  CloseEntry();
}

void TZipWriter::Commit() {
  // FZip is cleared before anything can throw, so the destructor never closes it a second time;
  // each failure below removes the temporary file.
  int rc = zipClose(static_cast<zipFile>(FZip), nullptr);
  FZip = nullptr;
  std::error_code ec;
  if (rc != ZIP_OK) {
    std::filesystem::remove(FTemp, ec);
    throw ZipError("Cannot write", FTarget);
  }
  try {
    // The contents are synced before the rename, so the name never points at a file whose data was
    // not yet written out.
    SyncFile(FTemp);
  } catch (const std::exception&) {
    std::filesystem::remove(FTemp, ec);
    throw ZipError("Cannot write", FTarget);
  }
  // The temporary file sits beside the target, so the rename stays on one filesystem and replaces
  // the target in one step.
  std::filesystem::rename(FTemp, FTarget, ec);
  if (ec) {
    std::filesystem::remove(FTemp, ec);
    throw ZipError("Cannot replace", FTarget);
  }
  SyncFolderOf(FTarget);
}

std::vector<TZipEntryInfo> ListZip(const std::filesystem::path& archive) {
  // Each call parses the directory afresh.
  TUnzip z(archive);
  std::vector<TZipEntryInfo> entries;
  for (const auto& e : z.Entradas()) entries.push_back(e.Info);
  return entries;
}

std::string ReadZipEntry(const std::filesystem::path& archive, const std::string& entryName) {
  TUnzip z(archive);
  // The whole entry is held in memory, bounded by its declared size because Read refuses anything
  // beyond it.
  std::string out;
  z.Read(entryName, [&](const char* d, size_t n) { out.append(d, n); });
  return out;
}

void ExtractZipEntry(const std::filesystem::path& archive, const std::string& entryName,
                     const std::filesystem::path& target) {
  TUnzip z(archive);
  // Looked up before Read so that the free-space check can use the declared size.
  auto e = std::find_if(z.Entradas().begin(), z.Entradas().end(),
                        [&](const TEntradaZip& x) { return x.Info.Name == entryName; });
  if (e == z.Entradas().end()) throw ZipError("No entry '" + entryName + "' in", archive);
  // A disk filled by an archive is a database server that stops: refuse before writing.
  std::filesystem::path pasta = target.parent_path().empty() ? "." : target.parent_path();
  struct statvfs sv {};
  if (::statvfs(pasta.c_str(), &sv) == 0) {
    // Blocks available to unprivileged users times fragment size gives free bytes; when statvfs
    // fails, the check is skipped. The required figure adds 1 so a partial megabyte rounds up: 1.5
    // MiB declared shows as 2 MB.
    const uint64_t livre = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
    if (livre < e->Info.Size)
      throw std::runtime_error("Espaço insuficiente em " + pasta.string() + " para extrair " + entryName + " de " +
                               archive.string() + ": " + std::to_string(livre / (1024 * 1024)) + " MB livres, " +
                               std::to_string(e->Info.Size / (1024 * 1024) + 1) +
                               " MB necessários. Nada foi extraído.");
  }
  // A new private file beside the target, put in its place once whole; not flushed: the
  // extracted backup is read at once and can be extracted again.
  TFileReplacement extraido(target, kModoPrivado, false);
  // A throw from Read leaves Commit unreached, so the target is never replaced by a partial file.
  z.Read(entryName, [&](const char* d, size_t n) { extraido.Write({d, n}); });
  extraido.Commit();
}

}  // namespace zarvo
