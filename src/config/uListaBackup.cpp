/*
 * A two-pane dialog for browsing backups. The left pane walks local drives and folders; the right
 * pane lists cloud containers (contracts) and then the backups inside the chosen one. A download
 * saves the chosen backup into the current local folder. Local state is FLocalPath plus
 * FLocalFiles keyed by name. Cloud state is two grid tables, FContainer and FBackup:
 * FMostraBackups tells which one DBGPesquisa shows, and FLinhaContainer remembers the container
 * whose backups are listed. Listing a container fills FListagens, one listing per folder, and a
 * download looks up its listing by the backup's Path. FBaixando blocks closing and a second
 * download while one runs.
 */
#include "config/uListaBackup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "backupset/ConjuntoBackup.h"
#include "backupset/ListagemBackups.h"
#include "common/Text.h"
#include "platform/Drives.h"
#include "platform/ProfileIni.h"

namespace zarvo {

namespace fs = std::filesystem;

namespace {
// The configuration file's section in which the window reads and writes its FormVersion key.
constexpr const char* kSecaoTrilha = "Diretorio";
// Item data role that holds the entry's key into FLocalFiles, so lookups don't depend on the shown
// text.
constexpr int kPapelChave = Qt::UserRole + 10;

QIcon Icone(QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); }

// Entries of one kind by name, ignoring case.
void Ordena(std::vector<const TLocalFile*>& v) {
  // Lowercased names are compared byte-wise. std::sort is not stable, so entries with equal names
  // have no fixed order.
  std::sort(v.begin(), v.end(),
            [](const TLocalFile* a, const TLocalFile* b) { return LowerCase(a->Name) < LowerCase(b->Name); });
}
}  // namespace

TFrmListaBackup::TFrmListaBackup(TFrmLib& FrmLib, TDialogos& dialogos, fs::path pDirIni, const TBancoRow* linha,
                                 QWidget* parent)
    : QDialog(parent), FFrmLib(FrmLib), FDialogos(dialogos), FDirIni(std::move(pDirIni)) {
  // 1: the database's folder and its contract.
  std::string P, C;
  if (linha) {
    P = linha->Bco_Des();
    // Keeps the folder part with its trailing slash, e.g. "LOCALHOST/3050:/dados/emp.fdb" becomes
    // "LOCALHOST/3050:/dados/". A location with no slash becomes empty, since npos+1 is 0.
    P = P.substr(0, P.find_last_of('/') + 1);
    // The server prefix for either port is cut out, leaving "/dados/" in that example, so the
    // result can be opened as a local folder.
    for (const char* servidor : {"LOCALHOST/3050:", "LOCALHOST/3051:"})
      if (auto i = P.find(servidor); i != std::string::npos) P.erase(i, std::string(servidor).size());
    C = linha->bco_cto();
    // Removes only the first slash, so "1234/5678" becomes "12345678". That is the form showEvent
    // and CloudPathEnter compare against container names.
    if (auto i = C.find('/'); i != std::string::npos) C.erase(i, 1);
  }
  // 2
  MontaTela();
  // FCloudFiles starts as an empty dictionary, so it is not null even when the contract listing
  // below fails.
  FCloudFiles = std::make_shared<TCloudFileDictionary>();
  ListaDiscos();
  ListaContratos();
  // 3
  std::error_code ec;
  // The folder is filled in only if it exists on this machine. showEvent opens it later.
  if (!P.empty() && fs::is_directory(P, ec)) LocalPathField->setText(QString::fromStdString(P));
  if (!C.empty()) CloudPathField->setText(QString::fromStdString(C));
}

namespace {
// A tool button of the browser's bars.
QToolButton* BotaoDaBarra(QWidget* pai, const char* nome, QStyle::StandardPixmap p, const char* dica) {
  auto* b = new QToolButton(pai);
  b->setObjectName(nome);
  b->setIcon(Icone(p));
  b->setToolTip(QString::fromUtf8(dica));
  b->setAutoRaise(true);
  return b;
}
}  // namespace

