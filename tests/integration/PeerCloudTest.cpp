// The Azure Blob and S3 emulators answer HTTP on their loopback ports.
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

long StatusOf(const char* url) {
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url);
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  long code = 0;
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(c);
  return code;
}

TEST(CloudPeers, BothEmulatorsAnswer) {
  static const struct {
    const char* Url;
    long Expected;
  } cases[] = {
      // An unsigned listing is refused: the account exists and wants Shared Key.
      {"http://127.0.0.1:10000/zarvobackupcloud?comp=list", 403},
      {"http://127.0.0.1:4568/", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusOf(c.Url), c.Expected) << c.Url;
}

}  // namespace
