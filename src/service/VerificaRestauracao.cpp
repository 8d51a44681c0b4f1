#include "service/VerificaRestauracao.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "firebird/FbkHeader.h"
#include "firebird/FbConnection.h"
#include "firebird/FbQuery.h"
#include "firebird/FbServices.h"
#include "platform/StopRequest.h"

namespace zarvo {

namespace fs = std::filesystem;

namespace {

// The scratch folder, removed with everything in it when the verification ends.
class TPastaDeVerificacao {
 public:
  TPastaDeVerificacao(const fs::path& pasta, const std::string& conta) {
    std::string modelo = (pasta / (std::string(kPrefixoVerificacao) + "XXXXXX")).string();
    if (!::mkdtemp(modelo.data()))
      throw std::runtime_error("Não foi possível criar a pasta de verificação em " + pasta.string() + ": " +
                               std::strerror(errno));
    FPath = modelo;
    // The server writes the scratch database: the folder goes to the server's account, through
    // a descriptor of the folder just made (never a name someone could have swapped for a link).
    int fd = ::open(FPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      const struct passwd* pw = ::getpwnam(conta.c_str());
      if (pw && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::fchown(fd, pw->pw_uid, pw->pw_gid) != 0) {
        // Not allowed (not run as root): the server's own refusal will say so.
      }
      ::close(fd);
    }
  }
  ~TPastaDeVerificacao() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  TPastaDeVerificacao(const TPastaDeVerificacao&) = delete;
  TPastaDeVerificacao& operator=(const TPastaDeVerificacao&) = delete;
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

// Opens the database and counts the rows of every table of its own; the number of tables.
int ContaTabelas(const std::string& location, const std::string& senha) {
  TFbConnection c;
  c.SetParam("DATABASE", location);
  c.SetParam("User_Name", "SYSDBA");
  c.SetParam("Password", senha);
  c.Open();
  const std::vector<std::string> tabelas = UserTables(c);
  for (const auto& t : tabelas) {
    ThrowIfStopRequested();
    TFbQuery q(c);
    q.SetSQL(CountRowsSql(t));
    q.Open();
  }
  c.Close();
  return static_cast<int>(tabelas.size());
}

}  // namespace

TVerificacao VerificaRestauracao(const std::string& server, const std::string& senha, const fs::path& fbk,
                                 const fs::path& pasta, const std::string& conta, int fd) {
  const auto inicio = std::chrono::steady_clock::now();
  TVerificacao r;
  try {
    TPastaDeVerificacao scratch(pasta, conta);
    const fs::path banco = scratch.Path() / "VERIFICA.FDB";
    const std::string location = server.empty() ? banco.string() : server + ":" + banco.string();
    {
      TFbServices servico(server, "SYSDBA", senha);
      TFbRestoreOptions opcoes;
      opcoes.Replace = false;  // a new database, never one that is there
      opcoes.FromClient = true;
      opcoes.InputFd = fd;
      // A cache larger than the server's default restores about a fifth faster; the scratch
      // database is dropped, so its header keeps the larger setting.
      if (auto cabecalho = ReadFbkHeaderFrom(fd))
        opcoes.PageBuffers = static_cast<int>(RestorePageBuffers(*cabecalho, RestoreCacheBytes()));
      // Verbose: only the output's last step tells a whole restore from one cut short.
      servico.Restore(fbk.string(), banco.string(), opcoes);
    }
    r.Tabelas = ContaTabelas(location, senha);
    r.Ok = true;
  } catch (const EStopRequested&) {
    throw;
  } catch (const std::exception& e) {
    r.Erro = e.what();
  }
  r.Segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  return r;
}

}  // namespace zarvo
