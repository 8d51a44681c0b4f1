// TFrmLib: what the configuration program's windows share, owned by the properties form and
// never shown: the table of configured databases and its loader, the port probe and the
// identification of a database, the cloud state for the backup browser and its log hook,
// and small helpers (window position, time arithmetic). Main thread only, except LogHook.
#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backupset/ArquivoRestauracao.h"
#include "backupset/BaixaConjunto.h"
#include "backupset/SessaoNuvem.h"
#include "cloud/CloudConnection.h"
#include "cloud/CloudFiles.h"
#include "cloud/CloudLogger.h"
#include "cloud/CloudPopulator.h"
#include "common/Clock.h"
#include "common/ConfigFile.h"
#include "config/uLibDialogos.h"
#include "config/uLibTabela.h"
#include "firebird/FbConnection.h"
#include "firebird/FbQuery.h"
#include "identificacao/Identificacao.h"
#include "platform/Settings.h"

class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace zarvo {

// The hourglass for as long as the object lives, however the work ends.
class TCursorEspera {
 public:
  TCursorEspera();
  ~TCursorEspera();
  TCursorEspera(const TCursorEspera&) = delete;
  TCursorEspera& operator=(const TCursorEspera&) = delete;
};

class TFrmLib : public QObject {
  Q_OBJECT
 public:
  // nuvem: how the program's cloud connections list, upload and retry.
  TFrmLib(const TSettings& settings, TNowFunc now, const TCloudOptions& nuvem = TCloudOptions::ConfigProgram(),
          QObject* parent = nullptr);
  ~TFrmLib() override;

  TTblBancoModel& TblBanco() { return FTblBanco; }
  TDtsBanco& DtsBanco() { return FDtsBanco; }

  // Fills the table from the configuration file and gives back its six schedule keys (empty
  // when the file is missing), for the properties form to put into its boxes.
  TConfigSlots CarregaPublica(const std::filesystem::path& iniPath);

  // 3051, 3050 or 0: the local port on which the database file opens. Never raises.
  int BuscaPorta(const std::string& mCaminho);
  // Identification with the current row's password; an error only comes back in mErro.
  TDadosBanco BuscaFilial(const std::string& mCaminho);
  std::string SenhaBanco(bool propria) const { return FSenhas.SenhaBanco(propria); }

  // The coordinate that centres a window of size Tamanho: Situacao "T" for its top on a
  // screen of the given height, anything else for its left on one of the given width.
  static int PosicaoTela(bool Tipo, const std::string& Situacao, int Tamanho, int larguraTela, int alturaTela);
  // Every window centres itself on the screen when shown.
  static void CentraNaTela(QWidget* janela);
  static std::string Subs(const std::string& S, int I, int B);
  // Minutes between two "hhmm" texts, without a wrap at midnight.
  static int R_Minutos(const std::string& I, const std::string& F);

  // Cloud state: a new store over the built-in connection at every call.
  bool ConexaoAzure();
  const TCloudFilesRef& GetContainers();
  const TCloudFilesRef& GetFiles(const std::string& Container, const std::string& Path);
  TCloudPopulator* Populator() const { return FSessao.Store(); }
  TCloudConnection* ConnObj() const { return FSessao.Conexao(); }
  TSessaoNuvem& Sessao() { return FSessao; }

  // Downloads the backup nome (its manifest is in pCloudFiles, the listing of the folder that
  // holds it) into diretorio and joins its pieces into nome + ".zip". At most three pieces are
  // in flight; the window keeps processing its events meanwhile.
  void GetCloudFilesDownload(const std::string& nome, const std::string& diretorio, QProgressBar* ProgressBarGeral,
                             const TCloudFilesRef& pCloudFiles, TDialogos& dialogos, QWidget* pai);

  using EDownloadBackup = zarvo::EDownloadBackup;
  using TEventosDownload = zarvo::TEventosDownload;
  // GetCloudFilesDownload's steps without a window: the archive written, or nothing when there
  // is nothing to fetch (no such folder, no manifest of that name). Throws EDownloadBackup, or
  // the error of a connection that failed. Nothing of the download is left but the archive.
  std::optional<std::filesystem::path> BaixaBackup(const std::string& nome, const std::string& diretorio,
                                                   const TCloudFilesRef& pCloudFiles, const TEventosDownload& eventos);

 public:
  // What the restore touches in its window.
  struct TJanelaRestauracao {
    QWidget* Pai = nullptr;
    std::function<void(const std::string& linha)> Linha;  // a line of the server's output
    std::function<void(int posicao)> Progresso;           // the bar of 5000 steps
    std::function<void(bool)> Habilita;                   // the window's four controls
  };
  // Restores p_ArqBkpNom (a backup file, or a zip archive that holds one) over the current
  // row's database through the server's restore service. True after a completed restore.
  bool Restaura(std::string& p_ArqBkpNom, std::string& p_ArqFDB, TDialogos& dialogos, const TJanelaRestauracao& janela);
  // The restore's file and texts, as ZarvoRestore has them too.
  static std::vector<std::filesystem::path> Descompacta(const std::filesystem::path& arquivo) {
    return zarvo::Descompacta(arquivo);
  }
  static std::filesystem::path ArquivoDeRestauracao(const std::filesystem::path& escolhido) {
    return zarvo::ArquivoDeRestauracao(escolhido);
  }
  static std::string PerguntaRestauracao(const std::filesystem::path& escolhido, const std::string& banco) {
    return zarvo::PerguntaRestauracao(escolhido, banco);
  }
  static std::string MensagemSucesso(const std::optional<std::filesystem::path>& anterior) {
    return zarvo::MensagemSucesso(anterior);
  }
  // The cloud logger's hook; any thread. Lines go to the restore window's log box when one is
  // registered, otherwise they are dropped.
  void LogHook(const std::string& Msg, TCloudLoggerType MsgType);
  void SetMmoLista(QPlainTextEdit* mmo);
  // A program without windows takes the lines itself (called on the logging thread).
  void SetLogExterno(std::function<void(const std::string& linha, TCloudLoggerType tipo)> log) {
    FLogExterno = std::move(log);
  }

 private:
  const TBancoRow* LinhaAtual() const { return FDtsBanco.Atual(); }
  bool SenhaPropriaDaLinha() const;

  const TSettings& FSettings;
  TNowFunc FNow;
  TSenhasBanco FSenhas;
  TTblBancoModel FTblBanco;
  TDtsBanco FDtsBanco;
  TFbConnection Conexao;
  TFbQuery QryPesGeral{Conexao};
  std::mutex FMmoLock;
  QPointer<QPlainTextEdit> FMmoLista;
  std::function<void(const std::string&, TCloudLoggerType)> FLogExterno;
  // Last: destroyed first, its stores waiting for their jobs, whose lines still come through
  // LogHook.
  TSessaoNuvem FSessao;
};

}  // namespace zarvo
