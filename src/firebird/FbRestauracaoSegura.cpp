#include "firebird/FbRestauracaoSegura.h"

#include <fcntl.h>
#include <ibase.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>

#include "common/NumberFormat.h"
#include "common/Text.h"
#include "firebird/FbConnection.h"
#include "firebird/FbQuery.h"
#include "platform/StopRequest.h"

namespace zarvo {

namespace fs = std::filesystem;

namespace {

std::string Erro(const std::string& texto, const fs::path& p) {
  return texto + " " + p.string() + ": " + std::strerror(errno);
}

// A host name that is this computer: the files the server writes are the files seen here.
bool ServidorLocal(const std::string& servidor) {
  std::string host = LowerCase(Trim(servidor.substr(0, servidor.find('/'))));
  if (host.empty() || host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0)
    return true;
  char nome[256] = {};
  if (::gethostname(nome, sizeof nome - 1) == 0 && host == LowerCase(nome)) return true;
  return false;
}

// The server's refusal of a shutdown while someone is attached.
bool RecusaPorUso(const EFirebird& e) {
  return e.Has(isc_shutfail) || e.Has(isc_lock_timeout) || e.Has(isc_obj_in_use) || e.DatabaseInUse();
}

constexpr const char* kEmUso = "Sistema Em Execução. Favor Finalizá-lo!";
constexpr auto kEsperaInterrompida = std::chrono::minutes(30);

}  // namespace

TArquivosRestauracao TArquivosRestauracao::De(const fs::path& banco) {
  TArquivosRestauracao a;
  a.Banco = banco;
  std::string ext = banco.extension().string();
  if (ext.empty()) ext = ".FDB";
  const fs::path pasta = banco.parent_path();
  const std::string base = banco.stem().string();
  a.Nova = pasta / (base + ".restaurando" + ext);
  a.Anterior = pasta / (base + ".anterior" + ext);
  return a;
}

TRestauracaoSegura::TRestauracaoSegura(std::string servidor, std::string senha, fs::path banco)
    : FServidor(Trim(servidor).empty() ? "localhost" : std::move(servidor)),
      FSenha(std::move(senha)),
      FArquivos(TArquivosRestauracao::De(banco)) {}

uint64_t TRestauracaoSegura::EspacoNecessario(uint64_t tamanhoBackup, uint64_t tamanhoBanco) {
  uint64_t estimado = std::max(tamanhoBanco, 2 * tamanhoBackup);
  return estimado + estimado / 10;
}

std::string TRestauracaoSegura::Local(const fs::path& arquivo) const { return FServidor + ":" + arquivo.string(); }

void TRestauracaoSegura::RemoveNova() const {
  if (::unlink(FArquivos.Nova.c_str()) != 0 && errno != ENOENT)
    throw std::runtime_error(Erro("Não foi possível remover", FArquivos.Nova));
}

bool TRestauracaoSegura::EmUso() const {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(FArquivos.Banco, ec))) return false;
  TFbConnection c;
  c.SetParam("DATABASE", Local(FArquivos.Banco));
  c.SetParam("User_Name", "SYSDBA");
  c.SetParam("Password", FSenha);
  try {
    c.Open();
  } catch (const EFirebird&) {
    // A database that does not open (damaged, shut down) is settled by the shutdown at the swap.
    return false;
  }
  TFbQuery q(c);
  q.SetSQL(
      "select count(*) as N from MON$ATTACHMENTS "
      "where MON$ATTACHMENT_ID <> current_connection and coalesce(MON$SYSTEM_FLAG, 0) = 0");
  q.Open();
  const bool emUso = q.FieldByName("N").AsInteger() > 0;
  q.Close();
  c.Close();
  return emUso;
}

void TRestauracaoSegura::Verifica(const fs::path& fbk) {
  std::error_code ec;
  const uint64_t backup = fs::file_size(fbk, ec);
  if (ec) throw std::runtime_error("Não foi possível ler o tamanho de " + fbk.string() + ": " + ec.message());
  Verifica(backup);
}

