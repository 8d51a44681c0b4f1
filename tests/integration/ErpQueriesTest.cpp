// Every query text the service sends to the ERP databases runs unchanged against the fixtures,
// so a schema drift shows at once. The texts live in tests/fixtures/queries.txt, one block each.
#include <gtest/gtest.h>

#include <map>

#include "firebird/FbError.h"
#include "firebird/FbQuery.h"
#include "service/MaloteMarcador.h"
#include "service/MaloteQueries.h"
#include "support/FirebirdPeer.h"

namespace zarvo {
namespace {

struct TQueryBlock {
  std::string Db, Name, Sql;
};

// Blocks are separated by "--8<--" lines; a text may hold bare CR bytes, so split on LF only.
std::vector<TQueryBlock> ReadBlocks() {
  std::string text = test::ReadBytes(test::SourceDir() / "tests" / "fixtures" / "queries.txt");
  std::vector<TQueryBlock> blocks(1);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line == "--8<--") {
      blocks.emplace_back();
    } else if (line.rfind("-- db: ", 0) == 0) {
      blocks.back().Db = line.substr(7);
    } else if (line.rfind("-- name: ", 0) == 0) {
      blocks.back().Name = line.substr(9);
    } else if (line.rfind("-- ", 0) != 0) {
      blocks.back().Sql += (blocks.back().Sql.empty() ? "" : "\n") + line;
    }
  }
  if (blocks.back().Sql.empty()) blocks.pop_back();
  return blocks;
}

// Sample values for positional parameters, outside quoted text.
std::string WithSampleValues(const std::string& sql) {
  std::string out;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else {
      out += (c == '?') ? std::string("1") : std::string(1, c);
    }
  }
  return out;
}

TEST(ErpQueries, EveryQueryTextRunsOnItsFixture) {
  std::map<std::string, std::unique_ptr<test::TFbFixtureDatabase>> dbs;
  dbs["dirorav"] = std::make_unique<test::TFbFixtureDatabase>("dirorav", "DIRORAV.FDB");
  dbs["vevivuvi"] = std::make_unique<test::TFbFixtureDatabase>("vevivuvi", "VEVIVUVI.FDB");
  dbs["ledger"] = std::make_unique<test::TFbFixtureDatabase>("ledger", "LEDGER.FDB");
  auto blocks = ReadBlocks();
  ASSERT_FALSE(blocks.empty());
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.Name);
    ASSERT_TRUE(dbs.count(b.Db)) << b.Db;
    TFbConnection conn;
    test::ComoSysdba(conn, dbs[b.Db]->Location());
    TFbQuery q(conn);
    q.SetSQL(WithSampleValues(b.Sql));
    bool isSelect = b.Sql.find_first_not_of(" \r\n\t") != std::string::npos &&
                    (b.Sql.compare(b.Sql.find_first_not_of(" \r\n\t"), 6, "Select") == 0 ||
                     b.Sql.compare(b.Sql.find_first_not_of(" \r\n\t"), 6, "SELECT") == 0 ||
                     b.Sql.compare(b.Sql.find_first_not_of(" \r\n\t"), 6, "select") == 0);
    try {
      if (isSelect) {
        q.Open();
        // Reading every field of every row exercises the conversions of each column type.
        for (; !q.Eof(); q.Next())
          for (size_t i = 0; i < q.FieldCount(); ++i) (void)q.Field(i).AsString();
      } else {
        q.ExecSQL();
      }
    } catch (const EFirebird& e) {
      ADD_FAILURE() << e.what() << "\n" << b.Sql;
    }
  }
}

// The Malote's texts as the service builds them (not a copy), on both fixtures.
TEST(ErpQueries, TheMaloteQueriesAsTheServiceBuildsThemRunOnTheirFixtures) {
  test::TFbFixtureDatabase dirorav("dirorav", "DIRORAV.FDB"), vevivuvi("vevivuvi", "VEVIVUVI.FDB");
  const struct {
    const test::TFbFixtureDatabase& Db;
    const char* Name;
    std::string Sql;
  } cases[] = {
      {dirorav, "K1", ConsultaK1()},
      {dirorav, "cotacao", ConsultaCotacao()},
      {dirorav, "M1", ConsultaM1(7, 0)},
      {dirorav, "S1", ConsultaS1(7, 0)},
      {dirorav, "transacoes", kConsultaTransacoes},
      {vevivuvi, "K2", ConsultaK2(1, 1)},
      {vevivuvi, "M2", ConsultaM2(1, 1, 0)},
      {vevivuvi, "S2 by product", ConsultaS2("S", 1, 1, 0)},
      {vevivuvi, "S2 by model", ConsultaS2("M", 1, 1, 0)},
      {vevivuvi, "transacoes", kConsultaTransacoes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFbConnection conn;
    test::ComoSysdba(conn, c.Db.Location());
    TFbQuery q(conn);
    q.SetSQL(c.Sql);
    try {
      q.Open();
    } catch (const EFirebird& e) {
      ADD_FAILURE() << e.what() << "\n" << c.Sql;
    }
  }
}

}  // namespace
}  // namespace zarvo
