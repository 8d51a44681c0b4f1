#include "service/MaloteDocumento.h"

#include <cstring>
#include <stdexcept>

#include "common/DeflateStream.h"
#include "platform/StopRequest.h"
#include "platform/TextFiles.h"

namespace zarvo {

namespace {

// Text is handed to a list's thread in runs of this size.
constexpr size_t kLote = 1 << 20;

const char* const kNomes[] = {"listaCaixa", "listaVenda", "listaEstoque", "listaProduto"};

}  // namespace

// One list: its text and its Deflate stream, each in a work file.
struct TMaloteDocumento::TParte {
  TScratchFile Texto, Comprimido;
  TDeflateStream Fluxo;
  std::string Lote;
  bool Primeiro = true;
  TDeflateResult Resultado;

  TParte(const std::filesystem::path& pasta, TDeflateMethod metodo)
      : Texto(pasta),
        Comprimido(pasta),
        Fluxo(
            metodo, [this](const char* d, size_t n) { Comprimido.Write(d, n); },
            [this](const char* d, size_t n) { Texto.Write(d, n); }) {}
};

TMaloteDocumento::TMaloteDocumento(const std::filesystem::path& documento, TDeflateMethod metodo)
    : FDocumento(documento), FMetodo(metodo) {
  for (auto& p : FPartes) p = std::make_unique<TParte>(documento.parent_path(), metodo);
  FRemocao = std::thread([documento] {
    std::error_code ec;
    std::filesystem::remove(documento, ec);
  });
}

TMaloteDocumento::~TMaloteDocumento() {
  if (FRemocao.joinable()) FRemocao.join();
}

std::string& TMaloteDocumento::Lote(TLista lista) {
  TParte& p = *FPartes[lista];
  if (!p.Primeiro) p.Lote += ',';
  p.Primeiro = false;
  return p.Lote;
}

void TMaloteDocumento::LoteCompleto(TLista lista) {
  TParte& p = *FPartes[lista];
  if (p.Lote.size() >= kLote) {
    // A stop of the program abandons the document; the work files go with it.
    ThrowIfStopRequested();
    p.Fluxo.Write(std::move(p.Lote));
    p.Lote = std::string();
    p.Lote.reserve(kLote + 4096);
  }
}

void TMaloteDocumento::GravaDocumento(const MaloteBusiness& moldura) {
  if (FRemocao.joinable()) FRemocao.join();
  for (auto& p : FPartes) {
    p->Fluxo.Write(std::move(p->Lote));
    p->Resultado = p->Fluxo.End(false);
  }
  // The frame, cut where each (empty) list stands: a key with its quotes cannot occur inside a
  // string value, whose quotes are escaped.
  const std::string texto = ToJson(moldura) + "\r\n";
  size_t desde = 0;
  for (size_t i = 0; i < 4; ++i) {
    const std::string chave = std::string("\"") + kNomes[i] + "\":[";
    size_t at = texto.find(chave + "]", desde);
    if (at == std::string::npos) throw std::logic_error(std::string("The bundle has no list ") + kNomes[i]);
    FMoldura[i] = texto.substr(desde, at + chave.size() - desde);
    desde = at + chave.size();
  }
  FMoldura[4] = texto.substr(desde);

  // Not flushed: the document is made anew at every transmission and only its archive is sent.
  TFileReplacement f(FDocumento, kModoPrivado, false);
  for (size_t i = 0; i < 4; ++i) {
    f.Write(FMoldura[i]);
    f.CopyFrom(FPartes[i]->Texto.Fd(), FPartes[i]->Texto.Size());
  }
  f.Write(FMoldura[4]);
  f.Commit();
  FConcluido = true;
}

void TMaloteDocumento::GravaEntrada(TZipWriter& zip, const std::string& entryName, const TZipEntryOptions& opt) {
  if (!FConcluido) throw std::logic_error("The Malote document is not written yet");
  // The pieces in document order: frame, list, frame, ..., frame (the last one finishes).
  struct TPedaco {
    std::string Bytes;              // a frame piece, deflated here
    const TScratchFile* Arquivo{};  // or a list's Deflate stream
  };
  std::vector<TPedaco> pedacos;
  uint64_t tamanho = 0;
  uint32_t crc = Crc32({});
  for (size_t i = 0; i < 5; ++i) {
    pedacos.push_back({DeflateBytes(FMoldura[i], FMetodo, i == 4), nullptr});
    crc = CombineCrc(crc, Crc32(FMoldura[i]), FMoldura[i].size());
    tamanho += FMoldura[i].size();
    if (i < 4) {
      const TParte& p = *FPartes[i];
      pedacos.push_back({std::string(), &p.Comprimido});
      crc = CombineCrc(crc, p.Resultado.Crc, p.Resultado.InputSize);
      tamanho += p.Resultado.InputSize;
    }
  }
  size_t atual = 0;
  uint64_t posicao = 0;
  zip.AddDeflated(
      [&](char* buf, size_t max) -> size_t {
        while (atual < pedacos.size()) {
          const TPedaco& p = pedacos[atual];
          size_t n = 0;
          if (p.Arquivo) {
            n = p.Arquivo->ReadAt(posicao, buf, max);
          } else if (posicao < p.Bytes.size()) {
            n = std::min(max, p.Bytes.size() - static_cast<size_t>(posicao));
            std::memcpy(buf, p.Bytes.data() + posicao, n);
          }
          if (n > 0) {
            posicao += n;
            return n;
          }
          ++atual;
          posicao = 0;
        }
        return 0;
      },
      tamanho, crc, entryName, opt);
}

}  // namespace zarvo
