// TTblBancoModel: the configuration program's table of configured databases as a Qt model,
// one row per database and one column per field in the table's order. Views (the properties
// form's grid, the restore window's list) share one selection model, whose current row is
// the table's current row. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <map>
#include <string>

#include "common/ConfigFile.h"

namespace zarvo {

class TTblBancoModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The fields in their order, then the column of the last backup (shown, never saved).
  enum TCampo { Bco_nom = 0, Bco_Des, Bco_Fil, bco_cto, bco_vfb, Bco_Aut, bco_web, kCampos, UltimoBackup = kCampos };

  explicit TTblBancoModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  const TTblBanco& Tabela() const { return FTabela; }
  const TBancoRow& Linha(int row) const { return FTabela[static_cast<size_t>(row)]; }
  // Empties the table and fills it from the configuration file's text.
  void Carrega(const std::string& textoIni);
  void Esvazia();
  // Appends a row and gives back its number.
  int Inclui(const TBancoRow& linha);
  void Altera(int row, const TBancoRow& linha);
  void Exclui(int row);

  // The contract as the grid shows it ("9999/9999").
  static QString ContratoExibido(const std::string& cto);

  // The "Último backup" column's text of each database, by its location.
  void SetUltimosBackups(std::map<std::string, std::string> textos);

 private:
  TTblBanco FTabela;
  std::map<std::string, std::string> FUltimos;
};

// The table's cursor: the current row of the shared selection model (-1 when there is none).
class TDtsBanco : public QItemSelectionModel {
  Q_OBJECT
 public:
  explicit TDtsBanco(TTblBancoModel* model, QObject* parent = nullptr);
  int LinhaAtual() const;
  void VaiPara(int row);
  const TBancoRow* Atual() const;

 private:
  TTblBancoModel* FModel;
};

}  // namespace zarvo
