// The configuration program's cloud state against the Azure emulator: the account's
// containers, a container's folders and files, and a new store at every root listing.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "cloud/AzurePopulator.h"
#include "cloud/CloudOptions.h"
#include "config/uLib.h"
#include "integration/CloudTestSupport.h"

namespace zarvo {
namespace {

TEST(ConfigCloud, ListsTheAccountsContainersAndAContainersFolders) {
  test::TCloudTestSettings s;
  auto conn = s.Azure();
  TAzurePopulator setup(dynamic_cast<TAzureConnectionInfo&>(conn->Connection()));
  std::string container = test::UniqueName("cfg");
  TCloudResponseInfo info;
  ASSERT_TRUE(setup.Service().CreateContainer(container, info)) << info.StatusMessage;
  ASSERT_TRUE(setup.Service().PutBlockBlob(container, "1-07-Seg-DIRORAV/1-07-seg-dirorav.fmd", "m", {}, info));
  ASSERT_TRUE(setup.Service().PutBlockBlob(container, "solto.zip", "z", {}, info));

  TFrmLib lib(s.Settings(), SystemNow);
  EXPECT_EQ(lib.Populator(), nullptr);
  EXPECT_TRUE(lib.GetFiles(container, "")->Empty());  // no store yet: nothing is listed

  const TCloudFilesRef& root = lib.GetContainers();
  ASSERT_NE(lib.Populator(), nullptr);
  ASSERT_TRUE(root->ContainsKey(container));
  EXPECT_EQ(root->Find(container)->FileType, cftContainer);
  TCloudPopulator* first = lib.Populator();

  const TCloudFilesRef& files = lib.GetFiles(container, "");
  ASSERT_TRUE(files->ContainsKey("1-07-Seg-DIRORAV"));
  EXPECT_EQ(files->Find("1-07-Seg-DIRORAV")->FileType, cftFolder);
  ASSERT_TRUE(files->ContainsKey("solto.zip"));
  const TCloudFilesRef& inFolder = lib.GetFiles(container, "1-07-Seg-DIRORAV");
  EXPECT_TRUE(inFolder->ContainsKey("1-07-seg-dirorav.fmd"));

  // Every root listing builds a new store; the earlier one stays alive for its jobs.
  lib.GetContainers();
  EXPECT_NE(lib.Populator(), first);
  EXPECT_EQ(first->ConnectionId(), "zarvobackupcloud");

  setup.Service().DeleteContainer(container, info);
}

}  // namespace
}  // namespace zarvo