void TFrmListaBackup::MontaTela() {
  setWindowTitle("Lista Backups");
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  resize(722, 465);
  setMinimumSize(722, 465);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(4, 4, 4, 4);
  auto* paginas = new QTabWidget(this);
  auto* arquivos = new QWidget;
  auto* h = new QHBoxLayout(arquivos);
  h->setContentsMargins(2, 2, 2, 2);
  auto* divisor = new QSplitter(arquivos);
  h->addWidget(divisor);

  auto* esquerda = new QWidget(divisor);
  MontaLadoLocal(esquerda);
  auto* direita = new QWidget(divisor);
  MontaLadoNuvem(direita);
  divisor->addWidget(esquerda);
  divisor->addWidget(direita);
  // The left pane starts at 241 pixels and the right pane takes the rest of the 722-pixel starting
  // width.
  divisor->setSizes({241, 722 - 241});
  // The local pane cannot be collapsed out of sight.
  divisor->setCollapsible(0, false);
  paginas->addTab(arquivos, "Arquivos");
  v->addWidget(paginas, 1);
  ProgressBarGeral = new QProgressBar(this);
  ProgressBarGeral->setObjectName("ProgressBarGeral");
  // Hidden until BaixaBackup shows it during a download.
  ProgressBarGeral->hide();
  v->addWidget(ProgressBarGeral);

  // Menus are built first because ConectaControles connects their actions.
  MontaMenus();
  ConectaControles();
}

// The local side: its bar (disks, back, folder) and the folder's files.
void TFrmListaBackup::MontaLadoLocal(QWidget* esquerda) {
  auto* ve = new QVBoxLayout(esquerda);
  ve->setContentsMargins(0, 0, 0, 0);
  auto* barraLocal = new QHBoxLayout;
  BtnDiscos = BotaoDaBarra(esquerda, "BtnDiscos", QStyle::SP_DirHomeIcon, "Ver Discos Locais");
  BtnVoltarLocal = BotaoDaBarra(esquerda, "BtnVoltarLocal", QStyle::SP_ArrowBack, "Voltar");
  LocalPathField = new QLineEdit(esquerda);
  LocalPathField->setObjectName("LocalPathField");
  LocalPathField->setToolTip(QString::fromUtf8("Diretório Local"));
  barraLocal->addWidget(BtnDiscos);
  barraLocal->addWidget(BtnVoltarLocal);
  barraLocal->addWidget(LocalPathField);
  ve->addLayout(barraLocal);
  LocalFilesList = new QListWidget(esquerda);
  LocalFilesList->setObjectName("LocalFilesList");
  // Several items can be selected, but AbreItemLocal acts only on the first one.
  LocalFilesList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LocalFilesList->setContextMenuPolicy(Qt::CustomContextMenu);
  ve->addWidget(LocalFilesList);
  esquerda->setMinimumWidth(100);
}

// The cloud side: its bar (contracts, back, contract) and the grid of containers or backups.
void TFrmListaBackup::MontaLadoNuvem(QWidget* direita) {
  auto* vd = new QVBoxLayout(direita);
  vd->setContentsMargins(0, 0, 0, 0);
  auto* barraNuvem = new QHBoxLayout;
  BtnContratos = BotaoDaBarra(direita, "BtnContratos", QStyle::SP_DirHomeIcon, "Todos os Contratos");
  BtnVoltarNuvem = BotaoDaBarra(direita, "BtnVoltarNuvem", QStyle::SP_ArrowBack, "Voltar");
  CloudPathField = new QLineEdit(direita);
  CloudPathField->setObjectName("CloudPathField");
  CloudPathField->setToolTip("Contrato");
  barraNuvem->addWidget(BtnContratos);
  barraNuvem->addWidget(BtnVoltarNuvem);
  barraNuvem->addWidget(CloudPathField);
  vd->addLayout(barraNuvem);
  DBGPesquisa = new QTableView(direita);
  DBGPesquisa->setObjectName("DBGPesquisa");
  DBGPesquisa->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGPesquisa->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGPesquisa->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGPesquisa->setContextMenuPolicy(Qt::CustomContextMenu);
  DBGPesquisa->verticalHeader()->hide();
  DBGPesquisa->verticalHeader()->setDefaultSectionSize(20);
  DBGPesquisa->horizontalHeader()->setSectionsClickable(true);
  {
    // The selection is always shown, in the colour of an active caption.
    QPalette p = DBGPesquisa->palette();
    // The same colour for the active and inactive states, so the selection doesn't fade when the
    // grid loses focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(185, 209, 234));
    p.setColor(QPalette::Active, QPalette::Highlight, QColor(185, 209, 234));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Active, QPalette::HighlightedText, Qt::black);
    DBGPesquisa->setPalette(p);
  }
  vd->addWidget(DBGPesquisa);
}

