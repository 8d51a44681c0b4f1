// The Malote's document made as its rows come, in memory that does not grow with them: each of
// the bundle's four lists goes to a work file of its own and is deflated beside it on a thread
// of its own. At the end the document ("mMaloteBusiness.json") is the bundle's frame with the
// lists in their places, and the archive's entry is the frame's pieces and the lists' Deflate
// streams joined (sync flushes, combined CRC): the same text, byte for byte, as the whole
// bundle written at once. Main thread of the transmission.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/DeflateStream.h"
#include "common/Zip.h"
#include "webservice/JsonWriter.h"
#include "webservice/WsRecords.h"

namespace zarvo {

class TMaloteDocumento {
 public:
  // The lists in the order the bundle writes them.
  enum TLista { kCaixa = 0, kVenda, kEstoque, kProduto };

  // documento is the file to write; the work files go to its folder. A document left there
  // by the last transmission is removed at once, on a thread of its own: freeing a large
  // file's blocks takes a while, better spent while the server runs the queries.
  TMaloteDocumento(const std::filesystem::path& documento, TDeflateMethod metodo);
  ~TMaloteDocumento();
  TMaloteDocumento(const TMaloteDocumento&) = delete;
  TMaloteDocumento& operator=(const TMaloteDocumento&) = delete;

  template <class R>
  void Acrescenta(TLista lista, const R& registro) {
    AppendJson(Lote(lista), registro);
    LoteCompleto(lista);
  }

  // Ends the lists and writes the document: moldura is the bundle with its lists set and empty.
  // Throws when a list cannot be written.
  void GravaDocumento(const MaloteBusiness& moldura);
  // Adds the document as the archive's entry (after GravaDocumento).
  void GravaEntrada(TZipWriter& zip, const std::string& entryName, const TZipEntryOptions& opt);

 private:
  struct TParte;
  // The list's current run with the separator of its next object written.
  std::string& Lote(TLista lista);
  // Hands the run to the list's thread once it is long enough.
  void LoteCompleto(TLista lista);

  std::filesystem::path FDocumento;
  TDeflateMethod FMetodo;
  std::array<std::unique_ptr<TParte>, 4> FPartes;
  std::array<std::string, 5> FMoldura;  // the frame's text before, between and after the lists
  bool FConcluido = false;
  std::thread FRemocao;  // of the last transmission's document; joined before writing this one
};

}  // namespace zarvo
