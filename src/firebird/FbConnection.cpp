/*
 * Wraps the Firebird C client. A connection builds its parameter block from the stored parameters
 * and attaches to the database. It keeps the handle until Close, which first closes the queries
 * registered through Attach and then detaches. A transaction starts on the connection's handle and
 * is rolled back in its destructor unless Commit has zeroed it. Also here: database creation
 * through an immediate statement, and a client shutdown callback.
 */
#include "firebird/FbConnection.h"

#include <ibase.h>

#include <vector>

#include "common/Text.h"
#include "firebird/FbError.h"
#include "firebird/FbQuery.h"

namespace zarvo {

namespace {
// Each parameter entry is the tag, one length byte, then the bytes. The single length byte is why
// values over 255 bytes are refused.
void AddDpbString(std::string& dpb, char tag, const std::string& value) {
  if (value.size() > 255) throw EFirebird("Connection parameter too long");
  dpb += tag;
  dpb += static_cast<char>(value.size());
  dpb += value;
}
}  // namespace

TFbConnection::~TFbConnection() { Close(); }

// Names are stored upper-cased, so "User_Name" and "USER_NAME" reach the same entry; Param gives
// an empty string for an unset name.
void TFbConnection::SetParam(const std::string& name, const std::string& value) { FParams[UpperCase(name)] = value; }

std::string TFbConnection::Param(const std::string& name) const {
  auto it = FParams.find(UpperCase(name));
  return it == FParams.end() ? std::string() : it->second;
}

void TFbConnection::Open() {
  // Calling Open on an open connection does nothing, so there is never a second attach.
  if (Connected()) return;
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  AddDpbString(dpb, isc_dpb_user_name, Param("User_Name"));
  AddDpbString(dpb, isc_dpb_password, Param("Password"));
  // Texts travel as UTF-8, the code page of this system.
  AddDpbString(dpb, isc_dpb_lc_ctype, "UTF8");
  // Dialect entry: tag, value length 1, value 3.
  dpb += static_cast<char>(isc_dpb_sql_dialect);
  dpb += static_cast<char>(1);
  dpb += static_cast<char>(3);
  std::string db = Param("DATABASE");
  ISC_STATUS_ARRAY status{};
  isc_db_handle h = 0;
  isc_attach_database(status, static_cast<short>(db.size()), db.c_str(), &h, static_cast<short>(dpb.size()),
                      dpb.data());
  CheckStatus(status);
  // The handle is stored only after CheckStatus passes, so a failed attach leaves Connected false.
  FHandle = h;
}

uint32_t TFbConnection::HeaderPageBuffers() {
  const char item[] = {isc_info_set_page_buffers};
  char answer[32]{};
  ISC_STATUS_ARRAY status{};
  isc_database_info(status, &FHandle, sizeof item, item, sizeof answer, answer);
  CheckStatus(status);
  if (answer[0] != isc_info_set_page_buffers) throw EFirebird("Unexpected answer to the database information");
  // The answer is the item byte, a 2-byte little-endian length, then the value. For example,
  // length 4 reads the value from bytes 3 to 6. Capping the length at 8 keeps the read inside the
  // 32-byte buffer.
  const short len = static_cast<short>(isc_vax_integer(answer + 1, 2));
  if (len < 1 || len > 8) throw EFirebird("Unexpected answer to the database information");
  return static_cast<uint32_t>(isc_vax_integer(answer + 3, len));
}

void TFbConnection::Close() {
  // Closing a query detaches it from the set: walk a copy.
  std::vector<TFbQuery*> open(FQueries.begin(), FQueries.end());
  for (auto* q : open) q->Close();
  if (FHandle) {
    ISC_STATUS_ARRAY status{};
    // Any detach error is ignored and the handle is cleared anyway, so the destructor's Close does
    // not detach twice.
    isc_detach_database(status, &FHandle);
    FHandle = 0;
  }
}

TFbTransaction::TFbTransaction(TFbConnection& conn) {
  // Write access, read committed seeing record versions, waiting on lock conflicts.
  static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                             isc_tpb_wait};
  ISC_STATUS_ARRAY status{};
  isc_start_transaction(status, &FHandle, 1, conn.Handle(), static_cast<unsigned short>(sizeof tpb), tpb);
  CheckStatus(status);
}

TFbTransaction::~TFbTransaction() {
  if (FHandle) {
    ISC_STATUS_ARRAY status{};
    // Runs only when Commit did not clear the handle; any rollback error is ignored here.
    isc_rollback_transaction(status, &FHandle);
  }
}

void TFbTransaction::Commit() {
  ISC_STATUS_ARRAY status{};
  // If the commit fails, CheckStatus throws before the handle is cleared, so the destructor still
  // rolls back.
  isc_commit_transaction(status, &FHandle);
  CheckStatus(status);
  FHandle = 0;
}

}  // namespace zarvo

namespace zarvo {

namespace {
// Doubles each single quote for SQL, e.g. it's becomes 'it''s'.
std::string Quoted(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += (c == '\'') ? std::string("''") : std::string(1, c);
  return r + "'";
}
}  // namespace

void CreateDatabase(const std::string& location, const std::string& user, const std::string& password, int pageSize,
                    const std::string& charset) {
  std::string sql = "CREATE DATABASE " + Quoted(location) + " USER " + Quoted(user) + " PASSWORD " + Quoted(password) +
                    " PAGE_SIZE " + std::to_string(pageSize) + " DEFAULT CHARACTER SET " + charset;
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  // Null database and transaction handles with dialect 3 let the statement create the database;
  // the resulting attachment in db is detached straight after.
  isc_dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), 3, nullptr);
  CheckStatus(status);
  isc_detach_database(status, &db);
}

}  // namespace zarvo

namespace zarvo {

namespace {
// A nonzero answer refuses the shutdown, and it is given only when the reason is a signal; every
// other reason is allowed.
int RefuseSignalShutdown(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }
}  // namespace

void RefuseClientSignalShutdown() {
  ISC_STATUS_ARRAY status{};
  fb_shutdown_callback(status, RefuseSignalShutdown, fb_shut_confirmation, nullptr);
}

}  // namespace zarvo
