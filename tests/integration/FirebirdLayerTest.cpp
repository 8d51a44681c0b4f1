// The Firebird layer against the real server: field conversions, walking and counting,
// parameters, errors and the backup/restore services.
#include <gtest/gtest.h>

#include "firebird/FbError.h"
#include "firebird/FbQuery.h"
#include "firebird/FbServices.h"
#include "support/FirebirdPeer.h"

namespace zarvo {
namespace {

using test::TFbTestDatabase;

// Runs a statement with no result set through a throwaway query; server errors surface from
// ExecSQL as EFirebird.
void Exec(TFbConnection& c, const std::string& sql) {
  TFbQuery q(c);
  q.SetSQL(sql);
  q.ExecSQL();
}

class FirebirdLayer : public ::testing::Test {
 protected:
  // Each test gets its own database; SetUp connects FConn to it and builds table T with three
  // rows.
  TFbTestDatabase FDb;
  TFbConnection FConn;
  void SetUp() override {
    FDb.Connect(FConn);
    // One column per kind the conversions cover: scaled numerics of 2, 4 and 6 decimals, bigint,
    // double, date, timestamp, text blob, smallint and boolean.
    Exec(FConn,
         "create table T (ID integer not null primary key, NOME varchar(20), COD char(5), "
         "VAL numeric(15,2), QTD numeric(15,4), FINO numeric(18,6), GRANDE bigint, PRECO double precision, "
         "DIA date, MOMENTO timestamp, TEXTO blob sub_type text, PEQ smallint, FLAG boolean)");
    // Row 1 fills every column, and its text blob holds a line feed built with ascii_char(10).
    Exec(FConn,
         "insert into T values (1, 'Pão de queijo', 'ab', 10.50, 2.5000, 1.000050, 4294967301, 2.5, "
         "'2026-03-04', '2026-03-04 05:06:07', 'linha 1' || ascii_char(10) || 'CONTRATO=0123/15', -7, true)");
    // Rows 2 and 3 leave most columns null; row 3's NOME '12A' is the value that cannot become an
    // integer.
    Exec(FConn, "insert into T (ID, NOME, VAL, FINO) values (2, null, -0.01, 1.000150)");
    Exec(FConn, "insert into T (ID, NOME, VAL) values (3, '12A', 0)");
  }
};

TEST_F(FirebirdLayer, FieldsConvertAsTheQueryComponentDoes) {
  TFbQuery q(FConn);
  q.SetSQL("select * from T order by ID");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("nome").AsString(), "Pão de queijo");
  EXPECT_EQ(q.FieldByName("COD").AsString(), "ab   ");  // CHAR keeps its padding, not the UTF-8 slack
  EXPECT_EQ(q.FieldByName("VAL").AsString(), "10.50");
  // AsCurrency gives an integer scaled by 10000: 10.50 becomes 105000 and 2.5 becomes 25000.
  EXPECT_EQ(q.FieldByName("VAL").AsCurrency(), 105000);
  EXPECT_EQ(q.FieldByName("QTD").AsCurrency(), 25000);
  EXPECT_EQ(q.FieldByName("FINO").AsCurrency(), 10000);  // 1.00005: half to even
  EXPECT_EQ(q.FieldByName("GRANDE").AsInteger(), 5);     // low 32 bits
  // AsCurrency keeps the whole value: 4294967301 times 10000 gives 42949673010000, unlike
  // AsInteger.
  EXPECT_EQ(q.FieldByName("GRANDE").AsCurrency(), 42949673010000);
  EXPECT_EQ(q.FieldByName("PRECO").AsCurrency(), 25000);
  EXPECT_DOUBLE_EQ(q.FieldByName("PRECO").AsFloat(), 2.5);
  EXPECT_EQ(q.FieldByName("DIA").AsDateTime(), (TFbDateTime{2026, 3, 4, 0, 0, 0}));
  // Dates read as day/month/year text, and timestamps add hours, minutes and seconds.
  EXPECT_EQ(q.FieldByName("DIA").AsString(), "04/03/2026");
  EXPECT_EQ(q.FieldByName("MOMENTO").AsString(), "04/03/2026 05:06:07");
  EXPECT_EQ(q.FieldByName("TEXTO").AsString(), "linha 1\nCONTRATO=0123/15");
  EXPECT_EQ(q.FieldByName("PEQ").AsInteger(), -7);
  // A boolean true reads as integer 1.
  EXPECT_EQ(q.FieldByName("FLAG").AsInteger(), 1);
  // An unknown column name throws rather than giving a null field.
  EXPECT_THROW(q.FieldByName("NOPE"), EFirebird);

