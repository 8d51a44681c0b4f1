/*
 * Runs one job's transfer between a local path and the cloud store. Create and CreateUpload build
 * the job and hand it to Start. Execute then either has the client write the download straight to
 * the local path, or gathers the bytes to send and puts them in one request. Upload bytes come
 * from the whole local file, from a byte range of a file, or from bytes the source already holds.
 * A failed request is logged with the service's status message.
 */
#include "cloud/CloudTransferJobs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cloud/CloudOptions.h"
#include "cloud/CloudPopulator.h"
#include "common/Base64.h"
#include "common/Digests.h"

namespace zarvo {

namespace {

// The whole local file, or nullopt when it has vanished since the store checked it.
std::optional<std::string> ReadUpload(const std::string& path) {
  // Checked before opening so that a file removed after the store listed it gives nullopt, which
  // sends nothing, instead of an open failure that throws.
  if (!std::filesystem::is_regular_file(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open " + path);
  // Read straight into a string of the file's size: the job holds its piece once.
  in.seekg(0, std::ios::end);
  // tellg at the end gives the size; -1 means no position could be reported, and the check below
  // throws on it.
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) throw std::runtime_error("Cannot read " + path);
  std::string content(static_cast<size_t>(size), '\0');
  in.read(content.data(), size);
  // Three checks: a stream error, fewer bytes than the size taken (the file shrank), or a byte
  // still left (the file grew). A 100-byte file that grows to 120 reads 100 bytes, then peek finds
  // more, so this throws rather than send a cut-off copy.
  if (in.bad() || in.gcount() != size || in.peek() != std::char_traits<char>::eof())
    throw std::runtime_error("Cannot read " + path + ": it changed while it was read");
  return content;
}

// Size bytes of the file from Offset, read straight into the string that is sent.
std::string ReadRange(const std::string& path, uint64_t offset, uint64_t size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
  std::string content(size, '\0');
  // A range that runs past the end of the file reads fewer than Size bytes, which the gcount check
  // turns into an error.
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(content.data(), static_cast<std::streamsize>(size));
  if (in.bad()) throw std::runtime_error("Cannot read " + path + ": " + std::strerror(errno));
  if (static_cast<uint64_t>(in.gcount()) != size)
    throw std::runtime_error("Cannot read " + path + ": it is shorter than it was when it was cut");
  return content;
}

}  // namespace

// ---- Azure ----

TAzureTransferJob::TAzureTransferJob(TAzureBlobClient& Service, TTransferJobType JobType, const std::string& FileName,
                                     const std::string& ContainerName, const std::string& LocalFilePath,
                                     TCloudPopulator* Populator, TCloudTransferManager& Manager)
    : TCloudTransferJob(JobType, FileName, ContainerName, LocalFilePath, Populator, Manager), FService(Service) {}

// Used for downloads and whole-file uploads; FSource stays empty here and is set only by
// CreateUpload.
void TAzureTransferJob::Create(TAzureBlobClient& Service, TTransferJobType JobType, const std::string& FileName,
                               const std::string& ContainerName, const std::string& LocalFilePath,
                               TCloudPopulator* Populator, TCloudTransferManager& Manager) {
  Start(std::unique_ptr<TCloudTransferJob>(
      new TAzureTransferJob(Service, JobType, FileName, ContainerName, LocalFilePath, Populator, Manager)));
}

void TAzureTransferJob::CreateUpload(TAzureBlobClient& Service, const std::string& FileName,
                                     const std::string& ContainerName, TUploadSource Source, TCloudPopulator* Populator,
                                     TCloudTransferManager& Manager) {
  // Built directly rather than through Create so that FSource is set before Start takes the job;
  // Source.Path becomes the job's local path.
  std::unique_ptr<TAzureTransferJob> job(
      new TAzureTransferJob(Service, tjtUPLOAD, FileName, ContainerName, Source.Path, Populator, Manager));
  job->FSource = std::move(Source);
  Start(std::move(job));
}

void TAzureTransferJob::Execute() {
  TCloudResponseInfo info;
  std::vector<THttpHeader> headers;
  bool ok = true;
  std::optional<std::string> content;
  if (JobType() == tjtDOWNLOAD) {
    ok = FService.GetBlob(ContainerName(), FileName(), LocalFilePath(), info);
  } else if (FSource) {
    // An empty Path means the source carries the bytes; they are moved out, so they are held only
    // in content and not also in FSource.
    content =
        FSource->Path.empty() ? std::move(FSource->Bytes) : ReadRange(FSource->Path, FSource->Offset, FSource->Size);
  } else {
    // nullopt leaves content empty and ok true: a vanished file is neither sent nor logged.
    content = ReadUpload(LocalFilePath());
  }
  if (content) {
    // The service checks the body against its digest (Content-MD5) and keeps the digest with
    // the blob (x-ms-blob-content-md5), so that every download can be checked too.
    if (FService.Options().UploadContentMd5) {
      // A digest the source already holds is reused; otherwise it is computed from the exact bytes
      // about to be sent.
      std::string md5 = FSource && !FSource->ContentMd5.empty() ? FSource->ContentMd5 : ContentMD5(*content);
      headers.push_back({"Content-MD5", md5});
      headers.push_back({"x-ms-blob-content-md5", md5});
    }
    ok = FService.PutBlockBlob(ContainerName(), FileName(), *content, headers, info);
  }
  // Exceptions from the reads are not caught here and leave Execute.
  if (!ok) Log(info.StatusMessage, cltError);
}

// ---- Amazon ----

TAmazonTransferJob::TAmazonTransferJob(TS3Client& Service, TTransferJobType JobType, const std::string& FileName,
                                       const std::string& ContainerName, const std::string& LocalFilePath,
                                       TCloudPopulator* Populator, TCloudTransferManager& Manager)
    : TCloudTransferJob(JobType, FileName, ContainerName, LocalFilePath, Populator, Manager), FService(Service) {}

void TAmazonTransferJob::Create(TS3Client& Service, TTransferJobType JobType, const std::string& FileName,
                                const std::string& ContainerName, const std::string& LocalFilePath,
                                TCloudPopulator* Populator, TCloudTransferManager& Manager) {
  Start(std::unique_ptr<TCloudTransferJob>(
      new TAmazonTransferJob(Service, JobType, FileName, ContainerName, LocalFilePath, Populator, Manager)));
}

void TAmazonTransferJob::Execute() {
  TCloudResponseInfo info;
  bool ok = true;
  if (JobType() == tjtDOWNLOAD) {
    ok = FService.GetObject(ContainerName(), FileName(), LocalFilePath(), info);
  } else if (auto content = ReadUpload(LocalFilePath())) {
    ok = FService.UploadObject(ContainerName(), FileName(), *content, info);
  }
  if (!ok) Log(info.StatusMessage, cltError);
}

}  // namespace zarvo