// The pop-up menus of the local list and of the grid.
void TFrmListaBackup::MontaMenus() {
  PopLocal = new QMenu(this);
  MenRefreshLocal = PopLocal->addAction("Refresh");
  MenCriaPasta = PopLocal->addAction("Create Folder");
  PopContainer = new QMenu(this);
  MenRefreshContainer = PopContainer->addAction("Refresh");
  PopBackup = new QMenu(this);
  MenDownload = PopBackup->addAction("Download");
  MenRefreshBackup = PopBackup->addAction("Refresh");
  PopLocal->setObjectName("PopLocal");
  PopContainer->setObjectName("PopContainer");
  PopBackup->setObjectName("PopBackup");
  MenRefreshLocal->setObjectName("MenRefreshLocal");
  MenCriaPasta->setObjectName("MenCriaPasta");
  MenRefreshContainer->setObjectName("MenRefreshContainer");
  MenDownload->setObjectName("MenDownload");
  MenRefreshBackup->setObjectName("MenRefreshBackup");
}

void TFrmListaBackup::ConectaControles() {
  connect(BtnDiscos, &QToolButton::clicked, this, &TFrmListaBackup::ListaDiscos);
  connect(BtnVoltarLocal, &QToolButton::clicked, this, &TFrmListaBackup::VoltarLocal);
  connect(LocalPathField, &QLineEdit::returnPressed, this, [this] {
    std::string t = LocalPathField->text().toStdString();
    // Backslashes become slashes, so a typed Windows-style path still resolves. Text that is not a
    // folder is ignored.
    std::replace(t.begin(), t.end(), '\\', '/');
    std::error_code ec;
    if (fs::is_directory(t, ec)) AbrePasta(t);
  });
  connect(LocalFilesList, &QListWidget::itemDoubleClicked, this, &TFrmListaBackup::AbreItemLocal);
  connect(LocalFilesList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopLocal->popup(LocalFilesList->viewport()->mapToGlobal(p)); });
  // Refresh re-reads FLocalPath. While the drive list shows, that path is empty and AbrePasta
  // lists the drives again.
  connect(MenRefreshLocal, &QAction::triggered, this, [this] { AbrePasta(FLocalPath); });
  connect(MenCriaPasta, &QAction::triggered, this, &TFrmListaBackup::CriaPasta);
  connect(BtnContratos, &QToolButton::clicked, this, &TFrmListaBackup::ListaContratos);
  connect(MenRefreshContainer, &QAction::triggered, this, &TFrmListaBackup::ListaContratos);
  connect(BtnVoltarNuvem, &QToolButton::clicked, this, &TFrmListaBackup::VoltarNuvem);
  connect(CloudPathField, &QLineEdit::returnPressed, this, &TFrmListaBackup::CloudPathEnter);
  connect(DBGPesquisa, &QTableView::doubleClicked, this, &TFrmListaBackup::CliqueDuplo);
  // The grid's menu follows what the grid shows: PopBackup over backups, PopContainer over
  // contracts.
  connect(DBGPesquisa, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    (FMostraBackups ? PopBackup : PopContainer)->popup(DBGPesquisa->viewport()->mapToGlobal(p));
  });
  connect(MenDownload, &QAction::triggered, this, &TFrmListaBackup::BaixaBackup);
  connect(MenRefreshBackup, &QAction::triggered, this, [this] {
    // Refresh of the backups runs only once a container row has been recorded.
    if (FLinhaContainer >= 0) ListaArquivos();
  });
  connect(DBGPesquisa->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFrmListaBackup::TituloClicado);
}

void TFrmListaBackup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  TFrmLib::CentraNaTela(this);
  try {
    // Reads FormVersion and discards the value; any read failure is ignored.
    TProfileIni(FDirIni).ReadString(kSecaoTrilha, "FormVersion", "");
  } catch (const std::exception&) {
  }
  DBGPesquisa->setFocus();
  // 4: the database's folder and the contract's container.
  if (!LocalPathField->text().isEmpty())
    AbrePasta(LocalPathField->text().toStdString());
  else
    ListaDiscos();
  std::string contrato = CloudPathField->text().toStdString();
  if (!contrato.empty()) {
    for (int r = 0; r < FContainer.rowCount(); ++r) {
      // On a container whose name matches the contract, that row becomes current and its backups
      // are listed at once. ListaArquivos reads the row from that current index because the grid
      // still shows containers.
      if (FContainer.Texto(r, "Name") == contrato) {
        DBGPesquisa->setCurrentIndex(FContainer.index(r, FContainer.Coluna("Name")));
        ListaArquivos();
        break;
      }
    }
  }
}