  q.Next();
  // A null field reads as empty text and as integer 0.
  EXPECT_TRUE(q.FieldByName("NOME").IsNull());
  EXPECT_EQ(q.FieldByName("NOME").AsString(), "");
  EXPECT_EQ(q.FieldByName("GRANDE").AsInteger(), 0);
  // -0.01 becomes -100 on the same scale of 10000.
  EXPECT_EQ(q.FieldByName("VAL").AsCurrency(), -100);
  EXPECT_EQ(q.FieldByName("FINO").AsCurrency(), 10002);  // 1.00015: half to even

  q.Next();
  EXPECT_THROW(q.FieldByName("NOME").AsInteger(), EFirebird);  // '12A'
  q.Next();
  EXPECT_TRUE(q.Eof());
}

TEST_F(FirebirdLayer, RecordCountWalksToTheEndAndKeepsThePosition) {
  TFbQuery q(FConn);
  q.SetSQL("select ID from T order by ID");
  q.Open();
  q.Next();
  // Counting from row 2 still reports all three rows and leaves the cursor on row 2.
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 2);
  q.Next();
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 3);
  q.Next();
  EXPECT_TRUE(q.Eof());
  // Counting again at Eof still gives 3.
  EXPECT_EQ(q.RecordCount(), 3);

  // New SQL and a new Open replace the result; an empty one is at Eof at once with a count of 0.
  q.SetSQL("select ID from T where ID < 0");
  q.Open();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.RecordCount(), 0);
}

TEST_F(FirebirdLayer, NullConstantsGroupedAndTrailingSemicolonAreAccepted) {
  TFbQuery q(FConn);
  // group by 1 groups on the null constant, so all three rows fall in one group; the trailing
  // semicolon is accepted.
  q.SetSQL("select null as NADA, count(*) as N from T group by 1;");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_TRUE(q.FieldByName("NADA").IsNull());
  EXPECT_EQ(q.FieldByName("NADA").AsInteger(), 0);
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 3);
}

TEST_F(FirebirdLayer, NamedParametersAreBoundAndCommittedOnTheirOwn) {
  TFbQuery upd(FConn);
  upd.SetSQL("update T set PEQ = :VALOR where ID = :ID and NOME <> ':NAO'");
  // Named parameters become "?" in the text sent to the server, while ':NAO' inside a string
  // literal is left alone.
  EXPECT_EQ(upd.ServerSQL(), "update T set PEQ = ? where ID = ? and NOME <> ':NAO'");
  // Names match without regard to case: "valor" binds :VALOR.
  upd.SetParam("valor", 42);
  upd.SetParam("ID", 3);
  upd.ExecSQL();

  // A second connection sees the new value, so ExecSQL committed it without any call on FConn.
  TFbConnection other;
  FDb.Connect(other);
  TFbQuery q(other);
  q.SetSQL("select PEQ from T where ID = 3");
  q.Open();
  EXPECT_EQ(q.FieldByName("PEQ").AsInteger(), 42);

  upd.SetSQL("update T set PEQ = :V where ID = 1");
  // A parameter with no value makes ExecSQL throw.
  EXPECT_THROW(upd.ExecSQL(), EFirebird);  // no value given
}

