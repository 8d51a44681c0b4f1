// The backup run of TFrmPrincipal: each database backed up by the server, copied, packed,
// uploaded and reported.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>

#include "common/Md5.h"
#include "common/Text.h"
#include "common/Zip.h"
#include "firebird/FbServices.h"
#include "platform/EventLog.h"
#include "platform/HostInfo.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"
#include "service/Principa.h"
#include "service/VerificaRestauracao.h"

namespace zarvo {

namespace {

// The marker of a run in progress; gone when the run ends however it ends, left by a kill.
class TMarcaExecucao {
 public:
  TMarcaExecucao(std::filesystem::path file, const std::string& text) : FFile(std::move(file)) {
    try {
      WriteFileAtomic(FFile, text, kModoPrivado);
    } catch (const std::exception& e) {
      EventLogError(e.what());
    }
  }
  ~TMarcaExecucao() {
    std::error_code ec;
    std::filesystem::remove(FFile, ec);
  }
  TMarcaExecucao(const TMarcaExecucao&) = delete;
  TMarcaExecucao& operator=(const TMarcaExecucao&) = delete;

 private:
  std::filesystem::path FFile;
};

// The backup file the database server wrote, in its own folder, which its account can write:
// opened without following a link or waiting on a FIFO, and read only when it is a regular
// file with a single name owned by that account. Throws EUntrustedFile.
class TArquivoDoServidor {
 public:
  TArquivoDoServidor(const std::filesystem::path& arquivo, const std::string& conta) {
    FFd = ::open(arquivo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (FFd < 0) {
      if (errno == ELOOP) throw EUntrustedFile(arquivo, "é um link simbólico");
      throw std::runtime_error("Cannot open '" + arquivo.string() + "': " + std::strerror(errno));
    }
    try {
      struct stat st {};
      if (::fstat(FFd, &st) != 0) throw std::runtime_error("Cannot read '" + arquivo.string() + "'");
      if (!S_ISREG(st.st_mode)) throw EUntrustedFile(arquivo, "não é um arquivo comum");
      if (st.st_nlink != 1) throw EUntrustedFile(arquivo, "tem outros nomes (links)");
      const struct passwd* pw = ::getpwnam(conta.c_str());
      if (!pw) throw EUntrustedFile(arquivo, "a conta do servidor " + conta + " não existe");
      if (st.st_uid != pw->pw_uid)
        throw EUntrustedFile(arquivo, "não pertence à conta do servidor " + conta + " (uid " +
                                          std::to_string(st.st_uid) + ")");
    } catch (...) {
      ::close(FFd);
      throw;
    }
  }
  ~TArquivoDoServidor() { ::close(FFd); }
  TArquivoDoServidor(const TArquivoDoServidor&) = delete;
  TArquivoDoServidor& operator=(const TArquivoDoServidor&) = delete;
  int Fd() const { return FFd; }

 private:
  int FFd = -1;
};

// "<slot>-<branch>-<day>-<name>": the base name of what a run makes in a slot folder, as the
// copy names it (".FBK") and, lower-cased, as the archive and its pieces do.
bool ENomeDaExecucao(const std::string& base, bool minusculas) {
  static const std::regex copia("[1-3]-[0-9]{2,}-(Dom|Seg|Ter|Qua|Qui|Sex|Sab)-.+");
  static const std::regex arquivo("[1-3]-[0-9]{2,}-(dom|seg|ter|qua|qui|sex|sab)-.+");
  return std::regex_match(base, minusculas ? arquivo : copia);
}

TZipTime ZipTimeOf(TTimePoint t) {
  auto l = ToLocal(t);
  return {l.Year, l.Month, l.Day, l.Hour, l.Minute, l.Second};
}

}  // namespace

// Reports the time from its creation (or the last lap) to an observer, when there is one.
class TCronometro {
 public:
  explicit TCronometro(const TFrmPrincipal::TObservaFase& obs) : FObs(obs) {}
  void Volta(const char* fase) {
    auto agora = std::chrono::steady_clock::now();
    if (FObs) FObs(fase, agora - FInicio);
    FInicio = agora;
  }

