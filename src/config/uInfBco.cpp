#include "config/uInfBco.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "backupset/UltimasExecucoes.h"
#include "common/Text.h"
#include "config/uInfRes.h"
#include "config/uListaBackup.h"

namespace zarvo {

namespace {
constexpr const char* kMarcadorDesenvolvimento = "acessodesenvolvimento.dsm";
constexpr const char* kMarcadorWebService = "acessowebservice.dsm";
const QString kFiltroFdb = QStringLiteral("(*.FDB) Firebird DataBase (*.FDB *.fdb)");

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A folder path without the separators that end it ("/" stays "/").
std::string SemBarraFinal(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}
}  // namespace

std::string CaptionConfig() { return "Zarvo Backup - " + FormatMaskText("99.999;0", kVersaoConfig); }

TFrmInfBco::TFrmInfBco(TOpcoesConfig opcoes, QWidget* parent)
    : QMainWindow(parent),
      FOpcoes(std::move(opcoes)),
      FDialogos(*FOpcoes.Dialogos),
      FCriaTarefa(FOpcoes.ProgramDir, FOpcoes.Settings->TaskCommand(), FOpcoes.Now, FOpcoes.Inicia) {
  // 1-2: the shared container and the configuration file's place.
  FrmLib = new TFrmLib(*FOpcoes.Settings, FOpcoes.Now, FOpcoes.Nuvem, this);
  FrmLib->setObjectName("FrmLib");
  pDirIni = FOpcoes.ProgramDir / kConfigFileName;
  MontaTela();
  // 3: the maintainer's functions.
  BtnNovo->setEnabled(ExisteMarcador(kMarcadorDesenvolvimento));
  MenListaBackups->setVisible(ExisteMarcador(kMarcadorWebService));
  // 4-5
  CarregaPublica();
  setWindowTitle(Q(CaptionConfig()));
  // 6: program-wide arrow keys, and this form's own keys.
  FProcessaMsg = new TProcessaMsg(this);
  qApp->installEventFilter(FProcessaMsg);
  qApp->installEventFilter(this);
  FColorControl = new TColorControl(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* antigo, QWidget* novo) {
    if (antigo && novo && novo->window() == this) SaiuDe(antigo);
  });
  // 7: a time box holding any text (a blank one reads "  :  :  ") is enabled.
  for (int k = 1; k <= 3; ++k) HabilitaHora(k, !Trim(S(Hora(k)->Texto())).empty());
  // 9
  PagPrincipal->setCurrentIndex(0);
  EstadoNavegacao();
}

TFrmInfBco::~TFrmInfBco() {
  qApp->removeEventFilter(this);
  qApp->removeEventFilter(FProcessaMsg);
}

void TFrmInfBco::MontaTela() {
  auto* central = new QWidget(this);
  central->setFixedSize(521, 391);
  setCentralWidget(central);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(6, 4, 6, 4);
  v->setSpacing(3);
  MontaGrade(central, v);
  MontaPainelBanco(central, v);
  MontaBotoes(central, v);
  MontaDestinos(central, v);
  MontaRodape(central, v);
  MontaMenus();
  ConectaControles();
  setFixedSize(sizeHint());
}

// The grid of databases.
void TFrmInfBco::MontaGrade(QWidget* central, QVBoxLayout* v) {
  auto* grupo = new QGroupBox("Banco de Dados", central);
  auto* gv = new QVBoxLayout(grupo);
  gv->setContentsMargins(4, 2, 4, 4);
  GrdPath = new QTableView(grupo);
  GrdPath->setObjectName("GrdPath");
  GrdPath->setModel(&FrmLib->TblBanco());
  GrdPath->setSelectionModel(&FrmLib->DtsBanco());
  GrdPath->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GrdPath->setSelectionBehavior(QAbstractItemView::SelectRows);
  GrdPath->setSelectionMode(QAbstractItemView::SingleSelection);
  GrdPath->verticalHeader()->setDefaultSectionSize(18);
  GrdPath->verticalHeader()->setFixedWidth(12);
  GrdPath->setColumnHidden(TTblBancoModel::Bco_Aut, true);
  GrdPath->setColumnHidden(TTblBancoModel::bco_web, true);
  {
    QHeaderView* h = GrdPath->horizontalHeader();
    // Columns: Contrato, Fil, Nome Backup, Caminho (Origem), FB.
    const int ordem[] = {TTblBancoModel::bco_cto, TTblBancoModel::Bco_Fil, TTblBancoModel::Bco_nom,
                         TTblBancoModel::Bco_Des, TTblBancoModel::bco_vfb};
    for (int i = 0; i < 5; ++i) h->moveSection(h->visualIndex(ordem[i]), i);
    // The widths of the original layout, widened where the face would cut a contract.
    GrdPath->setColumnWidth(TTblBancoModel::bco_cto,
                            std::max(60, GrdPath->fontMetrics().horizontalAdvance("0000/0000") + 10));
    GrdPath->setColumnWidth(TTblBancoModel::Bco_Fil, 20);
    GrdPath->setColumnWidth(TTblBancoModel::Bco_nom, 120);
    GrdPath->setColumnWidth(TTblBancoModel::Bco_Des, 250);
    h->setStretchLastSection(true);
    QPalette p = h->palette();
    p.setColor(QPalette::Button, QApplication::palette().color(QPalette::ToolTipBase));
    h->setPalette(p);
  }
  gv->addWidget(GrdPath);
  v->addWidget(grupo, 1);
}

