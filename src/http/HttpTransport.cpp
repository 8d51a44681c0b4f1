#include "http/HttpTransport.h"

#include <optional>

#include "http/HttpDownload.h"

namespace zarvo {

THttpResponse TCallbackTransport::Send(const THttpRequest& request) {
  THttpResponse r;
  std::optional<std::string> cutOff;
  try {
    r = FAnswer(request);
  } catch (THttpCutOff& c) {
    r = std::move(c.Begun);
    cutOff = std::move(c.Error);
  }
  THttpDownload download(request);
  if (!download.Active()) {
    if (cutOff) throw EHttpTransport(*cutOff);
    return r;
  }
  // The bytes that arrived reach the side file before the failure, as they would over a socket.
  bool written = r.Body.empty() || download.Write(r.Body.data(), r.Body.size());
  r.Body.clear();
  if (!download.Close() || !written) throw EHttpTransport("Cannot write " + request.ResponseFile.string());
  if (cutOff) throw EHttpTransport(*cutOff);
  download.Place(r);
  return r;
}

}  // namespace zarvo
