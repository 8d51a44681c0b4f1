/*
 * Builds, signs and sends the Amazon S3 requests of TS3Client and turns the answers into results.
 * Send is the one path every operation takes: it picks path-style or virtual-hosted addressing,
 * sorts and encodes the query, hashes the body, and hands the request to a retrying transport that
 * signs each attempt anew through Authorization. The operations above it judge success by a 2xx
 * status, and most fill the caller's TCloudResponseInfo. The listing calls parse XML with pugixml
 * and throw when a 2xx body cannot be read.
 */
#include "cloud/S3Client.h"

#include <algorithm>
#include <ctime>
#include <pugixml.hpp>
#include <set>
#include <stdexcept>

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

// Used only when the client builds its own pool; a transport supplied by the connection keeps its
// own settings.
constexpr std::chrono::seconds kConnectTimeout{30};
constexpr std::chrono::seconds kStallTimeout{120};
// No request lasts longer, however slowly its bytes trickle: room for a 4 MiB piece at 40 kbit/s.
constexpr std::chrono::minutes kRequestDeadline{15};

// The names Send puts on every request, in the sorted order the canonical request lists them;
// Authorization writes them in that same order.
constexpr const char* kSignedHeaders = "host;x-amz-content-sha256;x-amz-date";

bool Ok(const THttpResponse& r) { return r.Status >= 200 && r.Status <= 299; }

// yyyymmddThhmmssZ in UTC; its first eight characters are the date that Authorization puts in the
// credential scope.
std::string AmzDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// The default port is not part of the Host header curl sends.
std::string HostHeader(const TUrlParts& u) {
  // host:443 under https becomes host, the text curl sends, so the signed Host matches the one on
  // the wire.
  std::string a = u.Authority;
  if ((u.Scheme == "http" && EndsText(":80", a)) || (u.Scheme == "https" && EndsText(":443", a)))
    a = a.substr(0, a.rfind(':'));
  return a;
}

