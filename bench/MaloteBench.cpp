// Malote benchmark: one transmission (TransmitirMalote: the four queries, the JSON, the zip and
// the SOAP call to a fake web service, the marker moved) of a point-of-sale database, beside
// the time the Firebird server alone needs for the same four queries run through TFbQuery and
// fetched to the end, measured in the same run. The marker is set back to 0 before every
// repetition, so that each one sends everything.
// usage: MaloteBench --database /path/on/server/DIRORAV.FDB --work FOLDER [--repeat N]
// FOLDER is made for the Malote's files and removed at the end.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>

#include "BenchSupport.h"
#include "firebird/FbQuery.h"
#include "identificacao/Identificacao.h"
#include "platform/Settings.h"
#include "platform/TextFiles.h"
#include "service/MaloteLog.h"
#include "service/MaloteQueries.h"
#include "service/uControllerBusiness.h"
#include "support/FakeWebService.h"

namespace zarvo::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServer = "127.0.0.1/3050";

// The fake web service in a process of its own, so that what it holds of a request never
// counts in the transmission's memory. Started before any thread of this process exists. Each
// request's operation is appended to a file, one per line.
class TServicoWebSeparado {
 public:
  explicit TServicoWebSeparado(fs::path operacoes) : FOperacoes(std::move(operacoes)) {
    int canal[2];
    if (::pipe(canal) != 0) throw std::runtime_error("pipe failed");
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
      ::close(canal[0]);
      try {
        test::TFakeWebService web;
        std::mutex trava;
        web.SetLog([&](const test::TFakeRequest& r) {
          std::lock_guard g(trava);
          std::ofstream(FOperacoes, std::ios::app) << r.Operation << "\n";
        });
        std::string host = web.Host() + "\n";
        if (::write(canal[1], host.data(), host.size()) < 0) ::_exit(1);
        ::close(canal[1]);
        for (;;) ::pause();
      } catch (...) {
        ::_exit(1);
      }
    }
    ::close(canal[1]);
    char buf[128];
    ssize_t n = ::read(canal[0], buf, sizeof buf);
    ::close(canal[0]);
    if (n <= 1) throw std::runtime_error("the fake web service did not start");
    FHost.assign(buf, static_cast<size_t>(n - 1));
  }
  ~TServicoWebSeparado() {
    ::kill(FPid, SIGKILL);
    int status = 0;
    ::waitpid(FPid, &status, 0);
  }
  TServicoWebSeparado(const TServicoWebSeparado&) = delete;
  TServicoWebSeparado& operator=(const TServicoWebSeparado&) = delete;

  const std::string& Host() const { return FHost; }
  void Limpa() {
    std::error_code ec;
    fs::remove(FOperacoes, ec);
  }
  size_t Contagem(const std::string& operacao) const {
    std::ifstream in(FOperacoes);
    size_t n = 0;
    for (std::string l; std::getline(in, l);) n += l == operacao;
    return n;
  }

 private:
  fs::path FOperacoes;
  pid_t FPid = -1;
  std::string FHost;
};

void Conecta(TFbConnection& c, const std::string& location, const std::string& senha) {
  c.SetParam("DATABASE", location);
  c.SetParam("User_Name", "SYSDBA");
  c.SetParam("Password", senha);
  c.Open();
}

int32_t Inteiro(TFbConnection& c, const std::string& sql, const char* campo) {
  TFbQuery q(c);
  q.SetSQL(sql);
  q.Open();
  return q.FieldByName(campo).AsInteger();
}

// Rows of each of the server-side baseline's queries.
struct TLinhasConsultas {
  int Movimentos = 0, Estoques = 0;
};

int Esgota(TFbQuery& q) {
  int n = 0;
  for (q.Open(); !q.Eof(); q.Next()) ++n;
  q.Close();
  return n;
}

// The four queries of a point-of-sale transmission, in its order, with the marker it reads.
TLinhasConsultas Consultas(TFbConnection& c, int filial) {
  TFbQuery q(c);
  q.SetSQL(ConsultaK1());
  q.Open();
  int marcador = q.Eof() ? 0 : q.FieldByName("ULTIMAATUALIZACAO").AsInteger();
  for (; !q.Eof(); q.Next()) {
  }
  q.Close();
  q.SetSQL(ConsultaCotacao());
  Esgota(q);
  TLinhasConsultas r;
  q.SetSQL(ConsultaM1(filial, marcador));
  r.Movimentos = Esgota(q);
  q.SetSQL(ConsultaS1(filial, marcador));
  r.Estoques = Esgota(q);
  return r;
}