void TFrmListaBackup::reject() {
  // Not while a download runs: its pieces and messages belong to this window.
  if (!FBaixando) QDialog::reject();
}

void TFrmListaBackup::done(int r) {
  // While a download runs, closing by any route is refused.
  if (FBaixando) return;
  // The window's only trace: "FormVersion=0" in section "Diretorio" of the configuration file.
  try {
    TProfileIni(FDirIni).WriteString(kSecaoTrilha, "FormVersion", "0");
  } catch (const std::exception&) {
  }
  QDialog::done(r);
}

void TFrmListaBackup::ListaDiscos() {
  // An empty FLocalPath marks the drive list as showing. Drive entries are keyed by their root.
  FLocalPath.clear();
  FLocalFiles.clear();
  for (const auto& raiz : LogicalDrives()) FLocalFiles[raiz] = TLocalFile::Create(raiz, "", lftDrive);
  AtualizaListaLocal();
}

void TFrmListaBackup::AbrePasta(std::string path) {
  // Normalises to a trailing slash, so "/home" and "/home/" open the same folder and Path+Name
  // joins form valid paths.
  if (!path.empty() && path.back() != '/') path += '/';
  // Here "/" is a folder like any other (the first drive); only an empty path lists the drives.
  if (path.empty()) {
    ListaDiscos();
    return;
  }
  FLocalPath = path;
  FLocalFiles.clear();
  std::error_code ec;
  std::vector<TLocalFile> pastas;
  // Listing stops quietly at the first error, including an unreadable or missing folder, and keeps
  // what was read so far.
  for (fs::directory_iterator it(path, ec), fim; !ec && it != fim; it.increment(ec)) {
    std::string nome = it->path().filename().string();
    std::error_code ec2;
    // An entry whose type check fails is counted as a file.
    if (it->is_directory(ec2)) {
      // Folders starting with a dot and $Recycle.Bin (in any case) are hidden; files are not
      // filtered.
      if (nome.rfind('.', 0) != 0 && !SameText(nome, "$Recycle.Bin"))
        pastas.push_back(TLocalFile::Create(nome, path, lftDirectory));
    } else {
      FLocalFiles[nome] = TLocalFile::Create(nome, path, lftFile);
    }
  }
  for (auto& p : pastas) FLocalFiles[p.Name] = p;
  AtualizaListaLocal();
}

void TFrmListaBackup::AtualizaListaLocal() {
  LocalPathField->setText(QString::fromStdString(FLocalPath));
  LocalFilesList->clear();
  std::vector<const TLocalFile*> primeiro, arquivos;
  // Drives and folders go in the first group and files in the second. Each group is sorted by name
  // ignoring case, so folders show above files.
  for (const auto& [chave, f] : FLocalFiles) (f.FileType == lftFile ? arquivos : primeiro).push_back(&f);
  Ordena(primeiro);
  Ordena(arquivos);
  for (const auto* lista : {&primeiro, &arquivos}) {
    for (const TLocalFile* f : *lista) {
      QStyle::StandardPixmap p = f->FileType == lftDrive       ? QStyle::SP_DriveHDIcon
                                 : f->FileType == lftDirectory ? QStyle::SP_DirOpenIcon
                                                               : QStyle::SP_FileIcon;
      auto* item = new QListWidgetItem(Icone(p), QString::fromStdString(f->Name), LocalFilesList);
      // The key is stored apart from the shown text for AbreItemLocal's lookup.
      item->setData(kPapelChave, QString::fromStdString(f->Name));
    }
  }
}

void TFrmListaBackup::AbreItemLocal() {
  auto selecionados = LocalFilesList->selectedItems();
  if (selecionados.isEmpty()) return;
  // Only the first selected item is opened.
  auto it = FLocalFiles.find(selecionados.first()->data(kPapelChave).toString().toStdString());
  if (it == FLocalFiles.end()) return;
  const TLocalFile& f = it->second;
  // A drive's name is its root path and opens as it is; a folder opens as Path plus Name. Files do
  // nothing.
  if (f.FileType == lftDrive)
    AbrePasta(f.Name);
  else if (f.FileType == lftDirectory)
    AbrePasta(f.Path + f.Name + "/");
}