 private:
  const TFrmPrincipal::TObservaFase& FObs;
  std::chrono::steady_clock::time_point FInicio = std::chrono::steady_clock::now();
};

void TFrmPrincipal::CriaPastaDestino(int slot) {
  const std::string& pasta = PastaBackup(slot);
  if (pasta.empty()) throw std::runtime_error("Unable to create directory");
  // A folder that cannot be made is no reason to stop: the copy then goes to the fallback. The
  // server must reach the test restore's folder inside it.
  std::error_code ec;
  CreateTraversableFolders(pasta, ec);
}

std::string TFrmPrincipal::CopiaDestino(int slot, int filial, const std::string& pasta, const std::string& nome) {
  std::string dir = pasta;
  std::error_code ec;
  CreateTraversableFolders(dir, ec);
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) {
    std::string fallback = (FProgramDir / "ZarvoBackup").string();
    CreateTraversableFolders(fallback, ec);
    if (std::filesystem::is_directory(fallback, ec)) dir = fallback;
  }
  std::string b = std::to_string(slot) + "-" + ZeroEsquerda(filial, 2) + "-" + FDiaHoje + "-" + nome;
  std::string path = JoinPath(dir, b + ".FBK");
  std::string hoje = kDayNames[static_cast<size_t>(ToLocal(FNow()).WeekDay)];
  if (hoje == FDiaHoje && std::filesystem::exists(path, ec)) std::filesystem::remove(path, ec);
  // The copy goes through a side file: a failed copy leaves nothing that could be packed.
  std::string part = path + ".part";
  const std::filesystem::path origem = ArquivoDoServidor(b);
  try {
    TArquivoDoServidor fbk(origem, FSettings.FirebirdServerAccount());
    // A side file left by a copy that was cut off is ours to replace.
    std::filesystem::remove(part, ec);
    // Not flushed: the copy is packed at once and removed; the archive is what is flushed.
    CopyDescriptorToNewFile(fbk.Fd(), origem, part, false, FArquivos);
    std::filesystem::rename(part, path);
  } catch (const std::exception& e) {
    // The cause (a full disk, most often) is what the run log must say, not a later failure
    // to open the copy that was never made.
    std::filesystem::remove(part, ec);
    throw std::runtime_error("Cannot copy " + origem.string() + " to " + path + ": " + e.what());
  }
  SyncFolderOf(path);
  return path;
}

bool TFrmPrincipal::CompactaBackup(const std::string& P) {
  std::string copia = P + ".FBK";
  std::string arquivo = LowerFileName(P + ".zip");
  try {
    TZipWriter zip(arquivo);
    TZipEntryOptions opt;
    std::error_code ec;
    auto mtime = std::filesystem::last_write_time(copia, ec);
    opt.Time = ZipTimeOf(
        ec ? FNow() : std::chrono::time_point_cast<TTimePoint::duration>(std::chrono::file_clock::to_sys(mtime)));
    zip.AddFile(copia, LowerCase(ExtractFileName(copia)), opt);
    zip.Commit();
  } catch (const EStopRequested&) {
    // The run ends here: the copy would only be a leftover for the next start to remove.
    std::error_code ec;
    std::filesystem::remove(copia, ec);
    throw;
  } catch (const std::exception& e) {
    FRunLog.Adiciona(" - Erro CompactaBackup - " + std::string(e.what()));
    return false;
  }
  std::error_code ec;
  std::filesystem::remove(copia, ec);
  return true;
}

uint32_t TFrmPrincipal::TamanhoArquivo(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + file + "\"");
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("Cannot open file \"" + file + "\"");
  return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
}

std::string TFrmPrincipal::OrigemEstacao() { return LocalIpAddress() + "|" + HostName(); }

int TFrmPrincipal::CodigoSistema(const std::string& path) {
  std::string up = UpperCase(path);
  int codigo = 99;
  if (up.find("MELU.FDB") != std::string::npos || up.find("MELU/") != std::string::npos) codigo = 4;
  if (up.find("VEVIVUVI") != std::string::npos) codigo = 5;
  if (up.find("DIRORAV") != std::string::npos) codigo = 6;
  if (up.find("LEDGER") != std::string::npos) codigo = 1;
  if (up.find("KOVRA") != std::string::npos) codigo = 7;
  return codigo;
}

TDadosBanco TFrmPrincipal::BuscaFilial(const std::string& location, const TBancoRow& row) {
  TSenhasBanco senhas(FSettings);
  return zarvo::BuscaFilial(FConexao, FQryPesGeral, location, senhas.SenhaBanco(row.Bco_Aut() == "Sim"),
                            FOpcoesIdentificacao);
}