// The entry being edited: location, backup name, the two options.
void TFrmInfBco::MontaPainelBanco(QWidget* central, QVBoxLayout* v) {
  PnlBackup = new QWidget(central);
  PnlBackup->setObjectName("PnlBackup");
  {
    auto* g = new QGridLayout(PnlBackup);
    g->setContentsMargins(0, 0, 0, 0);
    g->setVerticalSpacing(2);
    FneCaminho = new TCaixaComBotao(PnlBackup);
    FneCaminho->setObjectName("FneCaminho");
    FneCaminho->SetEscolhe([this](const QString&) { return AbreDlgIncluir(); });
    EdtPersonalizarNome = new QLineEdit(PnlBackup);
    EdtPersonalizarNome->setObjectName("EdtPersonalizarNome");
    EdtPersonalizarNome->setValidator(new TValidadorMaiusculas(13, EdtPersonalizarNome));
    ChkAutentica = new QCheckBox("Autenticar Senha", PnlBackup);
    ChkAutentica->setObjectName("ChkAutentica");
    ChkEnvia = new QCheckBox("Envia para Web", PnlBackup);
    ChkEnvia->setObjectName("ChkEnvia");
    g->addWidget(new QLabel("Caminho do Banco", PnlBackup), 0, 0);
    g->addWidget(FneCaminho, 0, 1, 1, 3);
    g->addWidget(new QLabel("Nome do Backup", PnlBackup), 1, 0);
    g->addWidget(EdtPersonalizarNome, 1, 1);
    g->addWidget(ChkAutentica, 1, 2);
    g->addWidget(ChkEnvia, 1, 3);
  }
  v->addWidget(PnlBackup);
}

// The row of F-key buttons.
void TFrmInfBco::MontaBotoes(QWidget* central, QVBoxLayout* v) {
  auto* botoes = new QHBoxLayout;
  botoes->setSpacing(2);
  auto botao = [&](const char* nome, const char* texto) {
    auto* b = new QPushButton(texto, central);
    b->setObjectName(nome);
    b->setAutoDefault(false);
    botoes->addWidget(b);
    return b;
  };
  BtnInclui = botao("BtnInclui", "F2-Inclui");
  BtnAltera = botao("BtnAltera", "F3-Altera");
  BtnExclui = botao("BtnExclui", "F4-Exclui");
  BtnNovo = botao("BtnNovo", "F6-Novo");
  BtnGrava = botao("BtnGrava", "F8-Grava");
  BtnCancela = botao("BtnCancela", "Cancela");
  v->addLayout(botoes);
}

