#include "cloud/AzureBlobClient.h"

#include <algorithm>
#include <pugixml.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "cloud/CloudOptions.h"
#include "common/Base64.h"
#include "common/Digests.h"
#include "common/Md5.h"
#include "common/Text.h"
#include "http/HttpClient.h"
#include "http/HttpClientPool.h"
#include "http/HttpRetry.h"

namespace zarvo {

namespace {

constexpr std::chrono::seconds kConnectTimeout{30};
// A transfer that stalls this long is broken off instead of holding its job for ever.
constexpr std::chrono::seconds kStallTimeout{120};
// No request lasts longer, however slowly its bytes trickle: room for a 4 MiB piece at 40 kbit/s.
constexpr std::chrono::minutes kRequestDeadline{15};
// How long a copy the service finishes in the background is waited for.
constexpr std::chrono::minutes kCopyWait{10};

bool Ok(const THttpResponse& r) { return r.Status >= 200 && r.Status <= 299; }

pugi::xml_node LoadListing(pugi::xml_document& doc, const THttpResponse& r) {
  pugi::xml_node root;
  if (doc.load_buffer(r.Body.data(), r.Body.size())) root = doc.child("EnumerationResults");
  if (!root) throw std::runtime_error("The blob service sent a listing that cannot be read");
  return root;
}

// A blob stored with its digest comes back with it: a download that differs is damaged.
std::string CheckDownloadMd5(const THttpResponse& r, const std::filesystem::path& file) {
  std::string want = Trim(r.Header("Content-MD5"));
  if (want.empty()) return {};
  std::string got = Base64Encode(Md5BrutoDoArquivo(file));
  return got == want ? std::string() : "its MD5 is " + got + ", the service's is " + want;
}

TAzureBlobKind KindOf(const std::string& blobType) {
  if (blobType == "PageBlob") return abkPage;
  if (blobType == "AppendBlob") return abkAppend;
  return abkBlock;
}

}  // namespace

TAzureBlobClient::TAzureBlobClient(const TAzureConnectionInfo& Conn)
    : FAccountName(Conn.AccountName), FBase(SplitBaseUrl(Conn.BlobEndpoint())), FOptions(Conn.Options) {
  try {
    FKey = Base64Decode(Conn.AccountKey);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("The storage account key of " + Conn.AccountName + " is not base64 text");
  }
  THttpOptions o;
  o.ConnectTimeout = kConnectTimeout;
  o.LowSpeedTime = kStallTimeout;
  o.Timeout = kRequestDeadline;
  o.CAFile = Conn.CAFile;
  FTransport = Conn.Transport ? Conn.Transport : std::make_shared<THttpClientPool>(o);
}

std::string TAzureBlobClient::Sign(const std::string& method, const std::string& path, const TQuery& query,
                                   const std::vector<THttpHeader>& headers, size_t bodySize) const {
  auto header = [&](const char* name) {
    for (const auto& h : headers)
      if (SameText(h.Name, name)) return Trim(h.Value);
    return std::string();
  };
  std::string sts = method + "\n" + header("Content-Encoding") + "\n" + header("Content-Language") + "\n" +
                    (bodySize ? std::to_string(bodySize) : std::string()) + "\n" + header("Content-MD5") + "\n" +
                    header("Content-Type") + "\n" + header("Date") + "\n" + header("If-Modified-Since") + "\n" +
                    header("If-Match") + "\n" + header("If-None-Match") + "\n" + header("If-Unmodified-Since") + "\n" +
                    header("Range") + "\n";
  std::vector<std::pair<std::string, std::string>> ms;
  for (const auto& h : headers)
    if (StartsText("x-ms-", h.Name)) ms.emplace_back(LowerCase(h.Name), Trim(h.Value));
  std::sort(ms.begin(), ms.end());
  for (const auto& [n, v] : ms) sts += n + ":" + v + "\n";
  // The resource is the account plus the path as sent; path-style endpoints (the emulator)
  // therefore name the account twice.
  sts += "/" + FAccountName + path;
  std::vector<std::pair<std::string, std::string>> q;
  for (const auto& [k, v] : query) q.emplace_back(LowerCase(k), v);
  std::sort(q.begin(), q.end());
  for (const auto& [k, v] : q) sts += "\n" + k + ":" + v;
  return "SharedKey " + FAccountName + ":" + Base64Encode(HmacSha256(FKey, sts));
}

THttpResponse TAzureBlobClient::Send(const std::string& method, const std::string& resource, TQuery query,
                                     std::vector<THttpHeader> headers, const std::string& body,
                                     const std::filesystem::path& responseFile) {
  std::string path = FBase.Path + "/" + EscapeCloudPath(resource, true);
  std::string url = FBase.Scheme + "://" + FBase.Authority + path;
  for (size_t i = 0; i < query.size(); ++i)
    url += (i ? "&" : "?") + query[i].first + "=" + THttpClient::Escape(query[i].second);
  headers.push_back({"x-ms-version", kApiVersion});
  size_t bodySize = method == "PUT" ? body.size() : 0;
  THttpRequest req;
  req.Method = method;
  req.Url = url;
  // The piece is held once, by the caller: the transfer reads it in place.
  if (!body.empty()) req.BodyReader = std::make_shared<TStringBodyReader>(body);
  req.ResponseFile = responseFile;
  req.CheckDownload = CheckDownloadMd5;
  // Each attempt is signed anew: the service refuses a request dated too long ago.
  THttpRetryTransport retrying(*FTransport, FOptions.Retry, [&](THttpRequest& attempt) {
    attempt.Headers = headers;
    attempt.Headers.push_back({"x-ms-date", HttpDateNow()});
    attempt.Headers.push_back({"Authorization", Sign(method, path, query, attempt.Headers, bodySize)});
  });
  return retrying.Send(req);
}

std::optional<std::vector<TAzureContainerItem>> TAzureBlobClient::ListContainers(TCloudResponseInfo& Info) {
  std::vector<TAzureContainerItem> items;
  std::string marker;
  std::set<std::string> vistos;
  do {
    TQuery q{{"comp", "list"}};
    if (!marker.empty()) q.emplace_back("marker", marker);
    if (int n = FPageSize; n > 0) q.emplace_back("maxresults", std::to_string(n));
    THttpResponse r = Send("GET", "", q, {});
    Info.Fill(r);
    if (!Ok(r)) return std::nullopt;
    pugi::xml_document doc;
    pugi::xml_node root = LoadListing(doc, r);
    for (pugi::xml_node c : root.child("Containers").children("Container")) {
      std::string name = c.child_value("Name");
      items.push_back({name, name == "$root"});
    }
    std::string next = root.child_value("NextMarker");
    // A service that hands back a marker it gave before (A, B, A...) would keep the listing
    // going for ever.
    if (!vistos.insert(next).second) break;
    marker = next;
  } while (!marker.empty());
  return items;
}

std::optional<std::vector<TAzureBlobItem>> TAzureBlobClient::ListBlobs(const std::string& Container,
                                                                       const TCloudListOptions& Options,
                                                                       TCloudResponseInfo& Info) {
  std::vector<TAzureBlobItem> items;
  std::string marker;
  std::set<std::string> vistos;
  do {
    TQuery q{{"restype", "container"}, {"comp", "list"}};
    for (const auto& [k, v] : Options)
      if (!v.empty()) q.emplace_back(k, v);
    if (!marker.empty()) q.emplace_back("marker", marker);
    if (int n = FPageSize; n > 0) q.emplace_back("maxresults", std::to_string(n));
    THttpResponse r = Send("GET", Container, q, {});
    Info.Fill(r);
    if (!Ok(r)) return std::nullopt;
    pugi::xml_document doc;
    pugi::xml_node root = LoadListing(doc, r);
    // Blobs and prefixes arrive interleaved in the service's order; keep it.
    for (pugi::xml_node n : root.child("Blobs").children()) {
      TAzureBlobItem item;
      item.Name = n.child_value("Name");
      if (std::string(n.name()) == "BlobPrefix") {
        item.Kind = abkPrefix;
      } else if (std::string(n.name()) == "Blob") {
        for (pugi::xml_node p : n.child("Properties").children())
          item.Properties.push_back(std::string(p.name()) + "=" + p.child_value());
        item.Kind = KindOf(n.child("Properties").child_value("BlobType"));
      } else {
        continue;
      }
      items.push_back(std::move(item));
    }
    std::string next = root.child_value("NextMarker");
    // A service that hands back a marker it gave before (A, B, A...) would keep the listing
    // going for ever.
    if (!vistos.insert(next).second) break;
    marker = next;
  } while (!marker.empty());
  return items;
}

bool TAzureBlobClient::CreateContainer(const std::string& Name, TCloudResponseInfo& Info) {
  // No x-ms-blob-public-access header: the container is private.
  THttpResponse r = Send("PUT", Name, {{"restype", "container"}}, {{"Content-Type", "application/octet-stream"}});
  Info.Fill(r);
  return Ok(r);
}

bool TAzureBlobClient::DeleteContainer(const std::string& Name, TCloudResponseInfo& Info) {
  THttpResponse r = Send("DELETE", Name, {{"restype", "container"}}, {});
  Info.Fill(r);
  return Ok(r);
}

bool TAzureBlobClient::DeleteBlob(const std::string& Container, const std::string& Blob, TCloudResponseInfo& Info) {
  // The blob goes with its snapshots (a blob that has some cannot be deleted alone).
  THttpResponse r = Send("DELETE", Container + "/" + Blob, {}, {{"x-ms-delete-snapshots", "include"}});
  Info.Fill(r);
  return Ok(r);
}

bool TAzureBlobClient::PutBlockBlob(const std::string& Container, const std::string& Blob, const std::string& Content,
                                    const std::vector<THttpHeader>& Headers, TCloudResponseInfo& Info) {
  std::vector<THttpHeader> h{{"x-ms-blob-type", "BlockBlob"}, {"Content-Type", "application/octet-stream"}};
  h.insert(h.end(), Headers.begin(), Headers.end());
  THttpResponse r = Send("PUT", Container + "/" + Blob, {}, std::move(h), Content);
  Info.Fill(r);
  return Ok(r);
}

bool TAzureBlobClient::CopyBlob(const std::string& Container, const std::string& Source, const std::string& Target,
                                TCloudResponseInfo& Info) {
  const std::string source =
      FBase.Scheme + "://" + FBase.Authority + FBase.Path + "/" + EscapeCloudPath(Container + "/" + Source, true);
  THttpResponse r = Send("PUT", Container + "/" + Target, {}, {{"x-ms-copy-source", source}});
  Info.Fill(r);
  if (!Ok(r)) return false;
  // The service may finish a copy later; the target counts only once it has.
  const auto deadline = std::chrono::steady_clock::now() + kCopyWait;
  std::string status = r.Header("x-ms-copy-status");
  while (status == "pending") {
    if (std::chrono::steady_clock::now() > deadline) {
      Info.StatusMessage = "The copy of " + Source + " did not end in time";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A poll that fails is tried again until the wait runs out.
    try {
      THttpResponse poll = Send("HEAD", Container + "/" + Target, {}, {});
      if (Ok(poll)) status = poll.Header("x-ms-copy-status");
    } catch (const EHttpTransport&) {
    }
  }
  if (!status.empty() && status != "success") {
    Info.StatusMessage = "The copy of " + Source + " ended as " + status;
    return false;
  }
  return true;
}

bool TAzureBlobClient::GetBlob(const std::string& Container, const std::string& Blob,
                               const std::filesystem::path& Target, TCloudResponseInfo& Info) {
  THttpResponse r = Send("GET", Container + "/" + Blob, {}, {}, {}, Target);
  Info.Fill(r);
  return Ok(r);
}

}  // namespace zarvo