std::filesystem::path TFrmPrincipal::ArquivoDoServidor(const std::string& b) const {
  return std::filesystem::path(FSettings.FirebirdServerBackupFolder()) / (b + ".FBK");
}

void TFrmPrincipal::ExecutaBackup(int slot, const std::string& aviso) {
  TMarcaExecucao marca(MarcaExecucao(), FormatDateTime(FNow()) + " - " + std::to_string(slot));
  EventLogInfo("Backup run of slot " + std::to_string(slot) + " started");
  struct TFimNoJournal {
    int Slot;
    ~TFimNoJournal() { EventLogInfo("Backup run of slot " + std::to_string(Slot) + " ended; see LogBackup.log"); }
  } fim{slot};
  try {
    FRunLog.IniciaExecucao();
    if (!aviso.empty()) FRunLog.Adiciona(aviso);
    DiaSemana();
    CriaPastaDestino(slot);
    LimpaPastaDestino(PastaBackup(slot));
    FArquivo.clear();
    FNomeArq.clear();
    for (auto& row : FTblBanco.Rows()) {
      const std::string& des = row.Bco_Des();
      if (des.size() < 3 || UpperCase(des.substr(des.size() - 3)) != "FDB") continue;
      ThrowIfStopRequested();
      BackupDoBanco(slot, row);
    }
  } catch (const EStopRequested&) {
    FRunLog.Adiciona(" - Execução interrompida - o serviço foi parado");
  } catch (const std::exception& e) {
    FRunLog.Adiciona(" - Erro Try Geral - " + std::string(e.what()));
  }
}

void TFrmPrincipal::BackupDoBanco(int slot, TBancoRow& row) {
  const std::string& des = row.Bco_Des();
  std::string path = PathDataBase(des);
  std::string server = ServerName(des);
  std::string nome = Trim(row.Bco_nom()).empty() ? NomeDoBanco(path) : row.Bco_nom();
  if (Trim(row.bco_cto()).empty()) {
    // The path keeps its case: file names are case-sensitive here.
    TDadosBanco dados = BuscaFilial(server + ":" + path, row);
    if (dados.mErro.empty()) {
      row.SetBco_Fil(dados.mFilial);
      row.Setbco_cto(dados.mContrato);
      row.Setbco_vfb(dados.mVersaoFB);
    } else {
      // A shop without the Malote never writes the Malote log: the run log says it too.
      FRunLog.Adiciona(" - Erro BuscaFilial: " + dados.mErro);
    }
  }
  std::string b = std::to_string(slot) + "-" + ZeroEsquerda(row.Bco_Fil(), 2) + "-" + FDiaHoje + "-" + nome;
  std::string local = ArquivoDoServidor(b).string();
  FNomeArq = b;
  FArquivo = (FProgramDir / b).string();
  std::string senha = TSenhasBanco(FSettings).SenhaBanco(row.Bco_Aut() == "Sim");
  FRegistro.Inicia(des, slot, FSettings.BackupVerifyRestore());
  FRegistro.Contrato(row.bco_cto());
  // The phase in progress, and where its lines begin: what an escaping error failed.
  EFase fase = EFase::Backup;
  size_t inicioFase = FRunLog.Linhas().size();
  auto terminaFase = [&](EFase proxima) {
    FRegistro.Fase(fase, EResultadoFase::Ok);
    fase = proxima;
    inicioFase = FRunLog.Linhas().size();
  };
  try {
    TCronometro cronometro(FObservaFase);
    bool falhou = false;
    std::unique_ptr<TFbServices> ibBackup = BackupNoServidor(server, senha, path, local, falhou);
    cronometro.Volta("backup");
    if (falhou) {
      FRunLog.Adiciona("mErroBackup");
      FRegistro.Fase(EFase::Backup, EResultadoFase::Falhou, LinhaDeErroDesde(inicioFase));
    } else {
      terminaFase(EFase::Verificacao);
      if (FSettings.BackupVerifyRestore()) {
        const bool verificado = VerificaBackup(slot, server, senha, local);
        cronometro.Volta("verificacao");
        // A failed test restore stops nothing: the backup is packed and sent all the same.
        FRegistro.Fase(EFase::Verificacao, verificado ? EResultadoFase::Ok : EResultadoFase::Falhou,
                       verificado ? "" : LinhaDeErroDesde(inicioFase));
      }
      fase = EFase::Copia;
      inicioFase = FRunLog.Linhas().size();
      std::string copia = CopiaDestino(slot, row.Bco_Fil(), PastaBackup(slot), nome);
      cronometro.Volta("copia");
      terminaFase(EFase::Compactacao);
      FArquivo = copia;
      if (auto pos = FArquivo.find(".FBK"); pos != std::string::npos) FArquivo.erase(pos, 4);
      if (CompactaBackup(FArquivo)) {
        cronometro.Volta("compacta");
        terminaFase(EFase::Envio);
        EnviaEReporta(slot, row, path, cronometro);
      } else {
        FRegistro.Fase(EFase::Compactacao, EResultadoFase::Falhou, LinhaDeErroDesde(inicioFase));
      }
    }
    ibBackup.reset();
    FRunLog.Adiciona(" - Backup " + FArquivo + " Finalizado!");
  } catch (const EStopRequested&) {
    throw;
  } catch (const std::exception& e) {
    FRunLog.Adiciona(" - Erro Try Interno - " + std::string(e.what()));
    FRegistro.Fase(fase, EResultadoFase::Falhou, LinhaDeErroDesde(inicioFase));
  }
  FRegistro.Termina();
}