// The scheduled copies: folder, time and restart-task button of each slot.
void TFrmInfBco::MontaDestinos(QWidget* central, QVBoxLayout* v) {
  PagPrincipal = new QTabWidget(central);
  PagPrincipal->setObjectName("PagPrincipal");
  {
    auto* destinos = new QWidget;
    auto* g = new QGridLayout(destinos);
    g->setContentsMargins(6, 4, 6, 4);
    g->setVerticalSpacing(3);
    g->addWidget(new QLabel("Cópia de Segurança Agendada", destinos), 0, 0, 1, 4);
    const char* rotulos[] = {"1ª Cópia", "2ª Cópia", "3ª Cópia"};
    TCaixaComBotao** pastas[] = {&Edt_Bkp, &Edt_Bk2, &Edt_Bk3};
    TTimeEdit** horas[] = {&Edt_Hrs, &Edt_Hr2, &Edt_Hr3};
    QPushButton** tarefas[] = {&BtnTarefa1, &BtnTarefa2, &BtnTarefa3};
    const char* nomesPasta[] = {"Edt_Bkp", "Edt_Bk2", "Edt_Bk3"};
    const char* nomesHora[] = {"Edt_Hrs", "Edt_Hr2", "Edt_Hr3"};
    for (int k = 0; k < 3; ++k) {
      g->addWidget(new QLabel(QString::fromUtf8(rotulos[k]), destinos), k + 1, 0);
      auto* d = new TCaixaComBotao(destinos);
      d->setObjectName(nomesPasta[k]);
      // The dialog starts in the folder that the box holds.
      d->SetEscolhe([this](const QString& atual) { return FDialogos.EscolhePasta(this, "Selecione a pasta", atual); });
      auto* t = new TTimeEdit(destinos);
      t->setObjectName(nomesHora[k]);
      t->setFixedWidth(80);
      auto* b = new QPushButton("...", destinos);
      b->setObjectName(QString("BtnTarefa%1").arg(k + 1));
      b->setFixedWidth(26);
      b->setAutoDefault(false);
      b->setToolTip("Agendar tarefa");
      g->addWidget(d, k + 1, 1);
      g->addWidget(t, k + 1, 2);
      g->addWidget(b, k + 1, 3);
      *pastas[k] = d;
      *horas[k] = t;
      *tarefas[k] = b;
      const int slot = k + 1;
      connect(d, &TCaixaComBotao::textChanged, this, [this, slot] { PastaChange(slot); });
      connect(b, &QPushButton::clicked, this, [this, slot] { BtnTarefaClick(slot); });
    }
    PagPrincipal->addTab(destinos, "Destinos");
  }
  v->addWidget(PagPrincipal);
}

// "Confirma" and "Sair".
void TFrmInfBco::MontaRodape(QWidget* central, QVBoxLayout* v) {
  auto* rodape = new QHBoxLayout;
  rodape->addStretch();
  BtnConfirma = new QPushButton("Confirma", central);
  BtnConfirma->setObjectName("BtnConfirma");
  BtnFecha = new QPushButton("Sair", central);
  BtnFecha->setObjectName("BtnFecha");
  for (auto* b : {BtnConfirma, BtnFecha}) {
    b->setAutoDefault(false);
    rodape->addWidget(b);
  }
  v->addLayout(rodape);
}

// The "Ferramentas" menu and the pop-up menu of F6-Novo.
void TFrmInfBco::MontaMenus() {
  QMenu* ferramentas = menuBar()->addMenu("Ferramentas");
  MenRestaurar = ferramentas->addAction("Restauração de Banco de Dados");
  ferramentas->addSeparator();
  MenListaBackups = ferramentas->addAction("Download Backup Cloud");
  ferramentas->addSeparator();
  MenSair = ferramentas->addAction("Sair");
  MenRestaurar->setObjectName("MenRestaurar");
  MenListaBackups->setObjectName("MenListaBackups");
  MenSair->setObjectName("MenSair");
  connect(MenRestaurar, &QAction::triggered, this, &TFrmInfBco::MenRestaurarClick);
  connect(MenListaBackups, &QAction::triggered, this, &TFrmInfBco::MenListaBackupsClick);
  connect(MenSair, &QAction::triggered, this, &TFrmInfBco::Sai);

  PMNBotao = new QMenu(this);
  MenDiroRAV = PMNBotao->addAction("DiroRAV");
  MenVeviVuvi = PMNBotao->addAction("VeviVuvi");
  PMNBotao->setObjectName("PMNBotao");
  MenDiroRAV->setObjectName("MenDiroRAV");
  MenVeviVuvi->setObjectName("MenVeviVuvi");
}

