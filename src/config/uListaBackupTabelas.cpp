/*
 * Turns a list of fields into a grid model: each field becomes one column, titled by its Titulo.
 * Each cell keeps its raw text under Qt::UserRole, which is what Texto reads back. It keeps what
 * the grid shows under DisplayRole and a separate sort key under kPapelOrdem, and the model sorts
 * by that key. Liga puts the model into a view and hides the invisible fields. OrdenaGrade sorts
 * the model, records the sort name that the next toggle checks, and paints the sorted column.
 */
#include "config/uListaBackupTabelas.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include "common/Text.h"

namespace zarvo {

namespace {
// Sort key role, kept apart from Qt::UserRole, which holds the raw text that Texto returns.
constexpr int kPapelOrdem = Qt::UserRole + 1;

}  // namespace

std::vector<TTabelaGrade::TCampo> CamposContainer() {
  return {{"Icon", "", true, 22},      {"Container", "Container", false, 0}, {"Path", "Path", false, 0},
          {"Name", "Nome", true, 150}, {"DateTime", "Data", false, 0},       {"FileType", "FileType", false, 0}};
}

std::vector<TTabelaGrade::TCampo> CamposBackup() {
  return {{"Icon", "", true, 22},
          {"Copia", "Copia", true, 42},
          {"Filial", "Filial", true, 42},
          {"Dia", "Dia", true, 95},
          {"Sistema", "Sistema", true, 110},
          {"Container", "Container", false, 0},
          {"Path", "Path", false, 0},
          {"Name", "Nome", false, 0},
          {"DateTime", "Data", true, 130},
          {"FileType", "FileType", false, 0}};
}

TTabelaGrade::TTabelaGrade(std::vector<TCampo> campos, QObject* parent)
    : QStandardItemModel(parent), FCampos(std::move(campos)) {
  setColumnCount(static_cast<int>(FCampos.size()));
  for (size_t i = 0; i < FCampos.size(); ++i)
    setHeaderData(static_cast<int>(i), Qt::Horizontal, QString::fromUtf8(FCampos[i].Titulo));
  // Sorting reads kPapelOrdem rather than the shown text, so dates sort by seconds and text sorts
  // on its lower-cased form.
  setSortRole(kPapelOrdem);
}

int TTabelaGrade::Coluna(const std::string& campo) const {
  for (size_t i = 0; i < FCampos.size(); ++i)
    if (SameText(FCampos[i].Nome, campo)) return static_cast<int>(i);
  return -1;
}

std::string TTabelaGrade::Texto(int row, const std::string& campo) const {
  int c = Coluna(campo);
  // An unknown field or a row out of range gives an empty string instead of reaching a missing
  // item.
  if (c < 0 || row < 0 || row >= rowCount()) return {};
  return item(row, c)->data(Qt::UserRole).toString().toStdString();
}

void TTabelaGrade::Esvazia() { removeRows(0, rowCount()); }

void TTabelaGrade::Inclui(const std::vector<std::string>& textos, TTimePoint dataHora, const QIcon& icone) {
  QList<QStandardItem*> linha;
  for (size_t i = 0; i < FCampos.size(); ++i) {
    auto* it = new QStandardItem;
    it->setEditable(false);
    // When fewer texts than fields are given, the remaining cells get empty text.
    std::string t = i < textos.size() ? textos[i] : std::string();
    it->setData(QString::fromStdString(t), Qt::UserRole);
    // The DateTime cell shows the formatted time and sorts by its seconds since the epoch, so the
    // order is chronological whatever the display format. Its UserRole still holds the text that
    // was passed in.
    if (std::string(FCampos[i].Nome) == "DateTime") {
      auto segundos = std::chrono::duration_cast<std::chrono::seconds>(dataHora.time_since_epoch()).count();
      it->setData(QString::fromStdString(FormatDateTime(dataHora)), Qt::DisplayRole);
      it->setData(static_cast<qlonglong>(segundos), kPapelOrdem);
    } else {
      // The Icon column shows no text; only column 0 receives the icon as decoration.
      if (std::string(FCampos[i].Nome) != "Icon") it->setData(QString::fromStdString(t), Qt::DisplayRole);
      it->setData(QString::fromStdString(t).toLower(), kPapelOrdem);
    }
    if (i == 0 && !icone.isNull()) it->setData(icone, Qt::DecorationRole);
    linha << it;
  }
  appendRow(linha);
}

void TTabelaGrade::Liga(QTableView* grade) {
  grade->setModel(this);
  for (size_t i = 0; i < FCampos.size(); ++i) {
    grade->setColumnHidden(static_cast<int>(i), !FCampos[i].Visivel);
    if (FCampos[i].Visivel) grade->setColumnWidth(static_cast<int>(i), FCampos[i].Largura);
  }
}

void TTabelaGrade::OrdenaGrade(QTableView* grade, const std::string& campo, int modo) {
  int c = Coluna(campo);
  if (c < 0) c = 0;
  std::string nome = FCampos[static_cast<size_t>(c)].Nome;
  // Example with modo 0: after "CrescenteName", a click on Name sorts descending and stores
  // "DecrescenteName". The next click finds no match with "CrescenteName", so it sorts ascending
  // again.
  bool decrescente = modo == 2 || (modo == 0 && FNomeOrdenacao == "Crescente" + nome);
  FNomeOrdenacao = (decrescente ? "Decrescente" : "Crescente") + nome;
  // Equal values keep the listing's order.
  sort(c, decrescente ? Qt::DescendingOrder : Qt::AscendingOrder);
  const QColor janela = QApplication::palette().color(QPalette::Base);
  const QColor dica = QApplication::palette().color(QPalette::ToolTipBase);
  for (int r = 0; r < rowCount(); ++r)
    for (int k = 0; k < columnCount(); ++k) item(r, k)->setData(k == c ? dica : janela, Qt::BackgroundRole);
  if (grade && grade->model() == this) {
    // Keeps the current row number, not the record, and moves the cursor to the sorted column; an
    // empty table leaves the cursor untouched.
    int linha = grade->currentIndex().isValid() ? grade->currentIndex().row() : 0;
    if (rowCount() > 0) grade->setCurrentIndex(index(linha, c));
    grade->scrollTo(index(0, 0));  // the icon column stays in sight
  }
}

}  // namespace zarvo