TEST_F(FirebirdLayer, ErrorsCarryTheServerMessageAndNeverThePassword) {
  TFbQuery q(FConn);
  q.SetSQL("select * from NO_SUCH_TABLE");
  try {
    q.Open();
    FAIL();
  } catch (const EFirebird& e) {
    EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
  }
  // A failed Open leaves the query inactive.
  EXPECT_FALSE(q.Active());

  // Three failing opens: a wrong password, a path with no file, and loopback port 3059, where the
  // test expects no server.
  static const struct {
    const char* Name;
    std::string Location, Password;
  } cases[] = {
      {"wrong password", FDb.Location(), "wrong-pass"},
      {"missing file", test::FbServer() + ":/nonexistent/X.FDB", test::FbPassword()},
      {"closed port", "127.0.0.1/3059:" + FDb.Path().string(), test::FbPassword()},
  };
  for (const auto& c : cases) {
    TFbConnection conn;
    test::ComoSysdba(conn, c.Location, c.Password);
    try {
      conn.Open();
      ADD_FAILURE() << c.Name;
    } catch (const EFirebird& e) {
      std::string msg = e.what();
      EXPECT_FALSE(msg.empty()) << c.Name;
      // The error text must never contain the password that was tried.
      EXPECT_EQ(msg.find(c.Password), std::string::npos) << c.Name << ": " << msg;
    }
    EXPECT_FALSE(conn.Connected());
  }
}

TEST_F(FirebirdLayer, OpeningOnAClosedConnectionConnectsAgainAndClosingItClosesQueries) {
  TFbQuery q(FConn);
  q.SetSQL("select ID from T");
  q.Open();
  // Closing the connection deactivates its open queries, and a later Open connects it again.
  FConn.Close();
  EXPECT_FALSE(q.Active());
  q.Open();
  EXPECT_TRUE(FConn.Connected());
  EXPECT_FALSE(q.Eof());
}

TEST_F(FirebirdLayer, BackupRestoresIntoAWorkingDatabaseWithTheSameRows) {
  FConn.Close();
  test::TFbScratchFile fbk("TEST.FBK");
  test::TFbScratchFile restored("RESTORED.FDB");
  TFbServices svc(test::FbServer(), "SYSDBA", test::FbPassword());
  int lines = 0;
  // The callback is called once per verbose output line.
  svc.Backup(FDb.Path().string(), fbk.Path().string(), {}, [&](const std::string&) { ++lines; });
  EXPECT_GT(lines, 10);  // verbose output arrives line by line
  ASSERT_TRUE(std::filesystem::exists(fbk.Path()));
  EXPECT_GT(std::filesystem::file_size(fbk.Path()), 0u);

  svc.Restore(fbk.Path().string(), restored.Path().string(), {});
  svc.Restore(fbk.Path().string(), restored.Path().string(), {});  // replace over an existing one
  TFbConnection c;
  test::ComoSysdba(c, restored.Location());
  TFbQuery q(c);
  q.SetSQL("select count(*) as N, sum(VAL) as S from T");
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 3);
  // VAL sums 10.50, -0.01 and 0 to 10.49, which is 104900 on the currency scale.
  EXPECT_EQ(q.FieldByName("S").AsCurrency(), 104900);
}

TEST(FirebirdServices, FailuresRaiseWithTheServerMessage) {
  TFbServices svc(test::FbServer(), "SYSDBA", test::FbPassword());
  test::TFbScratchFile fbk("NONE.FBK");
  try {
    // The message must name the missing database, and no backup file may be left behind.
    svc.Backup((test::FirebirdDataDir() / "NO_SUCH.FDB").string(), fbk.Path().string(), {});
    FAIL() << "backup of a missing database succeeded";
  } catch (const EFirebird& e) {
    EXPECT_NE(std::string(e.what()).find("NO_SUCH.FDB"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(fbk.Path()));

  test::TFbScratchFile junk("JUNK.FBK");
  // 4096 bytes of 'x' are not a backup, so Restore must throw.
  test::WriteBytes(junk.Path(), std::string(4096, 'x'));
  test::TFbScratchFile target("TARGET.FDB");
  EXPECT_THROW(svc.Restore(junk.Path().string(), target.Path().string(), {}), EFirebird);

  // A wrong password makes the constructor throw, before any backup or restore is asked for.
  EXPECT_THROW(TFbServices(test::FbServer(), "SYSDBA", "wrong-pass"), EFirebird);
}

}  // namespace
}  // namespace zarvo
