// Faults injected through the HTTP transport interface, without a socket of their own: the
// real store and the real emulator, with one chosen request answered by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud/AzureBlobClient.h"
#include "cloud/AzurePopulator.h"
#include "cloud/CloudOptions.h"
#include "cloud/S3Client.h"
#include "http/HttpClientPool.h"
#include "integration/CloudTestSupport.h"
#include "webservice/ServicoWeb.h"
#include "webservice/ServicoWebContract.h"

namespace zarvo {
namespace {

// Connections whose every request goes to the given transport (the address is never reached).
TAzureConnectionInfo ConexaoAzure(const std::shared_ptr<THttpTransport>& transport) {
  TAzureConnectionInfo conn;
  conn.AccountName = "conta";
  conn.AccountKey = "a2V5";
  conn.Endpoint = "http://127.0.0.1:9/conta";
  conn.Transport = transport;
  conn.Options = test::QuickRetries();
  return conn;
}
TAmazonConnectionInfo ConexaoS3(const std::shared_ptr<THttpTransport>& transport) {
  TAmazonConnectionInfo conn;
  conn.AccountName = "id";
  conn.AccountKey = "segredo";
  conn.Endpoint = "http://127.0.0.1:9";
  conn.Transport = transport;
  conn.Options = test::QuickRetries();
  return conn;
}

// The third piece's upload is answered 503; every other request reaches Azurite.
TEST(TransportFault, AServiceUnavailableOnTheThirdPieceLeavesOnlyThatPieceOut) {
  const TCloudOptions options = test::QuickRetries();
  test::TCloudTestSettings cfg;
  auto conn = cfg.Azure(options);
  auto real = std::make_shared<THttpClientPool>();
  std::atomic<int> refused{0};
  conn->Connection().Transport = std::make_shared<TCallbackTransport>([&](const THttpRequest& r) {
    if (r.Method == "PUT" && r.Url.find("piece.0003") != std::string::npos) {
      ++refused;
      THttpResponse busy;
      busy.Status = 503;
      busy.StatusMessage = "Service Unavailable";
      return busy;
    }
    return real->Send(r);
  });
  test::TLogRecorder log;
  TAzurePopulator store(static_cast<TAzureConnectionInfo&>(conn->Connection()));
  store.SetLogger(log.Logger());
  std::string container = test::UniqueName("tf");
  ASSERT_TRUE(store.CreateContainer(container));
  TCloudFilesRef files;
  store.SetPath(container, "", files);
  test::TTempDir dir("zarvo-transport");
  for (int i = 1; i <= 4; ++i) {
    std::string name = "piece.000" + std::to_string(i);
    test::WriteBytes(dir / name, std::string(1000 + i, 'p'));
    ASSERT_TRUE(store.UploadFile(TLocalFile::Create(name, (dir / name).string(), lftFile), ""));
  }
  test::WaitForTransfers(*conn);
  store.SetPath(container, "", files);
  EXPECT_TRUE(files->ContainsKey("piece.0001"));
  EXPECT_TRUE(files->ContainsKey("piece.0002"));
  EXPECT_FALSE(files->ContainsKey("piece.0003"));
  EXPECT_TRUE(files->ContainsKey("piece.0004"));
  // Tried as often as the retries allow, then the one error line.
  EXPECT_EQ(refused, options.Retry.Attempts);
  auto errors = log.Of(cltError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Service Unavailable"), std::string::npos) << errors[0];
  TCloudFile c = TCloudFile::Create(container, "", "", cftContainer, {});
  store.DeleteFile(c);
}

// A download whose body is cut leaves an existing file of that name as it was.
TEST(TransportFault, ADownloadCutOffLeavesTheExistingTargetAlone) {
  test::TCloudTestSettings cfg;
  auto conn = cfg.Azure(test::QuickRetries());
  conn->Connection().Transport = std::make_shared<TCallbackTransport>(
      [](const THttpRequest&) -> THttpResponse { throw EHttpTransport("Connection reset by peer"); });
  TAzureBlobClient client(static_cast<TAzureConnectionInfo&>(conn->Connection()));
  test::TTempDir dir("zarvo-transport");
  test::WriteBytes(dir / "target", "last week");
  TCloudResponseInfo info;
  EXPECT_THROW(client.GetBlob("c", "b", dir / "target", info), EHttpTransport);
  EXPECT_EQ(test::ReadBytes(dir / "target"), "last week");
}

// A download cut off after part of its body: the bytes that came went to a side file, never to
// the existing file, and every attempt's side file is gone before the next one and at the end.
TEST(TransportFault, ADownloadCutOffMidBodyLeavesTheExistingTargetAloneAndNoPartialFile) {
  const TCloudOptions options = test::QuickRetries();
  for (const char* store : {"azure", "s3"}) {
    SCOPED_TRACE(store);
    test::TTempDir dir("zarvo-transport");
    test::WriteBytes(dir / "target", "last week");
    auto names = [&] {
      std::vector<std::string> found;
      for (const auto& e : std::filesystem::directory_iterator(dir.Path())) found.push_back(e.path().filename());
      return found;
    };
    std::atomic<int> attempts{0};
    std::vector<std::vector<std::string>> seen;  // the folder as each attempt begins
    auto transport = std::make_shared<TCallbackTransport>([&](const THttpRequest& r) -> THttpResponse {
      ++attempts;
      seen.push_back(names());
      EXPECT_EQ(r.ResponseFile, dir / "target");
      THttpCutOff cut;
      cut.Begun.Status = 200;
      cut.Begun.StatusMessage = "OK";
      cut.Begun.Headers = {{"Content-Length", "4096"}};
      cut.Begun.Body = std::string(1000, 'n');
      cut.Error = "Connection reset by peer";
      throw cut;
    });
    TCloudResponseInfo info;
    std::string error;
    try {
      if (std::string(store) == "azure") {
        TAzureConnectionInfo conn = ConexaoAzure(transport);
        TAzureBlobClient(conn).GetBlob("c", "b", dir / "target", info);
      } else {
        TAmazonConnectionInfo conn = ConexaoS3(transport);
        TS3Client(conn).GetObject("b", "k", dir / "target", info);
      }
    } catch (const EHttpTransport& e) {
      error = e.what();
    }
    // The cut, not a failure to write the bytes that came before it.
    EXPECT_EQ(error, "Connection reset by peer");
    EXPECT_EQ(attempts, options.Retry.Attempts);
    for (const auto& before : seen) EXPECT_EQ(before, std::vector<std::string>{"target"});
    EXPECT_EQ(names(), std::vector<std::string>{"target"});
    EXPECT_EQ(test::ReadBytes(dir / "target"), "last week");
  }
}

// The SOAP path takes the same transport: an answer of 503 is the HTTP-status error.
TEST(TransportFault, TheWebServiceAnswering503IsAnHttpStatusError) {
  TSoapClient client(DeclaracaoServico(), "ws.invalid");
  std::string url;
  client.SetTransport(std::make_shared<TCallbackTransport>([&](const THttpRequest& r) {
    url = r.Url;
    THttpResponse busy;
    busy.Status = 503;
    busy.StatusMessage = "Service Unavailable";
    return busy;
  }));
  EXPECT_THROW(client.Invoke("GetIP", {TWsValue::Text("12342015"), TWsValue::Integer(1)}), EWebServiceHttpStatus);
  EXPECT_EQ(url, "http://ws.invalid/servicoweb.asmx");
}

// Pages whose markers come round again (A, B, A...): the listing ends instead of going on.
TEST(TransportFault, AListingWhoseMarkersComeRoundAgainEnds) {
  static const char* kNext[] = {"A", "B", "A", "B"};
  for (const char* store : {"azure", "s3"}) {
    SCOPED_TRACE(store);
    std::atomic<int> requests{0};
    auto transport = std::make_shared<TCallbackTransport>([&](const THttpRequest&) {
      int n = requests++;
      THttpResponse r;
      r.Status = 200;
      std::string next = n < 4 ? kNext[n] : "";
      if (std::string(store) == "azure")
        r.Body = "<?xml version=\"1.0\"?><EnumerationResults><Blobs><Blob><Name>b" + std::to_string(n) +
                 "</Name><Properties><BlobType>BlockBlob</BlobType></Properties></Blob></Blobs><NextMarker>" + next +
                 "</NextMarker></EnumerationResults>";
      else
        r.Body = "<?xml version=\"1.0\"?><ListBucketResult><IsTruncated>true</IsTruncated><Contents><Key>b" +
                 std::to_string(n) + "</Key></Contents><NextMarker>" + next + "</NextMarker></ListBucketResult>";
      return r;
    });
    TCloudResponseInfo info;
    size_t items = 0;
    if (std::string(store) == "azure") {
      TAzureConnectionInfo conn = ConexaoAzure(transport);
      auto list = TAzureBlobClient(conn).ListBlobs("c", {}, info);
      ASSERT_TRUE(list);
      items = list->size();
    } else {
      TAmazonConnectionInfo conn = ConexaoS3(transport);
      auto list = TS3Client(conn).GetBucket("b", {}, info);
      ASSERT_TRUE(list);
      items = list->Objects.size();
    }
    // The first page, then A, then B; A again ends it.
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(items, 3u);
  }
}

}  // namespace
}  // namespace zarvo