std::string TFrmPrincipal::LinhaDeErroDesde(size_t linha) const {
  const auto& linhas = FRunLog.Linhas();
  for (size_t i = linha; i < linhas.size(); ++i)
    for (const char* marca : {"Erro", "ERROR", " - ServiceStart - ", " - EnviaBackupAzure - "})
      if (linhas[i].find(marca) != std::string::npos) return linhas[i];
  return linha < linhas.size() ? linhas.back() : "";
}

std::unique_ptr<TFbServices> TFrmPrincipal::BackupNoServidor(const std::string& server, const std::string& senha,
                                                             const std::string& path, const std::string& local,
                                                             bool& falhou) {
  std::unique_ptr<TFbServices> ibBackup;
  try {
    ibBackup = std::make_unique<TFbServices>(server, "SYSDBA", senha);
  } catch (const EFirebird&) {
    // The database counts as failed; a second attach decides whether the backup runs at all.
    falhou = true;
    ibBackup = std::make_unique<TFbServices>(server, "SYSDBA", senha);
  }
  try {
    ibBackup->Backup(path, local, TFbBackupOptions{});
  } catch (const EFbServiceStart& e) {
    falhou = true;
    FRunLog.Adiciona(" - ServiceStart - " + std::string(e.what()));
  } catch (const EFirebird& e) {
    // The server failed while writing the backup: nothing of it may be used.
    falhou = true;
    FRunLog.Adiciona("mErroBackup - " + std::string(e.what()));
  }
  return ibBackup;
}

bool TFrmPrincipal::VerificaBackup(int slot, const std::string& server, const std::string& senha,
                                   const std::string& fbk) {
  (void)slot;
  // The server's file is checked as for the copy and read from that one descriptor; the scratch
  // folder is made in the program folder, which only root writes.
  TVerificacao v;
  try {
    TArquivoDoServidor arquivo(fbk, FSettings.FirebirdServerAccount());
    v = VerificaRestauracao(server, senha, fbk, FProgramDir, FSettings.FirebirdServerAccount(), arquivo.Fd());
  } catch (const EUntrustedFile& e) {
    v.Erro = e.what();
  }
  char segundos[32];
  std::snprintf(segundos, sizeof segundos, "%.1f", v.Segundos);
  for (char* c = segundos; *c; ++c)
    if (*c == '.') *c = ',';
  if (v.Ok) {
    FRunLog.Adiciona(" - Verificação da restauração OK (" + std::to_string(v.Tabelas) + " tabelas, " + segundos +
                     " s)");
  } else {
    // The backup may still be the best there is: it is packed and sent all the same.
    FRunLog.Adiciona(" - Erro Verificação - " + v.Erro);
    EventLogWarning("The test restore of " + fbk + " failed: " + v.Erro);
  }
  return v.Ok;
}