// Buttons to their rules, and the grid's buttons to the table's changes.
void TFrmInfBco::ConectaControles() {
  connect(BtnInclui, &QPushButton::clicked, this, &TFrmInfBco::BtnIncluiClick);
  connect(BtnAltera, &QPushButton::clicked, this, &TFrmInfBco::BtnAlteraClick);
  connect(BtnExclui, &QPushButton::clicked, this, &TFrmInfBco::BtnExcluiClick);
  connect(BtnNovo, &QPushButton::clicked, this, &TFrmInfBco::BtnNovoClick);
  connect(BtnGrava, &QPushButton::clicked, this, &TFrmInfBco::BtnGravaClick);
  connect(BtnCancela, &QPushButton::clicked, this, &TFrmInfBco::BtnCancelaClick);
  connect(BtnConfirma, &QPushButton::clicked, this, &TFrmInfBco::BtnConfirmaClick);
  connect(BtnFecha, &QPushButton::clicked, this, &TFrmInfBco::Sai);
  connect(FneCaminho, &TCaixaComBotao::textChanged, this, &TFrmInfBco::FneCaminhoChange);

  auto& modelo = FrmLib->TblBanco();
  connect(&modelo, &QAbstractItemModel::modelReset, this, &TFrmInfBco::AtualizaBotoesGrade);
  connect(&modelo, &QAbstractItemModel::rowsInserted, this, &TFrmInfBco::AtualizaBotoesGrade);
  connect(&modelo, &QAbstractItemModel::rowsRemoved, this, &TFrmInfBco::AtualizaBotoesGrade);
}

bool TFrmInfBco::ExisteMarcador(const char* nome) const {
  std::error_code ec;
  return std::filesystem::exists(FOpcoes.ProgramDir / nome, ec);
}

TCaixaComBotao* TFrmInfBco::Pasta(int slot) const { return slot == 1 ? Edt_Bkp : slot == 2 ? Edt_Bk2 : Edt_Bk3; }
TTimeEdit* TFrmInfBco::Hora(int slot) const { return slot == 1 ? Edt_Hrs : slot == 2 ? Edt_Hr2 : Edt_Hr3; }
bool TFrmInfBco::Preenchida(const TCaixaComBotao* d) { return !Trim(S(d->text())).empty(); }
bool TFrmInfBco::Definida(const TTimeEdit* t) {
  QString x = t->Texto();
  return !x.isEmpty() && x[0] != ' ';
}

namespace {

// The "Último backup" text of each configured database: the start of its latest run (of any
// slot) and how it went, or why there is none to show.
std::map<std::string, std::string> TextosUltimosBackups(const TTblBanco& bancos, const THorario& horario,
                                                        const std::vector<TUltimaExecucao>& execucoes,
                                                        TTimePoint agora) {
  std::map<std::string, std::pair<TTimePoint, std::string>> ultimos;
  for (const auto& s : SituacaoDasExecucoes(bancos, horario, execucoes, agora)) {
    const TTimePoint quando = s.Execucao ? s.Execucao->Inicio : TTimePoint{};
    const std::string texto =
        s.Execucao ? FormatDateTime(quando).substr(0, 16) + " " + TextoSituacao(s) : TextoSituacao(s);
    auto [it, novo] = ultimos.try_emplace(s.Banco, quando, texto);
    if (!novo && quando > it->second.first) it->second = {quando, texto};
  }
  std::map<std::string, std::string> r;
  for (auto& [banco, u] : ultimos) r[banco] = std::move(u.second);
  return r;
}

}  // namespace

void TFrmInfBco::AtualizaUltimosBackups() {
  try {
    FrmLib->TblBanco().SetUltimosBackups(TextosUltimosBackups(
        FrmLib->TblBanco().Tabela(), FHorarioGravado, LeUltimasExecucoes(FOpcoes.ProgramDir), FOpcoes.Now()));
  } catch (const std::exception&) {
    // Only a display: a file that cannot be read leaves the column empty.
    FrmLib->TblBanco().SetUltimosBackups({});
  }
}

void TFrmInfBco::CarregaPublica() {
  TConfigSlots s = FrmLib->CarregaPublica(pDirIni);
  FHorarioGravado = s.Horario;
  // Each assignment runs the box's change rule, folders first.
  Edt_Bkp->setText(Q(s.Backup));
  Edt_Bk2->setText(Q(s.Backup2));
  Edt_Bk3->setText(Q(s.Backup3));
  Edt_Hrs->SetTexto(Q(s.Horario.Hora));
  Edt_Hr2->SetTexto(Q(s.Horario.Hora2));
  Edt_Hr3->SetTexto(Q(s.Horario.Hora3));
  for (int k = 1; k <= 3; ++k) FHorariosConfirmados[k - 1] = S(Hora(k)->Texto());
  AtualizaUltimosBackups();
}

