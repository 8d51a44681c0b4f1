// A connection to one Firebird database (dialect 3). Parameters DATABASE, User_Name and
// Password are set before Open, as the engine's connection component is used. Closing the
// connection closes the queries still open on it. One thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "firebird/FbHandles.h"

namespace zarvo {

class TFbQuery;

class TFbConnection {
 public:
  TFbConnection() = default;
  ~TFbConnection();
  TFbConnection(const TFbConnection&) = delete;
  TFbConnection& operator=(const TFbConnection&) = delete;

  // Names as the engine uses them: "DATABASE", "User_Name", "Password" (case ignored).
  void SetParam(const std::string& name, const std::string& value);
  std::string Param(const std::string& name) const;

  void Open();  // throws EFirebird with the server's message
  void Close();
  bool Connected() const { return FHandle != 0; }
  TFbHandle* Handle() { return &FHandle; }
  // The page buffers the database's header sets (0: the server's default).
  uint32_t HeaderPageBuffers();

 private:
  friend class TFbQuery;
  void Attach(TFbQuery* q) { FQueries.insert(q); }
  void Detach(TFbQuery* q) { FQueries.erase(q); }

  TFbHandle FHandle = 0;
  std::map<std::string, std::string> FParams;
  std::set<TFbQuery*> FQueries;
};

// A transaction: read committed, waiting on locks. Rolled back unless committed.
class TFbTransaction {
 public:
  explicit TFbTransaction(TFbConnection& conn);
  ~TFbTransaction();
  TFbTransaction(const TFbTransaction&) = delete;
  TFbTransaction& operator=(const TFbTransaction&) = delete;
  void Commit();
  TFbHandle* Handle() { return &FHandle; }

 private:
  TFbHandle FHandle = 0;
};

}  // namespace zarvo

namespace zarvo {

// Creates an empty database at location ("host/port:path"); the tools and tests build their
// databases with it. Throws EFirebird with the server's message.
void CreateDatabase(const std::string& location, const std::string& user, const std::string& password,
                    int pageSize = 8192, const std::string& charset = "UTF8");

}  // namespace zarvo

namespace zarvo {

// The client library shuts every attachment down when the process gets SIGINT or SIGTERM;
// programs that stop gracefully on those signals refuse that shutdown. Call once, early.
void RefuseClientSignalShutdown();

}  // namespace zarvo