void TFrmListaBackup::VoltarLocal() {
  if (FLocalPath.empty()) return;
  // "/home/ana/" goes up to "/home/". At "/" the parent normalises back to "/", equal to
  // FLocalPath, so the drive list is shown instead.
  std::string q = (fs::path(FLocalPath) / "..").lexically_normal().string();
  if (q.empty() || q.back() != '/') q += '/';
  if (q != FLocalPath)
    AbrePasta(q);
  else
    ListaDiscos();
}

void TFrmListaBackup::CriaPasta() {
  auto nome = FDialogos.PedeTexto(this, "Name Folder", "Folder", "");
  // A cancelled prompt acts like an empty name: nothing is created, but the listing is still
  // refreshed.
  std::string n = nome ? nome->toStdString() : std::string();
  // The target is built from the field's text, which AtualizaListaLocal keeps equal to FLocalPath
  // unless the operator edited it.
  std::string alvo = LocalPathField->text().toStdString() + n;
  std::error_code ec;
  // A blank name or a folder that already exists creates nothing.
  if (!Trim(n).empty() && !fs::is_directory(alvo, ec)) {
    // create_directory can return false without an error; only a real error is reported.
    if (!fs::create_directory(alvo, ec) && ec) {
      FDialogos.Erro(this, QString::fromStdString(ec.message() + ": " + alvo));
      return;
    }
  }
  AbrePasta(FLocalPath);
  // The new (or existing) folder is then opened by appending its name to the field. A blank name
  // just re-opens the current folder.
  LocalPathField->setText(LocalPathField->text() + QString::fromStdString(n));
  AbrePasta(LocalPathField->text().toStdString());
}

void TFrmListaBackup::MostraTabela(TTabelaGrade& tabela) {
  // FMostraBackups is derived from which table is shown, so it always matches the grid.
  FMostraBackups = &tabela == &FBackup;
  tabela.Liga(DBGPesquisa);
}

void TFrmListaBackup::ListaContratos() {
  try {
    TCursorEspera espera;
    // The wait cursor lasts only for the listing. On failure the grid keeps its previous contents.
    FCloudFiles = FFrmLib.GetContainers();
  } catch (const std::exception& e) {
    FDialogos.Erro(this, QString::fromStdString(e.what()));
    return;
  }
  FContainer.Esvazia();
  for (const auto& [chave, f] : *FCloudFiles)
    FContainer.Inclui({"", f.Container, f.Path, f.Name, "", std::to_string(static_cast<int>(f.FileType))}, f.DateTime,
                      Icone(f.FileType == cftContainer ? QStyle::SP_DriveNetIcon : QStyle::SP_FileIcon));
  MostraTabela(FContainer);
  CloudPathField->clear();
  FContainer.OrdenaGrade(DBGPesquisa, "Name", 1);
  // The first row becomes current so a double-click has a target.
  if (FContainer.rowCount() > 0) DBGPesquisa->setCurrentIndex(FContainer.index(0, FContainer.Coluna("Name")));
}

void TFrmListaBackup::AdicionaBackups(const TCloudFilesRef& lista) {
  for (const auto& [chave, f] : *lista) {
    // Only entries that EManifestoListado accepts become backup rows.
    if (!EManifestoListado(f)) continue;
    TLinhaBackup l = LinhaDoManifesto(f);
    FBackup.Inclui({"", l.Copia, l.Filial, l.Dia, l.Sistema, l.Container, l.Path, l.Name, "", l.FileType}, l.DateTime,
                   QIcon());
  }
}

