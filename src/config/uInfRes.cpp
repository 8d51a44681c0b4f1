/*
 * Builds and runs the restore dialog. The database list uses the shared table model and moves the
 * shared cursor when its index changes. The browse button fills in the backup path. Confirming
 * passes that path, the target file field and three callbacks (log line, progress, enable) to
 * TFrmLib::Restaura, which does the work. While the dialog lives, its log box is registered with
 * TFrmLib so that cloud log lines land there. The dialog closes by accept only after a successful
 * restore.
 */
#include "config/uInfRes.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "common/Text.h"
#include "config/uInfBcoControles.h"
#include "config/uLibTeclas.h"

namespace zarvo {

TFrmRestore::TFrmRestore(TFrmLib& FrmLib, TDialogos& dialogos, std::string& arqBkpNom, std::string& arqFDB,
                         QWidget* parent)
    : QDialog(parent), FFrmLib(FrmLib), FDialogos(dialogos), p_ArqBkpNom(arqBkpNom), p_ArqFDB(arqFDB) {
  setWindowTitle(QString::fromUtf8("Restauração"));
  setFixedSize(452, 344);
  auto* v = new QVBoxLayout(this);
  auto* grupo = new QGroupBox("&Informe...", this);
  auto* g = new QGridLayout(grupo);
  DBCBanco = new TComboCaminho(grupo);
  DBCBanco->setObjectName("DBCBanco");
  DBCBanco->setModel(&FFrmLib.TblBanco());
  DBCBanco->setModelColumn(TTblBancoModel::Bco_Des);
  Edt_Res = new QLineEdit(grupo);
  Edt_Res->setObjectName("Edt_Res");
  // Typing stops at 78 characters; a path set by the browse button is not cut.
  Edt_Res->setValidator(new TValidadorComprimento(78, Edt_Res));
  BtnRestore = new QPushButton("...", grupo);
  BtnRestore->setObjectName("BtnRestore");
  BtnRestore->setAutoDefault(false);
  BtnRestore->setFixedWidth(26);
  g->addWidget(new QLabel("Restaurar em", grupo), 0, 0);
  g->addWidget(DBCBanco, 0, 1, 1, 2);
  g->addWidget(new QLabel("Arquivo de Backup", grupo), 1, 0);
  g->addWidget(Edt_Res, 1, 1);
  g->addWidget(BtnRestore, 1, 2);
  v->addWidget(grupo);

  // The output panel is for reading only.
  auto* painel = new QWidget(this);
  painel->setAutoFillBackground(true);
  QPalette branco = painel->palette();
  branco.setColor(QPalette::Window, Qt::white);
  painel->setPalette(branco);
  auto* pv = new QVBoxLayout(painel);
  MmoLista = new QPlainTextEdit(painel);
  MmoLista->setObjectName("MmoLista");
  MmoLista->setReadOnly(true);
  MmoLista->setFocusPolicy(Qt::NoFocus);
  PBExecucao = new QProgressBar(painel);
  PBExecucao->setObjectName("PBExecucao");
  // The 5000-step range is the scale the Progresso callback reports in.
  PBExecucao->setRange(0, 5000);
  PBExecucao->setValue(0);
  PBExecucao->setTextVisible(false);
  pv->addWidget(MmoLista);
  pv->addWidget(PBExecucao);
  v->addWidget(painel, 1);

  BtnConfirma = new QPushButton("Restaura", this);
  BtnConfirma->setObjectName("BtnConfirma");
  BtnConfirma->setAutoDefault(false);
  auto* rodape = new QHBoxLayout;
  rodape->addStretch();
  rodape->addWidget(BtnConfirma);
  v->addLayout(rodape);

  // The list and the table share the current row.
  DBCBanco->setCurrentIndex(FFrmLib.DtsBanco().LinhaAtual());
  connect(DBCBanco, &QComboBox::currentIndexChanged, this, [this](int i) { FFrmLib.DtsBanco().VaiPara(i); });
  connect(BtnRestore, &QPushButton::clicked, this, &TFrmRestore::BtnRestoreClick);
  connect(BtnConfirma, &QPushButton::clicked, this, &TFrmRestore::BtnConfirmaClick);
  // The filter is application-wide, so keys reach eventFilter whichever child has focus; the
  // destructor removes it.
  qApp->installEventFilter(this);
  FFrmLib.SetMmoLista(MmoLista);
}

TFrmRestore::~TFrmRestore() {
  // The box is unregistered first, so LogHook stops queuing lines for a box that is about to be
  // destroyed.
  FFrmLib.SetMmoLista(nullptr);
  qApp->removeEventFilter(this);
}

void TFrmRestore::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centring comes after the base show and uses the fixed 452 by 344 size.
  TFrmLib::CentraNaTela(this);
  Edt_Res->setFocus();
}