// An object sent in one request has its MD5 as its ETag: a download that differs is damaged.
// (An ETag of another form, of a multipart upload, says nothing about the bytes.)
std::string CheckDownloadEtag(const THttpResponse& r, const std::filesystem::path& file) {
  std::string etag = Trim(r.Header("ETag"));
  // A quoted 32-character ETag loses its quotes before the hex check.
  if (etag.size() == 34 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, 32);
  // A multipart or unquoted odd-length ETag returns empty here, which means no check and no error.
  if (etag.size() != 32 ||
      !std::all_of(etag.begin(), etag.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return {};
  // The whole downloaded file is hashed; an empty result means a match, any text the reason for a
  // mismatch.
  std::string got = HexLower(Md5BrutoDoArquivo(file));
  return got == LowerCase(etag) ? std::string() : "its MD5 is " + got + ", the service's ETag is " + etag;
}

}  // namespace

// Trailing slashes are cut so Send can append "/" and the bucket without doubling it; FProtocol is
// used only when no endpoint is set.
TS3Client::TS3Client(const TAmazonConnectionInfo& Conn)
    : FAccessKey(Conn.AccountName),
      FSecretKey(Conn.AccountKey),
      FRegion(Conn.SigningRegion()),
      FEndpoint(Conn.Endpoint),
      FProtocol(Conn.Protocol.empty() ? "https" : Conn.Protocol),
      FOptions(Conn.Options) {
  while (!FEndpoint.empty() && FEndpoint.back() == '/') FEndpoint.pop_back();
  THttpOptions o;
  o.ConnectTimeout = kConnectTimeout;
  o.LowSpeedTime = kStallTimeout;
  o.Timeout = kRequestDeadline;
  o.CAFile = Conn.CAFile;
  // A transport given by the connection wins; otherwise a pool is built with the timeouts above
  // and the connection's CA file.
  FTransport = Conn.Transport ? Conn.Transport : std::make_shared<THttpClientPool>(o);
}

std::string TS3Client::Authorization(const std::string& accessKey, const std::string& secretKey,
                                     const std::string& region, const std::string& method, const std::string& host,
                                     const std::string& path, const std::string& canonicalQuery,
                                     const std::string& payloadHash, const std::string& amzDate) {
  // The scope's date is taken from amzDate, so both come from the same instant.
  std::string date = amzDate.substr(0, 8);
  // Method, path, query, the three canonical headers each ending in a newline, a blank line, the
  // signed-header list and the payload hash; these headers must match the ones Send attaches.
  std::string canonicalRequest = method + "\n" + path + "\n" + canonicalQuery + "\n" + "host:" + host + "\n" +
                                 "x-amz-content-sha256:" + payloadHash + "\n" + "x-amz-date:" + amzDate + "\n\n" +
                                 kSignedHeaders + "\n" + payloadHash;
  std::string scope = date + "/" + region + "/s3/aws4_request";
  std::string stringToSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + Sha256Hex(canonicalRequest);
  // The signing key chains HMAC-SHA256 over date, region, service and terminator, starting from
  // the secret prefixed with AWS4.
  std::string k = HmacSha256("AWS4" + secretKey, date);
  k = HmacSha256(k, region);
  k = HmacSha256(k, "s3");
  k = HmacSha256(k, "aws4_request");
  return std::string("AWS4-HMAC-SHA256 Credential=") + accessKey + "/" + scope + ",SignedHeaders=" + kSignedHeaders +
         ",Signature=" + HexLower(HmacSha256(k, stringToSign));
}

THttpResponse TS3Client::Send(const std::string& method, const std::string& bucket, const std::string& key,
                              const TQuery& query, std::vector<THttpHeader> headers, const std::string& body,
                              const std::filesystem::path& responseFile) {
  TUrlParts base;
  std::string path;
  // With an endpoint: path-style, /bucket/key under the endpoint's own path. Without: bucket in
  // the host name and only the key in the path.
  if (!FEndpoint.empty()) {
    base = SplitBaseUrl(FEndpoint);
    path = base.Path + "/" + (bucket.empty() ? std::string() : EscapeCloudPath(bucket, false));
    if (!key.empty()) path += "/" + EscapeCloudPath(key, false);
  } else {
    base.Scheme = FProtocol;
    std::string host = "s3." + FRegion + ".amazonaws.com";
    base.Authority = bucket.empty() ? host : bucket + "." + host;
    // With no key this is "/", the bucket root the listing requests use; with no bucket too, the
    // bare regional host answers ListBuckets.
    path = "/" + EscapeCloudPath(key, false);
  }
  // The canonical query and the URL use the same encoding, sorted by name.
  TQuery q = query;
  // Pairs sort by name, then by value, so repeated names keep a fixed order in both the signed
  // text and the URL.
  std::sort(q.begin(), q.end());
  std::string canonicalQuery;
  for (const auto& [k, v] : q) {
    if (!canonicalQuery.empty()) canonicalQuery += "&";
    canonicalQuery += THttpClient::Escape(k) + "=" + THttpClient::Escape(v);
  }
  std::string host = HostHeader(base);
  // An empty body, as in GET and DELETE, still gets a hash: that of the empty string.
  std::string payloadHash = Sha256Hex(body);
  headers.push_back({"Host", host});
  headers.push_back({"x-amz-content-sha256", payloadHash});
  THttpRequest req;
  req.Method = method;
  req.Url = base.Scheme + "://" + base.Authority + path + (canonicalQuery.empty() ? "" : "?" + canonicalQuery);
  // The piece is held once, by the caller: the transfer reads it in place.
  if (!body.empty()) req.BodyReader = std::make_shared<TStringBodyReader>(body);
  req.ResponseFile = responseFile;
  req.CheckDownload = CheckDownloadEtag;
  // Each attempt is signed anew: the service refuses a request dated too long ago.
  THttpRetryTransport retrying(*FTransport, FOptions.Retry, [&](THttpRequest& attempt) {
    std::string amzDate = AmzDate(std::time(nullptr));
    // Each attempt starts again from the base headers, so a retry carries one date and one
    // signature, not those of earlier attempts too.
    attempt.Headers = headers;
    attempt.Headers.push_back({"x-amz-date", amzDate});
    attempt.Headers.push_back({"Authorization", Authorization(FAccessKey, FSecretKey, FRegion, method, host, path,
                                                              canonicalQuery, payloadHash, amzDate)});
  });
  return retrying.Send(req);
}

std::optional<std::vector<std::string>> TS3Client::ListBuckets(TCloudResponseInfo& Info) {
  // Empty bucket and key address the service root; a non-2xx answer gives nullopt with Info
  // filled.
  THttpResponse r = Send("GET", "", "", {}, {});
  Info.Fill(r);
  if (!Ok(r)) return std::nullopt;
  pugi::xml_document doc;
  pugi::xml_node root;
  if (doc.load_buffer(r.Body.data(), r.Body.size())) root = doc.child("ListAllMyBucketsResult");
  if (!root) throw std::runtime_error("The S3 service sent a bucket list that cannot be read");
  std::vector<std::string> names;
  for (pugi::xml_node b : root.child("Buckets").children("Bucket")) names.push_back(b.child_value("Name"));
  return names;
}

std::optional<TS3BucketListing> TS3Client::GetBucket(const std::string& Bucket, const TCloudListOptions& Options,
                                                     TCloudResponseInfo& Info) {
  TS3BucketListing listing;
  std::string marker;
  std::set<std::string> vistos;
  for (;;) {
    TQuery q;
    // Options with empty values are left out; the same options go on every page.
    for (const auto& [k, v] : Options)
      if (!v.empty()) q.emplace_back(k, v);
    if (!marker.empty()) q.emplace_back("marker", marker);
    // FPageSize is read once per page, so a SetPageSize from another thread applies from the next
    // page on.
    if (int n = FPageSize; n > 0) q.emplace_back("max-keys", std::to_string(n));
    THttpResponse r = Send("GET", Bucket, "", q, {});
    Info.Fill(r);
    // A failing page drops the pages already gathered; Info holds the last response.
    if (!Ok(r)) return std::nullopt;
    pugi::xml_document doc;
    pugi::xml_node root;
    if (doc.load_buffer(r.Body.data(), r.Body.size())) root = doc.child("ListBucketResult");
    if (!root) throw std::runtime_error("The S3 service sent a listing that cannot be read");
    std::string last;
    // last is the greatest name on the page, prefixes and keys alike.
    for (pugi::xml_node p : root.children("CommonPrefixes")) {
      if (!listing.CommonPrefixes) listing.CommonPrefixes.emplace();
      listing.CommonPrefixes->push_back(p.child_value("Prefix"));
      last = std::max(last, std::string(p.child_value("Prefix")));
    }
    for (pugi::xml_node c : root.children("Contents")) {
      listing.Objects.push_back({c.child_value("Key"), false});
      last = std::max(last, listing.Objects.back().Key);
    }
    // Only "true", in any case, goes on; a missing IsTruncated ends the listing.
    if (!SameText(root.child_value("IsTruncated"), "true")) break;
    // Version 1 listing: the next page starts after NextMarker, or after the last name seen.
    std::string next = root.child_value("NextMarker");
    // A truncated page with key a and prefix c/ and no NextMarker gives the marker c/.
    if (next.empty()) next = last;
    // A marker given before (A, B, A...) would keep the listing going for ever.
    if (next.empty() || !vistos.insert(next).second) break;
    marker = next;
  }
  return listing;
}

bool TS3Client::CreateBucket(const std::string& Bucket, TCloudResponseInfo& Info) {
  THttpResponse r = Send("PUT", Bucket, "", {}, {{"Content-Type", "application/octet-stream"}});
  Info.Fill(r);
  return Ok(r);
}

bool TS3Client::DeleteBucket(const std::string& Bucket) {
  // Only the status is returned; no response info is filled.
  THttpResponse r = Send("DELETE", Bucket, "", {}, {});
  return Ok(r);
}

bool TS3Client::DeleteObject(const std::string& Bucket, const std::string& Key, TCloudResponseInfo& Info) {
  THttpResponse r = Send("DELETE", Bucket, Key, {}, {});
  Info.Fill(r);
  return Ok(r);
}

bool TS3Client::UploadObject(const std::string& Bucket, const std::string& Key, const std::string& Content,
                             TCloudResponseInfo& Info) {
  std::vector<THttpHeader> headers{{"Content-Type", "application/octet-stream"}};
  // The service refuses a body that does not match its digest.
  if (FOptions.UploadContentMd5) headers.push_back({"Content-MD5", ContentMD5(Content)});
  THttpResponse r = Send("PUT", Bucket, Key, {}, std::move(headers), Content);
  Info.Fill(r);
  return Ok(r);
}

bool TS3Client::GetObject(const std::string& Bucket, const std::string& Key, const std::filesystem::path& Target,
                          TCloudResponseInfo& Info) {
  // No body; the response is written to Target, with the ETag check Send sets on every request.
  THttpResponse r = Send("GET", Bucket, Key, {}, {}, {}, Target);
  Info.Fill(r);
  return Ok(r);
}

}  // namespace zarvo
