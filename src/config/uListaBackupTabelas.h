// The two tables behind the backup browser's cloud grid: the account's containers and the
// backups of one container (one row per manifest), with the grid's sort by a field under a
// sort name ("Crescente" / "Decrescente" + field) that a title click toggles.
#pragma once

#include <QStandardItemModel>
#include <string>
#include <vector>

#include "backupset/ListagemBackups.h"
#include "cloud/CloudFiles.h"

class QTableView;

namespace zarvo {


class TTabelaGrade : public QStandardItemModel {
  Q_OBJECT
 public:
  struct TCampo {
    const char* Nome;
    const char* Titulo;
    bool Visivel;
    int Largura;
  };
  TTabelaGrade(std::vector<TCampo> campos, QObject* parent = nullptr);

  const std::vector<TCampo>& Campos() const { return FCampos; }
  int Coluna(const std::string& campo) const;  // -1 when there is none
  std::string Texto(int row, const std::string& campo) const;
  void Esvazia();
  // Appends a row: one text per field in order; DateTime as a time point.
  void Inclui(const std::vector<std::string>& textos, TTimePoint dataHora, const QIcon& icone);
  // Shows the table's fields in the grid as its columns.
  void Liga(QTableView* grade);

  const std::string& NomeOrdenacao() const { return FNomeOrdenacao; }
  // OrdenaGrade: mode 1 ascending, 2 descending, 0 toggles (descending only when the table is
  // sorted ascending by that very field). An unknown field sorts by the first column.
  void OrdenaGrade(QTableView* grade, const std::string& campo, int modo);

 private:
  std::vector<TCampo> FCampos;
  std::string FNomeOrdenacao;
};

std::vector<TTabelaGrade::TCampo> CamposContainer();
std::vector<TTabelaGrade::TCampo> CamposBackup();

}  // namespace zarvo