void TFrmInfBco::EstadoNavegacao() {
  PnlBackup->hide();
  BtnGrava->setEnabled(false);
  BtnCancela->setEnabled(false);
  for (auto* b : {BtnConfirma, BtnInclui, BtnAltera, BtnExclui}) b->setEnabled(true);
  BtnNovo->setEnabled(ExisteMarcador(kMarcadorDesenvolvimento));
  AtualizaBotoesGrade();
}

void TFrmInfBco::EstadoEdicao() {
  PnlBackup->show();
  BtnGrava->setEnabled(true);
  BtnCancela->setEnabled(true);
  for (auto* b : {BtnConfirma, BtnInclui, BtnNovo, BtnAltera, BtnExclui}) b->setEnabled(false);
  EdtPersonalizarNome->setFocus();
}

void TFrmInfBco::AtualizaBotoesGrade() {
  if (FrmLib->TblBanco().rowCount() == 0) {
    BtnAltera->setEnabled(false);
    BtnExclui->setEnabled(false);
  } else if (PnlBackup->isHidden()) {
    BtnAltera->setEnabled(true);
    BtnExclui->setEnabled(true);
  }
}

void TFrmInfBco::FneCaminhoChange(const QString& texto) {
  if (FTrocandoCaminho) return;
  QString t = texto;
  t.remove('"');
  if (t != texto) {
    FTrocandoCaminho = true;
    FneCaminho->setText(t);
    FTrocandoCaminho = false;
  }
  DlgIncluirFileName = t;
  std::string nome = S(t);
  auto sep = nome.find_last_of("/:");
  if (sep != std::string::npos) nome = nome.substr(sep + 1);
  nome = UpperCase(nome);
  auto ponto = nome.find_last_of('.');
  if (ponto != std::string::npos) {
    std::string ext = nome.substr(ponto);
    nome.erase(nome.find(ext), ext.size());
  }
  EdtPersonalizarNome->setText(Q(nome));
}

bool TFrmInfBco::BancoJaInformado(const std::string& caminho) const {
  for (const auto& r : FrmLib->TblBanco().Tabela().Rows())
    if (StartsText(caminho, r.Bco_Des())) return true;
  return false;
}

std::optional<QString> TFrmInfBco::AbreDlgIncluir() {
  // The dialog's file name follows the path field; a local dialog can only start from the
  // path part of a database reference.
  std::string inicio = S(DlgIncluirFileName);
  if (inicio.find(':') != std::string::npos) inicio = PathDataBase(inicio);
  return FDialogos.AbreArquivo(this, "Abrir", Q(inicio), kFiltroFdb);
}

void TFrmInfBco::BtnIncluiClick() {
  // The file's numbering serves 99 rows; a hundredth would be misread by every reader.
  if (FrmLib->TblBanco().rowCount() >= kMaxBancos) {
    FDialogos.Informa(this, QString::fromUtf8("O arquivo de configuração serve no máximo 99 bancos de dados."));
    return;
  }
  auto escolha = AbreDlgIncluir();
  if (!escolha) return;
  // Paths keep their case here; the checks ignore it, as the file system they came from did.
  std::string arquivo = S(*escolha);
  if (BancoJaInformado(arquivo)) {
    FDialogos.Informa(this, "Banco de Dados (.FDB) Já Informado!");
    GrdPath->setFocus();
    return;
  }
  EdtPersonalizarNome->setText(Q(UpperCase(ChangeFileExt(ExtractFileName(arquivo), ""))));
  int porta;
  {
    TCursorEspera espera;
    porta = FrmLib->BuscaPorta(arquivo);
  }
  if (porta == 0) porta = 3050;
  FneCaminho->setText(Q("LOCALHOST/" + std::to_string(porta) + ":" + arquivo));
  EstadoEdicao();
  mModo = TModo::Novo;
}

