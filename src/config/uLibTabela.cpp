/*
 * Backs the table of configured databases with a Qt table model and gives it a selection model
 * that acts as its cursor. Every change goes through Carrega, Esvazia, Inclui, Altera or Exclui,
 * each wrapped in the matching reset, insert or remove bracket or a dataChanged signal, so
 * attached views stay in step. The last-backup texts are kept apart, keyed by database location,
 * and are matched to rows only when a cell is read. TDtsBanco listens to the model's reset, insert
 * and remove signals and puts the cursor on row 0 whenever rows exist but none is current.
 */
#include "config/uLibTabela.h"

#include "common/Text.h"

namespace zarvo {

int TTblBancoModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(FTabela.Count());
}

// The kCampos stored fields plus the UltimoBackup column, eight columns in all.
int TTblBancoModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kCampos + 1; }

QString TTblBancoModel::ContratoExibido(const std::string& cto) {
  // An empty contract shows as blank instead of being passed through the mask.
  if (cto.empty()) return {};
  return QString::fromStdString(FormatMaskText("9999/9999;0; ", cto));
}

QVariant TTblBancoModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  const TBancoRow& r = Linha(index.row());
  auto s = [](const std::string& v) { return QString::fromStdString(v); };
  switch (index.column()) {
    case Bco_nom:
      return s(r.Bco_nom());
    case Bco_Des:
      return s(r.Bco_Des());
    case Bco_Fil:
      return r.Bco_Fil();
    case bco_cto:
      // The display role gets the masked contract, while the edit role gets the raw stored text.
      return role == Qt::DisplayRole ? ContratoExibido(r.bco_cto()) : s(r.bco_cto());
    case bco_vfb:
      return s(r.bco_vfb());
    case Bco_Aut:
      return s(r.Bco_Aut());
    case bco_web:
      return s(r.Bco_Web());
    case UltimoBackup: {
      auto it = FUltimos.find(r.Bco_Des());
      // A database with no last-backup entry gives an empty cell.
      return it == FUltimos.end() ? QVariant() : s(it->second);
    }
    default:
      return {};
  }
}

QVariant TTblBancoModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and other roles fall back to the base class's default.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  static const char* const titulos[kCampos + 1] = {"Nome Backup", "Caminho (Origem)", "Fil",    "Contrato",
                                                   "FB",          "Bco_Aut",          "bco_web", "Último backup"};
  // A section outside 0..kCampos gives an empty QVariant instead of reading past the array.
  return section >= 0 && section <= kCampos ? QString::fromUtf8(titulos[section]) : QVariant();
}

void TTblBancoModel::SetUltimosBackups(std::map<std::string, std::string> textos) {
  FUltimos = std::move(textos);
  // Only the UltimoBackup column is reported as changed. The signal is skipped on an empty table,
  // where the last row would be -1.
  if (rowCount() > 0) emit dataChanged(index(0, UltimoBackup), index(rowCount() - 1, UltimoBackup));
}

void TTblBancoModel::Carrega(const std::string& textoIni) {
  // A full reset, because the whole table is rebuilt from the text.
  beginResetModel();
  FTabela.Recreate();
  LerBancos(textoIni, FTabela);
  endResetModel();
}

void TTblBancoModel::Esvazia() {
  beginResetModel();
  FTabela.Recreate();
  endResetModel();
}

int TTblBancoModel::Inclui(const TBancoRow& linha) {
  int row = rowCount();
  // The single new row at the end is announced before it is appended, as Qt requires.
  beginInsertRows({}, row, row);
  FTabela.Append() = linha;
  endInsertRows();
  return row;
}

void TTblBancoModel::Altera(int row, const TBancoRow& linha) {
  // row must already be valid; nothing checks it. The signal covers columns 0 to kCampos-1, the
  // stored fields, and leaves the last-backup column untouched.
  FTabela[static_cast<size_t>(row)] = linha;
  emit dataChanged(index(row, 0), index(row, kCampos - 1));
}

void TTblBancoModel::Exclui(int row) {
  beginRemoveRows({}, row, row);
  // row must be valid. If the current row is lost by the removal, TDtsBanco's rowsRemoved handler
  // puts the cursor back on row 0.
  FTabela.Rows().erase(FTabela.Rows().begin() + row);
  endRemoveRows();
}

TDtsBanco::TDtsBanco(TTblBancoModel* model, QObject* parent) : QItemSelectionModel(model, parent), FModel(model) {
  // Like a data set's cursor, the table is never without a current row while it has rows.
  auto primeira = [this] {
    if (!currentIndex().isValid() && FModel->rowCount() > 0) VaiPara(0);
  };
  // Reset, insert and remove are the three changes that can leave the table with no current index.
  connect(model, &QAbstractItemModel::modelReset, this, primeira);
  connect(model, &QAbstractItemModel::rowsInserted, this, primeira);
  connect(model, &QAbstractItemModel::rowsRemoved, this, primeira);
}

int TDtsBanco::LinhaAtual() const {
  QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TDtsBanco::VaiPara(int row) {
  if (row < 0 || row >= FModel->rowCount()) return;
  // Rows out of range are ignored. The current index is set on the Bco_Des column and the whole
  // row is selected, replacing any earlier selection.
  setCurrentIndex(FModel->index(row, TTblBancoModel::Bco_Des), ClearAndSelect | Rows);
}

const TBancoRow* TDtsBanco::Atual() const {
  int r = LinhaAtual();
  // Null when there is no current row.
  return r < 0 ? nullptr : &FModel->Linha(r);
}

}  // namespace zarvo