void TFrmRestore::BtnRestoreClick() {
  // The dialog starts in the selected database's folder when it exists.
  std::string inicio = "/";
  if (const TBancoRow* r = FFrmLib.DtsBanco().Atual()) {
    std::string pasta = Trim(PathDataBase(r->Bco_Des()));
    // Everything up to the last '/' is kept: "/dados/loja.fdb" gives "/dados/". With no '/', npos
    // + 1 wraps to 0, the folder is empty and the dialog keeps "/".
    pasta = pasta.substr(0, pasta.find_last_of('/') + 1);
    std::error_code ec;
    // The error_code form does not throw for a missing or unreadable folder; it only yields false.
    if (!pasta.empty() && std::filesystem::is_directory(pasta, ec)) inicio = pasta;
  }
  auto escolha =
      FDialogos.AbreArquivo(this, "Abrir", QString::fromStdString(inicio), "FireBird Backup (*.FBK *.fbk *.ZIP *.zip)");
  if (!escolha) return;
  Edt_Res->setText(*escolha);
  BtnConfirma->setFocus();
}

void TFrmRestore::BtnConfirmaClick() {
  // A path made only of blanks counts as empty.
  if (Trim(Edt_Res->text().toStdString()).empty()) {
    FDialogos.Informa(this, QString::fromUtf8("Favor Informar a Origem da Cópia de Segurança!"));
    Edt_Res->setFocus();
    return;
  }
  // The field receives the text untrimmed.
  p_ArqBkpNom = Edt_Res->text().toStdString();
  TFrmLib::TJanelaRestauracao janela;
  janela.Pai = this;
  janela.Linha = [this](const std::string& l) { MmoLista->appendPlainText(QString::fromStdString(l)); };
  janela.Progresso = [this](int p) { PBExecucao->setValue(p); };
  janela.Habilita = [this](bool h) {
    for (QWidget* w : std::initializer_list<QWidget*>{BtnConfirma, DBCBanco, Edt_Res, BtnRestore}) w->setEnabled(h);
  };
  // The flag is set around the call so that reject ignores Esc or a close request until Restaura
  // returns.
  FRestaurando = true;
  bool ok = FFrmLib.Restaura(p_ArqBkpNom, p_ArqFDB, FDialogos, janela);
  FRestaurando = false;
  // On failure the dialog stays open with its log, ready for another try.
  if (ok) accept();
}

void TFrmRestore::reject() {
  // Not while the server is restoring: the window must outlive the restore it shows.
  if (!FRestaurando) QDialog::reject();
}

bool TFrmRestore::eventFilter(QObject* watched, QEvent* event) {
  QKeyEvent* k = TeclaDaJanela(this, watched, event);
  if (!k) return QDialog::eventFilter(watched, event);
  // Enter on "Restaura" starts it, as the focus there after picking the backup invites.
  QWidget* foco = QApplication::focusWidget();
  if (foco == BtnConfirma && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
    BtnConfirma->click();
    return true;
  }
  // Any other key of this window goes to the shared key handling along with the current focus.
  return TeclaComum(k, foco);
}

}  // namespace zarvo