void TFrmInfBco::BtnNovoClick() {
  // Just above and to the left of the button, leaving room for its two items.
  QPoint pos = BtnNovo->mapToGlobal(QPoint(-BtnNovo->width(), -BtnNovo->height() - 17 * 2 - 7));
  QAction* escolha = FDialogos.EscolheMenu(PMNBotao, pos);
  if (escolha == MenDiroRAV)
    mDescNovoBanco = "DiroRAV.FDB";
  else if (escolha == MenVeviVuvi)
    mDescNovoBanco = "VeviVuvi.FDB";
  else
    return;
  auto pasta = FDialogos.EscolhePasta(this, "Selecione diretório para novo banco de Dados", "/");
  if (!pasta) return;
  try {
    std::filesystem::path arquivo = std::filesystem::path(S(*pasta)) / mDescNovoBanco;
    // An existing file of that name is kept as it is: never emptied, never replaced.
    std::error_code ec;
    if (!std::filesystem::exists(arquivo, ec)) {
      FILE* f = std::fopen(arquivo.c_str(), "wx");
      if (!f) return;
      std::fclose(f);
    }
    FneCaminho->setText(Q("LOCALHOST/3050:" + arquivo.string()));
    EstadoEdicao();
    mModo = TModo::Novo;
  } catch (const std::exception&) {
    // Silently nothing: the form stays as it was.
  }
}

void TFrmInfBco::BtnAlteraClick() {
  const TBancoRow* r = FrmLib->DtsBanco().Atual();
  if (!r) return;
  FneCaminho->setText(Q(r->Bco_Des()));
  EdtPersonalizarNome->setText(Q(r->Bco_nom()));
  ChkAutentica->setChecked(r->Bco_Aut() == "Sim");
  ChkEnvia->setChecked(r->Bco_Web() == "S");
  EstadoEdicao();
  mModo = TModo::Alteracao;
  mBanco = S(FneCaminho->text());
}

void TFrmInfBco::BtnGravaClick() {
  std::string caminho = S(FneCaminho->text());
  if (caminho != mBanco && BancoJaInformado(caminho)) {
    FDialogos.Informa(this, "Banco de Dados (.FDB) Já Informado!");
    FneCaminho->setFocus();
    return;
  }
  // The file keeps 80 characters of a location: a longer one would be cut there, and the service
  // would look for a database that is not where the operator pointed.
  if (CutToWidth(LocationCase(caminho), TBancoRow::kDesWidth) != LocationCase(caminho)) {
    FDialogos.Informa(this, QString::fromUtf8("O Caminho do Banco de Dados Passa de %1 Caracteres! Use um Caminho Menor.")
                                .arg(TBancoRow::kDesWidth));
    FneCaminho->setFocus();
    return;
  }
  auto& tabela = FrmLib->TblBanco();
  auto& cursor = FrmLib->DtsBanco();
  if (mModo == TModo::Novo) cursor.VaiPara(tabela.Inclui(TBancoRow{}));
  mModo = TModo::Nenhum;
  int linha = cursor.LinhaAtual();
  if (linha < 0) return;
  // The password follows the row as it stood before this save.
  TDadosBanco dados;
  {
    TCursorEspera espera;
    dados = FrmLib->BuscaFilial(LocationCase(caminho));
  }
  TBancoRow r = tabela.Linha(linha);
  r.SetBco_Aut(ChkAutentica->isChecked() ? "Sim" : "Nao");
  r.SetBco_Web(ChkEnvia->isChecked() ? "S" : "N");
  r.SetBco_nom(S(EdtPersonalizarNome->text()));
  r.SetBco_Des(LocationCase(caminho));
  if (dados.mErro.empty()) {
    r.SetBco_Fil(dados.mFilial);
    r.Setbco_cto(dados.mContrato);
    r.Setbco_vfb(dados.mVersaoFB);
  }
  tabela.Altera(linha, r);
  GravaIni();
  EstadoNavegacao();
  GrdPath->setFocus();
}

void TFrmInfBco::BtnCancelaClick() {
  if (!FDialogos.Pergunta(this, "Deseja cancelar?")) return;
  EstadoNavegacao();
  BtnInclui->setFocus();
}

void TFrmInfBco::BtnExcluiClick() {
  if (!FDialogos.Pergunta(this, "Confirma a Exclusão?")) return;
  int linha = FrmLib->DtsBanco().LinhaAtual();
  if (linha >= 0) FrmLib->TblBanco().Exclui(linha);
  GravaIni();
}

void TFrmInfBco::PastaChange(int slot) { HabilitaHora(slot, Preenchida(Pasta(slot))); }

void TFrmInfBco::HabilitaHora(int slot, bool habilitada) {
  TTimeEdit* t = Hora(slot);
  t->setEnabled(habilitada);
  if (habilitada) {
    t->setPalette(QApplication::palette());
  } else {
    // A time box without its folder is blank and shows the button face.
    CorDesabilitada(t);
    t->SetTexto(kUnsetTime);
  }
}