void TFrmListaBackup::ListaArquivos() {
  // While backups show, the grid's current row belongs to FBackup, so the remembered container row
  // is used instead. This lets Refresh list the same container again.
  int linha = FMostraBackups ? FLinhaContainer : DBGPesquisa->currentIndex().row();
  if (linha < 0 || linha >= FContainer.rowCount()) return;
  FLinhaContainer = linha;
  const std::string container = FContainer.Texto(linha, "Name");
  const std::string path = FContainer.Texto(linha, "Path");
  FBackup.Esvazia();
  // Both the grid and the per-folder listings are cleared first, so a failure partway leaves only
  // what this run found.
  FListagens.clear();
  try {
    TCursorEspera espera;
    // Backups kept in a folder of their own: their manifests one level down.
    PercorreListagens(FFrmLib.Sessao(), container, path, [&](const std::string& pasta, const TCloudFilesRef& l) {
      // Each folder's listing is kept under that folder's name, which BaixaBackup later looks up
      // by the backup's Path.
      FListagens[pasta] = l;
      AdicionaBackups(l);
    });
    auto topo = FListagens[""];
    FCloudFiles = topo;
  } catch (const std::exception& e) {
    // The grid shows what was listed.
    FDialogos.Erro(this, QString::fromStdString(e.what()));
  }
  MostraTabela(FBackup);
  FBackup.OrdenaGrade(DBGPesquisa, "DateTime", 2);
  // After sorting, the first row becomes current and the view scrolls to the top.
  if (FBackup.rowCount() > 0) DBGPesquisa->setCurrentIndex(FBackup.index(0, FBackup.Coluna("DateTime")));
  DBGPesquisa->scrollTo(FBackup.index(0, 0));
  // The field shows the listed container, taken from the first backup row, or is blank when there
  // are no rows.
  CloudPathField->setText(QString::fromStdString(FBackup.rowCount() > 0 ? FBackup.Texto(0, "Container") : ""));
}

void TFrmListaBackup::VoltarNuvem() {
  // Goes back to the containers without listing them again and restores the container whose
  // backups were shown.
  MostraTabela(FContainer);
  if (FLinhaContainer >= 0 && FLinhaContainer < FContainer.rowCount())
    DBGPesquisa->setCurrentIndex(FContainer.index(FLinhaContainer, FContainer.Coluna("Name")));
}

void TFrmListaBackup::CloudPathEnter() {
  std::string contrato = CloudPathField->text().toStdString();
  // An exact-name linear search; an unknown contract does nothing.
  for (int r = 0; r < FContainer.rowCount(); ++r) {
    if (FContainer.Texto(r, "Name") == contrato) {
      MostraTabela(FContainer);
      DBGPesquisa->setCurrentIndex(FContainer.index(r, FContainer.Coluna("Name")));
      ListaArquivos();
      return;
    }
  }
}

void TFrmListaBackup::CliqueDuplo() {
  if (FMostraBackups)
    BaixaBackup();
  else
    ListaArquivos();
}

void TFrmListaBackup::TituloClicado(int coluna) {
  TTabelaGrade& t = TabelaMostrada();
  // A click outside the shown table's fields is ignored; otherwise the grid is sorted by the
  // clicked field.
  if (coluna < 0 || coluna >= static_cast<int>(t.Campos().size())) return;
  t.OrdenaGrade(DBGPesquisa, t.Campos()[static_cast<size_t>(coluna)].Nome, 0);
}

void TFrmListaBackup::BaixaBackup() {
  if (!FMostraBackups) return;
  int linha = DBGPesquisa->currentIndex().row();
  if (linha < 0 || linha >= FBackup.rowCount()) return;
  // The backup's pieces come from the listing of the folder it was found in. With no such listing,
  // or with a download already running, nothing happens.
  auto lista = FListagens.find(FBackup.Texto(linha, "Path"));
  if (lista == FListagens.end() || FBaixando) return;
  const TCloudFilesRef listagem = lista->second;  // a "Refresh" may not take it away
  const std::string nome = FBackup.Texto(linha, "Name");
  // The window stays responsive but takes no second command until the download is over.
  FBaixando = true;
  auto* paginas = findChild<QTabWidget*>();
  // Disabling the tab widget blocks both browsers and the grid, while reject and done refuse to
  // close the window.
  paginas->setEnabled(false);
  {
    TCursorEspera espera;
    ProgressBarGeral->show();
    // Saves into FLocalPath. GetCloudFilesDownload drives the progress bar and reports its own
    // errors.
    FFrmLib.GetCloudFilesDownload(nome, FLocalPath, ProgressBarGeral, listagem, FDialogos, this);
    // Reads the folder again so the downloaded files appear.
    AbrePasta(FLocalPath);
    ProgressBarGeral->hide();
  }
  paginas->setEnabled(true);
  FBaixando = false;
}

}  // namespace zarvo