void TFrmPrincipal::EnviaEReporta(int slot, const TBancoRow& row, const std::string& path, TCronometro& cronometro) {
  std::string arquivo = LowerFileName(FArquivo + ".zip");
  const size_t inicioEnvio = FRunLog.Linhas().size();
  FArquivoSize = TamanhoArquivo(arquivo);
  FRegistro.Contrato(row.bco_cto());
  FRegistro.Arquivo(ChangeFileExt(ExtractFileName(arquivo), ""), FArquivoSize);
  // Without a contract the archive would go to the account's shared root container, where
  // another shop's backup of the same name could be replaced.
  if (Trim(row.bco_cto()).empty()) {
    FRunLog.Adiciona(" - Envio não realizado - o backup " + arquivo +
                     " não tem contrato (o banco não foi identificado); nada foi enviado nem relatado");
    FRegistro.Fase(EFase::Envio, EResultadoFase::Falhou, LinhaDeErroDesde(inicioEnvio));
    return;
  }
  bool enviado = true;
  if (slot >= 1 && slot <= 3 && FEnviaArquivo) {
    enviado = false;
    try {
      enviado = FEnviaArquivo(arquivo, row);
    } catch (const EStopRequested&) {
      throw;
    } catch (const std::exception& e) {
      FRunLog.Adiciona(" - EnviaBackupAzure - " + std::string(e.what()));
    }
    cronometro.Volta("envio");
  }
  // The report tells the maker a usable zip is in the cloud: not sent when none is, and sent
  // later for a set whose publication is retried.
  if (!enviado) {
    if (FEnvio.PublicacaoPendente(row.bco_cto(), ChangeFileExt(ExtractFileName(arquivo), ""))) {
      FRunLog.Adiciona(" - Relatório adiado - o backup " + arquivo +
                       " será relatado quando a sua publicação na nuvem for concluída");
      FRegistro.Fase(EFase::Envio, EResultadoFase::Adiado, LinhaDeErroDesde(inicioEnvio));
      FRegistro.Fase(EFase::Relatorio, EResultadoFase::Adiado);
    } else {
      FRunLog.Adiciona(" - Relatório não enviado - o backup " + arquivo + " não chegou completo à nuvem");
      FRegistro.Fase(EFase::Envio, EResultadoFase::Falhou, LinhaDeErroDesde(inicioEnvio));
    }
    RelataPublicados(FEnvio.TiraPublicadosNoEnvio());
    return;
  }
  FRegistro.Publicado();
  FRegistro.Fase(EFase::Envio, EResultadoFase::Ok);
  RelataPublicados(FEnvio.TiraPublicadosNoEnvio());
  std::string erroRelatorio;
  const bool relatado = Relata({row.bco_cto(), row.Bco_Fil(), static_cast<int32_t>(FArquivoSize), OrigemEstacao(),
                                FNow(), CodigoSistema(path)},
                               &erroRelatorio);
  FRegistro.Fase(EFase::Relatorio, relatado ? EResultadoFase::Ok : EResultadoFase::Falhou, erroRelatorio);
  cronometro.Volta("relatorio");
}

bool TFrmPrincipal::Relata(const TRelatorioBackup& r, std::string* erro) {
  if (!FEnviaRelatorio) return true;
  try {
    FEnviaRelatorio(r);
    return true;
  } catch (const EStopRequested&) {
    // A stop does not wait out the report's deadline: the report is given up, and said so.
    FRunLog.Adiciona(" - Relatório não enviado - o serviço foi parado");
    if (erro) *erro = FRunLog.Linhas().back();
  } catch (const std::exception& e) {
    // A report that fails is not logged; the last runs' file says why.
    if (erro) *erro = e.what();
  } catch (...) {
  }
  return false;
}

void TFrmPrincipal::RelataPublicados(const std::vector<TConjuntoPublicado>& publicados) {
  for (const auto& p : publicados) {
    std::string erro;
    const bool relatado = Relata({p.Contrato, p.Registro.Filial, static_cast<int32_t>(p.Registro.Tamanho),
                                  OrigemEstacao(), FNow(), p.Registro.Sistema},
                                 &erro);
    FRegistro.PublicadoDepois(p.Contrato, p.Base, relatado, erro);
  }
}


}  // namespace zarvo