void TFrmInfBco::SaiuDe(QWidget* antigo) {
  if (FDevolvendoFoco) return;
  // The check runs once the move is over; until the focus is back, other boxes are not checked
  // (two boxes that both fail would otherwise hand the focus back and forth).
  auto devolve = [this](QWidget* caixa, std::function<void()> antes) {
    FDevolvendoFoco = true;
    QTimer::singleShot(0, this, [this, caixa = QPointer<QWidget>(caixa), antes] {
      if (antes) antes();
      if (caixa) caixa->setFocus();
      FDevolvendoFoco = false;
    });
  };
  for (int k = 1; k <= 3; ++k) {
    TCaixaComBotao* d = Pasta(k);
    TTimeEdit* t = Hora(k);
    if (antigo == d->Edit()) {
      // A copy into the program's own folder would mix backups with the programs.
      std::string pasta = SemBarraFinal(UpperCase(S(d->text())));
      std::string programa = SemBarraFinal(UpperCase(FOpcoes.ProgramDir.string()));
      if (!pasta.empty() && pasta == programa) {
        devolve(d->Edit(), [this] {
          FDialogos.Informa(
              this, "Destino da cópia deve ser diferente da pasta onde está instalado o gerenciador de backup!");
        });
      }
    } else if (antigo == t) {
      if (Definida(t) && !SegundosDoHorario(S(t->Texto()))) devolve(t, nullptr);
    }
  }
}

bool TFrmInfBco::Confirma() {
  auto falha = [this](const char* texto, QWidget* foco) {
    FDialogos.Informa(this, QString::fromUtf8(texto));
    foco->setFocus();
    return false;
  };
  for (int k = 1; k <= 3; ++k)
    if (!Preenchida(Pasta(k)) && Definida(Hora(k)))
      return falha("Favor Definir Destino Para Cópia Agendada!", Pasta(k)->Edit());
  for (int k = 1; k <= 3; ++k)
    if (Preenchida(Pasta(k)) && !Definida(Hora(k))) return falha("Favor Definir Horário para Cópia Agendada!", Hora(k));
  QString t1 = Edt_Hrs->Texto(), t2 = Edt_Hr2->Texto(), t3 = Edt_Hr3->Texto();
  if ((t1 == t2 && t2 == t3) || (!Definida(Edt_Hr2) && t1 == t3) || (!Definida(Edt_Hr3) && t1 == t2)) return true;
  const std::pair<int, int> pares[] = {{1, 2}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 2}};
  auto hhmm = [](const TTimeEdit* t) {
    std::string x = S(t->Texto());
    return TFrmLib::Subs(x, 1, 2) + TFrmLib::Subs(x, 4, 2);
  };
  for (auto [a, b] : pares) {
    TTimeEdit* ta = Hora(a);
    TTimeEdit* tb = Hora(b);
    if (Definida(ta) && Definida(tb) && TFrmLib::R_Minutos(hhmm(ta), hhmm(tb)) < 60 && tb->isEnabled())
      return falha("Intervalo Mínimo de 1 Hora Entre Cópias de Segurança!", tb);
  }
  return true;
}

bool TFrmInfBco::GravaIni() {
  if (!Confirma()) return false;
  TConfigSlots s;
  s.Backup = S(Edt_Bkp->text());
  s.Horario.Hora = S(Edt_Hrs->Texto());
  s.Backup2 = S(Edt_Bk2->text());
  s.Horario.Hora2 = S(Edt_Hr2->Texto());
  s.Backup3 = S(Edt_Bk3->text());
  s.Horario.Hora3 = S(Edt_Hr3->Texto());
  try {
    // Replaced whole and at once: the service never reads a half-written file.
    GravaConfiguracao(pDirIni, FrmLib->TblBanco().Tabela(), s);
  } catch (const std::exception& e) {
    FDialogos.Erro(this, QString::fromStdString(e.what()));
    return false;
  }
  return true;
}

void TFrmInfBco::CriaTarefa(const std::string& slot, const QString& horario) { FCriaTarefa.Executa(slot, S(horario)); }

void TFrmInfBco::BtnTarefaClick(int slot) {
  try {
    CriaTarefa(std::to_string(slot), Hora(slot)->Texto());
  } catch (const std::exception& e) {
    FDialogos.Erro(this, QString::fromStdString(e.what()));
  }
}

