#include "http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "common/Text.h"
#include "http/HttpDownload.h"
#include "platform/StopRequest.h"

namespace zarvo {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TSlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the write and header callbacks fill in during one transfer.
struct TTransfer {
  THttpResponse* Response = nullptr;
  uint64_t MaxBody = 0;
  THttpDownload* Download = nullptr;  // active when the body goes to a file
  bool TooLarge = false;
  bool WriteFailed = false;
  THttpBodyReader* Reader = nullptr;
  std::string ReadError;  // why the body could not be read
};

size_t OnRead(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  try {
    return t->Reader->Read(buf, size * n);
  } catch (const std::exception& e) {
    t->ReadError = e.what();
    return CURL_READFUNC_ABORT;
  }
}

// curl rewinds the body when it sends the request again on a new connection.
int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<TTransfer*>(user);
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  try {
    t->Reader->Rewind();
    return CURL_SEEKFUNC_OK;
  } catch (const std::exception&) {
    return CURL_SEEKFUNC_FAIL;
  }
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a redirect or 100-continue) starts a new header block.
    t->Response->Headers.clear();
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    t->Response->StatusMessage = sp2 == std::string::npos ? std::string() : Trim(line.substr(sp2 + 1));
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    t->Response->Headers.push_back({Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))});
  }
  return size * n;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  size_t len = size * n;
  if (t->Download->Active()) {
    if (!t->Download->Write(data, len)) {
      t->WriteFailed = true;
      return 0;
    }
    return len;
  }
  if (t->Response->Body.size() + len > t->MaxBody) {
    t->TooLarge = true;
    return 0;
  }
  t->Response->Body.append(data, len);
  return len;
}

}  // namespace

THttpClient::THttpClient(THttpOptions options) : FOptions(std::move(options)) {
  GlobalInit();
  FCurl = curl_easy_init();
  if (!FCurl) throw EHttpTransport("Cannot start the HTTP client");
}

THttpClient::~THttpClient() { curl_easy_cleanup(static_cast<CURL*>(FCurl)); }

std::string THttpClient::Escape(const std::string& s, bool keepSlash) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    if (IsUrlUnreserved(c) || (keepSlash && c == '/')) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

namespace {

int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return StopRequested() ? 1 : 0; }

// Sets the request, its callbacks, time-outs and TLS checks on the handle.
void Configure(CURL* c, const THttpRequest& request, const THttpOptions& options, curl_slist* headers, TTransfer& t) {
  curl_easy_setopt(c, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  if (request.Method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (request.BodyReader) {
    t.Reader = request.BodyReader.get();
    t.Reader->Rewind();
    // An upload with a known length; the custom method above keeps POST a POST.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.Reader->Size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, OnSeek);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &t);
  } else if (request.Method == "PUT" || request.Method == "POST" || !request.Body.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.Timeout.count()));
  if (options.LowSpeedTime.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((options.LowSpeedTime.count() + 999) / 1000));
  }
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.CAFile.c_str());
  // A stop of the program breaks off the transfer instead of waiting for its end.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
}

// A transfer that gave no usable answer raises (its side file goes with the download object).
void CheckTransfer(CURLcode rc, TTransfer& t, const THttpRequest& request) {
  if (!t.Download->Close()) t.WriteFailed = true;
  if (t.TooLarge) throw EHttpTransport("The answer from " + request.Url + " is larger than allowed");
  if (!t.ReadError.empty())
    throw EHttpTransport("Cannot read the body of the request to " + request.Url + ": " + t.ReadError);
  if (t.WriteFailed) throw EHttpTransport("Cannot write " + request.ResponseFile.string());
  if (rc == CURLE_ABORTED_BY_CALLBACK && StopRequested()) throw EStopRequested();
  if (rc != CURLE_OK) throw EHttpTransport(std::string(curl_easy_strerror(rc)) + " (" + request.Url + ")");
}

}  // namespace

THttpResponse THttpClient::Send(const THttpRequest& request) {
  CURL* c = static_cast<CURL*>(FCurl);
  curl_easy_reset(c);
  THttpResponse response;
  TTransfer t;
  t.Response = &response;
  t.MaxBody = FOptions.MaxBodyBytes;
  // A download goes to a side file first: a broken transfer never replaces the target.
  THttpDownload download(request);
  t.Download = &download;

  std::unique_ptr<curl_slist, TSlistFree> headers;
  curl_slist* list = nullptr;
  for (const auto& h : request.Headers) list = curl_slist_append(list, (h.Name + ": " + h.Value).c_str());
  // curl would add "Expect: 100-continue" for large bodies; the services answer directly.
  list = curl_slist_append(list, "Expect:");
  // Nor a form content type the request did not ask for (it would break a signature).
  if (std::none_of(request.Headers.begin(), request.Headers.end(),
                   [](const THttpHeader& h) { return SameText(h.Name, "Content-Type"); }))
    list = curl_slist_append(list, "Content-Type:");
  headers.reset(list);

  Configure(c, request, FOptions, headers.get(), t);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.Status);
  CheckTransfer(rc, t, request);
  if (download.Active()) download.Place(response);
  return response;
}

}  // namespace zarvo