void TRestauracaoSegura::Verifica(uint64_t backup) {
  if (!ServidorLocal(FServidor))
    throw std::runtime_error("O banco " + Local(FArquivos.Banco) +
                             " está em outro computador: a restauração só substitui bancos do servidor deste "
                             "computador. Restaure-o no computador do banco.");
  if (!FArquivos.Banco.is_absolute())
    throw std::runtime_error("O banco " + Local(FArquivos.Banco) +
                             " não é o caminho completo de um arquivo: a restauração precisa dele (um apelido do "
                             "servidor não serve).");
  // A restore that was killed leaves its file behind.
  RemoveNova();
  if (EmUso()) throw EBancoEmUso(kEmUso);
  std::error_code ecBanco;
  const uint64_t atual =
      fs::is_regular_file(FArquivos.Banco, ecBanco) ? fs::file_size(FArquivos.Banco, ecBanco) : 0;
  const uint64_t necessario = EspacoNecessario(backup, ecBanco ? 0 : atual);
  struct statvfs sv {};
  if (::statvfs(FArquivos.Banco.parent_path().c_str(), &sv) != 0)
    throw std::runtime_error(Erro("Não foi possível ler o espaço livre de", FArquivos.Banco.parent_path()));
  const uint64_t livre = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
  if (livre < necessario)
    throw ESemEspaco("Espaço insuficiente em " + FArquivos.Banco.parent_path().string() + " para restaurar o banco: " +
                         FormatMegas(livre) + " livres, " + FormatMegas(necessario) +
                         " necessários (o maior entre o banco atual e o dobro da cópia de segurança, mais 10%). "
                         "Nada foi alterado.",
                     livre, necessario);
}

void TRestauracaoSegura::VerificaAbre() const {
  TFbConnection c;
  c.SetParam("DATABASE", Local(FArquivos.Nova));
  c.SetParam("User_Name", "SYSDBA");
  c.SetParam("Password", FSenha);
  c.Open();
  TFbQuery q(c);
  q.SetSQL("select count(*) as N from RDB$RELATIONS");
  q.Open();
  q.Close();
  if (FPaginasDoBanco && c.HeaderPageBuffers() != *FPaginasDoBanco)
    throw std::runtime_error("O banco restaurado ficou com " + std::to_string(c.HeaderPageBuffers()) +
                             " páginas de cache em vez das " + std::to_string(*FPaginasDoBanco) +
                             " da cópia de segurança");
  c.Close();
}

void TRestauracaoSegura::VoltaOnline(TFbServices& servico, const fs::path& banco) {
  try {
    servico.Online(banco.string());
  } catch (const std::exception&) {
    // Not shut down, or the server is gone: the error being thrown says what happened.
  }
}

std::optional<fs::path> TRestauracaoSegura::Troca(const TServiceLineFunc& linha) {
  const fs::path& banco = FArquivos.Banco;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(banco, ec))) {
    // Nothing to keep: the restored database takes a name no one holds.
    TStopDeferral adiado;
    if (::renameat2(AT_FDCWD, FArquivos.Nova.c_str(), AT_FDCWD, banco.c_str(), RENAME_NOREPLACE) != 0)
      throw std::runtime_error(Erro("Não foi possível dar ao banco restaurado o nome", banco));
    return std::nullopt;
  }
  ThrowIfStopRequested();
  // From the shutdown to the end nothing is abandoned half done: a database left shut down is
  // as lost to the shop as a deleted one.
  TStopDeferral adiado;
  TFbServices servico(FServidor, "SYSDBA", FSenha);
  try {
    servico.Shutdown(banco.string());
  } catch (const EFirebird& e) {
    VoltaOnline(servico, banco);
    if (RecusaPorUso(e)) throw EBancoEmUso(kEmUso);
    throw std::runtime_error("O servidor não retirou de uso o banco " + banco.string() +
                             " (nada foi alterado; um banco danificado pode ser movido para outra pasta antes de "
                             "restaurar): " +
                             e.what());
  } catch (...) {
    VoltaOnline(servico, banco);
    throw;
  }
  try {
    if (::unlink(FArquivos.Anterior.c_str()) != 0 && errno != ENOENT)
      throw std::runtime_error(Erro("Não foi possível remover", FArquivos.Anterior));
    // The old database gets its second name first: at no moment is the database's name empty.
    if (::link(banco.c_str(), FArquivos.Anterior.c_str()) != 0)
      throw std::runtime_error(Erro("Não foi possível guardar o banco atual como", FArquivos.Anterior));
    if (::rename(FArquivos.Nova.c_str(), banco.c_str()) != 0) {
      std::string erro = Erro("Não foi possível dar ao banco restaurado o nome", banco);
      ::unlink(FArquivos.Anterior.c_str());
      throw std::runtime_error(erro);
    }
  } catch (...) {
    VoltaOnline(servico, banco);
    throw;
  }
  // The kept copy can be opened as it was; the restore is done either way.
  try {
    servico.Online(FArquivos.Anterior.string());
  } catch (const std::exception& e) {
    if (linha) linha("O banco anterior " + FArquivos.Anterior.string() + " ficou fora de uso: " + e.what());
  }
  return FArquivos.Anterior;
}