int Executa(int argc, char** argv) {
  TOptions opt(argc, argv, {{"database", ""}, {"work", ""}, {"repeat", "3"}});
  const std::string banco = opt.Get("database");
  const int repeticoes = opt.GetInt("repeat");
  if (!fs::is_regular_file(banco)) throw std::runtime_error("no database at " + banco);
  const std::string location = std::string(kServer) + ":" + banco;

  TPasta work(opt.Get("work"));
  TServicoWebSeparado web(work.Path() / "operations.txt");
  TSettings settings(WriteSettings(work.Path(), {{"WebService", "Host", web.Host()}}));
  const std::string senha = settings.FirebirdDefaultPassword();

  TFbConnection ident;
  TFbQuery identQry(ident);
  TDadosBanco dados = BuscaFilial(ident, identQry, location, senha);
  if (!dados.mErro.empty()) throw std::runtime_error("identification failed: " + dados.mErro);
  if (!dados.mPDV) throw std::runtime_error(banco + " is not a point-of-sale database");
  ident.Close();

  TFbConnection admin, consultas, transmissao;
  Conecta(admin, location, senha);
  Conecta(consultas, location, senha);
  Conecta(transmissao, location, senha);
  auto zeraMarcador = [&] {
    TFbQuery q(admin);
    q.SetSQL("update PROPSISTEMA set PRS_UAM = 0");
    q.ExecSQL();
  };
  const int32_t generator = Inteiro(admin, "select gen_id(GEN_MCX_UAM, 0) as G from RDB$DATABASE", "G");

  std::cout << "Malote benchmark: " << banco << " (" << Megabytes(fs::file_size(banco)) << "), branch " << dados.mFilial
            << ", " << repeticoes << " repetitions" << std::endl;

  // Neither side pays alone for reading the database's pages into memory first.
  zeraMarcador();
  TLinhasConsultas linhas = Consultas(consultas, dados.mFilial);

  TMaloteLog log(work / kMaloteLogFileName, SystemNow);
  TMaloteHistorico historico;
  TMaloteAmbiente amb{log, work.Path(), settings, SystemNow, historico};
  std::vector<TLinha> tabela;
  std::vector<TSeconds> medidos, bases, cpus, cpusBase;
  long long pico = 0, residente = 0;
  for (int i = 1; i <= repeticoes; ++i) {
    zeraMarcador();
    TSeconds base, cpuBase, cpu;
    cpuBase = TempoDeProcessador([&] { base = Cronometra([&] { linhas = Consultas(consultas, dados.mFilial); }); });
    zeraMarcador();
    web.Limpa();
    const long long antes = PicoMb();
    ZeraPico();
    TSeconds medido;
    cpu = TempoDeProcessador([&] {
      medido =
          Cronometra([&] { TransmitirMalote(amb, transmissao, dados.mContrato, dados.mFilial, kSistemaDirorav, 1); });
    });
    pico = std::max(pico, PicoMb());
    residente = std::max(residente, antes);
    // A transmission that did not reach the service or keep the marker is no measure.
    size_t enviados = web.Contagem("SetZarvoMaloteBusinessByte");
    int32_t marcador = Inteiro(admin, "select PRS_UAM from PROPSISTEMA", "PRS_UAM");
    if (enviados != 1 || marcador != generator) {
      std::cerr << "--- " << kMaloteLogFileName << "\n";
      std::error_code ec;
      if (fs::exists(work / kMaloteLogFileName, ec)) std::cerr << ReadWholeFile(work / kMaloteLogFileName) << "\n";
      throw std::runtime_error("repetition " + std::to_string(i) + ": " + std::to_string(enviados) +
                               " bundles sent, marker " + std::to_string(marcador) + " (generator " +
                               std::to_string(generator) + ")");
    }
    medidos.push_back(medido);
    bases.push_back(base);
    cpus.push_back(cpu);
    cpusBase.push_back(cpuBase);
    tabela.push_back({"run " + std::to_string(i), medido, base, ""});
  }
  tabela.push_back({"median", Mediana(medidos), Mediana(bases), "4 queries fetched to the end through TFbQuery"});

  std::cout << "  " << linhas.Movimentos << " movement rows, " << linhas.Estoques << " stock rows; JSON "
            << Megabytes(fs::file_size(work / "mMaloteBusiness.json")) << ", zip "
            << Megabytes(fs::file_size(work / "mMaloteBusiness.zip")) << "\n";
  std::cout << "peak memory malote " << linhas.Estoques << " products: " << pico << " MB (" << residente
            << " MB resident before)" << std::endl;
  std::ostringstream cpu;
  cpu << std::fixed << std::setprecision(2) << Mediana(cpus).count() << " s (queries alone "
      << Mediana(cpusBase).count() << " s)";
  std::cout << "processor time malote " << linhas.Estoques << " products: " << cpu.str() << ", median" << std::endl;
  PrintTable(std::cout, "Malote transmission (TransmitirMalote) vs the server's queries alone (seconds)", "repetition",
             "malote s", tabela);
  return 0;
}

}  // namespace
}  // namespace zarvo::bench

int main(int argc, char** argv) {
  try {
    return zarvo::bench::Executa(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "MaloteBench: " << e.what() << std::endl;
    return 1;
  }
}
