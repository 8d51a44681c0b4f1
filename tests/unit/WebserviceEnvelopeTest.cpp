/*
 * Tests the SOAP client against an in-process fake web service. Each test queues answers on the
 * fake, calls the generated servicowebSoap interface or its generic Invoke, and then inspects the
 * requests the fake recorded. TPosted parses a recorded body and finds the operation element
 * inside the envelope's Body, so tests can check element order, names and text. The fixture's
 * Service builds a client for a given contract aimed at the fake's host. OnlyRequest insists that
 * exactly one request was recorded, so tests that reuse the fake call ClearRequests first.
 * Failures are checked by the exception type the client raises and by words in its message.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "common/Base64.h"
#include "support/FakeWebService.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "webservice/ServicoWeb.h"
#include "webservice/WsRecords.h"

namespace zarvo {
namespace {

using test::TFakeAnswer;
using test::TFakeRequest;
using test::TFakeWebService;

// Drops any namespace prefix, so "soap:Body" gives "Body"; a name without a colon comes back
// unchanged.
std::string_view Local(const char* q) {
  std::string_view n(q);
  auto c = n.find(':');
  return c == std::string_view::npos ? n : n.substr(c + 1);
}

// The operation element of a posted envelope.
struct TPosted {
  // Owns the parsed tree, and Op is a handle into it, so Op is only valid while this object lives.
  pugi::xml_document Doc;
  // Stays a null node when the body does not parse or has no Body child; pugixml answers lookups
  // on null nodes with null nodes and empty text, so later checks fail on their values instead of
  // crashing.
  pugi::xml_node Op;
  // Body is matched by local name so that either SOAP version's envelope prefix works; if there
  // are several Body children, the last one wins.
  explicit TPosted(const std::string& body) {
    EXPECT_TRUE(Doc.load_string(body.c_str())) << body;
    pugi::xml_node env = Doc.document_element();
    for (auto b = env.first_child(); b; b = b.next_sibling())
      if (Local(b.name()) == "Body") Op = b.first_child();
  }
  // Joins the operation's direct child element names with commas in document order, for example
  // "contrato,ipfilial,codfilial"; an operation with no children gives an empty string.
  std::string ChildNames() const {
    std::string s;
    for (auto c = Op.first_child(); c; c = c.next_sibling()) s += (s.empty() ? "" : ",") + std::string(c.name());
    return s;
  }
  // Text of the first child with exactly that name, or an empty string when there is no such
  // child.
  std::string Text(const char* child) const { return Op.child(child).text().get(); }
};

// gtest builds a new fixture for each test, so queued answers and recorded requests never carry
// over from one test to the next.
class WebserviceEnvelope : public ::testing::Test {
 protected:
  TFakeWebService Fake;

  // Passing false skips fetching the service description, and the empty address leaves the
  // endpoint to the client; the tests expect that endpoint at /servicoweb.asmx on the fake's host.
  // The default contract posts SOAP 1.1.
  std::shared_ptr<servicowebSoap> Service(const TWsContract& decl = DeclaracaoServico()) {
    return GetservicowebSoap(false, "", decl, Fake.Host());
  }
  // Records a failure when the count is not one, but still returns the last request, or an empty
  // one, so the rest of the test keeps running.
  TFakeRequest OnlyRequest() {
    auto r = Fake.Requests();
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? TFakeRequest() : r.back();
  }
  // The namespace the operations must declare, which is also the prefix of every SOAP action.
  std::string Ns() const { return "http://" + Fake.Host(); }
};

TEST_F(WebserviceEnvelope, ZarvoIPGoesAsSoap12) {
  Fake.Answer("ZarvoIP", TFakeAnswer::Result("0"));
  EXPECT_EQ(Service(DeclaracaoIP())->ZarvoIP("12342015", "200.1.2.3", 1), 0);
  TFakeRequest r = OnlyRequest();
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Path, "/servicoweb.asmx");
  EXPECT_EQ(r.SoapVersion, 12);
  // SOAP 1.2 carries the action as a Content-Type parameter, and no SOAPAction header may be sent.
  EXPECT_EQ(r.Header("Content-Type"), "application/soap+xml; charset=utf-8; action=\"" + Ns() + "/ZarvoIP\"");
  EXPECT_EQ(r.Header("SOAPAction"), "");
  TPosted p(r.Body);
  EXPECT_STREQ(p.Op.name(), "ZarvoIP");
  // The operation element declares the service namespace as its default xmlns, which is why its
  // children are looked up by plain names.
  EXPECT_EQ(std::string(p.Op.attribute("xmlns").value()), Ns());
  EXPECT_EQ(p.ChildNames(), "contrato,ipfilial,codfilial");
  EXPECT_EQ(p.Text("ipfilial"), "200.1.2.3");
  EXPECT_EQ(p.Text("codfilial"), "1");
  // An rfind at position 0 is a prefix test: the body must begin with the XML declaration.
  EXPECT_EQ(r.Body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
}

TEST_F(WebserviceEnvelope, BackupReportGoesAsSoap11WithSoapAction) {
  Fake.Answer("SetZarvoBackupEnvioZipSistema", TFakeAnswer::Result("1"));
  // These fields must come out as the xsd:dateTime text 2024-03-05T14:30:07Z checked at DataEnvio.
  TXSDateTime when{2024, 3, 5, 14, 30, 7, 0, 0};
  EXPECT_EQ(Service()->SetZarvoBackupEnvioZipSistema("12342015", 2, 123456, "10.0.0.5|loja", when, 7), 1);
  TFakeRequest r = OnlyRequest();
  EXPECT_EQ(r.SoapVersion, 11);
  EXPECT_EQ(r.Header("Content-Type"), "text/xml; charset=utf-8");
  // SOAP 1.1 sends the action as its own quoted header instead.
  EXPECT_EQ(r.Header("SOAPAction"), "\"" + Ns() + "/SetZarvoBackupEnvioZipSistema\"");
  TPosted p(r.Body);
  EXPECT_EQ(p.ChildNames(), "Contrato,Filial,TamanhoZip,Origem,DataEnvio,Sistema");
  EXPECT_EQ(p.Text("DataEnvio"), "2024-03-05T14:30:07Z");
  EXPECT_EQ(p.Text("Origem"), "10.0.0.5|loja");
  EXPECT_EQ(p.Text("TamanhoZip"), "123456");
}

// Every operation that can be called sends its parameters as elements in table order, named
// as on the wire, and its answer is read by its result type.
TEST_F(WebserviceEnvelope, EveryCallableOperationFollowsTheTable) {
  const TWsContract& decl = DeclaracaoServico();
  auto service = Service();
  // Only these two operations get specific answers. Every other callable operation must read the
  // fake's default answer as 0 for an int, "0" for a text, an empty array or a record of the
  // declared type.
  Fake.Answer("GetXmlNfe", TFakeAnswer::Result(Base64Encode("<nfe/>")));
  Fake.Answer("SetDataHoraMalote", TFakeAnswer::Result("true"));
  int called = 0;
  for (const TWsOperation& op : decl.Operations) {
    // A non-empty reason means the client would refuse the operation, so it is left out of the
    // sweep.
    if (!decl.WhyNotCallable(op).empty()) continue;
    std::vector<TWsValue> args;
    for (const TWsParam& p : op.Params) {
      // Builds one placeholder value for each declared parameter of a known kind.
      switch (p.Type.Kind) {
        case TWsKind::String:
          args.push_back(TWsValue::Text("t"));
          break;
        case TWsKind::Short:
        case TWsKind::Int:
          args.push_back(TWsValue::Integer(5));
          break;
        case TWsKind::Double:
          args.push_back(TWsValue::Double(1.5));
          break;
        case TWsKind::Boolean:
          args.push_back(TWsValue::Boolean(true));
          break;
        case TWsKind::DateTime:
          args.push_back(TWsValue::DateTime({2024, 1, 2, 3, 4, 5, 0, {}}));
          break;
        case TWsKind::Base64Binary:
          args.push_back(TWsValue::Bytes("abc"));
          break;
        case TWsKind::Record:
          // A record with only a codigo field set.
          args.push_back(TWsValue::Record(p.Type.Name, {{"codigo", TWsValue::Integer(1)}}));
          break;
        case TWsKind::Array:
          // An array holding one record of the item type with no fields set.
          args.push_back(TWsValue::Array({TWsValue::Record(p.Type.ItemType)}));
          break;
        case TWsKind::None:
          break;
      }
    }
    // Cleared for each operation so that OnlyRequest sees only this call's request.
    Fake.ClearRequests();
    TWsValue result;
    ASSERT_NO_THROW(result = service->Invoke(op.Name, args)) << op.Name;
    TFakeRequest r = OnlyRequest();
    EXPECT_EQ(r.Operation, op.Name);
    EXPECT_EQ(r.Header("SOAPAction"), "\"" + Ns() + "/" + op.Name + "\"") << op.Name;
    TPosted posted(r.Body);
    std::string names;
    // The expected names come from the table's wire names, in declaration order.
    for (const auto& p : op.Params) names += (names.empty() ? "" : ",") + p.WireName;
    EXPECT_EQ(posted.ChildNames(), names) << op.Name;
    switch (op.Result.Kind) {
      case TWsKind::Int:
        EXPECT_EQ(result.AsInteger(), 0) << op.Name;
        break;
      case TWsKind::String:
        EXPECT_EQ(result.AsText(), "0") << op.Name;
        break;
      case TWsKind::Boolean:
        EXPECT_TRUE(result.AsBoolean()) << op.Name;
        break;
      case TWsKind::Base64Binary:
        EXPECT_EQ(result.AsText(), "<nfe/>") << op.Name;
        break;
      case TWsKind::Array:
        EXPECT_TRUE(result.Items().empty()) << op.Name;
        break;
      case TWsKind::Record:
        EXPECT_EQ(result.TypeName(), op.Result.Name) << op.Name;
        break;
      // Operations with no result, or with a result kind not listed above, must give a null value.
      default:
        EXPECT_TRUE(result.IsNull()) << op.Name;
    }
    ++called;
  }
  // Stops the sweep from passing vacuously when most operations are skipped.
  EXPECT_GT(called, 60);
}

TEST_F(WebserviceEnvelope, RenamedParametersTravelUnderTheirWireNames) {
  auto service = Service();
  // Nine positional arguments: the seventh, /backup, must appear under the element Local, and no
  // element named Local_ may exist.
  service->Invoke("SetZarvoBackupValidacao",
                  {TWsValue::Text("12342015"), TWsValue::Integer(1), TWsValue::Integer(0), TWsValue::Text(""),
                   TWsValue::Text("/srv/dados/x.fdb"), TWsValue::Text("2.5"), TWsValue::Text("/backup"),
                   TWsValue::DateTime({2024, 3, 5, 1, 2, 3, 0, {}}), TWsValue::Integer(99)});
  // Building the string with an explicit size keeps the embedded NUL, and the base64 text must
  // decode back to all three bytes.
  service->Invoke("SetXmlNfe", {TWsValue::Bytes(std::string("\0\1\2", 3)), TWsValue::Text("chave")});
  auto r = Fake.Requests();
  ASSERT_EQ(r.size(), 2u);
  TPosted validacao(r[0].Body);
  EXPECT_EQ(validacao.Text("Local"), "/backup");
  EXPECT_TRUE(validacao.Op.child("Local_").empty());
  TPosted nfe(r[1].Body);
  EXPECT_EQ(nfe.ChildNames(), "Byte,Chave");
  EXPECT_EQ(Base64Decode(nfe.Text("Byte")), std::string("\0\1\2", 3));
}

TEST_F(WebserviceEnvelope, GetCobrancaReadsItemsNamedCobrancaZarvo) {
  // Of the three result elements, only the two named CobrancaZarvo become items, in order; nested
  // elements such as Sacado/Nome are read as nested records.
  Fake.Answer("GetCobranca", TFakeAnswer::ResultXml(
                                 "<CobrancaZarvo><Valor>10.5</Valor><Sacado><Nome>Ana</Nome></Sacado></CobrancaZarvo>"
                                 "<Outro><Valor>1</Valor></Outro>"
                                 "<CobrancaZarvo><Valor>2</Valor></CobrancaZarvo>"));
  TWsValue r = Service()->Invoke("GetCobranca", {TWsValue::Text("12342015")});
  ASSERT_EQ(r.Items().size(), 2u);
  EXPECT_EQ(r.Items()[0].TypeName(), "CobrancaZarvo");
  EXPECT_EQ(r.Items()[0].Field("Valor")->AsText(), "10.5");
  EXPECT_EQ(r.Items()[0].Field("Sacado")->Field("Nome")->AsText(), "Ana");
  EXPECT_EQ(r.Items()[1].Field("Valor")->AsText(), "2");
}

TEST_F(WebserviceEnvelope, MissingGetIPResultIsAllowedMissingSetIPResultIsNot) {
  Fake.Answer("GetIP", TFakeAnswer::NoResult());
  Fake.Answer("SetIP", TFakeAnswer::NoResult());
  auto service = Service();
  // A missing GetIPResult yields an empty text, not an error.
  EXPECT_EQ(service->GetIP("12342015", 1), "");
  try {
    // SetIP must throw EWebServiceAnswer with the missing element's name in the message; returning
    // normally reaches FAIL.
    service->SetIP("12342015", "200.1.2.3", 1, 0, "x");
    FAIL() << "no error";
  } catch (const EWebServiceAnswer& e) {
    EXPECT_NE(std::string(e.what()).find("SetIPResult"), std::string::npos) << e.what();
  }
  // A new answer replaces the queued one for the same operation, and the same service object picks
  // it up.
  Fake.Answer("GetIP", TFakeAnswer::Result("200.1.2.3"));
  EXPECT_EQ(service->GetIP("12342015", 1), "200.1.2.3");
}

TEST_F(WebserviceEnvelope, FaultStringReachesTheCaller) {
  // The XML-special and non-ASCII characters prove that what() gives the unescaped, decoded fault
  // text.
  const std::string fault = "Contrato inválido: <12342015> & outros";
  static const struct {
    const TWsContract& Decl;
    int Version;
  } cases[] = {{DeclaracaoServico(), 11}, {DeclaracaoIP(), 12}};
  for (const auto& c : cases) {
    // Queued again each round; under both SOAP versions the fault must surface as ESoapFault with
    // a non-empty fault code.
    Fake.Answer("ZarvoIP", TFakeAnswer::Fault(fault));
    try {
      Service(c.Decl)->ZarvoIP("12342015", "200.1.2.3", 1);
      FAIL() << "no error, SOAP " << c.Version;
    } catch (const ESoapFault& e) {
      EXPECT_EQ(std::string(e.what()), fault) << c.Version;
      EXPECT_FALSE(e.FaultCode.empty()) << c.Version;
    }
    // Confirms that each contract really posted the version under test.
    EXPECT_EQ(Fake.Requests().back().SoapVersion, c.Version);
  }
}

TEST_F(WebserviceEnvelope, BadAnswersRaiseSayingWhich) {
  // Deep enough to overflow a recursive reader's stack.
  std::string deep;
  // One million nested elements, 7,000,000 bytes in all with the closing tags.
  for (int i = 0; i < 1000000; ++i) deep += "<a>";
  for (int i = 0; i < 1000000; ++i) deep += "</a>";
  const struct {
    const char* Name;
    TFakeAnswer Answer;
    const char* Op;
    const char* Kind;
    const char* Says;
  } cases[] = {
      {"http error", TFakeAnswer::HttpError(503, "<html>down</html>"), "SetIP", "http", "HTTP error 503"},
      {"not xml", TFakeAnswer::Raw("Server Error"), "SetIP", "answer", "not XML"},
      {"empty body", TFakeAnswer::Raw(""), "GetIP", "answer", "not XML"},
      {"not soap", TFakeAnswer::Raw("<html><body/></html>"), "SetIP", "answer", "not a SOAP envelope"},
      {"other response",
       TFakeAnswer::Raw("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                        "<GetIPResponse/></s:Body></s:Envelope>"),
       "SetIP", "answer", "has no SetIPResponse"},
      {"not an int", TFakeAnswer::ResultXml("12abc"), "SetIP", "answer", "not a valid int"},
      {"too big for an int", TFakeAnswer::Result("2147483648"), "SetIP", "answer", "not a valid int"},
      {"bad base64", TFakeAnswer::Result("***"), "GetXmlNfe", "answer", "not valid base64"},
      {"nested too deeply", TFakeAnswer::ResultXml("<CobrancaZarvo>" + deep + "</CobrancaZarvo>"), "GetCobranca",
       "answer", "nested too deeply"},
      {"entity", TFakeAnswer::ResultXml("&undefined;"), "SetIP", "answer", "not a valid int"},
  };
  auto service = Service();
  for (const auto& c : cases) {
    // Each case replaces the answer for its operation, so a later SetIP case never sees an earlier
    // answer.
    Fake.Answer(c.Op, c.Answer);
    std::vector<TWsValue> args;
    // Arguments come from the declaration: "x" for string parameters and 1 for all others. The
    // call therefore gets past argument checks and can only fail on the answer.
    for (const auto& p : DeclaracaoServico().Find(c.Op)->Params)
      args.push_back(p.Type.Kind == TWsKind::String ? TWsValue::Text("x") : TWsValue::Integer(1));
    try {
      service->Invoke(c.Op, args);
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EWebServiceHttpStatus& e) {
      EXPECT_STREQ(c.Kind, "http") << c.Name;
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << c.Name << ": " << e.what();
    } catch (const EWebServiceAnswer& e) {
      EXPECT_STREQ(c.Kind, "answer") << c.Name;
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << c.Name << ": " << e.what();
    }
  }
}

TEST_F(WebserviceEnvelope, HugeAnswerIsATransportErrorNotACrash) {
  // An answer 1024 bytes past the client's limit must be refused as a transport error.
  Fake.Answer("GetIP", TFakeAnswer::Result(std::string(TSoapClient::kMaxAnswerBytes + 1024, 'x')));
  EXPECT_THROW(Service()->GetIP("1", 1), EWebServiceTransport);
}

TEST_F(WebserviceEnvelope, TimeOutRaises) {
  // The answer is held back 20 seconds while all three limits are 1000, so the call has to end in
  // a transport error before the answer comes.
  Fake.Answer("ZarvoIP", TFakeAnswer::Result("0").After(std::chrono::seconds(20)));
  auto client = std::make_shared<TSoapClient>(DeclaracaoIP(), Fake.Host());
  client->SetTimeouts({1000, 1000, 1000});
  auto service = GetservicowebSoap(false, "", client);
  EXPECT_THROW(service->ZarvoIP("12342015", "200.1.2.3", 1), EWebServiceTransport);
}

TEST_F(WebserviceEnvelope, NoServerIsATransportError) {
  std::string host;
  {
    // A fake built and destroyed inside this scope leaves a host where nothing answers any more.
    TFakeWebService gone;
    host = gone.Host();
  }
  auto service = GetservicowebSoap(false, "", DeclaracaoIP(), host);
  try {
    service->ZarvoIP("1", "2", 1);
    FAIL() << "no error";
  } catch (const EWebServiceTransport& e) {
    EXPECT_NE(std::string(e.what()).find("transport error"), std::string::npos) << e.what();
  }
}

TEST_F(WebserviceEnvelope, TimeOutsMapToTheTransport) {
  // Only the option mapping is inspected here, so the host "h" is never contacted.
  TSoapClient client(DeclaracaoServico(), "h");
  THttpOptions d = client.HttpOptions();
  // Before SetTimeouts is called, the connect and no-progress limits use the class defaults.
  EXPECT_EQ(d.ConnectTimeout.count(), TSoapClient::kDefaultConnectTimeout);
  EXPECT_EQ(d.LowSpeedTime.count(), TSoapClient::kDefaultSendReceiveTimeout);
  // With three values, the same numbers reach ConnectTimeout and LowSpeedTime unchanged.
  client.SetTimeouts({6000000, 6000000, 6000000});
  THttpOptions m = client.HttpOptions();
  EXPECT_EQ(m.ConnectTimeout.count(), 6000000);
  EXPECT_EQ(m.LowSpeedTime.count(), 6000000);
  // And a deadline for the whole call, however its bytes trickle.
  EXPECT_EQ(m.Timeout.count(), TSoapClient::kDefaultDeadline);
  // A fourth value replaces the deadline, which the three-value form above left at
  // kDefaultDeadline.
  client.SetTimeouts({0, 0, 0, 90000});
  EXPECT_EQ(client.HttpOptions().Timeout.count(), 90000);
}

TEST_F(WebserviceEnvelope, TheDeadlineEndsACallTheNoProgressLimitWouldLetWait) {
  Fake.Answer("ZarvoIP", TFakeAnswer::Result("0").After(std::chrono::seconds(20)));
  auto client = std::make_shared<TSoapClient>(DeclaracaoIP(), Fake.Host());
  // Connect 1000, no-progress limits 60000 and a deadline of 1500. Only the deadline can end the
  // call before the fake's 20-second delay, and the elapsed-time check shows it did, in well under
  // 10 seconds.
  client->SetTimeouts({1000, 60000, 60000, 1500});
  auto service = GetservicowebSoap(false, "", client);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(service->ZarvoIP("12342015", "200.1.2.3", 1), EWebServiceTransport);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST_F(WebserviceEnvelope, RefusedCallsSendNothing) {
  static const struct {
    const TWsContract& Decl;
    const char* Op;
    std::vector<TWsValue> Args;
    const char* Says;
  } cases[] = {
      {DeclaracaoServico(), "SetCobranca", {TWsValue::Array({})}, "CobrancaZarvo"},
      {DeclaracaoServico(), "NoSuchOperation", {}, "not in the ZarvoBackupService declaration"},
      {DeclaracaoIP(), "SetZarvoMaloteBusinessByte", {TWsValue::Bytes("x")}, "not in the ZarvoIPService declaration"},
      {DeclaracaoServico(), "GetIP", {TWsValue::Text("1")}, "takes 2 arguments"},
      {DeclaracaoServico(), "GetIP", {TWsValue::Text("1"), TWsValue::Integer(40000)}, "range of short"},
      {DeclaracaoServico(), "GetIP", {TWsValue::Integer(1), TWsValue::Integer(1)}, "a text is expected"},
      {DeclaracaoServico(),
       "SetIP",
       {TWsValue::Text("1"), TWsValue::Text("2"), TWsValue(), TWsValue::Integer(1), TWsValue::Text("")},
       "a value is required"},
      {DeclaracaoServico(), "SetZarvoBackup", {TWsValue::Record("AzureEstacaoLog")}, "AzureZarvoBackup is expected"},
  };
  // Each case must be refused with an EWebServiceCall that names the problem; for example, 40000
  // is outside the range of a short.
  for (const auto& c : cases) {
    try {
      Service(c.Decl)->Invoke(c.Op, c.Args);
      ADD_FAILURE() << c.Op << ": no error";
    } catch (const EWebServiceCall& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << c.Op << ": " << e.what();
    }
  }
  // Checked after all the cases: none of the refused calls reached the wire.
  EXPECT_TRUE(Fake.Requests().empty());
  // An empty host is refused when the client is built.
  EXPECT_THROW(TSoapClient(DeclaracaoServico(), ""), EWebServiceCall);
}

TEST_F(WebserviceEnvelope, TextIsEscapedAndArrivesIntact) {
  // Markup characters, accented text, line breaks and tabs, a CDATA terminator and a four-byte
  // UTF-8 character; each must parse back to the same bytes.
  const std::string texts[] = {"a<b>&c\"d'e", "ação ç ã", "linha1\r\nlinha2\ttab", "]]>", "emoji 😀"};
  auto service = Service();
  for (const auto& t : texts) {
    Fake.ClearRequests();
    service->GetIP(t, 1);
    TPosted p(OnlyRequest().Body);
    EXPECT_EQ(p.Text("contrato"), t);
  }
  // Control characters XML 1.0 forbids even as references become U+FFFD, so the envelope stays
  // one the service accepts.
  Fake.ClearRequests();
  // Splitting the literal keeps each hex escape from absorbing the letter after it.
  service->GetIP(std::string("a\x01"
                             "b\x1F"),
                 1);
  std::string body = OnlyRequest().Body;
  // No character reference may appear, and each forbidden byte arrives as EF BF BD, the UTF-8 form
  // of U+FFFD.
  EXPECT_EQ(body.find("&#x"), std::string::npos);
  EXPECT_EQ(TPosted(body).Text("contrato"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST_F(WebserviceEnvelope, MaloteBytesTravelAsBase64) {
  Fake.Answer("SetZarvoMaloteBusinessByte", TFakeAnswer::Result("0 - Recebido"));
  TByteDynArray zip;
  // 5000 bytes; i * 7 wraps at 256, and since 7 is odd it cycles through every byte value.
  for (int i = 0; i < 5000; ++i) zip.push_back(static_cast<uint8_t>(i * 7));
  auto client = std::make_shared<TSoapClient>(DeclaracaoServico(), Fake.Host());
  client->SetTimeouts({6000000, 6000000, 6000000});
  EXPECT_EQ(GetservicowebSoap(false, "", client)->SetZarvoMaloteBusinessByte(zip), "0 - Recebido");
  TPosted p(OnlyRequest().Body);
  EXPECT_EQ(p.ChildNames(), "maloteByte");
  // The single maloteByte element must decode back to the exact input.
  EXPECT_EQ(Base64Decode(p.Text("maloteByte")), std::string(zip.begin(), zip.end()));
}

// The archive read from its file as the request goes: the same envelope as from memory, for
// lengths around the groups of three bytes and the reading chunk.
TEST_F(WebserviceEnvelope, MaloteBytesStreamedFromAFileMakeTheSameRequest) {
  auto client = std::make_shared<TSoapClient>(DeclaracaoServico(), Fake.Host());
  auto ws = GetservicowebSoap(false, "", client);
  test::TTempDir dir("zarvo-envelope");
  // Sizes 0 to 3 cover every remainder modulo three, 196607 to 196609 straddle 196608 = 3 × 65536,
  // and 600001 spans several such stretches.
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{196607}, size_t{196608}, size_t{196609}, size_t{600001}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 7);
    test::WriteBytes(dir / "m.zip", bytes);
    Fake.ClearRequests();
    // The same bytes are sent first from memory, then from the file; both calls must answer "0".
    EXPECT_EQ(ws->SetZarvoMaloteBusinessByte(TByteDynArray(bytes.begin(), bytes.end())), "0");
    EXPECT_EQ(ws->SetZarvoMaloteBusinessByte(dir / "m.zip"), "0");
    auto r = Fake.Requests();
    ASSERT_EQ(r.size(), 2u);
    // The streamed body must match the in-memory one byte for byte, and its Content-Length header
    // must state that same size.
    EXPECT_EQ(r[1].Body, r[0].Body);
    EXPECT_EQ(r[1].Header("Content-Length"), std::to_string(r[0].Body.size()));
  }
  // A missing file is refused as a call error.
  EXPECT_THROW(ws->SetZarvoMaloteBusinessByte(dir / "missing.zip"), EWebServiceCall);
}

TEST_F(WebserviceEnvelope, RecordArgumentsSendSpecifiedFieldsInOrder) {
  MaloteBusiness m;
  m.token = "tok";
  auto filial = std::make_shared<AzureFilial>();
  filial->codigo = 3;
  filial->contrato = "12342015";
  m.filial = filial;
  auto caixa = std::make_shared<CaixaConsultaOnLine>();
  caixa->credShop = 1.5;
  caixa->Erro = "";
  // listaCaixa holds one item with credShop and Erro set; listaVenda is assigned but empty.
  m.listaCaixa = ArrayOfCaixaConsultaOnLine2{caixa};
  m.listaVenda = ArrayOfVendaConsultaOnLine{};
  Service()->Invoke("SetZarvoMaloteBusiness", {ToWsValue(m)});
  TPosted p(OnlyRequest().Body);
  pugi::xml_node malote = p.Op.child("malote");
  std::string names;
  for (auto c = malote.first_child(); c; c = c.next_sibling()) names += std::string(c.name()) + ",";
  // Only assigned fields are sent; the empty listaVenda still appears as an element.
  EXPECT_EQ(names, "token,filial,listaCaixa,listaVenda,");
  EXPECT_STREQ(malote.child("filial").child("codigo").text().get(), "3");
  // apelido was never assigned, so filial carries no element of that name.
  EXPECT_TRUE(malote.child("filial").child("apelido").empty());
  pugi::xml_node item = malote.child("listaCaixa").child("CaixaConsultaOnLine");
  EXPECT_STREQ(item.first_child().name(), "credShop");
  EXPECT_STREQ(item.child("credShop").text().get(), "1.5");
  // Erro, assigned an empty text, is still sent, while Token, never assigned, is not.
  EXPECT_FALSE(item.child("Erro").empty());
  EXPECT_TRUE(item.child("Token").empty());
}

TEST_F(WebserviceEnvelope, DescriptionNamesTheAddress) {
  // The description lists two services. The client must take the port address from the one named
  // servicoweb, not from the first one listed.
  Fake.SetPage("/servicoweb.asmx",
               "<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
               "xmlns:soap12=\"http://schemas.xmlsoap.org/wsdl/soap12/\">"
               "<wsdl:service name=\"outro\"><wsdl:port name=\"servicowebSoap\">"
               "<soap12:address location=\"http://" +
                   Fake.Host() +
                   "/servicoweb.asmx?errado\"/></wsdl:port></wsdl:service>"
                   "<wsdl:service name=\"servicoweb\"><wsdl:port name=\"servicowebSoap\">"
                   "<soap12:address location=\"http://" +
                   Fake.Host() +
                   "/servicoweb.asmx?via=wsdl\"/></wsdl:port></wsdl:service>"
                   "</wsdl:definitions>",
               200, "text/xml");
  // With true, the client first GETs the description with the query WSDL, then posts to the
  // address the description names.
  auto service = GetservicowebSoap(true, "", DeclaracaoIP(), Fake.Host());
  EXPECT_EQ(service->ZarvoIP("1", "2", 1), 0);
  auto r = Fake.Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Method, "GET");
  EXPECT_EQ(r[0].Query, "WSDL");
  EXPECT_EQ(r[1].Query, "via=wsdl");

  // Without a description there is no interface.
  Fake.SetPage("/servicoweb.asmx", "<x/>", 200, "text/xml");
  // A page with no usable description makes construction itself throw.
  EXPECT_THROW(GetservicowebSoap(true, "", DeclaracaoIP(), Fake.Host()), EWebServiceAnswer);
}

TEST_F(WebserviceEnvelope, AnAddressGivenIsWhereCallsGo) {
  // An explicit address takes precedence over the host, and its query string reaches the fake.
  auto service =
      GetservicowebSoap(false, "http://" + Fake.Host() + "/servicoweb.asmx?dado=1", DeclaracaoIP(), Fake.Host());
  service->ZarvoIP("1", "2", 1);
  EXPECT_EQ(OnlyRequest().Query, "dado=1");
}

TEST_F(WebserviceEnvelope, FakeServesTheIPPage) {
  // Checks the fake itself: pages that were set are served as given, and any other path gets 404.
  Fake.SetPage("/BuscaIP.aspx", "<span id=\"LblIP\">200.1.2.3|</span>");
  THttpClient http;
  THttpRequest req;
  req.Url = "http://" + Fake.Host() + "/BuscaIP.aspx";
  THttpResponse resp = http.Send(req);
  EXPECT_EQ(resp.Status, 200);
  EXPECT_EQ(resp.Body, "<span id=\"LblIP\">200.1.2.3|</span>");
  req.Url = "http://" + Fake.Host() + "/Outra.aspx";
  EXPECT_EQ(http.Send(req).Status, 404);
}

}  // namespace
}  // namespace zarvo