void TRestauracaoSegura::Restaura(const std::string& fbk, int entrada, const std::optional<TFbkHeader>& cabecalho,
                                  const TServiceLineFunc& linha) {
  // The server restores about a fifth faster with a cache larger than its default; the header
  // of the database gets its own setting back afterwards.
  const uint32_t paginas = cabecalho ? RestorePageBuffers(*cabecalho, RestoreCacheBytes()) : 0;
  FPaginasDoBanco.reset();
  // A restore that was stopped or killed goes on in the server until its end, holding the new
  // file's name there: wait for it, saying so.
  const auto inicio = std::chrono::steady_clock::now();
  auto proximoAviso = inicio;
  for (;;) {
    try {
      TFbServices servico(FServidor, "SYSDBA", FSenha, 30000);
      TFbRestoreOptions opcoes;
      opcoes.Replace = false;  // a new file, never one that is there
      opcoes.FromClient = true;  // the server needs no access to the operator's folders
      opcoes.InputFd = entrada;
      opcoes.PageBuffers = static_cast<int>(paginas);
      servico.Restore(fbk, FArquivos.Nova.string(), opcoes, linha);
      break;
    } catch (const EFirebird& e) {
      if (!e.Has(isc_obj_in_use)) throw;
      const auto agora = std::chrono::steady_clock::now();
      // A stream (not a file) is partly read already: it cannot be offered to the server again.
      const bool fluxo = entrada >= 0 && ::lseek(entrada, 0, SEEK_CUR) < 0 && errno == ESPIPE;
      if (fluxo || agora - inicio > kEsperaInterrompida)
        throw std::runtime_error("O servidor ainda está terminando uma restauração interrompida de " +
                                 FArquivos.Banco.string() + "; tente novamente mais tarde. Nada foi alterado.");
      if (agora >= proximoAviso) {
        if (linha)
          linha("Aguardando o servidor terminar uma restauração interrompida de " + FArquivos.Banco.string() + " (" +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(agora - inicio).count()) + " s)");
        proximoAviso = agora + std::chrono::seconds(5);
      }
    }
    for (int i = 0; i < 10; ++i) {
      ThrowIfStopRequested();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    RemoveNova();
  }
  if (paginas > 0) {
    TFbServices(FServidor, "SYSDBA", FSenha).SetPageBuffers(FArquivos.Nova.string(), cabecalho->PageBuffers);
    FPaginasDoBanco = cabecalho->PageBuffers;
  }
}

std::optional<fs::path> TRestauracaoSegura::Executa(const fs::path& fbk, const TServiceLineFunc& linha) {
  Verifica(fbk);
  // One open for the header and the restore: the file restored is the one whose header was read.
  TBackupInputFile arquivo(fbk.string());
  return RestauraETroca(fbk.string(), arquivo.Fd(), ReadFbkHeaderFrom(arquivo.Fd()), {}, linha);
}

std::optional<fs::path> TRestauracaoSegura::Executa(int entrada, uint64_t tamanho, const std::string& nome,
                                                    const std::optional<TFbkHeader>& cabecalho,
                                                    const std::function<void()>& confirma,
                                                    const TServiceLineFunc& linha) {
  Verifica(tamanho);
  return RestauraETroca(nome, entrada, cabecalho, confirma, linha);
}

std::optional<fs::path> TRestauracaoSegura::RestauraETroca(const std::string& fbk, int entrada,
                                                           const std::optional<TFbkHeader>& cabecalho,
                                                           const std::function<void()>& confirma,
                                                           const TServiceLineFunc& linha) {
  try {
    Restaura(fbk, entrada, cabecalho, linha);
    if (confirma) confirma();
    ThrowIfStopRequested();
    VerificaAbre();
    return Troca(linha);
  } catch (...) {
    try {
      RemoveNova();
      // Stopped, the restore may still go on in the server a moment and make the new file
      // after it was removed: it is removed again until it stays gone.
      if (StopRequested()) {
        int ausente = 0;
        for (int i = 0; i < 100 && ausente < 5; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          std::error_code ec;
          if (fs::exists(fs::symlink_status(FArquivos.Nova, ec))) {
            ausente = 0;
            RemoveNova();
          } else {
            ++ausente;
          }
        }
      }
    } catch (const std::exception&) {
      // The next restore of this database removes it.
    }
    throw;
  }
}

}  // namespace zarvo
