#include "http/HttpTransport.h"

#include "platform/TextFiles.h"

namespace zarvo {

THttpResponse TCallbackTransport::Send(const THttpRequest& request) {
  THttpResponse r = FAnswer(request);
  if (!request.ResponseFile.empty() && r.Status >= 200 && r.Status < 300) {
    WriteFileAtomic(request.ResponseFile, r.Body, kModoPrivado);
    r.Body.clear();
  }
  return r;
}

}  // namespace zarvo
