#include "firebird/FbServices.h"

#include <fcntl.h>
#include <ibase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <optional>
#include <vector>

#include "common/Text.h"
#include "firebird/FbError.h"
#include "platform/StopRequest.h"

namespace zarvo {

namespace {

void AddString(std::string& spb, char tag, const std::string& value, bool wide) {
  spb += tag;
  if (wide) {
    if (value.size() > 0xFFFF) throw EFirebird("Service parameter too long");
    spb += static_cast<char>(value.size() & 0xFF);
    spb += static_cast<char>((value.size() >> 8) & 0xFF);
  } else {
    if (value.size() > 255) throw EFirebird("Service parameter too long");
    spb += static_cast<char>(value.size());
  }
  spb += value;
}

void AddInt(std::string& spb, char tag, uint32_t v) {
  spb += tag;
  for (int i = 0; i < 4; ++i) spb += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

TBackupInputFile::TBackupInputFile(const std::string& path)
    : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
  if (FFd < 0) throw EFirebird("Cannot open the backup file " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(FFd);
    throw EFirebird("The backup file " + path + " is not a regular file");
  }
  ::fcntl(FFd, F_SETFL, 0);
}

TBackupInputFile::~TBackupInputFile() { ::close(FFd); }

TFbServices::TFbServices(const std::string& server, const std::string& user, const std::string& password,
                         size_t bufferSize)
    : FBufferSize(bufferSize < 512 ? 512 : bufferSize) {
  std::string spb{static_cast<char>(isc_spb_version), static_cast<char>(isc_spb_current_version)};
  AddString(spb, isc_spb_user_name, user, false);
  AddString(spb, isc_spb_password, password, false);
  std::string name = server.empty() ? "service_mgr" : server + ":service_mgr";
  ISC_STATUS_ARRAY status{};
  isc_service_attach(status, static_cast<unsigned short>(name.size()), name.c_str(), &FHandle,
                     static_cast<unsigned short>(spb.size()), spb.data());
  CheckStatus(status);
}

TFbServices::~TFbServices() {
  if (FHandle) {
    ISC_STATUS_ARRAY status{};
    isc_service_detach(status, &FHandle);
  }
}

void TFbServices::Start(const std::string& spb) {
  ISC_STATUS_ARRAY status{};
  isc_service_start(status, &FHandle, nullptr, static_cast<unsigned short>(spb.size()), spb.data());
  if (Failed(status)) throw EFbServiceStart(StatusText(status), 0, StatusCodes(status));
}

namespace {
// The last line of the verbose output of a restore that went through the whole backup file.
constexpr const char* kRestoreCompleto = "finishing, closing, and going home";
}  // namespace

void TFbServices::ReadLines(const TServiceLineFunc& onLine, int input) {
  // The server reports a failure of the running service in the status of a later query.
  std::vector<char> buf(FBufferSize);
  const char lineOnly[] = {isc_info_svc_line};
  const char withInput[] = {isc_info_svc_stdin, isc_info_svc_line};
  uint32_t wanted = 0;  // bytes of input the server asked for
  std::vector<char> chunk;
  for (;;) {
    // A stop of the program leaves the service at its next answer.
    ThrowIfStopRequested();
    // A query returns after a second without output: a stop is heard during the long silent
    // steps too (index creation of a restore).
    std::string send{static_cast<char>(isc_info_svc_timeout), 4, 0, 1, 0, 0, 0};
    if (input >= 0 && wanted > 0) {
      // The whole query must fit the send buffer's 16-bit length.
      chunk.resize(std::min<uint32_t>(wanted, 65000));
      ssize_t n;
      do {
        n = ::read(input, chunk.data(), chunk.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) throw EFirebird(std::string("Cannot read the backup file: ") + std::strerror(errno));
      // An empty piece tells the server the input has ended.
      send += static_cast<char>(isc_info_svc_line);
      send += static_cast<char>(n & 0xFF);
      send += static_cast<char>((n >> 8) & 0xFF);
      send.append(chunk.data(), static_cast<size_t>(n));
    }
    ISC_STATUS_ARRAY status{};
    const char* request = input >= 0 ? withInput : lineOnly;
    const unsigned short requestLength = input >= 0 ? sizeof withInput : sizeof lineOnly;
    isc_service_query(status, &FHandle, nullptr, static_cast<unsigned short>(send.size()), send.data(), requestLength,
                      request, static_cast<unsigned short>(buf.size()), buf.data());
    CheckStatus(status);
    const char* p = buf.data();
    const char* end = buf.data() + buf.size();
    bool gotLine = false, more = false;
    wanted = 0;
    while (p < end && *p != isc_info_end) {
      const char item = *p++;
      if (item == isc_info_svc_stdin) {
        if (end - p < 4) throw EFirebird("Unexpected answer from the service manager");
        wanted = static_cast<uint32_t>(isc_vax_integer(p, 4));
        p += 4;
      } else if (item == isc_info_svc_line) {
        if (end - p < 2) throw EFirebird("Unexpected answer from the service manager");
        const unsigned short len = static_cast<unsigned short>(isc_vax_integer(p, 2));
        p += 2;
        if (len > end - p) throw EFirebird("Unexpected answer from the service manager");
        if (len > 0) {
          gotLine = true;
          if (onLine) onLine(std::string(p, len));
        }
        p += len;
      } else if (item == isc_info_data_not_ready || item == isc_info_svc_timeout || item == isc_info_truncated) {
        // Data not ready means more will come.
        more = true;
      } else {
        throw EFirebird("Unexpected answer from the service manager");
      }
    }
    // An empty line at the end of the output, with nothing asked of us, ends the service.
    if (!gotLine && !more && wanted == 0) return;
  }
}

void TFbServices::Backup(const std::string& database, const std::string& backupFile, const TFbBackupOptions& opt,
                         const TServiceLineFunc& onLine) {
  // A file left by an earlier backup must not pass for this one.
  std::error_code ec;
  bool existed = std::filesystem::exists(backupFile, ec);
  auto before = existed ? std::filesystem::last_write_time(backupFile, ec) : std::filesystem::file_time_type();
  std::string spb(1, static_cast<char>(isc_action_svc_backup));
  AddString(spb, isc_spb_dbname, database, true);
  AddString(spb, isc_spb_bkp_file, backupFile, true);
  uint32_t options =
      (opt.IgnoreLimbo ? isc_spb_bkp_ignore_limbo : 0) | (opt.NoGarbageCollection ? isc_spb_bkp_no_garbage_collect : 0);
  AddInt(spb, isc_spb_options, options);
  if (opt.Verbose) spb += static_cast<char>(isc_spb_verbose);
  Start(spb);
  ReadLines(onLine);
  // The server runs beside us: a backup that left no (new) file did not happen.
  if (!std::filesystem::exists(backupFile, ec) ||
      (existed && std::filesystem::last_write_time(backupFile, ec) == before))
    throw EFirebird("The server did not write the backup file " + backupFile);
}

void TFbServices::Restore(const std::string& backupFile, const std::string& database, const TFbRestoreOptions& opt,
                          const TServiceLineFunc& onLine) {
  int input = -1;
  std::optional<TBackupInputFile> own;
  if (opt.FromClient && opt.InputFd >= 0) {
    input = opt.InputFd;
    // A pipe or socket is read as it comes; a file from its start.
    if (::lseek(input, 0, SEEK_SET) != 0 && errno != ESPIPE)
      throw EFirebird("Cannot read the backup file " + backupFile);
  } else if (opt.FromClient) {
    input = own.emplace(backupFile).Fd();
  }
  std::string spb(1, static_cast<char>(isc_action_svc_restore));
  AddString(spb, isc_spb_bkp_file, opt.FromClient ? std::string("stdin") : backupFile, true);
  AddString(spb, isc_spb_dbname, database, true);
  uint32_t options =
      (opt.Replace ? isc_spb_res_replace : isc_spb_res_create) | (opt.UseAllSpace ? isc_spb_res_use_all_space : 0);
  AddInt(spb, isc_spb_options, options);
  if (opt.PageBuffers > 0) AddInt(spb, isc_spb_res_buffers, static_cast<uint32_t>(opt.PageBuffers));
  if (opt.Verbose) spb += static_cast<char>(isc_spb_verbose);
  Start(spb);
  // A backup file that ends early (cut short on the way, a disk that filled) ends the service's
  // output without an error: only the restore's last step tells a whole restore from a part.
  bool completo = false;
  std::string ultima;
  auto inacabada = [&](const std::string& causa) {
    return "A restauração terminou antes do fim da cópia de segurança " + backupFile +
           " (arquivo incompleto ou danificado" + causa + "); última linha do servidor: " + ultima;
  };
  try {
    ReadLines(
        [&](const std::string& linha) {
          if (linha.find(kRestoreCompleto) != std::string::npos) completo = true;
          if (!Trim(linha).empty()) ultima = Trim(linha);
          if (onLine) onLine(linha);
        },
        input);
  } catch (const EFirebird& e) {
    // At such a file's end the server sometimes drops the service's connection instead of
    // just ending its output: the same unfinished restore.
    const bool conexaoPerdida = e.Has(isc_net_read_err) || e.Has(isc_net_write_err) || e.Has(isc_network_error);
    if (!opt.Verbose || completo || !conexaoPerdida) throw;
    throw EFirebird(inacabada(", ou o servidor interrompeu o serviço: " + std::string(e.what())), e.SqlCode(),
                    e.Codes());
  }
  if (opt.Verbose && !completo) throw EFirebird(inacabada(""));
}

void TFbServices::RunProperties(const std::string& database, const std::string& items) {
  std::string spb(1, static_cast<char>(isc_action_svc_properties));
  AddString(spb, isc_spb_dbname, database, true);
  spb += items;
  Start(spb);
  ReadLines({});
}

void TFbServices::Shutdown(const std::string& database) {
  std::string items{static_cast<char>(isc_spb_prp_shutdown_mode), static_cast<char>(isc_spb_prp_sm_full)};
  AddInt(items, isc_spb_prp_attachments_shutdown, 0);
  RunProperties(database, items);
}

void TFbServices::SetPageBuffers(const std::string& database, uint32_t pages) {
  std::string items;
  AddInt(items, isc_spb_prp_page_buffers, pages);
  RunProperties(database, items);
}

void TFbServices::SetReadOnly(const std::string& database, bool readOnly) {
  RunProperties(database, {static_cast<char>(isc_spb_prp_access_mode),
                           static_cast<char>(readOnly ? isc_spb_prp_am_readonly : isc_spb_prp_am_readwrite)});
}

void TFbServices::Online(const std::string& database) {
  RunProperties(database, {static_cast<char>(isc_spb_prp_online_mode), static_cast<char>(isc_spb_prp_sm_normal)});
}

}  // namespace zarvo
