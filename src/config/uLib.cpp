/*
 * Implements TFrmLib's helpers and hooks. The constructor points the shared row cursor at the
 * table model and gives the cloud session a logger that calls LogHook. Loading reads the
 * configuration file once for both the table and the schedule slots. The port probe and the
 * identification both use the password selected by the current row's flag and the single Firebird
 * connection. LogHook formats each line and hands it to the external logger when one is set;
 * otherwise it queues the line for the registered log box.
 */
#include "config/uLib.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

// Qt keeps a stack of override cursors; each object pushes one and pops it in its destructor.
TCursorEspera::TCursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TCursorEspera::~TCursorEspera() { QApplication::restoreOverrideCursor(); }

TFrmLib::TFrmLib(const TSettings& settings, TNowFunc now, const TCloudOptions& nuvem, QObject* parent)
    : QObject(parent),
      FSettings(settings),
      FNow(std::move(now)),
      FSenhas(settings),
      FDtsBanco(&FTblBanco),
      FSessao(settings, nuvem, [this](const std::string& msg, TCloudLoggerType type) { LogHook(msg, type); }) {}

TFrmLib::~TFrmLib() = default;

TConfigSlots TFrmLib::CarregaPublica(const std::filesystem::path& iniPath) {
  // One read serves the schedule keys and the table; a missing file gives empty values.
  std::string texto = ReadTrustedFile(iniPath).value_or("");
  FTblBanco.Carrega(texto);
  return LerSlotsDoTexto(texto);
}

bool TFrmLib::SenhaPropriaDaLinha() const {
  const TBancoRow* r = LinhaAtual();
  // Only the exact text "Sim" selects the row's own password; with no current row, the shared one
  // is used.
  return r && r->Bco_Aut() == "Sim";
}

int TFrmLib::BuscaPorta(const std::string& mCaminho) {
  std::string senha;
  try {
    senha = SenhaBanco(SenhaPropriaDaLinha());
  } catch (const std::exception&) {
    return 0;  // a missing password setting is already in the event log
  }
  auto tenta = [&](const char* porta) {
    // The connection is closed before each attempt, so an earlier open does not carry over, and
    // after it, so the probe leaves nothing open.
    Conexao.Close();
    Conexao.SetParam("DATABASE", std::string("LOCALHOST/") + porta + ":" + mCaminho);
    Conexao.SetParam("User_Name", "SYSDBA");
    Conexao.SetParam("Password", senha);
    Conexao.Open();
    bool aberta = Conexao.Connected();
    Conexao.Close();
    return aberta;
  };
  try {
    // 3050 is tried only when the 3051 attempt raises; an attempt that returns without opening
    // ends the probe with 0.
    return tenta("3051") ? 3051 : 0;
  } catch (const std::exception&) {
  }
  try {
    return tenta("3050") ? 3050 : 0;
  } catch (const std::exception&) {
    Conexao.Close();
    return 0;
  }
}

TDadosBanco TFrmLib::BuscaFilial(const std::string& mCaminho) {
  TBuscaFilialOpcoes opcoes;
  opcoes.ComPDV = false;  // nothing is logged: the error comes back in mErro only
  std::string senha;
  try {
    senha = SenhaBanco(SenhaPropriaDaLinha());
  } catch (const std::exception& e) {
    TDadosBanco d;
    d.mErro = e.what();
    return d;
  }
  return zarvo::BuscaFilial(Conexao, QryPesGeral, mCaminho, senha, opcoes);
}

int TFrmLib::PosicaoTela(bool Tipo, const std::string& Situacao, int Tamanho, int larguraTela, int alturaTela) {
  // Halves go to the even neighbour (the default rounding mode).
  auto arredonda = [](double v) { return static_cast<int>(std::nearbyint(v)); };
  if (Situacao == "T") {
    int h = arredonda(alturaTela / 2.0);
    return arredonda((Tipo ? h - 76 : h) - Tamanho / 2.0);
  }
  // Example: width 1366 and size 452 give 683 - 226 = 457. For "T", height 768 and size 344 give
  // 384 - 172 = 212, or 136 when Tipo is set.
  return arredonda(arredonda(larguraTela / 2.0) - Tamanho / 2.0);
}

void TFrmLib::CentraNaTela(QWidget* janela) {
  QScreen* tela = QGuiApplication::primaryScreen();
  if (!tela) return;
  QSize t = tela->size();
  janela->move(PosicaoTela(false, "L", janela->width(), t.width(), t.height()),
               PosicaoTela(false, "T", janela->height(), t.width(), t.height()));
}

std::string TFrmLib::Subs(const std::string& S, int I, int B) {
  std::string r;
  for (int k = I; k < I + B; ++k)
    if (k >= 1 && k <= static_cast<int>(S.size())) r += S[static_cast<size_t>(k - 1)];
  return r;
}

int TFrmLib::R_Minutos(const std::string& I, const std::string& F) {
  int a = 0, b = 0;
  // The times are compared as text: unless both sort at or after "0000", the result is 0. Example:
  // "0830" and "1015" give 510 and 615, so the result is 105.
  if (I >= "0000" && F >= "0000") {
    auto minutos = [](const std::string& t) {
      return StrToIntDef(Subs(t, 1, 2), 0) * 60 + StrToIntDef(Subs(t, 3, 2), 0);
    };
    a = minutos(I);
    b = minutos(F);
  }
  return std::abs(a - b);
}

bool TFrmLib::ConexaoAzure() { return FSessao.Conecta(); }

const TCloudFilesRef& TFrmLib::GetContainers() { return FSessao.Containers(); }

const TCloudFilesRef& TFrmLib::GetFiles(const std::string& Container, const std::string& Path) {
  return FSessao.Arquivos(Container, Path);
}

void TFrmLib::SetMmoLista(QPlainTextEdit* mmo) {
  std::lock_guard lock(FMmoLock);
  FMmoLista = mmo;
}

void TFrmLib::LogHook(const std::string& Msg, TCloudLoggerType MsgType) {
  TTimePoint agora = FNow();
  std::string linha =
      "[" + FormatDate(agora) + " " + FormatTime(agora) + "][" + CloudLoggerTypeName(MsgType) + "]: " + Msg;
  if (FLogExterno) {
    FLogExterno(linha, MsgType);
    return;
  }
  // The pointer is copied under the lock that SetMmoLista also takes. QPointer becomes null if the
  // box is deleted, and it is tested again in this object's thread before appending.
  QPointer<QPlainTextEdit> alvo;
  {
    std::lock_guard lock(FMmoLock);
    alvo = FMmoLista;
  }
  if (alvo.isNull()) return;
  QMetaObject::invokeMethod(
      this,
      [alvo, linha] {
        if (alvo) alvo->appendPlainText(QString::fromStdString(linha));
      },
      Qt::QueuedConnection);
}

}  // namespace zarvo