void TFrmInfBco::BtnConfirmaClick() {
  try {
    for (int k = 1; k <= 3; ++k) CriaTarefa(std::to_string(k), Hora(k)->Texto());
  } catch (const std::exception& e) {
    FDialogos.Erro(this, QString::fromStdString(e.what()));
    return;
  }
  if (!GravaIni()) return;
  // A slot whose time was cleared loses its restart task, which would otherwise stop the
  // service every day at the old time, perhaps in the middle of another slot's upload.
  try {
    for (int k = 1; k <= 3; ++k)
      if (FCriaTarefa.TemTarefa(FHorariosConfirmados[k - 1]) && !FCriaTarefa.TemTarefa(S(Hora(k)->Texto())))
        FCriaTarefa.Apaga(std::to_string(k));
  } catch (const std::exception& e) {
    FDialogos.Erro(this, QString::fromStdString(e.what()));
    return;
  }
  Sai();
}

void TFrmInfBco::MenRestaurarClick() {
  TFrmRestore FrmRestore(*FrmLib, FDialogos, p_ArqBkpNom, p_ArqFDB, this);
  FrmRestore.exec();
  GrdPath->setFocus();
}

void TFrmInfBco::MenListaBackupsClick() {
  TFrmListaBackup FrmListaBackup(*FrmLib, FDialogos, pDirIni, FrmLib->DtsBanco().Atual(), this);
  FrmListaBackup.exec();
  GrdPath->setFocus();
}

void TFrmInfBco::ClicaSeHabilitado(QPushButton* b) {
  if (!b->isEnabled()) return;
  b->setFocus();
  b->click();
}

bool TFrmInfBco::eventFilter(QObject* watched, QEvent* event) {
  QKeyEvent* k = TeclaDaJanela(this, watched, event);
  if (!k) return QMainWindow::eventFilter(watched, event);
  QWidget* foco = QApplication::focusWidget();
  // In the grid Enter stays with the grid.
  if (TeclaComum(k, foco, foco == GrdPath || GrdPath->isAncestorOf(foco))) return true;
  switch (k->key()) {
    case Qt::Key_F2:
      ClicaSeHabilitado(BtnInclui);
      return true;
    case Qt::Key_F3:
      ClicaSeHabilitado(BtnAltera);
      return true;
    case Qt::Key_F4:
      ClicaSeHabilitado(BtnExclui);
      return true;
    case Qt::Key_F6:
      // In a folder box F6 opens the box's own folder dialog.
      for (int s = 1; s <= 3; ++s)
        if (foco == Pasta(s)->Edit()) return false;
      ClicaSeHabilitado(BtnNovo);
      return true;
    case Qt::Key_F8:
      if (BtnGrava->isEnabled()) {
        ClicaSeHabilitado(BtnGrava);
      } else if (BtnConfirma->isEnabled()) {
        BtnConfirma->setFocus();
        Confirma();  // validation only
      }
      return true;
    case Qt::Key_Escape:
      // Escape is claimed both by the "Sair" button and by this rule; the rule wins everywhere,
      // the read-only grid included, so an Escape never ends the program without the question
      // and never drops an entry being edited without "Deseja cancelar?".
      if (BtnCancela->isEnabled()) {
        ClicaSeHabilitado(BtnCancela);
      } else if (FDialogos.Pergunta(this, "Finalizar Sistema?")) {
        Sai();
      }
      return true;
    default:
      return false;
  }
}

void TFrmInfBco::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  TFrmLib::CentraNaTela(this);
}

void TFrmInfBco::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    FColorControl->Instala();
    AtualizaUltimosBackups();  // the service may have run meanwhile
    if (!FAtivadaUmaVez) {
      FAtivadaUmaVez = true;
      GrdPath->setFocus();
    }
  }
}

void TFrmInfBco::Sai() {
  FSaidaDecidida = true;
  close();
}

void TFrmInfBco::closeEvent(QCloseEvent* event) {
  // A close the program did not decide (the window manager's button, Alt+F4) asks as Escape
  // does; "Sair", "Confirma" and a confirmed Escape have decided already.
  if (!FSaidaDecidida && !FDialogos.Pergunta(this, "Finalizar Sistema?")) {
    event->ignore();
    return;
  }
  FSaidaDecidida = false;
  FColorControl->Remove();
  QMainWindow::closeEvent(event);
}

}  // namespace zarvo