namespace zarvo {

void TFrmPrincipal::LimpaPastaDestino(const std::string& pasta) {
  std::error_code ec;
  if (pasta.empty() || !std::filesystem::is_directory(pasta, ec)) return;
  const bool pastaDoPrograma = std::filesystem::equivalent(pasta, FProgramDir, ec);
  std::vector<std::filesystem::path> apagar;
  for (const auto& e : std::filesystem::directory_iterator(pasta, ec)) {
    // The scratch folder of a test restore that a killed run left.
    if (e.is_directory(ec) && e.path().filename().string().rfind(kPrefixoVerificacao, 0) == 0) {
      apagar.push_back(e.path());
      continue;
    }
    if (!e.is_regular_file(ec)) continue;
    const std::string name = e.path().filename().string();
    const std::string stem = e.path().stem().string();
    const std::string ext = e.path().extension().string();
    bool sobra = false;
    if (auto p = name.rfind(".zip.tmp"); p != std::string::npos) {
      // A packing that never ended: no packing of ours runs while a folder is swept, and no other
      // service works on this program folder. Earlier versions named it after their process.
      std::string sufixo = name.substr(p + 8);
      const bool novo = sufixo.size() == 6 && std::all_of(sufixo.begin(), sufixo.end(), [](unsigned char c) {
                          return IsAsciiAlnum(c);
                        });
      sobra = ENomeDaExecucao(name.substr(0, p), true) &&
              (novo || (IsAsciiDigits(sufixo) && sufixo != std::to_string(::getpid())));
    } else if (EndsText(".FBK.part", name)) {
      sobra = ENomeDaExecucao(name.substr(0, name.size() - 9), false);
    } else if (!pastaDoPrograma && ext == ".FBK") {
      sobra = ENomeDaExecucao(stem, false);  // the copy of a packing that failed or was cut off
    } else if (ext == ".fmd" || (ext.size() >= 5 && ext.size() <= 6 && IsAsciiDigits(ext.substr(1)))) {
      // The local pieces of an upload that was cut off, beside their archive.
      sobra = ENomeDaExecucao(stem, true) && std::filesystem::exists(e.path().parent_path() / (stem + ".zip"), ec);
    }
    if (sobra) apagar.push_back(e.path());
  }
  for (const auto& p : apagar) std::filesystem::remove_all(p, ec);
}

void TFrmPrincipal::RecuperaPendencias() {
  std::error_code ec;
  if (std::filesystem::exists(MarcaExecucao(), ec)) {
    // Only a date is taken from it: the file is not trusted to hold anything else.
    std::string inicio = "(data ilegível)";
    try {
      static const std::regex data("\\s*([0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})( - [1-3])?\\s*");
      std::smatch m;
      auto texto = ReadTrustedFile(MarcaExecucao(), 256);
      if (texto && std::regex_match(*texto, m, data)) inicio = m[1].str() + m[2].str();
    } catch (const std::exception& e) {
      EventLogError(e.what());
    }
    FRunLog.Adiciona(" - A execução de backup iniciada em " + inicio + " não terminou (o serviço foi interrompido)");
    EventLogError("The backup run started at " + inicio + " did not finish");
    std::filesystem::remove(MarcaExecucao(), ec);
  }
  for (const auto& pasta : FPastas) LimpaPastaDestino(pasta);
  LimpaPastaDestino((FProgramDir / "ZarvoBackup").string());
  // The test restore's scratch folder lives in the program folder.
  LimpaPastaDestino(FProgramDir.string());
  std::vector<std::string> contratos;
  for (const auto& row : FTblBanco.Rows())
    if (!Trim(row.bco_cto()).empty() && std::find(contratos.begin(), contratos.end(), row.bco_cto()) == contratos.end())
      contratos.push_back(row.bco_cto());
  // And the contracts found at run time, remembered where they were staged in.
  for (const auto& c : FEnvio.ConteineresEmPreparo())
    if (std::find_if(contratos.begin(), contratos.end(), [&](const std::string& x) { return SameText(x, c); }) ==
        contratos.end())
      contratos.push_back(c);
  if (contratos.empty() || !FEnvio.ConexaoAzure()) return;
  std::vector<TConjuntoPublicado> publicados;
  for (const auto& c : contratos) {
    try {
      auto d = FEnvio.RecuperaEnviosPendentes(c, publicados);
      if (d == TEnvioAzure::EDesfecho::Indeciso) FEnvio.AdicionaPendente(c);
      if (d == TEnvioAzure::EDesfecho::Nada) FEnvio.EsqueceConteiner(c);
    } catch (const EStopRequested&) {
      break;
    } catch (const std::exception& e) {
      // A store that cannot be reached at boot: tried again at the ticks.
      FRunLog.Adiciona(" - Erro Recuperação - " + std::string(e.what()));
      FEnvio.AdicionaPendente(c);
    }
  }
  // What was published before a stop is reported still.
  RelataPublicados(publicados);
}

}  // namespace zarvo
